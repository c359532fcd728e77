// What a package will change on the phone, read from its steps before it runs: the files and
// folders it writes, deletes or gives attributes, the seem records whose bits it changes, and the
// folders its "rd" steps would take away with files in them. The window and brasspane-cli keep
// these in a snapshot (backup/snapshot.h) before the first step, and ask before such deletes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brasspane/batch/package.h"
#include "p2k/phone.h"

namespace brasspane {

struct FolderRemoval {
  std::string folder;  // as the step names it
  size_t files = 0;    // files the phone lists below it (the folder placeholder not counted)
  uint64_t bytes = 0;
};

struct PackageEffects {
  std::vector<std::string> scope;  // phone files, and folders ending in "/"
  std::vector<std::pair<uint16_t, uint16_t>> records;  // seem records (seem, record)
  std::vector<FolderRemoval> removals;  // "rd" steps on folders that hold files
  size_t RemovedFiles() const;
  bool Empty() const { return scope.empty() && records.empty(); }
};

// Reads the package's steps against the phone (its volumes, and the files below each folder an
// "rd" removes). A step whose path names no file of the phone's volumes changes nothing and is
// left out. nullopt (and `error`) when the phone did not answer.
std::optional<PackageEffects> PackageEffectsOf(p2k::PhoneLink& link, const Package& package,
                                               std::string* error);

// "This package deletes 12 files on the phone:" and a line per folder.
std::string RemovalsText(const PackageEffects& effects);

}  // namespace brasspane
