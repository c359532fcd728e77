#include "orvandel/presets/phone_report.h"

#include <initializer_list>

#include "orvandel/tables/phone_types.h"

namespace orvandel {
namespace {

std::string UpToZero(const std::string& text) { return text.substr(0, text.find('\0')); }

// Adds the line of a table when its size is one of `sizes`. A listing that fails says so in
// the table's line: a table left out would read as one the phone does not have.
void AddSizeLine(CelvantaApi& api, std::vector<std::string>& lines, std::string_view label,
                 ImageId image, std::string_view extension, std::initializer_list<int64_t> sizes) {
  std::string error;
  const std::optional<int64_t> size = api.ListedFileSize(FilesOf(image).phonePath, extension, &error);
  if (!size) {
    lines.push_back(std::string(label) + "unknown (" + error + ")");
    return;
  }
  for (int64_t known : sizes)
    if (*size == known) lines.push_back(std::string(label) + std::to_string(*size));
}

}  // namespace

std::optional<std::vector<std::string>> PhoneReport(CelvantaApi& api) {
  if (!api.IsPhoneConnected()) return std::nullopt;
  std::vector<std::string> lines;
  lines.push_back(std::string(kReportModel) + UpToZero(api.ReadPhoneModel()));
  lines.push_back(std::string(kReportFirmware) + UpToZero(api.ReadFirmwareVersion()));
  lines.push_back(std::string(kReportFlex) + UpToZero(api.ReadFlexVersion()));
  const ImeiReading imei = api.ReadImeiDigits();
  // An IMEI that could not be read says so: the zeros of an empty buffer are no IMEI.
  lines.push_back(std::string(kReportImei) +
                  (!imei.read ? std::string(kImeiUnreadable) : imei.error.empty() ? imei.imei : imei.digits));
  AddSizeLine(api, lines, kReportGain, ImageId::Gain, "bin", {1000});
  AddSizeLine(api, lines, kReportParam, ImageId::Param, "bin", {972, 1394, 3644});
  AddSizeLine(api, lines, kReportCfg, ImageId::Cfg, "db", {5156, 6132, 7546, 6592});
  return lines;
}

}  // namespace orvandel
