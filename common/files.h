// Whole-file reads and atomic whole-file writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// The one reader of data files and of the person's files. It reads regular files only: a folder,
// FIFO, device or socket fails at once with a text that says what it is (a FIFO is never opened
// for a blocking read, so nothing waits for a writer). A file larger than `maxBytes` fails from
// its size before anything is read, so a huge or sparse file costs no memory.
//
// Fails (nullopt, reason in `error`) when the file cannot be opened or read, is no regular file,
// or holds more than `maxBytes` bytes.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path,
                                                  size_t maxBytes = SIZE_MAX,
                                                  std::string* error = nullptr);

// The start of the reason ReadWholeFile gives for a file over its limit.
inline constexpr std::string_view kTooLargeText = "Larger than ";

// The first `count` bytes of a regular file (fewer when it is shorter); a longer file is not an
// error. Same rules as ReadWholeFile otherwise.
std::optional<std::vector<uint8_t>> ReadFileHead(const std::filesystem::path& path, size_t count,
                                                 std::string* error = nullptr);

// Size limits of the program's own text data files (catalogues, lists, databases, INI files):
// far above any real one, far below what would hurt.
inline constexpr size_t kMaxDataFileBytes = 4u << 20;

// Writes `bytes` to a temporary file in the same folder, flushes it to disk and renames it over
// `path`: readers see the old file or the complete new one, never a part. The file gets mode
// 0644 (subject to the umask) unless it existed, in which case its mode is kept.
// Only a regular file is replaced: a symbolic link is written through to its final target
// (atomically there, the link stays), while a folder, a FIFO, a socket, a device or a link to
// a missing file is refused with the reason in `error` and left as it is.
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         std::string* error = nullptr);
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view text,
                         std::string* error = nullptr);

// Writes `bytes` as a new file: complete and flushed to disk under a private name first, then
// given `path` only when nothing has that name (the file appears whole or not at all, and
// nothing is ever replaced). False with the reason otherwise; `exists` tells that the name was
// taken.
bool WriteNewFile(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                  std::string* error = nullptr, bool* exists = nullptr);

// The system's text for the last errno value.
std::string ErrnoText(int err);

}  // namespace common
