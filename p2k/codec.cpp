/*
 * Builds and judges P2K frames in caller buffers for the two framings. Standard wraps each request
 * in a setup packet with little-endian driver fields and a big-endian P2K header; P2k05 uses a
 * one-byte tag and a 32-bit little-endian length. A request goes out through EncodeRequest. On the
 * Standard path, EncodePoll and DecodePollAnswer find queued answers and EncodeDataRead fetches
 * them. DecodeAnswer then matches each answer against the sequence number EncodeRequest reported.
 * The SequenceCounter passed in is the only state touched.
 */
#include "p2k/codec.h"

#include <algorithm>
#include <cstring>

namespace p2k {

// P2k05 wins whatever the batch size; a Standard set with batch 3 gives 101.
int CommandSetMessage(const CommandSet& set) {
  if (set.framing == Framing::P2k05) return 103;
  if (set.batchSize == 0) return 100;
  if (set.batchSize == 1) return 102;
  return 101;
}

size_t EncodeRequest(Framing framing, uint16_t command, std::span<const uint8_t> payload,
                     uint16_t interfaceIndex, SequenceCounter& counter, std::span<uint8_t> frame,
                     uint16_t* sequenceUsed) {
  const size_t n = payload.size();
  // With n = 4078, the frame must hold 4096 bytes.
  if (n > kMaxPayload || frame.size() < n + kFrameOverhead) return 0;
  // Zeroing is capped at kFrameSize, so a larger buffer keeps its bytes past 4096; the trailing
  // bytes after the payload rely on this zero fill.
  std::fill(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(
                                              std::min(frame.size(), kFrameSize)),
            uint8_t{0});
  const uint16_t seq = static_cast<uint16_t>(counter.Next() & 0xFFF);
  if (sequenceUsed) *sequenceUsed = seq;
  const uint16_t cmd = static_cast<uint16_t>(command & 0xFFF);
  uint8_t* f = frame.data();
  if (framing == Framing::Standard) {
    f[0] = 0x41;
    f[1] = 0x02;
    PutLe16(f + 2, 0);
    PutLe16(f + 4, interfaceIndex);
    // The length word counts the payload plus 8: a 10-byte payload gives 18 here, and 28 is
    // returned.
    PutLe16(f + 6, static_cast<uint16_t>(n + 8));
    PutBe16(f + 8, seq);
    PutBe16(f + 10, cmd);
    PutBe16(f + 12, static_cast<uint16_t>(n));
    PutBe16(f + 14, 0);
    if (n) std::memcpy(f + 16, payload.data(), n);
    // f[16+n], f[17+n] stay zero and count in the driver length.
  } else {
    f[0] = 0x02;
    // The P2k05 length is the payload plus 12: a 10-byte payload gives 22 here.
    PutLe32(f + 1, static_cast<uint32_t>(n + 12));
    PutBe16(f + 5, seq);
    PutBe16(f + 7, cmd);
    // bytes 9..14 zero
    PutBe16(f + 15, static_cast<uint16_t>(n));
    if (n) std::memcpy(f + 17, payload.data(), n);
    // f[17+n] stays zero
  }
  // The same total holds in both framings: 16 + n + 2 for Standard and 17 + n + 1 for P2k05.
  return n + kFrameOverhead;
}

size_t EncodePoll(Framing framing, uint16_t interfaceIndex, std::span<uint8_t> frame) {
  // Twelve bytes are required because twelve are zeroed, though Standard returns 9 and P2k05
  // returns 5.
  if (frame.size() < 12) return 0;
  std::fill(frame.begin(), frame.begin() + 12, uint8_t{0});
  uint8_t* f = frame.data();
  if (framing == Framing::Standard) {
    f[0] = 0xC1;
    f[1] = 0x00;
    PutLe16(f + 2, 0);
    PutLe16(f + 4, interfaceIndex);
    PutLe16(f + 6, 8);
    // The returned 9 counts the zeroed ninth byte after the 8-byte setup packet.
    return 9;
  }
  f[0] = 0x02;
  f[1] = 0x00;
  f[2] = 0x10;
  f[3] = 0x00;
  f[4] = 0x00;
  return 5;
}

PollAnswer DecodePollAnswer(std::span<const uint8_t> answer) {
  PollAnswer p;
  if (answer.size() < 4) return p;
  p.count = answer[1];
  p.size = GetBe16(answer.data() + 2);
  // A count of 0 or above 2 is not ready, whatever the size.
  p.ready = p.count == 1 || p.count == 2;
  return p;
}

size_t EncodeDataRead(uint8_t queuedCount, uint16_t queuedSize, uint16_t interfaceIndex,
                      std::span<uint8_t> frame) {
  if (frame.size() < 9) return 0;
  std::fill(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(
                                              std::min(frame.size(), kFrameSize)),
            uint8_t{0});
  uint8_t* f = frame.data();
  f[0] = 0xC1;
  f[1] = 0x01;
  PutLe16(f + 2, queuedCount);
  PutLe16(f + 4, interfaceIndex);
  // The requested length covers the answers, 2 bytes per queued answer and 4 more: a count of 1
  // and a size of 20 give 26.
  PutLe16(f + 6, static_cast<uint16_t>(queuedCount * 2 + queuedSize + 4));
  return 9;
}

Decoded DecodeAnswer(Framing framing, std::span<const uint8_t> answer,
                     uint16_t expectedSequence) {
  Decoded d;
  const uint8_t* a = answer.data();
  const size_t len = answer.size();
  if (framing == Framing::Standard) {
    if (len < 9 || a[0] != 1) return d;
    // Without the answer bit or with another sequence number, the result stays Malformed, so a
    // stale answer is not taken for the current request.
    if ((a[6] & 0x80) == 0) return d;
    if ((GetBe16(a + 6) & 0xFFF) != (expectedSequence & 0xFFF)) return d;
    // The status class is judged before the 14-byte minimum, so a 9-byte answer can still be
    // DoneNoData or Refused.
    const int statusClass = a[8] >> 4;
    if (statusClass == 6) {
      d.kind = Decoded::DoneNoData;
      return d;
    }
    if (statusClass != 8) {
      d.kind = Decoded::Refused;
      d.statusClass = statusClass;
      d.statusByte = a[8];
      return d;
    }
    if (len < 14) return d;
    const uint16_t L = GetBe16(a + 4);
    const uint16_t D = GetBe16(a + 10);
    // L = 28 requires D = 20; comparing as int keeps an L below 8 from wrapping.
    if (static_cast<int>(D) != static_cast<int>(L) - 8) return d;
    if (size_t{14} + D > len) return d;
    d.kind = Decoded::Data;
    d.data = answer.subspan(14, D);
    return d;
  }
  // P2k05 answers carry no sequence check; any answer of at least 12 bytes whose block lies inside
  // is Data.
  if (len < 1 || (a[0] != 0x80 && a[0] != 0x82)) return d;
  if (len < 12) return d;
  const uint16_t D = GetBe16(a + 10);
  if (size_t{12} + D > len) return d;
  d.kind = Decoded::Data;
  d.data = answer.subspan(12, D);
  return d;
}

size_t EncodeAtModeSwitch(std::span<uint8_t> frame) {
  static constexpr uint8_t kFrame[9] = {0x40, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
  // A frame shorter than 9 bytes yields 0 and is left unwritten.
  if (frame.size() < sizeof kFrame) return 0;
  std::memcpy(frame.data(), kFrame, sizeof kFrame);
  return sizeof kFrame;
}

}  // namespace p2k
