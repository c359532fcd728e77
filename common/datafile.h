// Line-indexed data files: the message catalogue, the seem lists and the seem function databases
// are all read by this one rule.
//
//  - the file is read whole; carriage returns are dropped; a line feed ends a line;
//  - a NUL byte in the file ends the data;
//  - a line whose first character is "#" is a comment and takes no index;
//  - the first empty line ends the data (later lines are unreachable);
//  - entries are numbered from 0 in file order;
//  - a file without any line feed holds no entries at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"

namespace common {

class LineIndexedData {
 public:
  // Reads the file with the one data-file reader (regular files of at most `maxBytes` bytes);
  // false when it cannot be read, the reason in `error` (the data then stay empty).
  bool Load(const std::filesystem::path& path, size_t maxBytes = kMaxDataFileBytes,
            std::string* error = nullptr);
  // Indexes bytes already in memory.
  void Parse(std::span<const uint8_t> bytes);
  void Clear();

  size_t Count() const { return entries_.size(); }
  // Entry n, or an empty text for an index the data lack.
  std::string_view Entry(size_t n) const;
  // The number of line feeds counted in the file.
  size_t LineFeedCount() const { return lineFeeds_; }

 private:
  std::string buffer_;                  // normalised text, entries separated by NUL
  struct Span { size_t offset, length; };
  std::vector<Span> entries_;  // offsets, so the object can be copied and moved
  size_t lineFeeds_ = 0;
};

}  // namespace common
