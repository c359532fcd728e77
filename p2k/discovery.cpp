#include "p2k/discovery.h"

#include <algorithm>
#include <chrono>

#include "common/text.h"

namespace p2k {
namespace {

constexpr const char* kAtCommand = "at+mode=8\r\n";
constexpr int kAwaitTickMs = 20;

}  // namespace

Discovery::Discovery(DeviceBus& bus, PhoneLink& link, Clock& clock)
    : bus_(bus), link_(link), clock_(clock) {}

Discovery::~Discovery() { Stop(); }

int64_t Discovery::SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Discovery::SetReason(NoPhoneReason::Kind kind, std::string text) {
  std::lock_guard lock(reasonMutex_);
  reason_ = {kind, std::move(text)};
}

NoPhoneReason Discovery::WhyNoPhone() const {
  std::lock_guard lock(reasonMutex_);
  return reason_;
}

bool Discovery::OpenTestCommandInterface() {
  std::lock_guard lock(attachMutex_);
  Transport& transport = link_.GetTransport();
  // A phone already attached and still there stays attached: no second handle.
  if (transport.HasDevice() && current_) return true;
  const std::vector<DeviceBus::Candidate> candidates = bus_.Interfaces();
  bool problem = false;
  for (const DeviceBus::Candidate& candidate : candidates) {
    std::shared_ptr<P2kDevice> device = bus_.Open(candidate);
    if (!device) {
      const DeviceBus::OpenProblem p = bus_.TakeOpenProblem();
      if (p.kind != DeviceBus::OpenProblem::None) problem = true;
      ReportOpenProblem(p);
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
    return true;
  }
  if (!problem) SetReason(NoPhoneReason::NotFound, {});
  return false;
}

void Discovery::ReportOpenProblem(const DeviceBus::OpenProblem& problem) {
  if (problem.kind == DeviceBus::OpenProblem::None) return;
  SetReason(problem.kind == DeviceBus::OpenProblem::NotPermitted ? NoPhoneReason::NotPermitted
            : problem.kind == DeviceBus::OpenProblem::Held       ? NoPhoneReason::Held
                                                                 : NoPhoneReason::OpenFailed,
            problem.text);
  // Once per device and enumeration (every interface of it and every look say the same): it
  // stays in the log until the person has done something about it, and a new plug says it anew.
  const std::string key = problem.device + "|" + std::to_string(problem.kind);
  if (std::find(reported_.begin(), reported_.end(), key) != reported_.end()) return;
  if (reported_.size() >= 64) reported_.erase(reported_.begin());
  reported_.push_back(key);
  Log(problem.text);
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

std::vector<std::string> Discovery::PortsAwaited(bool tty) {
  auto look = [&] { return tty ? FindPhoneComPorts() : bus_.MemcardDisks(); };
  std::vector<std::string> ports = look();
  if (!ports.empty() || (tty && link_.Config().UseComPort())) return ports;
  const int64_t deadline = SteadyMs() + kAwaitedPortMs;
  for (;;) {
    const DeviceBus::Awaited awaited = bus_.AwaitedPorts();
    // No longer awaited may mean that the port has come since the last look: look once more.
    if (!(tty ? awaited.tty : awaited.disk)) return look();
    if (stop_ || SteadyMs() >= deadline) return ports;
    std::this_thread::sleep_for(std::chrono::milliseconds(kAwaitTickMs));
    ports = look();
    if (!ports.empty()) return ports;
  }
}

int Discovery::SwitchAtToP2k(const std::string& port, bool* answered) {
  Log(std::string(kAtCommand) + " --> " + port);
  const std::string_view command(kAtCommand);
  const auto outcome = bus_.SendAtCommand(
      port,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(command.data()), command.size()),
      kAtAnswerListenMs);
  if (answered) *answered = outcome == DeviceBus::TtyOutcome::Answered;
  if (outcome != DeviceBus::TtyOutcome::Failed) lastSwitchMs_ = SteadyMs();
  return outcome == DeviceBus::TtyOutcome::Failed ? -1 : 0;
}

void Discovery::SwitchMemcardToP2k() {
  for (const std::string& disk : PortsAwaited(/*tty=*/false)) {
    Log("Memcard mode found, swithcing to P2k mode...");
    bus_.SendScsiSwitch(disk);
    lastSwitchMs_ = SteadyMs();
  }
}

bool Discovery::PhoneAttach() {
  std::lock_guard lock(attachMutex_);
  bool found = OpenTestCommandInterface();
  if (!found && !stop_) {
    // A phone may have more than one serial port (modem, diagnostics): the command goes to each
    // in turn until one answers it.
    bool sent = false;
    for (const std::string& port : PortsAwaited(/*tty=*/true)) {
      bool answered = false;
      if (SwitchAtToP2k(port, &answered) == 0) sent = true;
      if (answered || stop_) break;
    }
    if (sent) SleepUnlessStopped(kAtSwitchPauseMs);
    if (!stop_) SwitchMemcardToP2k();
    if (!stop_) found = OpenTestCommandInterface();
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
  return true;
}

bool Discovery::AttachAndRead(StatusSink& status) {
  std::lock_guard lock(attachMutex_);
  if (attached_ && link_.GetTransport().HasDevice()) return true;
  if (!PhoneAttach()) return false;
  Log("P2k Tci IF up.");
  SetReason(NoPhoneReason::NotReady,
            "The phone" + (current_ ? " at " + current_->path.substr(0, current_->path.rfind(':')) : "") +
                " was found but has not answered yet; if it stays silent, unplug it and plug it in again.");
  Transport& transport = link_.GetTransport();
  transport.SetPatience(kAttachPatienceMs);
  const Status info = link_.ReadPhoneInfo(status);  // it has logged what failed
  transport.SetPatience(0);
  const StatusKind kind = info.kind();
  if (kind == StatusKind::kTimedOut || kind == StatusKind::kGone ||
      kind == StatusKind::kCancelled || kind == StatusKind::kNoDevice) {
    // Not a usable phone: let it go. One that is still there but silent is told once and
    // left alone until it leaves.
    transport.SetDevice(nullptr);
    if (kind == StatusKind::kTimedOut && current_) {
      Log(kSilentPhoneText);
      SetReason(NoPhoneReason::Silent, kSilentPhoneText);
      silent_ = current_;
    }
    current_.reset();
    attached_ = false;
    return false;
  }
  SetReason(NoPhoneReason::None, {});
  {
    std::lock_guard wait(waitMutex_);
    attached_ = true;
  }
  waitCv_.notify_all();
  Notify({AttachEvent::Attached});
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
  // Every wait on the phone ends now: closing never waits for a phone that does not answer.
  Transport& transport = link_.GetTransport();
  transport.Interrupt();
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard lock(attachMutex_);
    transport.SetDevice(nullptr);  // interrupted for good
    current_.reset();
    attached_ = false;
  }
  transport.Resume();
}

void Discovery::WatchLoop(StatusSink* status) {
  while (!stop_) {
    const uint64_t arrivals = bus_.ArrivalCount();
    if (AttachAndRead(*status)) {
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
    } else if (silent_ && !stop_) {
      // A phone that does not answer stays on the bus: wait for it to leave before trying
      // again (a new plug gets a new attempt at once).
      const DeviceBus::Candidate candidate = *silent_;
      silent_.reset();
      if (!bus_.WaitForRemoval(candidate, stop_)) break;
      SetReason(NoPhoneReason::NotFound, {});
      continue;
    }
    if (!WaitBeforeRetry(arrivals)) break;
  }
}

bool Discovery::WaitBeforeRetry(uint64_t seenArrivals) {
  // Where the bus tells of arrivals, a phone plugged in is attached at once; the 5-second
  // retry stays for systems without hot-plug events and for phones that come back without a
  // new device.
  // A node that is not the user's or an interface another program holds is put right without
  // a new plug (udevadm trigger, the other program closing): those are looked at again soon.
  const NoPhoneReason::Kind kind = WhyNoPhone().kind;
  if (kind == NoPhoneReason::NotPermitted || kind == NoPhoneReason::Held) {
    if (bus_.HasArrivalEvents()) bus_.WaitForArrival(seenArrivals, kQuickRelookMs, stop_);
    else SleepUnlessStopped(kQuickRelookMs);
    return !stop_;
  }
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
