/*
 * Builds the list of local drives from a mount table and sysfs. ListLocalDrives reads the mounts
 * file through ParseMountLine and keeps one entry per mount point. It lists the root first and the
 * home folder second, then every other mount that is neither a pseudo file system nor a system
 * mount point. Classify picks each drive's kind from the file system type and, for /dev devices,
 * from the removable flag in sysfs; only fixed devices get a label from udev's label links.
 * DriveText turns a drive into its display text.
 */
#include "brasspane/panes/drives.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace brasspane {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 24> kPseudoTypes = {
    "proc",     "sysfs",     "cgroup",   "cgroup2",  "devpts",     "devtmpfs",
    "mqueue",   "securityfs", "debugfs", "tracefs",  "pstore",     "bpf",
    "configfs", "fusectl",   "hugetlbfs", "autofs",  "binfmt_misc", "efivarfs",
    "selinuxfs", "nsfs",     "rpc_pipefs", "nfsd",   "squashfs",   "fuse.gvfsd-fuse"};
constexpr std::array<std::string_view, 7> kNetworkTypes = {"nfs",   "nfs4",  "cifs",      "smb3",
                                                           "smbfs", "sshfs", "fuse.sshfs"};

template <size_t N>
bool OneOf(const std::array<std::string_view, N>& set, std::string_view value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

bool Below(std::string_view path, std::string_view folder) {
  return path == folder ||
         (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
          path[folder.size()] == '/');
}

// Mount points of the system itself, not of the person.
bool SystemMountPoint(std::string_view mountPoint) {
  // Mounts under /run/media are checked first, since the rest of /run is hidden below.
  if (Below(mountPoint, "/run/media")) return false;
  return Below(mountPoint, "/proc") || Below(mountPoint, "/sys") || Below(mountPoint, "/dev") ||
         Below(mountPoint, "/run") || Below(mountPoint, "/snap");
}

std::string HomeFolder(const DriveSources& sources) {
  if (!sources.home.empty()) return sources.home;
  // The given home is tried first, then HOME, then the current user's passwd entry; the result is
  // empty when all fail.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::array<char, 4096> buffer{};
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    return found->pw_dir;
  return {};
}

// The kernel's name of a block device ("sdb1" for "/dev/sdb1" or a link to it).
std::string DeviceName(const std::string& device) {
  std::error_code ec;
  fs::path path(device);
  if (fs::exists(path, ec)) {
    // Resolves links, so a by-uuid link to /dev/sdb1 gives "sdb1". If that fails, the last part of
    // the given name is used.
    const fs::path real = fs::canonical(path, ec);
    if (!ec) path = real;
  }
  return path.filename().string();
}

bool ReadsOne(const fs::path& file) {
  std::ifstream in(file);
  char c = 0;
  // True only when the first character is '1'; a missing or empty file reads as not removable.
  return in && in.get(c) && c == '1';
}

bool IsRemovable(const DriveSources& sources, const std::string& name) {
  std::error_code ec;
  const fs::path block = sources.sysfsRoot / "class" / "block" / name;
  if (fs::exists(block / "removable", ec)) return ReadsOne(block / "removable");
  // A partition: the flag belongs to the disk that holds it.
  const fs::path real = fs::canonical(block, ec);
  if (!ec && fs::exists(real.parent_path() / "removable", ec))
    return ReadsOne(real.parent_path() / "removable");
  return false;
}

// Undoes the "\xHH" escapes of the names udev gives its label links.
std::string DecodeLabel(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both hex digits are required, so "My\x20Disk" becomes "My Disk" and a cut-off escape is
    // copied as it is.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string LabelOf(const DriveSources& sources, const std::string& name) {
  std::error_code ec;
  for (fs::directory_iterator it(sources.labelsFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code linkError;
    const fs::path target = fs::read_symlink(it->path(), linkError);
    // The link target ends in the kernel name, so its file name is compared. The first match wins,
    // and an unreadable folder gives no label.
    if (!linkError && target.filename() == name) return DecodeLabel(it->path().filename().string());
  }
  return {};
}

LocalDrive Classify(const DriveSources& sources, const MountEntry& mount) {
  LocalDrive drive;
  drive.root = mount.mountPoint;
  // Type checks come before the device check, so network, optical and RAM mounts are never looked
  // up in sysfs.
  if (OneOf(kNetworkTypes, mount.type)) {
    drive.kind = DriveKind::Network;
  } else if (mount.type == "iso9660" || mount.type == "udf") {
    drive.kind = DriveKind::CdRom;
  } else if (mount.type == "tmpfs" || mount.type == "ramfs") {
    drive.kind = DriveKind::RamDisk;
  } else if (mount.device.rfind("/dev/", 0) == 0) {
    const std::string name = DeviceName(mount.device);
    if (IsRemovable(sources, name)) {
      drive.kind = DriveKind::Removable;
    } else {
      drive.kind = DriveKind::Fixed;
      drive.label = LabelOf(sources, name);
    }
  } else if (mount.type == "overlay" || mount.type == "btrfs" || mount.type == "zfs") {
    drive.kind = DriveKind::Fixed;
  } else {
    drive.kind = DriveKind::Folder;
  }
  return drive;
}

}  // namespace

bool ParseMountLine(std::string_view line, MountEntry& out) {
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = 0; i <= line.size(); ++i) {
    // Past the end a blank is fed in, which flushes the last field.
    const char c = i < line.size() ? line[i] : ' ';
    if (c == ' ' || c == '\t') {
      if (!field.empty()) fields.push_back(std::move(field));
      field.clear();
      // Only device, mount point and type are needed; the rest of the line is not read.
      if (fields.size() == 3) break;
    } else if (c == '\\' && i + 3 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '3' &&
               line[i + 2] >= '0' && line[i + 2] <= '7' && line[i + 3] >= '0' &&
               line[i + 3] <= '7') {
      // An octal escape: "\040" gives 0*64 + 4*8 + 0 = 32, a space. The first digit is limited to
      // 0–3, so the value fits in a byte.
      field += static_cast<char>((line[i + 1] - '0') * 64 + (line[i + 2] - '0') * 8 +
                                 (line[i + 3] - '0'));
      i += 3;
    } else {
      field += c;
    }
  }
  if (fields.size() < 3) return false;
  out = {fields[0], fields[1], fields[2]};
  return true;
}

