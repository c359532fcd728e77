/*
 * Moves whole files and seem records between the phone link and local files. Downloads end in
 * WriteLocalFile, which writes atomically. Uploads start from ReadLocalFile and go through
 * WritePhoneFile: it checks the entry and free space, keeps the old bytes as a rescue copy,
 * writes, checks the new size, and on failure writes the old bytes back or deletes the partial
 * file. The cached file list and the configuration's file count change only after a successful
 * upload. Seem records are read without their leading status byte and written at the record's
 * current length.
 */
#include "brasspane/transfers/file_transfer.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "common/files.h"
#include "common/rescue.h"

namespace brasspane {

std::optional<std::string> SafeLocalName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
    return std::nullopt;
  // Any byte below 0x20, or 0x7F, bars the name; bytes of 0x80 and above pass.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  return std::string(name);
}

std::optional<ListEntry> FindListEntry(const p2k::PhoneFileList& list, std::string_view path) {
  std::optional<ListEntry> found;
  list.ForEachEntry([&](const p2k::DirEntry& e) {
    // Each match overwrites the one before, so the last entry of that path wins.
    if (e.path == path) found = ListEntry{std::string(e.path), e.attributes, e.owner, e.size};
  });
  return found;
}

p2k::Status ReadPhoneFile(p2k::PhoneLink& link, std::string_view phonePath, uint16_t mode,
                          uint32_t size, std::vector<uint8_t>& data) {
  return link.DownloadWhole(phonePath, mode, data, size);
}

bool WriteLocalFile(const std::filesystem::path& file, std::span<const uint8_t> data,
                    std::string* error) {
  // The atomic write's temporary name is the file's name and eight more characters: a name near
  // the 255-byte limit (phone names reach it) goes through a short temporary name of its own.
  if (file.filename().string().size() + 8 <= 255) return common::WriteFileAtomically(file, data, error);
  // A bare file name gets its temporary file in the current folder, where the rename below also
  // puts the file.
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  std::string reserved = (folder / ".brasspane-XXXXXX").string();
  // mkstemp creates the file and fills in the X's in place, reserving a unique short name; only
  // the name is needed, so the descriptor is closed.
  const int fd = ::mkstemp(reserved.data());
  if (fd < 0) {
    if (error) *error = common::ErrnoText(errno);
    return false;
  }
  ::close(fd);
  bool ok = common::WriteFileAtomically(reserved, data, error);
  // The rename puts the long name in place in one step; after a failed write or rename the
  // reserved file is removed.
  if (ok && ::rename(reserved.c_str(), file.c_str()) != 0) {
    if (error) *error = common::ErrnoText(errno);
    ok = false;
  }
  if (!ok) ::unlink(reserved.c_str());
  return ok;
}

std::optional<std::vector<uint8_t>> ReadLocalFile(const std::filesystem::path& file,
                                                  std::string* error) {
  std::error_code ec;
  const auto type = std::filesystem::status(file, ec).type();
  // The type check applies only when the status could be taken; otherwise the read below reports
  // the error. Directories pass here and are left to ReadWholeFile.
  if (!ec && type != std::filesystem::file_type::regular &&
      type != std::filesystem::file_type::directory) {
    if (error) *error = "not a regular file";
    return std::nullopt;
  }
  return common::ReadWholeFile(file, p2k::kMaxPhoneFileSize, error);
}

std::string OldFileText(std::string_view phonePath, OldFile old, p2k::Status why) {
  const std::string path(phonePath);
  const p2k::StatusKind kind = why.kind();
  // After these failure kinds the phone was not asked again, so for kLost and kNone the text
  // cannot say what it holds.
  const bool gone = kind == p2k::StatusKind::kGone || kind == p2k::StatusKind::kNoDevice ||
                    kind == p2k::StatusKind::kCancelled;
  if (gone && (old == OldFile::kLost || old == OldFile::kNone))
    return "the phone went away before it could be asked what it holds: " + path +
           (old == OldFile::kLost ? " may be the old file, the new one or a part of the new one"
                                  : " may be missing, whole or a part of the new one") +
           "; look at it once the phone is back";
  switch (old) {
    case OldFile::kNone: return "nothing of it is left on the phone";
    case OldFile::kUntouched: return path + " is unchanged";
    case OldFile::kWrittenBack: return "the old " + path + " is back in place";
    case OldFile::kLost:
      return "the old " + path + " could not be written back: the phone holds a damaged file";
  }
  return {};
}

std::filesystem::path KeptCopyFolder() {
  const char* data = ::getenv("XDG_DATA_HOME");
  // A relative value of either variable is ignored; with neither usable, the folder goes under the
  // temporary directory.
  if (data && data[0] == '/') return std::filesystem::path(data) / "brasspane/Kept";
  const char* home = ::getenv("HOME");
  if (home && home[0] == '/') return std::filesystem::path(home) / ".local/share/brasspane/Kept";
  return std::filesystem::temp_directory_path() / "brasspane-Kept";
}

