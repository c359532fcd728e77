// Whole folder trees between the phone and local folders, and between two local folders. The
// window (F5, drop, paste) and the command-line program (get -r, put -r) copy folders through
// these functions, file by file
// with the same single-file operations as every other copy: a file that fails is reported and
// the others go on, and nothing already on either side is removed.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "brasspane/transfers/replace_question.h"
#include "p2k/phone.h"
#include "p2k/sinks.h"

namespace brasspane {

struct TreeCopySummary {
  size_t files = 0;    // files copied whole
  size_t folders = 0;  // folders made (or found made) on the target side
  uint64_t bytes = 0;  // bytes of the files copied
  size_t skipped = 0;  // files of the same names in the target that the person kept
  std::vector<std::string> failures;  // one line per file or folder that was not copied
  bool cancelled = false;             // stopped on request before every file was tried
  bool Complete() const { return failures.empty() && !cancelled; }
  // "12 files, 40960 bytes copied, 1 failed" (and ", 2 kept", ", cancelled").
  std::string Text() const;
};

struct TreeCopyOptions {
  const std::atomic<bool>* cancel = nullptr;  // checked before every file
  // Progress over all files of the tree (the single files' own progress is not shown).
  p2k::ProgressSink* progress = nullptr;
  // Whether a file of the same name in the target may be replaced (its path below the copied
  // folder, parts joined with "/"). Without it every one is replaced (the command-line program's
  // copies); a file it refuses stays as it is and counts as kept.
  std::function<bool(const std::string& relative)> mayReplace;
};

// The files of a folder copy that would replace files of the same names, in the order the copy
// writes them. The window asks about them (PlanTreeReplacements) before the copy starts.
std::vector<TreeConflict> DownloadTreeConflicts(const p2k::PhoneFileList& list,
                                                std::string_view phoneFolder,
                                                const std::filesystem::path& localFolder);
std::vector<TreeConflict> UploadTreeConflicts(const std::filesystem::path& localFolder,
                                              const p2k::PhoneFileList& phoneList,
                                              std::string_view phoneFolder);
std::vector<TreeConflict> LocalTreeConflicts(const std::filesystem::path& source,
                                             const std::filesystem::path& target);

// Copies every entry below the phone folder `phoneFolder` ("/a/mobile/skins" or ".../") that the
// loaded `list` holds into the local folder `localFolder`, which is made when missing. Local
// files of the same names are replaced whole (written to a temporary file first); an entry whose
// name cannot be a local name is reported, never written elsewhere.
TreeCopySummary DownloadTree(p2k::PhoneLink& link, const p2k::PhoneFileList& list,
                             std::string_view phoneFolder, const std::filesystem::path& localFolder,
                             const TreeCopyOptions& options = {});

// Copies the local folder `localFolder` and everything below it into the phone folder
// `phoneFolder`, which is made when missing. Folders are made on the phone; a folder that ends up
// without any file gets the placeholder file that New folder makes, so that it shows in the
// phone's listings. Symbolic links are not followed. Every file written enters the phone's cached
// file list. With that volume's list loaded, a file that was not on the phone before and fails to
// be written is deleted again, so that no part of it stays.
TreeCopySummary UploadTree(p2k::PhoneLink& link, p2k::StatusSink& status,
                           const std::filesystem::path& localFolder, std::string_view phoneFolder,
                           const TreeCopyOptions& options = {});

// Copies the local folder `source` and everything below it into `target`, which is made when
// missing. A file of the same name in the target is replaced whole (through a temporary file)
// only with `replace`; otherwise it is kept and reported. Symbolic links, devices and the like are
// reported, never followed. A target inside the source (a copy into itself) is refused before
// anything is made.
TreeCopySummary CopyLocalTree(const std::filesystem::path& source,
                              const std::filesystem::path& target, bool replace,
                              const TreeCopyOptions& options = {});

}  // namespace brasspane
