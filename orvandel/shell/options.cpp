/*
 * Loads and saves the OPT section of the options file. LoadOptions starts from the defaults in
 * Options and takes each key that is present. Each save function first loads the file and sets
 * only its own keys, so other keys and sections in the file are kept. A TYPE that is no phone type
 * is replaced by -1 and described in `problem`.
 */
#include "orvandel/shell/options.h"

#include <optional>

#include "common/ini.h"

namespace orvandel {
namespace {

constexpr std::string_view kSection = "OPT";

// A whole number from -1 to 6 (blanks around it allowed), or nullopt.
std::optional<int> StoredType(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text == "-1") return -1;
  if (text.size() != 1 || text[0] < '0' || text[0] > '6') return std::nullopt;
  return text[0] - '0';
}

}  // namespace

Options LoadOptions(const std::filesystem::path& file) {
  common::IniFile ini;
  ini.Load(file);
  Options o;
  o.backups = ini.GetString(kSection, "BACKUPS", o.backups);
  // When TYPE is absent, the default type stays and typeStored stays false.
  if (const std::optional<std::string> stored = ini.Get(kSection, "TYPE")) {
    if (const std::optional<int> type = StoredType(*stored)) {
      o.type = *type;
      o.typeStored = true;
    } else {
      o.type = -1;
      o.problem = file.string() + ": TYPE=" + *stored +
                  " is no phone type (0 to 6); no type is chosen until one is chosen or detected.";
    }
  }
  // TYPECHOSEN counts only when a valid TYPE was read, and any value but 1 means not chosen.
  o.typeChosen = o.typeStored && ini.GetInt(kSection, "TYPECHOSEN", 0) == 1;
  o.model = ini.GetInt(kSection, "MODEL", o.model);
  o.language = ini.GetString(kSection, "LNG", o.language);
  o.mainTab = ini.GetInt(kSection, "MI", o.mainTab);
  o.gainTab = ini.GetInt(kSection, "GI", o.gainTab);
  return o;
}

bool SaveOptions(const std::filesystem::path& file, const Options& o, std::string* error) {
  common::IniFile ini;
  ini.Load(file);
  ini.Set(kSection, "LNG", o.language);
  ini.Set(kSection, "BACKUPS", o.backups);
  ini.SetInt(kSection, "TYPE", o.type);
  ini.SetInt(kSection, "TYPECHOSEN", o.typeChosen ? 1 : 0);
  ini.SetInt(kSection, "MODEL", o.model);
  ini.SetInt(kSection, "MI", o.mainTab);
  ini.SetInt(kSection, "GI", o.gainTab);
  return ini.Save(file, error);
}

bool SaveLanguageAndBackups(const std::filesystem::path& file, std::string_view language,
                            std::string_view backups, std::string* error) {
  common::IniFile ini;
  ini.Load(file);
  ini.Set(kSection, "LNG", language);
  ini.Set(kSection, "BACKUPS", backups);
  return ini.Save(file, error);
}

bool SaveTypeAndModel(const std::filesystem::path& file, int type, int model, bool chosen,
                      std::string* error) {
  common::IniFile ini;
  ini.Load(file);
  ini.SetInt(kSection, "TYPE", type);
  ini.SetInt(kSection, "TYPECHOSEN", chosen ? 1 : 0);
  ini.SetInt(kSection, "MODEL", model);
  return ini.Save(file, error);
}

// An exact comparison with kDefaultBackups.
bool IsDefaultBackups(std::string_view backups) { return backups == kDefaultBackups; }

std::filesystem::path BackupsFolder(std::string_view backups, const ProgramFolders& folders) {
  // The default marker and an empty value both give the program's Backups folder; any other value
  // is used as a path as it is.
  if (IsDefaultBackups(backups) || backups.empty()) return folders.backups;
  return std::filesystem::path(std::string(backups));
}

}  // namespace orvandel
