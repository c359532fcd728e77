/*
 * Gives access to the inside of a backup folder through one folder descriptor, held from Open
 * until the object is destroyed or moved from. Each relative path is split on '/' and walked one
 * folder at a time with openat. Any '.', '..' or symbolic link on the way is refused, so each
 * operation acts on the folder that holds the path's last part. Reads accept only a regular file
 * within a byte limit. Writes go to a temporary name that is then renamed over the final one, and
 * the durable form syncs first and reads the bytes back. The link search and the emptiness test
 * reopen the folder, so closing their directory streams leaves the held descriptor open.
 */
#include "brasspane/backup/backup_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/files.h"

namespace brasspane::backup {
namespace fs = std::filesystem;

namespace {

// Flags for opening a folder inside the backup: O_NOFOLLOW makes a link in place of a folder fail
// to open, and O_DIRECTORY makes anything that is not a folder fail.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Empty pieces are dropped, so repeated, leading and trailing slashes vanish: "/a//b/" gives
// {"a","b"}, and "" or "/" gives no parts at all.
std::vector<std::string> Parts(const std::string& relative) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= relative.size()) {
    size_t end = relative.find('/', pos);
    if (end == std::string::npos) end = relative.size();
    if (end > pos) parts.push_back(relative.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

// Only '.' and '..' are rejected here; links are caught later by O_NOFOLLOW when each part is
// opened.
bool SafePart(const std::string& part) { return part != "." && part != ".."; }

// A name for a temporary file: short, so that it fits beside any stored name.
std::string TemporaryName() {
  // Six bytes give twelve hex digits, so the name ".bp-" plus twelve digits plus ".tmp" is always
  // 20 characters long.
  uint8_t random[6] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // If getrandom fails or returns fewer bytes, a value mixed from the process id and the clock
    // is used instead. Only its first six bytes are copied.
    const auto t = static_cast<uint64_t>(::getpid()) * 2654435761u ^ static_cast<uint64_t>(::time(nullptr));
    std::memcpy(random, &t, sizeof random);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".bp-";
  for (uint8_t b : random) {
    name += kHex[b >> 4];
    name += kHex[b & 0x0F];
  }
  return name + ".tmp";
}

// Loops over short writes and retries after EINTR. A write that returns 0 is reported as EIO, so
// callers always find a meaningful errno.
bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}

// Takes ownership of fd: fdopendir adopts it, and closedir or the early close releases it. Each
// subfolder descriptor is likewise consumed by the recursive call.
void CollectLinks(int fd, const std::string& prefix, size_t limit, int depth,
                  std::vector<std::string>& out) {
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  // Stops once `limit` links are found. Entries that fstatat cannot read are skipped, and folders
  // deeper than 64 levels are not searched.
  while (out.size() < limit) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) break;
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      out.push_back(prefix + name);
    } else if (S_ISDIR(st.st_mode) && depth < 64) {
      const int sub = ::openat(::dirfd(d), name.c_str(), kFolderFlags);
      if (sub >= 0) CollectLinks(sub, prefix + name + "/", limit, depth + 1, out);
    }
  }
  ::closedir(d);
}

}  // namespace

std::optional<BackupFolder> BackupFolder::Open(const fs::path& dir, bool create,
                                               std::string* error) {
  std::error_code ec;
  if (create) fs::create_directories(dir, ec);
  // O_NOFOLLOW is not used here, so a link within the named path itself is followed. Any error
  // from create_directories is ignored, and this open reports the failure instead.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = dir.string() + ": " + common::ErrnoText(errno);
    return std::nullopt;
  }
  return BackupFolder(fd, dir);
}

BackupFolder::BackupFolder(BackupFolder&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
  // A moved-from object holds -1, so its destructor and assignment never close the descriptor now
  // owned elsewhere.
  other.fd_ = -1;
}

