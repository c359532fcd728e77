// The USB transport: carries P2K frames to the phone's test-command interface through the
// driver's requests, polls for the answer and judges it. One exchange at a time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "p2k/clock.h"
#include "p2k/codec.h"
#include "p2k/device.h"
#include "p2k/log.h"
#include "p2k/messages.h"
#include "p2k/status.h"

namespace p2k {

using AnswerBuffer = std::array<uint8_t, kFrameSize>;

// Wait limits of the driver requests, in milliseconds.
constexpr int kInterfaceNameWaitMs = 5000;
constexpr int kReadWaitMs = 40000;
constexpr int kDefaultWriteTimeoutMs = 5000;
constexpr int kStandardPollLimitMs = 40000;
constexpr int kP2k05PollLimitMs = 5000;
constexpr int kRawRequestWaitMs = 5000;

class Transport {
 public:
  Transport(LogList& log, const MessageSource& messages, Clock& clock = SystemClock());

  // The device of the attached phone; null while none is attached.
  void SetDevice(std::shared_ptr<P2kDevice> device);
  std::shared_ptr<P2kDevice> Device() const;
  bool HasDevice() const { return Device() != nullptr; }

  // Holds the phone for one exchange or for a whole multi-exchange operation. Recursive, so an
  // operation that holds it may run exchanges.
  std::unique_lock<std::recursive_mutex> LockPhone() {
    return std::unique_lock<std::recursive_mutex>(phoneMutex_);
  }

  // Sends one P2K command and fetches its answer. `answer` receives the data; `answerLength` is
  // in and out: the caller presets it, and it changes only when data come back.
  // Ok: data, or done without data. Otherwise why it failed: no device, the driver's result of
  // a failed send, poll or read (timed out, gone, device error), a refusal with the phone's
  // status byte, or a malformed answer. Every failure has been logged when it returns.
  Status P2kExchange(uint16_t command, std::span<const uint8_t> payload, AnswerBuffer& answer,
                  size_t& answerLength);

  // One raw driver request with 4101 bytes of output room and a 5000 ms wait.
  Status UsbRequest(uint32_t code, std::span<const uint8_t> input,
                 std::array<uint8_t, kDriverAnswerMax>& output, size_t* returned = nullptr);
  // The interface-name request; the name as single-byte text (the low byte of each unit).
  Status ReadInterfaceName(std::string& name);
  // The same for an interface that is being examined before it becomes the device.
  Status ReadInterfaceName(P2kDevice& device, std::string& name);
  // The fixed vendor request that switches the phone to AT mode; its answer is not read.
  Status SendAtModeSwitch();

  // Stops every wait on the phone: the exchange in flight ends at once with kCancelled, and so
  // does every later one until Resume(). The device is interrupted for good (it is being let go).
  void Interrupt();
  void Resume() { interrupted_ = false; }
  bool Interrupted() const { return interrupted_.load(); }

  // Caps every wait of an exchange (each driver request and the whole poll) at `ms` while set
  // (0: the limits of the protocol). Attachment uses it, so that a phone that does not answer
  // is told within seconds.
  void SetPatience(int ms) { patienceMs_ = ms; }
  int Patience() const { return patienceMs_; }

  CommandSet GetCommandSet() const;
  void SetFraming(Framing framing);
  void SetBatchSize(int batchSize);
  void SetInterfaceIndex(uint16_t index);

  void SetStandardWriteTimeout(int ms) { standardWriteTimeoutMs_ = ms; }
  int StandardWriteTimeout() const { return standardWriteTimeoutMs_; }
  void SetP2k05WriteTimeout(int ms) { p2k05WriteTimeoutMs_ = ms; }
  int P2k05WriteTimeout() const { return p2k05WriteTimeoutMs_; }

  SequenceCounter& Sequence() { return sequence_; }
  LogList& Log() { return log_; }
  const MessageSource& Messages() const { return messages_; }
  Clock& GetClock() { return clock_; }
  // Number of P2K exchanges started (for benchmarks and tests).
  uint64_t ExchangeCount() const { return exchanges_; }

 private:
  // One driver request with the transport's error reporting (messages 30, 31, 32).
  // `got` receives the number of output bytes.
  Status DriverRequest(P2kDevice& device, uint32_t code, std::span<const uint8_t> input,
                       std::span<uint8_t> output, int waitMs, bool needsOutput, size_t& got);
  void LogMessage(int index);
  // The wait limit as the patience allows it.
  int Capped(int ms) const {
    const int p = patienceMs_.load();
    return p > 0 && p < ms ? p : ms;
  }
  // Sends the first `length` bytes of the request frame; message 24 when the driver does not
  // take it.
  Status SendRequest(P2kDevice& device, uint32_t code, size_t length, std::span<uint8_t> output,
                   int waitMs, bool logging);
  // Polls once a millisecond until the phone has an answer: the standard framing's poll says
  // when it is queued, P2K05's poll returns the answer itself. Returns the bytes now in
  // pollArea_ in `got`; message 25 when the phone is gone or `limitMs` has passed.
  Status PollForAnswer(P2kDevice& device, Framing framing, uint32_t code, uint16_t interfaceIndex,
                       int64_t limitMs, bool logging, size_t& got);
  Status ExchangeStandard(P2kDevice& device, uint16_t command, std::span<const uint8_t> payload,
                          AnswerBuffer& answer, size_t& answerLength);
  Status ExchangeP2k05(P2kDevice& device, uint16_t command, std::span<const uint8_t> payload,
                       AnswerBuffer& answer, size_t& answerLength);

  LogList& log_;
  const MessageSource& messages_;
  Clock& clock_;

  mutable std::mutex deviceMutex_;
  std::shared_ptr<P2kDevice> device_;
  std::recursive_mutex phoneMutex_;

  mutable std::mutex setMutex_;
  CommandSet commandSet_;
  SequenceCounter sequence_;
  std::atomic<int> standardWriteTimeoutMs_{kDefaultWriteTimeoutMs};
  std::atomic<int> p2k05WriteTimeoutMs_{kDefaultWriteTimeoutMs};
  std::atomic<uint64_t> exchanges_{0};
  std::atomic<bool> interrupted_{false};
  std::atomic<int> patienceMs_{0};

  // Frame buffers (used under the phone lock only).
  std::array<uint8_t, kFrameSize> requestFrame_{};
  std::array<uint8_t, kPollAreaSize> pollArea_{};
  std::array<uint8_t, kFrameSize> readFrame_{};
  std::array<uint8_t, kDriverAnswerMax> driverOut_{};
};

}  // namespace p2k
