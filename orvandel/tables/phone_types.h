// The seven phone types, the 41 phone models and which tables, sizes and pages each uses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvandel {

// The three table images.
enum class ImageId { Gain, Param, Cfg };

inline constexpr int kPhoneTypeCount = 7;
inline constexpr int kPhoneModelCount = 41;

struct PhoneTypeInfo {
  std::string_view listText;  // text of the type list (ComboBox2)
  int gainSize;               // bytes requested from the phone; 0 where the type has no such table
  int paramSize;
  int cfgSize;
  bool fixButton;             // "fix" (SpeedButton51) enabled
  std::string_view cfgSubPage;         // the Audio_cfg sub-page shown ("TabSheet15"), or ""
  std::string_view cfgSubPageCaption;  // its caption ("5156"), or ""
};

// Types 0-6 in list order.
std::span<const PhoneTypeInfo> PhoneTypes();
// nullptr outside 0-6.
const PhoneTypeInfo* PhoneTypeAt(int type);
// Types 0-2 work on Gain and Param and use .MGP presets; 3-6 work on Cfg and use .MAC presets.
bool IsGainParamType(int type);
bool IsAudioCfgType(int type);

struct PhoneModelInfo {
  std::string_view name;  // UTF-8 as shown in the model list (ComboBox1)
  int type;
};

// Models 0-40 in list order. Entries 35-39 begin with the Cyrillic capital Es (U+0421);
// entry 23 is "V3x " with one trailing blank.
std::span<const PhoneModelInfo> PhoneModels();
// The type of a model, or nullopt for an index outside 0-40.
std::optional<int> PhoneTypeForModel(int model);

// What ApplyPhoneType sets on the main window for a type (-1 or any value outside 0-6 = no
// selection); the window applies it.
struct PageState {
  std::string_view page;  // tab sheet name
  bool visible;
};
struct PhoneTypeLayout {
  bool fixEnabled = false;  // SpeedButton51
  // TabSheet12 (BP), TabSheet2 (Gain_table), TabSheet3 (Param_table), TabSheet13 (Audio_cfg),
  // TabSheet14 (35), then - for types 3-6 only - the four Audio_cfg sub-pages TabSheet15,
  // TabSheet16, TabSheet1, TabSheet22. Sub-pages not listed keep their visibility.
  std::vector<PageState> pages;
};
PhoneTypeLayout ApplyPhoneType(int type);

// Phone files of the three tables and the working file names of the table workflows.
struct TableFiles {
  std::string_view phonePath;     // "/a/gain_table.bin"
  std::string_view downloadFile;  // "gain_table.bin" in the Temp folder
  std::string_view uploadFile;    // "gain_table.tmp"
  std::string_view hexFile;       // "hgo.binary"
};
const TableFiles& FilesOf(ImageId image);
// Bytes requested from the phone for the image on a phone of the type (Gain: 1000; Param: 972,
// 1394, 3644 for types 0-2; Cfg: 5156, 6132, 7546, 6592 for types 3-6); nullopt otherwise.
std::optional<int> RequestedSize(ImageId image, int type);

// Size checks before a table leaves the program: an image must hold MORE bytes than the bound.
enum class TableAction { WriteToPhone, WriteToFile, HexView };
size_t SizeBound(ImageId image, TableAction action);
bool ImageLargeEnough(ImageId image, TableAction action, size_t size);

// Automatic detection from the sizes of the phone's three files (a missing file counts as 0).
// nullopt: no type fits, nothing changes.
std::optional<int> DetectTypeFromSizes(int64_t gainSize, int64_t paramSize, int64_t cfgSize);
// Whether a model-list name occurs in the model text read from the phone (its whole buffer,
// zero bytes included, normally 9 bytes): at a 1-based position q with 1 <= q <= L - N - 1
// (L the text's length, N the name's length in single-byte characters).
bool ModelNameMatches(std::string_view modelText, std::string_view name);
// The model index detection selects: the last entry of the list that matches, or nullopt (the
// selection stays).
std::optional<int> DetectModel(std::string_view modelText);

}  // namespace orvandel
