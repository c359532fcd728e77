#include "orvandel/presets/preset_operations.h"

#include <algorithm>
#include <system_error>

#include "common/text.h"
#include "orvandel/shell/listing.h"
#include "orvandel/tables/error.h"
#include "orvandel/tables/phone_types.h"
#include "orvandel/tables/table_image.h"
#include "orvandel/workflows/table_workflows.h"

namespace orvandel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGainWork = "gt.bak";
constexpr std::string_view kParamWork = "pt.bak";
constexpr std::string_view kAudioWork = "ac.bak";
constexpr std::string_view kGainRestore = "gain_table.bin";
constexpr std::string_view kParamRestore = "param_table.bin";
constexpr std::string_view kAudioRestore = "ac.b1n";

// Copies a table from the phone into the Temp folder and reads it back.
std::vector<uint8_t> FetchTable(CelvantaApi& api, ImageId image, int size,
                                const fs::path& work) {
  CopyTableFromPhone(api, image, size, work);
  return ReadFileOrThrow(work, TableImage::kMaxFileSize);
}

}  // namespace

PackageKind PresetKindOfType(int type) {
  return IsGainParamType(type) ? PackageKind::GainParam : PackageKind::AudioCfg;
}

std::vector<PresetEntry> ListPresets(const fs::path& folder, PackageKind kind) {
  // A folder whose name matches the mask is no package; the packages inside it are listed.
  std::vector<PresetEntry> entries;
  for (const std::string& path : ListPlainFiles(folder, PackageMask(kind)))
    entries.push_back({DisplayName(path), fs::path(path)});
  return entries;
}

std::vector<PresetEntry> ListPresetsSorted(const fs::path& folder, PackageKind kind) {
  std::vector<PresetEntry> entries = ListPresets(folder, kind);
  std::stable_sort(entries.begin(), entries.end(), [](const PresetEntry& a, const PresetEntry& b) {
    return common::ToLower(a.name) < common::ToLower(b.name);
  });
  return entries;
}

std::optional<PresetEntry> FindPreset(const fs::path& folder, std::string_view name,
                                      PackageKind kind) {
  for (PresetEntry& entry : ListPresets(folder, kind))
    if (entry.name == name) return std::move(entry);
  return std::nullopt;
}

std::optional<fs::path> CreatePreset(CelvantaApi& api, PackageKind kind, int type,
                                     const ProgramFolders& folders, const fs::path& backups,
                                     const std::tm& created) {
  if (!api.IsPhoneConnected()) return std::nullopt;
  PackageTables tables;
  if (kind == PackageKind::GainParam) {
    const std::optional<int> paramSize = RequestedSize(ImageId::Param, type);
    if (!paramSize)
      throw Error("Gain presets are made on phones of the types 0 to 2; the phone type is " +
                  std::to_string(type) + ".");
    tables.gain = FetchTable(api, ImageId::Gain, static_cast<int>(kGainPartSize),
                             folders.temp / kGainWork);
    tables.param = FetchTable(api, ImageId::Param, *paramSize, folders.temp / kParamWork);
  } else {
    const std::optional<int> size = RequestedSize(ImageId::Cfg, type);
    if (!size)
      throw Error("Audio presets are made on phones of the types 3 to 6; the phone type is " +
                  std::to_string(type) + ".");
    tables.audio = FetchTable(api, ImageId::Cfg, *size, folders.temp / kAudioWork);
  }
  const std::vector<uint8_t> signature = ReadSignature(folders.hdrBin);
  const PackageTexts texts{std::string(kPackageAuthor), api.ReadPhoneModel(),
                           api.ReadFirmwareVersion(), std::string(kPackageInfoAddress)};
  const std::vector<uint8_t> bytes = BuildPackage(kind, signature, texts, tables);
  return CreatePackageFile(backups, created, kind, bytes);
}

bool RestorePreset(CelvantaApi& api, const fs::path& package, PackageKind kind,
                   const fs::path& tempFolder) {
  if (!api.IsPhoneConnected()) return false;
  const PackageTables tables = ReadPackageTables(package, kind);
  if (kind == PackageKind::GainParam) {
    const fs::path gain = tempFolder / kGainRestore;
    const fs::path param = tempFolder / kParamRestore;
    WriteFileOrThrow(gain, tables.gain);
    WriteFileOrThrow(param, tables.param);
    CopyTableToPhone(api, gain, ImageId::Gain);
    CopyTableToPhone(api, param, ImageId::Param);
  } else {
    const fs::path audio = tempFolder / kAudioRestore;
    WriteFileOrThrow(audio, tables.audio);
    CopyTableToPhone(api, audio, ImageId::Cfg);
  }
  return true;
}

void DeletePreset(const fs::path& package) {
  std::error_code ec;
  if (!fs::remove(package, ec) || ec) {
    const std::string reason = ec ? ec.message() : "No such file";
    throw Error("Cannot delete " + package.string() + ".\r\n(" + reason + ".)");
  }
}

}  // namespace orvandel
