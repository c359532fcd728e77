#include "common/cp1251.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(Cp1251, DecodesCyrillicAndKeepsAscii) {
  // "Телефон" in CP1251
  const std::string bytes = "\xD2\xE5\xEB\xE5\xF4\xEE\xED ok";
  EXPECT_EQ(DecodeCp1251(bytes), "Телефон ok");
  EXPECT_EQ(DecodeCp1251("\xC1\xA8\xB8"), "БЁё");
  EXPECT_EQ(DecodeCp1251("\x98"), "\xEF\xBF\xBD");  // undefined in the code page
}

TEST(Cp1251, EncodesBackAndMarksMissingCharacters) {
  EXPECT_EQ(EncodeCp1251("Применить"), "\xCF\xF0\xE8\xEC\xE5\xED\xE8\xF2\xFC");
  EXPECT_EQ(EncodeCp1251("日"), "?");
  EXPECT_EQ(EncodeCp1251("\xFF"), "?");
  EXPECT_EQ(EncodeCp1251("С380"), "\xD1" "380");  // Cyrillic Es
}

}  // namespace
}  // namespace common
