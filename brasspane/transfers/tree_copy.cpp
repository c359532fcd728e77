/*
 * Copies whole folder trees from a phone folder to a local one, from a local folder to the phone,
 * or between two local folders, and lists beforehand the files that would replace existing ones.
 * Each copy first lists the whole source tree (the phone's cached file list, or a recursive local
 * listing), then makes the folders, then copies files one at a time. Before each file it checks
 * the cancel flag and steps a progress sink that spans the tree. Failures are collected as text in
 * a TreeCopySummary and do not stop the copy. The conflict lists feed PlanTreeReplacements, whose
 * answers come back through the mayReplace option.
 */
#include "brasspane/transfers/tree_copy.h"

#include "brasspane/commands/file_operations.h"

#include <algorithm>
#include <functional>
#include <map>
#include <new>
#include <set>

#include "brasspane/transfers/file_transfer.h"
#include "brasspane/transfers/local_names.h"
#include "brasspane/transfers/new_folder.h"

namespace brasspane {
namespace fs = std::filesystem;

namespace {

// The longest phone path a file may have (the phone's path field holds 255 bytes and a NUL).
constexpr size_t kMaxPhonePath = 255;

// An empty folder becomes "/" and "/a" becomes "/a/", so the result works as a prefix that matches
// only entries below the folder.
std::string FolderWithSlash(std::string_view folder) {
  std::string f(folder);
  if (f.empty() || f.back() != '/') f += '/';
  return f;
}

// The single operations report their progress per file; a tree shows its own over all files.
class ProgressScope {
 public:
  // While the scope lives, the link's own progress sink is detached, so single-file progress does
  // not move the bar; the destructor puts it back. The range is capped at 2^30 so the file count
  // fits an int.
  ProgressScope(p2k::PhoneLink& link, p2k::ProgressSink* tree, size_t files)
      : link_(link), before_(&link.Progress()), tree_(tree) {
    link_.SetProgress(nullptr);
    if (tree_) {
      tree_->SetRange(0, static_cast<int>(std::min<size_t>(files, 1u << 30)));
      tree_->SetPosition(0);
    }
  }
  ~ProgressScope() { link_.SetProgress(before_); }
  void Step() {
    if (tree_) tree_->Step();
  }

