/*
 * Describes the seven phone types and 41 models as constant tables and derives from them what the
 * rest of the program needs: list texts, the table sizes to request, the tab sheets to show, file
 * names, size bounds before a table is written, and detection of the type or the model. Type
 * indexes 0-2 select the Gain and Param tables and 3-6 the Cfg table. Each lookup by index checks
 * the range before touching the arrays. Detection works from the phone's file sizes and model text
 * only and returns nullopt when nothing fits.
 */
#include "orvandel/tables/phone_types.h"

#include <array>
#include <string>

#include "common/cp1251.h"

namespace orvandel {
namespace {

// Columns: list text, Gain size, Param size, Cfg size, fix button, Cfg sub-page and its caption. A
// size of 0 means the type has no such table, which RequestedSize turns into nullopt. The fix flag
// is set only for type 1, the same test ApplyPhoneType uses.
constexpr std::array<PhoneTypeInfo, kPhoneTypeCount> kTypes{{
    {"Motorola AAA - GSM 1000 972", 1000, 972, 0, false, "", ""},
    {"Motorola AAB - GSM 1000 1394", 1000, 1394, 0, true, "", ""},
    {"Motorola AAC - GSM 1000 3644", 1000, 3644, 0, false, "", ""},
    {"Motorola BA0 -  3G 5156 0", 0, 0, 5156, false, "TabSheet15", "5156"},
    {"Motorola BB0 -  3G 6132 0", 0, 0, 6132, false, "TabSheet16", "6132"},
    {"Motorola BC0 -  2G 7546 0", 0, 0, 7546, false, "TabSheet1", "7546"},
    {"Motorola BD0 -  2G 6592 0", 0, 0, 6592, false, "TabSheet22", "6592"},
}};

// Each model maps to a type index; several models share a type, and no model maps to type 0.
constexpr std::array<PhoneModelInfo, kPhoneModelCount> kModels{{
    {"C975", 3},  {"C980", 3},  {"E1", 1},     {"E1000", 3},  {"E1060", 3},   {"E1070", 3},
    {"E398", 1},  {"E770", 4},  {"K1", 5},     {"L2", 2},     {"L6", 2},      {"L7", 2},
    {"L7e", 5},   {"U6", 2},    {"V1000", 4},  {"V1050", 4},  {"V1150", 4},   {"V180", 1},
    {"V220", 1},  {"V3", 2},    {"V300", 1},   {"V360", 2},   {"V3i", 2},     {"V3x ", 4},
    {"V500", 1},  {"V535", 1},  {"V547", 1},   {"V551", 1},   {"V600", 1},    {"V620", 1},
    {"V635", 1},  {"V80", 1},   {"V975", 3},   {"V980", 3},   {"Z3", 5},
    {"\u0421" "380", 1},  {"\u0421" "385", 1},  {"\u0421" "390", 1},  {"\u0421" "650", 1},
    {"\u0421" "651", 1},  {"V6maxx", 6},
}};

// The four Cfg sub-pages in the order ApplyPhoneType lists them; each of types 3-6 names one of
// them as its cfgSubPage.
constexpr std::array<std::string_view, 4> kCfgSubPages{"TabSheet15", "TabSheet16", "TabSheet1",
                                                       "TabSheet22"};

const TableFiles kGainFiles{"/a/gain_table.bin", "gain_table.bin", "gain_table.tmp", "hgo.binary"};
const TableFiles kParamFiles{"/a/param_table.bin", "param_table.bin", "param_table.tmp",
                             "hpo.binary"};
// Cfg downloads and uploads under the same name, audio_cfg.db, while Gain and Param upload through
// a separate .tmp file.
const TableFiles kCfgFiles{"/a/mobile/system/audio_cfg.db", "audio_cfg.db", "audio_cfg.db",
                           "hco.binary"};

}  // namespace

std::span<const PhoneTypeInfo> PhoneTypes() { return kTypes; }

// Any index outside 0-6, including -1 for no type, gives nullptr.
const PhoneTypeInfo* PhoneTypeAt(int type) {
  if (type < 0 || type >= kPhoneTypeCount) return nullptr;
  return &kTypes[static_cast<size_t>(type)];
}

bool IsGainParamType(int type) { return type >= 0 && type <= 2; }
bool IsAudioCfgType(int type) { return type >= 3 && type <= 6; }

std::span<const PhoneModelInfo> PhoneModels() { return kModels; }

std::optional<int> PhoneTypeForModel(int model) {
  if (model < 0 || model >= kPhoneModelCount) return std::nullopt;
  return kModels[static_cast<size_t>(model)].type;
}

// Type -1, or any value outside 0-6, shows TabSheet13 and TabSheet14, hides the three Gain and
// Param pages and lists no sub-pages. For type 4 the four sub-pages follow, with only TabSheet16
// visible.
PhoneTypeLayout ApplyPhoneType(int type) {
  PhoneTypeLayout layout;
  layout.fixEnabled = type == 1;
  const bool gainParam = IsGainParamType(type);
  layout.pages = {{"TabSheet12", gainParam}, {"TabSheet2", gainParam}, {"TabSheet3", gainParam},
                  {"TabSheet13", !gainParam}, {"TabSheet14", !gainParam}};
  if (IsAudioCfgType(type)) {
    // The IsAudioCfgType check keeps this index within 3-6.
    const std::string_view shown = kTypes[static_cast<size_t>(type)].cfgSubPage;
    for (std::string_view sub : kCfgSubPages) layout.pages.push_back({sub, sub == shown});
  }
  return layout;
}

const TableFiles& FilesOf(ImageId image) {
  switch (image) {
    case ImageId::Gain: return kGainFiles;
    case ImageId::Param: return kParamFiles;
    case ImageId::Cfg: break;
  }
  return kCfgFiles;
}

// Example: RequestedSize(Param, 1) is 1394, while RequestedSize(Cfg, 1) is nullopt because type 1
// has a cfgSize of 0.
std::optional<int> RequestedSize(ImageId image, int type) {
  const PhoneTypeInfo* info = PhoneTypeAt(type);
  if (!info) return std::nullopt;
  int size = 0;
  switch (image) {
    case ImageId::Gain: size = info->gainSize; break;
    case ImageId::Param: size = info->paramSize; break;
    case ImageId::Cfg: size = info->cfgSize; break;
  }
  if (size == 0) return std::nullopt;
  return size;
}

// HexView uses 777 for every image.
size_t SizeBound(ImageId image, TableAction action) {
  switch (action) {
    case TableAction::WriteToPhone:
      return image == ImageId::Gain ? 777 : image == ImageId::Param ? 970 : 4000;
    case TableAction::WriteToFile:
      return image == ImageId::Gain ? 777 : image == ImageId::Param ? 971 : 1500;
    case TableAction::HexView: break;
  }
  return 777;
}

// Strictly greater: a 777-byte Gain image fails and a 778-byte one passes.
bool ImageLargeEnough(ImageId image, TableAction action, size_t size) {
  return size > SizeBound(image, action);
}

// The Cfg size counts only when Gain is not 1000 and Param is none of the three known sizes. So
// (0, 0, 6132) gives 4 and (1000, 1394, 0) gives 1, while (1000, 0, 5156) gives nullopt: a Gain of
// 1000 skips the Cfg check, and 0 matches no Param size.
std::optional<int> DetectTypeFromSizes(int64_t gainSize, int64_t paramSize, int64_t cfgSize) {
  const bool paramKnown = paramSize == 972 || paramSize == 1394 || paramSize == 3644;
  if (gainSize != 1000 && !paramKnown) {
    switch (cfgSize) {
      case 5156: return 3;
      case 6132: return 4;
      case 7546: return 5;
      case 6592: return 6;
      default: break;
    }
  }
  if (gainSize == 1000) {
    switch (paramSize) {
      case 972: return 0;
      case 1394: return 1;
      case 3644: return 2;
      default: break;
    }
  }
  return std::nullopt;
}

bool ModelNameMatches(std::string_view modelText, std::string_view name) {
  // The phone's text is single-byte; list names compare in the same code page.
  const std::string single = common::EncodeCp1251(name);
  const int64_t l = static_cast<int64_t>(modelText.size());
  const int64_t n = static_cast<int64_t>(single.size());
  // A 9-byte text and the name "C975" (N = 4) give lastQ = 4, so the name may start at bytes 0 to
  // 3 and never covers the text's last two bytes. A text shorter than N + 2 bytes matches nothing.
  const int64_t lastQ = l - n - 1;
  for (int64_t q = 1; q <= lastQ; ++q)
    if (modelText.substr(static_cast<size_t>(q - 1), static_cast<size_t>(n)) == single) return true;
  return false;
}

std::optional<int> DetectModel(std::string_view modelText) {
  std::optional<int> found;
  // Each later match overwrites found, so the last matching entry wins: a 9-byte text starting
  // with "V300" matches "V3" (entry 19) and "V300" (entry 20), and the result is 20.
  for (int i = 0; i < kPhoneModelCount; ++i)
    if (ModelNameMatches(modelText, kModels[static_cast<size_t>(i)].name)) found = i;
  return found;
}

}  // namespace orvandel
