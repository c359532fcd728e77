#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace common {

std::string ErrnoText(int err) { return std::strerror(err); }

namespace {

// Why a path that is no regular file cannot be read, in words.
std::string NotAFileText(mode_t mode) {
  if (S_ISDIR(mode)) return ErrnoText(EISDIR);  // the system's own words
  if (S_ISFIFO(mode)) return "Is a FIFO, not a file";
  if (S_ISSOCK(mode)) return "Is a socket, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "Is a device, not a file";
  return "Is not a regular file";
}

// Reads at most `count` bytes of a regular file; `whole` makes a longer file an error.
std::optional<std::vector<uint8_t>> ReadRegular(const std::filesystem::path& path, size_t count,
                                                bool whole, std::string* error) {
  auto failText = [&](std::string text) -> std::optional<std::vector<uint8_t>> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  auto fail = [&](int err) { return failText(ErrnoText(err)); };
  // O_NONBLOCK: opening a FIFO for reading must not wait for a writer. It has no effect on the
  // reads of a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    struct stat st {};
    // A socket cannot be opened at all: say what it is rather than the system's puzzle.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
      return failText(NotAFileText(st.st_mode));
    return fail(err);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return fail(e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return failText(NotAFileText(st.st_mode));
  }
  const uintmax_t size = static_cast<uintmax_t>(st.st_size);
  if (whole && size > count) {
    ::close(fd);
    return failText(std::string(kTooLargeText) + std::to_string(count) + " bytes");
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(std::min<uintmax_t>(size, count)));
  uint8_t chunk[65536];
  for (;;) {
    const size_t room = whole ? sizeof chunk : std::min(sizeof chunk, count - bytes.size());
    if (room == 0) break;
    ssize_t n = ::read(fd, chunk, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fail(e);
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > count) {  // the file grew while it was read
      ::close(fd);
      return failText(std::string(kTooLargeText) + std::to_string(count) + " bytes");
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path,
                                                  size_t maxBytes, std::string* error) {
  return ReadRegular(path, maxBytes, true, error);
}

std::optional<std::vector<uint8_t>> ReadFileHead(const std::filesystem::path& path, size_t count,
                                                 std::string* error) {
  return ReadRegular(path, count, false, error);
}

namespace {

// Where a whole-file write of `path` lands: the path itself when nothing is there or a regular
// file is, the final target of a symbolic link (resolved through every link, as cp writes
// through one). Anything else is refused with the reason: a folder, a FIFO, a socket, a device,
// and a link whose target does not exist.
std::optional<std::filesystem::path> WriteTarget(const std::filesystem::path& path,
                                                 std::string* error) {
  auto refuse = [&](std::string text) -> std::optional<std::filesystem::path> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return path;  // a new file (a missing folder fails at the write)
    return refuse(ErrnoText(errno));
  }
  std::filesystem::path target = path;
  if (S_ISLNK(st.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
      const int err = errno;
      return refuse(err == ENOENT ? std::string("Is a link to a file that does not exist")
                                  : ErrnoText(err));
    }
    target = resolved;
    std::free(resolved);
    if (::stat(target.c_str(), &st) != 0) return refuse(ErrnoText(errno));
  }
  if (S_ISREG(st.st_mode)) return target;
  std::string text = NotAFileText(st.st_mode);
  if (target != path) text += " (" + target.string() + ")";
  return refuse(text + "; it is not replaced");
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         std::string* error) {
  auto fail = [&](int err) {
    if (error) *error = ErrnoText(err);
    return false;
  };
  const std::optional<std::filesystem::path> target = WriteTarget(path, error);
  if (!target) return false;
  const std::filesystem::path folder = target->has_parent_path() ? target->parent_path() : ".";
  std::string tmpl = (folder / ("." + target->filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return fail(errno);
  mode_t mode = 0644;
  struct stat old {};
  if (::stat(target->c_str(), &old) == 0) mode = old.st_mode & 07777;
  else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  ::fchmod(fd, mode);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      ::unlink(tmpl.c_str());
      return fail(e);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return fail(e);
  }
  if (::rename(tmpl.c_str(), target->c_str()) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return fail(e);
  }
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool WriteNewFile(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                  std::string* error, bool* exists) {
  if (exists) *exists = false;
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::string tmpl = (folder / ("." + path.filename().string() + ".new.XXXXXX")).string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    if (error) *error = ErrnoText(errno);
    return false;
  }
  ::close(fd);
  // The private name is ours alone: the atomic write fills it, and a no-replace rename (or a
  // link where the file system has no such rename) gives it the name.
  if (!WriteFileAtomically(tmpl, bytes, error)) {
    ::unlink(tmpl.c_str());
    return false;
  }
  int rc = ::renameat2(AT_FDCWD, tmpl.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
    rc = ::link(tmpl.c_str(), path.c_str());
    if (rc == 0) ::unlink(tmpl.c_str());
  }
  if (rc != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    if (exists) *exists = err == EEXIST;
    if (error) *error = ErrnoText(err);
    return false;
  }
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view text,
                         std::string* error) {
  return WriteFileAtomically(
      path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
      error);
}

}  // namespace common