 private:
  p2k::PhoneLink& link_;
  p2k::ProgressSink* before_;
  p2k::ProgressSink* tree_;
};

// No cancel flag means the copy is never cancelled.
bool Cancelled(const TreeCopyOptions& o) { return o.cancel && o.cancel->load(); }

// Whether a file of the same name at `relative` may be replaced.
bool MayReplace(const TreeCopyOptions& o, const std::string& relative) {
  // With no mayReplace callback, every existing file may be replaced.
  return !o.mayReplace || o.mayReplace(relative);
}

// The entries below a phone folder in the list, by path relative to it (an entry listed twice
// counts once).
struct PhoneFile {
  uint16_t attributes;
  uint32_t size;
};
struct PhoneTree {
  std::map<std::string, PhoneFile> files;
  std::set<std::string> folders;
};
// Keeps only entries strictly below the prefix; with prefix "/a/", entry "/a/b/x" becomes file
// "b/x". Folder entries lose trailing slashes, and the folder itself (empty relative path) is
// dropped. A path listed twice overwrites its map entry, so it counts once.
PhoneTree PhoneTreeOf(const p2k::PhoneFileList& list, const std::string& prefix) {
  PhoneTree tree;
  list.ForEachEntry([&](const p2k::DirEntry& e) {
    if (e.path.size() <= prefix.size() || e.path.compare(0, prefix.size(), prefix) != 0) return;
    std::string relative(e.path.substr(prefix.size()));
    if (e.attributes & p2k::kAttrFolder) {
      while (!relative.empty() && relative.back() == '/') relative.pop_back();
      if (!relative.empty()) tree.folders.insert(relative);
    } else {
      tree.files[relative] = {e.attributes, e.size};
    }
  });
  return tree;
}

// A local folder's tree, listed whole before anything is made: folders ("" the folder itself)
// and regular files by relative path with "/" between the parts, sorted; anything else is
// reported. Links are not followed.
struct LocalTree {
  // Starts with "" so the folder itself is always made first.
  std::vector<std::string> folders{""};
  std::vector<std::string> files;
  std::vector<std::string> failures;
  bool opened = true;  // false when the folder itself cannot be listed
};
// If the folder cannot be opened, the tree is marked not opened. An error during the walk ends the
// listing but keeps what was found, with opened still true.
LocalTree LocalTreeOf(const fs::path& folder) {
  LocalTree tree;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end;
  if (ec) {
    tree.failures.push_back(folder.string() + ": " + ec.message());
    tree.opened = false;
    return tree;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) {
      tree.failures.push_back(folder.string() + ": " + ec.message());
      break;
    }
    // generic_string joins the parts with "/" on every platform, matching the phone's separator.
    const std::string relative = it->path().lexically_relative(folder).generic_string();
    std::error_code typeError;
    // symlink_status does not follow links, so a link is reported as not copied instead of being
    // copied as its target.
    const fs::file_status st = it->symlink_status(typeError);
    if (fs::is_directory(st)) tree.folders.push_back(relative);
    else if (fs::is_regular_file(st)) tree.files.push_back(relative);
    else tree.failures.push_back(it->path().string() + ": not a regular file, not copied");
  }
  // After sorting, each folder comes before the folders below it, because a parent path is a
  // prefix of its children ("a" sorts before "a/b").
  std::sort(tree.folders.begin(), tree.folders.end());
  std::sort(tree.files.begin(), tree.files.end());
  return tree;
}

// Trailing slashes are stripped while more than two characters remain, so "/a/" becomes "/a".
std::string PhoneBase(std::string_view phoneFolder) {
  std::string base(phoneFolder);
  while (base.size() > 2 && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace

// A phone file conflicts when something other than a folder already exists at the same relative
// local path; a local folder of that name is left out.
std::vector<TreeConflict> DownloadTreeConflicts(const p2k::PhoneFileList& list,
                                                std::string_view phoneFolder,
                                                const fs::path& localFolder) {
  const std::string prefix = FolderWithSlash(phoneFolder);
  std::vector<TreeConflict> out;
  for (const auto& [relative, file] : PhoneTreeOf(list, prefix).files) {
    const fs::path local = localFolder / relative;
    auto existing = LocalFacts(local);
    std::error_code ec;
    if (!existing || fs::is_directory(local, ec)) continue;
    out.push_back({relative, {*existing, PhoneFacts(prefix + relative, file.size)}});
  }
  return out;
}

// Conflicts are local files whose phone path is already in the given list; the existing side is
// the phone file, shown with its listed size and no date.
std::vector<TreeConflict> UploadTreeConflicts(const fs::path& localFolder,
                                              const p2k::PhoneFileList& phoneList,
                                              std::string_view phoneFolder) {
  const std::string base = PhoneBase(phoneFolder);
  std::vector<TreeConflict> out;
  for (const std::string& relative : LocalTreeOf(localFolder).files) {
    const std::string path = base + "/" + relative;
    const auto entry = FindListEntry(phoneList, path);
    const auto incoming = LocalFacts(localFolder / relative);
    if (!entry || !incoming) continue;
    out.push_back({relative, {PhoneFacts(path, entry->size), *incoming}});
  }
  return out;
}

std::vector<TreeConflict> LocalTreeConflicts(const fs::path& source, const fs::path& target) {
  std::vector<TreeConflict> out;
  std::error_code ec;
  // A source that is not itself a folder, a link to one included, has no conflicts.
  if (!fs::is_directory(fs::symlink_status(source, ec))) return out;
  for (const std::string& relative : LocalTreeOf(source).files) {
    const fs::path there = target / relative;
    auto existing = LocalFacts(there);
    const auto incoming = LocalFacts(source / relative);
    if (!existing || !incoming || fs::is_directory(there, ec)) continue;
    out.push_back({relative, {*existing, *incoming}});
  }
  return out;
}

// Example: 1 file, 10 bytes, one failure and 2 kept gives "1 file, 10 bytes copied, 1 failed, 2
// kept".
std::string TreeCopySummary::Text() const {
  std::string t = std::to_string(files) + (files == 1 ? " file, " : " files, ") +
                  std::to_string(bytes) + " bytes copied, " + std::to_string(failures.size()) +
                  " failed";
  if (skipped) t += ", " + std::to_string(skipped) + " kept";
  if (cancelled) t += ", cancelled";
  return t;
}

// From the phone to a local folder. The target folder is made first, then every listed phone
// folder, then each file is read whole from the phone and written locally. The cached list
// supplies each file's open mode and size.
TreeCopySummary DownloadTree(p2k::PhoneLink& link, const p2k::PhoneFileList& list,
                             std::string_view phoneFolder, const fs::path& localFolder,
                             const TreeCopyOptions& options) {
  TreeCopySummary summary;
  const std::string prefix = FolderWithSlash(phoneFolder);
  const PhoneTree tree = PhoneTreeOf(list, prefix);
  const auto& files = tree.files;
  const auto& folders = tree.folders;

  std::error_code ec;
  fs::create_directories(localFolder, ec);
  // If the target cannot be made, nothing is copied and this is the summary's only failure.
  if (ec || !fs::is_directory(localFolder, ec)) {
    summary.failures.push_back(localFolder.string() + ": cannot make the folder");
    return summary;
  }
  // The target folder counts as one of the folders made.
  ++summary.folders;

  // A disk that folds case (FAT, exFAT) would put two phone names into one local file or
  // folder: the second is refused, never merged.
  MergeGuard guard;
  // An empty optional records a refused or failed folder, so its files fail quickly and the folder
  // is never tried again.
  std::map<std::string, std::optional<fs::path>> made;  // relative folder -> local, or refused
  const auto name = [](std::string_view relative) {
    const size_t slash = relative.rfind('/');
    return std::string(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  };
  // The local folder of a relative phone folder ("" is the target itself), made when missing.
  std::function<std::optional<fs::path>(const std::string&)> folderOf =
      [&](const std::string& relative) -> std::optional<fs::path> {
    // The parent is resolved first, recursively, so a folder is made only after its parent. A
    // refused parent makes every folder below it refused too, and the made map means each folder
    // is tried once.
    if (relative.empty()) return localFolder;
    if (auto it = made.find(relative); it != made.end()) return it->second;
    const size_t slash = relative.rfind('/');
    std::optional<fs::path> local =
        folderOf(slash == std::string::npos ? "" : relative.substr(0, slash));
    if (local) {
      const std::string phonePath = prefix + relative + "/";
      const auto safe = SafeLocalName(name(relative));  // checked by the caller already
      if (!safe) {
        local.reset();
      } else if (const auto other = guard.Conflict(*local / *safe)) {
        summary.failures.push_back(phonePath + ": this disk does not tell its name from \"" +
                                   *other + "\" (upper and lower case are the same to it); "
                                   "its files are not copied");
        local.reset();
      } else {
        *local /= *safe;
        std::error_code made_ec;
        // An existing folder is accepted without error; the is_directory check catches a file of
        // that name in the way.
        fs::create_directory(*local, made_ec);
        if (made_ec || !fs::is_directory(*local, made_ec)) {
          summary.failures.push_back(
              LocalNameFailure(*safe, local->string() + ": " +
                                          (made_ec ? made_ec.message() : "not a folder")));
          local.reset();
        } else {
          guard.Claim(*local);
          ++summary.folders;
        }
      }
    }
    made[relative] = local;
    return local;
  };
  // Every part of a relative path must be a usable local name before anything is made for it.
  const auto usable = [](const std::string& relative) {
    // Splits the path on "/" and checks every part, empty parts included (such as the one between
    // two slashes in "a//b").
    size_t start = 0;
    while (start <= relative.size()) {
      size_t end = relative.find('/', start);
      if (end == std::string::npos) end = relative.size();
      if (!SafeLocalName(std::string_view(relative).substr(start, end - start))) return false;
      start = end + 1;
    }
    return true;
  };
  // Folders are made up front, so phone folders that hold no files are made too.
  for (const std::string& relative : folders) {
    if (usable(relative)) (void)folderOf(relative);
    else summary.failures.push_back(prefix + relative + "/: not a usable local name");
  }

  // The progress range is the number of phone files, and the link's own sink is restored when the
  // function returns.
  ProgressScope progress(link, options.progress, files.size());
  CancelScope stops(link, options.cancel);  // the file at hand stops too, and leaves nothing
  for (const auto& [relative, file] : files) {
    // Checked before each file, so a cancel lets the file in progress finish and stops before the
    // next.
    if (Cancelled(options)) {
      summary.cancelled = true;
      break;
    }
    const std::string phonePath = prefix + relative;
    // Stepped before any skip or failure, so the bar still reaches its end when files are left
    // out.
    progress.Step();
    if (!usable(relative)) {
      summary.failures.push_back(phonePath + ": not a usable local name");
      continue;
    }
    const size_t slash = relative.rfind('/');
    // The parent folder is usually already in the made map from the folder pass.
    const auto folder = folderOf(slash == std::string::npos ? "" : relative.substr(0, slash));
    if (!folder) {
      summary.failures.push_back(phonePath + ": not copied, its folder could not be made");
      continue;
    }
    const std::string safe = name(relative);
    const fs::path local = *folder / safe;
    if (const auto other = guard.Conflict(local)) {
      summary.failures.push_back(phonePath + ": this disk does not tell its name from \"" +
                                 *other + "\" (upper and lower case are the same to it); not "
                                 "copied");
      continue;
    }
    // Anything at the local path, even a link whose target is missing, counts as existing; if it
    // may not be replaced, it is kept and counted as skipped.
    if (fs::exists(fs::symlink_status(local, ec)) && !MayReplace(options, relative)) {
      guard.Claim(local);  // kept as it is, and still this copy's name in its folder
      ++summary.skipped;
      continue;
    }
    std::vector<uint8_t> data;
    std::string why;
    try {
      // The listed attributes serve as the open mode and the listed size as the length to read.
      const p2k::Status rc = ReadPhoneFile(link, phonePath, file.attributes, file.size, data);
      // A cancelled read ends the whole copy, not just this file.
      if (rc.kind() == p2k::StatusKind::kCancelled) {
        summary.cancelled = true;  // nothing of that file was written
        break;
      }
      if (!rc.ok()) why = p2k::StatusText(rc);
    } catch (const std::bad_alloc&) {
      why = "not enough memory";
    }
    if (!why.empty()) {
      summary.failures.push_back(phonePath + ": reading from the phone failed (" + why + ")");
      continue;
    }
    std::string error;
    if (!WriteLocalFile(local, data, &error)) {
      summary.failures.push_back(LocalNameFailure(safe, local.string() + ": " + error));
      continue;
    }
    // The name is claimed only after a successful write, so a later name that differs only in case
    // is refused.
    guard.Claim(local);
    ++summary.files;
    summary.bytes += data.size();
  }
  return summary;
}

// From a local folder to the phone. The whole local tree is listed, phone folders are made, then
// each file is read from disk and written to the phone.
TreeCopySummary UploadTree(p2k::PhoneLink& link, p2k::StatusSink& status,
                           const fs::path& localFolder, std::string_view phoneFolder,
                           const TreeCopyOptions& options) {
  TreeCopySummary summary;
  std::error_code ec;
  if (!fs::is_directory(localFolder, ec)) {
    summary.failures.push_back(localFolder.string() + ": not a folder");
    return summary;
  }
  // Folders and files below the folder. A folder that holds a file anywhere below it shows on
  // the phone through that file.
  LocalTree tree = LocalTreeOf(localFolder);
  // Listing failures (links, special files, a broken walk) start the summary's failure list.
  summary.failures = std::move(tree.failures);
  if (!tree.opened) return summary;
  const std::vector<std::string>& folders = tree.folders;
  const std::vector<std::string>& files = tree.files;
  // For the file "a/b/x", the loop inserts "a/b", "a" and "" (the folder itself).
  std::set<std::string> holdsFiles;
  for (const std::string& relative : files)
    for (fs::path p = fs::path(relative).parent_path();; p = p.parent_path()) {
      holdsFiles.insert(p.generic_string());
      if (p.empty()) break;
    }

  const std::string base = PhoneBase(phoneFolder);
  // The empty relative path stands for the base folder itself.
  auto phonePathOf = [&](const std::string& relative) {
    return relative.empty() ? base : base + "/" + relative;
  };

  for (const std::string& relative : folders) {
    const std::string path = phonePathOf(relative);
    // A path over 255 bytes cannot fit the phone's path field, so it is refused before any
    // request.
    if (path.size() > kMaxPhonePath) {
      summary.failures.push_back(path + ": too long for a phone path");
      continue;
    }
    // A folder that will receive a file needs only the create request; one with no file anywhere
    // below it gets the placeholder from MakePhoneFolder so it shows in the phone's listings.
    if (holdsFiles.count(relative)) {
      // The phone's answer to a folder that exists already is no failure.
      (void)link.P2kDirCreate(path, 4);
      ++summary.folders;
    } else if (const p2k::Status rc = MakePhoneFolder(link, path, status); rc.ok()) {
      ++summary.folders;
    } else {
      summary.failures.push_back(path + ": folder not made (" + p2k::StatusText(rc) + ")");
    }
  }

  ProgressScope progress(link, options.progress, files.size());
  CancelScope stops(link, options.cancel);  // the file at hand stops too, and leaves nothing
  for (const std::string& relative : files) {
    if (Cancelled(options)) {
      summary.cancelled = true;
      break;
    }
    progress.Step();
    const fs::path local = localFolder / relative;
    const std::string path = phonePathOf(relative);
    if (path.size() > kMaxPhonePath) {
      summary.failures.push_back(path + ": too long for a phone path");
      continue;
    }
    std::string error;
    std::optional<std::vector<uint8_t>> data;
    try {
      data = ReadLocalFile(local, &error);
    } catch (const std::bad_alloc&) {
      error = "not enough memory";
    }
    if (!data) {
      summary.failures.push_back(local.string() + ": " + error);
      continue;
    }
    // A file the phone did not hold before must not stay behind half written.
    const p2k::PhoneFileList& list = link.FileListOf(path);
    // With a list that is not loaded, the file counts as new: no question is asked, and nothing is
    // deleted if its write fails.
    const bool known = list.Loaded() && FindListEntry(list, path).has_value();
    if (known && !MayReplace(options, relative)) {
      ++summary.skipped;
      continue;
    }
    if (const p2k::Status rc = WritePhoneFile(link, path, *data, status); !rc.ok()) {
      if (rc.kind() == p2k::StatusKind::kCancelled) {
        // The upload has put the old file back, or deleted its part of a new one.
        summary.cancelled = true;
        break;
      }
      // After a failed write, only a file the phone did not hold before is deleted, and only when
      // the list was loaded; an older file is left as it is.
      const bool removed = list.Loaded() && !known && link.P2kFileDelete(path).ok();
      summary.failures.push_back(path + ": writing to the phone failed (" + p2k::StatusText(rc) +
                                 (removed ? "), nothing left of it" : ")"));
      continue;
    }
    ++summary.files;
    summary.bytes += data->size();
  }
  return summary;
}

// Between two local folders. A source that is not itself a folder is refused, and so is a target
// inside the source. The tree is listed, every folder is made, then files are copied one at a
// time. `replace` decides what happens to existing files only when no mayReplace callback is
// given.
TreeCopySummary CopyLocalTree(const fs::path& source, const fs::path& target, bool replace,
                              const TreeCopyOptions& options) {
  TreeCopySummary summary;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(source, ec))) {
    summary.failures.push_back(source.string() + ": not a folder");
    return summary;
  }
  // A copy into the folder itself or below it would copy its own copies.
  std::error_code fromError, toError;
  const fs::path from = fs::weakly_canonical(source, fromError);
  const fs::path to = fs::weakly_canonical(target, toError);
  if (!fromError && !toError) {
    // mismatch stops at the first part that differs; if every part of the source matched, the
    // target is the source or lies below it, as /d/a and /d/a/b. When either path cannot be
    // resolved, the check is skipped.
    const auto [end, _] = std::mismatch(from.begin(), from.end(), to.begin(), to.end());
    if (end == from.end()) {
      summary.failures.push_back(target.string() + ": inside " + source.string() +
                                 ", a folder is not copied into itself");
      return summary;
    }
  }

  // The whole tree is listed before anything is made.
  LocalTree tree = LocalTreeOf(source);
  summary.failures = std::move(tree.failures);
  if (!tree.opened) return summary;
  std::vector<fs::path> folders(tree.folders.begin(), tree.folders.end());
  std::vector<fs::path> files(tree.files.begin(), tree.files.end());

  // Holds the relative folders that could not be made, so their files fail with a clear message.
  std::set<fs::path> unmade;
  for (const fs::path& relative : folders) {
    const fs::path folder = relative.empty() ? target : target / relative;
    // create_directories also makes any missing parents.
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) {
      summary.failures.push_back(folder.string() + ": cannot make the folder" +
                                 (ec ? " (" + ec.message() + ")" : std::string()));
      unmade.insert(relative);
    } else {
      ++summary.folders;
    }
  }

  // No link is involved here, so progress goes straight to the option's sink without a
  // ProgressScope.
  if (options.progress) {
    options.progress->SetRange(0, static_cast<int>(std::min<size_t>(files.size(), 1u << 30)));
    options.progress->SetPosition(0);
  }
  for (const fs::path& relative : files) {
    if (Cancelled(options)) {
      summary.cancelled = true;
      break;
    }
    if (options.progress) options.progress->Step();
    const fs::path file = source / relative;
    const fs::path copy = target / relative;
    // Only the file's direct parent folder is looked up.
    if (unmade.count(relative.parent_path())) {
      summary.failures.push_back(copy.string() + ": its folder could not be made");
      continue;
    }
    std::string error;
    // The first attempt never overwrites, so an existing target is detected by the copy itself and
    // not by a separate check.
    LocalCopyResult result = CopyLocalFile(file, copy, false, &error);
    if (result == LocalCopyResult::TargetExists) {
      // When a callback is given, its answer decides; only without one does the `replace` argument
      // decide.
      if (options.mayReplace && !options.mayReplace(relative.generic_string())) {
        ++summary.skipped;
        continue;
      }
      if (!options.mayReplace && !replace) {
        summary.failures.push_back(copy.string() + ": exists already, kept");
        continue;
      }
      result = CopyLocalFile(file, copy, true, &error);
    }
    if (result != LocalCopyResult::Copied) {
      summary.failures.push_back(copy.string() + ": " + error);
      continue;
    }
    ++summary.files;
    // The bytes are counted from the size of the written copy.
    summary.bytes += fs::file_size(copy, ec);
  }
  return summary;
}

}  // namespace brasspane
