/*
 * Checks the p2k codec byte for byte: request frames in both framings, poll, data-read and
 * AT-switch frames, and how answers are judged. EncodeRequest takes its sequence number from a
 * SequenceCounter, and that number is what DecodeAnswer must find in a Standard answer. Expected
 * frames are written as literal bytes, so each case pins down where every header field, length and
 * trailing byte sits.
 */
#include "p2k/codec.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace p2k {
namespace {

using Bytes = std::vector<uint8_t>;

// The counter starts at seqBefore, so the frame carries the next value. The buffer is prefilled
// with 0xEE so that any zero in an expected frame must have been written by the encoder. Only the
// n bytes the encoder reports are kept.
Bytes Frame(Framing f, uint16_t cmd, const Bytes& payload, uint16_t ifIndex, uint16_t seqBefore) {
  SequenceCounter c;
  c.Set(seqBefore);
  std::array<uint8_t, kFrameSize> buf;
  buf.fill(0xEE);
  size_t n = EncodeRequest(f, cmd, payload, ifIndex, c, buf);
  return Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
}

TEST(Codec, RequestFramesByteForByte) {
  struct Case {
    const char* name;
    Framing framing;
    uint16_t command;
    Bytes payload;
    uint16_t ifIndex;
    uint16_t seqBefore;
    Bytes frame;
  };
  // Standard, traced on "standard fsac close": 41 02 00 00, interface 0x0102 little-endian (02
  // 01), payload+8 little-endian (0C 00), sequence 0x123+1 big-endian (01 24), command (00 4A),
  // payload length big-endian (00 04), two zeros, payload, two zeros. The command's top bits are
  // dropped: 0xF020 goes out as 00 20. P2k05 has no interface field: 02, payload+12 as a 32-bit
  // little-endian word, sequence, command, six zeros, payload length, payload and one zero. A
  // counter at 0xFFF gives sequence 0.
  const std::vector<Case> cases = {
      {"standard empty", Framing::Standard, 0x22, {}, 8, 0,
       {0x41, 0x02, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00, 0x01, 0x00, 0x22, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00}},
      {"standard fsac close", Framing::Standard, 0x4A, {0, 0, 0, 4}, 0x0102, 0x123,
       {0x41, 0x02, 0x00, 0x00, 0x02, 0x01, 0x0C, 0x00, 0x01, 0x24, 0x00, 0x4A, 0x00, 0x04, 0x00,
        0x00, 0, 0, 0, 4, 0x00, 0x00}},
      {"standard command masked", Framing::Standard, 0xF020, {0xAB}, 1, 0xFFE,
       {0x41, 0x02, 0x00, 0x00, 0x01, 0x00, 0x09, 0x00, 0x0F, 0xFF, 0x00, 0x20, 0x00, 0x01, 0x00,
        0x00, 0xAB, 0x00, 0x00}},
      {"p2k05 empty", Framing::P2k05, 0x22, {}, 8, 0,
       {0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x22, 0, 0, 0, 0, 0, 0, 0x00, 0x00,
        0x00}},
      {"p2k05 fsac volumes", Framing::P2k05, 0x4A, {0, 0, 0, 0x0A}, 8, 0xFFF,
       {0x02, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4A, 0, 0, 0, 0, 0, 0, 0x00, 0x04, 0, 0,
        0, 0x0A, 0x00}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Frame(c.framing, c.command, c.payload, c.ifIndex, c.seqBefore), c.frame) << c.name;
}

// A kMaxPayload payload exactly fills kFrameSize in both framings. One byte more makes
// EncodeRequest return 0 without using up a sequence number.
TEST(Codec, FullPayloadFitsAndOneMoreDoesNot) {
  SequenceCounter c;
  std::array<uint8_t, kFrameSize> buf{};
  Bytes full(kMaxPayload, 0x5A);
  EXPECT_EQ(EncodeRequest(Framing::Standard, 0x2F, full, 8, c, buf), kFrameSize);
  EXPECT_EQ(GetLe16(buf.data() + 6), kMaxPayload + 8);
  EXPECT_EQ(GetBe16(buf.data() + 12), kMaxPayload);
  EXPECT_EQ(buf[16 + kMaxPayload - 1], 0x5A);
  EXPECT_EQ(EncodeRequest(Framing::P2k05, 0x2F, full, 8, c, buf), kFrameSize);
  EXPECT_EQ(GetLe32(buf.data() + 1), kMaxPayload + 12);
  const uint16_t before = c.Current();
  Bytes tooLong(kMaxPayload + 1, 1);
  EXPECT_EQ(EncodeRequest(Framing::Standard, 0x2F, tooLong, 8, c, buf), 0u);
  EXPECT_EQ(c.Current(), before);
}

// Sequences are 12 bits: a fresh counter yields 1 first, so the 4095th Next gives 0xFFF, and the
// following ones give 0 and then 1, not skipping 0.
TEST(Codec, SequenceWrapsFromFFFToZero) {
  SequenceCounter c;
  uint16_t last = 0;
  for (int i = 1; i <= 4095; ++i) last = c.Next();
  EXPECT_EQ(last, 0xFFF);
  EXPECT_EQ(c.Next(), 0);
  EXPECT_EQ(c.Next(), 1);
  // An answer carrying sequence 0 matches the 4096th request.
  c.Set(0xFFF);
  std::array<uint8_t, kFrameSize> buf{};
  uint16_t used = 99;
  EncodeRequest(Framing::Standard, 0x4A, {}, 8, c, buf, &used);
  EXPECT_EQ(used, 0);
  // Byte 0 is 1, L is 8, byte 6 has the answer flag with sequence bits 8-11 and byte 7 the low
  // byte (sequence 0), and the status is 0x60.
  const Bytes answer = {1, 0, 0, 0, 0x00, 0x08, 0x80, 0x00, 0x60, 0, 0, 0, 0, 0};
  EXPECT_EQ(DecodeAnswer(Framing::Standard, answer, used).kind, Decoded::DoneNoData);
}

TEST(Codec, PollAndDataReadFrames) {
  std::array<uint8_t, kPollAreaSize> area;
  area.fill(0xEE);
  ASSERT_EQ(EncodePoll(Framing::Standard, 8, area), 9u);
  EXPECT_EQ(Bytes(area.begin(), area.begin() + 9),
            (Bytes{0xC1, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00}));
  ASSERT_EQ(EncodePoll(Framing::P2k05, 8, area), 5u);
  EXPECT_EQ(Bytes(area.begin(), area.begin() + 5), (Bytes{0x02, 0x00, 0x10, 0x00, 0x00}));
  std::array<uint8_t, kFrameSize> buf;
  ASSERT_EQ(EncodeDataRead(1, 0x0123, 0x0201, buf), 9u);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 9),
            (Bytes{0xC1, 0x01, 0x01, 0x00, 0x01, 0x02, 0x29, 0x01, 0x00}));  // 2 + 0x123 + 4
  ASSERT_EQ(EncodeAtModeSwitch(buf), 9u);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 9),
            (Bytes{0x40, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}));
}

