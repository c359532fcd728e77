// What a delete question says: one question for the whole selection, naming how many files and
// bytes go, how many files the folders hold, and whether it can be undone (local files go to the
// desktop's Trash; a delete for good and a delete on the phone cannot be undone).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "p2k/filelist.h"

namespace brasspane {

enum class DeleteWay { Trash, ForGood, Phone };

// What a folder holds, everything below it.
struct FolderContents {
  size_t files = 0;
  uint64_t bytes = 0;
};
// A local folder's regular files (links are counted as files of their own size, not followed).
FolderContents LocalFolderContents(const std::filesystem::path& folder);
// The files the phone lists below a phone folder ("/a/Album"); the placeholder that New folder
// puts into a folder is not counted.
FolderContents PhoneFolderContents(const p2k::PhoneFileList& list, const std::string& folder);

struct DeleteItem {
  std::string name;  // as the pane shows it (UTF-8)
  bool folder = false;
  uint64_t size = 0;          // a file's size
  FolderContents contents;    // a folder's files
};

// "Move 3 files (1200 bytes) to the Trash?", "Delete the folder "Album" with 3 files (45000
// bytes) from the phone?" and what follows: the names (up to ten) and whether it can be undone.
std::string DeleteQuestionText(const std::vector<DeleteItem>& items, DeleteWay way);
// The caption of the button that deletes.
std::string DeleteActionText(DeleteWay way);

}  // namespace brasspane
