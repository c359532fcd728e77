/*
 * Holds constant tables that tie each spin control to one byte offset of the Gain, Param or Cfg
 * image, plus the gain page's row buttons, and walks them to move bytes between an image and a
 * SpinValues. Fill reads each bound byte with TableImage::GetByte and hands it to SpinValues::Set,
 * which clamps it to the control's range. Store walks StoreOrder and writes each held control's
 * value back with SetByte. SpinValueMap is the plain in-memory SpinValues; it is keyed by the same
 * control names and takes its ranges from the same bindings. The tables are constexpr arrays, so
 * the returned pointers and spans stay valid for the whole run.
 */
#include "orvandel/tables/field_map.h"

#include <algorithm>
#include <array>

namespace orvandel {
namespace {

// One-letter aliases keep each table row on one line. Columns follow FieldBinding: image, page,
// inner tab sheet, row on its page, caption, label, spin control, byte offset, minimum and
// maximum. In kGain the array position is the walk order, while the row column is the on-screen
// position, so the D rows run 0, 1, 2, 7, 4 and so on. The Master rows bind offsets 937 to 951,
// two apart, with maxima 10 to 80.
constexpr ImageId G = ImageId::Gain;
constexpr ImageId P = ImageId::Param;
constexpr ImageId C = ImageId::Cfg;

// Gain, in fill and store order: the Master rows, then the other pages by the walk's offsets.
constexpr std::array<FieldBinding, 30> kGain{{
    {G, "Master", "TabSheet8", 0, "0", "Label12", "RzSpinner2", 937, 0, 10},
    {G, "Master", "TabSheet8", 1, "1", "Label13", "RzSpinner3", 939, 0, 20},
    {G, "Master", "TabSheet8", 2, "2", "Label14", "RzSpinner4", 941, 0, 30},
    {G, "Master", "TabSheet8", 3, "3", "Label15", "RzSpinner5", 943, 0, 40},
    {G, "Master", "TabSheet8", 4, "4", "Label16", "RzSpinner6", 945, 0, 50},
    {G, "Master", "TabSheet8", 5, "5", "Label17", "RzSpinner7", 947, 0, 60},
    {G, "Master", "TabSheet8", 6, "6", "Label18", "RzSpinner8", 949, 0, 70},
    {G, "Master", "TabSheet8", 7, "7", "Label19", "RzSpinner9", 951, 0, 80},
    {G, "D", "TabSheet5", 0, "main ring gain", "Label23", "RzSpinner10", 13, 0, 255},
    {G, "D", "TabSheet5", 1, "keypad main", "Label24", "RzSpinner11", 25, 0, 255},
    {G, "D", "TabSheet5", 2, "system tne", "Label25", "RzSpinner12", 37, 0, 255},
    {G, "D", "TabSheet5", 7, "sphone", "Label26", "RzSpinner13", 49, 0, 255},
    {G, "D", "TabSheet5", 4, "kay gr svyaz", "Label27", "RzSpinner14", 61, 0, 255},
    {G, "D", "TabSheet5", 5, "mp3", "Label28", "RzSpinner15", 73, 0, 255},
    {G, "D", "TabSheet5", 6, "3d system", "Label29", "RzSpinner16", 78, 0, 255},
    {G, "D2", "TabSheet6", 3, "ring wired", "Label30", "RzSpinner17", 97, 0, 255},
    {G, "D2", "TabSheet6", 4, "key wired", "Label31", "RzSpinner18", 109, 0, 255},
    {G, "D", "TabSheet5", 8, "sys when bt", "Label32", "RzSpinner19", 246, 0, 255},
    {G, "D", "TabSheet5", 3, "sys voice", "Label33", "RzSpinner20", 313, 0, 255},
    {G, "D2", "TabSheet6", 0, "wired mp3", "Label34", "RzSpinner21", 325, 0, 255},
    {G, "D", "TabSheet5", 9, "speakerp voice", "Label35", "RzSpinner22", 349, 0, 255},
    {G, "Bluetooth", "", 2, "bt voice", "Label36", "RzSpinner23", 376, 0, 255},
    {G, "D2", "TabSheet6", 1, "bass wired", "Label9", "RzSpinner35", 328, 0, 255},
    {G, "D2", "TabSheet6", 2, "v3i mp3 wired", "Label43", "RzSpinner37", 445, 0, 255},
    {G, "Bluetooth", "", 0, "bt ring", "Label37", "RzSpinner24", 220, 0, 255},
    {G, "Bluetooth", "", 1, "bt keys", "Label38", "RzSpinner25", 234, 0, 255},
    {G, "mics", "TabSheet9", 0, "mainmic", "Label39", "RzSpinner26", 481, 0, 255},
    {G, "mics", "TabSheet9", 1, "wired mic", "Label40", "RzSpinner27", 505, 0, 255},
    {G, "mics", "TabSheet9", 2, "sp mic", "Label41", "RzSpinner28", 541, 0, 255},
    {G, "mics", "TabSheet9", 3, "bt mic", "Label42", "RzSpinner29", 568, 0, 255},
}};

// Param's five rows bind the consecutive bytes 1232 to 1236, and fill and store walk them in the
// same order.
constexpr std::array<FieldBinding, 5> kParam{{
    {P, "Param_table", "TabSheet3", 0, "on bass 1", "Label7", "RzSpinner30", 1232, 0, 255},
    {P, "Param_table", "TabSheet3", 1, "on bass 2", "Label10", "RzSpinner31", 1233, 0, 255},
    {P, "Param_table", "TabSheet3", 2, "off bass 1", "Label8", "RzSpinner32", 1234, 0, 255},
    {P, "Param_table", "TabSheet3", 3, "off bass 2", "Label20", "RzSpinner33", 1235, 0, 255},
    {P, "Param_table", "TabSheet3", 4, "obj usil bass", "Label21", "RzSpinner34", 1236, 0, 255},
}};

// Cfg, in fill order.
constexpr std::array<FieldBinding, 44> kCfg{{
    {C, "5156", "TabSheet18", 0, "", "Label95", "RzSpinner38", 397, 0, 255},   // 0
    {C, "5156", "TabSheet18", 1, "", "Label96", "RzSpinner39", 409, 0, 255},
    {C, "5156", "TabSheet18", 2, "", "Label97", "RzSpinner40", 433, 0, 255},
    {C, "5156", "TabSheet18", 3, "", "Label98", "RzSpinner41", 889, 0, 255},
    {C, "6132", "TabSheet20", 0, "", "Label104", "RzSpinner43", 477, 0, 255},
    {C, "6132", "TabSheet20", 1, "", "Label105", "RzSpinner44", 933, 0, 255},
    {C, "6132", "TabSheet20", 2, "", "Label109", "RzSpinner45", 501, 0, 255},
    {C, "6132", "TabSheet20", 3, "", "Label111", "RzSpinner46", 645, 0, 255},
    {C, "6132", "TabSheet20", 4, "", "Label112", "RzSpinner47", 957, 0, 255},
    {C, "5156", "TabSheet17", 0, "", "Label124", "RzSpinner48", 1417, 0, 255},  // 9
    {C, "5156", "TabSheet17", 1, "", "Label125", "RzSpinner49", 1419, 0, 255},
    {C, "5156", "TabSheet17", 2, "", "Label126", "RzSpinner50", 1421, 0, 255},
    {C, "5156", "TabSheet17", 3, "", "Label127", "RzSpinner51", 1423, 0, 255},
    {C, "5156", "TabSheet17", 4, "", "Label128", "RzSpinner52", 1425, 0, 255},
    {C, "5156", "TabSheet17", 5, "", "Label129", "RzSpinner53", 1427, 0, 255},
    {C, "5156", "TabSheet17", 6, "", "Label130", "RzSpinner54", 1429, 0, 255},
    {C, "5156", "TabSheet17", 7, "", "Label131", "RzSpinner55", 1431, 0, 255},
    {C, "5156", "TabSheet18", 4, "", "Label135", "RzSpinner56", 457, 0, 255},   // 17
    {C, "5156", "TabSheet18", 5, "", "Label136", "RzSpinner57", 601, 0, 255},
    {C, "5156", "TabSheet18", 6, "", "Label137", "RzSpinner58", 913, 0, 255},
    {C, "6132", "TabSheet19", 0, "", "Label146", "RzSpinner59", 1461, 0, 255},  // 20
    {C, "6132", "TabSheet19", 1, "", "Label147", "RzSpinner60", 1463, 0, 255},
    {C, "6132", "TabSheet19", 2, "", "Label148", "RzSpinner61", 1465, 0, 255},
    {C, "6132", "TabSheet19", 3, "", "Label149", "RzSpinner62", 1467, 0, 255},
    {C, "6132", "TabSheet19", 4, "", "Label150", "RzSpinner63", 1469, 0, 255},
    {C, "6132", "TabSheet19", 5, "", "Label151", "RzSpinner64", 1471, 0, 255},
    {C, "6132", "TabSheet19", 6, "", "Label152", "RzSpinner65", 1473, 0, 255},
    {C, "6132", "TabSheet19", 7, "", "Label153", "RzSpinner66", 1475, 0, 255},
    {C, "7546", "TabSheet21", 0, "", "Label160", "RzSpinner1", 2039, 0, 255},   // 28
    {C, "7546", "TabSheet21", 1, "", "Label161", "RzSpinner36", 2041, 0, 255},
    {C, "7546", "TabSheet21", 2, "", "Label162", "RzSpinner67", 2043, 0, 255},
    {C, "7546", "TabSheet21", 3, "", "Label163", "RzSpinner68", 2045, 0, 255},
    {C, "7546", "TabSheet21", 4, "", "Label164", "RzSpinner69", 2047, 0, 255},
    {C, "7546", "TabSheet21", 5, "", "Label165", "RzSpinner70", 2049, 0, 255},
    {C, "7546", "TabSheet21", 6, "", "Label166", "RzSpinner71", 2051, 0, 255},
    {C, "7546", "TabSheet21", 7, "", "Label167", "RzSpinner72", 2053, 0, 255},
    {C, "6592", "TabSheet23", 0, "", "Label99", "RzSpinner42", 1731, 0, 255},   // 36
    {C, "6592", "TabSheet23", 1, "", "Label100", "RzSpinner79", 1733, 0, 255},
    {C, "6592", "TabSheet23", 2, "", "Label102", "RzSpinner78", 1735, 0, 255},
    {C, "6592", "TabSheet23", 3, "", "Label168", "RzSpinner77", 1737, 0, 255},
    {C, "6592", "TabSheet23", 4, "", "Label169", "RzSpinner76", 1739, 0, 255},
    {C, "6592", "TabSheet23", 5, "", "Label170", "RzSpinner75", 1741, 0, 255},
    {C, "6592", "TabSheet23", 6, "", "Label171", "RzSpinner74", 1743, 0, 255},
    {C, "6592", "TabSheet23", 7, "", "Label172", "RzSpinner73", 1745, 0, 255},
}};

// Store walks the second pages first, then the first pages of 5156 and 6132, then 6592 before
// 7546.
constexpr std::array<uint8_t, 44> kCfgStoreOrder{
    0,  1,  2,  3,  4,  5,  6,  7,  8,                // second pages of 5156 and 6132
    17, 18, 19,                                       // rest of the second page of 5156
    9,  10, 11, 12, 13, 14, 15, 16,                   // first page of 5156
    20, 21, 22, 23, 24, 25, 26, 27,                   // first page of 6132
    36, 37, 38, 39, 40, 41, 42, 43,                   // 6592
    28, 29, 30, 31, 32, 33, 34, 35};                  // 7546

using K = RowButtonKind;
// Columns: name, kind, page, row spin control, offset, second offset, info key and suffix; omitted
// trailing fields keep the RowButton defaults (-1 offsets, empty texts). Master and Mic rows give
// one Gain offset, Hds rows a pair one byte apart (888 and 889 for RzSpinner2), and Info rows -1
// with a language key. The first entry has no row control, which makes it the Master page's
// page-wide info button. SpeedButton32 reuses key S136, the key of SpeedButton40, and adds a
// suffix.
constexpr std::array<RowButton, 58> kButtons{{
    {"SpeedButton11", K::Info, "Master", "", -1, -1, "S146", ""},
    {"SpeedButton4", K::Master, "Master", "RzSpinner2", 920},
    {"SpeedButton69", K::Mic, "Master", "RzSpinner2", 904},
    {"SpeedButton68", K::Hds, "Master", "RzSpinner2", 888, 889},
    {"SpeedButton10", K::Master, "Master", "RzSpinner3", 922},
    {"SpeedButton71", K::Mic, "Master", "RzSpinner3", 906},
    {"SpeedButton70", K::Hds, "Master", "RzSpinner3", 890, 891},
    {"SpeedButton36", K::Master, "Master", "RzSpinner4", 924},
    {"SpeedButton73", K::Mic, "Master", "RzSpinner4", 908},
    {"SpeedButton72", K::Hds, "Master", "RzSpinner4", 892, 893},
    {"SpeedButton43", K::Master, "Master", "RzSpinner5", 926},
    {"SpeedButton75", K::Mic, "Master", "RzSpinner5", 910},
    {"SpeedButton74", K::Hds, "Master", "RzSpinner5", 894, 895},
    {"SpeedButton55", K::Master, "Master", "RzSpinner6", 928},
    {"SpeedButton77", K::Mic, "Master", "RzSpinner6", 912},
    {"SpeedButton76", K::Hds, "Master", "RzSpinner6", 896, 897},
    {"SpeedButton61", K::Master, "Master", "RzSpinner7", 930},
    {"SpeedButton79", K::Mic, "Master", "RzSpinner7", 914},
    {"SpeedButton78", K::Hds, "Master", "RzSpinner7", 898, 899},
    {"SpeedButton63", K::Master, "Master", "RzSpinner8", 932},
    {"SpeedButton81", K::Mic, "Master", "RzSpinner8", 916},
    {"SpeedButton80", K::Hds, "Master", "RzSpinner8", 900, 901},
    {"SpeedButton67", K::Master, "Master", "RzSpinner9", 934},
    {"SpeedButton83", K::Mic, "Master", "RzSpinner9", 918},
    {"SpeedButton82", K::Hds, "Master", "RzSpinner9", 902, 903},
    {"SpeedButton21", K::Master, "D", "RzSpinner10", 16},
    {"SpeedButton12", K::Info, "D", "RzSpinner10", -1, -1, "S123", ""},
    {"SpeedButton22", K::Master, "D", "RzSpinner11", 30},
    {"SpeedButton13", K::Info, "D", "RzSpinner11", -1, -1, "S124", ""},
    {"SpeedButton23", K::Master, "D", "RzSpinner12", 42},
    {"SpeedButton14", K::Info, "D", "RzSpinner12", -1, -1, "S125", ""},
    {"SpeedButton27", K::Master, "D", "RzSpinner20", 313},
    {"SpeedButton39", K::Info, "D", "RzSpinner20", -1, -1, "S135", ""},
    {"SpeedButton25", K::Master, "D", "RzSpinner14", 64},
    {"SpeedButton16", K::Info, "D", "RzSpinner14", -1, -1, "S127", ""},
    {"SpeedButton26", K::Master, "D", "RzSpinner15", 76},
    {"SpeedButton17", K::Info, "D", "RzSpinner15", -1, -1, "S128", ""},
    {"SpeedButton18", K::Info, "D", "RzSpinner16", -1, -1, "S129", ""},
    {"SpeedButton24", K::Master, "D", "RzSpinner13", 52},
    {"SpeedButton15", K::Info, "D", "RzSpinner13", -1, -1, "S126", ""},
    {"SpeedButton38", K::Info, "D", "RzSpinner19", -1, -1, "S134", ""},
    {"SpeedButton33", K::Master, "D", "RzSpinner22", 352},
    {"SpeedButton41", K::Info, "D", "RzSpinner22", -1, -1, "S137", ""},
    {"SpeedButton30", K::Master, "D2", "RzSpinner21", 328},
    {"SpeedButton40", K::Info, "D2", "RzSpinner21", -1, -1, "S136", ""},
    {"SpeedButton31", K::Master, "D2", "RzSpinner37", 448},
    {"SpeedButton32", K::Info, "D2", "RzSpinner37", -1, -1, "S136", " <<< ONLY FOR V3i >>>"},
    {"SpeedButton28", K::Master, "D2", "RzSpinner17", 100},
    {"SpeedButton19", K::Info, "D2", "RzSpinner17", -1, -1, "S130", ""},
    {"SpeedButton29", K::Master, "D2", "RzSpinner18", 114},
    {"SpeedButton20", K::Info, "D2", "RzSpinner18", -1, -1, "S131", ""},
    {"SpeedButton37", K::Info, "Bluetooth", "RzSpinner24", -1, -1, "S132", ""},
    {"SpeedButton45", K::Info, "Bluetooth", "RzSpinner25", -1, -1, "S133", ""},
    {"SpeedButton42", K::Info, "Bluetooth", "RzSpinner23", -1, -1, "S138", ""},
    {"SpeedButton46", K::Info, "mics", "RzSpinner26", -1, -1, "S140", ""},
    {"SpeedButton47", K::Info, "mics", "RzSpinner27", -1, -1, "S141", ""},
    {"SpeedButton48", K::Info, "mics", "RzSpinner28", -1, -1, "S142", ""},
    {"SpeedButton49", K::Info, "mics", "RzSpinner29", -1, -1, "S143", ""},
}};

}  // namespace
}  // namespace orvandel

