/*
 * Moves files and folders on the phone, between local paths, and between the two, each reported as
 * a MoveResult whose text tells a person which names exist afterwards. Except for a plain local
 * rename, every move copies first and deletes the old name only after the new one is written;
 * local copies are also read back before that delete. A failure therefore leaves either the old
 * name alone (kNotMoved) or both names (kBothExist). An existing target is replaced only when
 * mayReplace agrees; otherwise Kept ends the move with `skipped` set. MovePhoneFolder runs
 * MovePhoneFile per file, and MoveLocal falls back to MoveAcrossDisks when rename cannot cross
 * file systems.
 */
#include "brasspane/transfers/move.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "brasspane/commands/file_operations.h"
#include "brasspane/transfers/file_transfer.h"
#include "brasspane/transfers/tree_copy.h"
#include "common/files.h"

namespace brasspane {
namespace fs = std::filesystem;

namespace {

using Outcome = MoveResult::Outcome;

// Fills only outcome, status and text; every other field of MoveResult keeps its default, so
// `skipped` is false unless a caller sets it.
MoveResult Result(Outcome outcome, p2k::Status status, std::string text) {
  MoveResult r;
  r.outcome = outcome;
  r.status = status;
  r.text = std::move(text);
  return r;
}

// Everything before the last "/", or an empty string when there is none: "/a/x/p.gif" gives
// "/a/x", and "/a" gives "".
std::string ParentOf(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// "Renamed" within a folder, "Moved" between folders.
std::string Verb(std::string_view from, std::string_view to) {
  // Compares only the parent folders: "/a/x/p.gif" to "/a/x/q.gif" is a rename, while "/a/x/p.gif"
  // to "/a/y/p.gif" is a move.
  return ParentOf(from) == ParentOf(to) ? "Renamed " : "Moved ";
}

// Strips trailing slashes but never below three characters: "/a/music//" becomes "/a/music", while
// the volume root "/a/" stays "/a/", which the length check in MovePhoneFolder then refuses.
std::string WithoutSlash(std::string path) {
  while (path.size() > 3 && path.back() == '/') path.pop_back();
  return path;
}

// The person keeps the file of the new name: nothing is moved.
MoveResult Kept(const std::string& to, const std::string& from) {
  // `skipped` marks the person's own choice rather than a failure; MovePhoneFolder counts such
  // results as kept, not as failures.
  MoveResult r = Result(Outcome::kNotMoved, p2k::Status(p2k::StatusKind::kNotDone),
                        "Not moved: " + to + " exists already and is kept; " + from +
                            " is unchanged.");
  r.skipped = true;
  return r;
}

// The phone's entry of a file to be moved into `source`; a result to end with when it cannot be
// moved: it cannot be looked up, is not there, or is read-only (its old name could not go).
std::optional<MoveResult> MovablePhoneFile(p2k::PhoneLink& link, const std::string& from,
                                           std::optional<p2k::PhoneEntry>& source) {
  // Fills `source`; callers read source->size and attributes only after this returns nullopt,
  // which guarantees `source` holds an entry.
  if (p2k::Status rc = link.FindPhoneEntry(from, source); !rc.ok())
    return Result(Outcome::kNotMoved, rc,
                  "Not moved: cannot look up " + from + " (" + p2k::StatusText(rc) + ").");
  if (!source)
    return Result(Outcome::kNotMoved, p2k::Status(p2k::StatusKind::kNotFound),
                  "Not moved: the phone has no file " + from + ".");
  // Checked before anything is copied: the read-only old name could not be deleted afterwards, and
  // the move would end with both names.
  if (source->attributes & p2k::kAttrReadOnly)
    return Result(Outcome::kNotMoved, p2k::Status(p2k::StatusKind::kRefused),
                  "Not moved: " + from +
                      " is read-only, so its old name could not be deleted (Attributes, F2, "
                      "clears that). Nothing was changed.");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> RenameRefusal(std::string_view name) {
  if (name.empty()) return std::string("a name cannot be empty");
  if (name == "." || name == "..") return "\"" + std::string(name) + "\" is no name";
  if (name.find('/') != std::string_view::npos) return std::string("a name cannot hold \"/\"");
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return std::string("a name cannot hold control characters");
  if (name.size() > 255) return std::string("a name is at most 255 bytes long");
  return std::nullopt;
}

// --- On the phone ------------------------------------------------------------------------------

MoveResult MovePhoneFile(p2k::PhoneLink& link, p2k::StatusSink& status, const std::string& from,
                         const std::string& to, const MayReplaceFile& mayReplace) {
  auto lock = link.GetTransport().LockPhone();
  // The same path is refused before any lookup, since copying a file onto itself and then deleting
  // the old name would lose it.
  if (from == to) return Result(Outcome::kNotMoved, p2k::Status(p2k::StatusKind::kBadArgument),
                                from + " has that name already.");
  std::optional<p2k::PhoneEntry> source, target;
  if (auto refused = MovablePhoneFile(link, from, source)) return *refused;
  if (p2k::Status rc = link.FindPhoneEntry(to, target); !rc.ok())
    return Result(Outcome::kNotMoved, rc,
                  "Not moved: cannot look up " + to + " (" + p2k::StatusText(rc) + ").");
  // The person is asked only when the new name exists; with no callback, or a refusal, nothing on
  // the phone changes.
  if (target) {
    if (!mayReplace || !mayReplace({PhoneFacts(to, target->size), PhoneFacts(from, source->size)})) {
      return Kept(to, from);
    }
  }
  std::vector<uint8_t> data;
  // The whole file is held in memory, because the phone file is rewritten from it under the new
  // name.
  if (p2k::Status rc = link.DownloadWhole(from, source->attributes, data, source->size); !rc.ok())
    return Result(Outcome::kNotMoved, rc,
                  "Not moved: reading " + from + " failed (" + p2k::StatusText(rc) + "); " + from +
                      " is unchanged.");
  UploadOptions options;
  // The status is refreshed once on each path that ends after the write, not by the write itself.
  options.refreshStatus = false;
  // Records what became of a replaced file, so a failed write can say in OldFileText whether the
  // old one at `to` survived.
  OldFile old = OldFile::kUntouched;
  if (p2k::Status rc = WritePhoneFile(link, to, data, status, options, &old); !rc.ok())
    return Result(Outcome::kNotMoved, rc,
                  "Not moved: writing " + to + " failed (" + p2k::StatusText(rc) + "); " + from +
                      " is unchanged, and " + OldFileText(to, old) + ".");
  // The new name keeps the old one's attributes (hidden, system, ...).
  std::string note;
  // Attributes are set only when they differ from kOpenModeWrite; failing to set them still lets
  // the move go on, adding a note to the text.
  if (source->attributes != p2k::kOpenModeWrite &&
      !SetPhoneAttributes(link, to, source->attributes).ok())
    note = " (its attributes could not be set as " + from + " had them)";
  // Deleting the old name comes last; when it fails, the copy is removed again only if `to` did
  // not exist before, because a replaced file cannot be restored.
  if (p2k::Status rc = DeletePhoneEntry(link, from, false, status, true, false); !rc.ok()) {
    // The old name stays: a new copy that was not there before goes again, so that the phone
    // holds what it held.
    if (!target && DeletePhoneEntry(link, to, false, status, true, false).ok()) {
      (void)link.RefreshPhoneStatus(status);
      return Result(Outcome::kNotMoved, rc,
                    "Not moved: " + from + " could not be deleted (" + p2k::StatusText(rc) +
                        "), so its copy " + to + " was deleted again. Only " + from + " exists.");
    }
    (void)link.RefreshPhoneStatus(status);
    // Reached when the copy replaced an existing file or could not be deleted again: both names
    // now hold the data.
    return Result(Outcome::kBothExist, rc,
                  "Copied " + from + " to " + to + note + ", but " + from +
                      " could not be deleted (" + p2k::StatusText(rc) + "): both names exist.");
  }
  (void)link.RefreshPhoneStatus(status);
  return Result(Outcome::kMoved, p2k::Status::Ok(), Verb(from, to) + from + " to " + to + note + ".");
}

MoveResult MovePhoneFolder(p2k::PhoneLink& link, p2k::StatusSink& status,
                           const std::string& fromFolder, const std::string& toFolder,
                           const MayReplaceFile& mayReplace, const std::atomic<bool>* cancel) {
  // One lock covers the whole folder move, listing and folder creation included.
  auto lock = link.GetTransport().LockPhone();
  const std::string from = WithoutSlash(fromFolder), to = WithoutSlash(toFolder);
  // After WithoutSlash a volume is at most three characters ("/a" or "/a/"), so any shorter path
  // is refused.
  if (from.size() < 4 || to.size() < 4)
    return Result(Outcome::kNotMoved, p2k::Status(p2k::StatusKind::kBadArgument),
                  "Not moved: a volume cannot be moved.");
  // The trailing "/" keeps "/a/xy" from counting as inside "/a/x", while "/a/x/y" does.
  if (to == from || to.compare(0, from.size() + 1, from + "/") == 0)
    return Result(Outcome::kNotMoved, p2k::Status(p2k::StatusKind::kBadArgument),
                  "Not moved: " + to + " is inside " + from + ".");
  std::vector<p2k::PhoneEntry> entries;
  if (p2k::Status rc = link.SearchEntries(from + "/", "*", entries); !rc.ok())
    return Result(Outcome::kNotMoved, rc,
                  "Not moved: cannot list " + from + " (" + p2k::StatusText(rc) + ").");
  std::vector<p2k::PhoneEntry> files;
  for (const p2k::PhoneEntry& e : entries)
    if (!(e.attributes & p2k::kAttrFolder)) files.push_back(e);
  // Folder entries are dropped, so only files move; a folder that holds no file is never recreated
  // at the new place.
  if (files.empty())
    return Result(Outcome::kNotMoved, p2k::Status(p2k::StatusKind::kNotFound),
                  "Not moved: the phone lists no file in " + from + ".");
  // The folders of the new place first (the phone's answer to one that exists is no failure).
  std::set<std::string> folders{to};
  // For from "/a/old", to "/a/new" and a file "/a/old/s/t.mp3", the new path is "/a/new/s/t.mp3"
  // and "/a/new/s" is added; the loop stops at `to`, which the set already holds.
  for (const p2k::PhoneEntry& e : files)
    for (std::string parent = ParentOf(to + e.path.substr(from.size())); parent.size() > to.size();
         parent = ParentOf(parent))
      folders.insert(parent);
  // A std::set orders each parent before its subfolders ("/a/new" before "/a/new/s"), so folders
  // are created from the top down; errors are ignored here and show up when a file is written.
  for (const std::string& folder : folders) (void)link.P2kDirCreate(folder, 4);

  size_t moved = 0, kept = 0;
  std::vector<std::string> failures;
  bool cancelled = false;
  for (const p2k::PhoneEntry& e : files) {
    // Cancellation is checked only between files, so a file being moved always finishes first.
    if (cancel && cancel->load()) {
      cancelled = true;
      break;
    }
    const MoveResult one =
        MovePhoneFile(link, status, e.path, to + e.path.substr(from.size()), mayReplace);
    if (one.ok()) ++moved;
    else if (one.skipped) ++kept;
    else failures.push_back(one.text);
  }
  // The old folder is deleted only when every file moved; kept, failed or cancelled files stay in
  // it.
  if (moved == files.size()) {
    (void)DeletePhoneEntry(link, from, true, status, false, false);  // it lists nothing now
    (void)link.RefreshPhoneStatus(status);
    return Result(Outcome::kMoved, p2k::Status::Ok(),
                  Verb(from, to) + from + " to " + to + " (" + std::to_string(moved) +
                      (moved == 1 ? " file)." : " files)."));
  }
  (void)link.RefreshPhoneStatus(status);
  std::string text = std::to_string(moved) + " of " + std::to_string(files.size()) +
                     " files of " + from + " moved to " + to;
  if (kept) text += ", " + std::to_string(kept) + " kept because the new place has them";
  if (cancelled) text += ", cancelled";
  text += "; " + from + " keeps the others.";
  for (const std::string& f : failures) text += "\n" + f;
  // kPartly as soon as at least one file moved; the text lists each failure on its own line.
  MoveResult r = Result(moved ? Outcome::kPartly : Outcome::kNotMoved,
                        p2k::Status(p2k::StatusKind::kNotDone), text);
  // Marked skipped only when some files were kept and none failed, so the outcome traces to the
  // person's choice.
  r.skipped = kept > 0 && failures.empty();
  return r;
}

// --- Local --------------------------------------------------------------------------------------

namespace {

// Whether two local files hold the same bytes.
bool SameBytes(const fs::path& a, const fs::path& b) {
  // Both reads are bounded by kMaxPhoneFileSize; a read that fails counts as different bytes, so
  // the source is kept.
  const auto x = common::ReadWholeFile(a, p2k::kMaxPhoneFileSize);
  const auto y = common::ReadWholeFile(b, p2k::kMaxPhoneFileSize);
  return x && y && *x == *y;
}

MoveResult MoveAcrossDisks(const fs::path& from, const fs::path& to, bool replace,
                           const std::atomic<bool>* cancel) {
  std::error_code ec;
  // symlink_status keeps a symbolic link to a folder from being treated as the folder it points
  // to.
  if (fs::is_directory(fs::symlink_status(from, ec))) {
    TreeCopyOptions options;
    options.cancel = cancel;
    const TreeCopySummary copied = CopyLocalTree(from, to, false, options);
    if (!copied.Complete()) {
      std::string text = "Not moved: " + from.string() + " is kept whole (" + copied.Text() + ")";
      for (const std::string& f : copied.failures) text += "\n" + f;
      // A partial tree copy leaves files at `to` while `from` stays whole, hence kBothExist as
      // soon as any file was copied.
      return Result(copied.files ? Outcome::kBothExist : Outcome::kNotMoved,
                    p2k::Status(p2k::StatusKind::kNotDone), text);
    }
    fs::remove_all(from, ec);
    if (ec)
      return Result(Outcome::kBothExist, p2k::Status(p2k::StatusKind::kNotDone),
                    "Copied " + from.string() + " to " + to.string() + ", but it could not be "
                    "deleted there (" + ec.message() + "): what was not deleted exists twice.");
    return Result(Outcome::kMoved, p2k::Status::Ok(),
                  "Moved " + from.string() + " to " + to.string() + ".");
  }
  std::string error;
  const LocalCopyResult copied = CopyLocalFile(from, to, replace, &error);
  if (copied != LocalCopyResult::Copied)
    return Result(Outcome::kNotMoved, p2k::Status(p2k::StatusKind::kNotDone),
                  "Not moved: " + (copied == LocalCopyResult::TargetExists
                                       ? to.string() + " exists already"
                                       : "copying to " + to.string() + " failed (" + error + ")") +
                      "; " + from.string() + " is unchanged.");
  // The copy is read back before the source goes, so a write the disk silently damaged never costs
  // the only good copy.
  if (!SameBytes(from, to))
    return Result(Outcome::kBothExist, p2k::Status(p2k::StatusKind::kNotDone),
                  "Not moved: the copy " + to.string() + " does not read back as " +
                      from.string() + ", which is kept.");
  fs::remove(from, ec);
  if (ec)
    return Result(Outcome::kBothExist, p2k::Status(p2k::StatusKind::kNotDone),
                  "Copied " + from.string() + " to " + to.string() + ", but " + from.string() +
                      " could not be deleted (" + ec.message() + "): both exist.");
  return Result(Outcome::kMoved, p2k::Status::Ok(),
                Verb(from.string(), to.string()) + from.string() + " to " + to.string() + ".");
}

}  // namespace

MoveResult MoveLocal(const fs::path& from, const fs::path& to, const MayReplaceFile& mayReplace,
                     const std::atomic<bool>* cancel) {
  std::error_code ec;
  // symlink_status makes a dangling symbolic link count as present, so it can be moved itself.
  const fs::file_status source = fs::symlink_status(from, ec);
  if (!fs::exists(source))
    return Result(Outcome::kNotMoved, p2k::Status(p2k::StatusKind::kNotFound),
                  "Not moved: " + from.string() + " is not there.");
  const fs::file_status target = fs::symlink_status(to, ec);
  // A name that differs only in case names the same file on FAT and exFAT: that is a rename.
  const bool sameFile = fs::exists(target) && fs::equivalent(from, to, ec);
  bool replace = false;
  // Folders are never replaced, nor is anything replaced by a folder, whatever mayReplace would
  // say.
  if (fs::exists(target) && !sameFile) {
    if (fs::is_directory(source) || fs::is_directory(target))
      return Result(Outcome::kNotMoved, p2k::Status(p2k::StatusKind::kNotDone),
                    "Not moved: " + to.string() + " exists already; " + from.string() +
                        " is unchanged.");
    const auto existing = LocalFacts(to), incoming = LocalFacts(from);
    // When either file's facts cannot be read, the person cannot be asked, so the target is kept.
    if (!mayReplace || !existing || !incoming || !mayReplace({*existing, *incoming})) {
      return Kept(to.string(), from.string());
    }
    replace = true;
  }
  int rc;
  if (replace || sameFile) {
    // Plain rename overwrites `to`, which is wanted here: the replacement was approved or both
    // names are one file.
    rc = ::rename(from.c_str(), to.c_str());
  } else {
    // Never over a file that appeared meanwhile.
    rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    // Without RENAME_NOREPLACE the check is done by hand, setting errno to EEXIST so the text
    // below reports an existing file.
    if (rc != 0 && errno == EINVAL) {  // a file system without that flag
      rc = fs::exists(fs::symlink_status(to, ec)) ? (errno = EEXIST, -1)
                                                   : ::rename(from.c_str(), to.c_str());
    }
  }
  if (rc == 0)
    return Result(Outcome::kMoved, p2k::Status::Ok(),
                  Verb(from.string(), to.string()) + from.string() + " to " + to.string() + ".");
  // errno is saved before the strings are built, since building them may change it.
  const int err = errno;
  // Across file systems rename fails with EXDEV; the copy-and-delete path gets the same replace
  // decision.
  if (err == EXDEV) return MoveAcrossDisks(from, to, replace, cancel);
  return Result(Outcome::kNotMoved, p2k::Status(p2k::StatusKind::kNotDone),
                "Not moved: " + from.string() + " to " + to.string() + " (" +
                    common::ErrnoText(err) + "); " + from.string() + " is unchanged.");
}

// --- Between the phone and local folders --------------------------------------------------------

MoveResult MoveLocalFileToPhone(p2k::PhoneLink& link, p2k::StatusSink& status, const fs::path& from,
                                const std::string& to, const MayReplaceFile& mayReplace) {
  std::string error;
  // The local file is read before the phone lock is taken, and a read failure ends the move with
  // nothing changed.
  auto data = ReadLocalFile(from, &error);
  if (!data)
    return Result(Outcome::kNotMoved, p2k::Status(p2k::StatusKind::kBadArgument),
                  "Not moved: cannot read " + from.string() + " (" + error + ").");
  auto lock = link.GetTransport().LockPhone();
  std::optional<p2k::PhoneEntry> target;
  if (p2k::Status rc = link.FindPhoneEntry(to, target); !rc.ok())
    return Result(Outcome::kNotMoved, rc,
                  "Not moved: cannot look up " + to + " (" + p2k::StatusText(rc) + ").");
  if (target) {
    const auto incoming = LocalFacts(from);
    if (!mayReplace || !incoming || !mayReplace({PhoneFacts(to, target->size), *incoming})) {
      return Kept(to, from.string());
    }
  }
  OldFile old = OldFile::kUntouched;
  // Default upload options here, unlike MovePhoneFile.
  if (p2k::Status rc = WritePhoneFile(link, to, *data, status, {}, &old); !rc.ok())
    return Result(Outcome::kNotMoved, rc,
                  "Not moved: writing " + to + " failed (" + p2k::StatusText(rc) + "); " +
                      from.string() + " is unchanged, and " + OldFileText(to, old) + ".");
  std::error_code ec;
  // The local file is removed only after the phone write succeeded.
  fs::remove(from, ec);
  if (ec)
    return Result(Outcome::kBothExist, p2k::Status(p2k::StatusKind::kNotDone),
                  "Copied " + from.string() + " to " + to + ", but " + from.string() +
                      " could not be deleted (" + ec.message() + "): both exist.");
  return Result(Outcome::kMoved, p2k::Status::Ok(), "Moved " + from.string() + " to " + to + ".");
}

MoveResult MovePhoneFileToLocal(p2k::PhoneLink& link, p2k::StatusSink& status,
                                const std::string& from, const fs::path& to,
                                const MayReplaceFile& mayReplace) {
  auto lock = link.GetTransport().LockPhone();
  std::optional<p2k::PhoneEntry> source;
  if (auto refused = MovablePhoneFile(link, from, source)) return *refused;
  // LocalFacts returning a value is taken to mean `to` exists, so the person is asked before it is
  // replaced.
  if (const auto existing = LocalFacts(to)) {
    if (!mayReplace || !mayReplace({*existing, PhoneFacts(from, source->size)})) {
      return Kept(to.string(), from);
    }
  }
  std::vector<uint8_t> data;
  if (p2k::Status rc = link.DownloadWhole(from, source->attributes, data, source->size); !rc.ok())
    return Result(Outcome::kNotMoved, rc,
                  "Not moved: reading " + from + " failed (" + p2k::StatusText(rc) + "); " +
                      to.string() + " is left as it was.");
  std::string error;
  if (!WriteLocalFile(to, data, &error))
    return Result(Outcome::kNotMoved, p2k::Status(p2k::StatusKind::kNotDone),
                  "Not moved: cannot write " + to.string() + " (" + error + "); " + from +
                      " is unchanged.");
  // The written file must read back byte for byte as the phone's data before the phone copy may be
  // deleted.
  const auto written = common::ReadWholeFile(to, p2k::kMaxPhoneFileSize);
  if (!written || *written != data)
    return Result(Outcome::kBothExist, p2k::Status(p2k::StatusKind::kNotDone),
                  "Not moved: " + to.string() + " does not read back as written; " + from +
                      " is kept on the phone.");
  // Deleting on the phone comes last; if it fails, the file exists both locally and on the phone.
  if (p2k::Status rc = DeletePhoneEntry(link, from, false, status, true); !rc.ok())
    return Result(Outcome::kBothExist, rc,
                  "Copied " + from + " to " + to.string() + ", but " + from +
                      " could not be deleted from the phone (" + p2k::StatusText(rc) +
                      "): both exist.");
  return Result(Outcome::kMoved, p2k::Status::Ok(), "Moved " + from + " to " + to.string() + ".");
}

}  // namespace brasspane
