// A bus of virtual phones for tests and the demo. Each phone may be present in P2K mode, absent,
// in AT mode (behind a pseudo-terminal that answers "OK" to "at+mode=8\r\n" and switches the
// phone to P2K mode shortly after), or in memcard mode (a disk that the SCSI switch command puts
// in P2K mode). A phone that goes to AT mode on its own (the host's "switch to AT mode" request)
// gets its pseudo-terminal when the serial ports are next looked for.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "p2k/bus.h"
#include "p2k/virtual/virtual_phone.h"

namespace p2k::virt {

class VirtualBus final : public DeviceBus {
 public:
  // `switchDelayMs`: how long a phone in AT mode takes to come back in P2K mode.
  explicit VirtualBus(int switchDelayMs = 300);
  ~VirtualBus() override;

  void AddPhone(std::shared_ptr<VirtualPhone> phone);
  const std::vector<std::shared_ptr<VirtualPhone>>& Phones() const { return phones_; }
  // Puts a phone in a mode (AT mode gets a pseudo-terminal); wakes waiters.
  void SetMode(const std::shared_ptr<VirtualPhone>& phone, Mode mode);
  // Disks that received the switch command, in order (for tests).
  std::vector<std::string> ScsiLog() const;

  std::vector<Candidate> Interfaces() override;
  std::shared_ptr<P2kDevice> Open(const Candidate& candidate) override;
  std::vector<std::string> PhoneTtys() override;
  bool WriteTty(const std::string& port, std::span<const uint8_t> bytes) override;
  TtyOutcome SendAtCommand(const std::string& port, std::span<const uint8_t> command,
                           int listenMs) override;
  std::vector<std::string> MemcardDisks() override;
  void SendScsiSwitch(const std::string& disk) override;
  bool WaitForRemoval(const Candidate& candidate, const std::atomic<bool>& stop) override;
  std::string Describe() const override { return "virtual bus"; }

 private:
  struct Tty {
    int master = -1;
    std::string slavePath;
    std::thread reader;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};  // the phone took the switch; this tty is finished
  };
  std::shared_ptr<VirtualPhone> Find(const std::string& path) const;
  void OpenTty(const std::shared_ptr<VirtualPhone>& phone);
  void CloseTty(VirtualPhone* phone);

  const int switchDelayMs_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<VirtualPhone>> phones_;
  std::map<VirtualPhone*, std::unique_ptr<Tty>> ttys_;
  std::vector<std::string> scsiLog_;
};

}  // namespace p2k::virt
