// The USB command tester's rules: the request it sends and the lines it shows for the answer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brasspane {

inline constexpr const char* kTesterPayloadFileName = "e398_getvolumes.usbpayload";
inline constexpr const char* kTesterPayloadSuffix = "usbpayload";
inline constexpr const char* kTesterNoFileText = "No file loaded!";
inline constexpr size_t kTesterCommandChars = 9;
inline constexpr size_t kTesterPayloadMax = 10000;

// Command mode: the command value as two bytes, low byte first.
std::vector<uint8_t> TesterCommandInput(uint32_t command);

// What the tester shows for an answer of the driver (the bytes that came back).
struct TesterAnswer {
  // Words in hexadecimal: each word's four bytes in memory order, run together, then "H". In
  // command mode (first 32-bit little-endian word + 1) / 4 words, in payload mode one; never more
  // than the answer holds.
  std::string words;
  // Command mode only: the text from byte 4 of the answer. The driver writes texts as UTF-16
  // units (low byte first) or as single bytes; either ends at a zero character or at the end of
  // the answer.
  std::string text;
  bool hasText = false;
};
TesterAnswer FormatTesterAnswer(std::span<const uint8_t> answer, bool payloadMode);

}  // namespace brasspane