// Only counts 1 and 2 are ready. Every count is echoed back, and size is bytes 2-3 read
// big-endian. An answer under 4 bytes is never ready.
TEST(Codec, PollAnswers) {
  struct Case { uint8_t count; bool ready; };
  for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, false},
                        Case{0xFF, false}}) {
    const Bytes answer = {0x55, c.count, 0x01, 0x02};
    PollAnswer p = DecodePollAnswer(answer);
    EXPECT_EQ(p.ready, c.ready) << int(c.count);
    EXPECT_EQ(p.count, c.count);
    EXPECT_EQ(p.size, 0x0102);
  }
  EXPECT_FALSE(DecodePollAnswer(Bytes{0, 1, 0}).ready);  // too short
}

// Standard answer with sequence `seq`, status byte `status`, L and D fields and data.
Bytes StandardAnswer(uint16_t seq, uint8_t status, uint16_t L, uint16_t D, const Bytes& data,
                     uint8_t first = 1, bool answerFlag = true) {
  // Byte 0 first, three zeros, L big-endian at 4, answer flag 0x80 with sequence bits 8-11 at 6,
  // sequence low byte at 7, status at 8, D big-endian at 10, data from 14.
  Bytes a = {first, 0, 0, 0, static_cast<uint8_t>(L >> 8), static_cast<uint8_t>(L),
             static_cast<uint8_t>((answerFlag ? 0x80 : 0) | ((seq >> 8) & 0x0F)),
             static_cast<uint8_t>(seq), status, 0, static_cast<uint8_t>(D >> 8),
             static_cast<uint8_t>(D), 0, 0};
  for (uint8_t b : data) a.push_back(b);
  return a;
}

