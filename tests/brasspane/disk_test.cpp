// Backups and folder copies on the disks people carry: an exFAT and a FAT image, made with
// mkfs and mounted through FUSE (exfat-fuse over a loop device, fusefat), which fold upper and
// lower case together and refuse "?" as USB sticks do. These tests need root, /dev/fuse, a free
// loop device and the tools scripts/setup installs; without them they are skipped with the
// reason. Every disk is unmounted and its loop device detached at the end, also when a test fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "brasspane/backup/backup.h"
#include "common/files.h"
#include "tests/support/brasspane_cli.h"
#include "tests/support/phone_rig.h"

namespace brasspane::backup {
namespace {

namespace fs = std::filesystem;
using testsupport::Pattern;
using testsupport::TempDir;

bool OnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string dirs = std::string(path ? path : "") + ":/usr/sbin:/sbin";
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    if (end > pos && ::access((dirs.substr(pos, end - pos) + "/" + tool).c_str(), X_OK) == 0)
      return true;
    pos = end + 1;
  }
  return false;
}

// Runs a command line of the test's own making; its output goes to `log`.
bool Shell(const std::string& command, const fs::path& log) {
  return std::system((command + " >>'" + log.string() + "' 2>&1").c_str()) == 0;
}

// An image file with a file system, mounted at a folder of the test.
class Disk {
 public:
  enum Kind { kExfat, kFat };
  static std::string Name(Kind kind) { return kind == kExfat ? "exFAT" : "FAT"; }

  // "" when the disk is mounted; otherwise why it cannot be.
  std::string Make(Kind kind, const fs::path& folder, int megabytes) {
    kind_ = kind;
    image_ = folder / "disk.img";
    dir_ = folder / "mnt";
    log_ = folder / "disk.log";
    fs::create_directories(dir_);
    if (::geteuid() != 0) return "needs root to mount a disk image";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "needs /dev/fuse";
    const std::vector<std::string> tools =
        kind == kExfat ? std::vector<std::string>{"mkfs.exfat", "mount.exfat-fuse", "losetup"}
                       : std::vector<std::string>{"mkfs.vfat", "fusefat"};
    for (const auto& t : tools)
      if (!OnPath(t)) return "needs " + t + " (scripts/setup installs it)";
    if (!Shell("truncate -s " + std::to_string(megabytes) + "M '" + image_.string() + "'", log_) ||
        !Shell((kind == kExfat ? "mkfs.exfat '" : "mkfs.vfat '") + image_.string() + "'", log_))
      return "cannot make the " + Name(kind) + " image (" + log_.string() + ")";
    if (kind == kExfat) {
      FILE* p = ::popen(("losetup -f --show '" + image_.string() + "' 2>>'" + log_.string() + "'").c_str(), "r");
      char line[256] = {};
      if (p && std::fgets(line, sizeof line, p)) loop_ = line;
      if (p) ::pclose(p);
      while (!loop_.empty() && (loop_.back() == '\n' || loop_.back() == ' ')) loop_.pop_back();
      if (loop_.empty()) return "no free loop device";
    }
    if (!Mount(false)) return "cannot mount the " + Name(kind) + " image (" + log_.string() + ")";
    return "";
  }
  ~Disk() {
    Unmount();
    if (!loop_.empty()) Shell("losetup -d '" + loop_ + "'", log_);
  }
  bool Remount(bool readOnly) {
    Unmount();
    return Mount(readOnly);
  }
  const fs::path& Dir() const { return dir_; }

 private:
  bool Mount(bool readOnly) {
    const std::string options = readOnly ? "-o ro " : (kind_ == kFat ? "-o rw+ " : "");
    mounted_ = kind_ == kExfat
                   ? Shell("mount.exfat-fuse " + options + "'" + loop_ + "' '" + dir_.string() + "'", log_)
                   : Shell("fusefat " + options + "'" + image_.string() + "' '" + dir_.string() + "'", log_);
    return mounted_;
  }
  void Unmount() {
    if (mounted_) Shell("umount '" + dir_.string() + "'", log_);
    mounted_ = false;
  }

  Kind kind_ = kExfat;
  fs::path image_, dir_, log_;
  std::string loop_;
  bool mounted_ = false;
};

// A phone file (written directly: a name near the limit leaves no room for a temporary name).
void Put(const fs::path& root, const std::string& key, const std::vector<uint8_t>& bytes) {
  fs::create_directories((root / key).parent_path());
  std::ofstream out(root / key, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << key;
}

class Notes final : public RunObserver {
 public:
  void Note(const std::string& line) override { lines.push_back(line); }
  void Progress(uint64_t, uint64_t, const std::string& current) override {
    if (current.rfind("/a/", 0) == 0) ++filesStarted;
  }
  std::vector<std::string> lines;
  size_t filesStarted = 0;
};

// The phone files a stick cannot hold under their own names.
const std::vector<std::string>& HardNames() {
  static const std::vector<std::string> names = {
      "Case.txt", "case.txt", "CASE.TXT", "a?b", "x:y*z", "q\"<>|\\", "dot.", "space ",
      "CON.txt", std::string(253, 'n'), "Music/x.mp3", "music/y.mp3",  // "/a/h/" + 253 bytes: 258
  };
  return names;
}

class StickBackup : public ::testing::TestWithParam<Disk::Kind> {
 protected:
  void SetUp() override {
    if (const std::string why = disk_.Make(GetParam(), dir_.path(), 32); !why.empty())
      GTEST_SKIP() << "not run on " << Disk::Name(GetParam()) << ": " << why;
    phone_ = testsupport::MakePhone(dir_.path(), "p2k05");
    for (uint32_t i = 0; i < HardNames().size(); ++i)
      Put(phone_, "volumes/a/h/" + HardNames()[i], Pattern(100 + i * 7, i));
  }
  std::map<std::string, std::vector<uint8_t>> Files() const {
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto& e : fs::recursive_directory_iterator(phone_ / "volumes"))
      if (e.is_regular_file()) out[fs::relative(e.path(), phone_).string()] = *common::ReadWholeFile(e.path());
    return out;
  }
  TempDir dir_{"stick"};
  Disk disk_;
  fs::path phone_;
};

