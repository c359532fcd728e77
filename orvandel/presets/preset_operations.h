// The preset actions shared by the window and the command-line program: list the packages of a
// folder, create one from the phone, restore one to the phone, and delete one.
#pragma once

#include <ctime>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvandel/phone/celvanta_api.h"
#include "orvandel/presets/package.h"
#include "orvandel/shell/folders.h"
#include "orvandel/workflows/phone_tables.h"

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
// package is never replaced. nullopt when no phone is connected (nothing is done). The phone's
// tables must have the sizes of `type` (gain/param packages: types 0-2, audio packages: 3-6).
// Throws Error when the type has no such table or the phone's differ from it (naming both
// sizes), a table cannot be read whole from the phone (no package is written from a failed read), or "hdr.bin" or the
// package cannot be used.
std::optional<std::filesystem::path> CreatePreset(CelvantaApi& api, PackageKind kind, int type,
                                                  const ProgramFolders& folders,
                                                  const std::filesystem::path& backups,
                                                  const std::tm& created);

// The tables of a package as they fit a phone of the type: the kind must be the type's, the
// gain table 1000 bytes, the param table the type's size (a package's 3644-byte param part
// whose bytes beyond that size are all zero holds a shorter table, padded), the audio
// configuration the type's size. Throws Error naming the sizes and the type otherwise.
PackageTables FitPackageToType(const PackageTables& tables, PackageKind kind, int type,
                               std::string_view name);

// Writes the tables of a package to the phone as one step (ReplacePhoneTables: all or none),
// after checking every table of the package and of the phone against the type. nullopt when no
// phone is connected (nothing is done). Returns what the phone now holds; throws Error when the
// package cannot be read, is too short or does not fit the phone or the type (nothing written),
// and TableWriteError when writing failed (saying what the phone holds). `onKept` is told where
// the old tables are kept while they are replaced; `written` (when given) receives the tables
// the phone holds after a success.
std::optional<std::string> RestorePreset(
    CelvantaApi& api, const std::filesystem::path& package, PackageKind kind, int type,
    const WriteFolders& folders,
    const std::function<void(const std::vector<std::filesystem::path>&)>& onKept = {},
    PackageTables* written = nullptr);
// The same on the type that the phone's table sizes give; false when no phone is connected.
bool RestorePreset(CelvantaApi& api, const std::filesystem::path& package, PackageKind kind,
                   const WriteFolders& folders);

// Deletes a package file. Throws Error when it cannot be deleted.
void DeletePreset(const std::filesystem::path& package);

}  // namespace orvandel