TEST(Codec, StandardAnswerJudgement) {
  const Bytes data = {0xDE, 0xAD, 0xBE};
  struct Case {
    const char* name;
    Bytes answer;
    Decoded::Kind kind;
    int statusClass;
  };
  // The status's high nibble decides: 8 gives Data, 6 gives DoneNoData even with mismatched L and
  // D, and anything else is Refused with the nibble as statusClass. Byte 0, the answer flag and
  // the sequence are judged first, so a foreign sequence is Malformed even with a refusing status.
  // Data also needs D = L - 8 (3 = 11 - 8) and D bytes present.
  const std::vector<Case> cases = {
      {"data", StandardAnswer(0x12, 0x80, 11, 3, data), Decoded::Data, 0},
      {"data, low nibble ignored", StandardAnswer(0x12, 0x8F, 11, 3, data), Decoded::Data, 0},
      {"done without data, inconsistent lengths", StandardAnswer(0x12, 0x60, 99, 3, {}),
       Decoded::DoneNoData, 0},
      {"refused class 9", StandardAnswer(0x12, 0x9F, 11, 3, data), Decoded::Refused, 9},
      {"refused class 0", StandardAnswer(0x12, 0x00, 8, 0, {}), Decoded::Refused, 0},
      {"refused class 15", StandardAnswer(0x12, 0xF0, 8, 0, {}), Decoded::Refused, 15},
      {"byte 0 not 1", StandardAnswer(0x12, 0x80, 11, 3, data, 2), Decoded::Malformed, 0},
      {"answer flag clear", StandardAnswer(0x12, 0x80, 11, 3, data, 1, false), Decoded::Malformed,
       0},
      {"foreign sequence", StandardAnswer(0x13, 0x80, 11, 3, data), Decoded::Malformed, 0},
      {"foreign sequence, refused status", StandardAnswer(0x13, 0x90, 8, 0, {}),
       Decoded::Malformed, 0},
      {"D not L - 8", StandardAnswer(0x12, 0x80, 12, 3, data), Decoded::Malformed, 0},
      {"data past the answer", StandardAnswer(0x12, 0x80, 108, 100, data), Decoded::Malformed, 0},
      {"too short", Bytes{1, 0, 0}, Decoded::Malformed, 0},
  };
  for (const auto& c : cases) {
    Decoded d = DecodeAnswer(Framing::Standard, c.answer, 0x12);
    EXPECT_EQ(d.kind, c.kind) << c.name;
    if (c.kind == Decoded::Refused) {
      EXPECT_EQ(d.statusClass, c.statusClass) << c.name;
    }
    if (c.kind == Decoded::Data) {
      EXPECT_EQ(Bytes(d.data.begin(), d.data.end()), data) << c.name;
    }
  }
  // The upper bits of the sequence word beside the answer flag are not compared.
  Bytes a = StandardAnswer(0x12, 0x80, 11, 3, data);
  a[6] |= 0x70;
  EXPECT_EQ(DecodeAnswer(Framing::Standard, a, 0x12).kind, Decoded::Data);
}

TEST(Codec, P2k05AnswerJudgement) {
  // A 12-byte header with D big-endian at 10-11 and data from 12. The other bytes are 0x11 filler,
  // which is accepted even though sequence 0 is expected.
  auto answer = [](uint8_t first, uint16_t D, size_t dataBytes) {
    Bytes a(12 + dataBytes, 0x11);
    a[0] = first;
    a[10] = static_cast<uint8_t>(D >> 8);
    a[11] = static_cast<uint8_t>(D);
    return a;
  };
  EXPECT_EQ(DecodeAnswer(Framing::P2k05, answer(0x80, 3, 3), 0).kind, Decoded::Data);
  Decoded empty = DecodeAnswer(Framing::P2k05, answer(0x82, 0, 0), 0);
  EXPECT_EQ(empty.kind, Decoded::Data);
  EXPECT_TRUE(empty.data.empty());
  EXPECT_EQ(DecodeAnswer(Framing::P2k05, answer(0x81, 0, 0), 0).kind, Decoded::Malformed);
  EXPECT_EQ(DecodeAnswer(Framing::P2k05, answer(0x82, 5, 3), 0).kind, Decoded::Malformed);
  EXPECT_EQ(DecodeAnswer(Framing::P2k05, Bytes{0x82, 0, 0}, 0).kind, Decoded::Malformed);
  // First bytes 0x80 and 0x82 pass and 0x81 does not. D may not exceed the bytes after the header,
  // and surplus bytes are cut off: D 2 with 4 bytes gives 2.
  Decoded d = DecodeAnswer(Framing::P2k05, answer(0x82, 2, 4), 0);
  ASSERT_EQ(d.kind, Decoded::Data);
  EXPECT_EQ(d.data.size(), 2u);
}

// P2k05 gives 103 for both batches tried. Standard gives 100 for batch 0, 102 for batch 1 and 101
// for batches 3 and 7.
TEST(Codec, CommandSetMessages) {
  struct Case { Framing f; int batch; int message; };
  for (const Case& c : {Case{Framing::Standard, 0, 100}, Case{Framing::Standard, 3, 101},
                        Case{Framing::Standard, 1, 102}, Case{Framing::P2k05, 0, 103},
                        Case{Framing::P2k05, 3, 103}, Case{Framing::Standard, 7, 101}}) {
    EXPECT_EQ(CommandSetMessage({c.f, c.batch, 8}), c.message);
  }
  // Either flag selects P2k05; Standard is chosen only when both are false.
  EXPECT_EQ(DecideFraming(true, false), Framing::P2k05);
  EXPECT_EQ(DecideFraming(false, true), Framing::P2k05);
  EXPECT_EQ(DecideFraming(false, false), Framing::Standard);
}

}  // namespace
}  // namespace p2k
