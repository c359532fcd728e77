// brasspane-cli's backup, compare and restore commands.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "p2k/phone.h"

namespace brasspane {

// Takes the command's own options (--all-seems, --files, --seems, --dry-run, --force) out of
// `args` into `flags`. Returns a usage error text, or "" when they fit the command.
std::string TakeBackupFlags(const std::string& command, std::vector<std::string>& args,
                            std::vector<std::string>& flags);

struct BackupCliContext {
  p2k::PhoneLink& link;
  std::filesystem::path home;  // its Seem.lst names the seems of a backup
  std::ostream& out;
  std::ostream& err;
  bool terminal = false;  // stderr is a terminal: a live progress line
};

// Runs the command on an attached phone. Exit status: 0 done (compare: equal), 1 failed or
// (compare) not equal.
int RunBackupCommand(const std::string& command, const std::string& dir,
                     const std::vector<std::string>& flags, BackupCliContext& context);

}  // namespace brasspane
