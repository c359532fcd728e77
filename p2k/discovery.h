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
// How long discovery waits for the tty of a modem, or the disk of a phone in memcard mode, that
// the kernel has not made yet (a real ttyACM and a scanned disk appear after the USB device).
inline constexpr int kAwaitedPortMs = 4000;
// The longest wait of one exchange while the phone's information is read at attachment: a
// phone that does not answer is told within seconds, not after the protocol's 40.
inline constexpr int kAttachPatienceMs = 3000;
// The next look at a phone whose node is not the user's, or whose interface another program
// holds: both are put right without a new plug.
inline constexpr int kQuickRelookMs = 500;

inline constexpr const char* kSilentPhoneText =
    "The phone does not answer: unplug it and plug it in again.";

// Why there is no usable phone, as discovery last saw it.
struct NoPhoneReason {
  enum Kind {
    None,          // a phone is attached (or no look has been made yet)
    NotFound,      // no phone interface on the bus and no phone to switch
    NotPermitted,  // the device node is not the user's
    Held,          // another program holds the test-command interface
    Silent,        // the interface opened, but the phone does not answer
    NotReady,      // the interface opened and the phone's information is being read
    OpenFailed,    // the interface could not be opened for another reason
  } kind = None;
  std::string text;  // the sentence for the person ("" for None and NotFound)
};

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
  // Leaves the interface open as the transport's device; the phone counts as attached only once
  // its information has been read (AttachAndRead).
  bool PhoneAttach();
  // PhoneAttach, then the phone's information read into `status` with every wait bounded; only
  // then is the phone attached and announced. True when a phone is attached afterwards (at once
  // when one already is). A phone that does not answer is reported (once per plug) and let go.
  bool AttachAndRead(StatusSink& status);

  // The watch thread: attaches, reads the phone information into `status`, waits for removal,
  // and tries again 5 seconds later. Runs until Stop() or destruction.
  void StartWatch(StatusSink& status);
  void Stop();

  // A phone is attached and its information has been read.
  bool Attached() const { return attached_.load(); }
  // The interface is open: attached, or its information is being read.
  bool Opened() const { return link_.GetTransport().HasDevice(); }
  NoPhoneReason WhyNoPhone() const;
  // When the last AT or memcard switch was sent (steady milliseconds; 0: never).
  int64_t LastSwitchMs() const { return lastSwitchMs_.load(); }
  // Lets the next failed attempt report "no phone" once more.
  void AllowNotAttachedMessage() { notAttachedShown_ = false; }
  // Waits (in real time) until a phone is attached; false on timeout or Stop().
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
  void ReportOpenProblem(const DeviceBus::OpenProblem& problem);
  void SetReason(NoPhoneReason::Kind kind, std::string text);
  // Waits a moment for a serial port or disk the bus says is coming; the ports found.
  std::vector<std::string> PortsAwaited(bool tty);
  static int64_t SteadyMs();

  DeviceBus& bus_;
  PhoneLink& link_;
  Clock& clock_;
  std::recursive_mutex attachMutex_;
  std::atomic<bool> attached_{false};
  std::atomic<bool> notAttachedShown_{true};
  std::optional<DeviceBus::Candidate> current_;
  std::vector<std::string> reported_;  // open problems logged, by device and kind (once each)
  mutable std::mutex reasonMutex_;
  NoPhoneReason reason_;
  std::optional<DeviceBus::Candidate> silent_;  // a phone that did not answer, until it leaves
  std::atomic<int64_t> lastSwitchMs_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;

  std::mutex observerMutex_;
  std::vector<std::pair<int, std::function<void(AttachEvent)>>> observers_;
  int nextObserver_ = 1;
  std::mutex waitMutex_;
  std::condition_variable waitCv_;
};

}  // namespace p2k
