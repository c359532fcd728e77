/*
 * Carries P2K commands to the phone one at a time. P2kExchange takes the recursive phone lock,
 * checks the device and the payload size, then hands over to the exchange of the current framing.
 * The standard exchange sends the request frame, polls until the phone reports a queued answer,
 * fetches it with a data-read frame and decodes it. The P2K05 exchange sends the request and takes
 * the answer straight from the poll. Every driver request goes through DriverRequest, which
 * applies the patience cap and the interrupt flag and logs driver failures; the frame buffers are
 * shared members reused by each exchange.
 */
#include "p2k/transport.h"

#include <algorithm>
#include <cstring>

namespace p2k {
namespace {

// Written to the log after each packet dump while packet logging is on.
constexpr const char* kSeparator = "-------------";

}  // namespace

Transport::Transport(LogList& log, const MessageSource& messages, Clock& clock)
    : log_(log), messages_(messages), clock_(clock) {}

void Transport::SetDevice(std::shared_ptr<P2kDevice> device) {
  std::lock_guard lock(deviceMutex_);
  device_ = std::move(device);
}

// Returns a copy of the pointer, so the device stays alive for the caller's request even if
// SetDevice replaces it meanwhile.
std::shared_ptr<P2kDevice> Transport::Device() const {
  std::lock_guard lock(deviceMutex_);
  return device_;
}

// The flag is set before the device is interrupted, so a request ended by that interrupt is
// reported as kCancelled by DriverRequest. No phone lock is taken, so this works while an exchange
// holds the phone.
void Transport::Interrupt() {
  interrupted_ = true;
  if (std::shared_ptr<P2kDevice> device = Device()) device->Interrupt();
}

// A copy taken under setMutex_, so one exchange sees a consistent framing, batch size and
// interface index even if a setter runs meanwhile.
CommandSet Transport::GetCommandSet() const {
  std::lock_guard lock(setMutex_);
  return commandSet_;
}
void Transport::SetFraming(Framing framing) {
  std::lock_guard lock(setMutex_);
  commandSet_.framing = framing;
}
void Transport::SetBatchSize(int batchSize) {
  std::lock_guard lock(setMutex_);
  commandSet_.batchSize = batchSize;
}
void Transport::SetInterfaceIndex(uint16_t index) {
  std::lock_guard lock(setMutex_);
  commandSet_.interfaceIndex = index;
}

void Transport::LogMessage(int index) { log_.LogLine(messages_.MessageText(index)); }

Status Transport::DriverRequest(P2kDevice& device, uint32_t code, std::span<const uint8_t> input,
                                std::span<uint8_t> output, int waitMs, bool needsOutput,
                                size_t& got) {
  // Reset first, so every failure path leaves got at 0.
  got = 0;
  if (interrupted_) return Status(StatusKind::kCancelled);
  RequestResult r = device.Request(code, input, output, Capped(waitMs));
  // A request that failed after an interrupt counts as cancelled and is not logged as a driver
  // error; one that succeeded is kept.
  if (interrupted_ && r.status != RequestResult::Ok) return Status(StatusKind::kCancelled);
  if (r.status == RequestResult::TimedOut) {
    LogMessage(30);
    return StatusOfRequest(r.status);
  }
  if (r.status != RequestResult::Ok) {
    LogMessage(31);
    return StatusOfRequest(r.status);
  }
  // Callers subtract kDriverPrefix from got, so a request that must bring output needs at least
  // that many bytes.
  if (needsOutput && r.returned < kDriverPrefix) {
    LogMessage(32);
    return Status(StatusKind::kMalformed);
  }
  // Clamped to the output room in case the driver reports more than it had.
  got = std::min(r.returned, output.size());
  return Status::Ok();
}

Status Transport::P2kExchange(uint16_t command, std::span<const uint8_t> payload,
                              AnswerBuffer& answer, size_t& answerLength) {
  // Checked before waiting for the lock and again after it, since Interrupt may come while another
  // exchange holds the phone.
  if (interrupted_) return Status(StatusKind::kCancelled);
  auto lock = LockPhone();
  // Counts every exchange that got the lock, including those refused just below.
  ++exchanges_;
  if (interrupted_) return Status(StatusKind::kCancelled);
  std::shared_ptr<P2kDevice> device = Device();
  // Both failures log message 24; an oversized payload is kBadArgument only when a device is
  // attached.
  if (!device || payload.size() > kMaxPayload) {
    LogMessage(24);
    return Status(device ? StatusKind::kBadArgument : StatusKind::kNoDevice);
  }
  if (GetCommandSet().framing == Framing::P2k05)
    return ExchangeP2k05(*device, command, payload, answer, answerLength);
  return ExchangeStandard(*device, command, payload, answer, answerLength);
}

Status Transport::SendRequest(P2kDevice& device, uint32_t code, size_t length,
                              std::span<uint8_t> output, int waitMs, bool logging) {
  size_t got = 0;
  const Status sent =
      DriverRequest(device, code, std::span(requestFrame_.data(), length), output, waitMs, false,
                    got);
  if (!sent.ok()) {
    // A cancelled send is not logged as a failed send.
    if (sent.kind() != StatusKind::kCancelled) LogMessage(24);
    return sent;
  }
  if (logging) {
    LogMessage(104);
    log_.LogLine(kSeparator);
  }
  return sent;
}

Status Transport::PollForAnswer(P2kDevice& device, Framing framing, uint32_t code,
                                uint16_t interfaceIndex, int64_t limitMs, bool logging,
                                size_t& length) {
  const int64_t start = clock_.NowMs();
  // The whole poll limit is capped by the patience: a 40000 ms limit with patience 2000 ends after
  // about 2000 ms with message 25 and kTimedOut.
  limitMs = Capped(static_cast<int>(limitMs));
  length = 0;
  for (;;) {
    if (interrupted_) return Status(StatusKind::kCancelled);
    // Re-encoded each round because the previous poll answer was copied over pollArea_.
    const size_t pn = EncodePoll(framing, interfaceIndex, pollArea_);
    if (logging) log_.LogLine(HexDumpWords(pollArea_, 6));
    size_t got = 0;
    const Status polled = DriverRequest(device, code, std::span(pollArea_.data(), pn), driverOut_,
                                        kReadWaitMs, true, got);
    if (polled.ok()) {
      if (logging) LogMessage(105);
      const size_t len = got - kDriverPrefix;
      std::memcpy(pollArea_.data(), driverOut_.data() + kDriverPrefix, len);
      // Under P2K05 any successful poll is the answer itself; under the standard framing only a
      // poll answer that decodes as ready ends the loop.
      if (framing == Framing::P2k05 ||
          DecodePollAnswer(std::span<const uint8_t>(pollArea_.data(), pollArea_.size())).ready) {
        length = len;
        return polled;
      }
    } else if (polled.kind() == StatusKind::kCancelled) {
      return polled;
    } else if (polled.kind() == StatusKind::kGone) {
      // A device that has gone away will not answer: no point in polling until the limit.
      LogMessage(25);
      return polled;
    }
    // A failed poll that is neither cancelled nor gone is retried here until the limit, like a
    // poll that found nothing ready. The time is checked after a poll, so at least one poll
    // happens even with a limit of 0.
    clock_.SleepMs(1);
    if (clock_.NowMs() - start >= limitMs) {
      LogMessage(25);
      return Status(StatusKind::kTimedOut);
    }
  }
}

Status Transport::ExchangeStandard(P2kDevice& device, uint16_t command,
                                   std::span<const uint8_t> payload, AnswerBuffer& answer,
                                   size_t& answerLength) {
  const CommandSet set = GetCommandSet();
  const bool logging = log_.PacketLogging();
  uint16_t seq = 0;
  // seq receives the sequence number of this request, which is passed with the answer to
  // DecodeAnswer.
  const size_t n = EncodeRequest(Framing::Standard, command, payload, set.interfaceIndex,
                                 sequence_, requestFrame_, &seq);
  // 1. the request
  if (logging) log_.LogLine(HexDumpWords(requestFrame_, n / 4));
  std::array<uint8_t, 5> writeOut{};
  if (Status sent =
          SendRequest(device, kRequestControl, n, writeOut, standardWriteTimeoutMs_, logging);
      !sent.ok())
    return sent;
  // 2-3. poll until the phone has queued its answer
  size_t polledLength = 0;
  if (Status polled = PollForAnswer(device, Framing::Standard, kRequestControl,
                                    set.interfaceIndex, kStandardPollLimitMs, logging,
                                    polledLength);
      !polled.ok())
    return polled;
  // pollArea_ still holds the ready poll answer; it is decoded again for the count and size that
  // the data read must ask for.
  const PollAnswer poll =
      DecodePollAnswer(std::span<const uint8_t>(pollArea_.data(), pollArea_.size()));
  // 4. fetch the answer
  clock_.SleepMs(1);
  const size_t rn = EncodeDataRead(poll.count, poll.size, set.interfaceIndex, readFrame_);
  if (logging) log_.LogLine(HexDumpWords(readFrame_, 6));
  size_t got = 0;
  if (Status read = DriverRequest(device, kRequestControl, std::span(readFrame_.data(), rn),
                                  driverOut_, kReadWaitMs, true, got);
      !read.ok()) {
    if (read.kind() != StatusKind::kCancelled) LogMessage(24);
    return read;
  }
  if (logging) LogMessage(105);
  const size_t len = got - kDriverPrefix;
  // The copy and the decode below both use the length clamped to kFrameSize, so an oversized
  // driver answer cannot overrun readFrame_.
  std::memcpy(readFrame_.data(), driverOut_.data() + kDriverPrefix, std::min(len, kFrameSize));
  // 5. packet log of the answer
  if (logging) {
    log_.LogLine(HexDumpWords(readFrame_, 9));
    log_.LogLine(kSeparator);
  }
  // 6. judge it
  const Decoded d = DecodeAnswer(
      Framing::Standard, std::span<const uint8_t>(readFrame_.data(), std::min(len, kFrameSize)),
      seq);
  switch (d.kind) {
    case Decoded::Data:
      std::memcpy(answer.data(), d.data.data(), d.data.size());
      answerLength = d.data.size();
      return Status::Ok();
    // Leaves answer and answerLength untouched.
    case Decoded::DoneNoData:
      return Status::Ok();
    case Decoded::Refused:
      // Logs the message of the refusal's status class and keeps the phone's status byte in the
      // result.
      LogMessage(d.statusClass);
      return Status::Refused(d.statusByte);
    case Decoded::Malformed:
      break;
  }
  LogMessage(26);
  return Status(StatusKind::kMalformed);
}

Status Transport::ExchangeP2k05(P2kDevice& device, uint16_t command,
                                std::span<const uint8_t> payload, AnswerBuffer& answer,
                                size_t& answerLength) {
  const CommandSet set = GetCommandSet();
  const bool logging = log_.PacketLogging();
  uint16_t seq = 0;
  const size_t n = EncodeRequest(Framing::P2k05, command, payload, set.interfaceIndex, sequence_,
                                 requestFrame_, &seq);
  if (logging) log_.LogLine(HexDumpWords(requestFrame_, n / 4 + 1));
  if (Status sent =
          SendRequest(device, kRequestP2k05Write, n, {}, p2k05WriteTimeoutMs_, logging);
      !sent.ok())
    return sent;
  size_t len = 0;
  if (Status polled = PollForAnswer(device, Framing::P2k05, kRequestP2k05Read,
                                    set.interfaceIndex, kP2k05PollLimitMs, logging, len);
      !polled.ok())
    return polled;
  // The answer lies in pollArea_, len bytes long.
  const Decoded d = DecodeAnswer(Framing::P2k05, std::span<const uint8_t>(pollArea_.data(), len),
                                 seq);
  // Under this framing anything but data, a refusal or a done-without-data included, counts as
  // malformed.
  if (d.kind != Decoded::Data) {
    LogMessage(26);
    return Status(StatusKind::kMalformed);
  }
  if (logging) {
    log_.LogLine(HexDumpWords(pollArea_, 9));
    log_.LogLine(kSeparator);
  }
  // Clamped to the answer buffer.
  const size_t dn = std::min(d.data.size(), answer.size());
  std::memcpy(answer.data(), d.data.data(), dn);
  answerLength = dn;
  return Status::Ok();
}

Status Transport::UsbRequest(uint32_t code, std::span<const uint8_t> input,
                             std::array<uint8_t, kDriverAnswerMax>& output, size_t* returned) {
  // Holds the phone so a raw request cannot fall between the steps of an exchange; returned is set
  // only on success.
  auto lock = LockPhone();
  std::shared_ptr<P2kDevice> device = Device();
  if (!device) {
    LogMessage(31);
    return Status(StatusKind::kNoDevice);
  }
  size_t got = 0;
  const Status rc = DriverRequest(*device, code, input, output, kRawRequestWaitMs, true, got);
  if (rc.ok() && returned) *returned = got;
  return rc;
}

Status Transport::ReadInterfaceName(std::string& name) {
  auto lock = LockPhone();
  name.clear();
  std::shared_ptr<P2kDevice> device = Device();
  if (!device) {
    LogMessage(31);
    return Status(StatusKind::kNoDevice);
  }
  // The overload takes the phone lock again, which the recursive mutex allows.
  return ReadInterfaceName(*device, name);
}

Status Transport::ReadInterfaceName(P2kDevice& device, std::string& name) {
  auto lock = LockPhone();
  name.clear();
  const uint8_t selector[2] = {0x02, 0x01};
  std::array<uint8_t, 261> out{};
  size_t got = 0;
  if (Status rc =
          DriverRequest(device, kRequestInterfaceName, selector, out, kInterfaceNameWaitMs, true,
                        got);
      !rc.ok())
    return rc;
  const uint32_t count = GetLe32(out.data());
  const size_t available = (got - 4) / 2;
  // The count is trusted only as far as the bytes returned: a count of 10 with 14 bytes returned
  // gives (14 - 4) / 2 = 5 units.
  const size_t units = std::min<size_t>(count, available);
  // Takes the first byte of each two-byte unit.
  for (size_t i = 0; i < units; ++i) name += static_cast<char>(out[4 + 2 * i]);
  return Status::Ok();
}

Status Transport::SendAtModeSwitch() {
  auto lock = LockPhone();
  std::shared_ptr<P2kDevice> device = Device();
  if (!device) {
    LogMessage(24);
    return Status(StatusKind::kNoDevice);
  }
  std::array<uint8_t, 9> frame{};
  const size_t n = EncodeAtModeSwitch(frame);
  std::array<uint8_t, 5> out{};
  size_t got = 0;
  // Output is not required here, so the answer's content is never checked.
  if (Status rc = DriverRequest(*device, kRequestControl, std::span(frame.data(), n), out,
                                standardWriteTimeoutMs_, false, got);
      !rc.ok()) {
    LogMessage(24);
    return rc;
  }
  return Status::Ok();
}

}  // namespace p2k
