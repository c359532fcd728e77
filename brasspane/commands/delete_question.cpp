/*
 * Builds the text of a delete confirmation. The two Contents functions count what a folder holds:
 * the local one by walking the disk, the phone one by scanning the cached file list. The caller
 * puts those counts into DeleteItems. DeleteQuestionText then folds the items into one question
 * whose ending depends on the DeleteWay, and DeleteActionText gives the matching button caption.
 * The small helpers only choose between the singular and plural forms.
 */
#include "brasspane/commands/delete_question.h"

#include "brasspane/transfers/new_folder.h"

namespace brasspane {
namespace fs = std::filesystem;

namespace {

// The plural is chosen by count alone: 0 and 2 take the many form, only 1 the one form.
std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Bytes(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// Empty for a folder without files, so such a folder reads without a "with" clause.
std::string WithFiles(const FolderContents& c) {
  return c.files == 0 ? std::string()
                      : " with " + Count(c.files, "file", "files") + " (" + Bytes(c.bytes) + ")";
}

}  // namespace

FolderContents LocalFolderContents(const fs::path& folder) {
  FolderContents c;
  std::error_code ec;
  // A folder that cannot be opened yields zero counts instead of an exception; subfolders that
  // deny permission are skipped.
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec),
      end;
  // increment(ec) stops the walk at its first error, keeping what was counted so far.
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    // symlink_status does not follow links, so a link to a folder counts as one file and is not
    // descended into.
    const fs::file_status st = it->symlink_status(typeError);
    if (fs::is_directory(st)) continue;
    ++c.files;
    // Only regular files add bytes; links and other non-folder entries raise the file count alone.
    if (fs::is_regular_file(st)) c.bytes += it->file_size(typeError);
  }
  return c;
}

FolderContents PhoneFolderContents(const p2k::PhoneFileList& list, const std::string& folder) {
  std::string prefix = folder;
  // The trailing slash makes the prefix match whole names, so "/a/Album/" does not match
  // "/a/Album2/x".
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  const std::string placeholder = std::string("/") + kFolderPlaceholderName;
  FolderContents c;
  list.ForEachEntry([&](const p2k::DirEntry& e) {
    // An entry must be strictly longer than the prefix, so the folder's own entry is skipped,
    // while files at every depth below it count.
    if (e.path.size() <= prefix.size() || e.path.compare(0, prefix.size(), prefix) != 0) return;
    if (e.attributes & p2k::kAttrFolder) return;
    // Any file whose name is the placeholder is skipped, at whatever depth, by matching the end of
    // its path.
    if (e.path.size() >= placeholder.size() &&
        e.path.compare(e.path.size() - placeholder.size(), placeholder.size(), placeholder) == 0)
      return;
    ++c.files;
    c.bytes += e.size;
  });
  return c;
}

std::string DeleteQuestionText(const std::vector<DeleteItem>& items, DeleteWay way) {
  std::string what;
  // A single item is named; several items are summed, with files and folders kept apart.
  if (items.size() == 1) {
    const DeleteItem& item = items.front();
    if (!item.folder) what = "\"" + item.name + "\" (" + Bytes(item.size) + ")";
    else if (item.contents.files == 0) what = "the empty folder \"" + item.name + "\"";
    else what = "the folder \"" + item.name + "\"" + WithFiles(item.contents);
  } else {
    size_t files = 0, folders = 0;
    uint64_t bytes = 0;
    FolderContents inside;
    for (const DeleteItem& item : items) {
      if (item.folder) {
        ++folders;
        // Folder contents are pooled, so two folders of 3 and 4 files read "2 folders with 7 files
        // (...)".
        inside.files += item.contents.files;
        inside.bytes += item.contents.bytes;
      } else {
        ++files;
        bytes += item.size;
      }
    }
    if (files) what = Count(files, "file", "files") + " (" + Bytes(bytes) + ")";
    if (folders) {
      if (!what.empty()) what += " and ";
      // The text says "empty folders" only when all the folders together hold no file; one file in
      // any of them switches to the with-files form.
      what += inside.files == 0 ? Count(folders, "empty folder", "empty folders")
                                : Count(folders, "folder", "folders") + WithFiles(inside);
    }
  }
  std::string text;
  switch (way) {
    case DeleteWay::Trash:
      text = "Move " + what + " to the Trash?";
      break;
    case DeleteWay::ForGood:
      text = "Delete " + what + " for good?\n\nThis does not use the Trash: it cannot be undone.";
      break;
    case DeleteWay::Phone:
      text = "Delete " + what +
             " from the phone?\n\nThe phone keeps no Trash: this cannot be undone.";
      break;
  }
  // The list of names follows only for several items; each folder gets a trailing slash.
  if (items.size() > 1) {
    text += "\n";
    constexpr size_t kShown = 10;
    for (size_t i = 0; i < items.size() && i < kShown; ++i)
      text += "\n  " + items[i].name + (items[i].folder ? "/" : "");
    // With 13 items, ten names are shown followed by "... and 3 more".
    if (items.size() > kShown) text += "\n  ... and " + std::to_string(items.size() - kShown) + " more";
  }
  return text;
}

std::string DeleteActionText(DeleteWay way) {
  return way == DeleteWay::Trash ? "Move to Trash" : "Delete";
}

}  // namespace brasspane
