/*
 * Checks how seem record file names are parsed, formed and judged writable, and how SeemLists
 * loads a seem list and a categories file from a folder. The seems pane rows come from
 * FillSeemsPane, which reads both loaded lists, so the tests load the list and the categories
 * before filling the pane. A missing file makes a load return -1, call the optional warning
 * callback and leave the list empty. The last two tests hold the shipped resources to the four
 * identity seems with no switches, and the example data to a visible label.
 */
#include "brasspane/seems/seem_lists.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "brasspane/panes/seems_pane.h"
#include "brasspane/seems/seem_functions.h"
#include "common/files.h"
#include "common/text.h"
#include "tests/support/phone_rig.h"

namespace brasspane {
namespace {

using testsupport::TempDir;

// parsed is the seem and record the name should yield, or nullopt; writable is whether
// WritableSeemFile accepts the name.
struct NameCase {
  const char* name;
  std::optional<SeemRecordId> parsed;
  bool writable;
};

// Digits at positions 0-3 and 5-8 read as hexadecimal. Per the cases, writing needs a nonzero seem
// below 0x2FF and a nonzero record below 0xFF.
TEST(SeemFileNames, ParseAndWritableRules) {
  const NameCase cases[] = {
      {"0005_0001.seem", SeemRecordId{5, 1}, true},
      {"0005-0001.seem", SeemRecordId{5, 1}, true},   // position 4 is not examined
      {"0005_0001.bin", SeemRecordId{5, 1}, true},    // nor anything from position 9 on
      {"0005_0001", SeemRecordId{5, 1}, true},        // nine characters are enough
      {"00a1_0002.seem", SeemRecordId{0xA1, 2}, true},
      {"02FE_00FE.seem", SeemRecordId{0x2FE, 0xFE}, true},
      {"02FF_0001.seem", SeemRecordId{0x2FF, 1}, false},
      {"0001_00FF.seem", SeemRecordId{1, 0xFF}, false},
      {"0000_0001.seem", SeemRecordId{0, 1}, false},
      {"0001_0000.seem", SeemRecordId{1, 0}, false},
      {"0005_000", std::nullopt, false},              // too short to hold a record number
      {"0005", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseSeemFileName(c.name), c.parsed);
    EXPECT_EQ(WritableSeemFile(c.name).has_value(), c.writable);
  }
}

// Numbers are padded to four upper-case hexadecimal digits, and the name parses back to the same
// pair.
TEST(SeemFileNames, NamesAreUpperCaseAndReadBack) {
  EXPECT_EQ(SeemFileName(0x117, 1), "0117_0001.seem");
  EXPECT_EQ(SeemFileName(0xa1, 0xfe), "00A1_00FE.seem");
  EXPECT_EQ(ParseSeemFileName(SeemFileName(0x2d3, 0x12)), (SeemRecordId{0x2d3, 0x12}));
}

// A categories file whose line k (after two comment lines) reads "description k".
std::string Categories(size_t lines, size_t emptyAt = SIZE_MAX) {
  // The two comment lines test that comments do not count toward k.
  std::string text = "# categories\n# line k describes seem k\n";
  for (size_t k = 0; k < lines; ++k) text += k == emptyAt ? "\n" : "description " + std::to_string(k) + "\n";
  return text;
}

class SeemListFiles : public ::testing::Test {
 protected:
  void Write(const char* name, const std::string& text) {
    ASSERT_TRUE(common::WriteFileAtomically(dir.path() / name, text));
  }
  TempDir dir{"seemlists"};
  SeemLists lists;
};

// "0117" is hexadecimal 0x117, which is 279, so it picks "description 279"; "02d2" gives 722.
// Index 768 lies past the 768 lines written.
TEST_F(SeemListFiles, SeemShowsTheCategoryAtItsNumber) {
  Write(kSeemListFileName, "# seems\r\n0004\r\n# a comment between\r\n0117\r\n02d2\r\n");
  Write(kSeemCategoriesFileName, Categories(768));
  // A load returns 0 on success.
  ASSERT_EQ(lists.LoadSeemList(dir.path()), 0);
  ASSERT_EQ(lists.LoadSeemCategories(dir.path()), 0);

  const auto rows = FillSeemsPane(lists);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].name, "0117");
  EXPECT_EQ(rows[1].sizeText, "< SEEM >");
  EXPECT_EQ(rows[1].column2, "description 279");  // 0x117, counted from line 0 past the comments
  EXPECT_EQ(rows[1].iconTemplate, "D");
  EXPECT_EQ(rows[2].column2, "description 722");  // lower-case digits read as hexadecimal
  EXPECT_EQ(lists.SeemCategory(768), "");         // beyond the file
}

