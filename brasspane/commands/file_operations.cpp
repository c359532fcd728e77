#include "brasspane/commands/file_operations.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "brasspane/transfers/new_folder.h"
#include "common/files.h"

namespace brasspane {
namespace fs = std::filesystem;

namespace {

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// A fresh, empty temporary file beside `target`; empty path (and `error`) when none can be made.
fs::path MakeTemporaryBeside(const fs::path& target, std::string* error) {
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
  if (fs::is_directory(from, ec)) {
    SetError(error, "a folder is not copied");
    return LocalCopyResult::Failed;
  }
  if (!fs::is_regular_file(from, ec)) {
    SetError(error, ec ? ec.message() : "not a regular file");
    return LocalCopyResult::Failed;
  }
  const bool exists = fs::exists(fs::symlink_status(to, ec));
  if (exists && !overwrite) return LocalCopyResult::TargetExists;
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
  auto fail = [&](const std::string& reason) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    SetError(error, reason);
    return LocalCopyResult::Failed;
  };
  if (!fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec))
    return fail(ec.message());
  if (overwrite) {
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
  if (errno == EEXIST) {
    fs::remove(temporary, ec);
    return LocalCopyResult::TargetExists;
  }
  if (fs::exists(fs::symlink_status(to, ec))) {
    fs::remove(temporary, ec);
    return LocalCopyResult::TargetExists;
  }
  fs::rename(temporary, to, ec);
  if (ec) return fail(ec.message());
  return LocalCopyResult::Copied;
}

namespace {

void LogLine(p2k::PhoneLink& link, const std::string& text) { link.Log().LogLine(text); }

p2k::Status DeleteFile(p2k::PhoneLink& link, const std::string& path) {
  std::optional<p2k::PhoneEntry> entry;
  if (p2k::Status rc = link.FindPhoneEntry(path, entry); !rc.ok()) return rc;
  if (!entry) {
    LogLine(link, "Not deleted: the phone has no file " + path + ".");
    return p2k::Status(p2k::StatusKind::kNotFound);
  }
  if (p2k::Status rc = link.P2kFileDelete(path); !rc.ok()) {
    LogLine(link, "Not deleted: " + path + " (" + p2k::StatusText(rc) +
                      ((entry->attributes & p2k::kAttrReadOnly) ? ", it is read-only)." : ")."));
    return rc;
  }
  // The phone took the delete: the cached list follows it, and the phone's listing checks it.
  const p2k::PhoneEntry was = *entry;
  link.FileListOf(path).RemoveListEntry(path);
  if (p2k::Status rc = link.FindPhoneEntry(path, entry); !rc.ok()) return rc;
  if (entry) {
    link.FileListOf(path).AddListEntry(path, was.size,
                                 (uint32_t{was.owner} << 24) | (uint32_t{was.attributes} << 8));
    LogLine(link, "Not deleted: the phone still lists " + path + ".");
    return p2k::Status(p2k::StatusKind::kNotDone);
  }
  return p2k::Status::Ok();
}

// Whether the phone has the folder. A phone lists files, not folders: an empty folder shows
// only in that a file can be made in it. The probe file goes again at once.
p2k::Status HasFolder(p2k::PhoneLink& link, const std::string& path, bool& exists) {
  exists = false;
  p2k::QuietScope quiet(link.Log());
  const std::string probe = path + "/.brasspane-probe";
  const uint8_t bytes[2] = {'5', '\n'};
  (void)link.UploadWhole(probe, bytes, p2k::kOpenModeWrite, true);  // the listing decides
  std::optional<p2k::PhoneEntry> entry;
  if (p2k::Status rc = link.FindPhoneEntry(probe, entry); !rc.ok()) return rc;
  if (!entry) return p2k::Status::Ok();
  exists = true;
  (void)link.P2kFileDelete(probe);
  return p2k::Status::Ok();
}

p2k::Status RemoveFolder(p2k::PhoneLink& link, std::string path, bool withContents) {
  while (path.size() > 3 && path.back() == '/') path.pop_back();
  if (path.size() < 4) return p2k::Status(p2k::StatusKind::kBadArgument);  // not a volume
  const std::string below = path + "/";
  std::vector<p2k::PhoneEntry> entries;
  if (p2k::Status rc = link.SearchEntries(below, "*", entries); !rc.ok()) return rc;
  const std::string placeholder = below + kFolderPlaceholderName;
  const size_t others = static_cast<size_t>(std::count_if(
      entries.begin(), entries.end(), [&](const p2k::PhoneEntry& e) { return e.path != placeholder; }));
  if (others > 0 && !withContents) {
    LogLine(link, "Not removed: " + path + " holds " + std::to_string(others) +
                      (others == 1 ? " file." : " files."));
    return p2k::Status(p2k::StatusKind::kNotEmpty);
  }
  if (entries.empty()) {
    bool exists = false;
    if (p2k::Status rc = HasFolder(link, path, exists); !rc.ok()) return rc;
    if (!exists) {
      LogLine(link, "Not removed: the phone has no folder " + path + ".");
      return p2k::Status(p2k::StatusKind::kNotFound);
    }
    if (p2k::Status rc = link.P2kDirRemove(path, 4); !rc.ok()) return rc;
    if (p2k::Status rc = HasFolder(link, path, exists); !rc.ok()) return rc;
    if (exists) {
      LogLine(link, "Not removed: the phone still has the folder " + path + ".");
      return p2k::Status(p2k::StatusKind::kNotDone);
    }
    return p2k::Status::Ok();
  }
  if (p2k::Status rc = link.P2kDirRemove(path, 4); !rc.ok()) return rc;
  std::vector<p2k::PhoneEntry> left;
  if (p2k::Status rc = link.SearchEntries(below, "*", left); !rc.ok()) {
    // The phone took the removal but cannot be asked what is left: the cached list follows
    // what it took.
    link.FileListOf(path).RemoveFolderEntries(path);
    return rc;
  }
  for (const p2k::PhoneEntry& e : entries) {
    const bool stays = std::any_of(left.begin(), left.end(),
                                   [&](const p2k::PhoneEntry& l) { return l.path == e.path; });
    if (!stays) link.FileListOf(e.path).RemoveListEntry(e.path);
  }
  if (!left.empty()) {
    size_t readOnly = 0;
    for (const auto& e : left) readOnly += (e.attributes & p2k::kAttrReadOnly) ? 1 : 0;
    LogLine(link, "Not removed: the phone still lists " + std::to_string(left.size()) +
                      (left.size() == 1 ? " file" : " files") + " in " + path +
                      (readOnly ? " (read-only files keep their folder)." : "."));
    return p2k::Status(p2k::StatusKind::kNotDone);
  }
  link.FileListOf(path).RemoveFolderEntries(path);
  return p2k::Status::Ok();
}

}  // namespace

p2k::Status DeletePhoneEntry(p2k::PhoneLink& link, std::string_view path, bool folder,
                             p2k::StatusSink& status, bool withContents, bool refreshStatus) {
  auto lock = link.GetTransport().LockPhone();
  const p2k::Status rc = folder ? RemoveFolder(link, std::string(path), withContents)
                                : DeleteFile(link, std::string(path));
  if (refreshStatus) (void)link.RefreshPhoneStatus(status);  // the status bar only
  return rc;
}

p2k::Status SetPhoneAttributes(p2k::PhoneLink& link, std::string_view phonePath, uint32_t value) {
  auto lock = link.GetTransport().LockPhone();
  const std::string path(phonePath);
  std::optional<p2k::PhoneEntry> entry;
  if (p2k::Status rc = link.FindPhoneEntry(path, entry); !rc.ok()) return rc;
  if (!entry) {
    LogLine(link, "Attributes not set: the phone has no file " + path + ".");
    return p2k::Status(p2k::StatusKind::kNotFound);
  }
  if (p2k::Status rc = link.P2kFileOpen(path, value); !rc.ok()) return rc;
  if (p2k::Status rc = link.P2kFileClose(); !rc.ok()) return rc;
  if (p2k::Status rc = link.FindPhoneEntry(path, entry); !rc.ok()) return rc;
  if (!entry || (entry->attributes & 0xFF) != (value & 0xFF)) {
    LogLine(link, "Attributes not set: the phone did not take them for " + path + ".");
    return p2k::Status(p2k::StatusKind::kNotDone);
  }
  link.FileListOf(path).SetListEntryAttributes(path, static_cast<uint8_t>(value & 0xFF));
  return p2k::Status::Ok();
}

}  // namespace brasspane
