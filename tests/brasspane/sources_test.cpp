/*
 * Checks BuildSourceList, which turns phone volumes, a fourth-volume option, local drives and
 * favourites into the source list, with texts taken from the message catalogue. DriveText builds a
 * drive's text by kind. ListLocalDrives reads a mounts file, a sysfs tree and a label folder. The
 * SourceListTest fixture loads the shipped catalogue before each test, and FakeSystem points
 * DriveSources at a fake tree under a temporary folder.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "brasspane/panes/drives.h"
#include "brasspane/panes/source_list.h"
#include "brasspane/settings/catalogue.h"
#include "common/files.h"
#include "tests/support/phone_rig.h"

namespace brasspane {

// Readable failures.
void PrintTo(const SourceItem& i, std::ostream* os) {
  *os << "{\"" << i.text << "\", icon " << static_cast<int>(i.icon) << ", kind "
      << static_cast<int>(i.driveKind) << ", \"" << i.path << "\"}";
}
// Defined in the types' own namespace, outside the anonymous one, so argument-dependent lookup
// lets gtest find these printers.
void PrintTo(const LocalDrive& d, std::ostream* os) {
  *os << "{\"" << d.root << "\", kind " << static_cast<int>(d.kind) << ", \"" << d.label << "\"}";
}

namespace {

namespace fs = std::filesystem;
using Icon = SourceIcon;

class SourceListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(catalogue.LoadMessageCatalogue(testsupport::SourceDir() / "brasspane/resources"), 0);
  }
  // Expectations use catalogue texts by number, so they follow the catalogue file rather than
  // copies of its strings.
  std::string M(int n) const { return catalogue.MessageText(n); }
  MessageCatalogue catalogue;
};

// The first five items are fixed: four phone slots, then the seems slot. Volumes fill the slots in
// order: for "/a /c /g", /c takes M(118) in the second slot, and the slots left over show M(121)
// with the filler icon. Without a phone, the fourth-volume option changes nothing.
TEST_F(SourceListTest, PhoneSlotsAndSeems) {
  using Volumes = std::optional<std::vector<std::string>>;
  const struct Case {
    const char* what;
    Volumes volumes;
    bool fourth;
    std::string fourthVolume;
    std::vector<std::string> texts;
    std::vector<Icon> icons;
  } cases[] = {
      {"no phone", std::nullopt, false, "", {M(116), M(117), M(118), M(119), M(115)},
       {Icon::ProgramIcon, Icon::TemplateHlpIcon, Icon::TemplateHlpIcon, Icon::TemplateHlpIcon, Icon::FillerIcon}},
      {"no phone, option on", std::nullopt, true, "/c", {M(116), M(117), M(118), M(119), M(115)},
       {Icon::ProgramIcon, Icon::TemplateHlpIcon, Icon::TemplateHlpIcon, Icon::TemplateHlpIcon, Icon::FillerIcon}},
      {"/a /b", Volumes{{"/a", "/b"}}, false, "", {M(116), M(117), M(121), M(121), M(115)},
       {Icon::ProgramIcon, Icon::ProgramIcon, Icon::FillerIcon, Icon::FillerIcon, Icon::ProgramIcon}},
      {"/a /c /g", Volumes{{"/a", "/c", "/g"}}, false, "", {M(116), M(118), M(120), M(121), M(115)},
       {Icon::ProgramIcon, Icon::ProgramIcon, Icon::ProgramIcon, Icon::FillerIcon, Icon::ProgramIcon}},
      // Four extra volumes: the seems keep index 4, so the last volume is not offered.
      {"/a /b /c /e /g", Volumes{{"/a", "/b", "/c", "/e", "/g"}}, false, "",
       {M(116), M(117), M(118), M(119), M(115)},
       {Icon::ProgramIcon, Icon::ProgramIcon, Icon::ProgramIcon, Icon::ProgramIcon, Icon::ProgramIcon}},
      {"4th slot /c", Volumes{{"/a", "/b"}}, true, "/c", {M(116), M(117), M(121), "/c  Chosen volume", M(115)},
       {Icon::ProgramIcon, Icon::ProgramIcon, Icon::FillerIcon, Icon::ProgramIcon, Icon::ProgramIcon}},
      {"4th slot over a volume", Volumes{{"/a", "/b", "/c", "/e"}}, true, "/g",
       {M(116), M(117), M(118), "/g  Chosen volume", M(115)},
       {Icon::ProgramIcon, Icon::ProgramIcon, Icon::ProgramIcon, Icon::ProgramIcon, Icon::ProgramIcon}},
      {"4th slot unset", Volumes{{"/a"}}, true, "", {M(116), M(121), M(121), "/a  Chosen volume", M(115)},
       {Icon::ProgramIcon, Icon::FillerIcon, Icon::FillerIcon, Icon::ProgramIcon, Icon::ProgramIcon}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SourceListInput in;
    in.phoneVolumes = c.volumes;
    in.useFourthVolume = c.fourth;
    in.fourthVolume = c.fourthVolume;
    const auto items = BuildSourceList(in, catalogue);
    // With no drives or favourites, only the five fixed items remain.
    ASSERT_EQ(items.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(items[i].text, c.texts[i]) << i;
      EXPECT_EQ(items[i].icon, c.icons[i]) << i;
    }
  }
}

// Drives follow the fixed items from index 5 in the given order, then favourites. A favourite's
// text is "_" before its path.
TEST_F(SourceListTest, DrivesThenFavourites) {
  SourceListInput in;
  in.drives = {{"/", DriveKind::Fixed, "root"}, {"/tmp", DriveKind::RamDisk, ""}};
  in.favourites = {"/home/me/skins"};
  const auto items = BuildSourceList(in, catalogue);
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[5], (SourceItem{"/ root", Icon::DriveIcon, DriveKind::Fixed, "/"}));
  EXPECT_EQ(items[6], (SourceItem{"/tmp" + M(75), Icon::DriveIcon, DriveKind::RamDisk, "/tmp"}));
  // A favourite is a folder: it shows with the folder icon, not the phone's.
  EXPECT_EQ(items[7], (SourceItem{"_/home/me/skins", Icon::DriveIcon, DriveKind::Folder, "/home/me/skins"}));
}

// A fixed drive adds a space and its label, even an empty one ("/data "); a folder shows only its
// path; the other kinds append their catalogue text with no space.
TEST_F(SourceListTest, DriveTextsByKind) {
  const struct {
    LocalDrive drive;
    std::string text;
  } cases[] = {
      {{"/media/me/STICK", DriveKind::Removable, ""}, "/media/me/STICK" + M(73)},
      {{"/data", DriveKind::Fixed, "DATA"}, "/data DATA"},
      {{"/data", DriveKind::Fixed, ""}, "/data "},
      {{"/media/cd", DriveKind::CdRom, ""}, "/media/cd" + M(74)},
      {{"/tmp", DriveKind::RamDisk, ""}, "/tmp" + M(75)},
      {{"/mnt/nfs", DriveKind::Network, ""}, "/mnt/nfs" + M(76)},
      {{"/home/me", DriveKind::Folder, ""}, "/home/me"},
  };
  for (const auto& c : cases) EXPECT_EQ(DriveText(c.drive, catalogue), c.text);
}

// DriveSources is pointed at files under a temporary folder, so ListLocalDrives reads nothing from
// the real system.
class FakeSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    sources.mountsFile = dir / "mounts";
    sources.sysfsRoot = dir / "sys";
    sources.labelsFolder = dir / "by-label";
    sources.home = "/home/me";
    // Disks: sda (fixed, partitions 1-3) and sdb (removable, partition 1), as sysfs links them.
    for (auto [disk, removable] : {std::pair{"sda", "0\n"}, std::pair{"sdb", "1\n"}}) {
      const fs::path d = dir / "sys/devices/pci/block" / disk;
      fs::create_directories(d);
      // Only the removable file tells sda (0) from sdb (1).
      common::WriteFileAtomically(d / "removable", std::string(removable));
      fs::create_directories(dir / "sys/class/block");
      // Entries under class/block are links into the device tree, and the partitions are nested
      // under their disk, as in sysfs.
      fs::create_symlink(d, dir / "sys/class/block" / disk);
      for (int p = 1; p <= 3; ++p) {
        const std::string part = std::string(disk) + std::to_string(p);
        fs::create_directories(d / part);
        fs::create_symlink(d / part, dir / "sys/class/block" / part);
      }
    }
    fs::create_directories(dir / "by-label");
    fs::create_symlink("../../sda1", dir / "by-label/root");
    // The link name carries the escaped "\x20", and the expected label decodes it to "DATA DISK".
    fs::create_symlink("../../sda2", dir / "by-label/DATA\\x20DISK");
  }
  void Mounts(const std::string& text) { ASSERT_TRUE(common::WriteFileAtomically(sources.mountsFile, text)); }
  testsupport::TempDir dir{"drives"};
  DriveSources sources;
};

TEST_F(FakeSystem, MountedFileSystemsByKind) {
  Mounts(
      "/dev/sda1 / ext4 rw,relatime 0 0\n"
      "proc /proc proc rw 0 0\n"
      "sysfs /sys sysfs rw 0 0\n"
      "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
      "devpts /dev/pts devpts rw 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "tmpfs /run/user/1000 tmpfs rw 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n"
      "/dev/sda3 /home/me ext4 rw 0 0\n"
      "/dev/sdb1 /media/me/STICK vfat rw 0 0\n"
      "/dev/sr0 /media/me/CD iso9660 ro 0 0\n"
      "server:/export /mnt/nfs nfs4 rw 0 0\n"
      "me@host: /mnt/ssh fuse.sshfs rw 0 0\n"
      "/dev/sda2 /mnt/My\\040Data ext4 rw 0 0\n"
      "/dev/sda2 /mnt/My\\040Data ext4 rw 0 0\n"
      "broken line\n");
  const std::vector<LocalDrive> expected = {
      {"/", DriveKind::Fixed, "root"},
      {"/home/me", DriveKind::Fixed, ""},
      {"/tmp", DriveKind::RamDisk, ""},
      {"/media/me/STICK", DriveKind::Removable, ""},
      {"/media/me/CD", DriveKind::CdRom, ""},
      {"/mnt/nfs", DriveKind::Network, ""},
      {"/mnt/ssh", DriveKind::Network, ""},
      {"/mnt/My Data", DriveKind::Fixed, "DATA DISK"},
  };
  EXPECT_EQ(ListLocalDrives(sources), expected);
}

// With no mounts file, root remains as a fixed drive without a label and home remains as a folder.
TEST_F(FakeSystem, WithoutMountsRootAndHomeRemain) {
  sources.mountsFile = dir / "absent";
  const std::vector<LocalDrive> expected = {{"/", DriveKind::Fixed, ""}, {"/home/me", DriveKind::Folder, ""}};
  EXPECT_EQ(ListLocalDrives(sources), expected);
}

}  // namespace
}  // namespace brasspane
