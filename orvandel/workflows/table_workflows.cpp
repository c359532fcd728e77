/*
 * Carries out the table page actions against a connected phone or a local file. Each phone action
 * first checks the connection and shows an error box when there is none, then checks sizes through
 * CheckedTableSize or CheckedWriteTarget before anything is copied or written. Reading goes from
 * the phone file to the download file, then into a TableImage and, optionally, the controls.
 * Writing goes from the controls into the image, then through ReplacePhoneTables. The param fix
 * reuses the same copy and replacement path around WidenParamTable.
 */
#include "orvandel/workflows/table_workflows.h"

#include <algorithm>

#include "orvandel/tables/error.h"

namespace orvandel {

// Cfg gives box 5; Gain, Param and any other image give 0, the same code FixParamOnPhone passes
// directly.
int NotConnectedCode(ImageId image) { return image == ImageId::Cfg ? 5 : 0; }

void CopyTableFromPhone(CelvantaApi& api, ImageId image, int size,
                        const std::filesystem::path& localFile) {
  std::string error;
  // The error text filled in by GetPhoneFile becomes the exception message, so callers report the
  // phone's own reason.
  if (!api.GetPhoneFile(FilesOf(image).phonePath, localFile, size, &error)) throw Error(error);
}

bool GetTableFromPhone(CelvantaApi& api, ImageId image, int type,
                       const std::filesystem::path& tempFolder, TableImage& target,
                       SpinValues* spins) {
  if (!api.IsPhoneConnected()) {
    api.ShowErrorMessage(NotConnectedCode(image));
    return false;
  }
  const int size = CheckedTableSize(api, image, type);
  const std::filesystem::path download = tempFolder / FilesOf(image).downloadFile;
  CopyTableFromPhone(api, image, size, download);
  // Loading runs only after the copy returned; a throwing copy leaves `target` and the controls
  // unchanged.
  target.LoadFromFile(download);
  if (spins) FillControls(image, target, *spins);
  return true;
}

std::optional<std::string> PutTableToPhone(CelvantaApi& api, ImageId image, int type,
                                           const WriteFolders& folders, TableImage& source,
                                           const SpinValues* spins, const WriteHooks& hooks) {
  if (!api.IsPhoneConnected()) {
    api.ShowErrorMessage(NotConnectedCode(image));
    return std::nullopt;
  }
  const WriteTarget target = CheckedWriteTarget(api, image, type);
  // For example, a 1394-byte image against a 3644-byte target throws here, before StoreControls,
  // so neither the image nor the phone changes.
  if (source.Size() != static_cast<size_t>(target.size)) {
    const std::string from = source.FileName().empty() ? std::string("The table")
                                                       : source.FileName().string();
    throw Error(from + " holds " + std::to_string(source.Size()) + " bytes, but " +
                TableName(image) + " of " + TypeName(type) + " holds " +
                std::to_string(target.size) + " bytes. Nothing was written.");
  }
  if (spins) StoreControls(image, *spins, source);
  // The length handed on is target.phoneSize, not the target.size checked above; the image's bytes
  // form the single entry.
  return ReplacePhoneTables(api, type, {{image, target.phoneSize, source.Bytes()}}, folders, hooks);
}

std::vector<uint8_t> WidenParamTable(std::span<const uint8_t> source) {
  std::vector<uint8_t> wide(kWideParamSize, 0);
  // The wide buffer is zero-filled first, so a longer source is cut and a shorter one leaves the
  // rest zero; with 1394 and 3644, bytes 1394 to 3643 are zero.
  std::copy_n(source.begin(), std::min(source.size(), kNarrowParamSize), wide.begin());
  return wide;
}

namespace {

void CheckNarrow(std::string_view what, size_t size) {
  if (size != kNarrowParamSize)
    throw Error(std::string(what) + " holds " + std::to_string(size) + " bytes; fix widens only a " +
                std::to_string(kNarrowParamSize) + "-byte param table. Nothing was changed.");
}

}  // namespace

std::optional<std::string> FixParamOnPhone(CelvantaApi& api, int type, const WriteFolders& folders) {
  if (!api.IsPhoneConnected()) {
    api.ShowErrorMessage(0);
    return std::nullopt;
  }
  if (type != 1)
    throw Error("fix widens the param table of " + TypeName(1) + "; the phone type is " +
                TypeName(type) + ". Nothing was changed.");
  const int size = CheckedTableSize(api, ImageId::Param, type);
  // The phone's listed size is checked, not the copied file, so a phone already holding 3644 bytes
  // throws here before any copy.
  CheckNarrow(TableName(ImageId::Param), static_cast<size_t>(size));
  const std::filesystem::path work = folders.temp / kFixWorkFile;
  // A table that did not arrive whole is not widened: zeros would replace the phone's table.
  CopyTableFromPhone(api, ImageId::Param, size, work);
  // The copied file is read back with a cap of kMaxFileSize; WidenParamTable pads or cuts whatever
  // length arrives.
  const std::vector<uint8_t> narrow = ReadFileOrThrow(work, TableImage::kMaxFileSize);
  return ReplacePhoneTables(api, type, {{ImageId::Param, size, WidenParamTable(narrow)}}, folders);
}

void FixParamFile(const std::filesystem::path& file) {
  const std::vector<uint8_t> narrow = ReadFileOrThrow(file, TableImage::kMaxFileSize);
  // The size is checked before writing, so a file of another length is never rewritten.
  CheckNarrow(file.string(), narrow.size());
  WriteFileOrThrow(file, WidenParamTable(narrow));
}

std::vector<ByteChange> TableChanges(ImageId image, std::span<const uint8_t> old,
                                     std::span<const uint8_t> now) {
  // Only the common prefix is compared; bytes past the shorter span are ignored.
  const size_t n = std::min(old.size(), now.size());
  std::vector<ByteChange> changes;
  // `shown` marks the offsets some binding covers so the second pass skips them; two bindings at
  // one changed offset each add a change.
  std::vector<bool> shown(n, false);
  for (const FieldBinding& b : Bindings(image)) {
    const auto at = static_cast<size_t>(b.offset);
    if (at >= n) continue;
    shown[at] = true;
    if (old[at] != now[at]) changes.push_back({b.offset, old[at], now[at], &b});
  }
  // The second pass, in ascending offset order, records changed bytes that no binding covers, with
  // a null field.
  for (size_t at = 0; at < n; ++at)
    if (!shown[at] && old[at] != now[at])
      changes.push_back({static_cast<int>(at), old[at], now[at], nullptr});
  return changes;
}

std::optional<Detection> DetectPhoneType(CelvantaApi& api) {
  if (!api.IsPhoneConnected()) return std::nullopt;
  Detection d;
  // Sizes from whole listings only: a table missing from a listing cut short would choose a
  // type of the wrong kind.
  auto size = [&](ImageId image, std::string_view extension) {
    std::string error;
    const std::optional<int64_t> listed =
        api.ListedFileSize(FilesOf(image).phonePath, extension, &error);
    if (!listed)
      throw Error("Cannot learn the size of " + TableName(image) + ": " + error +
                  ". The phone type stays as it was.");
    return *listed;
  };
  d.gainSize = size(ImageId::Gain, "bin");
  d.cfgSize = size(ImageId::Cfg, "db");
  d.paramSize = size(ImageId::Param, "bin");
  d.modelText = api.ReadPhoneModel();
  // The model is looked up only when the sizes give a type; otherwise it stays nullopt while the
  // sizes and modelText are still returned.
  d.type = DetectTypeFromSizes(d.gainSize, d.paramSize, d.cfgSize);
  if (d.type) d.model = DetectModel(d.modelText);
  return d;
}

}  // namespace orvandel
