#include "orvandel/presets/phone_report.h"

#include <initializer_list>

#include "orvandel/tables/phone_types.h"

namespace orvandel {
namespace {

std::string UpToZero(const std::string& text) { return text.substr(0, text.find('\0')); }

// Adds the line of a table when a fresh size query equals one of `sizes`; the size shown is
// queried once more.
void AddSizeLine(CelvantaApi& api, std::vector<std::string>& lines, std::string_view label,
                 ImageId image, std::string_view extension, std::initializer_list<int64_t> sizes) {
  const std::string_view path = FilesOf(image).phonePath;
  bool known = false;
  for (int64_t size : sizes) {
    if (api.PhoneFileSize(path, extension) == size) {
      known = true;
      break;
    }
  }
  if (known) lines.push_back(std::string(label) + std::to_string(api.PhoneFileSize(path, extension)));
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