TEST_P(StickBackup, EveryNameBacksUpAndRestoresByteForByte) {
  const auto original = Files();
  const fs::path backup = disk_.Dir() / "backup";
  testsupport::PhoneRig rig(phone_);
  rig.Attach();
  Notes notes;
  BackupOptions options;
  options.seems = std::vector<uint16_t>{0x0117};
  const Summary s = RunBackup(rig.link, backup, options, notes);
  ASSERT_TRUE(s.complete) << (s.failures.empty() ? s.refusal : s.failures[0]);
  EXPECT_EQ(s.files, HardNames().size());
  std::vector<std::string> problems;
  EXPECT_TRUE(VerifyBackup(backup, problems, notes).complete) << (problems.empty() ? "" : problems[0]);

  // The phone loses them all; the stick puts them back.
  fs::remove_all(phone_ / "volumes/a/h");
  const Comparison c = RunCompare(rig.link, backup, Parts::All, notes);
  ASSERT_TRUE(c.summary.complete) << c.summary.refusal;
  const RestorePlan plan = PlanRestore(rig.link, backup, c, false);
  ASSERT_TRUE(plan.refusal.empty()) << plan.refusal;
  EXPECT_EQ(plan.steps.size(), HardNames().size());
  const Summary r = RunRestore(rig.link, backup, c, plan, notes);
  EXPECT_TRUE(r.complete) << (r.failures.empty() ? "" : r.failures[0]);
  EXPECT_EQ(Files(), original);
}

TEST_P(StickBackup, AFolderCopyReportsWhatTheStickCannotKeepApart) {
  const fs::path home = testsupport::MakeBrasspaneHome(dir_.path());
  const auto r = testsupport::RunCli(home, phone_, {"get", "-r", "/a/h", (disk_.Dir() / "copy").string()});
  EXPECT_EQ(r.code, 1);
  // The first of the names that meet is kept whole; the others are named, never merged.
  EXPECT_EQ(*common::ReadWholeFile(disk_.Dir() / "copy/CASE.TXT"), Pattern(100 + 2 * 7, 2));
  for (const std::string name : {"/a/h/Case.txt", "/a/h/case.txt"})
    EXPECT_NE(r.err.find(name + ": this disk does not tell its name from \"CASE.TXT\""), std::string::npos)
        << r.err;
  EXPECT_NE(r.err.find("a?b: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(FAT, exFAT and NTFS disks refuse the characters"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find(" failed"), std::string::npos);
  EXPECT_EQ(r.out.find(" 0 failed"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Disks, StickBackup, ::testing::Values(Disk::kExfat, Disk::kFat),
                         [](const auto& info) { return Disk::Name(info.param); });

TEST(SmallStick, ABackupStopsAtTheFirstFullDiskAndARestoreNeedsAWritableFolder) {
  TempDir dir("small-stick");
  Disk disk;
  if (const std::string why = disk.Make(Disk::kExfat, dir.path(), 4); !why.empty())
    GTEST_SKIP() << "not run: " << why;
  const fs::path phone = testsupport::MakePhone(dir.path(), "p2k05");
  for (int i = 0; i < 20; ++i) Put(phone, "volumes/a/f" + std::to_string(10 + i), Pattern(200000, i));
  testsupport::PhoneRig rig(phone);
  rig.Attach();
  Notes notes;
  BackupOptions options;
  options.seems = std::vector<uint16_t>{0x0117};
  const Summary full = RunBackup(rig.link, disk.Dir() / "backup", options, notes);
  EXPECT_FALSE(full.complete);
  ASSERT_EQ(full.failures.size(), 1u);
  EXPECT_NE(full.failures[0].find("is full"), std::string::npos) << full.failures[0];
  EXPECT_NE(full.failures[0].find("the backup stops here"), std::string::npos);
  // Stopped there: no file was read after the one that did not fit.
  EXPECT_LT(full.files, 19u);
  EXPECT_EQ(notes.filesStarted, full.files + 1);

  // A complete backup on a stick that is mounted read-only now: the plan refuses at once.
  fs::remove_all(disk.Dir() / "backup");
  for (int i = 5; i < 20; ++i) fs::remove(phone / ("volumes/a/f" + std::to_string(10 + i)));
  ASSERT_TRUE(RunBackup(rig.link, disk.Dir() / "backup", options, notes).complete);
  ASSERT_TRUE(disk.Remount(true));
  Put(phone, "volumes/a/f10", Pattern(200000, 99));
  const Comparison c = RunCompare(rig.link, disk.Dir() / "backup", Parts::All, notes);
  ASSERT_TRUE(c.summary.complete) << c.summary.refusal;
  const RestorePlan plan = PlanRestore(rig.link, disk.Dir() / "backup", c, false);
  EXPECT_NE(plan.refusal.find("the backup folder cannot take the copies"), std::string::npos)
      << plan.refusal;
  EXPECT_EQ(*common::ReadWholeFile(phone / "volumes/a/f10"), Pattern(200000, 99));
}

}  // namespace
}  // namespace brasspane::backup
