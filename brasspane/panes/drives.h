// The local "drives" of the source lists: "/", the home folder, then the mounted file systems
// a person may want to copy to or from.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "p2k/messages.h"

namespace brasspane {

enum class DriveKind {
  Fixed,      // a disk: root path, " " and its label
  Removable,  // message 73
  CdRom,      // message 74
  RamDisk,    // message 75
  Network,    // message 76
  Folder,     // the root path alone (the home folder, or a file system of no known kind)
};

struct LocalDrive {
  std::string root;   // mount point
  DriveKind kind = DriveKind::Folder;
  std::string label;  // of a fixed disk; empty when it has none
  bool operator==(const LocalDrive&) const = default;
};

// Where the drives are read from; a test points these at a fake tree.
struct DriveSources {
  std::filesystem::path mountsFile = "/proc/self/mounts";
  std::filesystem::path sysfsRoot = "/sys";                 // .../class/block/NAME/removable
  std::filesystem::path labelsFolder = "/dev/disk/by-label";
  std::string home;  // empty: $HOME, else the user's home from the password database
};

// "/" first, then the home folder (unless it is "/"), then every other mount point in the order of
// the mounts file. Pseudo file systems (proc, sysfs, cgroup, devpts, ...) and the system's own
// mount points below /proc, /sys, /dev and /run (except /run/media) are left out; a mount point
// is listed once. Kinds: nfs, nfs4, cifs, smb3, smbfs, sshfs, fuse.sshfs are network;
// iso9660 and udf CD-ROM; tmpfs and ramfs RAM disk; a block device whose sysfs "removable" is 1
// removable; other block devices fixed with the label found in the labels folder. "/" and the home
// folder take the kind of the mount they are the root of; otherwise "/" is fixed and the home
// folder a plain folder. A missing or unreadable mounts file gives "/" and the home folder.
std::vector<LocalDrive> ListLocalDrives(const DriveSources& sources = {});

// Text of a drive item: the root path followed by, per kind, message 73 (removable),
// " " + label (fixed), 74 (CD-ROM), 75 (RAM disk), 76 (network), nothing (folder).
std::string DriveText(const LocalDrive& drive, const p2k::MessageSource& messages);

// One line of a mounts file split into its fields, with the octal escapes (\040 for a blank)
// undone. False for a line with fewer than three fields.
struct MountEntry {
  std::string device, mountPoint, type;
};
bool ParseMountLine(std::string_view line, MountEntry& out);

}  // namespace brasspane
