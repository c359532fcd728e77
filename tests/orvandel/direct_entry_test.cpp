// Direct entry of gain bytes, and the captions' language keys.
#include "orvandel/workflows/direct_entry.h"

#include <gtest/gtest.h>

#include <set>

#include "common/ini.h"
#include "orvandel/shell/captions.h"
#include "orvandel/tables/error.h"

namespace orvandel {
namespace {

// Decimal text takes an optional sign and leading blanks, while '$' and '0x' mark hex. '$FFFFFFFF'
// wraps to -1 as 32 bits, but trailing blanks, fractions, a bare sign or '$', and values beyond 32
// bits give no value.
TEST(DirectEntry, IntegersAreReadLikeTheInputBoxReadsThem) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  const Case cases[] = {
      {"42", 42},        {"  7", 7},          {"-1", -1},        {"+5", 5},
      {"$FF", 255},      {"0x1f", 31},        {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},             {"$FFFFFFFF", -1},
      {"", std::nullopt},  {"abc", std::nullopt},  {"12 ", std::nullopt},
      {"1.5", std::nullopt}, {"2147483648", std::nullopt}, {"$", std::nullopt},
      {"-", std::nullopt},   {"$100000000", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The trace names the failing text.
    EXPECT_EQ(ParseIntegerText(c.text), c.value);
  }
}

TEST(DirectEntry, StoresTheLowByteAndShowsItInTheBoundControl) {
  struct Case {
    int offset;
    const char* entered;
    uint8_t stored;
    bool equal;
    const char* control;  // spin control of that byte, or ""
  };
  // Only the low byte is stored. 300 is 0x12C, which gives 44; -1 gives 255; 256 gives 0.
  const Case cases[] = {
      {313, "99", 99, true, "RzSpinner20"},   // the control no longer keeps the old value
      {328, "300", 44, false, "RzSpinner35"},
      {888, "-1", 255, false, ""},
      {920, "256", 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    TableImage gain;
    // Every byte starts at 5, which is why each prompt receives "5" as the current value.
    gain.SetBytes(std::vector<uint8_t>(1000, 5));
    SpinValueMap spins;
    std::string shown;
    const bool equal = EditGainByte(gain, c.offset, [&](const std::string& current) {
      shown = current;
      return std::string(c.entered);
    }, &spins);
    EXPECT_EQ(shown, "5");
    EXPECT_EQ(equal, c.equal);
    EXPECT_EQ(gain.GetByte(c.offset), c.stored);
    // An empty control name means the byte has no spin control. Otherwise the control must hold
    // the stored byte, and writing the controls back with StoreGainControls must leave that byte
    // unchanged.
    if (*c.control) {
      EXPECT_EQ(spins.Get(c.control), c.stored);
      StoreGainControls(spins, gain);
      EXPECT_EQ(gain.GetByte(c.offset), c.stored);
    }
  }
}

TEST(DirectEntry, RefusesBadTextsAndSmallTables) {
  TableImage gain;
  gain.SetBytes(std::vector<uint8_t>(1000, 5));
  try {
    // Text that is not a number throws Error with the text quoted, and the byte keeps its 5.
    EditGainByte(gain, 920, [](const std::string&) { return std::string("ten"); }, nullptr);
    ADD_FAILURE() << "a text was taken for a number";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "'ten' is not a valid integer value");
  }
  EXPECT_EQ(gain.GetByte(920), 5);

  gain.SetBytes(std::vector<uint8_t>(777, 5));
  bool asked = false;
  // A 777-byte table is refused up front: false is returned and the prompt is never called.
  EXPECT_FALSE(EditGainByte(gain, 13, [&](const std::string& s) { asked = true; return s; }, nullptr));
  EXPECT_FALSE(asked);

  // Above the bound but short of the Master bytes: the offset is outside the table.
  gain.SetBytes(std::vector<uint8_t>(800, 5));
  EXPECT_THROW(EditGainByte(gain, 920, [](const std::string& s) { return s; }, nullptr), Error);
}

// Every key the captions read is one the shipped language files carry.
TEST(Captions, UseKeysOfTheLanguageFiles) {
  // The English language file is read from the source tree, and a failed load stops the test.
  common::IniFile english;
  ASSERT_TRUE(english.Load(std::filesystem::path(P2K_SOURCE_DIR) /
                           "orvandel/resources/Language/ENGLISH.INI"));
  std::set<std::string> controls;
  for (const CaptionRule& rule : CaptionRules()) {
    SCOPED_TRACE(rule.control);
    EXPECT_TRUE(english.Get("LNG", rule.key)) << rule.key;
    if (!rule.secondKey.empty()) {
      EXPECT_TRUE(english.Get("LNG", rule.secondKey));
    }
    // One caption per control and target.
    EXPECT_TRUE(controls.insert(rule.control + (rule.target == CaptionTarget::Hint ? "#hint" : ""))
                    .second);
  }
  // This lookup wraps each key in angle brackets, so a composed caption shows which keys were used
  // and what text surrounds them, for example "<G1> , <G4>".
  const auto lookup = [](std::string_view key) { return "<" + std::string(key) + ">"; };
  // Finds a control's Text rule; a control with none gets a default-constructed rule.
  auto find = [](const std::string& control) {
    for (const CaptionRule& r : CaptionRules())
      if (r.control == control && r.target == CaptionTarget::Text) return r;
    return CaptionRule{};
  };
  EXPECT_EQ(ComposeCaption(find("Label105"), lookup), "<G1> , <G4>");
  EXPECT_EQ(ComposeCaption(find("Label153"), lookup), "<S63> 7");
  EXPECT_EQ(ComposeCaption(find("Label90"), lookup), "<SD>:");
  EXPECT_EQ(ComposeCaption(find("Label3"), lookup), "<S44> : 1.2.0.8");
}

}  // namespace
}  // namespace orvandel
