// Small text routines used throughout both programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace common {

// Decimal text to integer: leading decimal digits only; stops at the first other character.
// "" and texts without leading digits give 0. Arithmetic wraps at 32 bits.
uint32_t DecimalToInt(std::string_view text);

// Integer to decimal text.
std::string IntToDecimal(int64_t value);

// Eight upper-case hexadecimal digits, optionally followed by "H" ("0000007BH").
std::string HexDigits8(uint32_t value, bool withH = false);

// Upper-case hexadecimal digits of a value, at least `width` of them.
std::string HexDigits(uint32_t value, int width);

// Hexadecimal text as Brasspane reads it everywhere: every character is one digit, the first the
// most significant; a character whose code is 64 or less gives the low four bits of its code, any
// other character the low four bits of (code - 7). Nothing is rejected: " " gives 0, "_" gives 8,
// "G" gives 0. Only the last eight digits survive in 32 bits.
uint32_t ReadHexText(std::string_view text);

// Position of `needle` inside `haystack`, or npos. An empty needle is found at 0.
size_t FindBytes(std::span<const uint8_t> haystack, std::span<const uint8_t> needle);
size_t FindText(std::string_view haystack, std::string_view needle);

// ASCII lower-casing in place (other bytes unchanged).
void ToLowerInPlace(std::string& text);
std::string ToLower(std::string_view text);

// Case-insensitive ASCII comparison.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Case-insensitive ASCII wildcard match of a whole name: "*" is any run, "?" any one byte.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Text from outside (a phone, a file, a file name) for a terminal or a window line: control
// bytes (below 0x20, 0x7F, and the C1 controls U+0080-U+009F of UTF-8 text) written as "\xHH",
// so that it cannot move the cursor, retitle or clear a terminal or break a line. A backslash
// itself stays as it is.
std::string EscapeControlBytes(std::string_view text);

// Text of a fixed-size field: the bytes up to the first zero byte, at most `size` of them.
std::string FieldText(const uint8_t* field, size_t size);

}  // namespace common
