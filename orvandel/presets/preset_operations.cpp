/*
 * Carries out the preset actions: listing a folder's packages, creating a package from the phone,
 * fitting a package's tables to a phone type, restoring a package to the phone, and deleting a
 * package. Listing uses ListPlainFiles and DisplayName. Creating copies each table from the phone
 * into a work file in Temp, reads it back, and builds the package with the signature from hdr.bin.
 * Creating and restoring both stop before touching anything when no phone is connected. Both also
 * check the table sizes against the type before anything is fetched or written. The RestorePreset
 * overload without a type learns the type from the phone's listed file sizes, then calls the full
 * overload.
 */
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

// Fixed work-file names in Temp: each fetch of a table writes over the file the previous fetch of
// that table left.
constexpr std::string_view kGainWork = "gt.bak";
constexpr std::string_view kParamWork = "pt.bak";
constexpr std::string_view kAudioWork = "ac.bak";

// Copies a table from the phone into the Temp folder and reads it back.
std::vector<uint8_t> FetchTable(CelvantaApi& api, ImageId image, int size,
                                const fs::path& work) {
  // The copy is read back from its work file rather than returned by the copy step, and the read
  // is capped at TableImage::kMaxFileSize bytes.
  CopyTableFromPhone(api, image, size, work);
  return ReadFileOrThrow(work, TableImage::kMaxFileSize);
}

}  // namespace

// Any type for which IsGainParamType is false counts as an audio-configuration type, out-of-range
// values such as -1 included.
PackageKind PresetKindOfType(int type) {
  return IsGainParamType(type) ? PackageKind::GainParam : PackageKind::AudioCfg;
}

std::vector<PresetEntry> ListPresets(const fs::path& folder, PackageKind kind) {
  // A folder whose name matches the mask is no package; the packages inside it are listed.
  std::vector<PresetEntry> entries;
  // ListPlainFiles also descends into folders whose names fit the mask, so their packages appear
  // too; DisplayName drops the last four characters, e.g. ".../Backups/Loud.MGP" gives "Loud".
  for (const std::string& path : ListPlainFiles(folder, PackageMask(kind)))
    entries.push_back({DisplayName(path), fs::path(path)});
  return entries;
}

std::vector<PresetEntry> ListPresetsSorted(const fs::path& folder, PackageKind kind) {
  std::vector<PresetEntry> entries = ListPresets(folder, kind);
  // stable_sort keeps the listing order of names that differ only in letter case, e.g. "loud" and
  // "LOUD".
  std::stable_sort(entries.begin(), entries.end(), [](const PresetEntry& a, const PresetEntry& b) {
    return common::ToLower(a.name) < common::ToLower(b.name);
  });
  return entries;
}

std::optional<PresetEntry> FindPreset(const fs::path& folder, std::string_view name,
                                      PackageKind kind) {
  // The name comparison is exact (letter case counts), unlike the mask; when two sub-folders hold
  // the same display name, the one listed first wins.
  for (PresetEntry& entry : ListPresets(folder, kind))
    if (entry.name == name) return std::move(entry);
  return std::nullopt;
}

std::optional<fs::path> CreatePreset(CelvantaApi& api, PackageKind kind, int type,
                                     const ProgramFolders& folders, const fs::path& backups,
                                     const std::tm& created) {
  // Checked before any size query or copy, so without a phone nothing is read and nothing is
  // written to Temp.
  if (!api.IsPhoneConnected()) return std::nullopt;
  PackageTables tables;
  if (kind == PackageKind::GainParam) {
    if (!IsGainParamType(type))
      throw Error("Gain presets are made on phones of the types 0 to 2; the phone type is " +
                  std::to_string(type) + ".");
    // Both sizes are checked before either table is fetched, so a param-size mismatch throws
    // before the gain table is copied into Temp.
    const int gainSize = CheckedTableSize(api, ImageId::Gain, type);
    const int paramSize = CheckedTableSize(api, ImageId::Param, type);
    tables.gain = FetchTable(api, ImageId::Gain, gainSize, folders.temp / kGainWork);
    tables.param = FetchTable(api, ImageId::Param, paramSize, folders.temp / kParamWork);
  } else {
    if (!IsAudioCfgType(type))
      throw Error("Audio presets are made on phones of the types 3 to 6; the phone type is " +
                  std::to_string(type) + ".");
    const int size = CheckedTableSize(api, ImageId::Cfg, type);
    tables.audio = FetchTable(api, ImageId::Cfg, size, folders.temp / kAudioWork);
  }
  // The signature comes from hdr.bin. The author and info texts are fixed, while the model and
  // firmware are read from the phone at this point.
  const std::vector<uint8_t> signature = ReadSignature(folders.hdrBin);
  const PackageTexts texts{std::string(kPackageAuthor), api.ReadPhoneModel(),
                           api.ReadFirmwareVersion(), std::string(kPackageInfoText)};
  const std::vector<uint8_t> bytes = BuildPackage(kind, signature, texts, tables);
  return CreatePackageFile(backups, created, kind, bytes);
}

namespace {

// "a gain/param preset (.MGP)", "an audio preset (.MAC)".
std::string KindText(PackageKind kind) {
  return kind == PackageKind::GainParam ? "a gain/param preset (.MGP)" : "an audio preset (.MAC)";
}

// The bytes of a part up to its last non-zero byte.
size_t DataLength(const std::vector<uint8_t>& bytes) {
  // Counts back over trailing zeros, e.g. {5,0,7,0,0} gives 3 and an all-zero or empty part gives
  // 0.
  size_t n = bytes.size();
  while (n > 0 && bytes[n - 1] == 0) --n;
  return n;
}

}  // namespace

