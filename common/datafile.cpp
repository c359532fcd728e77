#include "common/datafile.h"


namespace common {

bool LineIndexedData::Load(const std::filesystem::path& path, size_t maxBytes,
                           std::string* error) {
  Clear();
  auto bytes = ReadWholeFile(path, maxBytes, error);
  if (!bytes) return false;
  Parse(*bytes);
  return true;
}

void LineIndexedData::Clear() {
  buffer_.clear();
  entries_.clear();
  lineFeeds_ = 0;
}

void LineIndexedData::Parse(std::span<const uint8_t> bytes) {
  Clear();
  // Normalise: CR dropped, LF -> NUL (counting lines), a NUL in the data ends it.
  buffer_.reserve(bytes.size() + 1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = bytes[i];
    if (b == '\r') continue;
    if (b == '\n') {
      ++lineFeeds_;
      buffer_.push_back('\0');
      if (i + 1 == bytes.size()) break;
      continue;
    }
    if (b == 0) {
      buffer_.push_back('\0');
      break;
    }
    buffer_.push_back(static_cast<char>(b));
  }
  buffer_.push_back('\0');
  if (lineFeeds_ == 0) {
    buffer_.clear();
    return;
  }

  // Walk the entries: stop at the first empty one, skip comments. There is room for one entry
  // per line feed plus one.
  const size_t slots = lineFeeds_ + 1;
  size_t pos = 0;
  while (pos < buffer_.size() && entries_.size() < slots) {
    const size_t end = buffer_.find('\0', pos);
    const size_t stop = end == std::string::npos ? buffer_.size() : end;
    if (stop == pos) break;
    if (buffer_[pos] != '#') entries_.push_back({pos, stop - pos});
    pos = stop + 1;
  }
}

std::string_view LineIndexedData::Entry(size_t n) const {
  if (n >= entries_.size()) return {};
  return std::string_view(buffer_).substr(entries_[n].offset, entries_[n].length);
}

}  // namespace common
