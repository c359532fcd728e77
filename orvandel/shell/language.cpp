/*
 * Reads a language file through IniFile and looks up texts in its LNG section. Open must succeed
 * before GetLangText gives anything but kMissingLangText. A failed Open or a Close leaves nothing
 * parsed and open_ false.
 */
#include "orvandel/shell/language.h"

#include "common/cp1251.h"
#include "common/files.h"

namespace orvandel {

bool LanguageFile::Open(const std::filesystem::path& file, std::string* error) {
  std::string reason;
  const auto bytes = common::ReadWholeFile(file, common::kMaxDataFileBytes, &reason);
  // Cleared before the read, so a failed Open keeps no texts from a file opened earlier.
  ini_.Parse("");
  open_ = false;
  if (!bytes) {
    if (error) *error = reason;
    return false;
  }
  ini_.Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  // A file without the texts' section is no language file (a broken or foreign file).
  if (!ini_.HasSection("LNG")) {
    // Cleared again, so a file without the section leaves no other sections behind.
    ini_.Parse("");
    if (error) *error = "it has no [LNG] section of texts";
    return false;
  }
  open_ = true;
  return true;
}

void LanguageFile::Close() {
  ini_.Parse("");
  open_ = false;
}

std::string LanguageFile::GetLangText(std::string_view key) const {
  if (!open_) return std::string(kMissingLangText);
  auto value = ini_.Get("LNG", key);
  if (!value) return std::string(kMissingLangText);
  // Stored values are Windows-1251 bytes and are returned decoded.
  return common::DecodeCp1251(*value);
}

std::optional<size_t> SelectLanguageEntry(const std::vector<std::string>& entries,
                                          std::string_view name) {
  std::optional<size_t> selected;
  // The loop does not stop at a match, so the last equal entry wins: {"A","B","A"} with "A" gives
  // 2.
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i] == name) selected = i;
  return selected;
}

std::filesystem::path LanguageFilePath(const ProgramFolders& folders, std::string_view name) {
  // Plain concatenation, which relies on the language path ending in "/" as MakeProgramFolders
  // builds it.
  return folders.language.string() + std::string(name) + ".INI";
}

}  // namespace orvandel
