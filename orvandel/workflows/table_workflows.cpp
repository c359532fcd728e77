#include "orvandel/workflows/table_workflows.h"

#include <algorithm>

#include "orvandel/tables/error.h"

namespace orvandel {

int NotConnectedCode(ImageId image) { return image == ImageId::Cfg ? 5 : 0; }

void CopyTableFromPhone(CelvantaApi& api, ImageId image, int size,
                        const std::filesystem::path& localFile) {
  std::string error;
  if (!api.GetPhoneFile(FilesOf(image).phonePath, localFile, size, &error)) throw Error(error);
}

void CopyTableToPhone(CelvantaApi& api, const std::filesystem::path& localFile, ImageId image) {
  std::string error;
  if (!api.PutPhoneFile(localFile, FilesOf(image).phonePath, &error)) throw Error(error);
}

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
  const std::filesystem::path download = tempFolder / FilesOf(image).downloadFile;
  CopyTableFromPhone(api, image, *size, download);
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
  const std::filesystem::path upload = tempFolder / FilesOf(image).uploadFile;
  source.SaveToFile(upload);
  // A phone that went away meanwhile is reported, not passed over in silence.
  if (!api.IsPhoneConnected()) {
    api.ShowErrorMessage(refused);
    return false;
  }
  CopyTableToPhone(api, upload, image);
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
  const std::filesystem::path work = tempFolder / kFixWorkFile;
  // A table that did not arrive whole is not widened: zeros would replace the phone's table.
  CopyTableFromPhone(api, ImageId::Param, static_cast<int>(kNarrowParamSize), work);
  WriteWidened(work);
  CopyTableToPhone(api, work, ImageId::Param);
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
