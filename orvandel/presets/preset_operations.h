// The preset actions shared by the window and the command-line program: list the packages of a
// folder, create one from the phone, restore one to the phone, and delete one.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvandel/phone/celvanta_api.h"
#include "orvandel/presets/package.h"
#include "orvandel/shell/folders.h"

namespace orvandel {

// The kind of preset a phone type uses: gain/param for types 0-2, audio configuration otherwise.
PackageKind PresetKindOfType(int type);

// One entry of a preset list: the name shown (the file name without its last four characters)
// and the file it stands for.
struct PresetEntry {
  std::string name;
  std::filesystem::path path;
};

// The packages of a folder whose names match the kind's mask (letter case ignored), in listing
// order. A folder that cannot be read gives an empty list.
std::vector<PresetEntry> ListPresets(const std::filesystem::path& folder, PackageKind kind);
// The same, sorted by name without regard to letter case (the ready-made presets' list).
std::vector<PresetEntry> ListPresetsSorted(const std::filesystem::path& folder, PackageKind kind);
// The first entry of the folder's list shown as `name`, or nullopt.
std::optional<PresetEntry> FindPreset(const std::filesystem::path& folder, std::string_view name,
                                      PackageKind kind);

// Creates a package from the phone's tables in `backups`, named by `created`; an existing
// package is never replaced. nullopt when no phone is connected (nothing is done). Gain/param
// packages take the param table's size from `type` (0-2), audio packages the audio
// configuration's size (3-6). Throws Error when the type has no such table, a table cannot be
// read whole from the phone (no package is written from a failed read), or "hdr.bin" or the
// package cannot be used.
std::optional<std::filesystem::path> CreatePreset(CelvantaApi& api, PackageKind kind, int type,
                                                  const ProgramFolders& folders,
                                                  const std::filesystem::path& backups,
                                                  const std::tm& created);

// Writes the tables of a package to the phone, through working files in `tempFolder` (gain/param:
// "gain_table.bin" and "param_table.bin"; audio: "ac.b1n"). False when no phone is connected
// (nothing is done). Throws Error when the package cannot be read or is too short, or a table
// cannot be written.
bool RestorePreset(CelvantaApi& api, const std::filesystem::path& package, PackageKind kind,
                   const std::filesystem::path& tempFolder);

// Deletes a package file. Throws Error when it cannot be deleted.
void DeletePreset(const std::filesystem::path& package);

}  // namespace orvandel
