// Every test program runs in folders of its own: its runtime folder (where the companion's
// signal files live), its desktop configuration and data folders, its home and its temporary
// folder are made fresh for the process and removed at its end. Two test runs at once on one
// machine therefore share no file, and no test can reach a real companion program or the
// desktop settings of the person running the tests.
#pragma once

#include <filesystem>

namespace testsupport {

class IsolatedEnvironment {
 public:
  // Makes the folders and points XDG_RUNTIME_DIR, XDG_CONFIG_HOME, XDG_DATA_HOME,
  // XDG_CACHE_HOME, HOME and TMPDIR at them. Ends the program when they cannot be made.
  IsolatedEnvironment();
  ~IsolatedEnvironment();
  IsolatedEnvironment(const IsolatedEnvironment&) = delete;
  IsolatedEnvironment& operator=(const IsolatedEnvironment&) = delete;
  const std::filesystem::path& Root() const { return root_; }

 private:
  std::filesystem::path root_;
};

}  // namespace testsupport
