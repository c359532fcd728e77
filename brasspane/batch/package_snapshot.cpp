/*
 * Turns a package's text steps into a PackageEffects before anything runs. PackageEffectsOf first
 * asks the phone for its volume names so that each path can be checked against them. It then reads
 * every line as a two-letter command, a blank and an argument, and sorts file paths into scope,
 * seem addresses into records, and "rd" folders that hold files into removals. For each "rd" it
 * lists the folder on the phone to count its files. RemovalsText then words those removals for a
 * confirmation.
 */
#include "brasspane/batch/package_snapshot.h"

#include <algorithm>

#include "brasspane/backup/manifest.h"
#include "brasspane/seems/seem_bits.h"
#include "brasspane/transfers/new_folder.h"

namespace brasspane {

// Sums the file counts of every removal; a package with no "rd" of a folder holding files gives 0.
size_t PackageEffects::RemovedFiles() const {
  size_t n = 0;
  for (const auto& r : removals) n += r.files;
  return n;
}

namespace {

// A linear search keeps scope free of duplicates and in first-seen order.
void AddOnce(std::vector<std::string>& scope, const std::string& item) {
  if (std::find(scope.begin(), scope.end(), item) == scope.end()) scope.push_back(item);
}

}  // namespace

std::optional<PackageEffects> PackageEffectsOf(p2k::PhoneLink& link, const Package& package,
                                               std::string* error) {
  std::vector<uint8_t> answer;
  // The volume list must come first, since every path check below measures against it; a failed
  // query ends the whole reading with nullopt.
  if (p2k::Status rc = link.P2kVolumes(answer); !rc.ok()) {
    if (error) *error = "the phone did not name its volumes: " + p2k::StatusText(rc);
    return std::nullopt;
  }
  const std::vector<std::string> volumes = p2k::VolumeList(p2k::VolumeNamesForDisplay(answer));
  // A path counts only when PhonePathProblem reports nothing against these volumes; failing steps
  // are skipped quietly, not reported.
  auto valid = [&](const std::string& path) {
    return backup::PhonePathProblem(path, volumes).empty();
  };
  PackageEffects effects;
  for (const std::string& line : package.lines) {
    // A step needs a two-letter command, a blank at index 2 and at least one argument character:
    // "rm x" (size 4) passes, "rm " is skipped.
    if (line.size() < 4 || line[2] != ' ') continue;
    const std::string command = line.substr(0, 2);
    // written keeps the argument as the step spells it, for the removal's folder name, while
    // argument may be trimmed below.
    const std::string written = line.substr(3);
    std::string argument = written;
    if (command == "to" || command == "rm" || command == "sa") {
      if (valid(argument)) AddOnce(effects.scope, argument);
    } else if (command == "md" || command == "rd") {
      while (argument.size() > 3 && argument.back() == '/') argument.pop_back();
      // Folder steps are checked through the placeholder's file path: "/a/Album//" trims to
      // "/a/Album" and is checked as "/a/Album/" plus the placeholder name.
      const std::string placeholder = argument + "/" + kFolderPlaceholderName;
      if (!valid(placeholder)) continue;
      if (command == "md") {
        AddOnce(effects.scope, placeholder);
        continue;
      }
      // An "rd" puts the folder itself into scope, marked by its trailing slash, while an "md"
      // adds only the placeholder it creates.
      AddOnce(effects.scope, argument + "/");
      std::vector<p2k::PhoneEntry> entries;
      // The listing counts what the "rd" takes away; a phone error here abandons the whole result.
      if (p2k::Status rc = link.SearchEntries(argument + "/", "*", entries); !rc.ok()) {
        if (error) *error = "the phone did not list " + argument + ": " + p2k::StatusText(rc);
        return std::nullopt;
      }
      FolderRemoval removal{written, 0, 0};
      for (const auto& e : entries) {
        // Subfolders and this folder's own placeholder are not counted, so a folder holding only
        // its placeholder adds no removal.
        if ((e.attributes & p2k::kAttrFolder) || e.path == placeholder) continue;
        ++removal.files;
        removal.bytes += e.size;
      }
      if (removal.files) effects.removals.push_back(removal);
    } else if (command == "ss" || command == "rs" || command == "ts") {
      // Record steps whose address does not parse are dropped; each (seem, record) pair is kept
      // once, in first-seen order.
      if (auto address = ParseSeemBitAddress(argument)) {
        const std::pair<uint16_t, uint16_t> record{address->seem, address->record};
        if (std::find(effects.records.begin(), effects.records.end(), record) ==
            effects.records.end())
          effects.records.push_back(record);
      }
    }
  }
  return effects;
}

std::string RemovalsText(const PackageEffects& effects) {
  const size_t n = effects.RemovedFiles();
  // Removals of 3 and 1 files give "This package deletes 4 files on the phone:", then one "rd"
  // line per folder with its own count and bytes.
  std::string text = "This package deletes " + std::to_string(n) + (n == 1 ? " file" : " files") +
                     " on the phone:";
  for (const auto& r : effects.removals)
    text += "\n  rd " + r.folder + " (" + std::to_string(r.files) +
            (r.files == 1 ? " file, " : " files, ") + std::to_string(r.bytes) + " bytes)";
  return text;
}

}  // namespace brasspane
