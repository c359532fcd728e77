// Batch packages against the virtual phone.
#include "brasspane/batch/package.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>

#include "brasspane/seems/seem_bits.h"
#include "brasspane/transfers/file_transfer.h"
#include "brasspane/transfers/new_folder.h"
#include "common/files.h"
#include "tests/support/phone_rig.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

using NoStatus = p2k::NullStatus;

// Each test gets its own copy of the "v3i" example phone in a temporary folder, a rig attached to
// it, and an empty "skin" folder that holds the package file and any files its steps read or
// write.
class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The phone is copied for every test, so bits set, records saved and files uploaded by one
    // test never show up in another.
    phoneDir_ = testsupport::CopyExamplePhone("v3i", dir_.path());
    rig_ = std::make_unique<testsupport::PhoneRig>(phoneDir_);
    // Attach must come before any Run, because every PackageRunner here talks through rig_->link.
    rig_->Attach();
    folder_ = dir_ / "skin";
    fs::create_directories(folder_);
  }
  // Each call writes the text to the same p.brpk atomically and reads it back, so a later call in
  // the same test replaces the earlier package.
  Package Write(const std::string& text) {
    common::WriteFileAtomically(folder_ / "p.brpk", text);
    return ReadPackage(folder_ / "p.brpk");
  }
  // Runs the package; the number of its steps that failed.
  size_t Run(const std::string& text) {
    // A fresh runner per call keeps Failures to the steps of this text alone.
    PackageRunner runner(rig_->link, status_, rig_->messages, Write(text));
    runner.Run();
    return runner.Failures();
  }
  // Reads the record straight from the phone folder's "seems" directory, not through the link, to
  // see exactly what a step stored.
  std::vector<uint8_t> Seem(const std::string& name) {
    return *common::ReadWholeFile(phoneDir_ / "seems" / name);
  }
  // Members are destroyed in reverse order, so rig_ goes before dir_ removes the folder it works
  // in.
  TempDir dir_;
  fs::path phoneDir_, folder_;
  std::unique_ptr<testsupport::PhoneRig> rig_;
  NoStatus status_;
};