// The empty line at index 100 ends the categories, so the count is 100. Seem 4 keeps its text,
// while seem 0x117 (279) shows nothing.
TEST_F(SeemListFiles, EmptyLineHidesTheDescriptionsAfterIt) {
  Write(kSeemListFileName, "0004\n0117\n");
  Write(kSeemCategoriesFileName, Categories(768, 100));
  ASSERT_EQ(lists.LoadSeemList(dir.path()), 0);
  ASSERT_EQ(lists.LoadSeemCategories(dir.path()), 0);
  EXPECT_EQ(lists.CategoryCount(), 100u);
  const auto rows = FillSeemsPane(lists);
  EXPECT_EQ(rows[0].column2, "description 4");
  EXPECT_EQ(rows[1].column2, "");
}

// Reloading after the file is gone empties a list that had one entry, so a failed load does not
// keep old entries.
TEST_F(SeemListFiles, MissingFilesWarnAndLeaveTheListsEmpty) {
  Write(kSeemListFileName, "0004\n");
  ASSERT_EQ(lists.LoadSeemList(dir.path()), 0);
  ASSERT_EQ(lists.SeemCount(), 1u);
  std::filesystem::remove(dir.path() / kSeemListFileName);

  std::vector<std::string> warnings;
  // The callback receives a caption and a text; the test joins them with "|" so one comparison
  // checks both.
  auto warn = [&](const std::string& caption, const std::string& text) {
    warnings.push_back(caption + "|" + text);
  };
  EXPECT_EQ(lists.LoadSeemList(dir.path(), warn), -1);
  EXPECT_EQ(lists.LoadSeemCategories(dir.path(), warn), -1);
  EXPECT_EQ(warnings, (std::vector<std::string>{"Warning|Seem list file not found",
                                                "Warning|Seem categories file not found"}));
  EXPECT_EQ(lists.SeemCount(), 0u);
  EXPECT_TRUE(FillSeemsPane(lists).empty());
}

// What Brasspane ships describes only the identity seems that every P2K phone has and the
// program reads itself; everything made up for the example phones is in examples/ and says so.
TEST(ShippedSeemLists, DescribeOnlyTheIdentitySeems) {
  SeemLists lists;
  const auto folder = testsupport::SourceDir() / "brasspane/resources";
  ASSERT_EQ(lists.LoadSeemList(folder), 0);
  ASSERT_EQ(lists.LoadSeemCategories(folder), 0);
  std::vector<std::string> seems;
  for (size_t n = 0; n < lists.SeemCount(); ++n) seems.push_back(lists.SeemListEntry(n));
  EXPECT_EQ(seems, (std::vector<std::string>{"0004", "0117", "02D2", "02D3"}));
  // Line k describes seem k up to the last listed seem; only the four say anything.
  EXPECT_EQ(lists.CategoryCount(), 0x02D4u);
  std::vector<std::pair<uint32_t, std::string>> described;
  // "-" marks a seem with no description.
  for (uint32_t k = 0; k < lists.CategoryCount(); ++k)
    if (lists.SeemCategory(k) != "-") described.emplace_back(k, lists.SeemCategory(k));
  EXPECT_EQ(described, (std::vector<std::pair<uint32_t, std::string>>{
                           {0x0004, "IMEI (in BCD digits)"},
                           {0x0117, "Phone model"},
                           {0x02D2, "Firmware version"},
                           {0x02D3, "Flex version"}}));
  // No switch is shipped.
  for (const char* db : {"SeemFunctionsP2k.csv", "SeemFunctionsP2k05.csv"}) {
    // Each shipped database must load and hold no rows.
    SeemFunctions functions;
    ASSERT_TRUE(functions.LoadDatabase(folder / db)) << db;
    EXPECT_TRUE(functions.Rows().empty()) << db;
  }
}

TEST(ExampleSeemData, SaysItDescribesTheExamplePhonesOnly) {
  const auto folder = testsupport::SourceDir() / "examples/brasspane-home";
  for (const char* file :
       {"Seem.lst", "SeemCategories.lst", "SeemFunctionsP2k.csv", "SeemFunctionsP2k05.csv"}) {
    const auto bytes = common::ReadWholeFile(folder / file);
    ASSERT_TRUE(bytes) << file;
    const std::string text(bytes->begin(), bytes->end());
    // In the comments at the top, before the first entry.
    const size_t label = text.find("EXAMPLE DATA");
    ASSERT_NE(label, std::string::npos) << file;
    EXPECT_NE(text.find("example phones", label), std::string::npos) << file;
    const size_t firstEntry = text.find("\n0");
    EXPECT_LT(label, firstEntry) << file;
  }
}

}  // namespace
}  // namespace brasspane
