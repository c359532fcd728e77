// Answers and poll answers as the driver might hand them over, in both framings.
#include <array>

#include "p2k/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const p2k::Framing framing = data[0] & 1 ? p2k::Framing::P2k05 : p2k::Framing::Standard;
  const uint16_t sequence = static_cast<uint16_t>(data[1] | (data[2] << 8));
  std::span<const uint8_t> answer(data + 3, size - 3);
  const p2k::Decoded d = p2k::DecodeAnswer(framing, answer, sequence);
  if (d.kind == p2k::Decoded::Data) {
    // The data must lie inside the answer.
    if (d.data.data() < answer.data() || d.data.data() + d.data.size() > answer.data() + answer.size())
      __builtin_trap();
  }
  p2k::DecodePollAnswer(answer);
  std::array<uint8_t, p2k::kFrameSize> frame{};
  p2k::SequenceCounter counter;
  p2k::EncodeRequest(framing, sequence, answer.subspan(0, std::min(answer.size(), p2k::kMaxPayload + 1)),
                     8, counter, frame);
  return 0;
}
