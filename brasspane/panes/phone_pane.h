// Rows of a phone folder, taken from the cached file list of the phone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "brasspane/panes/pane_item.h"
#include "p2k/filelist.h"

namespace brasspane {

// Column 2 of a phone row: the owner as two upper-case hexadecimal digits, four blanks, the
// attribute word as four upper-case hexadecimal digits ("07    0004").
std::string PhoneColumn2(uint8_t owner, uint16_t attributes);

// The rows of `folder` ("/" or a folder ending in "/"), unsorted: ".." first unless the folder is
// "/", then one row per name directly below the folder, in list order. A name is the rest of an
// entry's path up to the next "/"; it is a folder when a "/" follows it or the entry has the
// folder attribute (0x10). A name already shown is not shown again, so the files of a subfolder
// make one folder row (which shows the size and column 2 of the first entry met). A name that is
// empty, "." or ".." is never offered. Only the entries received so far are visited, so the list
// may still be loading.
std::vector<PaneItem> FillPhonePane(const p2k::PhoneFileList& list, std::string_view folder);

// The same walk over any sequence of entries (for callers that hold entries of their own).
class PhoneFolderWalk {
 public:
  explicit PhoneFolderWalk(std::string_view folder);
  void Visit(const p2k::DirEntry& entry);
  std::vector<PaneItem> Take() { return std::move(items_); }

 private:
  std::string folder_;
  std::vector<PaneItem> items_;
  std::unordered_set<std::string> names_;
};

}  // namespace brasspane
