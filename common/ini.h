// Profile-string INI files, read and written by the rules desktop programs of this kind have
// always used:
//  - section and key names compare without regard to letter case;
//  - blanks around keys and values are dropped, and one pair of matching quotes (" or ')
//    around a value is removed;
//  - a value is at most 2047 characters (longer values are cut);
//  - lines beginning with ";" are comments; of two equal keys in a section the first counts;
//  - writing a key replaces its line, or appends it to its section (the section is appended to
//    the file when missing); every other line of the file is kept as it was.
// Values are bytes: the caller decides their encoding.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

class IniFile {
 public:
  static constexpr size_t kMaxValue = 2047;

  // Reads the file. A missing or unreadable file leaves an empty document and returns false.
  bool Load(const std::filesystem::path& path);
  void Parse(std::string_view text);

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  bool HasSection(std::string_view section) const;
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view fallback) const;
  // An integer as the profile interface reads it: optional "-", then decimal digits up to the
  // first other character (a value without digits gives 0); `fallback` when the key is missing.
  int GetInt(std::string_view section, std::string_view key, int fallback) const;

  void Set(std::string_view section, std::string_view key, std::string_view value);
  void SetInt(std::string_view section, std::string_view key, int value);

  std::string Text() const;
  // Written atomically.
  bool Save(const std::filesystem::path& path, std::string* error = nullptr) const;

 private:
  struct Line {
    std::string text;
  };
  // Index of the section header line, or npos.
  size_t FindSection(std::string_view section) const;
  // Index of the key's line inside the section starting at header `sec`, or npos.
  size_t FindKey(size_t sec, std::string_view key) const;
  size_t SectionEnd(size_t sec) const;

  std::vector<std::string> lines_;
  std::string eol_ = "\n";
  bool finalEol_ = true;
};

}  // namespace common
