// Language files: Language/NAME.INI, section "LNG", values in Windows-1251.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ini.h"
#include "orvandel/shell/folders.h"

namespace orvandel {

inline constexpr std::string_view kMissingLangText = "ERROR #74";

class LanguageFile {
 public:
  // Opens a language file; false (with the reason) when it cannot be read or holds no [LNG]
  // section (every lookup then gives "ERROR #74").
  bool Open(const std::filesystem::path& file, std::string* error = nullptr);
  void Close();
  bool IsOpen() const { return open_; }

  // The text of a key (names compare without regard to case), decoded to UTF-8; "ERROR #74"
  // when the key or the file is missing.
  std::string GetLangText(std::string_view key) const;

 private:
  common::IniFile ini_;
  bool open_ = false;
};

// The entry of the language list that the stored "LNG" name selects: the last entry equal to it
// (letter case counts), or nullopt when none is.
std::optional<size_t> SelectLanguageEntry(const std::vector<std::string>& entries,
                                          std::string_view name);

// Language folder + name + ".INI".
std::filesystem::path LanguageFilePath(const ProgramFolders& folders, std::string_view name);

}  // namespace orvandel
