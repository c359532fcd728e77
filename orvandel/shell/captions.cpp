/*
 * Lists which language key captions which main-window control, with fixed texts around the key's
 * text. MakeRules appends the rules in the order they are applied. CaptionRules builds this list
 * on its first call and returns the same vector after that. ComposeCaption turns one rule into a
 * caption, looking up each key through a function the caller supplies.
 */
#include "orvandel/shell/captions.h"

namespace orvandel {
namespace {

// Each listed control gets its own rule with the same key and fixed texts, no second key, and the
// Text target.
void Add(std::vector<CaptionRule>& rules, std::string_view key,
         std::initializer_list<std::string_view> controls, std::string prefix = {},
         std::string suffix = {}) {
  for (std::string_view control : controls)
    rules.push_back({std::string(control), key, prefix, suffix, {}, {}, CaptionTarget::Text});
}

// Labels first..first+count-1 (as "LabelN"), each as text + " " + its position in the group.
void AddGroup(std::vector<CaptionRule>& rules, std::string_view key, int first, int count) {
  // Positions count from 0, not from `first`: AddGroup(r, "S63", 12, 8) gives Label12 the suffix "
  // 0" through Label19 with the suffix " 7".
  for (int i = 0; i < count; ++i)
    rules.push_back({"Label" + std::to_string(first + i), key, "", " " + std::to_string(i), {}, {},
                     CaptionTarget::Text});
}

std::vector<CaptionRule> MakeRules() {
  std::vector<CaptionRule> r;
  Add(r, "S19", {"SpeedButton1", "SpeedButton5", "SpeedButton60"});
  Add(r, "S20", {"SpeedButton2", "SpeedButton6", "SpeedButton62"});
  Add(r, "SG", {"SpeedButton8", "SpeedButton34", "SpeedButton35"});
  Add(r, "S35", {"TabSheet12", "TabSheet14"});
  Add(r, "S42", {"TabSheet10"});
  Add(r, "S50", {"TabSheet4"});
  Add(r, "G9", {"TabSheet18", "TabSheet24", "TabSheet20"});
  Add(r, "S47", {"TabSheet17", "TabSheet23", "TabSheet19", "TabSheet21", "TabSheet8"});
  Add(r, "S48", {"TabSheet5"});
  Add(r, "S53", {"TabSheet6"});
  Add(r, "S49", {"TabSheet9"});
  // Column 2 of the levels holds the headset bytes of each step (888-903).
  Add(r, "S53", {"Label72"}, "2: ");
  Add(r, "S28", {"TabSheet11", "N1", "P1", "P2", "N3", "Phone1", "Phone2", "N5"});
  Add(r, "S29", {"N2", "F1", "F2", "N4", "File1", "File2", "N6"});
  Add(r, "S21", {"SpeedButton3"});
  Add(r, "S23", {"SpeedButton7"});
  Add(r, "S58", {"SpeedButton51"});
  // SpeedButton51 has two rules: its caption comes from S58 and its hint from S59.
  r.push_back({"SpeedButton51", "S59", "", "", {}, {}, CaptionTarget::Hint});
  Add(r, "S61", {"SpeedButton50", "SpeedButton66"});
  Add(r, "SD", {"Label90"}, "", ":");
  Add(r, "SB", {"SpeedButton59"});
  Add(r, "S36", {"SpeedButton56", "SpeedButton64"});
  Add(r, "SX", {"SpeedButton53"});
  Add(r, "S40", {"SpeedButton44", "SpeedButton65", "SpeedButton9"});
  Add(r, "S37", {"GroupBox3"});
  Add(r, "S55", {"GroupBox4"});
  Add(r, "S56", {"RadioButton1"});
  Add(r, "S57", {"RadioButton2"});
  // These suffixes hold the program's own constants, so they stay the same in every language.
  Add(r, "S43", {"Label2"}, "", " : " + std::string(kAuthorName));
  Add(r, "S44", {"Label3"}, "", " : " + std::string(kProgramVersion));
  Add(r, "S45", {"Label4"}, "", " : " + std::string(kProgramDate));
  Add(r, "G5", {"Label48"}, "1: ");
  AddGroup(r, "S63", 12, 8);
  AddGroup(r, "S63", 124, 8);
  AddGroup(r, "S63", 146, 8);
  AddGroup(r, "S63", 160, 8);
  // Paired by index: S65..S73 caption Label23..Label31; the loop bound 9 matches the array's
  // length.
  const char* s65to73[] = {"S65", "S66", "S67", "S68", "S69", "S70", "S71", "S72", "S73"};
  for (int i = 0; i < 9; ++i) Add(r, s65to73[i], {"Label" + std::to_string(23 + i)});
  // Paired by index: the five keys S75..S79 caption Label32..Label36; the loop bound 5 matches the
  // array's length.
  const char* s75to80[] = {"S75", "S76", "S77", "S78", "S79"};
  for (int i = 0; i < 5; ++i) Add(r, s75to80[i], {"Label" + std::to_string(32 + i)});
  Add(r, "S80", {"Label9"});
  Add(r, "S82", {"Label43"});
  Add(r, "G1", {"Label95"});
  Add(r, "G2", {"Label96"});
  Add(r, "G3", {"Label97", "Label104"});
  Add(r, "G4", {"Label98"});
  // The one rule with a second key: Label105 shows the text of G1, then " , ", then the text of
  // G4.
  r.push_back({"Label105", "G1", "", "", "G4", " , ", CaptionTarget::Text});
  Add(r, "G6", {"Label109", "Label135"});
  Add(r, "G7", {"Label111", "Label136"});
  Add(r, "G8", {"Label112", "Label137"});
  Add(r, "S84", {"Label37"});
  Add(r, "S85", {"Label38"});
  Add(r, "S87", {"Label39"});
  Add(r, "S88", {"Label40"});
  Add(r, "S89", {"Label41"});
  Add(r, "S90", {"Label42"});
  Add(r, "S100", {"Label7"}, "", " [1]");
  Add(r, "S100", {"Label10"}, "", " [2]");
  Add(r, "S101", {"Label8"}, "", " [1]");
  Add(r, "S101", {"Label20"}, "", " [2]");
  Add(r, "S102", {"Label21"});
  return r;
}

}  // namespace

const std::vector<CaptionRule>& CaptionRules() {
  // A function-local static, built once on the first call (C++ makes this initialisation
  // thread-safe).
  static const std::vector<CaptionRule> rules = MakeRules();
  return rules;
}

std::string ComposeCaption(const CaptionRule& rule,
                           const std::function<std::string(std::string_view key)>& text) {
  // For Label105 this gives "" + text("G1") + " , " + text("G4") + ""; without a second key the
  // joiner is left out.
  std::string caption = rule.prefix + text(rule.key);
  if (!rule.secondKey.empty()) caption += rule.joiner + text(rule.secondKey);
  return caption + rule.suffix;
}

}  // namespace orvandel
