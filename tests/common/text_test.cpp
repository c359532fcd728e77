/*
 * Checks the small text routines. DecimalToInt reads leading digits only, so a sign or a leading
 * blank gives 0. ReadHexText takes every character as one digit and rejects none: "G" counts as 0
 * and "_" as 8. The hex writers pad to a width in upper case, and FindBytes returns an offset or
 * npos. WildcardMatch compares the whole name ignoring case, with "*" matching any run of bytes
 * and "?" exactly one.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(TextRoutines, DecimalTextTakesLeadingDigitsOnly) {
  struct Case { const char* text; uint32_t value; };
  // 4294967295 is the largest uint32_t value, so it must come back whole, without wrapping.
  for (const Case& c : {Case{"0", 0}, Case{"42", 42}, Case{"007", 7}, Case{"12ab", 12},
                        Case{"", 0}, Case{"x5", 0}, Case{"-3", 0}, Case{" 8", 0},
                        Case{"4294967295", 4294967295u}}) {
    EXPECT_EQ(DecimalToInt(c.text), c.value) << c.text;
  }
}

TEST(TextRoutines, HexDigitsAreEightUpperCaseWithOptionalH) {
  EXPECT_EQ(HexDigits8(0x7B), "0000007B");
  EXPECT_EQ(HexDigits8(0xDEADBEEF, true), "DEADBEEFH");
  EXPECT_EQ(HexDigits(0xFF, 4), "00FF");
  EXPECT_EQ(HexDigits(0x1000, 4), "1000");
  EXPECT_EQ(IntToDecimal(-1), "-1");
}

// Every character counts as one digit; nothing is rejected.
TEST(TextRoutines, HexReadingRule) {
  struct Case { const char* text; uint32_t value; };
  // A ninth digit shifts the first out of the 32-bit result, so "123456789" keeps 0x23456789.
  for (const Case& c : {Case{"0", 0x0}, Case{"9", 0x9}, Case{"A", 0xA}, Case{"F", 0xF},
                        Case{"a", 0xA}, Case{"f", 0xF}, Case{"0117", 0x117}, Case{"00a1", 0xA1},
                        Case{" ", 0x0}, Case{"_", 0x8}, Case{"G", 0x0}, Case{"g", 0x0},
                        Case{"@", 0x0}, Case{"02FE", 0x2FE}, Case{"", 0},
                        Case{"FFFFFFFF", 0xFFFFFFFF}, Case{"123456789", 0x23456789}}) {
    EXPECT_EQ(ReadHexText(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(TextRoutines, ByteSearchAndLowerCase) {
  const uint8_t hay[] = {1, 2, 3, 0, 2, 3, 4};
  const uint8_t needle[] = {2, 3, 4};
  const uint8_t missing[] = {3, 2};
  // The 2,3 at offset 1 is followed by 0, not 4, so the first full match starts at offset 4.
  EXPECT_EQ(FindBytes(hay, needle), 4u);
  EXPECT_EQ(FindBytes(hay, missing), std::string_view::npos);
  std::string s = "Office MENU 12";
  ToLowerInPlace(s);
  EXPECT_EQ(s, "office menu 12");
  EXPECT_TRUE(EqualsIgnoreCase("LNG", "lng"));
  EXPECT_FALSE(EqualsIgnoreCase("LNG", "lng "));
  const uint8_t field[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(FieldText(field, 4), "abcd");  // no terminator: the whole field
}

TEST(TextRoutines, WildcardMatchesTheWholeNameIgnoringCase) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.MGP", "base.mgp", true},    {"*.mgp", "base.mgp.bak", false},
      {"g?in*", "GAIN_table.bin", true}, {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},     {"*", "", true},
      {"?", "", false},               {"*a", "*ba", true},  // a "*" in the name is just a byte
      {"", "x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

}  // namespace
}  // namespace common
