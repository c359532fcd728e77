// Finding the phone, pushing it out of AT or memcard mode, attaching it, and watching for its
// removal: a background thread tries every 5 seconds while no phone is attached.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "p2k/bus.h"
#include "p2k/clock.h"
#include "p2k/phone.h"

namespace p2k {

inline constexpr const char* kTestCommandInterfaceName = "Motorola Test Command";
inline constexpr int kRetryPauseMs = 5000;
inline constexpr int kAtSwitchPauseMs = 5000;
// How long a serial port may take to answer the AT command before the next port gets it.
inline constexpr int kAtAnswerListenMs = 1000;

struct AttachEvent {
  enum Kind { Attached, Detached } kind = Attached;
};

class Discovery {
 public:
  // `clock` paces the watch thread (the 5-second retry and the pause after an AT switch).
  Discovery(DeviceBus& bus, PhoneLink& link, Clock& clock = SystemClock());
  ~Discovery();
  Discovery(const Discovery&) = delete;
  Discovery& operator=(const Discovery&) = delete;

  // Looks at every candidate interface and keeps the one named "Motorola Test Command" as the
  // transport's device. True when a phone is attached afterwards.
  bool OpenTestCommandInterface();
  // The serial port of a phone in AT mode: the configured port when "use this COM port:" is on.
  std::optional<std::string> FindPhoneComPort();
  // Every serial port of phones in AT mode (only the configured one when that is on).
  std::vector<std::string> FindPhoneComPorts();
  // Sends the AT command; 0 when it went out (`answered`: the port answered it), -1 otherwise.
  int SwitchAtToP2k(const std::string& port, bool* answered = nullptr);
  void SwitchMemcardToP2k();
  // One full attempt (interface, AT switch with its pause, memcard switch, interface again).
  bool PhoneAttach();

  // The watch thread: attaches, reads the phone information into `status`, waits for removal,
  // and tries again 5 seconds later. Runs until Stop() or destruction.
  void StartWatch(StatusSink& status);
  void Stop();

  bool Attached() const { return attached_.load(); }
  // Lets the next failed attempt report "no phone" once more.
  void AllowNotAttachedMessage() { notAttachedShown_ = false; }
  // Waits (in real time) until a phone is attached; false on timeout.
  bool WaitAttached(int timeoutMs);

  // Called from the thread that noticed the change.
  int AddObserver(std::function<void(AttachEvent)> observer);
  void RemoveObserver(int id);

 private:
  void WatchLoop(StatusSink* status);
  void Notify(AttachEvent event);
  void Log(const std::string& text) { link_.Log().LogLine(text); }
  std::string Msg(int index) const {
    return link_.GetTransport().Messages().MessageText(index);
  }
  bool SleepUnlessStopped(int ms);
  bool WaitBeforeRetry(uint64_t seenArrivals);
  void ReportOpenProblem(const std::string& problem);

  DeviceBus& bus_;
  PhoneLink& link_;
  Clock& clock_;
  std::recursive_mutex attachMutex_;
  std::atomic<bool> attached_{false};
  std::atomic<bool> notAttachedShown_{true};
  std::optional<DeviceBus::Candidate> current_;
  std::string lastProblem_;  // the open problem last logged (each is logged once)
  std::atomic<bool> stop_{false};
  std::thread thread_;

  std::mutex observerMutex_;
  std::vector<std::pair<int, std::function<void(AttachEvent)>>> observers_;
  int nextObserver_ = 1;
  std::mutex waitMutex_;
  std::condition_variable waitCv_;
};

}  // namespace p2k