std::vector<LocalDrive> ListLocalDrives(const DriveSources& sources) {
  // Mount points in order of first appearance; a later mount over the same point wins.
  std::vector<MountEntry> mounts;
  std::ifstream in(sources.mountsFile);
  for (std::string line; in && std::getline(in, line);) {
    MountEntry entry;
    // Lines that do not parse, or whose mount point is not absolute, are skipped.
    if (!ParseMountLine(line, entry) || entry.mountPoint.empty() || entry.mountPoint[0] != '/')
      continue;
    auto same = std::find_if(mounts.begin(), mounts.end(), [&](const MountEntry& m) {
      return m.mountPoint == entry.mountPoint;
    });
    // A repeated mount point replaces the earlier entry in place, so it keeps the position of its
    // first appearance.
    if (same != mounts.end())
      *same = entry;
    else
      mounts.push_back(entry);
  }
  auto mountAt = [&](const std::string& point) -> const MountEntry* {
    for (const auto& m : mounts)
      if (m.mountPoint == point) return &m;
    return nullptr;
  };

  std::vector<LocalDrive> drives;
  // The root comes first even without an entry for it, and is then shown as a fixed drive.
  if (const MountEntry* root = mountAt("/"))
    drives.push_back(Classify(sources, *root));
  else
    drives.push_back({"/", DriveKind::Fixed, {}});

  std::string home = HomeFolder(sources);
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  // Trailing slashes are stripped first, so a HOME of "/home/user/" matches the mount point
  // "/home/user". A home of "/" is not listed twice.
  const bool showHome = !home.empty() && home != "/";
  if (showHome) {
    if (const MountEntry* at = mountAt(home))
      drives.push_back(Classify(sources, *at));
    else
      drives.push_back({home, DriveKind::Folder, {}});
  }

  for (const auto& m : mounts) {
    // Root and home were listed above, so they are skipped here to avoid duplicates.
    if (m.mountPoint == "/" || (showHome && m.mountPoint == home)) continue;
    if (OneOf(kPseudoTypes, m.type) || SystemMountPoint(m.mountPoint)) continue;
    drives.push_back(Classify(sources, m));
  }
  return drives;
}

std::string DriveText(const LocalDrive& drive, const p2k::MessageSource& messages) {
  switch (drive.kind) {
    // The other kinds append a message text chosen by number from `messages`.
    case DriveKind::Removable: return drive.root + messages.MessageText(73);
    // A fixed drive shows its label after a blank.
    case DriveKind::Fixed: return drive.root + " " + drive.label;
    case DriveKind::CdRom: return drive.root + messages.MessageText(74);
    case DriveKind::RamDisk: return drive.root + messages.MessageText(75);
    case DriveKind::Network: return drive.root + messages.MessageText(76);
    case DriveKind::Folder: break;
  }
  // A folder shows only its path.
  return drive.root;
}

}  // namespace brasspane
