// brasspane-cli in the test's own process: a program folder with the message catalogue and a
// run against a virtual phone.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "brasspane/app/cli.h"
#include "tests/support/phone_rig.h"

namespace testsupport {

struct CliResult {
  int code;
  std::string out, err;
};

// `into`/home with the shipped Messages.lng.
inline std::filesystem::path MakeBrasspaneHome(const std::filesystem::path& into) {
  const std::filesystem::path home = into / "home";
  std::filesystem::create_directories(home);
  std::filesystem::copy_file(SourceDir() / "brasspane/resources/Messages.lng",
                             home / "Messages.lng");
  return home;
}

// brasspane-cli --home HOME --device virtual:PHONE ARGS...
inline CliResult RunCli(const std::filesystem::path& home, const std::filesystem::path& phone,
                        const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--home", home.string(), "--device", "virtual:" + phone.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::ostringstream out, err;
  const int code = brasspane::RunBrasspaneCli(all, out, err);
  return {code, out.str(), err.str()};
}

}  // namespace testsupport
