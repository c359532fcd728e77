// A virtual phone presented as a USB device to the real libusb of this process and its children,
// through umockdev: emulated sysfs and /dev/bus/usb nodes whose usbdevfs ioctls (URB submit, reap
// and discard, claim and release) are answered from the virtual phone.
//
// What the device shows, by the phone's mode:
//   P2K mode  vendor 0x22B8, one configuration with the phone's test-command interface (vendor
//             class, its number and name from phone.ini); a P2k05 phone adds a bulk IN and a bulk
//             OUT endpoint to it. Control transfers to the interface and bulk transfers go to the
//             phone's driver requests; string descriptor requests are answered here.
//   AT mode   vendor 0x22B8 with a CDC ACM interface and, a moment later (as the kernel makes a
//             ttyACM after the device), its tty: a pseudo-terminal. Writing "at+mode=8\r\n" to it
//             gets "OK\r\n", and the phone comes back in P2K mode shortly after, as a new device.
//   memcard   vendor 0x22B8 with a mass-storage interface and, a moment later, its disk: a SCSI
//             device of vendor "Motorola" with a block node whose SG_IO takes the switch command;
//             the phone then comes back in P2K mode, as a new device.
//   otherwise nothing is plugged in.
// As the kernel's usbfs: each open file of the node has its own URBs and claims; a second file's
// claim of a claimed interface (or a transfer to it) fails with EBUSY, so two programs on one
// phone behave as on a real bus.
// The phone's own changes (switch to AT mode, restart, unplug faults) re-enumerate the device the
// way a phone does: the old device leaves, a new one with a new address arrives.
//
// Rules umockdev sets: the emulation must exist before the process's first libusb_init, there is
// one per process, and the process links libumockdev-preload (children get it through
// LD_PRELOAD; see PreloadLibrary). The ioctl handler runs on umockdev's own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "p2k/virtual/virtual_phone.h"

namespace p2k::virt {

class UsbEmulation {
 public:
  struct Options {
    int atSwitchDelayMs = 300;  // from "at+mode=8" to the phone's return in P2K mode
    int reenumerateMs = 50;     // a phone that left comes back (new mode) after this long
    int ttyDelayMs = 40;        // from the modem's arrival to its tty
    int diskDelayMs = 60;       // from the disk's arrival to its SCSI device and block node
    int memcardSwitchDelayMs = 100;  // from the SCSI switch to the phone's return in P2K mode
    int nodeMode = -1;          // permissions of the USB device nodes (-1: as made); with it,
                                // programs of every user may use the emulated bus (the nodes
                                // stay root's), as a test of permissions needs
  };
  UsbEmulation();
  explicit UsbEmulation(Options options);
  ~UsbEmulation();
  UsbEmulation(const UsbEmulation&) = delete;
  UsbEmulation& operator=(const UsbEmulation&) = delete;

  // False when umockdev could not make its testbed (the reason in Error()).
  bool Ok() const;
  const std::string& Error() const { return error_; }
  // The testbed's root (UMOCKDEV_DIR for children).
  std::string RootDir() const;

  // Connects the phone's cable: the phone shows up in its current mode. One phone at a time.
  void Plug(std::shared_ptr<VirtualPhone> phone);
  // Pulls the cable: the device leaves at once; transfers in flight end with "no device".
  void Unplug();
  // Blocks until the device presented matches the phone's mode and cable (after a change), or
  // until `timeoutMs`; true when settled.
  bool WaitSettled(int timeoutMs);

  // Faults of the bus rather than of the phone, for tests.
  void SetInterfaceBusy(bool busy);  // claiming the interface fails with EBUSY
  void SetBulkInZeroLength(bool on);  // every bulk IN completes with 0 bytes

  // How often a device arrived (each plug and each re-enumeration counts).
  int Arrivals() const { return arrivals_.load(); }
  // The tty of the phone in AT mode ("" when none).
  std::string TtyNode() const;
  // The block node of the phone in memcard mode ("" when none).
  std::string DiskNode() const;
  // The USB device node of the device shown ("/dev/bus/usb/001/002"; "" when none).
  std::string DeviceNode() const;

  // The file name of umockdev's preload library, for LD_PRELOAD of child processes.
  static const char* PreloadLibrary() { return "libumockdev-preload.so.0"; }

  struct Impl;

 private:
  void Supervise();

  std::string error_;
  std::unique_ptr<Impl> impl_;
  std::atomic<int> arrivals_{0};
  std::thread supervisor_;
};

}  // namespace p2k::virt
