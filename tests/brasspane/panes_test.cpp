/*
 * Tests how the panes fill and order their rows. Phone rows come from a PhoneFileList loaded with
 * raw search-next answers built by Answer, so the byte layout of each entry is exercised together
 * with the filtering of names and the folders derived from deeper paths. The navigation helpers
 * and icon names are checked as plain functions. Sorting is checked in all four modes, including
 * where a selected row ends up. Local rows come from a temporary folder whose times are set with
 * utimensat under a fixed TZ, and seem record rows come from an attached example phone.
 */
#include <fcntl.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "brasspane/panes/local_pane.h"
#include "brasspane/panes/pane_item.h"
#include "brasspane/panes/phone_pane.h"
#include "brasspane/panes/seems_pane.h"
#include "brasspane/panes/sorting.h"
#include "common/files.h"
#include "p2k/codec.h"
#include "tests/support/phone_rig.h"

namespace brasspane {

// gtest finds this through argument-dependent lookup, so it must live in namespace brasspane;
// failures then print a row as a readable tuple.
void PrintTo(const PaneItem& i, std::ostream* os) {
  *os << "{\"" << i.name << "\", \"" << i.sizeText << "\", \"" << i.column2 << "\", "
      << (i.isFolder ? "folder" : "file") << ", " << i.size << ", \"" << i.iconTemplate << "\"}";
}

namespace {

namespace fs = std::filesystem;

// The fields Answer packs into one fixed-stride entry; attributes are cut to 16 bits, owner to 8
// and size to 32.
struct Entry {
  std::string path;
  uint16_t attributes = 0;
  uint8_t owner = 0;
  uint32_t size = 0;
};

// One search-next answer of 268-byte entries.
std::vector<uint8_t> Answer(const std::vector<Entry>& entries) {
  // The layout is a 4-byte header with the count as big-endian 16 bits at offset 0, then one
  // S-byte record per entry. Each record holds the zero-padded path from its start, the attributes
  // low byte first at S-7 and S-6, the owner at S-5 and the size big-endian at S-4; entry i starts
  // at 4 + i*S.
  constexpr size_t S = p2k::kDefaultStride;
  std::vector<uint8_t> out(4 + entries.size() * S, 0);
  p2k::PutBe16(out.data(), static_cast<uint16_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* e = out.data() + 4 + i * S;
    std::memcpy(e, entries[i].path.data(), entries[i].path.size());
    e[S - 7] = static_cast<uint8_t>(entries[i].attributes);
    e[S - 6] = static_cast<uint8_t>(entries[i].attributes >> 8);
    e[S - 5] = entries[i].owner;
    p2k::PutBe32(e + S - 4, entries[i].size);
  }
  return out;
}

std::vector<std::string> Names(const std::vector<PaneItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.name);
  return out;
}

class PhoneFolderTest : public ::testing::Test {
 protected:
  // Reset is told the expected count before the answer; the ASSERT makes sure every entry was
  // taken.
  void Load(const std::vector<Entry>& entries) {
    list.Reset(entries.size());
    ASSERT_EQ(list.AppendAnswer(Answer(entries)), entries.size());
  }
  p2k::PhoneFileList list;
};

TEST_F(PhoneFolderTest, SubfoldersShowOnceWhateverTheyHold) {
  Load({{"/a/mobile/skins/x.skn", 0, 7, 10},
        {"/a/mobile/skins/y.skn", 0, 7, 20},
        {"/a/mobile/z.txt", 0, 7, 30},
        {"/a/pics/p.jpg", 0, 7, 40},
        {"/a/mobile2/w", 0, 7, 50},
        {"/b/other", 0, 7, 60}});
  // Only direct children are shown, in the order they first appear, after "..": "skins" shows once
  // for two files, "mobile2" stays apart from "mobile", and volume b is left out.
  EXPECT_EQ(Names(FillPhonePane(list, "/a/")), (std::vector<std::string>{"..", "mobile", "pics", "mobile2"}));
  EXPECT_EQ(Names(FillPhonePane(list, "/a/mobile/")), (std::vector<std::string>{"..", "skins", "z.txt"}));
  // The top shows the volumes, without a way up.
  EXPECT_EQ(Names(FillPhonePane(list, "/")), (std::vector<std::string>{"a", "b"}));
  // An unknown folder still offers a way up.
  EXPECT_EQ(Names(FillPhonePane(list, "/a/nothing/")), (std::vector<std::string>{".."}));
}

TEST_F(PhoneFolderTest, RowsShowSizeOwnerAttributesAndIcon) {
  Load({{"/a/ring.mp3", 0x0004, 0x07, 123456},
        {"/a/empty", 0x0010, 0x16, 0},
        {"/a/README", 0x0021, 0x2A, 5},
        {"/a/sub/inner.bin", 0x0001, 0x0E, 9}});
  const auto rows = FillPhonePane(list, "/a/");
  ASSERT_EQ(rows.size(), 5u);
  // column2 is the owner as two hex digits, four blanks, then the attributes as four hex digits,
  // so owner 0x07 with attributes 0x0004 gives "07    0004".
  EXPECT_EQ(rows[1], (PaneItem{"ring.mp3", "123456", "07    0004", false, 123456, "_.mp3"}));
  // The folder attribute makes a folder even with nothing below it.
  EXPECT_EQ(rows[2], (PaneItem{"empty", "< DIR >", "16    0010", true, 0, "D"}));
  EXPECT_EQ(rows[3].iconTemplate, "_");
  // A folder known only from a deeper path shows the owner and attributes of the entry it was
  // found in.
  EXPECT_EQ(rows[4], (PaneItem{"sub", "< DIR >", "0E    0001", true, 0, "D"}));
  EXPECT_EQ(rows[0].name, "..");
  EXPECT_EQ(rows[0].sizeText, "< DIR >");
}

TEST_F(PhoneFolderTest, NamesThatAreNoFileNamesAreNeverOffered) {
  Load({{"/a//hidden", 0, 7, 1},
        {"/a/.", 0x10, 7, 0},
        {"/a/..", 0x10, 7, 0},
        {"/a/../etc/passwd", 0, 7, 1},
        {"/a/./x", 0, 7, 1},
        {"/a/", 0x10, 7, 0},
        {"/a/ok", 0, 7, 2}});
  // An entry is dropped when its name has an empty, "." or ".." part or ends in a slash.
  EXPECT_EQ(Names(FillPhonePane(list, "/a/")), (std::vector<std::string>{"..", "ok"}));
}

TEST_F(PhoneFolderTest, ShowsOnlyTheEntriesReceivedSoFar) {
  // Reset is told 100 entries, yet each answer shows as soon as it arrives: 2 rows plus "..", then
  // 4 rows plus "..".
  list.Reset(100);
  ASSERT_EQ(list.AppendAnswer(Answer({{"/a/1", 0, 7, 1}, {"/a/2", 0, 7, 1}})), 2u);
  EXPECT_EQ(FillPhonePane(list, "/a/").size(), 3u);
  ASSERT_EQ(list.AppendAnswer(Answer({{"/a/3", 0, 7, 1}, {"/a/4", 0, 7, 1}})), 2u);
  EXPECT_EQ(FillPhonePane(list, "/a/").size(), 5u);
}

TEST(PhoneFolders, Navigation) {
  const struct {
    const char* folder;
    const char* parent;
  } cases[] = {{"/a/mobile/skins/", "/a/mobile/"}, {"/a/", "/"}, {"/", "/"}, {"", "/"}};
  for (const auto& c : cases) EXPECT_EQ(PhoneParentFolder(c.folder), c.parent) << c.folder;
  EXPECT_EQ(PhoneChildFolder("/a/", "mobile"), "/a/mobile/");
  EXPECT_EQ(PhoneChildFolder("/", "a"), "/a/");
  // The "P2k:" prefix is stripped, and an empty rest means the root.
  EXPECT_EQ(PhoneFolderOf("P2k:/a/mobile/"), "/a/mobile/");
  EXPECT_EQ(PhoneFolderOf("P2k:"), "/");
}

TEST(IconTemplates, FromTheLastDot) {
  // "_" for a file or "D" for a folder, followed by the extension from the last dot, if there is
  // one.
  EXPECT_EQ(IconTemplateName("song.mp3", false), "_.mp3");
  EXPECT_EQ(IconTemplateName("a.b.c", true), "D.c");
  EXPECT_EQ(IconTemplateName("README", false), "_");
  EXPECT_EQ(IconTemplateName("skins", true), "D");
  EXPECT_EQ(IconTemplateName("0117_0001.seem", false), "_.seem");
}

PaneItem Row(const char* name, const char* size) {
  PaneItem i;
  i.name = name;
  i.sizeText = size;
  // A row is a folder when its size text starts with '<', as in "< DIR >".
  i.isFolder = size[0] == '<';
  return i;
}

TEST(SortPane, FoldersAndParentFirstInEveryMode) {
  const std::vector<PaneItem> rows = {Row("b.txt", "20"),   Row("Zdir", "< DIR >"), Row("A.txt", "100"),
                                      Row("..", "< DIR >"), Row("c", "3"),          Row("adir", "< DIR >"),
                                      Row("9", "3")};
  const struct {
    int mode;
    std::vector<std::string> order;
  } cases[] = {
      {kSortNameAscending, {"..", "adir", "Zdir", "9", "A.txt", "b.txt", "c"}},
      {kSortNameDescending, {"..", "Zdir", "adir", "c", "b.txt", "A.txt", "9"}},
      {kSortSizeAscending, {"..", "adir", "Zdir", "9", "c", "b.txt", "A.txt"}},
      {kSortSizeDescending, {"..", "adir", "Zdir", "A.txt", "b.txt", "9", "c"}},
  };
  for (const auto& c : cases) {
    auto sorted = rows;
    // The third argument is the index of the selected row before sorting, and the result is its
    // index afterwards; without it the result is -1.
    const int followed = SortPane(sorted, c.mode, 2);  // "A.txt" was selected
    EXPECT_EQ(Names(sorted), c.order) << "mode " << c.mode;
    EXPECT_EQ(sorted[static_cast<size_t>(followed)].name, "A.txt") << "mode " << c.mode;
  }
  auto sorted = rows;
  EXPECT_EQ(SortPane(sorted, kSortNameAscending), -1);
  EXPECT_EQ(FindPaneItem(sorted, "c"), 6);
  EXPECT_EQ(FindPaneItem(sorted, "missing"), -1);
}

TEST(LocalPane, ListsEntriesWithSizesAndDates) {
  testsupport::TempDir dir("localpane");
  ASSERT_TRUE(common::WriteFileAtomically(dir / "x.bin", std::string("12345")));
  fs::create_directories(dir / "sub");
  // The dangling link is still listed, as a file with size "0".
  fs::create_symlink(dir / "gone", dir / "dangling");

  auto listed = FillLocalPane(dir.path());
  ASSERT_TRUE(listed.has_value());
  auto rows = *listed;
  SortPane(rows, kSortNameAscending);
  ASSERT_EQ(Names(rows), (std::vector<std::string>{"..", "sub", "dangling", "x.bin"}));
  EXPECT_EQ(rows[1].sizeText, "< DIR >");
  EXPECT_EQ(rows[3].sizeText, "5");
  EXPECT_EQ(rows[3].size, 5u);
  EXPECT_EQ(rows[2].sizeText, "0");
  EXPECT_TRUE(std::regex_search(rows[3].column2, std::regex(". [0-2][0-9]:[0-5][0-9]$"))) << rows[3].column2;

  // The last-write time in local time: the short date, a blank and hh:mm (C locale, UTC here).
  const char* oldTz = std::getenv("TZ");
  const std::string keptTz = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  const struct {
    std::time_t when;
    const char* shown;
  } times[] = {{1709647620, "03/05/24 14:07"}, {946684740, "12/31/99 23:59"}};
  for (const auto& t : times) {
    // Both the access and the modification time are set to the same value.
    const struct timespec both[2] = {{t.when, 0}, {t.when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "x.bin").c_str(), both, 0), 0);
    auto again = *FillLocalPane(dir.path());
    const int row = FindPaneItem(again, "x.bin");
    ASSERT_GE(row, 0);
    EXPECT_EQ(again[static_cast<size_t>(row)].column2, t.shown);
  }
  if (oldTz) setenv("TZ", keptTz.c_str(), 1);
  else unsetenv("TZ");
  tzset();

