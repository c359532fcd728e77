/*
 * Byte-level text helpers that use no locale: ASCII-only case folding, lenient decimal and
 * hexadecimal reading, hexadecimal formatting through snprintf, searching, wildcard matching,
 * reading fixed fields that end at a zero byte, and escaping control bytes for display. The
 * functions stand alone and share only AsciiLower for case folding.
 */
#include "common/text.h"

#include <algorithm>
#include <cstdio>

namespace common {
namespace {

// Only A to Z are folded, so bytes outside ASCII, such as those of UTF-8 text, pass unchanged.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

uint32_t DecimalToInt(std::string_view text) {
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10u + static_cast<uint32_t>(c - '0');
  }
  return value;
}

std::string IntToDecimal(int64_t value) { return std::to_string(value); }

std::string HexDigits8(uint32_t value, bool withH) {
  char buf[16];
  // The 16-byte buffer holds eight digits, "H" and the closing zero.
  std::snprintf(buf, sizeof buf, "%08X%s", value, withH ? "H" : "");
  return buf;
}

std::string HexDigits(uint32_t value, int width) {
  char buf[16];
  // "%0*X" pads with zeros to `width`: HexDigits(255, 4) gives "00FF", and a value with more
  // digits is not cut.
  std::snprintf(buf, sizeof buf, "%0*X", width, value);
  return buf;
}

uint32_t ReadHexText(std::string_view text) {
  uint32_t value = 0;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // '9' (57) gives 9; 'A' (65) gives 58, or 0x3A, whose low bits are 10; 'a' (97) gives 90, or
    // 0x5A, also 10, so both cases read the same.
    const uint32_t digit = c <= 64 ? (c & 0x0Fu) : ((c - 7u) & 0x0Fu);
    // Each digit moves the earlier ones four bits up; bits pushed past 32 are lost.
    value = (value << 4) | digit;
  }
  return value;
}

size_t FindBytes(std::span<const uint8_t> haystack, std::span<const uint8_t> needle) {
  if (needle.empty()) return 0;
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  // string_view's npos, the largest size_t, the same value FindText returns.
  return it == haystack.end() ? std::string_view::npos
                              : static_cast<size_t>(it - haystack.begin());
}

size_t FindText(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle);
}

void ToLowerInPlace(std::string& text) {
  for (char& c : text) c = AsciiLower(c);
}

std::string ToLower(std::string_view text) {
  std::string s(text);
  ToLowerInPlace(s);
  return s;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // One backtrack point, the last "*": linear in practice, never recursive.
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // A star notes where to retry: the pattern position after it and the name position where its
      // run ends, an empty run at first.
      star = p++;
      mark = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // On a mismatch after a star, the star takes one more name byte and the pattern resumes
      // after it. For "*.txt" against "a.txt", '.' fails against 'a', the star takes "a", and
      // ".txt" then matches.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match an empty rest, so "abc*" matches "abc".
  return p == pattern.size();
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

std::string FieldText(const uint8_t* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  // A field with no zero byte gives all `size` bytes.
  return std::string(reinterpret_cast<const char*>(field), n);
}

std::string EscapeControlBytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c < 0x20 || c == 0x7F) {
      escape(c);
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // a C1 control in UTF-8
      escape(c);
      escape(next);
      ++i;
    } else {
      // All other bytes pass unchanged, including bytes that are not valid UTF-8.
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace common
