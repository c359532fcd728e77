/*
 * Keeps the configuration as one fixed byte image behind a mutex. Typed getters and setters read
 * and write little-endian integers and fixed text fields at their offsets, the constructor writes
 * the defaults, and load and save copy the image from and to the file. Each access to the bytes
 * takes the lock; the window rectangle is read and written one field at a time, each under its own
 * lock.
 */
#include "brasspane/settings/config.h"

#include <algorithm>
#include <utility>

#include "common/files.h"
#include "common/text.h"
#include "p2k/codec.h"

namespace brasspane {

ConfigRecord::ConfigRecord() {
  SetInt(kFileListLimit, -1);
  SetInt(kFadeIn, 0);
  SetInt(kListBatchSize, 3);
  // The order is left, right, top, bottom, so the default window spans 0 to 624 across and 0 to
  // 446 down.
  SetStoredWindowRect({0, 624, 0, 446});
  SetInt(kReserved + 0, 1);
  SetInt(kBeginnerAlerts, 1);
  SetInt(kCheckNewRelease, 1);
  SetInt(kUsePlugsentry, 1);
  SetInt(kUseFilenameFilter, 0);
  // The volume prefix is two raw bytes with no terminator, "/a" by default, and VolumePrefix reads
  // exactly two.
  bytes_[kVolumePrefix] = '/';
  bytes_[kVolumePrefix + 1] = 'a';
  SetText(kFilenameFilter, kFilenameFilterSize, "/*.*");
  SetInt(kLeftSource, 2);
  SetInt(kRightSource, 2);
  SetInt(kIfIndex, 8);
}

int32_t ConfigRecord::Int(size_t offset) const {
  std::lock_guard lock(mutex_);
  // An offset whose four bytes would pass the record's end reads as 0, and SetInt ignores a write
  // there.
  if (offset + 4 > kSize) return 0;
  return static_cast<int32_t>(p2k::GetLe32(bytes_.data() + offset));
}

void ConfigRecord::SetInt(size_t offset, int32_t value) {
  std::lock_guard lock(mutex_);
  if (offset + 4 > kSize) return;
  p2k::PutLe32(bytes_.data() + offset, static_cast<uint32_t>(value));
}

std::string ConfigRecord::Text(size_t offset, size_t size) const {
  std::lock_guard lock(mutex_);
  if (offset >= kSize) return {};
  // A field running past the end is cut to the bytes that are left.
  if (offset + size > kSize) size = kSize - offset;
  return common::FieldText(bytes_.data() + offset, size);
}

void ConfigRecord::SetText(size_t offset, size_t size, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (offset >= kSize || size == 0) return;
  if (offset + size > kSize) size = kSize - offset;
  // One byte always stays for the NUL: in a 20-byte field a 25-character text keeps its first 19.
  const size_t n = std::min(text.size(), size - 1);
  std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(offset),
            bytes_.begin() + static_cast<std::ptrdiff_t>(offset + size), uint8_t{0});
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n),
            bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
}

WindowRect ConfigRecord::StoredWindowRect() const {
  return {Int(kWindowRect), Int(kWindowRect + 4), Int(kWindowRect + 8), Int(kWindowRect + 12)};
}

void ConfigRecord::SetStoredWindowRect(const WindowRect& r) {
  SetInt(kWindowRect, r.left);
  SetInt(kWindowRect + 4, r.right);
  SetInt(kWindowRect + 8, r.top);
  SetInt(kWindowRect + 12, r.bottom);
}

std::string ConfigRecord::VolumePrefix() const {
  std::lock_guard lock(mutex_);
  return std::string(reinterpret_cast<const char*>(bytes_.data() + kVolumePrefix), 2);
}

char ConfigRecord::VolumeLetter() const {
  std::lock_guard lock(mutex_);
  return static_cast<char>(bytes_[kVolumePrefix + 1]);
}

void ConfigRecord::SetVolumeLetter(char letter) {
  std::lock_guard lock(mutex_);
  bytes_[kVolumePrefix] = '/';
  bytes_[kVolumePrefix + 1] = static_cast<uint8_t>(letter);
}

ConfigRecord::LoadResult ConfigRecord::LoadConfig(const std::filesystem::path& file,
                                                  std::string* error) {
  // Only the record's bytes are read: a longer file (or a huge one) costs nothing more.
  std::error_code ec;
  // symlink_status does not follow a link, so a dangling link counts as present and goes on to the
  // read instead of counting as Missing.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return LoadResult::Missing;
  auto bytes = common::ReadFileHead(file, kSize, error);
  if (!bytes) return LoadResult::Unreadable;
  LoadBytes(*bytes);
  return LoadResult::Loaded;
}

void ConfigRecord::LoadBytes(std::span<const uint8_t> bytes) {
  const size_t n = std::min(bytes.size(), kSize);
  std::lock_guard lock(mutex_);
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), bytes_.begin());
}

bool ConfigRecord::SaveConfig(const std::filesystem::path& file, std::string* error) const {
  // The image is copied under the lock and written to disk outside it, so readers of the flags do
  // not wait for the disk.
  std::array<uint8_t, kSize> copy;
  {
    std::lock_guard lock(mutex_);
    copy = bytes_;
  }
  return common::WriteFileAtomically(file, copy, error);
}

}  // namespace brasspane
