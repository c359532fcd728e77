/*
 * Builds the tester's command request and turns the driver's answer bytes into hexadecimal words
 * and, in command mode, a text. FormatTesterAnswer takes its word count from the answer's first
 * little-endian word, and AnswerText reads the text from byte 4 on.
 */
#include "brasspane/seems/usb_tester.h"

#include <algorithm>

#include "p2k/log.h"

namespace brasspane {

std::vector<uint8_t> TesterCommandInput(uint32_t command) {
  return {static_cast<uint8_t>(command & 0xFF), static_cast<uint8_t>((command >> 8) & 0xFF)};
}

namespace {

std::string AnswerText(std::span<const uint8_t> answer) {
  std::string text;
  if (answer.size() <= 4) return text;
  const std::span<const uint8_t> data = answer.subspan(4);
  // The text counts as UTF-16 when its first unit has a nonzero low byte and a zero high byte, as
  // 'A',0 does; only each unit's low byte is kept.
  const bool wide = data.size() >= 2 && data[0] != 0 && data[1] == 0;
  if (wide) {
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
      if (data[i] == 0 && data[i + 1] == 0) break;
      text += static_cast<char>(data[i]);
    }
  } else {
    for (uint8_t b : data) {
      if (b == 0) break;
      text += static_cast<char>(b);
    }
  }
  return text;
}

}  // namespace

TesterAnswer FormatTesterAnswer(std::span<const uint8_t> answer, bool payloadMode) {
  TesterAnswer out;
  uint64_t words = 1;
  if (!payloadMode) {
    uint32_t first = 0;
    for (size_t i = 0; i < 4 && i < answer.size(); ++i) first |= uint32_t{answer[i]} << (8 * i);
    // Example: a first word of 11 gives (11 + 1) / 4 = 3 words; the clamp below caps this at the
    // answer's whole words.
    words = (uint64_t{first} + 1) / 4;
  }
  words = std::min<uint64_t>(words, answer.size() / 4);
  out.words = p2k::HexDumpWords(answer, static_cast<size_t>(words));
  if (!payloadMode) {
    out.text = AnswerText(answer);
    out.hasText = true;
  }
  return out;
}

}  // namespace brasspane
