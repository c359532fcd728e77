/*
 * Checks the argument helpers and the per-user program folder. TakeProgramFolder and TakeOption
 * remove an option and its value, given either as two arguments or as name=value, and leave the
 * rest in order. UserProgramFolder builds a folder under XDG_DATA_HOME with symlinks to the
 * installed data files and folders. It links neither the executable script, the .so library nor
 * the dot file. It keeps files the user has replaced, and points the links at an installation that
 * has moved.
 */
#include "common/progfolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace common {
namespace {

namespace fs = std::filesystem;

TEST(ProgramFolder, OptionsAreTakenFromTheArguments) {
  std::vector<std::string> args = {"--device", "usb", "--home=/tmp/x", "info"};
  EXPECT_EQ(TakeProgramFolder(args), fs::path("/tmp/x"));
  EXPECT_EQ(TakeOption(args, "device"), "usb");
  EXPECT_EQ(args, std::vector<std::string>{"info"});
  bool present = true;
  // An absent option gives an empty string and sets present to false, which tells it apart from an
  // option given with an empty value.
  EXPECT_EQ(TakeOption(args, "wait", &present), "");
  EXPECT_FALSE(present);
}

// An installed program the user cannot write to works from a folder of the user's.
TEST(ProgramFolder, UserFolderLinksTheInstalledDataFiles) {
  // The folder name carries the process id, and remove_all clears anything left by an earlier run
  // with the same id.
  const fs::path root = fs::temp_directory_path() / ("progfolder_" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path installed = root / "usr/lib/brasspane";
  fs::create_directories(installed / "Templates");
  std::ofstream(installed / "Messages.lng") << "text\n";
  std::ofstream(installed / "Seem.lst") << "0117\n";
  std::ofstream(installed / "brasspane") << "#!/bin/sh\n";
  ::chmod((installed / "brasspane").c_str(), 0755);
  std::ofstream(installed / "libcelvanta.so") << "elf";
  std::ofstream(installed / ".config") << "not shipped";
  // With XDG_DATA_HOME set under root, the user folder is expected at root/data/<name>; the
  // variable is unset at the end.
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);

  const fs::path user = UserProgramFolder(installed, "brasspane");
  EXPECT_EQ(user, root / "data/brasspane");
  EXPECT_EQ(fs::read_symlink(user / "Messages.lng"), installed / "Messages.lng");
  EXPECT_EQ(fs::read_symlink(user / "Templates"), installed / "Templates");
  EXPECT_FALSE(fs::exists(fs::symlink_status(user / "brasspane")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(user / "libcelvanta.so")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(user / ".config")));

  // The user's own seem list stays; a moved installation gets its links renewed.
  fs::remove(user / "Seem.lst");
  // A regular file now stands where the link was; the second call must keep it rather than link it
  // again.
  std::ofstream(user / "Seem.lst") << "0004\n";
  const fs::path moved = root / "opt/brasspane";
  fs::create_directories(moved.parent_path());
  fs::rename(installed, moved);
  UserProgramFolder(moved, "brasspane");
  EXPECT_FALSE(fs::is_symlink(user / "Seem.lst"));
  EXPECT_EQ(fs::read_symlink(user / "Messages.lng"), moved / "Messages.lng");
  unsetenv("XDG_DATA_HOME");
  fs::remove_all(root);
}

}  // namespace
}  // namespace common
