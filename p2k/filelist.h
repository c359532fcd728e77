// The phone's file list as received: the search-next answers appended one after the other, each
// with its 4-byte header (entry count k big-endian in bytes 0-1) and k directory entries of a
// fixed stride S:
//   0 .. S-9   full path, single-byte text, zero-terminated
//   S-8        not used
//   S-7        attribute byte (low byte of the attribute word)
//   S-6        high byte of the attribute word
//   S-5        owner byte
//   S-4 .. S-1 size, big-endian
// One loader thread appends while other threads read up to the live count of received entries.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace p2k {

constexpr size_t kDefaultStride = 268;
constexpr size_t kEntryAllocation = 272;  // bytes set aside per announced entry

struct DirEntry {
  std::string_view path;
  uint16_t attributes = 0;  // the attribute word
  uint8_t owner = 0;
  uint32_t size = 0;
};

class PhoneFileList {
 public:
  // Starts a new list: the old buffer is released and room is made for `announced` entries.
  void Reset(size_t announced);
  void Clear();

  // Appends one search-next answer. The stride is taken from the first answer as
  // (length - 4) / k. Returns the number of entries taken, or 0 when the answer holds no entries
  // or does not fit the stride (the listing then ends).
  size_t AppendAnswer(std::span<const uint8_t> answer);

  size_t Stride() const { return stride_; }
  size_t ReceivedEntries() const { return received_.load(); }
  size_t ReceivedBytes() const { return receivedBytes_.load(); }
  bool Loaded() const { return loaded_.load(); }
  void SetLoaded(bool loaded) { loaded_ = loaded; }

  // Visits the entries received so far, in order. The callback must not call back into the list.
  void ForEachEntry(const std::function<void(const DirEntry&)>& visit) const;
  // The raw buffer from its start to the write position.
  std::vector<uint8_t> RawBytes() const;
  size_t AllocatedBytes() const;

  // Keeping the list in step with changes made through the program. Paths match whole entries:
  // "/a/x" never matches the entry "/a/x2" or "/a/x/y".
  // Hides the entry so that no folder prefix matches it any more. False when not found.
  bool RemoveListEntry(std::string_view path);
  // Hides a removed folder: its own entry (when the phone listed one) and every entry below it.
  // Returns the number of entries hidden.
  size_t RemoveFolderEntries(std::string_view folder);
  // Appends a one-entry batch: `attributeValue` is written little-endian at S-8 (so 0x07000400
  // means owner 0x07, attribute word 0x0004), the size big-endian at S-4.
  void AddListEntry(std::string_view path, uint32_t size, uint32_t attributeValue);
  // Sets the attribute byte of the entry, keeping its high attribute byte and owner.
  bool SetListEntryAttributes(std::string_view path, uint8_t attribute);

 private:
  size_t FindEntryLocked(std::string_view path) const;  // offset of the entry, or npos
  // Calls visit(offset) for the entries in order, at most `limit` of them, until it returns false.
  template <class Visit>
  void ForEachOffsetLocked(size_t limit, Visit&& visit) const;

  mutable std::mutex mutex_;
  std::vector<uint8_t> buffer_;
  size_t stride_ = 0;
  std::atomic<size_t> received_{0};
  std::atomic<size_t> receivedBytes_{0};
  std::atomic<bool> loaded_{false};
};

}  // namespace p2k