BackupFolder& BackupFolder::operator=(BackupFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

BackupFolder::~BackupFolder() {
  if (fd_ >= 0) ::close(fd_);
}

int BackupFolder::OpenParent(const std::string& relative, bool create, std::string& name,
                             std::string* error, int* err) const {
  // Fills `error` and `err` only when the caller passed them, and returns -1 as the failed
  // descriptor.
  auto fail = [&](const std::string& why, int e) {
    if (error) *error = why;
    if (err) *err = e;
    return -1;
  };
  const std::vector<std::string> parts = Parts(relative);
  if (parts.empty()) return fail(Show(relative) + ": no name", EINVAL);
  for (const auto& p : parts)
    if (!SafePart(p)) return fail(Show(relative) + ": not a path inside the backup", EINVAL);
  // The walk starts on a duplicate of fd_, so closing each walked descriptor never closes the one
  // the object keeps.
  int fd = ::dup(fd_);
  if (fd < 0) return fail(common::ErrnoText(errno), errno);
  std::string walked;
  // Every part except the last is opened as a folder. For "a/b/c.bin" the walk opens a, then b,
  // returns b's descriptor and sets `name` to "c.bin".
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    walked += (walked.empty() ? "" : "/") + parts[i];
    int next = ::openat(fd, parts[i].c_str(), kFolderFlags);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST is accepted because the folder may have appeared since the failed open; the second
      // openat then opens it or reports why not.
      if (::mkdirat(fd, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
        const int e = errno;
        ::close(fd);
        return fail(Show(walked) + ": " + common::ErrnoText(e), e);
      }
      next = ::openat(fd, parts[i].c_str(), kFolderFlags);
    }
    if (next < 0) {
      // errno is saved before fstatat can overwrite it. The fstatat call only decides whether the
      // message should name a link, which gets ELOOP.
      const int e = errno;
      struct stat st{};
      const bool link = ::fstatat(fd, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISLNK(st.st_mode);
      ::close(fd);
      if (link)
        return fail(Show(walked) + ": a symbolic link (links in a backup folder are not followed)",
                    ELOOP);
      return fail(Show(walked) + ": " + common::ErrnoText(e), e);
    }
    ::close(fd);
    fd = next;
  }
  name = parts.back();
  return fd;
}

BackupFolder::Entry BackupFolder::Look(const std::string& relative) const {
  Entry entry;
  std::string name, error;
  int err = 0;
  const int fd = OpenParent(relative, false, name, &error, &err);
  if (fd < 0) {
    // A missing part is plain kMissing with no problem text. Any other failure on the way, such as
    // a link or a non-folder, is kOther and carries the reason.
    if (err != ENOENT) entry.problem = error;
    entry.kind = err == ENOENT ? Kind::kMissing : Kind::kOther;
    return entry;
  }
  struct stat st{};
  // Every fstatat failure on the last part counts as missing, not only ENOENT.
  if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    entry.kind = Kind::kMissing;
  } else if (S_ISLNK(st.st_mode)) {
    entry.kind = Kind::kLink;
  } else if (S_ISREG(st.st_mode)) {
    entry.kind = Kind::kFile;
    entry.size = static_cast<uint64_t>(st.st_size);
  } else if (S_ISDIR(st.st_mode)) {
    entry.kind = Kind::kFolder;
  } else {
    entry.kind = Kind::kOther;
  }
  ::close(fd);
  return entry;
}

std::optional<std::vector<uint8_t>> BackupFolder::Read(const std::string& relative,
                                                       size_t maxBytes, std::string* error,
                                                       bool fromDisk) const {
  auto fail = [&](const std::string& why) -> std::optional<std::vector<uint8_t>> {
    if (error) *error = why;
    return std::nullopt;
  };
  std::string name;
  const int dir = OpenParent(relative, false, name, error);
  if (dir < 0) return std::nullopt;
  // O_NONBLOCK keeps the open from waiting on a FIFO, which the fstat check below then rejects.
  // O_NOFOLLOW makes a link at the last part fail to open.
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  // errno is captured now, because the fstatat that follows may change it.
  const int openErr = errno;
  struct stat st{};
  const bool link = fd < 0 && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(st.st_mode);
  ::close(dir);
  if (fd < 0) {
    if (link) return fail(Show(relative) + ": a symbolic link (links in a backup folder are not followed)");
    return fail(Show(relative) + ": " + common::ErrnoText(openErr));
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(Show(relative) + ": not a regular file");
  }
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return fail(Show(relative) + ": larger than " + std::to_string(maxBytes) + " bytes");
  }
  // Asks the system to drop cached pages of the file, so that a checked read sees what the disk
  // holds rather than memory.
  if (fromDisk) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  // One byte more than the stated size: if that extra byte is filled, the file grew. For example,
  // a 10-byte file is read into 11 bytes, and an 11th byte means growth. A file that shrank is
  // simply cut to the bytes actually read.
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size) + 1);
  size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return fail(Show(relative) + ": " + common::ErrnoText(e));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got == bytes.size()) {  // it grew while it was read
      ::close(fd);
      return fail(Show(relative) + ": changed while it was read");
    }
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

bool BackupFolder::Write(const std::string& relative, std::span<const uint8_t> bytes,
                         std::string* error, int* err) const {
  return WriteFile(relative, bytes, false, error, err);
}

