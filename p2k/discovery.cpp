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
    if (!device) {
      ReportOpenProblem(bus_.TakeOpenProblem());
      continue;
    }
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
    lastProblem_.clear();
    return true;
  }
  return false;
}

void Discovery::ReportOpenProblem(const std::string& problem) {
  // Each problem once, however often the watch thread retries: it stays in the log until the
  // person has done something about it.
  if (problem.empty() || problem == lastProblem_) return;
  lastProblem_ = problem;
  Log(problem);
}

std::optional<std::string> Discovery::FindPhoneComPort() {
  auto ports = FindPhoneComPorts();
  if (ports.empty()) return std::nullopt;
  return ports.front();
}

std::vector<std::string> Discovery::FindPhoneComPorts() {
  LinkConfig& config = link_.Config();
  if (config.UseComPort()) return {config.ComPort()};
  return bus_.PhoneTtys();
}

int Discovery::SwitchAtToP2k(const std::string& port, bool* answered) {
  Log(std::string(kAtCommand) + " --> " + port);
  const std::string_view command(kAtCommand);
  const auto outcome = bus_.SendAtCommand(
      port,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(command.data()), command.size()),
      kAtAnswerListenMs);
  if (answered) *answered = outcome == DeviceBus::TtyOutcome::Answered;
  return outcome == DeviceBus::TtyOutcome::Failed ? -1 : 0;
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
    // A phone may have more than one serial port (modem, diagnostics): the command goes to each
    // in turn until one answers it.
    bool sent = false;
    for (const std::string& port : FindPhoneComPorts()) {
      bool answered = false;
      if (SwitchAtToP2k(port, &answered) == 0) sent = true;
      if (answered) break;
    }
    if (sent) SleepUnlessStopped(kAtSwitchPauseMs);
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
    const uint64_t arrivals = bus_.ArrivalCount();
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
    if (!WaitBeforeRetry(arrivals)) break;
  }
}

bool Discovery::WaitBeforeRetry(uint64_t seenArrivals) {
  // Where the bus tells of arrivals, a phone plugged in is attached at once; the 5-second
  // retry stays for phones that come back without a new device (a mode switch that keeps it).
  if (bus_.HasArrivalEvents()) {
    bus_.WaitForArrival(seenArrivals, kRetryPauseMs, stop_);
    return !stop_;
  }
  return SleepUnlessStopped(kRetryPauseMs);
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