PackageTables FitPackageToType(const PackageTables& tables, PackageKind kind, int type,
                               std::string_view name) {
  // The kind is checked first, so the size checks below only see the tables of the type's kind.
  if (PresetKindOfType(type) != kind)
    throw Error(std::string(name) + " is " + KindText(kind) + "; " + TypeName(type) +
                " takes " +
                (PresetKindOfType(type) == PackageKind::GainParam ? "gain/param presets (.MGP)"
                                                                  : "audio presets (.MAC)") +
                ". Nothing was written.");
  PackageTables fit = tables;
  // Builds the Error without throwing it; each caller throws the result.
  auto mismatch = [&](ImageId image, size_t has, int wants) {
    return Error("The preset " + std::string(name) + " holds a " + std::to_string(has) + "-byte " +
                 (image == ImageId::Cfg ? "audio configuration" : image == ImageId::Param ? "param table"
                                                                                         : "gain table") +
                 ", but " + TypeName(type) + " uses " + std::to_string(wants) +
                 " bytes. Nothing was written.");
  };
  if (kind == PackageKind::GainParam) {
    const int gainSize = *RequestedSize(ImageId::Gain, type);
    const int paramSize = *RequestedSize(ImageId::Param, type);
    if (fit.gain.size() != static_cast<size_t>(gainSize))
      throw mismatch(ImageId::Gain, fit.gain.size(), gainSize);
    const size_t want = static_cast<size_t>(paramSize);
    // A longer param part is shortened only when everything past the wanted size is zero. Example:
    // a 3644-byte part whose last non-zero byte is at index 1200 (DataLength 1201), for a type
    // wanting 1394, is cut to 1394. If byte 2000 were non-zero it would stay 3644 and fail below.
    // A shorter part is never lengthened.
    if (fit.param.size() > want && DataLength(fit.param) <= want) fit.param.resize(want);
    if (fit.param.size() != want) throw mismatch(ImageId::Param, fit.param.size(), paramSize);
  } else {
    const int size = *RequestedSize(ImageId::Cfg, type);
    if (fit.audio.size() != static_cast<size_t>(size))
      throw mismatch(ImageId::Cfg, fit.audio.size(), size);
  }
  return fit;
}

std::optional<std::string> RestorePreset(
    CelvantaApi& api, const fs::path& package, PackageKind kind, int type,
    const WriteFolders& folders, const std::function<void(const std::vector<fs::path>&)>& onKept,
    PackageTables* written) {
  if (!api.IsPhoneConnected()) return std::nullopt;
  const std::string name = package.filename().string();
  // The package is read and fitted before any phone call, so a package that does not fit throws
  // with nothing written.
  const PackageTables tables = FitPackageToType(ReadPackageTables(package, kind), kind, type, name);
  std::vector<TableWrite> writes;
  if (kind == PackageKind::GainParam) {
    // Every write target is checked while the list is built, before ReplacePhoneTables runs, so a
    // failed check throws with the phone untouched.
    writes.push_back({ImageId::Gain, CheckedWriteTarget(api, ImageId::Gain, type).phoneSize, tables.gain});
    writes.push_back(
        {ImageId::Param, CheckedWriteTarget(api, ImageId::Param, type).phoneSize, tables.param});
  } else {
    writes.push_back({ImageId::Cfg, CheckedWriteTarget(api, ImageId::Cfg, type).phoneSize, tables.audio});
  }
  WriteHooks hooks;
  hooks.onKept = onKept;
  // `written` is filled only when a pointer was given and ReplacePhoneTables returned a value.
  std::optional<std::string> said = ReplacePhoneTables(api, type, writes, folders, hooks);
  if (said && written) *written = tables;
  return said;
}

bool RestorePreset(CelvantaApi& api, const fs::path& package, PackageKind kind,
                   const WriteFolders& folders) {
  if (!api.IsPhoneConnected()) return false;
  // Any listing failure becomes an Error carrying the table's name and the reason ListedFileSize
  // gave.
  auto size = [&](ImageId image, std::string_view extension) {
    std::string error;
    const auto listed = api.ListedFileSize(FilesOf(image).phonePath, extension, &error);
    if (!listed) throw Error("Cannot learn the size of " + TableName(image) + ": " + error + ".");
    return *listed;
  };
  // Only the chosen branch of the conditional runs, so a gain/param restore lists only the gain
  // and param files and passes 0 for the audio size; an audio restore passes 0 for both others.
  const std::optional<int> type =
      kind == PackageKind::GainParam
          ? DetectTypeFromSizes(size(ImageId::Gain, "bin"), size(ImageId::Param, "bin"), 0)
          : DetectTypeFromSizes(0, 0, size(ImageId::Cfg, "db"));
  if (!type) throw Error("No phone type fits the phone's tables. Nothing was written.");
  // Calls the full overload with no onKept and no `written`; the result is true only when it
  // returned a value.
  return RestorePreset(api, package, kind, *type, folders).has_value();
}

void DeletePreset(const fs::path& package) {
  std::error_code ec;
  // remove returns false without setting ec when the file did not exist, hence the fallback reason
  // "No such file".
  if (!fs::remove(package, ec) || ec) {
    const std::string reason = ec ? ec.message() : "No such file";
    throw Error("Cannot delete " + package.string() + ".\r\n(" + reason + ".)");
  }
}

}  // namespace orvandel
