// The phone report: identity texts and the sizes of the three audio tables, one item a line,
// every value in column 22.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvandel/phone/celvanta_api.h"

namespace orvandel {

// The labels, 21 characters each.
inline constexpr std::string_view kReportModel = "Phone Model        : ";
inline constexpr std::string_view kReportFirmware = "Phone Firmware     : ";
inline constexpr std::string_view kReportFlex = "Phone Flex Ver.    : ";
inline constexpr std::string_view kReportImei = "Phone IMEI Code    : ";
inline constexpr std::string_view kReportGain = "Gain_table Size    : ";
inline constexpr std::string_view kReportParam = "Param_table Size   : ";
inline constexpr std::string_view kReportCfg = "Audio_Cfg Size     : ";
// The IMEI's value when the phone did not deliver it.
inline constexpr std::string_view kImeiUnreadable = "unreadable";

// The report's lines; nullopt when no phone is connected (nothing is read). Model, firmware,
// flex version and IMEI always; a table's size only when it is one the program knows (gain 1000;
// param 972, 1394, 3644; audio configuration 5156, 6132, 7546, 6592), from one whole listing
// of the phone's files each; a listing that fails gives the line "unknown (the reason)". A
// value ends at its first zero byte. An IMEI holding
// hexadecimal digits is shown as read, one that could not be read as "unreadable".
std::optional<std::vector<std::string>> PhoneReport(CelvantaApi& api);

}  // namespace orvandel
