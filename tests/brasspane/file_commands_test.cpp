// The rules and single steps behind the transfers and file commands: the copy table, the rows'
// texts, whole seems, local copies, phone deletes and attributes, and the choice of outside
// programs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "brasspane/commands/delete_question.h"
#include "brasspane/commands/file_operations.h"
#include "brasspane/panes/marks.h"
#include "brasspane/transfers/move.h"
#include "brasspane/transfers/replace_question.h"
#include "brasspane/commands/file_rules.h"
#include "brasspane/commands/outside_programs.h"
#include "brasspane/transfers/seem_transfer.h"
#include "brasspane/transfers/transfer_items.h"
#include "brasspane/transfers/transfer_threads.h"
#include "common/files.h"
#include "tests/support/phone_rig.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;
using testsupport::PhoneRig;
using testsupport::TempDir;

// Returns "<missing>" for an absent file, so checks on a file that should not exist still fail
// with a readable value.
std::string Text(const fs::path& file) {
  auto bytes = common::ReadWholeFile(file);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

// CopyRowFor returns the first row of the copy table that fits the active pane (0 left, 1 right)
// and the kinds of both panes. Rows are tried in ascending order, so when a pair fits several rows
// the lowest one decides. Rows 1 and 7 to 10 carry log message 0.
TEST(CopyTable, FirstMatchingRowDecides) {
  using K = PaneKind;
  struct Case {
    int active;
    K left, right;
    int row;
    CopyAction action;
    int message;
  };
  const Case cases[] = {
      {0, K::Local, K::Local, 1, CopyAction::LocalCopy, 0},
      {1, K::Local, K::Local, 1, CopyAction::LocalCopy, 0},
      {0, K::Phone, K::Phone, 2, CopyAction::BothPhone, 51},
      {1, K::Phone, K::Phone, 2, CopyAction::BothPhone, 52},
      {0, K::Phone, K::Local, 3, CopyAction::Download, 49},
      {0, K::Phone, K::Seem, 3, CopyAction::Download, 49},
      {1, K::Local, K::Phone, 4, CopyAction::Download, 50},
      {0, K::Local, K::Phone, 5, CopyAction::Upload, 47},
      {0, K::Seem, K::Phone, 5, CopyAction::Upload, 47},  // seems onto a phone pane: row 5 first
      {1, K::Phone, K::Local, 6, CopyAction::Upload, 48},
      {1, K::Phone, K::Seem, 6, CopyAction::Upload, 48},
      {0, K::Seem, K::Local, 7, CopyAction::SeemDownload, 0},
      {0, K::Seem, K::Seem, 7, CopyAction::SeemDownload, 0},
      {1, K::Local, K::Seem, 8, CopyAction::SeemDownload, 0},
      {1, K::Seem, K::Local, 9, CopyAction::SeemUpload, 0},
      {0, K::Local, K::Seem, 10, CopyAction::SeemUpload, 0},
  };
  for (const Case& c : cases) {
    // Each case names the row it expects, so a wrong row shows up even when two rows give the same
    // action.
    const CopyPlan plan = CopyRowFor(c.active, c.left, c.right);
    EXPECT_EQ(plan.row, c.row) << "active " << c.active << " row " << c.row;
    EXPECT_EQ(plan.action, c.action) << "row " << c.row;
    EXPECT_EQ(plan.logMessage, c.message) << "row " << c.row;
  }
}

// AttributeWordOfColumn2 reads the hex word after the first field and gives 0 when there is none.
// PhonePathOf drops the "P2k:" prefix and adds exactly one slash before the name. LocalNameOf
// returns the last component, which is empty for a path ending in a slash.
TEST(RowTexts, OpenModePhonePathAndAttributeDialogStart) {
  EXPECT_EQ(AttributeWordOfColumn2("07    0004"), 0x0004u);
  EXPECT_EQ(AttributeWordOfColumn2("00    0125"), 0x0125u);
  EXPECT_EQ(AttributeWordOfColumn2("07"), 0u);
  EXPECT_EQ(PhonePathOf("P2k:/a/mobile/", "x.mp3"), "/a/mobile/x.mp3");
  EXPECT_EQ(PhonePathOf("P2k:/a/mobile", "x.mp3"), "/a/mobile/x.mp3");
  EXPECT_EQ(PhonePathOf("", "x"), "/x");
  EXPECT_EQ(LocalNameOf("/home/u/a b.txt"), "a b.txt");
  EXPECT_EQ(LocalNameOf("/home/u/"), "");

  // The dialog start splits "16    0025" into owner text "16" and editable hex "0025", with value
  // 0x25. A text with no second field gives an empty edit text and value 0.
  const AttributeDialogStart start = AttributeDialogStartOf("16    0025");
  EXPECT_EQ(start.ownerText, "16");
  EXPECT_EQ(start.editText, "0025");
  EXPECT_EQ(start.value, 0x25u);
  const AttributeDialogStart shortText = AttributeDialogStartOf("7");
  EXPECT_EQ(shortText.ownerText, "7");
  EXPECT_EQ(shortText.editText, "");
  EXPECT_EQ(shortText.value, 0u);
  EXPECT_EQ(AttributeValueText(0x25), "0025");
  EXPECT_EQ(AttributeValueOfText(std::string(300, '1')), 0x11111111u);  // only 244 read, 8 kept
}

// NextSelectedRow starts from -1 and returns the next selected row after the given one. It returns
// nothing after the last row or for an empty selection.
TEST(SelectionWalk, VisitsSelectedRowsInOrder) {
  const std::vector<int> rows{2, 5, 9};
  std::vector<int> seen;
  for (auto r = NextSelectedRow(rows, -1); r; r = NextSelectedRow(rows, *r)) seen.push_back(*r);
  EXPECT_EQ(seen, rows);
  EXPECT_FALSE(NextSelectedRow({}, -1));
}

// Four characters name a whole seem with no record. A full "SSSS_RRRR.seem" name also carries a
// record, e.g. record 0xFE in "02FE_00FE.seem". The parent entry and a shortened record part are
// rejected.
TEST(SeemItems, FourCharactersAreAWholeSeem) {
  EXPECT_EQ(SeemItemOf("0032")->seem, 0x32);
  EXPECT_FALSE(SeemItemOf("0032")->record);
  EXPECT_EQ(*SeemItemOf("02FE_00FE.seem")->record, 0xFE);
  EXPECT_FALSE(SeemItemOf(".."));
  EXPECT_FALSE(SeemItemOf("0032_01"));
}

class PhoneSteps : public ::testing::Test {
 protected:
  TempDir dir{"file_commands"};
  fs::path phoneDir = testsupport::CopyExamplePhone("v3i", dir.path());
  PhoneRig rig{phoneDir};
  p2k::NullStatus status;
  // Loads the phone's file list once, so Cached can look up entries in the link's cached copy
  // without asking the phone.
  void SetUp() override {
    rig.Attach();
    rig.link.LoadPhoneFileList();
  }
  // Returns a copy of the cached entry with exactly that path, or nothing, so a test can tell what
  // the cache holds apart from what the phone folder holds.
  std::optional<p2k::DirEntry> Cached(const std::string& path) {
    std::optional<p2k::DirEntry> found;
    rig.link.FileList().ForEachEntry([&](const p2k::DirEntry& e) {
      if (e.path == path) found = e;
    });
    return found;
  }
};

// ReadSeemItem with no record number reads records 1, 2, 3 and so on until the first probe fails.
// Seem 0x32 of the example phone has three records, and each must match its file byte for byte.
TEST_F(PhoneSteps, WholeSeemStopsAtTheFirstFailingProbe) {
  std::vector<SeemRecordFile> files;
  ASSERT_TRUE(ReadSeemItem(rig.link, SeemItem{0x32, {}}, files).ok());
  ASSERT_EQ(files.size(), 3u);
  for (int r = 1; r <= 3; ++r) {
    const std::string name = "0032_000" + std::to_string(r) + ".seem";
    EXPECT_EQ(files[static_cast<size_t>(r - 1)].name, name);
    EXPECT_EQ(std::string(files[static_cast<size_t>(r - 1)].bytes.begin(),
                          files[static_cast<size_t>(r - 1)].bytes.end()),
              Text(phoneDir / "seems" / name));
  }
  EXPECT_FALSE(rig.log.Quiet());
  // A seem the phone lacks gives nothing.
  EXPECT_FALSE(ReadSeemItem(rig.link, SeemItem{0x0200, {}}, files).ok());
  EXPECT_TRUE(files.empty());
}

// A zero-byte phone file downloads as an empty buffer with an ok result. A stated size of 2^40
// bytes (1 TiB) is refused with an error text instead of being read.
TEST_F(PhoneSteps, DownloadThreadReadsEmptyFilesAndRefusesImpossibleSizes) {
  std::ofstream(phoneDir / "volumes/a/empty.bin").close();
  TransferRequest empty;
  empty.phonePath = "/a/empty.bin";
  empty.mode = 4;
  DownloadThread(rig.link, empty);
  EXPECT_TRUE(empty.result.ok());
  EXPECT_TRUE(empty.buffer.empty());

  TransferRequest huge;
  huge.phonePath = "/a/gain_table.bin";
  huge.size = uint64_t{1} << 40;
  DownloadThread(rig.link, huge);
  EXPECT_FALSE(huge.result.ok());
  EXPECT_FALSE(huge.error.empty());
}

// The cache changes only when the phone accepts a change. An attribute word of 0x0005 blocks the
// delete and the entry stays cached. After 0x0004 the delete succeeds and the entry leaves both
// the cache and the phone folder.
TEST_F(PhoneSteps, CachedListFollowsOnlyWhatThePhoneAccepted) {
  // A read-only file cannot be deleted: its entry stays.
  ASSERT_TRUE(SetPhoneAttributes(rig.link, "/a/gain_table.bin", 0x0005).ok());
  EXPECT_EQ(Cached("/a/gain_table.bin")->attributes & 0xFF, 0x05);
  EXPECT_FALSE(DeletePhoneEntry(rig.link, "/a/gain_table.bin", false, status).ok());
  EXPECT_TRUE(Cached("/a/gain_table.bin"));
  ASSERT_TRUE(SetPhoneAttributes(rig.link, "/a/gain_table.bin", 0x0004).ok());
  EXPECT_TRUE(DeletePhoneEntry(rig.link, "/a/gain_table.bin", false, status).ok());
  EXPECT_FALSE(Cached("/a/gain_table.bin"));
  EXPECT_FALSE(fs::exists(phoneDir / "volumes/a/gain_table.bin"));

  // Attributes the phone did not take leave the cached entry alone.
  rig.phone->SetMode(p2k::virt::Mode::Absent);
  const uint16_t before = Cached("/a/param_table.bin")->attributes;
  EXPECT_FALSE(SetPhoneAttributes(rig.link, "/a/param_table.bin", 0x0007).ok());
  EXPECT_EQ(Cached("/a/param_table.bin")->attributes, before);
}

// CopyLocalFile returns TargetExists instead of overwriting unless the third argument is true.
// Copying a file onto itself, copying a folder, copying a missing source or copying into a missing
// folder each fail. The final directory listing shows that no temporary file is left behind.
TEST(LocalCopy, NeverReplacesUnlessAskedAndNeverAFileByItself) {
  TempDir dir{"local_copy"};
  const fs::path a = dir / "a.txt", b = dir / "b.txt";
  ASSERT_TRUE(common::WriteFileAtomically(a, "new"));
  ASSERT_TRUE(common::WriteFileAtomically(b, "old"));
  std::string error;
  EXPECT_EQ(CopyLocalFile(a, b, false), LocalCopyResult::TargetExists);
  EXPECT_EQ(Text(b), "old");
  EXPECT_EQ(CopyLocalFile(a, b, true), LocalCopyResult::Copied);
  EXPECT_EQ(Text(b), "new");
  EXPECT_EQ(CopyLocalFile(a, a, true, &error), LocalCopyResult::Failed);
  EXPECT_EQ(Text(a), "new");
  EXPECT_EQ(CopyLocalFile(a, dir / "c.txt", false), LocalCopyResult::Copied);
  EXPECT_EQ(Text(dir / "c.txt"), "new");
  fs::create_directories(dir / "sub");
  EXPECT_EQ(CopyLocalFile(dir / "sub", dir / "d", false, &error), LocalCopyResult::Failed);
  EXPECT_EQ(CopyLocalFile(dir / "missing", dir / "d", false, &error), LocalCopyResult::Failed);
  EXPECT_EQ(CopyLocalFile(a, dir / "no/such/folder/x", false, &error), LocalCopyResult::Failed);
  // No temporary file is left behind by any of these.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "sub"}));
}

// --- Questions, marks and moves ------------------------------------------------------------------

TEST(ReplaceQuestion, AllAnswersStandForTheRestOfTheCommandAndCancelEndsIt) {
  using D = ReplaceDecisions::Decision;
  struct Case {
    std::vector<ReplaceAnswer> answers;  // what the person answers, in turn
    std::vector<D> decisions;            // for four files of the same names
    size_t asked;
  };
  using A = ReplaceAnswer;
  const Case cases[] = {
      {{A::Replace, A::Skip, A::Replace, A::Skip}, {D::Replace, D::Skip, D::Replace, D::Skip}, 4},
      {{A::Skip, A::ReplaceAll}, {D::Skip, D::Replace, D::Replace, D::Replace}, 2},
      {{A::SkipAll}, {D::Skip, D::Skip, D::Skip, D::Skip}, 1},
      {{A::Replace, A::Cancel}, {D::Replace, D::Cancel, D::Cancel, D::Cancel}, 2},
  };
  // The answer callback uses at(), so a question beyond the listed answers throws. asked must
  // equal the number of answers used: an "All" answer or Cancel decides the remaining files
  // without asking again. For example Skip then ReplaceAll asks twice for the four files.
  for (const Case& c : cases) {
    size_t asked = 0;
    ReplaceDecisions decisions([&](const ReplaceQuestion&) { return c.answers.at(asked++); });
    std::vector<D> got;
    for (int i = 0; i < 4; ++i) got.push_back(decisions.Decide({}));
    EXPECT_EQ(got, c.decisions);
    EXPECT_EQ(asked, c.asked);
  }
}

// TZ is set to UTC and the file's times to a fixed timestamp, so the formatted date is the same on
// every machine. TZ is unset afterwards.
TEST(ReplaceQuestion, NamesBothFilesWithSizesAndDates) {
  setenv("TZ", "UTC", 1);
  tzset();
  TempDir dir;
  const fs::path file = dir / "x.bin";
  common::WriteFileAtomically(file, std::string_view("12345"));
  const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  const auto local = LocalFacts(file);
  ASSERT_TRUE(local);
  EXPECT_EQ(DescribeFacts(*local), "5 bytes, 2023-11-14 22:13");
  // A size of 1 is written as "1 byte", singular. Phone facts never carry a date.
  EXPECT_EQ(DescribeFacts(PhoneFacts("/a/x.bin", 1)), "1 byte, no date");
  EXPECT_FALSE(LocalFacts(dir / "missing"));
  EXPECT_EQ(ReplaceQuestionText({PhoneFacts("/a/x.bin", 1000), *local}),
            "/a/x.bin exists already.\n\nReplace\n  /a/x.bin\n  (1000 bytes, no date)\nwith\n  " +
                file.string() + "\n  (5 bytes, 2023-11-14 22:13)?");
  unsetenv("TZ");
  tzset();
}

// The texts add up counts and bytes by kind. For example x.txt plus y.txt gives 2 files of 12+1=13
// bytes, and a folder's own count and bytes are added apart. A single item is named inline.
// Several items are listed after a blank line, with folders ending in a slash.
TEST(DeleteQuestion, SaysWhatGoesWhatFoldersHoldAndWhetherItCanBeUndone) {
  const DeleteItem file{"x.txt", false, 12, {}};
  const DeleteItem album{"Album", true, 0, {3, 4500}};
  const DeleteItem empty{"Empty", true, 0, {}};
  const DeleteItem other{"y.txt", false, 1, {}};
  const struct {
    std::vector<DeleteItem> items;
    DeleteWay way;
    std::string text;
  } cases[] = {
      {{file}, DeleteWay::Trash, "Move \"x.txt\" (12 bytes) to the Trash?"},
      {{album}, DeleteWay::Phone,
       "Delete the folder \"Album\" with 3 files (4500 bytes) from the phone?\n\nThe phone keeps "
       "no Trash: this cannot be undone."},
      {{empty}, DeleteWay::ForGood,
       "Delete the empty folder \"Empty\" for good?\n\nThis does not use the Trash: it cannot be "
       "undone."},
      {{file, other, album}, DeleteWay::Trash,
       "Move 2 files (13 bytes) and 1 folder with 3 files (4500 bytes) to the Trash?\n\n  x.txt\n"
       "  y.txt\n  Album/"},
      {{album, empty}, DeleteWay::Phone,
       "Delete 2 folders with 3 files (4500 bytes) from the phone?\n\nThe phone keeps no Trash: "
       "this cannot be undone.\n\n  Album/\n  Empty/"},
  };
  for (const auto& c : cases) EXPECT_EQ(DeleteQuestionText(c.items, c.way), c.text);
  std::vector<DeleteItem> many(12, file);
  // Twelve items show ten names followed by the "... and 2 more" line.
  EXPECT_NE(DeleteQuestionText(many, DeleteWay::Trash).find("\n  ... and 2 more"), std::string::npos);
  EXPECT_EQ(DeleteActionText(DeleteWay::Trash), "Move to Trash");
  EXPECT_EQ(DeleteActionText(DeleteWay::Phone), "Delete");
}

TEST(Marks, RowsSummaryAndPatterns) {
  // Marked rows are returned sorted and take precedence over the cursor row. A cursor of -1 with
  // no marks gives no rows.
  EXPECT_EQ(RowsToWorkOn({5, 2}, 7), (std::vector<int>{2, 5}));  // the marks win
  EXPECT_EQ(RowsToWorkOn({}, 7), std::vector<int>{7});          // else the cursor row
  EXPECT_TRUE(RowsToWorkOn({}, -1).empty());
  const PaneItem parent = ParentItem();
  const PaneItem a{"a.mp3", "10", "", false, 10, "_.mp3"}, b{"B.MP3", "1", "", false, 1, "_.mp3"};
  const PaneItem dir{"skins", "< DIR >", "", true, 0, "D"};
  // The parent item counts as nothing, so marking only it gives an empty summary. Files and
  // folders are counted apart, and bytes are summed over files: 10+1=11.
  EXPECT_EQ(MarkedSummaryText({}), "");
  EXPECT_EQ(MarkedSummaryText({&parent}), "");
  EXPECT_EQ(MarkedSummaryText({&b}), "1 file, 1 byte marked");
  EXPECT_EQ(MarkedSummaryText({&a, &b, &dir}), "2 files, 1 folder, 11 bytes marked");
  const struct {
    const char* name;
    const char* pattern;
    bool match;
  } patterns[] = {{"song.MP3", "*.mp3", true},  {"song.mp3", "*.jpg;*.mp3", true},
                  {"song.mp3", "s?ng*", true},  {"song.mp3", "*.jpg", false},
                  {"a.b", "[ab].b", true},      {"song.mp3", "", false}};
  for (const auto& p : patterns) EXPECT_EQ(MatchesPattern(p.name, p.pattern), p.match) << p.pattern;
  const std::vector<PaneItem> items = {parent, dir, a, b};
  // Indices refer to items: 0 is the parent and 1 is a folder, so only the files at 2 and 3 are
  // returned.
  EXPECT_EQ(FileRowsMatching(items, "*"), (std::vector<int>{2, 3}));  // files only, never ".."
  EXPECT_EQ(FileRows(items), (std::vector<int>{2, 3}));
}

// MoveLocal asks before replacing a file. A "no" leaves both files unchanged and reports kNotMoved
// with skipped set. A "yes" replaces the target and removes the source.
TEST(LocalMove, RenamesAndKeepsWhatItMayNotReplace) {
  TempDir dir;
  const fs::path a = dir / "a.txt", b = dir / "b.txt";
  common::WriteFileAtomically(a, std::string_view("A"));
  common::WriteFileAtomically(b, std::string_view("B"));
  std::vector<ReplaceQuestion> asked;
  auto no = [&](const ReplaceQuestion& q) {
    asked.push_back(q);
    return false;
  };
  MoveResult r = MoveLocal(a, b, no);
  EXPECT_EQ(r.outcome, MoveResult::Outcome::kNotMoved);
  EXPECT_TRUE(r.skipped);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].existing.path, b.string());
  EXPECT_EQ(Text(a), "A");
  EXPECT_EQ(Text(b), "B");
  r = MoveLocal(a, b, [](const ReplaceQuestion&) { return true; });
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(Text(b), "A");
  EXPECT_FALSE(fs::exists(a));
  // A folder is renamed whole; a rename onto a folder is refused without a question.
  fs::create_directories(dir / "f");
  ASSERT_TRUE(common::WriteFileAtomically(dir / "f" / "inner.txt", std::string_view("in")));
  fs::create_directories(dir / "g");
  // Moving onto an existing folder fails without calling the question callback, which the
  // unchanged asked count shows. Moving to a new name carries the folder's contents along.
  EXPECT_FALSE(MoveLocal(dir / "f", dir / "g", no).ok());
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_TRUE(MoveLocal(dir / "f", dir / "h", no).ok());
  EXPECT_EQ(Text(dir / "h" / "inner.txt"), "in");
  EXPECT_EQ(MoveLocal(dir / "gone", dir / "x", no).outcome, MoveResult::Outcome::kNotMoved);
  // Empty names, "." and "..", names with a slash and names with a tab are refused. A name in
  // non-Latin letters is accepted.
  for (const char* bad : {"", ".", "..", "a/b", "tab\there"}) EXPECT_TRUE(RenameRefusal(bad)) << bad;
  EXPECT_FALSE(RenameRefusal("Новая папка"));
}

