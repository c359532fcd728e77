// Folder trees between the phone and local folders: the copy core and brasspane-cli's get -r and
// put -r, on copies of the example phone.
#include "brasspane/transfers/tree_copy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>

#include "common/files.h"
#include "p2k/codec.h"
#include "p2k/virtual/virtual_phone.h"
#include "tests/support/brasspane_cli.h"
#include "tests/support/phone_rig.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Every regular file below `root` by its relative path, with its bytes; folders as "name/".
std::map<std::string, std::vector<uint8_t>> Tree(const fs::path& root) {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string relative = e.path().lexically_relative(root).generic_string();
    if (e.is_directory()) out[relative + "/"] = {};
    else out[relative] = *common::ReadWholeFile(e.path(), 1 << 24);
  }
  return out;
}

void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

class TreeCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    phoneDir_ = testsupport::CopyExamplePhone("v3i", dir_.path());
    home_ = testsupport::MakeBrasspaneHome(dir_.path());
  }
  testsupport::CliResult Cli(const std::vector<std::string>& args) {
    return testsupport::RunCli(home_, phoneDir_, args);
  }
  fs::path PhoneFolder(const std::string& path) const { return phoneDir_ / "volumes" / path; }

  TempDir dir_{"tree_copy"};
  fs::path phoneDir_, home_;
};

