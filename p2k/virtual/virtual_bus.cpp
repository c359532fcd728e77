/*
 * Presents virtual phones as a device bus: phones in P2K mode are listed and opened as devices,
 * phones in AT mode get a pseudo-terminal, and phones in memcard mode are listed as disks. Each
 * name is a prefix followed by the phone's folder, and lookups rebuild it the same way. A reader
 * thread per terminal waits for "at+mode=8\r\n", answers OK and switches its phone back to P2K
 * mode after the configured delay. Mode changes notify changed_, which wakes WaitForRemoval.
 */
#include "p2k/virtual/virtual_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "p2k/usb/linux_services.h"

namespace p2k::virt {
namespace {

constexpr const char* kPathPrefix = "virtual:";
constexpr const char* kDiskPrefix = "virtual-memcard:";

}  // namespace

VirtualBus::VirtualBus(int switchDelayMs) : switchDelayMs_(switchDelayMs) {}

// The phones are collected under the lock and closed outside it, because CloseTty takes mutex_
// itself.
VirtualBus::~VirtualBus() {
  std::vector<VirtualPhone*> open;
  {
    std::lock_guard lock(mutex_);
    for (auto& [phone, tty] : ttys_) open.push_back(phone);
  }
  for (auto* p : open) CloseTty(p);
}

void VirtualBus::AddPhone(std::shared_ptr<VirtualPhone> phone) {
  {
    std::lock_guard lock(mutex_);
    phones_.push_back(phone);
  }
  // OpenTty is called outside the lock because it takes mutex_ when it stores the terminal.
  if (phone->GetMode() == Mode::At) OpenTty(phone);
  changed_.notify_all();
}

void VirtualBus::SetMode(const std::shared_ptr<VirtualPhone>& phone, Mode mode) {
  // The old terminal is closed, and its reader joined, before the mode changes, so that no reader
  // can switch the phone after this call.
  CloseTty(phone.get());
  phone->SetMode(mode);
  if (mode == Mode::At) OpenTty(phone);
  changed_.notify_all();
}

std::vector<std::string> VirtualBus::ScsiLog() const {
  std::lock_guard lock(mutex_);
  return scsiLog_;
}

std::shared_ptr<VirtualPhone> VirtualBus::Find(const std::string& path) const {
  std::lock_guard lock(mutex_);
  for (const auto& p : phones_)
    if (kPathPrefix + p->Folder().string() == path) return p;
  return nullptr;
}

std::vector<DeviceBus::Candidate> VirtualBus::Interfaces() {
  std::vector<Candidate> out;
  std::lock_guard lock(mutex_);
  for (const auto& p : phones_)
    if (p->GetMode() == Mode::P2k)
      out.push_back({kPathPrefix + p->Folder().string(), p->InterfaceNumber()});
  return out;
}

// The phone itself serves as the device; it is null once the phone has left P2K mode or its path
// is unknown.
std::shared_ptr<P2kDevice> VirtualBus::Open(const Candidate& candidate) {
  auto phone = Find(candidate.path);
  if (!phone || phone->GetMode() != Mode::P2k) return nullptr;
  return phone;
}

void VirtualBus::OpenTty(const std::shared_ptr<VirtualPhone>& phone) {
  auto tty = std::make_unique<Tty>();
  int slave = -1;
  char name[256] = {};
  // On failure the phone has no terminal entry, so a later PhoneTtys call tries again.
  if (::openpty(&tty->master, &slave, name, nullptr, nullptr) != 0) return;
  termios t{};
  if (tcgetattr(slave, &t) == 0) {
    // Raw mode turns off echo and CR/NL translation, so the reader sees the command bytes as
    // written.
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
  }
  ::close(slave);  // the writer opens it again by name
  tty->slavePath = name;
  // The reader may hold the raw pointer because CloseTty joins the thread before the Tty is
  // destroyed.
  Tty* raw = tty.get();
  std::weak_ptr<VirtualPhone> weak = phone;
  const int delay = switchDelayMs_;
  tty->reader = std::thread([this, raw, weak, delay] {
    std::string received;
    while (!raw->stop) {
      pollfd pfd{raw->master, POLLIN, 0};
      // The 50 ms poll timeout bounds how long CloseTty waits for the reader to see stop.
      if (::poll(&pfd, 1, 50) <= 0) continue;
      char buf[64];
      const ssize_t n = ::read(raw->master, buf, sizeof buf);
      if (n <= 0) continue;
      // Input is collected across reads, so a command split over several writes is still found.
      received.append(buf, static_cast<size_t>(n));
      if (received.find("at+mode=8\r\n") != std::string::npos) {
        static const char kOk[] = "\r\nOK\r\n";
        [[maybe_unused]] ssize_t w = ::write(raw->master, kOk, sizeof kOk - 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        // done marks the terminal as used up; the weak pointer keeps this thread from keeping a
        // removed phone alive.
        raw->done = true;
        if (auto phone = weak.lock()) {
          phone->SetMode(Mode::P2k);
          changed_.notify_all();
        }
        return;
      }
    }
  });
  std::lock_guard lock(mutex_);
  ttys_[phone.get()] = std::move(tty);
}

void VirtualBus::CloseTty(VirtualPhone* phone) {
  std::unique_ptr<Tty> tty;
  {
    std::lock_guard lock(mutex_);
    auto it = ttys_.find(phone);
    if (it == ttys_.end()) return;
    tty = std::move(it->second);
    ttys_.erase(it);
  }
  tty->stop = true;
  if (tty->reader.joinable()) tty->reader.join();
  ::close(tty->master);
}

std::vector<std::string> VirtualBus::PhoneTtys() {
  // A phone in AT mode whose terminal is missing or finished gets a new one, e.g. a phone switched
  // back to AT after an earlier "at+mode=8".
  std::vector<std::shared_ptr<VirtualPhone>> needTty;
  {
    std::lock_guard lock(mutex_);
    for (const auto& p : phones_) {
      auto it = ttys_.find(p.get());
      if (p->GetMode() == Mode::At && (it == ttys_.end() || it->second->done))
        needTty.push_back(p);
    }
  }
  for (const auto& p : needTty) {
    CloseTty(p.get());
    OpenTty(p);
  }
  std::vector<std::string> out;
  std::lock_guard lock(mutex_);
  for (const auto& p : phones_) {
    auto it = ttys_.find(p.get());
    // A terminal whose phone has left AT mode stays open but is not listed.
    if (it != ttys_.end() && p->GetMode() == Mode::At) out.push_back(it->second->slavePath);
  }
  return out;
}

bool VirtualBus::WriteTty(const std::string& port, std::span<const uint8_t> bytes) {
  return linuxsvc::WriteToSerialPort(port, bytes);
}

DeviceBus::TtyOutcome VirtualBus::SendAtCommand(const std::string& port,
                                               std::span<const uint8_t> command, int listenMs) {
  return linuxsvc::SendAtCommand(port, command, listenMs);
}

std::vector<std::string> VirtualBus::MemcardDisks() {
  std::vector<std::string> out;
  std::lock_guard lock(mutex_);
  for (const auto& p : phones_)
    if (p->GetMode() == Mode::Memcard) out.push_back(kDiskPrefix + p->Folder().string());
  return out;
}

void VirtualBus::SendScsiSwitch(const std::string& disk) {
  std::shared_ptr<VirtualPhone> target;
  {
    std::lock_guard lock(mutex_);
    // Every request is logged, even one for an unknown disk or a phone no longer in memcard mode.
    scsiLog_.push_back(disk);
    for (const auto& p : phones_)
      if (kDiskPrefix + p->Folder().string() == disk) target = p;
  }
  if (target && target->GetMode() == Mode::Memcard) {
    target->SetMode(Mode::P2k);
    changed_.notify_all();
  }
}

bool VirtualBus::WaitForRemoval(const Candidate& candidate, const std::atomic<bool>& stop) {
  auto phone = Find(candidate.path);
  std::unique_lock lock(mutex_);
  for (;;) {
    // A vanished or mode-changed phone counts as removed before stop is checked, so removal wins
    // over a stop request.
    if (!phone || phone->GetMode() != Mode::P2k) return true;
    if (stop) return false;
    // Unplugging through the bus wakes the wait at once; a phone that leaves on its own
    // (restart, AT switch) is noticed within the poll interval.
    changed_.wait_for(lock, std::chrono::milliseconds(20));
  }
}

}  // namespace p2k::virt
