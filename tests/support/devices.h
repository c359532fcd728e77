// Test doubles of the driver: a recorder that wraps a real device and notes every P2K command,
// and a scripted phone (standard framing) that answers each command as a test tells it to.
#pragma once

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "p2k/clock.h"
#include "p2k/codec.h"
#include "p2k/device.h"

namespace testsupport {

// One command as a double saw it: the number is the low 12 bits of the header's command field and
// the payload is the bytes after the header. Fsac is the big-endian word at payload offset 0, or
// 0xFFFFFFFF when fewer than 4 bytes came; Arg32 is the word at offset 4, or 0 when fewer than 8
// came.
struct SentCommand {
  uint16_t command = 0;
  std::vector<uint8_t> payload;
  uint32_t Fsac() const { return payload.size() >= 4 ? p2k::GetBe32(payload.data()) : 0xFFFFFFFF; }
  uint32_t Arg32() const { return payload.size() >= 8 ? p2k::GetBe32(payload.data() + 4) : 0; }
};

// Notes each request under the mutex before passing it unchanged to the wrapped device, so a
// request that fails or blocks is still recorded, and the test sees the inner device's own answer.
class RecordingDevice final : public p2k::P2kDevice {
 public:
  explicit RecordingDevice(std::shared_ptr<p2k::P2kDevice> inner) : inner_(std::move(inner)) {}
  p2k::RequestResult Request(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out,
                             int waitMs) override {
    {
      std::lock_guard lock(mutex_);
      ++requests;
      // Two framings are recognised: a control request opening 0x41 0x02 has a 16-byte header with
      // the command at offset 10 and the payload length at 12, and a P2k05 write has a 17-byte
      // header with the command at 7 and the length at 15. A control request opening 0xC1 0x00
      // counts as a poll, and every request adds to `requests`.
      if (code == p2k::kRequestControl && in.size() >= 16 && in[0] == 0x41 && in[1] == 0x02) {
        const uint16_t n = p2k::GetBe16(in.data() + 12);
        sent.push_back({static_cast<uint16_t>(p2k::GetBe16(in.data() + 10) & 0xFFF),
                        std::vector<uint8_t>(in.begin() + 16, in.begin() + 16 + n)});
      } else if (code == p2k::kRequestP2k05Write && in.size() >= 17) {
        const uint16_t n = p2k::GetBe16(in.data() + 15);
        sent.push_back({static_cast<uint16_t>(p2k::GetBe16(in.data() + 7) & 0xFFF),
                        std::vector<uint8_t>(in.begin() + 17, in.begin() + 17 + n)});
      } else if (code == p2k::kRequestControl && in.size() >= 2 && in[0] == 0xC1 && in[1] == 0) {
        ++polls;
      }
    }
    return inner_->Request(code, in, out, waitMs);
  }
  std::string Describe() const override { return "recording " + inner_->Describe(); }
  // Copies the list under the lock, so a test can look while the driver's threads still send.
  std::vector<SentCommand> Sent() {
    std::lock_guard lock(mutex_);
    return sent;
  }
  // Empties the list and both counters, so a test can count only the commands of its next step.
  void Clear() {
    std::lock_guard lock(mutex_);
    sent.clear();
    requests = polls = 0;
  }
  std::vector<SentCommand> sent;
  int requests = 0;
  int polls = 0;

 private:
  std::shared_ptr<p2k::P2kDevice> inner_;
  std::mutex mutex_;
};

// Standard framing only. Each command is answered by the next scripted answer (or "done
// without data" when none is left).
class ScriptedPhone final : public p2k::P2kDevice {
 public:
  // `data` is sent only for Data, and `statusClass` only for Refused, where it becomes the high
  // four bits of the status byte.
  struct Reply {
    enum Kind { Data, Done, Refused, WrongSequence, NoAnswer } kind = Done;
    std::vector<uint8_t> data;
    int statusClass = 0;
  };
  void Push(Reply r) { replies_.push_back(std::move(r)); }
  void PushData(std::vector<uint8_t> data) { Push({Reply::Data, std::move(data), 0}); }

