// Where phones are found: the USB bus of the machine (libusb, sysfs, serial ports, SCSI disks)
// or the virtual bus of virtual phones. Discovery and attachment work on this interface only.
#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "p2k/device.h"

namespace p2k {

class DeviceBus {
 public:
  // An interface of a Motorola device that may be the phone's test-command interface.
  struct Candidate {
    std::string path;         // where it lives ("usb:1-2:8", "virtual:/path/to/phone")
    int interfaceNumber = 0;  // its USB interface number
  };

  virtual ~DeviceBus() = default;
  virtual std::vector<Candidate> Interfaces() = 0;
  // Opens an interface for requests; nullptr when it cannot be opened.
  virtual std::shared_ptr<P2kDevice> Open(const Candidate& candidate) = 0;
  // Serial ports of phones in AT mode.
  virtual std::vector<std::string> PhoneTtys() = 0;
  virtual bool WriteTty(const std::string& port, std::span<const uint8_t> bytes) = 0;
  // Disks of phones in memcard mode, and the SCSI command that switches one to P2K mode.
  virtual std::vector<std::string> MemcardDisks() = 0;
  virtual void SendScsiSwitch(const std::string& disk) = 0;
  // Blocks until the candidate's device has gone (true) or `stop` is set (false).
  virtual bool WaitForRemoval(const Candidate& candidate, const std::atomic<bool>& stop) = 0;
  virtual std::string Describe() const = 0;

  // Why the last Open failed, when the person can do something about it; reading it clears it.
  struct OpenProblem {
    enum Kind { None, NotPermitted, Held, Other } kind = None;
    std::string device;  // the device it concerns, one per enumeration ("1-2@5": port, address)
    std::string text;    // the sentence for the person, with what to do
  };
  virtual OpenProblem TakeOpenProblem() { return {}; }

  // Motorola devices whose serial port or disk is still to come: a modem (AT mode) whose tty
  // the kernel has not made yet, a disk (memcard mode) not scanned yet. Discovery waits a
  // moment for them rather than until its next look.
  struct Awaited {
    bool tty = false;
    bool disk = false;
  };
  virtual Awaited AwaitedPorts() { return {}; }

  // Sends an AT command to a serial port and listens up to `listenMs` for an answer.
  enum class TtyOutcome { Failed, Silent, Answered };
  virtual TtyOutcome SendAtCommand(const std::string& port, std::span<const uint8_t> command,
                                   int listenMs) {
    (void)listenMs;
    return WriteTty(port, command) ? TtyOutcome::Silent : TtyOutcome::Failed;
  }

  // Arrival notification (USB hot-plug). ArrivalCount counts devices that arrived;
  // WaitForArrival blocks up to `ms` until the count differs from `seen` (true) or `stop` is
  // set. A bus without notification returns false at once and discovery paces its retries by
  // its clock.
  virtual uint64_t ArrivalCount() const { return 0; }
  virtual bool WaitForArrival(uint64_t seen, int ms, const std::atomic<bool>& stop) {
    (void)seen, (void)ms, (void)stop;
    return false;
  }
  virtual bool HasArrivalEvents() const { return false; }
};

// The 12 command bytes that switch a phone from memcard mode to P2K mode.
inline constexpr uint8_t kMemcardSwitchCdb[12] = {0xD6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0};

}  // namespace p2k
