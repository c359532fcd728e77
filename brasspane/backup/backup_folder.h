// A backup folder as data we do not trust: every file and folder inside it is opened relative
// to the folder and without following symbolic links, so that a link placed in a backup can
// neither send a file from elsewhere to the phone nor make a backup write outside its folder.
// The folder itself is the one the person named (a link in that path is the person's choice).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brasspane::backup {

class BackupFolder {
 public:
  // Opens `dir`; with `create`, makes it (and the folders above it) when missing. nullopt and
  // `error` when it is no folder or cannot be opened.
  static std::optional<BackupFolder> Open(const std::filesystem::path& dir, bool create,
                                          std::string* error);
  BackupFolder(BackupFolder&& other) noexcept;
  BackupFolder& operator=(BackupFolder&& other) noexcept;
  BackupFolder(const BackupFolder&) = delete;
  BackupFolder& operator=(const BackupFolder&) = delete;
  ~BackupFolder();

  const std::filesystem::path& Path() const { return path_; }
  // The full path of an entry, for messages.
  std::string Show(const std::string& relative) const { return (path_ / relative).string(); }

  enum class Kind { kMissing, kFile, kFolder, kLink, kOther };
  struct Entry {
    Kind kind = Kind::kMissing;
    uint64_t size = 0;
    std::string problem;  // a link or a non-folder on the way, named
  };
  // What `relative` is, without following links anywhere on the way.
  Entry Look(const std::string& relative) const;

  // Reads a regular file whole (at most `maxBytes`). With `fromDisk`, pages the system still
  // holds of it are dropped first, so that what was written is read from the disk. A link, a
  // FIFO, a device or a folder fails with a reason that names it.
  std::optional<std::vector<uint8_t>> Read(const std::string& relative, size_t maxBytes,
                                           std::string* error, bool fromDisk = false) const;

  // Writes a file whole: the folders on the way are made (never through a link), the bytes go
  // to a temporary file beside it, which is renamed over the name. `err` receives the errno of
  // a failure (ENOSPC: the disk is full).
  bool Write(const std::string& relative, std::span<const uint8_t> bytes, std::string* error,
             int* err = nullptr) const;
  // The same, flushed to the disk before it takes the name, then read back from the disk and
  // compared: for a copy that must be whole before the phone loses what it holds.
  bool WriteChecked(const std::string& relative, std::span<const uint8_t> bytes,
                    std::string* error) const;
  // Makes the folders of a relative path (no links followed).
  bool MakeFolders(const std::string& relativeFolder, std::string* error, int* err = nullptr) const;
  // Removes a file (not a folder); true when it is gone.
  bool Remove(const std::string& relative) const;
  // Opens a file for appending, made when missing (a journal). -1 and `error` on failure.
  int OpenAppend(const std::string& relative, std::string* error) const;

  // Flushes what was written to the folder's disk.
  bool Flush(std::string* error) const;
  // Whether a file can be made in the folder (made and removed again).
  bool Writable(std::string* error) const;
  // The first `limit` symbolic links anywhere below the folder, relative.
  std::vector<std::string> Links(size_t limit = 20) const;
  // Whether the folder holds nothing.
  bool Empty() const;

 private:
  BackupFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  // Opens the folder that holds `relative` (its last part in `name`); -1 and `error` when a
  // part on the way is missing (and not `create`), a link or no folder.
  int OpenParent(const std::string& relative, bool create, std::string& name, std::string* error,
                 int* err = nullptr) const;
  bool WriteFile(const std::string& relative, std::span<const uint8_t> bytes, bool durable,
                 std::string* error, int* err) const;

  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace brasspane::backup