TEST_F(TreeCopyTest, CliCopiesTheSkinsTreeBothWaysByteForByte) {
  const auto skins = Tree(PhoneFolder("a/mobile/skins"));
  ASSERT_GT(skins.size(), 40u);  // eight skins of a dozen files each

  auto r = Cli({"get", "-r", "/a/mobile/skins", (dir_ / "out").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Tree(dir_ / "out"), skins);
  EXPECT_NE(r.out.find("failed"), std::string::npos);
  EXPECT_NE(r.out.find(" 0 failed"), std::string::npos) << r.out;

  r = Cli({"put", "-r", (dir_ / "out").string(), "/a/mobile/skins2"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Every folder holds files, so no placeholder was needed.
  EXPECT_EQ(Tree(PhoneFolder("a/mobile/skins2")), skins);

  r = Cli({"get", "-r", "/a/mobile/skins2/", (dir_ / "back").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Tree(dir_ / "back"), skins);
  // The original is untouched.
  EXPECT_EQ(Tree(PhoneFolder("a/mobile/skins")), skins);
}

TEST_F(TreeCopyTest, CliCopiesAWholeVolume) {
  for (const std::string volume : {"/b/", "/b"}) {
    const fs::path out = dir_ / ("volume" + std::to_string(volume.size()));
    const auto r = Cli({"get", "-r", volume, out.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Tree(out), Tree(PhoneFolder("b")));
  }
}

TEST_F(TreeCopyTest, CliRefusesWhatIsNotAFolderAndMakesNothing) {
  const struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"get", "-r", "/a/mobile/nothing", (dir_ / "x").string()}, 1},
      {{"put", "-r", (dir_ / "missing").string(), "/a/mobile/x"}, 1},
      {{"get", "-r", "/a/mobile/skins"}, 2},
      {{"put", "-r", (dir_ / "missing").string()}, 2},
      {{"get", "-r", "a/mobile", (dir_ / "x").string()}, 2},
  };
  for (const auto& c : cases) {
    const auto r = Cli(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[2] << "\n" << r.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "x"));
  EXPECT_FALSE(fs::exists(PhoneFolder("a/mobile/x")));
}

TEST_F(TreeCopyTest, AFaultMidTreeFailsOneFileAndKeepsTheRest) {
  testsupport::PhoneRig rig(phoneDir_);
  rig.Attach();
  rig.config.letter = 'a';
  rig.link.LoadPhoneFileList();
  const auto skins = Tree(PhoneFolder("a/mobile/skins"));
  // The first file in order is Brass/Brass.skn; its read (after open and seek) is refused.
  p2k::virt::Faults faults = rig.phone->GetFaults();
  faults.at = static_cast<int64_t>(rig.phone->ExchangeCount()) + 2;
  faults.atKind = p2k::virt::FaultKind::Refused;
  rig.phone->SetFaults(faults);
  const TreeCopySummary down =
      DownloadTree(rig.link, rig.link.FileList('a'), "/a/mobile/skins", dir_ / "out");
  ASSERT_EQ(down.failures.size(), 1u);
  EXPECT_NE(down.failures[0].find("/a/mobile/skins/Brass/Brass.skn"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "out/Brass/Brass.skn"));
  auto expected = skins;
  expected.erase("Brass/Brass.skn");
  EXPECT_EQ(Tree(dir_ / "out"), expected);
  EXPECT_EQ(down.files, expected.size() - 8);  // the eight skin folders are no files
  EXPECT_FALSE(down.Complete());

}

TEST_F(TreeCopyTest, UploadMakesFoldersAndAPlaceholderOnlyInEmptyOnes) {
  testsupport::PhoneRig rig(phoneDir_);
  rig.Attach();
  rig.link.LoadPhoneFileList();
  WriteFile(dir_ / "up/a.txt", "first");
  WriteFile(dir_ / "up/sub/b.txt", "second");
  WriteFile(dir_ / "up/sub/c.txt", "third");
  fs::create_directories(dir_ / "up/empty");
  p2k::NullStatus status;
  const TreeCopySummary up = UploadTree(rig.link, status, dir_ / "up", "/a/mobile/up");
  EXPECT_TRUE(up.Complete()) << (up.failures.empty() ? "" : up.failures[0]);
  EXPECT_EQ(up.files, 3u);
  EXPECT_EQ(up.bytes, 5u + 6u + 5u);
  EXPECT_EQ(Tree(PhoneFolder("a/mobile/up")),
            (std::map<std::string, std::vector<uint8_t>>{
                {"a.txt", {'f', 'i', 'r', 's', 't'}},
                {"empty/", {}},
                {"empty/brasspane.dir", {'5', '\n'}},
                {"sub/", {}},
                {"sub/b.txt", {'s', 'e', 'c', 'o', 'n', 'd'}},
                {"sub/c.txt", {'t', 'h', 'i', 'r', 'd'}}}));
  // The cached list follows: the new files show without a new listing.
  std::set<std::string> listed;
  rig.link.FileList('a').ForEachEntry([&](const p2k::DirEntry& e) {
    if (e.path.rfind("/a/mobile/up/", 0) == 0) listed.insert(std::string(e.path));
  });
  EXPECT_EQ(listed, (std::set<std::string>{"/a/mobile/up/a.txt", "/a/mobile/up/empty/brasspane.dir",
                                           "/a/mobile/up/sub/b.txt", "/a/mobile/up/sub/c.txt"}));
}

TEST_F(TreeCopyTest, AFailedUploadReportsTheFileAndTheOthersArrive) {
  WriteFile(dir_ / "up/a.txt", "first");
  WriteFile(dir_ / "up/b.txt", "second");
  WriteFile(PhoneFolder("a/mobile/up/a.txt"), "kept");
  testsupport::PhoneRig rig(phoneDir_);
  rig.Attach();
  rig.link.LoadPhoneFileList();
  // The phone refuses every write: nothing arrives, every file is reported, the phone's own file
  // is kept.
  p2k::virt::Faults faults = rig.phone->GetFaults();
  faults.diskFull = true;
  rig.phone->SetFaults(faults);
  p2k::NullStatus status;
  const TreeCopySummary up = UploadTree(rig.link, status, dir_ / "up", "/a/mobile/up");
  EXPECT_EQ(up.files, 0u);
  ASSERT_EQ(up.failures.size(), 2u);
  EXPECT_NE(up.failures[0].find("/a/mobile/up/a.txt"), std::string::npos);
  EXPECT_NE(up.failures[1].find("/a/mobile/up/b.txt"), std::string::npos);
  EXPECT_EQ(*common::ReadWholeFile(PhoneFolder("a/mobile/up/a.txt"), 100),
            (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
  EXPECT_FALSE(fs::exists(PhoneFolder("a/mobile/up/b.txt")));
}

TEST_F(TreeCopyTest, NamesThatCannotBeLocalNamesAreReportedNeverWritten) {
  testsupport::PhoneRig rig(phoneDir_);
  rig.Attach();
  WriteFile(PhoneFolder("a/t/ok.txt"), "ok");
  // A damaged or hostile phone's list: entries that would climb out of the target folder.
  p2k::PhoneFileList list;
  list.Reset(3);
  for (const std::string path : {"/a/t/../../evil", "/a/t/sub/..", "/a/t/ok.txt"}) {
    std::vector<uint8_t> answer(4 + p2k::kDefaultStride, 0);
    p2k::PutBe16(answer.data(), 1);
    std::copy(path.begin(), path.end(), answer.begin() + 4);
    p2k::PutBe32(answer.data() + 4 + p2k::kDefaultStride - 4, path == "/a/t/ok.txt" ? 2 : 4);
    ASSERT_EQ(list.AppendAnswer(answer), 1u);
  }
  const TreeCopySummary down = DownloadTree(rig.link, list, "/a/t", dir_ / "out/t");
  EXPECT_EQ(down.files, 1u);
  EXPECT_EQ(down.failures.size(), 2u);
  EXPECT_EQ(Tree(dir_ / "out"), (std::map<std::string, std::vector<uint8_t>>{
                                    {"t/", {}}, {"t/ok.txt", {'o', 'k'}}}));
  EXPECT_FALSE(fs::exists(dir_ / "evil"));
}

TEST_F(TreeCopyTest, CancelStopsBeforeTheNextFile) {
  testsupport::PhoneRig rig(phoneDir_);
  rig.Attach();
  rig.link.LoadPhoneFileList();
  std::atomic<bool> cancel{true};
  const TreeCopySummary down = DownloadTree(rig.link, rig.link.FileList('a'), "/a/mobile/skins",
                                            dir_ / "out", {&cancel, nullptr});
  EXPECT_TRUE(down.cancelled);
  EXPECT_EQ(down.files, 0u);
  EXPECT_NE(down.Text().find("cancelled"), std::string::npos);
}

// --- Between two local folders ------------------------------------------------------------------

TEST_F(TreeCopyTest, LocalFolderCopiesWholeAndKeepsWhatIsThereUnlessReplacing) {
  const fs::path from = PhoneFolder("a/mobile/skins");
  const auto skins = Tree(from);
  TreeCopySummary s = CopyLocalTree(from, dir_ / "copy", false);
  EXPECT_TRUE(s.Complete()) << s.Text();
  EXPECT_EQ(Tree(dir_ / "copy"), skins);

  // Into a folder that holds files of the same names: kept without `replace`, reported.
  std::string some;  // the first file of the tree
  for (const auto& [name, bytes] : skins)
    if (name.back() != '/') {
      some = name;
      break;
    }
  WriteFile(dir_ / "merge" / some, "mine");
  WriteFile(dir_ / "merge" / "extra.txt", "extra");
  s = CopyLocalTree(from, dir_ / "merge", false);
  ASSERT_EQ(s.failures.size(), 1u);
  EXPECT_NE(s.failures[0].find("exists already, kept"), std::string::npos) << s.failures[0];
  EXPECT_EQ(s.files, skins.size() - 1 - 8);  // all but that file; eight skin folders
  EXPECT_EQ(*common::ReadWholeFile(dir_ / "merge" / some), std::vector<uint8_t>({'m', 'i', 'n', 'e'}));

  // With `replace` the folder holds the source's bytes again; other files stay.
  s = CopyLocalTree(from, dir_ / "merge", true);
  EXPECT_TRUE(s.Complete()) << s.Text();
  auto expected = skins;
  expected["extra.txt"] = {'e', 'x', 't', 'r', 'a'};
  EXPECT_EQ(Tree(dir_ / "merge"), expected);
}

TEST_F(TreeCopyTest, LocalFolderCopyRefusesItselfAndReportsWhatItCannotCopy) {
  WriteFile(dir_ / "src" / "a.txt", "a");
  WriteFile(dir_ / "src" / "sub" / "b.txt", "bb");
  fs::create_symlink(dir_ / "src" / "a.txt", dir_ / "src" / "link");
  ::mkfifo((dir_ / "src" / "fifo").c_str(), 0600);

  // Into itself or below itself: refused before anything is made.
  for (const fs::path& target : {dir_ / "src", dir_ / "src" / "sub" / "deeper", dir_ / "src/."}) {
    const TreeCopySummary s = CopyLocalTree(dir_ / "src", target, false);
    ASSERT_EQ(s.failures.size(), 1u) << target;
    EXPECT_NE(s.failures[0].find("not copied into itself"), std::string::npos) << s.failures[0];
    EXPECT_FALSE(fs::exists(dir_ / "src" / "sub" / "deeper"));
  }
  // A sibling whose name begins like the source's is no part of it.
  TreeCopySummary s = CopyLocalTree(dir_ / "src", dir_ / "src2", false);
  EXPECT_EQ(s.files, 2u);
  EXPECT_EQ(s.bytes, 3u);
  EXPECT_EQ(s.failures.size(), 2u);  // the link and the FIFO, never followed or opened
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "src2" / "link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "src2" / "fifo")));
  EXPECT_EQ(*common::ReadWholeFile(dir_ / "src2" / "sub" / "b.txt"), std::vector<uint8_t>({'b', 'b'}));

  // What is not a folder is no source.
  s = CopyLocalTree(dir_ / "src" / "a.txt", dir_ / "x", false);
  ASSERT_EQ(s.failures.size(), 1u);
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

}  // namespace
}  // namespace brasspane
