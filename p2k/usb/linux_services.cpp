/*
 * Finds the phone's serial ports and Motorola-labelled SCSI disks through sysfs, opens device
 * nodes with a short retry for ones udev is still setting up, and talks to a serial port raw at
 * 115200 baud. It also sends the memcard switch over SG_IO, and reads /proc and stat to tell who
 * holds a node and who owns it. The finders return /dev paths that callers hand to the senders.
 * Every sender opens its node through OpenNewNode, so all of them share its retry. No state is
 * kept between calls.
 */
#include "p2k/usb/linux_services.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "common/text.h"
#include "p2k/bus.h"

namespace p2k::linuxsvc {
namespace fs = std::filesystem;

namespace {

// Only the first line is read, with trailing newlines, spaces and carriage returns cut, so a sysfs
// value "22B8\n" becomes "22B8"; a file that cannot be opened gives "".
std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r'))
    line.pop_back();
  return line;
}

// Walks up from a sysfs device folder to the USB device that carries idVendor.
std::string VendorOf(fs::path device) {
  std::error_code ec;
  // Climbs at most eight levels, or until the path is empty, and then returns "", so a tree
  // without any idVendor is never walked up to its root.
  for (int depth = 0; depth < 8 && !device.empty(); ++depth) {
    // Lower-cased so that a sysfs "22B8" compares equal to kMotorolaVendorId.
    if (fs::exists(device / "idVendor", ec)) return common::ToLower(ReadLine(device / "idVendor"));
    device = device.parent_path();
  }
  return {};
}

}  // namespace

std::vector<std::string> FindMotorolaTtys(const fs::path& sysRoot, const fs::path& devRoot) {
  std::vector<std::string> out;
  std::error_code ec;
  const fs::path cls = sysRoot / "class/tty";
  // A missing class/tty folder or a failed step ends the loop, keeping what was found so far.
  for (auto it = fs::directory_iterator(cls, ec); !ec && it != fs::end(it); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // rfind with position 0 is a prefix test: only ttyACM* and ttyUSB* names go on.
    if (name.rfind("ttyACM", 0) != 0 && name.rfind("ttyUSB", 0) != 0) continue;
    // The device link is resolved to its real sysfs folder, so that VendorOf's parent_path steps
    // follow the device tree rather than the link's own folder.
    const fs::path device = fs::canonical(it->path() / "device", ec);
    // A tty without a resolvable device link is skipped; ec is cleared because the loop condition
    // tests the same ec and would otherwise stop the whole scan.
    if (ec) {
      ec.clear();
      continue;
    }
    if (VendorOf(device) == kMotorolaVendorId) out.push_back((devRoot / name).string());
  }
  // Sorted so that the result does not depend on directory order; "ttyACM" names come before
  // "ttyUSB" ones.
  std::sort(out.begin(), out.end());
  return out;
}

int OpenNewNode(const std::string& node, int flags, int settleMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settleMs);
  for (;;) {
    const int fd = ::open(node.c_str(), flags);
    // Success and every error other than EACCES return at once; only a refused access can be udev
    // still at work.
    if (fd >= 0 || errno != EACCES) return fd;
    // udev gives a new node its group and the user's access a moment after the kernel made it:
    // a node changed in the last moments may still be being set up.
    struct stat st{};
    if (::stat(node.c_str(), &st) != 0) return -1;
    // The status change time moves when owner, group or mode change, so it tells how recently udev
    // may have touched the node; it is turned into wall-clock time to compare with now.
    const auto changed = std::chrono::system_clock::from_time_t(st.st_ctim.tv_sec) +
                         std::chrono::nanoseconds(st.st_ctim.tv_nsec);
    const auto age = std::chrono::system_clock::now() - changed;
    // Gives up when the node last changed more than settleMs ago, or when settleMs have passed
    // since the first try. With 1500, a node changed 200 ms ago is retried every 20 ms for up to
    // 1.5 s. errno is set again so the caller sees EACCES whatever the later calls left in it.
    if (age > std::chrono::milliseconds(settleMs) || std::chrono::steady_clock::now() >= deadline) {
      errno = EACCES;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

namespace {

// Opens the port exclusively and raw; -1 when it cannot be opened.
int OpenSerialPort(const std::string& port) {
  // Non-blocking so that the open does not wait on modem lines; writes then rely on WriteAll's
  // EAGAIN handling.
  int fd = OpenNewNode(port, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  ::ioctl(fd, TIOCEXCL);  // not shared
  termios t{};
  // When the attributes cannot be read, the port is used with its settings as they are; the result
  // of tcsetattr is not checked either.
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    // CLOCAL makes modem control lines not matter, and CREAD switches the receiver on, so answers
    // can be read.
    t.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A short write only advances done, and the rest is written in the next round; EINTR simply
    // retries.
    if (n < 0) {
      if (errno == EINTR) continue;
      // The non-blocking port's buffer is full: this waits up to one second for room and then
      // tries again. A poll that times out or fails ends in false.
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 1000) > 0) continue;
      }
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Waits until the written bytes have left the port, so the close that follows does not cut them
  // off.
  tcdrain(fd);
  return true;
}

}  // namespace

bool WriteToSerialPort(const std::string& port, std::span<const uint8_t> bytes) {
  const int fd = OpenSerialPort(port);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, bytes);
  ::close(fd);
  return ok;
}

