/*
 * Reads a number typed into the input box and stores it into one gain-table byte. ParseIntegerText
 * turns the text into a 32-bit value. EditGainByte stores the low byte of that value through
 * TableImage and copies the stored byte into every spin control bound to that offset.
 */
#include "orvandel/workflows/direct_entry.h"

#include "orvandel/tables/error.h"

namespace orvandel {

std::optional<int32_t> ParseIntegerText(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // Only the sign is noted here, and hexadecimal digits may still follow it, so "-$10" gives -16.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Empty text, a lone sign, or a bare "$" or "0x" has no digits and is refused.
  if (i >= text.size()) return std::nullopt;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    // Any other character rejects the whole text, trailing blanks included.
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // The check runs at every digit, so a long text is refused as soon as its value passes
    // 0xFFFFFFFF.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (hex) {
    // Eight hexadecimal digits give every 32-bit pattern ($FFFFFFFF is -1).
    const int64_t v = static_cast<int32_t>(static_cast<uint32_t>(value));
    return static_cast<int32_t>(negative ? -v : v);
  }
  // Decimal input keeps the signed range: "-2147483648" passes, but "2147483648" does not.
  if (negative ? value > 2147483648ull : value > 2147483647ull) return std::nullopt;
  const int64_t v = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
  return static_cast<int32_t>(v);
}

std::string InvalidIntegerMessage(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid integer value";
}

bool EditGainByte(TableImage& gain, int offset,
                  const std::function<std::string(const std::string& current)>& ask,
                  SpinValues* spins) {
  // The size is checked before asking, so a short table never shows the box.
  if (gain.Size() <= kDirectEntryBound) return false;
  const int current = gain.GetByte(offset);
  const std::string entered = ask(std::to_string(current));
  const std::optional<int32_t> number = ParseIntegerText(entered);
  if (!number) throw Error(InvalidIntegerMessage(entered));
  gain.SetByte(offset, *number);
  const uint8_t stored = gain.GetByte(offset);
  if (spins)
    for (const FieldBinding& b : Bindings(ImageId::Gain))
      if (b.offset == offset) spins->Set(b.control, stored);
  // The result is false when the stored byte differs from the number: 300 stores 44 and -1 stores
  // 255, and both give false.
  return stored == *number;
}

}  // namespace orvandel