  // Optional: poll answers say "not ready" until this returns true.
  std::function<bool()> readyWhen;
  // Optional: a poll read returns this many bytes (driver prefix included) when set.
  int pollReturnBytes = -1;
  bool gone = false;
  std::vector<SentCommand> sent;

  p2k::RequestResult Request(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out,
                             int) override {
    if (gone) return {p2k::RequestResult::Gone, 0};
    if (code != p2k::kRequestControl || in.size() < 8) return {p2k::RequestResult::Failed, 0};
    // A command send is recorded as RecordingDevice records it. The next script entry, or a
    // default Done when the script is empty, is then encoded with the sequence number from header
    // offset 8 and kept until read. NoAnswer uses up its entry but sets nothing new pending.
    if (in[0] == 0x41 && in[1] == 0x02) {
      const uint16_t n = p2k::GetBe16(in.data() + 12);
      sent.push_back({static_cast<uint16_t>(p2k::GetBe16(in.data() + 10) & 0xFFF),
                      std::vector<uint8_t>(in.begin() + 16, in.begin() + 16 + n)});
      Reply r = replies_.empty() ? Reply{} : replies_.front();
      if (!replies_.empty()) replies_.pop_front();
      if (r.kind != Reply::NoAnswer) {
        pending_ = Encode(r, p2k::GetBe16(in.data() + 8) & 0xFFF);
        hasPending_ = true;
      }
      return {p2k::RequestResult::Ok, 0};
    }
    // A poll answers 8 bytes: byte 5 is 1 only when an answer waits and readyWhen, if set, agrees,
    // and bytes 6-7 give the kept answer's length.
    if (in[0] == 0xC1 && in[1] == 0x00) {
      ++polls;
      std::memset(out.data(), 0, 8);
      const bool ready = hasPending_ && (!readyWhen || readyWhen());
      out[5] = ready ? 1 : 0;
      p2k::PutBe16(out.data() + 6, static_cast<uint16_t>(pending_.size()));
      return {p2k::RequestResult::Ok, pollReturnBytes >= 0 ? static_cast<size_t>(pollReturnBytes) : 8};
    }
    if (in[0] == 0xC1 && in[1] == 0x01) {
      std::vector<uint8_t> a = {1, 0, 0, 0};
      a.insert(a.end(), pending_.begin(), pending_.end());
      hasPending_ = false;
      std::memset(out.data(), 0, 4);
      std::memcpy(out.data() + 4, a.data(), a.size());
      return {p2k::RequestResult::Ok, a.size() + 4};
    }
    return {p2k::RequestResult::Failed, 0};
  }
  std::string Describe() const override { return "scripted phone"; }
  int polls = 0;

 private:
  // Bytes 0-1 hold 8 + D and bytes 2-3 hold 0x8000 | sequence. Byte 4 holds 0x80 for data,
  // statusClass << 4 for a refusal and 0x60 otherwise, bytes 6-7 hold D, and data starts at offset
  // 10. For example, 3 data bytes at sequence 0x012 give 00 0B 80 12 80 00 00 03 00 00 and then
  // the data; WrongSequence turns 0xFFC into 0x003.
  static std::vector<uint8_t> Encode(const Reply& r, uint16_t seq) {
    const uint16_t D = r.kind == Reply::Data ? static_cast<uint16_t>(r.data.size()) : 0;
    std::vector<uint8_t> out(10 + D, 0);
    p2k::PutBe16(out.data(), static_cast<uint16_t>(8 + D));
    const uint16_t s = r.kind == Reply::WrongSequence ? static_cast<uint16_t>((seq + 7) & 0xFFF) : seq;
    p2k::PutBe16(out.data() + 2, static_cast<uint16_t>(0x8000 | s));
    out[4] = r.kind == Reply::Data ? 0x80
             : r.kind == Reply::Refused ? static_cast<uint8_t>(r.statusClass << 4)
                                        : 0x60;
    p2k::PutBe16(out.data() + 6, D);
    if (D) std::memcpy(out.data() + 10, r.data.data(), D);
    return out;
  }
  std::deque<Reply> replies_;
  std::vector<uint8_t> pending_;
  bool hasPending_ = false;
};

}  // namespace testsupport