DeviceBus::TtyOutcome SendAtCommand(const std::string& port, std::span<const uint8_t> bytes,
                                    int listenMs) {
  const int fd = OpenSerialPort(port);
  if (fd < 0) return DeviceBus::TtyOutcome::Failed;
  tcflush(fd, TCIFLUSH);  // what the port said before is no answer
  if (!WriteAll(fd, bytes)) {
    ::close(fd);
    return DeviceBus::TtyOutcome::Failed;
  }
  // The listening time starts after the write, so listenMs is given to the answer alone.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(listenMs);
  bool answered = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    // An interrupted poll retries with the time that is left; a timeout, an error, or an event
    // other than POLLIN ends listening with no answer.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || !(p.revents & POLLIN)) break;
    char buf[64];
    // Any byte counts as an answer. Its content is not looked at, and only one read of up to 64
    // bytes is made.
    if (::read(fd, buf, sizeof buf) > 0) {
      answered = true;
      break;
    }
    break;  // hung up
  }
  ::close(fd);
  return answered ? DeviceBus::TtyOutcome::Answered : DeviceBus::TtyOutcome::Silent;
}

std::vector<std::string> FindMotorolaDisks(const fs::path& sysRoot, const fs::path& devRoot) {
  std::vector<std::string> out;
  // A SCSI device appears both under scsi_generic and under block. Keeping the resolved devices
  // lets the sg entry, scanned first, stand for it, so an sd node is only returned for a device
  // without one.
  std::set<fs::path> seen;  // SCSI devices already taken
  auto scan = [&](const fs::path& cls, const std::string& prefix) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (auto it = fs::directory_iterator(cls, ec); !ec && it != fs::end(it); it.increment(ec))
      entries.push_back(it->path());
    // Sorted within each class so that the order of the result does not depend on directory order.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
      const std::string name = entry.filename().string();
      if (name.rfind(prefix, 0) != 0) continue;
      std::error_code e2;
      const fs::path device = fs::canonical(entry / "device", e2);
      if (e2 || seen.count(device)) continue;
      const std::string vendor = common::ToLower(ReadLine(device / "vendor"));
      const std::string model = common::ToLower(ReadLine(device / "model"));
      // Both strings are lower-cased first, so "MOTOROLA" or "Motorola" in either the vendor or
      // the model matches.
      if (vendor.find("motorola") == std::string::npos &&
          model.find("motorola") == std::string::npos)
        continue;
      seen.insert(device);
      out.push_back((devRoot / name).string());
    }
  };
  scan(sysRoot / "class/scsi_generic", "sg");
  scan(sysRoot / "class/block", "sd");
  return out;
}

sg_io_hdr_t BuildScsiSwitchRequest(uint8_t* cdb12) {
  // The header only points at cdb12, so that buffer must stay alive until the ioctl has run.
  sg_io_hdr_t h;
  std::memset(&h, 0, sizeof h);
  h.interface_id = 'S';
  h.dxfer_direction = SG_DXFER_FROM_DEV;
  h.cmd_len = 12;
  h.mx_sb_len = 0;
  h.dxfer_len = 0;
  h.dxferp = nullptr;
  h.cmdp = cdb12;
  h.sbp = nullptr;
  h.timeout = 25000;
  return h;
}