namespace orvandel {
namespace {

// Any value that is neither Gain nor Param falls out of the switch and gets the Cfg table, so
// every input returns a span.
std::span<const FieldBinding> BindingsOf(ImageId image) {
  switch (image) {
    case ImageId::Gain: return kGain;
    case ImageId::Param: return kParam;
    case ImageId::Cfg: break;
  }
  return kCfg;
}

}  // namespace

// The public name for the fill-order tables.
std::span<const FieldBinding> Bindings(ImageId image) { return BindingsOf(image); }

// Builds a fresh vector of pointers into the static tables on each call. For Cfg each entry of
// kCfgStoreOrder is an index into kCfg, so the walk visits entries 0 to 8, then 17 to 19, then 9
// to 16, 20 to 27, 36 to 43 and last 28 to 35. Gain and Param reuse their fill order. Reordering
// kCfg means updating these indices as well, or store will write the wrong controls.
std::vector<const FieldBinding*> StoreOrder(ImageId image) {
  std::vector<const FieldBinding*> order;
  if (image == ImageId::Cfg) {
    for (uint8_t i : kCfgStoreOrder) order.push_back(&kCfg[i]);
  } else {
    for (const FieldBinding& b : BindingsOf(image)) order.push_back(&b);
  }
  return order;
}

// Linear search of Gain, then Param, then Cfg: the first binding whose control name equals the
// text wins, and a name found in none of the three gives nullptr.
const FieldBinding* FindBinding(std::string_view control) {
  for (ImageId image : {ImageId::Gain, ImageId::Param, ImageId::Cfg})
    for (const FieldBinding& b : BindingsOf(image))
      if (b.control == control) return &b;
  return nullptr;
}

// The per-row buttons in table order.
std::span<const RowButton> RowButtons() { return kButtons; }

// Linear search by button name; nullptr when no entry has it.
const RowButton* FindRowButton(std::string_view name) {
  for (const RowButton& b : kButtons)
    if (b.name == name) return &b;
  return nullptr;
}

// Only RzSpinner55 (kCfg entry 16, the last row of TabSheet17) starts at 54; every other control
// starts at 0.
int InitialSpinValue(std::string_view control) { return control == "RzSpinner55" ? 54 : 0; }

// One entry per bound control of all three images, each at its initial value. Set changes existing
// entries only, so the key set stays fixed after construction. The std::less<> comparator lets
// find take a string_view without building a std::string.
SpinValueMap::SpinValueMap() {
  for (ImageId image : {ImageId::Gain, ImageId::Param, ImageId::Cfg})
    for (const FieldBinding& b : BindingsOf(image))
      values_.emplace(std::string(b.control), InitialSpinValue(b.control));
}

// An unknown control reads as 0, the same as most initial values, so a misspelt name cannot be
// told apart from a zero.
int SpinValueMap::Get(std::string_view control) const {
  auto it = values_.find(control);
  return it == values_.end() ? 0 : it->second;
}

void SpinValueMap::Set(std::string_view control, int value) {
  auto it = values_.find(control);
  // Names not in the map are dropped without any signal.
  if (it == values_.end()) return;
  // The map was built from the same tables, so any key found above has a binding. Example:
  // Set("RzSpinner2", 15) stores 10, the maximum of Master row 0, and Set("RzSpinner10", -3)
  // stores 0.
  const FieldBinding* b = FindBinding(control);
  it->second = std::clamp(value, b->minValue, b->maxValue);
}

// Walks the fill order and passes the byte at each binding's offset to Set, so the control's range
// applies: a byte of 200 at offset 937 shows as 10 in RzSpinner2 of a SpinValueMap.
void FillControls(ImageId image, const TableImage& source, SpinValues& spins) {
  for (const FieldBinding& b : BindingsOf(image)) spins.Set(b.control, source.GetByte(b.offset));
}

// Walks the store order. A control for which Holds is false is skipped, and the target keeps its
// own byte at that offset; with the default Holds every bound control is written.
void StoreControls(ImageId image, const SpinValues& spins, TableImage& target) {
  for (const FieldBinding* b : StoreOrder(image))
    if (spins.Holds(b->control)) target.SetByte(b->offset, spins.Get(b->control));
}

// Per-image wrappers that fix the ImageId for the generic walks.
void FillGainControls(const TableImage& gain, SpinValues& spins) {
  FillControls(ImageId::Gain, gain, spins);
}
void FillParamControls(const TableImage& param, SpinValues& spins) {
  FillControls(ImageId::Param, param, spins);
}
void FillCfgControls(const TableImage& cfg, SpinValues& spins) {
  FillControls(ImageId::Cfg, cfg, spins);
}
void StoreGainControls(const SpinValues& spins, TableImage& gain) {
  StoreControls(ImageId::Gain, spins, gain);
}
void StoreParamControls(const SpinValues& spins, TableImage& param) {
  StoreControls(ImageId::Param, spins, param);
}
void StoreCfgControls(const SpinValues& spins, TableImage& cfg) {
  StoreControls(ImageId::Cfg, spins, cfg);
}

}  // namespace orvandel
