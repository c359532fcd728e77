// The seem functions database and the record copies over the example V3i phone, and the rules of
// the seem manager and the USB command tester.
#include "brasspane/seems/seem_functions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "brasspane/seems/seem_manager.h"
#include "brasspane/seems/usb_tester.h"
#include "common/files.h"
#include "common/text.h"
#include "tests/support/phone_rig.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;
using testsupport::PhoneRig;
using testsupport::TempDir;

// Each case gives the raw line, whether it parses, the five text fields and the heading flag. A
// line needs four semicolons: "0032;0001;03;0" has three and fails. Semicolons after the fourth
// stay in the description. An empty description still parses. A "-" offset and bit marks a
// heading.
TEST(SeemFunctionLineTest, SplitsAtTheFirstFourSemicolons) {
  struct Case {
    std::string line;
    bool parsed;
    std::string seem, record, offset, bit, description;
    bool heading;
  };
  const Case cases[] = {
      {"0032;0001;03;0;Java: start from the browser", true, "0032", "0001", "03", "0",
       "Java: start from the browser", false},
      {"0117;0001;-;-;Model section", true, "0117", "0001", "-", "-", "Model section", true},
      {"0032;0001;0C;0;Alarm; several; alarms", true, "0032", "0001", "0C", "0",
       "Alarm; several; alarms", false},
      {"0032;0001;03;0;", true, "0032", "0001", "03", "0", "", false},
      {"0032;0001;03;0", false, "", "", "", "", "", false},
      {"just a remark", false, "", "", "", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto row = ParseSeemFunctionLine(c.line);
    // ASSERT ends this case on a mismatch, so row-> below is never dereferenced on an empty
    // optional.
    ASSERT_EQ(row.has_value(), c.parsed);
    if (!row) continue;
    EXPECT_EQ(row->seemText, c.seem);
    EXPECT_EQ(row->recordText, c.record);
    EXPECT_EQ(row->offsetText, c.offset);
    EXPECT_EQ(row->bitText, c.bit);
    EXPECT_EQ(row->description, c.description);
    EXPECT_EQ(row->heading, c.heading);
  }
  // Numbers follow the program's hexadecimal rule, lower case included.
  const auto row = ParseSeemFunctionLine("010e;0001;0a;7;x");
  EXPECT_EQ(row->seem, 0x010E);
  EXPECT_EQ(row->offset, 0x0Au);
  EXPECT_EQ(row->bit, 7u);
}

// Each test gets a fresh copy of the example phone with a rig attached. Load writes and loads the
// database, and Record reads a record file back from the phone copy.
class SeemCopiesTest : public ::testing::Test {
 protected:
  void SetUp() override { rig.Attach(); }
  // Writes a database and loads it.
  void Load(const std::string& text) {
    // Binary mode keeps the "\r\n" line ends exactly as the tests spell them.
    std::ofstream(dir / "db.csv", std::ios::binary) << text;
    ASSERT_TRUE(model.LoadDatabase(dir / "db.csv"));
  }
  std::vector<uint8_t> Record(const char* name) {
    // A missing record reads as an empty vector, so comparisons fail plainly instead of throwing.
    return common::ReadWholeFile(phoneDir / "seems" / name).value_or(std::vector<uint8_t>{});
  }

  TempDir dir{"seemfunc"};
  // Members initialise in declaration order, so dir exists before the phone is copied into it, and
  // phoneDir is set before rig is built from it.
  fs::path phoneDir = testsupport::CopyExamplePhone("v3i", dir.path());
  PhoneRig rig{phoneDir};
  SeemFunctions model;
};

TEST_F(SeemCopiesTest, RowImagesFollowTheRecordsAndRowsThatCannotBeTestedShowNoBit) {
  // 0032_0001 holds 00 11 00 05 80 01 00 00 20 00 00 00 03 00 00 00.
  Load("# a comment\r\n"
       "0032;0001;-;-;Menus\r\n"
       "0032;0001;03;0;bit 0 of offset 3\r\n"
       "0032;0001;03;1;bit 1 of offset 3\r\n"
       "0032;0001;04;7;bit 7 of offset 4\r\n"
       "0032;0001;03;8;bit 8\r\n"
       "0032;0001;10;0;offset past the record\r\n"
       "0032;0009;00;0;a record the phone does not have\r\n"
       "fewer;than;four\r\n"
       "0033;0001;00;0;display clock\r\n");
  // Ten lines minus the "#" comment and the three-field line leave eight rows.
  ASSERT_EQ(model.Rows().size(), 8u);
  // From the database alone, only the heading (row 0) and the bit-8 row (row 4) are known to be
  // untestable; every other row waits for a copy.
  for (size_t r = 0; r < model.Rows().size(); ++r)  // before the phone is read
    EXPECT_EQ(model.ImageOf(r), r == 0 || r == 4 ? SeemRowImage::NoBit : SeemRowImage::NoState);

  model.ReadCopies(rig.link);
  ASSERT_TRUE(model.RecordsLoaded());
  // Offset 3 holds 0x05 (binary 0000 0101), so bit 0 is Set and bit 1 is Clear. Offset 4 holds
  // 0x80, so bit 7 is Set. Offset 0x10 is 16, past the 16-byte record, so it shows NoBit.
  // 0032_0009 has no copy and stays NoState.
  const SeemRowImage expected[] = {SeemRowImage::NoBit, SeemRowImage::Set, SeemRowImage::Clear,
                                   SeemRowImage::Set, SeemRowImage::NoBit, SeemRowImage::NoBit,
                                   SeemRowImage::NoState, SeemRowImage::Set};
  for (size_t r = 0; r < model.Rows().size(); ++r) {
    SCOPED_TRACE(model.Rows()[r].description);
    EXPECT_EQ(model.ImageOf(r), expected[r]);
  }
  // TestRow also leaves the tested byte for ActualByte.
  EXPECT_TRUE(model.TestRow(1).value());
  EXPECT_EQ(model.ActualByte(), 0x05);  // the fourth data byte
  // ToggleRow refuses each row whose image is NoBit or NoState, as the next three show.
  EXPECT_FALSE(model.ToggleRow(0));     // a heading
  EXPECT_FALSE(model.ToggleRow(4));     // bit 8
  EXPECT_FALSE(model.ToggleRow(5));     // past the record
  EXPECT_FALSE(model.ToggleRow(6));     // no copy
  // The heading and the bit-8 row took no pair: 0032_0001, 0032_0009, 0033_0001.
  EXPECT_EQ(model.PairCount(), 3u);
  // Three pairs were asked for, but the phone lacks 0032_0009, so only two copies exist.
  EXPECT_EQ(model.CopyCount(), 2u);
}

// Rows 0 and 1 point at the same byte of 0032_0001, which holds 0x11. Setting bit 1 gives 0x13,
// and bit 0 stays set for row 0.
TEST_F(SeemCopiesTest, RowsOfOnePairShareOneCopyAndWriteChangesOnlyTheToggledBit) {
  Load("0032;0001;01;0;office tools\n"
       "0032;0001;01;1;calculator\n"
       "0032;0002;00;0;shutter sound\n"
       "0032;0009;00;0;missing record\n");
  model.ReadCopies(rig.link);
  const auto before1 = Record("0032_0001.seem"), before2 = Record("0032_0002.seem");
  ASSERT_EQ(before1.size(), 16u);

  ASSERT_TRUE(model.ToggleRow(1));  // byte 1: 0x11 -> 0x13
  EXPECT_TRUE(model.TestRow(0).value());
  EXPECT_EQ(model.ActualByte(), 0x13);  // the other row sees the change in the shared copy
  EXPECT_EQ(model.WriteCopies(rig.link), 0);

  auto after1 = Record("0032_0001.seem");
  ASSERT_EQ(after1.size(), before1.size());
  EXPECT_EQ(after1[1], 0x13);
  // Putting the original byte back and comparing whole records proves that no other byte was
  // touched.
  after1[1] = before1[1];
  EXPECT_EQ(after1, before1);
  // 0032_0002 was read but not toggled, so its file must come back unchanged.
  EXPECT_EQ(Record("0032_0002.seem"), before2);
  EXPECT_FALSE(fs::exists(phoneDir / "seems" / "0032_0009.seem"));  // never read, never written
}

// Sixty-four filler rows, one pair each (seems 0x0200 to 0x023F), fill the table. The sixty-fifth
// pair gets no slot, so its row stays NoState and cannot be toggled.
TEST_F(SeemCopiesTest, TheTableHoldsSixtyFourRecords) {
  std::string db;
  for (int i = 0; i < 64; ++i) db += common::HexDigits(0x0200 + i, 4) + ";0001;00;0;filler\n";
  db += "0033;0001;00;0;display clock\n";  // set on the phone, but beyond the table
  Load(db);
  model.ReadCopies(rig.link);
  EXPECT_EQ(model.PairCount(), 64u);
  EXPECT_EQ(model.ImageOf(64), SeemRowImage::NoState);
  EXPECT_FALSE(model.ToggleRow(64));
}

TEST_F(SeemCopiesTest, MissingDatabaseLeavesNoRows) {
  EXPECT_FALSE(model.LoadDatabase(dir / "absent.csv"));
  EXPECT_TRUE(model.Rows().empty());
}

// The search starts after the given index, ignores case, and stops at the end: from row 2 nothing
// follows, and row 0 is not revisited.
TEST(SeemFunctionSearchTest, FindsTheNextRowWithoutWrappingAround) {
  std::vector<SeemFunctionRow> rows(4);
  rows[0].description = "Office menu";
  rows[1].description = "Camera";
  rows[2].description = "Tools: the OFFICE notes";
  rows[3].description = "Display";
  EXPECT_EQ(FindSeemFunction(rows, "office", -1), 0u);
  EXPECT_EQ(FindSeemFunction(rows, "office", 0), 2u);
  EXPECT_EQ(FindSeemFunction(rows, "office", 2), std::nullopt);
  EXPECT_EQ(FindSeemFunction(rows, "OfFiCe", -1), 0u);
}

// The seem text reads as hexadecimal ("117" gives 0x117), while the default name joins the texts
// as given. A suffix is added only to a path without an extension.
TEST(SeemManagerRulesTest, DefaultNamesAndSuffixes) {
  const SeemAddress a = ReadSeemAddress("117", "1");
  EXPECT_EQ(a.seem, 0x117);
  EXPECT_EQ(a.record, 1);
  EXPECT_EQ(a.defaultName, "117_1");
  EXPECT_EQ(WithDefaultSuffix("/x/117_1", "seem"), fs::path("/x/117_1.seem"));
  EXPECT_EQ(WithDefaultSuffix("/x/117_1.bin", "seem"), fs::path("/x/117_1.bin"));
}

TEST(UsbTesterRulesTest, AnswerWordsAndText) {
  // The interface name as the driver returns it: a unit count, then UTF-16 units.
  const std::string name = "Motorola Test Command";
  // The first four bytes hold the unit count, 21 (0x15), low byte first; each character then takes
  // two bytes with a zero high byte.
  std::vector<uint8_t> answer = {static_cast<uint8_t>(name.size()), 0, 0, 0};
  for (char c : name) answer.insert(answer.end(), {static_cast<uint8_t>(c), 0});
  const TesterAnswer shown = FormatTesterAnswer(answer, false);
  // Only the first 20 of the 46 answer bytes appear, as hexadecimal digits closed by "H".
  EXPECT_EQ(shown.words, "150000004D006F0074006F0072006F006C006100H");  // (21 + 1) / 4 words
  EXPECT_EQ(shown.text, name);

  // A single-byte text ends at its zero; a count beyond the answer shows only what came back.
  const std::vector<uint8_t> narrow = {0xFF, 0xFF, 0, 0, 'a', 'b', 0, 'x'};
  const TesterAnswer command = FormatTesterAnswer(narrow, false);
  // With false, all eight bytes show as words, and the text stops at the zero after 'b'.
  EXPECT_EQ(command.words, "FFFF000061620078H");
  EXPECT_EQ(command.text, "ab");
  // With true, only the first four bytes show, and no text is decoded.
  const TesterAnswer payload = FormatTesterAnswer(narrow, true);
  EXPECT_EQ(payload.words, "FFFF0000H");
  EXPECT_FALSE(payload.hasText);
}

}  // namespace
}  // namespace brasspane
