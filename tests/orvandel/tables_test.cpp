/*
 * Tests the byte image of a phone table and the code that reads it: loading, saving and bounds
 * checks, error text, the bindings between spinner controls and table offsets, the phone type and
 * model lists, type and model detection, and the minimum sizes each action accepts. Two helpers
 * feed the tests: PatternImage makes images whose bytes differ from offset to offset, so a byte
 * moved to or from the wrong offset shows up, and ErrorOf turns a thrown Error into its text. The
 * walk tests give images shorter than some bindings and check how far a fill or store got before
 * it stopped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "orvandel/tables/error.h"
#include "orvandel/tables/field_map.h"
#include "orvandel/tables/phone_types.h"
#include "orvandel/tables/table_image.h"
#include "temp_folder.h"

namespace orvandel {
namespace {

using testing::TempFolderTest;

// An image of `size` bytes where byte i holds (i * 7 + seed) & 0xFF.
TableImage PatternImage(size_t size, int seed = 0) {
  // The value wraps at 256: with seed 0, byte 40 holds 280 & 0xFF = 24.
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + seed) & 0xFF);
  TableImage image;
  image.SetBytes(bytes);
  return image;
}

// Only Error is caught; any other exception leaves the test. A normal return gives "(no error)",
// which no expected message equals.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

// ---- TableImage ---------------------------------------------------------------------------

using TableImageTest = TempFolderTest;

// A fresh image is empty; a load records the source as FileName and a save moves FileName to the
// target.
TEST_F(TableImageTest, LoadsWholeFilesAndSavesThemBack) {
  TableImage image;
  EXPECT_EQ(image.Size(), 0u);
  const auto source = Write("gain_table.bin", std::vector<uint8_t>{1, 2, 3, 250});
  image.LoadFromFile(source);
  EXPECT_EQ(image.Size(), 4u);
  EXPECT_EQ(image.GetByte(3), 250);
  EXPECT_EQ(image.FileName(), source);

  // Values keep only their low 8 bits: 300 is stored as 44 and -1 as 255, as the saved bytes show.
  image.SetByte(0, 300);  // low 8 bits
  image.SetByte(1, -1);
  const auto target = dir_ / "gain_table.tmp";
  image.SaveToFile(target);
  EXPECT_EQ(image.FileName(), target);
  EXPECT_EQ(*common::ReadWholeFile(target), (std::vector<uint8_t>{44, 255, 3, 250}));
}

// The message puts the file name and the system's reason on separate lines joined by "\r\n"; the
// reason starts with a capital and ends with a period.
TEST_F(TableImageTest, UnreadableFileKeepsTheImageAndSaysWhy) {
  TableImage image = PatternImage(10);
  const auto missing = dir_ / "none.bin";
  EXPECT_EQ(ErrorOf([&] { image.LoadFromFile(missing); }),
            "Cannot open " + missing.string() + ".\r\n(No such file or directory.)");
  EXPECT_EQ(ErrorOf([&] { image.LoadFromFile(dir_); }),
            "Cannot open " + dir_.string() + ".\r\n(Is a directory.)");
  // After the failed loads the image still holds its ten pattern bytes and has no file name.
  EXPECT_EQ(image.Size(), 10u);
  EXPECT_TRUE(image.FileName().empty());
  // Only that saving into missing folders fails is checked, not its wording.
  EXPECT_NE(ErrorOf([&] { image.SaveToFile(dir_ / "no" / "such" / "x.bin"); }), "(no error)");
}

TEST(TableImage, OffsetsOutsideTheImageFail) {
  TableImage image = PatternImage(5);
  // The offsets are one below the start, one past the last byte, and 2^40, whose low 32 bits are
  // all zero, so an offset narrowed to 32 bits would land on byte 0 instead of failing.
  for (int64_t offset : {int64_t{-1}, int64_t{5}, int64_t{1} << 40}) {
    EXPECT_EQ(ErrorOf([&] { image.GetByte(offset); }), "Data position/length out of data bounds");
    EXPECT_EQ(ErrorOf([&] { image.SetByte(offset, 1); }), "Data position/length out of data bounds");
  }
  // The refused writes left every byte as it was.
  EXPECT_EQ(image.Bytes(), PatternImage(5).Bytes());
}

TEST(ErrorText, LineBreaksBecomeSingleLineFeeds) {
  const std::pair<std::string, std::string> cases[] = {
      {"Cannot open x.\r\n(Gone.)", "Cannot open x.\n(Gone.)"},
      {"English\rRussian", "English\nRussian"},
      {"a\r\r\nb\n\rc\r", "a\n\nb\n\nc\n"},
      {"", ""},
  };
  // A "\r\n" pair is one break and a lone "\r" or "\n" is one; "a\r\r\nb" gives "a\n\nb", and
  // "\n\r" gives two breaks because the "\r" follows the "\n".
  for (const auto& [text, shown] : cases) EXPECT_EQ(ToLineFeeds(text), shown) << text;
}

// ---- Field map ------------------------------------------------------------------------------

TEST(FieldMap, BindingsAreCompleteAndDistinct) {
  // Binding counts per table: 30 gain, 5 param, 44 audio configuration.
  EXPECT_EQ(Bindings(ImageId::Gain).size(), 30u);
  EXPECT_EQ(Bindings(ImageId::Param).size(), 5u);
  EXPECT_EQ(Bindings(ImageId::Cfg).size(), 44u);
  std::set<std::string_view> controls;
  for (ImageId image : {ImageId::Gain, ImageId::Param, ImageId::Cfg}) {
    std::set<int> offsets;
    for (const FieldBinding& b : Bindings(image)) {
      // Offsets need only be distinct within one table, while control names must be distinct
      // across all three tables.
      EXPECT_TRUE(offsets.insert(b.offset).second) << b.control;
      EXPECT_TRUE(controls.insert(b.control).second) << b.control;
      // A Master binding's ceiling grows with its row: row 0 allows 10, row 7 allows 80; every
      // other binding allows 255.
      EXPECT_EQ(b.maxValue, b.page == "Master" ? 10 * (b.row + 1) : 255) << b.control;
    }
    // The store order holds as many entries as the bindings, so a store can reach each binding.
    EXPECT_EQ(StoreOrder(image).size(), Bindings(image).size());
  }
  struct Case { std::string_view control; int offset; std::string_view page; };
  for (const Case& c : {Case{"RzSpinner2", 937, "Master"}, Case{"RzSpinner9", 951, "Master"},
                        Case{"RzSpinner20", 313, "D"}, Case{"RzSpinner35", 328, "D2"},
                        Case{"RzSpinner37", 445, "D2"}, Case{"RzSpinner23", 376, "Bluetooth"},
                        Case{"RzSpinner29", 568, "mics"}, Case{"RzSpinner34", 1236, "Param_table"},
                        Case{"RzSpinner44", 933, "6132"}, Case{"RzSpinner55", 1431, "5156"},
                        Case{"RzSpinner1", 2039, "7546"}, Case{"RzSpinner42", 1731, "6592"},
                        Case{"RzSpinner73", 1745, "6592"}}) {
    // The lookup is by control name alone, over all three tables; RzSpinner34 sits on the param
    // page and RzSpinner44 on the 6132 page.
    const FieldBinding* b = FindBinding(c.control);
    ASSERT_NE(b, nullptr) << c.control;
    EXPECT_EQ(b->offset, c.offset) << c.control;
    EXPECT_EQ(b->page, c.page) << c.control;
  }
}

TEST(FieldMap, RowButtons) {
  struct Case { std::string_view name; RowButtonKind kind; int offset, second; std::string_view key; };
  // Hds buttons carry two offsets, Master and Mic buttons one with -1 as the second, and Info
  // buttons no offset but a language key.
  for (const Case& c : {Case{"SpeedButton4", RowButtonKind::Master, 920, -1, ""},
                        Case{"SpeedButton83", RowButtonKind::Mic, 918, -1, ""},
                        Case{"SpeedButton68", RowButtonKind::Hds, 888, 889, ""},
                        Case{"SpeedButton82", RowButtonKind::Hds, 902, 903, ""},
                        Case{"SpeedButton27", RowButtonKind::Master, 313, -1, ""},
                        Case{"SpeedButton30", RowButtonKind::Master, 328, -1, ""},
                        Case{"SpeedButton11", RowButtonKind::Info, -1, -1, "S146"},
                        Case{"SpeedButton49", RowButtonKind::Info, -1, -1, "S143"}}) {
    const RowButton* b = FindRowButton(c.name);
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_EQ(b->kind, c.kind) << c.name;
    EXPECT_EQ(b->offset, c.offset) << c.name;
    EXPECT_EQ(b->secondOffset, c.second) << c.name;
    EXPECT_EQ(b->infoKey, c.key) << c.name;
  }
  EXPECT_EQ(FindRowButton("SpeedButton32")->infoKey, "S136");
  // The suffix is extra text for one button; SpeedButton40 shows the default of an empty suffix.
  EXPECT_EQ(FindRowButton("SpeedButton32")->infoSuffix, " <<< ONLY FOR V3i >>>");
  EXPECT_EQ(FindRowButton("SpeedButton40")->infoSuffix, "");
  // Every info key the gain pages use.
  std::set<std::string_view> keys;
  for (const RowButton& b : RowButtons())
    if (b.kind == RowButtonKind::Info) keys.insert(b.infoKey);
  // Duplicated keys count once, so 21 is the number of distinct Info keys.
  EXPECT_EQ(keys.size(), 21u);
}

TEST(FieldMap, ControlsStartAtTheirDesignValues) {
  // Controls not yet filled report their starting values: 54 for RzSpinner55 and 0 for the others
  // checked.
  SpinValueMap spins;
  EXPECT_EQ(spins.Get("RzSpinner55"), 54);
  EXPECT_EQ(spins.Get("RzSpinner54"), 0);
  EXPECT_EQ(spins.Get("RzSpinner2"), 0);
}

TEST(FieldMap, MasterLevelsAreClampedToTheirRow) {
  TableImage gain = PatternImage(1000);
  // Each Master row sits two bytes after the previous one, from 937; every row gets 57.
  for (int row = 0; row < 8; ++row) gain.SetByte(937 + 2 * row, 57);
  SpinValueMap spins;
  FillGainControls(gain, spins);
  // Rows 0 to 4 are capped at 10 to 50, while rows 5 to 7 allow 60 to 80 and show 57 unchanged.
  const int shown[8] = {10, 20, 30, 40, 50, 57, 57, 57};
  for (int row = 0; row < 8; ++row)
    EXPECT_EQ(spins.Get("RzSpinner" + std::to_string(2 + row)), shown[row]) << row;
  // The store writes back the clamped value, so row 3 at offset 943 loses its 57 for good.
  StoreGainControls(spins, gain);
  EXPECT_EQ(gain.GetByte(943), 40);  // row 3: 57 is shown and saved as 40
  EXPECT_EQ(gain.GetByte(945), 50);
  EXPECT_EQ(gain.GetByte(947), 57);
}

TEST(FieldMap, AllCfgBindingsFillAndStoreOnTheSmallestTable) {
  // 5156 bytes is the smallest audio configuration size, and every Cfg offset lies inside it, so
  // no walk stops early.
  TableImage cfg = PatternImage(5156);
  const std::vector<uint8_t> before = cfg.Bytes();
  SpinValueMap spins;
  FillCfgControls(cfg, spins);
  for (const FieldBinding& b : Bindings(ImageId::Cfg))
    EXPECT_EQ(spins.Get(b.control), before[static_cast<size_t>(b.offset)]) << b.control;

  // offset % 200 + 1 stays within 1 to 200, below the 255 ceiling, and differs between most
  // offsets, so a value stored at the wrong offset is caught.
  for (const FieldBinding& b : Bindings(ImageId::Cfg)) spins.Set(b.control, b.offset % 200 + 1);
  StoreCfgControls(spins, cfg);
  std::vector<uint8_t> expected = before;
  for (const FieldBinding& b : Bindings(ImageId::Cfg))
    expected[static_cast<size_t>(b.offset)] = static_cast<uint8_t>(b.offset % 200 + 1);
  EXPECT_EQ(cfg.Bytes(), expected);  // the 44 bytes and nothing else
}

// A walk that meets a binding beyond the image stops there; the bindings before it have been
// transferred, the rest are untouched.
struct WalkCase {
  const char* name;
  ImageId image;
  size_t size;
  std::vector<std::string_view> filled;    // controls a fill sets (sample)
  std::vector<std::string_view> unfilled;  // controls a fill leaves alone (sample)
  std::vector<int> stored;                 // offsets a store writes (sample)
  std::vector<int> unstored;               // offsets inside the image a store leaves alone
};

// Lets gtest print a failing case by its name rather than dumping the struct's bytes.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class WalkBeyondImage : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkBeyondImage, StopsAtTheFirstBindingBeyond) {
  const WalkCase& c = GetParam();
  // The smallest ceiling of any binding is 10, so 9 is accepted by every control and marks
  // controls the fill never reached.
  constexpr int kBefore = 9;  // inside every control's range
  TableImage image = PatternImage(c.size, 3);
  SpinValueMap spins;
  for (const FieldBinding& b : Bindings(c.image)) spins.Set(b.control, kBefore);

  // The walk throws the same bounds message that GetByte gives for an offset past the image.
  EXPECT_EQ(ErrorOf([&] { FillControls(c.image, image, spins); }),
            "Data position/length out of data bounds");
  for (std::string_view control : c.filled) {
    const FieldBinding* b = FindBinding(control);
    // A reached control holds its byte capped at its ceiling, as in the Master clamping test.
    EXPECT_EQ(spins.Get(control), std::min<int>(image.GetByte(b->offset), b->maxValue)) << control;
  }
  for (std::string_view control : c.unfilled) EXPECT_EQ(spins.Get(control), kBefore) << control;

  // 5 differs from kBefore and fits every ceiling, so a written byte can be told from one left
  // alone.
  constexpr int kStored = 5;  // inside every control's range
  for (const FieldBinding& b : Bindings(c.image)) spins.Set(b.control, kStored);
  const std::vector<uint8_t> before = image.Bytes();
  EXPECT_EQ(ErrorOf([&] { StoreControls(c.image, spins, image); }),
            "Data position/length out of data bounds");
  // Offsets in stored were written before the walk stopped; those in unstored lie inside the image
  // but after the stopping point, so they keep their bytes.
  for (int offset : c.stored) EXPECT_EQ(image.GetByte(offset), kStored) << offset;
  for (int offset : c.unstored) EXPECT_EQ(image.GetByte(offset), before[offset]) << offset;
}

// In Gain950 the Master rows come first: rows 0 to 6 end at offset 949, row 7 at 951 lies past a
// 950-byte image, so the walk stops there and never reaches offset 13. The last argument names
// each instance after its case, such as Gain950.
INSTANTIATE_TEST_SUITE_P(
    Cases, WalkBeyondImage,
    ::testing::Values(
        // The smallest param table ends before the bass bytes: nothing moves either way.
        WalkCase{"Param972", ImageId::Param, 972, {}, {"RzSpinner30", "RzSpinner34"}, {}, {}},
        WalkCase{"Param1234", ImageId::Param, 1234, {"RzSpinner30", "RzSpinner31"},
                 {"RzSpinner32"}, {1232, 1233}, {}},
        // Gain tables of 778-937 bytes pass the size checks but fail at the first binding.
        WalkCase{"Gain900", ImageId::Gain, 900, {}, {"RzSpinner2", "RzSpinner10"}, {}, {13, 25}},
        WalkCase{"Gain937", ImageId::Gain, 937, {}, {"RzSpinner2"}, {}, {13}},
        WalkCase{"Gain950", ImageId::Gain, 950, {"RzSpinner2", "RzSpinner8"},
                 {"RzSpinner9", "RzSpinner10"}, {937, 949}, {13}},
        // Fill and store walk Cfg in different orders: at 1740 bytes fill stops at 7546's first
        // byte (2039) before any 6592 byte, while store writes 6592's bytes up to 1739 first.
        WalkCase{"Cfg1740", ImageId::Cfg, 1740, {"RzSpinner38", "RzSpinner55", "RzSpinner66"},
                 {"RzSpinner42", "RzSpinner76"}, {397, 1431, 1475, 1731, 1739}, {}},
        // At 1440 bytes both walks stop at 6132's first page (1461), after 5156's rows.
        WalkCase{"Cfg1440", ImageId::Cfg, 1440, {"RzSpinner48", "RzSpinner58"}, {"RzSpinner59"},
                 {913, 1431}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Phone types and models -----------------------------------------------------------------

TEST(PhoneTypes, ListTextsAndSizes) {
  // Types run from 0 to 6; the texts are compared byte for byte, double blanks included.
  ASSERT_EQ(PhoneTypes().size(), 7u);
  EXPECT_EQ(PhoneTypes()[1].listText, "Motorola AAB - GSM 1000 1394");
  EXPECT_EQ(PhoneTypes()[3].listText, "Motorola BA0 -  3G 5156 0");
  EXPECT_EQ(PhoneTypes()[6].listText, "Motorola BD0 -  2G 6592 0");
  struct Case { ImageId image; int type; std::optional<int> size; };
  // No size is given for a type that does not use that table, or for a type outside 0 to 6.
  for (const Case& c : {Case{ImageId::Gain, 0, 1000}, Case{ImageId::Param, 0, 972},
                        Case{ImageId::Param, 1, 1394}, Case{ImageId::Param, 2, 3644},
                        Case{ImageId::Cfg, 3, 5156}, Case{ImageId::Cfg, 6, 6592},
                        Case{ImageId::Cfg, 1, std::nullopt}, Case{ImageId::Gain, 4, std::nullopt},
                        Case{ImageId::Gain, 7, std::nullopt}, Case{ImageId::Gain, -1, std::nullopt}})
    EXPECT_EQ(RequestedSize(c.image, c.type), c.size) << c.type;
}

TEST(PhoneTypes, ModelsChooseTheirType) {
  // Models are indexed 0 to 40, so 41 and -1 map to no type.
  ASSERT_EQ(PhoneModels().size(), 41u);
  struct Case { int model; std::string_view name; std::optional<int> type; };
  // Names are compared exactly, including the trailing blank of "V3x " and the two leading bytes
  // of entries 35 and 39.
  for (const Case& c : {Case{0, "C975", 3}, Case{2, "E1", 1}, Case{19, "V3", 2},
                        Case{22, "V3i", 2}, Case{23, "V3x ", 4}, Case{34, "Z3", 5},
                        Case{35, "\xD0\xA1" "380", 1}, Case{39, "\xD0\xA1" "651", 1},
                        Case{40, "V6maxx", 6}, Case{41, "", std::nullopt},
                        Case{-1, "", std::nullopt}}) {
    EXPECT_EQ(PhoneTypeForModel(c.model), c.type) << c.model;
    if (c.type) {
      EXPECT_EQ(PhoneModels()[static_cast<size_t>(c.model)].name, c.name);
    }
  }
  // Every model has a type other than 0.
  for (const PhoneModelInfo& m : PhoneModels()) EXPECT_NE(m.type, 0) << m.name;
}

TEST(PhoneTypes, LayoutOfEachType) {
  struct Case {
    int type;
    bool fix;
    std::set<std::string_view> shown, hidden;
  };
  const std::set<std::string_view> gainPages{"TabSheet12", "TabSheet2", "TabSheet3"};
  const std::set<std::string_view> cfgPages{"TabSheet13", "TabSheet14"};
  for (const Case& c : {
           Case{0, false, gainPages, {"TabSheet13", "TabSheet14"}},
           Case{1, true, gainPages, {"TabSheet13", "TabSheet14"}},
           Case{2, false, gainPages, {"TabSheet13", "TabSheet14"}},
           Case{3, false, {"TabSheet13", "TabSheet14", "TabSheet15"},
                {"TabSheet12", "TabSheet2", "TabSheet3", "TabSheet16", "TabSheet1", "TabSheet22"}},
           Case{6, false, {"TabSheet13", "TabSheet14", "TabSheet22"},
                {"TabSheet12", "TabSheet2", "TabSheet3", "TabSheet15", "TabSheet16", "TabSheet1"}},
           // No selection: the configuration pages, sub-pages as they were.
           Case{-1, false, cfgPages, {"TabSheet12", "TabSheet2", "TabSheet3"}},
           Case{9, false, cfgPages, {"TabSheet12", "TabSheet2", "TabSheet3"}}}) {
    // Of the types checked, only type 1 enables the fix; gain types show the three gain pages, and
    // the audio configuration types show the two configuration pages plus the one sub-page of
    // their own size.
    const PhoneTypeLayout layout = ApplyPhoneType(c.type);
    EXPECT_EQ(layout.fixEnabled, c.fix) << c.type;
    std::set<std::string_view> shown, hidden;
    // A page missing from the layout lands in neither set, so for types -1 and 9 the sub-pages are
    // left out of both sets and their visibility is not changed.
    for (const PageState& p : layout.pages) (p.visible ? shown : hidden).insert(p.page);
    EXPECT_EQ(shown, c.shown) << c.type;
    EXPECT_EQ(hidden, c.hidden) << c.type;
  }
}

TEST(PhoneTypes, ChoosingV6maxxShowsOnlyThe6592SubPage) {
  // Model 40 selects type 6.
  const auto type = PhoneTypeForModel(40);
  ASSERT_EQ(type, 6);
  std::vector<std::string_view> subPagesShown;
  for (const PageState& p : ApplyPhoneType(*type).pages)
    if (p.visible && p.page != "TabSheet13" && p.page != "TabSheet14") subPagesShown.push_back(p.page);
  EXPECT_EQ(subPagesShown, std::vector<std::string_view>{"TabSheet22"});
}

TEST(Detection, TypeFromFileSizes) {
  struct Case { int64_t gain, param, cfg; std::optional<int> type; };
  for (const Case& c : {
           // Each size is the byte count of one table; 0 appears where that table is absent, and
           // sizes that match no type's combination give no type.
           Case{1000, 1394, 6132, 1},  // a gain table of 1000 bytes rules out the cfg types
           Case{1000, 972, 0, 0}, Case{1000, 3644, 5156, 2},
           Case{0, 0, 5156, 3}, Case{0, 0, 6132, 4}, Case{900, 0, 7546, 5}, Case{0, 0, 6592, 6},
           Case{0, 1394, 6592, std::nullopt},  // a known param size blocks the cfg types
           Case{1000, 1400, 0, std::nullopt}, Case{1000, 0, 7546, std::nullopt},
           Case{0, 0, 0, std::nullopt}, Case{0, 0, 5157, std::nullopt}})
    EXPECT_EQ(DetectTypeFromSizes(c.gain, c.param, c.cfg), c.type)
        << c.gain << " " << c.param << " " << c.cfg;
}

TEST(Detection, ModelFromModelText) {
  using namespace std::string_literals;
  struct Case { std::string text; std::optional<int> model; };
  for (const Case& c : {
           // The model name is searched for within the text; with the same name, "\0V6maxx\0\0"
           // matches while "\0\0V6maxx\0", one byte further along, does not.
           Case{"V3i\0\0\0\0\0\0"s, 22},      // V3i (22) wins over V3 (19)
           Case{"V3\0\0\0\0\0\0\0"s, 19},
           Case{"V3x\0\0\0\0\0\0"s, 19},      // "V3x " needs its blank
           Case{"E1000\0\0\0\0"s, 3},         // E1 and E1000 match; the later entry wins
           Case{"C380\0\0\0\0\0"s, std::nullopt},  // Latin C: none of the Cyrillic entries
           Case{"\xD1" "380\0\0\0\0\0"s, 35},       // the single-byte Cyrillic Es does match
           Case{"\0V6maxx\0\0"s, 40},         // q = L - N - 1 = 2: the last position allowed
           Case{"\0\0V6maxx\0"s, std::nullopt},
           Case{"V3"s, std::nullopt},          // L - N - 1 below 1
           Case{""s, std::nullopt}})
    EXPECT_EQ(DetectModel(c.text), c.model) << c.text;
}

TEST(SizeChecks, ImagesMustExceedTheirBound) {
  struct Case { ImageId image; TableAction action; size_t size; bool ok; };
  for (const Case& c : {
           // Each check needs the size to exceed a bound set by table and action: 777 for a gain
           // write to the phone, 971 for a param write to a file, 4000 for a Cfg write to the
           // phone. For a hex view the bound is 777 for both tables shown. A param write to the
           // phone already passes at 971.
           Case{ImageId::Gain, TableAction::WriteToPhone, 777, false},
           Case{ImageId::Gain, TableAction::WriteToPhone, 778, true},
           Case{ImageId::Param, TableAction::WriteToPhone, 971, true},
           Case{ImageId::Param, TableAction::WriteToFile, 971, false},
           Case{ImageId::Param, TableAction::WriteToFile, 972, true},
           Case{ImageId::Cfg, TableAction::WriteToPhone, 4000, false},
           Case{ImageId::Cfg, TableAction::WriteToPhone, 4001, true},
           Case{ImageId::Cfg, TableAction::WriteToFile, 1501, true},
           Case{ImageId::Cfg, TableAction::HexView, 777, false},
           Case{ImageId::Param, TableAction::HexView, 778, true}})
    EXPECT_EQ(ImageLargeEnough(c.image, c.action, c.size), c.ok)
        << static_cast<int>(c.image) << " " << static_cast<int>(c.action) << " " << c.size;
}

}  // namespace
}  // namespace orvandel
