// The rules and single steps behind the transfers and file commands: the copy table, the rows'
// texts, whole seems, local copies, phone deletes and attributes, and the choice of outside
// programs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>

#include "brasspane/commands/file_operations.h"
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

std::string Text(const fs::path& file) {
  auto bytes = common::ReadWholeFile(file);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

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
    const CopyPlan plan = CopyRowFor(c.active, c.left, c.right);
    EXPECT_EQ(plan.row, c.row) << "active " << c.active << " row " << c.row;
    EXPECT_EQ(plan.action, c.action) << "row " << c.row;
    EXPECT_EQ(plan.logMessage, c.message) << "row " << c.row;
  }
}

TEST(RowTexts, OpenModePhonePathAndAttributeDialogStart) {
  EXPECT_EQ(AttributeWordOfColumn2("07    0004"), 0x0004u);
  EXPECT_EQ(AttributeWordOfColumn2("00    0125"), 0x0125u);
  EXPECT_EQ(AttributeWordOfColumn2("07"), 0u);
  EXPECT_EQ(PhonePathOf("P2k:/a/mobile/", "x.mp3"), "/a/mobile/x.mp3");
  EXPECT_EQ(PhonePathOf("P2k:/a/mobile", "x.mp3"), "/a/mobile/x.mp3");
  EXPECT_EQ(PhonePathOf("", "x"), "/x");
  EXPECT_EQ(LocalNameOf("/home/u/a b.txt"), "a b.txt");
  EXPECT_EQ(LocalNameOf("/home/u/"), "");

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

TEST(SelectionWalk, VisitsSelectedRowsInOrder) {
  const std::vector<int> rows{2, 5, 9};
  std::vector<int> seen;
  for (auto r = NextSelectedRow(rows, -1); r; r = NextSelectedRow(rows, *r)) seen.push_back(*r);
  EXPECT_EQ(seen, rows);
  EXPECT_FALSE(NextSelectedRow({}, -1));
}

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
  void SetUp() override {
    rig.Attach();
    rig.link.LoadPhoneFileList();
  }
  std::optional<p2k::DirEntry> Cached(const std::string& path) {
    std::optional<p2k::DirEntry> found;
    rig.link.FileList().ForEachEntry([&](const p2k::DirEntry& e) {
      if (e.path == path) found = e;
    });
    return found;
  }
};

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

TEST(OutsidePrograms, CommandLinesSplitLikeAShell) {
  EXPECT_EQ(SplitCommandLine("xterm -e hexedit"),
            (std::vector<std::string>{"xterm", "-e", "hexedit"}));
  EXPECT_EQ(SplitCommandLine("  '/opt/My Editor/run'\t--x \"a b\"c \"\" "),
            (std::vector<std::string>{"/opt/My Editor/run", "--x", "a bc", ""}));
  EXPECT_TRUE(SplitCommandLine("   ").empty());
}

TEST(OutsidePrograms, EnvironmentThenProgramsIniThenPath) {
  TempDir dir{"outside"};
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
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

  EXPECT_EQ(FindOnPath("okteta", "/nowhere::" + bin.string()), (bin / "okteta").string());
  EXPECT_FALSE(FindOnPath("okteta", "/nowhere"));
  ::chmod((bin / "less").c_str(), 0644);
  EXPECT_FALSE(FindOnPath("less", bin.string()));  // not executable
}

}  // namespace
}  // namespace brasspane
