// Whole-file reads and atomic whole-file writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace common {

// Reads a whole regular file. Fails (nullopt) when it cannot be opened or read, or when it holds
// more than `maxBytes` bytes.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path,
                                                  size_t maxBytes = SIZE_MAX,
                                                  std::string* error = nullptr);

// Writes `bytes` to a temporary file in the same folder, flushes it to disk and renames it over
// `path`: readers see the old file or the complete new one, never a part. The file gets mode
// 0644 (subject to the umask) unless it existed, in which case its mode is kept.
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         std::string* error = nullptr);
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view text,
                         std::string* error = nullptr);

// The system's text for the last errno value.
std::string ErrnoText(int err);

}  // namespace common
