// The tuner core's one error type: it carries the text shown to the person.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvandel {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "Cannot open <path>.\r\n(<reason>.)", the message of a file that cannot be read.
std::string CannotOpenMessage(std::string_view path, std::string_view reason);
// "Cannot create file <path>.\r\n(<reason>.)", the message of a file that cannot be written.
std::string CannotCreateMessage(std::string_view path, std::string_view reason);

// A text of the core (an error or a box) with its line breaks, "\r\n" or a lone "\r", as "\n".
std::string ToLineFeeds(std::string_view text);

// The whole content of a file of at most `maxBytes` bytes. Throws Error(CannotOpenMessage)
// when it cannot be read.
std::vector<uint8_t> ReadFileOrThrow(const std::filesystem::path& path, size_t maxBytes);
// Creates or replaces a file atomically (the old file or the complete new one, never a part).
// Throws Error(CannotCreateMessage) when it cannot be written.
void WriteFileOrThrow(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace orvandel
