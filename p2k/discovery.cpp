#include "p2k/discovery.h"

#include <algorithm>

#include "common/text.h"

namespace p2k {
namespace {

constexpr const char* kAtCommand = "at+mode=8\r\n";

}  // namespace

Discovery::Discovery(DeviceBus& bus, PhoneLink& link, Clock& clock)
    : bus_(bus), link_(link), clock_(clock) {}

Discovery::~Discovery() { Stop(); }

bool Discovery::OpenTestCommandInterface() {
  std::lock_guard lock(attachMutex_);
  Transport& transport = link_.GetTransport();
  // A phone already attached and still there stays attached: no second handle.
  if (transport.HasDevice() && current_) return true;
  for (const DeviceBus::Candidate& candidate : bus_.Interfaces()) {
    std::shared_ptr<P2kDevice> device = bus_.Open(candidate);
    if (!device) continue;
    std::string name;
    (void)transport.ReadInterfaceName(*device, name);  // a failed read leaves the name empty
    if (link_.Log().PacketLogging()) {
      Log(name);
      Log("InterfaceNumber is: 0" +
          common::HexDigits(static_cast<uint32_t>(candidate.interfaceNumber) & 0xF, 1) + " ");
    }
    if (name != kTestCommandInterfaceName) continue;  // its handle closes with `device`
    LinkConfig& config = link_.Config();
    if (!config.UseIfIndex()) config.StoreIfIndex(candidate.interfaceNumber);
    transport.SetInterfaceIndex(static_cast<uint16_t>(config.IfIndex()));
    transport.SetDevice(device);
    current_ = candidate;
    return true;
  }
  return false;
}

std::optional<std::string> Discovery::FindPhoneComPort() {
  LinkConfig& config = link_.Config();
  if (config.UseComPort()) return config.ComPort();
  auto ttys = bus_.PhoneTtys();
  if (ttys.empty()) return std::nullopt;
  return ttys.front();
}

int Discovery::SwitchAtToP2k(const std::string& port) {
  Log(std::string(kAtCommand) + " --> " + port);
  const std::string_view command(kAtCommand);
  const bool ok = bus_.WriteTty(
      port, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(command.data()),
                                     command.size()));
  return ok ? 0 : -1;
}

void Discovery::SwitchMemcardToP2k() {
  for (const std::string& disk : bus_.MemcardDisks()) {
    Log("Memcard mode found, swithcing to P2k mode...");
    bus_.SendScsiSwitch(disk);
  }
}

bool Discovery::PhoneAttach() {
  std::lock_guard lock(attachMutex_);
  bool found = OpenTestCommandInterface();
  if (!found) {
    if (auto port = FindPhoneComPort()) {
      if (SwitchAtToP2k(*port) == 0) SleepUnlessStopped(kAtSwitchPauseMs);
    }
    SwitchMemcardToP2k();
    found = OpenTestCommandInterface();
  }
  if (!found) {
    if (!notAttachedShown_) {
      Log(Msg(38));
      notAttachedShown_ = true;
    }
    attached_ = false;
    return false;
  }
  Log(Msg(37));
  {
    std::lock_guard wait(waitMutex_);
    attached_ = true;
  }
  waitCv_.notify_all();
  return true;
}

bool Discovery::SleepUnlessStopped(int ms) { return clock_.SleepMsUnless(ms, stop_); }

void Discovery::StartWatch(StatusSink& status) {
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this, &status] { WatchLoop(&status); });
}

void Discovery::Stop() {
  {
    std::lock_guard wait(waitMutex_);
    stop_ = true;
  }
  waitCv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Discovery::WatchLoop(StatusSink* status) {
  while (!stop_) {
    if (PhoneAttach()) {
      Log("P2k Tci IF up.");
      (void)link_.ReadPhoneInfo(*status);  // it has logged what failed
      Notify({AttachEvent::Attached});
      std::optional<DeviceBus::Candidate> candidate;
      {
        std::lock_guard lock(attachMutex_);
        candidate = current_;
      }
      const bool removed = candidate && bus_.WaitForRemoval(*candidate, stop_);
      if (!removed && stop_) break;
      {
        std::lock_guard lock(attachMutex_);
        attached_ = false;
        link_.GetTransport().SetDevice(nullptr);
        current_.reset();
      }
      Log("P2k Tci IF down.");
      link_.MarkFileListsStale();
      status->SetPhoneVolumes({});
      status->SetStatusText(3, Msg(77));
      status->SetStatusText(1, Msg(78));
      status->SetStatusText(2, Msg(79));
      status->SetStatusText(0, Msg(80));
      Notify({AttachEvent::Detached});
    }
    if (!SleepUnlessStopped(kRetryPauseMs)) break;
  }
}

bool Discovery::WaitAttached(int timeoutMs) {
  std::unique_lock lock(waitMutex_);
  return waitCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return attached_.load() || stop_.load(); }) &&
         attached_.load();
}

int Discovery::AddObserver(std::function<void(AttachEvent)> observer) {
  std::lock_guard lock(observerMutex_);
  observers_.emplace_back(nextObserver_, std::move(observer));
  return nextObserver_++;
}

void Discovery::RemoveObserver(int id) {
  std::lock_guard lock(observerMutex_);
  std::erase_if(observers_, [id](const auto& p) { return p.first == id; });
}

void Discovery::Notify(AttachEvent event) {
  std::vector<std::function<void(AttachEvent)>> copy;
  {
    std::lock_guard lock(observerMutex_);
    for (auto& [id, o] : observers_) copy.push_back(o);
  }
  for (auto& o : copy) o(event);
}

}  // namespace p2k
