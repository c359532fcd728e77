// The seem manager's rules: one record addressed by typed numbers, copied to or from a local file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brasspane {

inline constexpr const char* kSeemFileSuffix = "seem";
// Record files hold at most this many bytes (the size of the seem buffer).
inline constexpr size_t kSeemFileMax = 10000;

// The record named by the two edits: numbers by the hexadecimal reading rule, and the default
// file name made of the texts as typed ("117" and "1" give "117_1").
struct SeemAddress {
  uint16_t seem = 0;
  uint16_t record = 0;
  std::string defaultName;
};
SeemAddress ReadSeemAddress(std::string_view numberText, std::string_view recordText);

// What a file dialog with a default suffix does to a chosen name: a file name without any "."
// gets "." + suffix.
std::filesystem::path WithDefaultSuffix(const std::filesystem::path& path, std::string_view suffix);

// A local file of at most `maxBytes`: the bytes, or why not.
struct BoundedFile {
  std::optional<std::vector<uint8_t>> bytes;
  bool tooLarge = false;
  std::string error;
};
BoundedFile ReadFileUpTo(const std::filesystem::path& file, size_t maxBytes);

}  // namespace brasspane
