#include "orvandel/shell/options.h"

#include "common/ini.h"

namespace orvandel {
namespace {

constexpr std::string_view kSection = "OPT";

}  // namespace

Options LoadOptions(const std::filesystem::path& file) {
  common::IniFile ini;
  ini.Load(file);
  Options o;
  o.backups = ini.GetString(kSection, "BACKUPS", o.backups);
  o.typeStored = ini.Get(kSection, "TYPE").has_value();
  o.type = ini.GetInt(kSection, "TYPE", o.type);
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

bool SaveTypeAndModel(const std::filesystem::path& file, int type, int model, std::string* error) {
  common::IniFile ini;
  ini.Load(file);
  ini.SetInt(kSection, "TYPE", type);
  ini.SetInt(kSection, "MODEL", model);
  return ini.Save(file, error);
}

bool IsDefaultBackups(std::string_view backups) { return backups == kDefaultBackups; }

std::filesystem::path BackupsFolder(std::string_view backups, const ProgramFolders& folders) {
  if (IsDefaultBackups(backups) || backups.empty()) return folders.backups;
  return std::filesystem::path(std::string(backups));
}

}  // namespace orvandel
