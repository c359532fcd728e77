/*
 * Holds a table as a byte vector together with its file path. Loading and saving go through the
 * shared file helpers, and each single-byte access checks the offset against the current size.
 */
#include "orvandel/tables/table_image.h"

#include "orvandel/tables/error.h"

namespace orvandel {

void TableImage::LoadFromFile(const std::filesystem::path& path) {
  bytes_ = ReadFileOrThrow(path, kMaxFileSize);
  // The path is set only after the read succeeds, so a failed load keeps the old path.
  fileName_ = path;
}

void TableImage::SaveToFile(const std::filesystem::path& path) {
  WriteFileOrThrow(path, bytes_);
  fileName_ = path;
}

uint8_t TableImage::GetByte(int64_t offset) const {
  if (offset < 0 || static_cast<uint64_t>(offset) >= bytes_.size()) throw Error(kOutOfBoundsMessage);
  return bytes_[static_cast<size_t>(offset)];
}

void TableImage::SetByte(int64_t offset, int64_t value) {
  if (offset < 0 || static_cast<uint64_t>(offset) >= bytes_.size()) throw Error(kOutOfBoundsMessage);
  bytes_[static_cast<size_t>(offset)] = static_cast<uint8_t>(static_cast<uint64_t>(value) & 0xFF);
}

}  // namespace orvandel
