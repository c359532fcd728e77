#include "orvandel/workflows/table_workflows.h"

#include <algorithm>

#include "orvandel/tables/error.h"

namespace orvandel {

int NotConnectedCode(ImageId image) { return image == ImageId::Cfg ? 5 : 0; }

bool GetTableFromPhone(CelvantaApi& api, ImageId image, int type,
                       const std::filesystem::path& tempFolder, TableImage& target,
                       SpinValues* spins) {
  if (!api.IsPhoneConnected()) {
    api.ShowErrorMessage(NotConnectedCode(image));
    return false;
  }
  const std::optional<int> size = RequestedSize(image, type);
  if (!size) {
    api.ShowErrorMessage(5);
    return false;
  }
  const TableFiles& files = FilesOf(image);
  const std::filesystem::path download = tempFolder / files.downloadFile;
  std::string error;
  if (!api.GetPhoneFile(files.phonePath, download, *size, &error)) throw Error(error);
  target.LoadFromFile(download);
  if (spins) FillControls(image, target, *spins);
  return true;
}

bool PutTableToPhone(CelvantaApi& api, ImageId image, const std::filesystem::path& tempFolder,
                     TableImage& source, const SpinValues* spins) {
  const int refused = NotConnectedCode(image);
  if (!api.IsPhoneConnected() ||
      !ImageLargeEnough(image, TableAction::WriteToPhone, source.Size())) {
    api.ShowErrorMessage(refused);
    return false;
  }
  if (spins) StoreControls(image, *spins, source);
  const TableFiles& files = FilesOf(image);
  const std::filesystem::path upload = tempFolder / files.uploadFile;
  source.SaveToFile(upload);
  // A phone that went away meanwhile is reported, not passed over in silence.
  if (!api.IsPhoneConnected()) {
    api.ShowErrorMessage(refused);
    return false;
  }
  std::string error;
  if (!api.PutPhoneFile(upload, files.phonePath, &error)) throw Error(error);
  return true;
}

std::vector<uint8_t> WidenParamTable(std::span<const uint8_t> source) {
  std::vector<uint8_t> wide(kWideParamSize, 0);
  std::copy_n(source.begin(), std::min(source.size(), kNarrowParamSize), wide.begin());
  return wide;
}

namespace {

void WriteWidened(const std::filesystem::path& file) {
  WriteFileOrThrow(file, WidenParamTable(ReadFileOrThrow(file, TableImage::kMaxFileSize)));
}

}  // namespace

bool FixParamOnPhone(CelvantaApi& api, const std::filesystem::path& tempFolder) {
  if (!api.IsPhoneConnected()) {
    api.ShowErrorMessage(0);
    return false;
  }
  const std::string_view phonePath = FilesOf(ImageId::Param).phonePath;
  const std::filesystem::path work = tempFolder / kFixWorkFile;
  std::string error;
  // A table that did not arrive whole is not widened: zeros would replace the phone's table.
  if (!api.GetPhoneFile(phonePath, work, static_cast<int>(kNarrowParamSize), &error))
    throw Error(error);
  WriteWidened(work);
  if (!api.PutPhoneFile(work, phonePath, &error)) throw Error(error);
  return true;
}

void FixParamFile(const std::filesystem::path& file) { WriteWidened(file); }

std::optional<Detection> DetectPhoneType(CelvantaApi& api) {
  if (!api.IsPhoneConnected()) return std::nullopt;
  Detection d;
  d.gainSize = api.PhoneFileSize(FilesOf(ImageId::Gain).phonePath, "bin");
  d.cfgSize = api.PhoneFileSize(FilesOf(ImageId::Cfg).phonePath, "db");
  d.paramSize = api.PhoneFileSize(FilesOf(ImageId::Param).phonePath, "bin");
  d.modelText = api.ReadPhoneModel();
  d.type = DetectTypeFromSizes(d.gainSize, d.paramSize, d.cfgSize);
  if (d.type) d.model = DetectModel(d.modelText);
  return d;
}

}  // namespace orvandel