namespace {

// Keeps the old bytes of a phone file as a rescue copy ("a_mobile_x-kept-TIME.bin", with a note
// of the command that puts it back) before anything replaces them: flushed and read back, in a
// folder that lasts, so that a run killed in the middle of the write still leaves them, and the
// next start names them. nullopt (and the reason in `error`) when no copy could be kept.
std::optional<common::RescueCopy> KeepOldBytes(std::string_view phonePath,
                                               std::span<const uint8_t> bytes, std::string* error) {
  const std::string path(phonePath);
  // Example: "/a/mobile/x.bin" gives name "x.bin", extension ".bin" and stem "a/mobile/x". A
  // leading dot as in ".cfg" is not taken as an extension.
  const std::string name = path.substr(path.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  const std::string stem = path.substr(1, path.size() - 1 - extension.size());
  // The request carries the restore command "put <copy> <path>" for the rescue copy's note.
  const common::RescueRequest request{"brasspane-cli", stem, extension, path, path,
                                      [path](const std::string& copy) {
                                        return std::vector<std::string>{"put", copy, path};
                                      }};
  return common::KeepRescueCopy({KeptCopyFolder()}, request, bytes, error);
}

// The phone's entry of a path, with the reason logged when the lookup fails.
p2k::Status LookUp(p2k::PhoneLink& link, std::string_view path,
                   std::optional<p2k::PhoneEntry>& entry) {
  const p2k::Status rc = link.FindPhoneEntry(path, entry);
  if (!rc.ok())
    link.Log().LogLine("Cannot look up " + std::string(path) + ": " + p2k::StatusText(rc));
  return rc;
}

// Whether the phone lists the path with the size.
bool HoldsSize(p2k::PhoneLink& link, std::string_view path, uint64_t size) {
  std::optional<p2k::PhoneEntry> entry;
  return link.FindPhoneEntry(path, entry).ok() && entry && entry->size == size;
}

// Whether the phone holds exactly these bytes at the path.
bool HoldsBytes(p2k::PhoneLink& link, std::string_view path, std::span<const uint8_t> bytes) {
  std::optional<p2k::PhoneEntry> entry;
  if (!link.FindPhoneEntry(path, entry).ok() || !entry || entry->size != bytes.size()) return false;
  if (bytes.empty()) return true;
  std::vector<uint8_t> held;
  return link.DownloadWhole(path, entry->attributes, held, entry->size).ok() &&
         std::equal(held.begin(), held.end(), bytes.begin(), bytes.end());
}

// Writes the bytes (mode 4), then gives the file its attribute word when that is another one.
p2k::Status WriteWithAttributes(p2k::PhoneLink& link, std::string_view path,
                                std::span<const uint8_t> data, uint16_t attributes, bool quiet) {
  // The delete's result is ignored because there may be no old file to delete.
  if (data.empty()) (void)link.P2kFileDelete(path);  // an open and close keep an old file
  p2k::Status rc = link.UploadWhole(path, data, p2k::kOpenModeWrite, quiet);
  // A different attribute word is set by opening the written file with it and closing it; a failed
  // close is reported only when the open succeeded.
  if (rc.ok() && attributes != p2k::kOpenModeWrite) {
    rc = link.P2kFileOpen(path, attributes);
    if (p2k::Status closed = link.P2kFileClose(); rc.ok()) rc = closed;
  }
  return rc;
}

}  // namespace

p2k::Status WritePhoneFile(p2k::PhoneLink& link, std::string_view phonePath,
                           std::span<const uint8_t> data, p2k::StatusSink& status,
                           UploadOptions options, OldFile* oldOut) {
  OldFile scratch;
  // scratch lets the code below assign old whether or not the caller passed a pointer.
  OldFile& old = oldOut ? *oldOut : scratch;
  old = OldFile::kUntouched;
  // The phone lock is held until return, through the repair after a failure.
  auto lock = link.GetTransport().LockPhone();
  const std::string path(phonePath);
  std::optional<p2k::PhoneEntry> before;
  if (p2k::Status rc = LookUp(link, path, before); !rc.ok()) return rc;
  uint32_t free = 0;
  // The first two characters are the volume prefix, "/a" of "/a/x.bin".
  if (p2k::Status rc = link.FreeSpace(path.substr(0, 2), free); !rc.ok()) {
    link.Log().LogLine("Not uploaded: the phone does not tell its free space (" +
                       p2k::StatusText(rc) + ").");
    return rc;
  }
  // The replaced file's bytes count as room: 1000 bytes free and a 400-byte old file allow up to
  // 1400 bytes.
  const uint64_t room = uint64_t{free} + (before ? before->size : 0);
  if (data.size() > room) {
    link.Log().LogLine("Not uploaded: " + path + " needs " + std::to_string(data.size()) +
                       " bytes, the phone has room for " + std::to_string(room) + ".");
    return p2k::Status(p2k::StatusKind::kPhoneFull);
  }
  std::vector<uint8_t> kept;
  if (before) {
    if (p2k::Status rc = link.DownloadWhole(path, before->attributes, kept, before->size);
        !rc.ok()) {
      link.Log().LogLine(rc.kind() == p2k::StatusKind::kCancelled
                             ? "Not uploaded: cancelled; " + path + " is unchanged."
                             : "Not uploaded: the file it would replace, " + path +
                                   ", cannot be read first (" + p2k::StatusText(rc) + ").");
      return rc;
    }
  }
  std::optional<common::RescueCopy> rescue;
  if (before) {
    std::string why;
    rescue = KeepOldBytes(path, kept, &why);
    if (!rescue) {
      link.Log().LogLine("Not uploaded: the old bytes of " + path +
                         " cannot be kept in a local file before they are replaced (" + why +
                         "); " + path + " is unchanged.");
      return p2k::Status(p2k::StatusKind::kLocalDisk);
    }
  }
  p2k::Status rc = WriteWithAttributes(link, path, data, p2k::kOpenModeWrite, options.quiet);
  // Putting things right after a failure (or a cancel) is never cancelled itself.
  CancelScope whole(link, nullptr);
  // Success needs the phone to list the file with exactly the new size; a failed lookup becomes
  // the upload's failure, and a missing entry or another size becomes kNotDone.
  if (rc.ok()) {
    std::optional<p2k::PhoneEntry> after;
    const p2k::Status looked = link.FindPhoneEntry(path, after);
    if (!looked.ok()) rc = looked;
    else if (!after || after->size != data.size()) rc = p2k::Status(p2k::StatusKind::kNotDone);
  }
  if (!rc.ok()) {
    // When the phone still holds exactly the old bytes, nothing was written and no write-back is
    // needed.
    if (before && HoldsBytes(link, path, kept)) {
      old = OldFile::kUntouched;  // it failed before it wrote anything
    } else if (before) {
      // The old bytes go back quietly with their old attribute word, and count as back only when
      // the phone lists the old size again.
      const bool back =
          WriteWithAttributes(link, path, kept, before->attributes, true).ok() &&
          HoldsSize(link, path, kept.size());
      old = back ? OldFile::kWrittenBack : OldFile::kLost;
      // rescue is always set when before is, so its file can be named here.
      if (!back) link.Log().LogLine("The old bytes of " + path + " are kept in " + rescue->file.string() + ".");
    } else {
      (void)link.P2kFileDelete(path);
      std::optional<p2k::PhoneEntry> left;
      const bool gone = link.FindPhoneEntry(path, left).ok() && !left;
      old = gone ? OldFile::kNone : OldFile::kLost;
    }
    if (rescue && old != OldFile::kLost) common::DropRescueCopy(*rescue);  // the old file is whole
    link.Log().LogLine("Upload of " + path + " failed (" + p2k::StatusText(rc) + "); " +
                       OldFileText(path, old, rc) + ".");
    return rc;
  }
  if (rescue) common::DropRescueCopy(*rescue);  // the phone holds the new file whole
  old = before ? OldFile::kUntouched : OldFile::kNone;
  if (options.refreshStatus) (void)link.RefreshPhoneStatus(status);  // the status bar only
  // A file written over an older one replaces its entry.
  p2k::PhoneFileList& list = link.FileListOf(phonePath);
  // Removing first keeps one entry per path; the new entry gets the upload attribute value
  // whatever the old one had.
  list.RemoveListEntry(phonePath);
  list.AddListEntry(phonePath, static_cast<uint32_t>(data.size()),
                               p2k::kUploadAttributeValue);
  // A negative limit is left as it is; otherwise it grows by one on every successful upload, even
  // one that replaced a file.
  const int limit = link.Config().FileListLimit();
  if (limit >= 0) link.Config().SetFileListLimit(limit + 1);
  return p2k::Status::Ok();
}

p2k::Status ReadSeemRecord(p2k::PhoneLink& link, uint16_t seem, uint16_t record,
                           std::vector<uint8_t>& data) {
  std::vector<uint8_t> answer;
  if (p2k::Status rc = link.P2kSeemRead(seem, record, 0, 0, answer); !rc.ok()) return rc;
  // The phone's answer starts with a status byte, which is dropped here.
  data.assign(answer.begin() + 1, answer.end());
  return p2k::Status::Ok();
}

p2k::Status WriteSeemRecord(p2k::PhoneLink& link, uint16_t seem, uint16_t record,
                            std::span<const uint8_t> data) {
  std::vector<uint8_t> current;
  // The record is read first to learn its length. Example: with a 100-byte record, a 60-byte file
  // leaves bytes 60 to 99 as they were, and a 150-byte file loses its last 50.
  if (p2k::Status rc = ReadSeemRecord(link, seem, record, current); !rc.ok()) return rc;
  const size_t length = current.size();
  std::copy_n(data.begin(), std::min(length, data.size()), current.begin());
  return link.P2kSeemWrite(seem, record, 0, length, current);
}

}  // namespace brasspane
