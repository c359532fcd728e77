/*
 * Keeps the phone's file list as the raw answers appended in order, each batch with its own count
 * header, and reads entries by walking those headers at the fixed stride. The first accepted
 * answer fixes the stride, and every later answer must match it. Removals overwrite the first path
 * byte with 0xFF instead of deleting, so offsets and counts never shift. The buffer and stride are
 * guarded by the mutex, while the counters are atomic so that readers can poll progress without
 * locking.
 */
#include "p2k/filelist.h"

#include <algorithm>
#include <cstring>

#include "p2k/codec.h"

namespace p2k {
namespace {

constexpr size_t kHeader = 4;
constexpr size_t kMinStride = 9;  // at least one path byte and the 8 bytes of fields

// The path ends at its zero byte, or at the field boundary (stride - 8) when no zero comes first.
std::string_view PathOf(const uint8_t* entry, size_t stride) {
  const size_t field = stride - 8;
  size_t n = 0;
  while (n < field && entry[n] != 0) ++n;
  return std::string_view(reinterpret_cast<const char*>(entry), n);
}

}  // namespace

void PhoneFileList::Reset(size_t announced) {
  std::lock_guard lock(mutex_);
  buffer_.clear();
  buffer_.shrink_to_fit();
  // Example: 10 announced entries reserve (10 + 2) * 272 = 3264 bytes.
  buffer_.reserve((announced + 2) * kEntryAllocation);
  stride_ = 0;
  received_ = 0;
  receivedBytes_ = 0;
  loaded_ = false;
}

void PhoneFileList::Clear() {
  Reset(0);
}

size_t PhoneFileList::AppendAnswer(std::span<const uint8_t> answer) {
  if (answer.size() < kHeader) return 0;
  const size_t k = GetBe16(answer.data());
  if (k == 0) return 0;
  std::lock_guard lock(mutex_);
  size_t stride = stride_;
  if (stride == 0) {
    // Example: with k = 3, an answer of 4 + 3 * 268 = 808 bytes gives stride 268, while 809 bytes
    // leave a remainder and end the listing.
    if ((answer.size() - kHeader) % k != 0) return 0;
    stride = (answer.size() - kHeader) / k;
    if (stride < kMinStride) return 0;
  } else if (answer.size() - kHeader != k * stride) {
    return 0;
  }
  stride_ = stride;
  buffer_.insert(buffer_.end(), answer.begin(), answer.end());
  receivedBytes_ = buffer_.size();
  received_ += k;
  return k;
}

template <class Visit>
void PhoneFileList::ForEachOffsetLocked(size_t limit, Visit&& visit) const {
  const size_t s = stride_;
  if (!s) return;
  size_t pos = 0, seen = 0;
  // A batch cut short ends the walk at the last whole entry, and `limit` stops it mid-batch.
  while (seen < limit && pos + kHeader <= buffer_.size()) {
    const size_t k = GetBe16(buffer_.data() + pos);
    pos += kHeader;
    for (size_t i = 0; i < k && seen < limit && pos + s <= buffer_.size(); ++i, ++seen, pos += s)
      if (!visit(pos)) return;
  }
}

void PhoneFileList::ForEachEntry(const std::function<void(const DirEntry&)>& visit) const {
  std::lock_guard lock(mutex_);
  const size_t s = stride_;
  // The path view points into the buffer, so a callback that keeps a path must copy it.
  ForEachOffsetLocked(received_.load(), [&](size_t pos) {
    const uint8_t* e = buffer_.data() + pos;
    DirEntry d;
    d.path = PathOf(e, s);
    // The attribute word is read little-endian from S-7 and S-6.
    d.attributes = GetLe16(e + s - 7);
    d.owner = e[s - 5];
    d.size = GetBe32(e + s - 4);
    visit(d);
    return true;
  });
}

std::vector<uint8_t> PhoneFileList::RawBytes() const {
  std::lock_guard lock(mutex_);
  return buffer_;
}

size_t PhoneFileList::AllocatedBytes() const {
  std::lock_guard lock(mutex_);
  return buffer_.capacity();
}

size_t PhoneFileList::FindEntryLocked(std::string_view path) const {
  size_t found = std::string_view::npos;
  if (path.empty()) return found;
  ForEachOffsetLocked(SIZE_MAX, [&](size_t pos) {
    // Stops at the first match, so the earliest entry with that path wins.
    if (PathOf(buffer_.data() + pos, stride_) == path) found = pos;
    return found == std::string_view::npos;
  });
  return found;
}

bool PhoneFileList::RemoveListEntry(std::string_view path) {
  std::lock_guard lock(mutex_);
  const size_t at = FindEntryLocked(path);
  if (at == std::string_view::npos) return false;
  // Without its leading byte the path no longer equals or starts with any looked-up path, but the
  // entry keeps its place and still counts as received.
  buffer_[at] = 0xFF;
  return true;
}

size_t PhoneFileList::RemoveFolderEntries(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  std::lock_guard lock(mutex_);
  if (folder.empty()) return 0;
  size_t hidden = 0;
  ForEachOffsetLocked(SIZE_MAX, [&](size_t pos) {
    const std::string_view path = PathOf(buffer_.data() + pos, stride_);
    // For folder "/a" this matches "/a" and "/a/x" but not "/a2".
    if (path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                           path[folder.size()] == '/')) {
      buffer_[pos] = 0xFF;
      ++hidden;
    }
    return true;
  });
  return hidden;
}

void PhoneFileList::AddListEntry(std::string_view path, uint32_t size, uint32_t attributeValue) {
  std::lock_guard lock(mutex_);
  if (stride_ == 0) stride_ = kDefaultStride;
  const size_t s = stride_;
  std::vector<uint8_t> batch(kHeader + s, 0);
  PutBe16(batch.data(), 1);
  // The path is cut to S - 9 bytes (259 for stride 268), so at least one zero byte ends it before
  // the fields.
  const size_t n = std::min(path.size(), s - 9);
  std::memcpy(batch.data() + kHeader, path.data(), n);
  // For 0x07000400 the bytes S-8..S-5 become 00 04 00 07: the unused byte, the attribute word
  // 0x0004, then owner 0x07.
  PutLe32(batch.data() + kHeader + s - 8, attributeValue);
  PutBe32(batch.data() + kHeader + s - 4, size);
  buffer_.insert(buffer_.end(), batch.begin(), batch.end());
  receivedBytes_ = buffer_.size();
  ++received_;
}

bool PhoneFileList::SetListEntryAttributes(std::string_view path, uint8_t attribute) {
  std::lock_guard lock(mutex_);
  const size_t at = FindEntryLocked(path);
  if (at == std::string_view::npos) return false;
  const size_t s = stride_;
  // Zeroes the unused byte and sets the low attribute byte; S-6 and the owner at S-5 are left as
  // they were.
  buffer_[at + s - 8] = 0;
  buffer_[at + s - 7] = attribute;
  return true;
}

}  // namespace p2k
