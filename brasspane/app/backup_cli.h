// brasspane-cli's backup, verify, compare and restore commands.
#pragma once

#include <vector>

#include "brasspane/app/cli_commands.h"

namespace brasspane {

// The commands, as entries of the command table.
std::vector<CliCommand> BackupCliCommands();

// Takes a package snapshot for `brasspane-cli run` and prints "snapshot: DIR". Returns false
// (after saying why) when it could not be kept: the package must not run then.
bool SnapshotBeforePackage(CliContext& c, const std::filesystem::path& package,
                           const std::vector<std::string>& scope,
                           const std::vector<std::pair<uint16_t, uint16_t>>& records);

}  // namespace brasspane