bool BackupFolder::WriteChecked(const std::string& relative, std::span<const uint8_t> bytes,
                                std::string* error) const {
  int err = 0;
  if (!WriteFile(relative, bytes, true, error, &err)) return false;
  // Reads back at most the size that was written, so a longer file at the name fails on size
  // before any comparison.
  auto back = Read(relative, bytes.size(), error, true);
  if (!back) return false;
  if (!std::equal(back->begin(), back->end(), bytes.begin(), bytes.end())) {
    if (error) *error = Show(relative) + ": the disk did not keep the bytes written";
    return false;
  }
  return true;
}

bool BackupFolder::WriteFile(const std::string& relative, std::span<const uint8_t> bytes,
                             bool durable, std::string* error, int* err) const {
  std::string name;
  const int dir = OpenParent(relative, true, name, error, err);
  if (dir < 0) return false;
  auto fail = [&](int e, const std::string& temporary) {
    if (!temporary.empty()) ::unlinkat(dir, temporary.c_str(), 0);
    ::close(dir);
    if (error) *error = Show(relative) + ": " + common::ErrnoText(e);
    if (err) *err = e;
    return false;
  };
  std::string temporary;
  int fd = -1;
  // Up to 16 fresh names are tried with O_EXCL. Only EEXIST leads to another try; any other error
  // fails at once, and 16 collisions fail with EEXIST.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = TemporaryName();
    fd = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0644);
    if (fd < 0 && errno != EEXIST) return fail(errno, "");
  }
  if (fd < 0) return fail(EEXIST, "");
  // In durable mode fdatasync runs before the rename, so the name never points at bytes the disk
  // may not yet hold.
  if (!WriteAll(fd, bytes) || (durable && ::fdatasync(fd) != 0)) {
    const int e = errno;
    ::close(fd);
    return fail(e, temporary);
  }
  if (::close(fd) != 0) return fail(errno, temporary);
  // renameat replaces any existing file at the name in one step, so a reader finds either the old
  // file or the new whole one. On failure the temporary file is removed.
  if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) return fail(errno, temporary);
  if (durable) (void)::fsync(dir);  // the name too
  ::close(dir);
  return true;
}

bool BackupFolder::MakeFolders(const std::string& relativeFolder, std::string* error,
                               int* err) const {
  std::string name;
  // Adding the part "/x" makes OpenParent treat every part of `relativeFolder` as a folder to open
  // or make. "x" itself is never created.
  const int dir = OpenParent(relativeFolder + "/x", true, name, error, err);
  if (dir < 0) return false;
  ::close(dir);
  return true;
}

bool BackupFolder::Remove(const std::string& relative) const {
  std::string name;
  const int dir = OpenParent(relative, false, name, nullptr);
  if (dir < 0) return false;
  // Flags 0 remove only non-folders. A file that was already absent counts as removed.
  const bool gone = ::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT;
  ::close(dir);
  return gone;
}

int BackupFolder::OpenAppend(const std::string& relative, std::string* error) const {
  std::string name;
  const int dir = OpenParent(relative, true, name, error);
  if (dir < 0) return -1;
  // O_NOFOLLOW rejects a link at the last part, and the fstat check rejects a FIFO or device that
  // opened. The caller owns the returned descriptor and must close it.
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                          0644);
  const int e = errno;
  ::close(dir);
  if (fd < 0 && error) *error = Show(relative) + ": " + common::ErrnoText(e);
  if (fd >= 0) {
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      if (error) *error = Show(relative) + ": not a regular file";
      return -1;
    }
  }
  return fd;
}

bool BackupFolder::Flush(std::string* error) const {
  // syncfs flushes the whole filesystem that holds the folder, not only this folder's files.
  if (::syncfs(fd_) != 0) {
    if (error) *error = path_.string() + ": " + common::ErrnoText(errno);
    return false;
  }
  return true;
}

bool BackupFolder::Writable(std::string* error) const {
  const std::string temporary = TemporaryName();
  const int fd = ::openat(fd_, temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = path_.string() + ": " + common::ErrnoText(errno);
    return false;
  }
  ::close(fd);
  ::unlinkat(fd_, temporary.c_str(), 0);
  return true;
}

std::vector<std::string> BackupFolder::Links(size_t limit) const {
  std::vector<std::string> out;
  // Reopening "." gives CollectLinks a descriptor it can close through closedir while fd_ stays
  // open.
  const int fd = ::openat(fd_, ".", kFolderFlags);
  if (fd >= 0) CollectLinks(fd, "", limit, 0, out);
  return out;
}

bool BackupFolder::Empty() const {
  // A folder that cannot be opened or read counts as not empty.
  const int fd = ::openat(fd_, ".", kFolderFlags);
  if (fd < 0) return false;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  bool empty = true;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  ::closedir(d);
  return empty;
}

}  // namespace brasspane::backup
