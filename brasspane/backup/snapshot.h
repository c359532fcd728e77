// Package snapshots: before a package runs, the files and seem records its steps will change or
// delete are kept in a backup folder of their own (a partial backup, manifest.h), so that a
// restore of that folder undoes the package.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brasspane/backup/backup.h"

namespace brasspane::backup {

// Where snapshots are kept: $XDG_DATA_HOME/brasspane/Snapshots, else
// ~/.local/share/brasspane/Snapshots. Nothing the program does removes them.
std::filesystem::path SnapshotsFolder();

struct SnapshotResult {
  std::filesystem::path dir;  // the snapshot's folder (empty when none could be made)
  Summary summary;
};

// Takes a snapshot of the phone files and folders (ending in "/") of `scope` and of the seem
// records (seem, record) of `records` into a new folder below `root`, named by the date and the package's name
// ("20260102-030405-copper"). Complete only when everything was kept, written and checked.
SnapshotResult TakeSnapshot(p2k::PhoneLink& link, const std::filesystem::path& root,
                            const std::filesystem::path& package,
                            const std::vector<std::string>& scope,
                            const std::vector<std::pair<uint16_t, uint16_t>>& records,
                            RunObserver& observer);

// The newest complete snapshot below `root`.
std::optional<std::filesystem::path> LastSnapshot(const std::filesystem::path& root);

}  // namespace brasspane::backup
