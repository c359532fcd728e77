#include "orvandel/tables/table_image.h"

#include "common/files.h"
#include "orvandel/tables/error.h"

namespace orvandel {

std::string CannotOpenMessage(std::string_view path, std::string_view reason) {
  std::string text = "Cannot open ";
  text += path;
  text += ".\r\n(";
  text += reason;
  text += ".)";
  return text;
}

void TableImage::LoadFromFile(const std::filesystem::path& path) {
  std::string reason;
  auto bytes = common::ReadWholeFile(path, kMaxFileSize, &reason);
  if (!bytes) throw Error(CannotOpenMessage(path.string(), reason));
  bytes_ = std::move(*bytes);
  fileName_ = path;
}

void TableImage::SaveToFile(const std::filesystem::path& path) {
  std::string reason;
  if (!common::WriteFileAtomically(path, std::span<const uint8_t>(bytes_), &reason))
    throw Error("Cannot create file " + path.string() + ".\r\n(" + reason + ".)");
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