  // The root has neither ".." nor ".".
  const auto root = FillLocalPane("/");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(FindPaneItem(*root, ".."), -1);
  EXPECT_EQ(FindPaneItem(*root, "."), -1);

  std::string error;
  // A missing folder gives nullopt, and the error names the path.
  EXPECT_FALSE(FillLocalPane(dir / "missing", &error).has_value());
  EXPECT_NE(error.find("missing"), std::string::npos);
}

TEST(SeemRecords, ListsRecordsUntilTheFirstMissing) {
  testsupport::TempDir dir("seemrecords");
  testsupport::PhoneRig rig(testsupport::CopyExamplePhone("v3i", dir.path()));
  rig.Attach();

  // Records are tried from 0001 on and listing stops at the first one missing; sizes are shown in
  // decimal.
  const auto rows = ListSeemRecords(rig.link, "0032");
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"..", "0032_0001.seem", "0032_0002.seem", "0032_0003.seem"}));
  EXPECT_EQ(rows[1].sizeText, "16");
  EXPECT_EQ(rows[2].sizeText, "8");
  EXPECT_EQ(rows[3].iconTemplate, "_.seem");
  // The rig logged traffic, so the records were read over the link.
  EXPECT_FALSE(rig.log.Quiet());

  // Lower-case text still names the records the way the seem-file rule reads them.
  EXPECT_EQ(Names(ListSeemRecords(rig.link, "010e")), (std::vector<std::string>{"..", "010E_0001.seem"}));
  EXPECT_EQ(Names(ListSeemRecords(rig.link, "0100")), (std::vector<std::string>{".."}));
  // "0100" has no records, and a five-digit "10117" lists nothing either; both show only "..".
  EXPECT_EQ(Names(ListSeemRecords(rig.link, "10117")), (std::vector<std::string>{".."}));
}

}  // namespace
}  // namespace brasspane
