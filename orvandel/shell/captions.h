// Which language key labels which control of the main window, with the fixed texts around it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvandel {

inline constexpr std::string_view kProgramVersion = "1.2.0.8";
inline constexpr std::string_view kProgramDate = "28-FEB-2007";
inline constexpr std::string_view kAuthorName = "the Kestrabel developers";

enum class CaptionTarget {
  Text,  // the control's caption (a tab's title for a tab sheet, a menu item's text)
  Hint,  // the control's hint
};

// caption := prefix + text(key) [+ joiner + text(secondKey)] + suffix
struct CaptionRule {
  std::string control;
  std::string_view key;
  std::string prefix;
  std::string suffix;
  std::string_view secondKey;
  std::string joiner;
  CaptionTarget target = CaptionTarget::Text;
};

// Every caption the language sets, in the order they are applied.
const std::vector<CaptionRule>& CaptionRules();

// The caption of a rule, each key looked up through `text`.
std::string ComposeCaption(const CaptionRule& rule,
                           const std::function<std::string(std::string_view key)>& text);

}  // namespace orvandel
