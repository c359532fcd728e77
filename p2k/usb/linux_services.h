// Linux services behind device discovery: the phone's serial port found through sysfs, the AT
// command written through termios, and the SCSI mode switch sent with SG_IO to memcard-mode
// disks. sysfs and /dev roots and the ioctl are injectable so that tests run on fake trees.
#pragma once

#include <scsi/sg.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "p2k/bus.h"

namespace p2k::linuxsvc {

inline constexpr const char* kMotorolaVendorId = "22b8";

// /dev paths of the ttys (ttyACM*, ttyUSB*) that belong to a USB device of vendor 0x22B8.
std::vector<std::string> FindMotorolaTtys(const std::filesystem::path& sysRoot = "/sys",
                                          const std::filesystem::path& devRoot = "/dev");

// open(2) of a device node that may have just appeared: refused access is tried again for a
// moment while the node's status changed less than `settleMs` ago (udev sets a new node's group
// and access after the kernel made it). -1 with errno set when it cannot be opened.
int OpenNewNode(const std::string& node, int flags, int settleMs = 1500);

// Opens the port exclusively, sets it raw and writes the bytes. False when it cannot be opened or
// written.
bool WriteToSerialPort(const std::string& port, std::span<const uint8_t> bytes);

// Writes the bytes like WriteToSerialPort, then listens up to `listenMs` for any answer (a modem
// answers an AT command with "OK" or "ERROR"; either tells that a modem is there).
DeviceBus::TtyOutcome SendAtCommand(const std::string& port, std::span<const uint8_t> bytes,
                                    int listenMs);

// /dev paths of the SCSI generic devices (or, for disks without one, the block devices) whose
// sysfs vendor or model contains "motorola" in any case, each SCSI device once.
std::vector<std::string> FindMotorolaDisks(const std::filesystem::path& sysRoot = "/sys",
                                           const std::filesystem::path& devRoot = "/dev");

// The SG_IO request of the memcard switch: 12-byte command, data in, no data, no sense,
// 25 seconds.
sg_io_hdr_t BuildScsiSwitchRequest(uint8_t* cdb12);

// A process that has a device node open.
struct NodeHolder {
  int pid = 0;
  std::string name;  // its command name (/proc/PID/comm)
};
// The processes (other than `exceptPid`) with `node` open, from /proc/*/fd. Processes of other
// users cannot be looked into without privileges: they are missed. Bounded: at most 32768
// processes and 4096 descriptors each are looked at. A link that ends in `node` counts (an
// emulated node lives below the emulation's root).
std::vector<NodeHolder> FindNodeHolders(const std::string& node, int exceptPid = -1,
                                        const std::filesystem::path& procRoot = "/proc");
// "brasspane-cli (pid 1234)", several joined by ", "; "" for none.
std::string HolderNames(const std::vector<NodeHolder>& holders);
// "owner root, group plugdev, mode 0664" of a node; "" when it cannot be looked at.
std::string NodeOwnership(const std::string& node);

using IoctlFn = std::function<int(int fd, unsigned long request, void* arg)>;
// Opens the disk and sends the switch command; the outcome is not examined. False only when the
// disk cannot be opened.
bool SendScsiSwitchCommand(const std::string& disk, const IoctlFn& ioctlFn = {});

}  // namespace p2k::linuxsvc