TEST(OutsidePrograms, CommandLinesSplitLikeAShell) {
  EXPECT_EQ(SplitCommandLine("xterm -e hexedit"),
            (std::vector<std::string>{"xterm", "-e", "hexedit"}));
  // Single and double quotes group words, quoted parts next to plain text join into one word ("a
  // b"c becomes "a bc"), and "" gives an empty argument.
  EXPECT_EQ(SplitCommandLine("  '/opt/My Editor/run'\t--x \"a b\"c \"\" "),
            (std::vector<std::string>{"/opt/My Editor/run", "--x", "a bc", ""}));
  EXPECT_TRUE(SplitCommandLine("   ").empty());
}

TEST(OutsidePrograms, EnvironmentThenProgramsIniThenPath) {
  TempDir dir{"outside"};
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  // Each tool is a shell script with owner rwx permissions, so FindOnPath treats it as an
  // executable program.
  auto tool = [&](const std::string& name) {
    const fs::path p = bin / name;
    ASSERT_TRUE(common::WriteFileAtomically(p, "#!/bin/sh\n"));
    fs::permissions(p, fs::perms::owner_all);
  };
  tool("okteta");
  tool("xterm");
  tool("less");
  std::map<std::string, std::string> env{{"PATH", bin.string()}};
  const EnvironmentLookup lookup = [&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  const fs::path home = dir / "home";
  fs::create_directories(home);

  EXPECT_EQ(OutsideCommand(OutsideProgram::HexEditor, home, lookup),
            std::vector<std::string>{"okteta"});
  EXPECT_EQ(OutsideCommand(OutsideProgram::Viewer, home, lookup),
            (std::vector<std::string>{"xterm", "-e", "less"}));
  EXPECT_TRUE(OutsideCommand(OutsideProgram::TextEditor, home, lookup).empty());  // no nano

  ASSERT_TRUE(common::WriteFileAtomically(home / "Programs.ini",
                                          "[Programs]\nHexEditor=myhex --wait\nViewer=\n"));
  EXPECT_EQ(OutsideCommand(OutsideProgram::HexEditor, home, lookup),
            (std::vector<std::string>{"myhex", "--wait"}));
  EXPECT_EQ(OutsideCommand(OutsideProgram::Viewer, home, lookup),
            (std::vector<std::string>{"xterm", "-e", "less"}));  // an empty setting is none

  env["BRASSPANE_HEX_EDITOR"] = "/usr/local/bin/fake 'a b'";
  EXPECT_EQ(OutsideCommand(OutsideProgram::HexEditor, home, lookup),
            (std::vector<std::string>{"/usr/local/bin/fake", "a b"}));

  // The empty element between the two colons and the missing folder are passed over before bin is
  // searched.
  EXPECT_EQ(FindOnPath("okteta", "/nowhere::" + bin.string()), (bin / "okteta").string());
  EXPECT_FALSE(FindOnPath("okteta", "/nowhere"));
  ::chmod((bin / "less").c_str(), 0644);
  EXPECT_FALSE(FindOnPath("less", bin.string()));  // not executable
}

}  // namespace
}  // namespace brasspane
