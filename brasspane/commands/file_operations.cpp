/*
 * Carries out single file commands on the disk and on the phone. CopyLocalFile checks the source
 * and target, copies into a fresh temporary file beside the target made by MakeTemporaryBeside,
 * and only then moves it into place. Whether overwriting is allowed decides between a rename and a
 * hard link. The phone functions hold the phone lock for their whole sequence and update the
 * link's cached file list only after the phone reports success.
 */
#include "brasspane/commands/file_operations.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/files.h"

namespace brasspane {
namespace fs = std::filesystem;

namespace {

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// A fresh, empty temporary file beside `target`; empty path (and `error`) when none can be made.
fs::path MakeTemporaryBeside(const fs::path& target, std::string* error) {
  // A hidden name in the target's own folder keeps the temporary on the same file system as the
  // target, so the later rename or link stays within one device: "/d/a.txt" gives
  // "/d/.a.txt.XXXXXX". mkstemp replaces the six Xs and creates the file exclusively.
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"));
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    SetError(error, common::ErrnoText(errno));
    return {};
  }
  ::close(fd);
  return pattern;
}

}  // namespace

LocalCopyResult CopyLocalFile(const fs::path& from, const fs::path& to, bool overwrite,
                              std::string* error) {
  std::error_code ec;
  // Folders are refused before the regular-file test so that they get their own message.
  if (fs::is_directory(from, ec)) {
    SetError(error, "a folder is not copied");
    return LocalCopyResult::Failed;
  }
  if (!fs::is_regular_file(from, ec)) {
    SetError(error, ec ? ec.message() : "not a regular file");
    return LocalCopyResult::Failed;
  }
  // symlink_status makes a dangling link at `to` count as existing, so without overwrite it is
  // kept.
  const bool exists = fs::exists(fs::symlink_status(to, ec));
  if (exists && !overwrite) return LocalCopyResult::TargetExists;
  // Refused even with overwrite; equivalent resolves links, so a link to `from` counts as the same
  // file.
  if (exists && fs::equivalent(from, to, ec)) {
    SetError(error, "source and target are the same file");
    return LocalCopyResult::Failed;
  }
  if (exists && fs::is_directory(to, ec)) {
    SetError(error, "the target is a folder");
    return LocalCopyResult::Failed;
  }
  const fs::path temporary = MakeTemporaryBeside(to, error);
  if (temporary.empty()) return LocalCopyResult::Failed;
  // After the temporary exists, every failure removes it, so no hidden leftover stays beside the
  // target.
  auto fail = [&](const std::string& reason) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    SetError(error, reason);
    return LocalCopyResult::Failed;
  };
  if (!fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec))
    return fail(ec.message());
  if (overwrite) {
    // rename replaces an existing target in one step, so the target holds either the old file or
    // the whole new copy.
    fs::rename(temporary, to, ec);
    if (ec) return fail(ec.message());
    return LocalCopyResult::Copied;
  }
  // Without overwriting: a hard link puts the file in place only where no file of that name is.
  // File systems without hard links (FAT on memory cards) get a check and a rename instead.
  if (::link(temporary.c_str(), to.c_str()) == 0) {
    fs::remove(temporary, ec);
    return LocalCopyResult::Copied;
  }
  // EEXIST means a file took the name after the check above; that file is kept and the copy
  // discarded.
  if (errno == EEXIST) {
    fs::remove(temporary, ec);
    return LocalCopyResult::TargetExists;
  }
  // Any other link error falls back to an existence check followed by a plain rename.
  if (fs::exists(fs::symlink_status(to, ec))) {
    fs::remove(temporary, ec);
    return LocalCopyResult::TargetExists;
  }
  fs::rename(temporary, to, ec);
  if (ec) return fail(ec.message());
  return LocalCopyResult::Copied;
}

p2k::Status DeletePhoneEntry(p2k::PhoneLink& link, std::string_view path, bool folder,
                             p2k::StatusSink& status) {
  // The lock keeps the phone on this command until the function returns, the status refresh
  // included.
  auto lock = link.GetTransport().LockPhone();
  const p2k::Status rc = folder ? link.P2kDirRemove(path, 4) : link.P2kFileDelete(path);
  if (rc.ok()) {
    // A folder drops every entry below it from the cache, a file only its own entry; on failure
    // the cache stays as it was.
    if (folder) link.FileListOf(path).RemoveFolderEntries(path);
    else link.FileListOf(path).RemoveListEntry(path);
  }
  (void)link.RefreshPhoneStatus(status);  // the status bar only
  return rc;
}

p2k::Status SetPhoneAttributes(p2k::PhoneLink& link, std::string_view path, uint32_t value) {
  auto lock = link.GetTransport().LockPhone();
  if (p2k::Status rc = link.P2kFileOpen(path, value); !rc.ok()) return rc;
  if (p2k::Status rc = link.P2kFileClose(); !rc.ok()) return rc;
  // The cache keeps only the low byte, so a value of 0x0121 stores 0x21.
  link.FileListOf(path).SetListEntryAttributes(path, static_cast<uint8_t>(value & 0xFF));
  return p2k::Status::Ok();
}

}  // namespace brasspane
