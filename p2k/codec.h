// The P2K packet codec: frames requests in either framing and judges the driver's answers.
// Pure functions over caller buffers: no allocation, no I/O, no timing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace p2k {

enum class Framing { Standard, P2k05 };

constexpr size_t kFrameSize = 4096;          // request and data-read frame buffers
constexpr size_t kFrameOverhead = 18;        // a frame is payload length + 18 bytes
constexpr size_t kMaxPayload = kFrameSize - kFrameOverhead;  // 4078
constexpr size_t kPollAreaSize = 4112;       // the poll frame lives at the start of this area
constexpr size_t kDriverAnswerMax = 4101;    // driver's 4 bytes + the answer
constexpr size_t kDriverPrefix = 4;

// Command codes in use.
enum Command : uint16_t {
  kCmdSeemRead = 0x20,
  kCmdRestart = 0x22,
  kCmdSeemWrite = 0x2F,
  kCmdFsac = 0x4A,
};

// FSAC sub-commands (first payload dword).
enum FsacCommand : uint32_t {
  kFsacOpen = 0,
  kFsacRead = 1,
  kFsacWrite = 2,
  kFsacSeek = 3,
  kFsacClose = 4,
  kFsacDelete = 5,
  kFsacSearchFirst = 7,
  kFsacSearchNext = 8,
  kFsacVolumes = 0x0A,
  kFsacFreeSpace = 0x0B,
  kFsacDirCreate = 0x0E,
  kFsacDirRemove = 0x0F,
};

// The 12-bit sequence number of the whole program. Starts at 0; incremented before each request
// is framed; after 0xFFF comes 0. Never reset, not even on reconnection.
class SequenceCounter {
 public:
  uint16_t Next() {
    value_ = static_cast<uint16_t>(value_ + 1);
    if (value_ >= 0x1000) value_ = 0;
    return value_;
  }
  uint16_t Current() const { return value_; }
  void Set(uint16_t value) { value_ = static_cast<uint16_t>(value & 0xFFF); }

 private:
  uint16_t value_ = 0;
};

// The command set chosen at attachment: framing, how many directory entries a search-next asks
// for (0 = no count byte), and the USB interface index used in setup packets.
struct CommandSet {
  Framing framing = Framing::Standard;
  int batchSize = 3;
  uint16_t interfaceIndex = 8;
};

// Catalogue message that names the command set in force: 103 for P2k05, otherwise 100 (batch
// size 0), 102 (batch size 1) or 101 (any other batch size).
int CommandSetMessage(const CommandSet& set);

// The framing that DetectCommandSet settles on.
constexpr Framing DecideFraming(bool forceP2k05, bool p2k05ProbeSucceeded) {
  return (forceP2k05 || p2k05ProbeSucceeded) ? Framing::P2k05 : Framing::Standard;
}

// Frames a request into `frame` (zero-filled first, at least payload + 18 bytes). Increments the
// sequence counter and reports the number used in `sequenceUsed`. The command code is masked to
// 12 bits. Returns the driver length (payload + 18), or 0 when the payload does not fit a request
// (more than 4078 bytes) or the frame is too small; the counter is not advanced then.
size_t EncodeRequest(Framing framing, uint16_t command, std::span<const uint8_t> payload,
                     uint16_t interfaceIndex, SequenceCounter& counter, std::span<uint8_t> frame,
                     uint16_t* sequenceUsed = nullptr);

// Poll frame: standard framing 8-byte setup packet (driver length 9); P2k05 framing the 5 bytes
// 02 00 10 00 00 (driver length 5). `frame` is zero-filled first.
size_t EncodePoll(Framing framing, uint16_t interfaceIndex, std::span<uint8_t> frame);

struct PollAnswer {
  bool ready = false;
  uint8_t count = 0;    // number of queued answers
  uint16_t size = 0;    // their total size
};
// Standard framing only: byte 1 is the queued count, bytes 2-3 (big-endian) their size; ready
// only for a count of 1 or 2. An answer shorter than 4 bytes is not ready.
PollAnswer DecodePollAnswer(std::span<const uint8_t> answer);

// Standard framing data-read frame; driver length 9.
size_t EncodeDataRead(uint8_t queuedCount, uint16_t queuedSize, uint16_t interfaceIndex,
                      std::span<uint8_t> frame);

struct Decoded {
  enum Kind { Data, DoneNoData, Refused, Malformed };
  Kind kind = Malformed;
  std::span<const uint8_t> data;  // Data: the answer's data bytes
  int statusClass = 0;            // Refused: the class (high nibble of the status byte)
  uint8_t statusByte = 0;         // Refused: the whole status byte
};

// Judges an answer (the driver's 4 bytes already stripped), `length` bytes of `answer` being
// what arrived.
//  Standard: byte 0 must be 1; bit 7 of byte 6 set and the low 12 bits of the word at 6-7 equal
//  to `expectedSequence`; then the status class (high nibble of byte 8): 6 done without data,
//  8 data, anything else refused. Data: D (word at 10-11) must equal L (word at 4-5) - 8; the
//  data are D bytes from offset 14.
//  P2k05: byte 0 must be 0x80 or 0x82; D is the word at 10-11 and the data follow at offset 12.
// A data block that reaches past the bytes that arrived is malformed: a short answer is never
// taken as data.
Decoded DecodeAnswer(Framing framing, std::span<const uint8_t> answer, uint16_t expectedSequence);

// The fixed 9-byte vendor request that switches the phone to AT mode: 40 01 00 00 01 00 00 00 00.
size_t EncodeAtModeSwitch(std::span<uint8_t> frame);

// Big-endian and little-endian helpers.
inline void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline uint16_t GetBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t GetBe32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLe32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace p2k