bool SendScsiSwitchCommand(const std::string& disk, const IoctlFn& ioctlFn) {
  int fd = OpenNewNode(disk, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t cdb[12];
  // The shared command is copied into a local writable buffer because the SG_IO header takes a
  // non-const pointer.
  std::memcpy(cdb, kMemcardSwitchCdb, sizeof cdb);
  sg_io_hdr_t h = BuildScsiSwitchRequest(cdb);
  // An injected function replaces the real ioctl, so tests can see the request. Either result is
  // dropped: once the disk has opened, true is returned.
  if (ioctlFn) ioctlFn(fd, SG_IO, &h);
  else ::ioctl(fd, SG_IO, &h);
  ::close(fd);
  return true;
}

std::vector<NodeHolder> FindNodeHolders(const std::string& node, int exceptPid,
                                        const fs::path& procRoot) {
  std::vector<NodeHolder> out;
  if (node.empty()) return out;
  // The node's file: a link of /proc/PID/fd leads to it (a tty's node may be a link itself).
  struct stat nodeStat{};
  // When the node cannot be stat'ed here, matching falls back to comparing the link text with the
  // node's path.
  const bool haveNode = ::stat(node.c_str(), &nodeStat) == 0;
  std::error_code ec;
  int processes = 0;
  for (auto it = fs::directory_iterator(procRoot, ec); !ec && it != fs::end(it) && processes < 32768;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only all-digit names in /proc are processes; the counter bounds the scan at 32768 of them.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    ++processes;
    const int pid = std::atoi(name.c_str());
    if (pid == exceptPid) continue;
    std::error_code e2;
    int fds = 0;
    bool holds = false;
    for (auto fd = fs::directory_iterator(it->path() / "fd", e2); !e2 && fd != fs::end(fd) && fds < 4096;
         fd.increment(e2), ++fds) {
      char target[4096];
      // readlink does not terminate the text, so the length n builds the string. Links that cannot
      // be read, such as those of other users' processes, are skipped.
      const ssize_t n = ::readlink(fd->path().c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      const std::string link(target, static_cast<size_t>(n));
      struct stat fdStat{};
      // Names alone can mislead (a private /dev of a container or test bed ends with the same
      // path), so a link counts when it names the node or, after following it, is the same file.
      if ((link == node && !haveNode) ||
          (haveNode && link.front() == '/' && ::stat(fd->path().c_str(), &fdStat) == 0 &&
           fdStat.st_dev == nodeStat.st_dev && fdStat.st_ino == nodeStat.st_ino)) {
        holds = true;
        break;
      }
    }
    if (holds) out.push_back({pid, ReadLine(it->path() / "comm")});
  }
  // Sorted by pid so that the message lists holders in a stable order.
  std::sort(out.begin(), out.end(), [](const NodeHolder& a, const NodeHolder& b) { return a.pid < b.pid; });
  return out;
}

std::string HolderNames(const std::vector<NodeHolder>& holders) {
  std::string text;
  for (const NodeHolder& h : holders)
    text += (text.empty() ? "" : ", ") + (h.name.empty() ? std::string("a program") : h.name) +
            " (pid " + std::to_string(h.pid) + ")";
  return text;
}

std::string NodeOwnership(const std::string& node) {
  struct stat st{};
  if (::stat(node.c_str(), &st) != 0) return {};
  std::string owner = std::to_string(st.st_uid), groupName = std::to_string(st.st_gid);
  // The numeric id stays when no user or group name is known for it.
  if (const passwd* pw = ::getpwuid(st.st_uid)) owner = pw->pw_name;
  if (const struct group* gr = ::getgrgid(st.st_gid)) groupName = gr->gr_name;
  char mode[8];
  // Masked to permission, setuid, setgid and sticky bits and printed as four octal digits, such as
  // 0660.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return "owner " + owner + ", group " + groupName + ", mode " + mode;
}

}  // namespace p2k::linuxsvc