TEST_F(PackageTest, ReadsLinesUpToTheFirstEmptyOne) {
  struct Case { const char* text; std::vector<std::string> lines; };
  // Lines are split on CR LF and reading ends at the first empty line: a leading empty line gives
  // no lines at all, and a final line without CR LF still counts.
  const std::vector<Case> cases = {
      {"md /a/x\r\nrm /a/y\r\n", {"md /a/x", "rm /a/y"}},
      {"md /a/x\r\nrm /a/y", {"md /a/x", "rm /a/y"}},  // the last line without CR LF
      {"md /a/x\r\n\r\nrm /a/y\r\n", {"md /a/x"}},
      {"\r\nmd /a/x\r\n", {}},
      {"md /a/x", {"md /a/x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Write(c.text).lines, c.lines) << c.text;
  const Package p = Write("rm /a/z\r\n");
  // The window shows the package's path, a row of dashes, then its lines.
  EXPECT_EQ(PackageWindowLines(p), (std::vector<std::string>{(folder_ / "p.brpk").string(),
                                                              "----------------------",
                                                              "rm /a/z"}));
  std::string error;
  // A missing package gives no lines and fills the error text.
  EXPECT_TRUE(ReadPackage(dir_ / "missing.brpk", &error).lines.empty());
  EXPECT_FALSE(error.empty());
  // The extension test is case-sensitive: ".s4m" matches, ".S4M" does not.
  EXPECT_TRUE(IsSkinPack("skin.s4m"));
  EXPECT_FALSE(IsSkinPack("skin.S4M"));
}

// "ss 0032_0001_0005_3" sets bit 3 of byte 5 in record 0001 of seem 0032, so only that byte
// changes, and it gains the mask 0x08.
TEST_F(PackageTest, SeemBitSteps) {
  const auto before = Seem("0032_0001.seem");
  EXPECT_EQ(Run("ss 0032_0001_0005_3\r\n"), 0u);
  auto after = Seem("0032_0001.seem");
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(after[i], i == 5 ? (before[i] | 0x08) : before[i]) << i;
  // The bit is already set, so the first "ts" clears it and the second sets it again; "rs
  // ..._0004_7" clears bit 7 of byte 4, the mask 0x7F.
  EXPECT_EQ(Run("ts 0032_0001_0005_3\r\nts 0032_0001_0005_3\r\nrs 0032_0001_0004_7\r\n"), 0u);
  after = Seem("0032_0001.seem");
  EXPECT_EQ(after[5], before[5] | 0x08);
  EXPECT_EQ(after[4], before[4] & 0x7F);
  // Skipped: upper case, a tab instead of the blank. Failed: a bit above 7, an offset past the
  // record.
  const auto now = Seem("0032_0002.seem");
  // Two of the four lines are skipped and two fail, so the count is 2, and the record stays byte
  // for byte as it was.
  EXPECT_EQ(Run("SS 0032_0002_0000_0\r\nss\t0032_0002_0000_0\r\nss 0032_0002_0000_8\r\n"
                "ss 0032_0002_00FF_0\r\n"),
            2u);
  EXPECT_EQ(Seem("0032_0002.seem"), now);
}

TEST_F(PackageTest, SavesARecordIntoThePackageFolder) {
  // "ds" takes a blank as well as "_" between seem and record, and saves each record as
  // <seem>_<record>.seem in the package folder.
  Run("ds 0032_0001\r\nds 0032 0002\r\n");
  EXPECT_EQ(*common::ReadWholeFile(folder_ / "0032_0001.seem"), Seem("0032_0001.seem"));
  EXPECT_EQ(*common::ReadWholeFile(folder_ / "0032_0002.seem"), Seem("0032_0002.seem"));
}

TEST_F(PackageTest, UploadsIntoNewFoldersAndSetsAttributes) {
  // "cp" reads wall.jpg (8 bytes) from the package folder, and each "to" uploads what "cp" read;
  // "at 37" is decimal, so "sa" gives the file 0x25, which attributes.lst shows as "0025".
  common::WriteFileAtomically(folder_ / "wall.jpg", std::string_view("JPEGDATA"));
  // The second "to" after one "cp" fails: its bytes were uploaded already.
  EXPECT_EQ(Run("md /a/mobile/skins/New\r\ncp wall.jpg\r\nto /a/mobile/skins/New/wall.jpg\r\n"
                "to /a/mobile/skins/New/again.jpg\r\nat 37\r\nsa /a/mobile/skins/New/wall.jpg\r\n"),
            1u);
  const fs::path skin = phoneDir_ / "volumes/a/mobile/skins/New";
  EXPECT_EQ(*common::ReadWholeFile(skin / "wall.jpg"),
            std::vector<uint8_t>({'J', 'P', 'E', 'G', 'D', 'A', 'T', 'A'}));
  // "md" leaves a placeholder file in the new folder holding these two bytes.
  EXPECT_EQ(*common::ReadWholeFile(skin / kFolderPlaceholderName),
            std::vector<uint8_t>({'5', '\n'}));
  EXPECT_FALSE(fs::exists(skin / "again.jpg"));
  std::ifstream attrs(phoneDir_ / "attributes.lst");
  std::string all((std::istreambuf_iterator<char>(attrs)), {});
  EXPECT_NE(all.find("0025 07 /a/mobile/skins/New/wall.jpg"), std::string::npos);
  // The cached list learnt the new files without a new listing.
  bool placeholder = false;
  // The placeholder must already be in the cached list kept by the link.
  rig_->link.FileList().ForEachEntry([&](const p2k::DirEntry& e) {
    placeholder |= e.path == "/a/mobile/skins/New/" + std::string(kFolderPlaceholderName);
  });
  EXPECT_TRUE(placeholder);

  EXPECT_EQ(Run("rm /a/mobile/skins/New/wall.jpg\r\n"), 1u);
  EXPECT_TRUE(fs::exists(skin / "wall.jpg"));  // read-only (0x25) files stay
  // ... and stay in the cached list, with the attributes the phone kept.
  bool cached = false;
  rig_->link.FileList().ForEachEntry([&](const p2k::DirEntry& e) {
    if (e.path == "/a/mobile/skins/New/wall.jpg") cached = (e.attributes & 0xFF) == 0x25;
  });
  EXPECT_TRUE(cached);
  // These two steps give one failure between them, and wall.jpg is still there.
  EXPECT_EQ(Run("rm /a/mobile/skins/New/brasspane.dir\r\nrd /a/mobile/skins/New\r\n"), 1u);
  EXPECT_TRUE(fs::exists(skin / "wall.jpg"));
  // Emptied first, the folder goes: a folder the phone lists nothing in is no failure when it
  // is there.
  EXPECT_EQ(Run("at 4\r\nsa /a/mobile/skins/New/wall.jpg\r\nrm /a/mobile/skins/New/wall.jpg\r\n"
                "rd /a/mobile/skins/New\r\n"),
            0u);
  EXPECT_FALSE(fs::exists(skin));
  // Each of the three steps fails: the folder is already gone, the file never existed, and there
  // is no volume "z" to make a folder on.
  EXPECT_EQ(Run("rd /a/mobile/skins/New\r\nrm /a/mobile/skins/gone.jpg\r\nmd /z/x\r\n"), 3u);
}

TEST_F(PackageTest, CopyStaysInItsFolderAndMissingFilesUploadNothing) {
  common::WriteFileAtomically(dir_ / "secret.txt", std::string_view("secret"));
  ::mkfifo((folder_ / "fifo").c_str(), 0600);  // would block a read for ever
  // Each "cp" fails (a path leaving the folder, a missing file, a FIFO), and each "to" after it
  // then has nothing to upload, so six steps fail.
  EXPECT_EQ(Run("cp ../secret.txt\r\nto /a/leak.txt\r\ncp nothing.bin\r\nto /a/nothing.bin\r\n"
                "cp fifo\r\nto /a/fifo\r\n"),
            6u);
  EXPECT_FALSE(fs::exists(phoneDir_ / "volumes/a/leak.txt"));
  EXPECT_FALSE(fs::exists(phoneDir_ / "volumes/a/nothing.bin"));
  EXPECT_FALSE(fs::exists(phoneDir_ / "volumes/a/fifo"));
}

TEST_F(PackageTest, ShellStepsRunInThePackageFolderOnlyWhenAllowed) {
  std::vector<std::pair<std::string, fs::path>> started;
  PackageRunner::Hooks hooks;
  // The hook records the command and the folder it would run in, in place of starting a shell.
  hooks.shell = [&](const std::string& c, const fs::path& f) { started.emplace_back(c, f); };
  const Package package = Write("md /a/x\r\n## echo hi > out.txt\r\n");
  // Only "## " lines are commands, returned without their prefix.
  EXPECT_EQ(PackageCommandLines(package), std::vector<std::string>{"echo hi > out.txt"});
  // Without allowCommands the shell step counts as one failure and the hook is never called, while
  // "md" still runs.
  PackageRunner refused(rig_->link, status_, rig_->messages, package, hooks);
  refused.Run();
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(refused.Failures(), 1u);
  hooks.allowCommands = true;
  PackageRunner runner(rig_->link, status_, rig_->messages, package, hooks);
  runner.Run();
  EXPECT_EQ(runner.Failures(), 0u);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].first, "echo hi > out.txt");
  EXPECT_EQ(started[0].second, folder_);
}

// Cancel stops a package before its next line: what ran stays, nothing after it runs.
TEST_F(PackageTest, CancelStopsBeforeTheNextLine) {
  common::WriteFileAtomically(folder_ / "a.jpg", std::string_view("AAAA"));
  common::WriteFileAtomically(folder_ / "b.jpg", std::string_view("BBBB"));
  std::atomic<bool> cancel{false};
  PackageRunner::Hooks hooks;
  hooks.cancel = &cancel;
  // Cancel is raised inside the first upload, so the runner sees it before the third line and
  // never reaches the second "cp".
  hooks.upload = [&](const std::string& path, std::span<const uint8_t> data) {
    UploadOptions options;
    options.refreshStatus = false;
    const p2k::Status rc = WritePhoneFile(rig_->link, path, data, status_, options);
    cancel = true;  // the person presses Cancel while the first file goes up
    return rc;
  };
  PackageRunner runner(rig_->link, status_, rig_->messages,
                       Write("cp a.jpg\r\nto /a/one.jpg\r\ncp b.jpg\r\nto /a/two.jpg\r\nmd /a/late\r\n"),
                       hooks);
  runner.Run();
  // Lines skipped by a cancel are not failures.
  EXPECT_TRUE(runner.Cancelled());
  EXPECT_EQ(runner.Failures(), 0u);
  EXPECT_EQ(*common::ReadWholeFile(phoneDir_ / "volumes/a/one.jpg"),
            std::vector<uint8_t>({'A', 'A', 'A', 'A'}));
  EXPECT_FALSE(fs::exists(phoneDir_ / "volumes/a/two.jpg"));
  EXPECT_FALSE(fs::exists(phoneDir_ / "volumes/a/late"));
}

TEST(SeemBitAddress, FixedColumns) {
  struct Case { const char* text; std::optional<SeemBitAddress> address; };
  // Fields are hex and may be split by "_", blank, "-" or ":"; a bit above 7, or a missing or
  // empty bit field, gives nullopt.
  const std::vector<Case> cases = {
      {"0032_0001_0005_3", SeemBitAddress{0x32, 1, 5, 3}},
      {"00a1 0002-000F:7", SeemBitAddress{0xA1, 2, 0xF, 7}},
      {"0032_0001_0005_8", std::nullopt},
      {"0032_0001_0005", std::nullopt},
      {"0032_0001_0005_", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSeemBitAddress(c.text), c.address) << c.text;
  EXPECT_EQ(ParseSeemRecordAddress("0032_0001"), (SeemRecordAddress{0x32, 1}));
  // A record field of two digits in place of four is rejected.
  EXPECT_FALSE(ParseSeemRecordAddress("0032_01"));
}

}  // namespace
}  // namespace brasspane
