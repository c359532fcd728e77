#include "orvandel/shell/language.h"

#include "common/cp1251.h"

namespace orvandel {

bool LanguageFile::Open(const std::filesystem::path& file) {
  open_ = ini_.Load(file);
  return open_;
}

void LanguageFile::Close() {
  ini_.Parse("");
  open_ = false;
}

std::string LanguageFile::GetLangText(std::string_view key) const {
  if (!open_) return std::string(kMissingLangText);
  auto value = ini_.Get("LNG", key);
  if (!value) return std::string(kMissingLangText);
  return common::DecodeCp1251(*value);
}

std::optional<size_t> SelectLanguageEntry(const std::vector<std::string>& entries,
                                          std::string_view name) {
  std::optional<size_t> selected;
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i] == name) selected = i;
  return selected;
}

std::filesystem::path LanguageFilePath(const ProgramFolders& folders, std::string_view name) {
  return folders.language.string() + std::string(name) + ".INI";
}

}  // namespace orvandel
