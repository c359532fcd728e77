/*
 * Gives the test process a private folder tree. One folder is made from a unique pattern under
 * TMPDIR, or /tmp when TMPDIR is unset or empty, and six subfolders with mode 0700 are made in it.
 * Each environment variable is pointed at its own subfolder, and the destructor removes the whole
 * tree. Any failure ends the program with status 1.
 */
#include "tests/support/isolated_environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace testsupport {
namespace fs = std::filesystem;

IsolatedEnvironment::IsolatedEnvironment() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/p2k-test-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    std::perror("p2k tests: cannot make a private folder");
    std::exit(1);
  }
  root_ = pattern;
  const struct {
    const char* variable;
    const char* folder;
  } kFolders[] = {{"XDG_RUNTIME_DIR", "runtime"}, {"XDG_CONFIG_HOME", "config"},
                  {"XDG_DATA_HOME", "data"},      {"XDG_CACHE_HOME", "cache"},
                  {"HOME", "home"},               {"TMPDIR", "tmp"}};
  for (const auto& f : kFolders) {
    const fs::path dir = root_ / f.folder;
    std::error_code ec;
    fs::create_directory(dir, ec);
    if (ec || ::chmod(dir.c_str(), 0700) != 0) {
      std::fprintf(stderr, "p2k tests: cannot make %s\n", dir.c_str());
      std::exit(1);
    }
    ::setenv(f.variable, dir.c_str(), 1);
  }
}

IsolatedEnvironment::~IsolatedEnvironment() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

}  // namespace testsupport
