/*
 * Lists a local folder as pane rows by reading it with opendir/readdir and running stat on each
 * entry to fill its size, last-write time and icon template, with LocalDateTimeText supplying
 * column 2. Rows keep the order readdir gives. A ".." row is put at the front when the folder is
 * not "/" and the listing had none of its own.
 */
#include "brasspane/panes/local_pane.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/files.h"

namespace brasspane {

std::string LocalDateTimeText(std::time_t when) {
  std::tm local{};
  // A time that localtime_r cannot convert gives an empty column rather than a wrong date.
  if (!localtime_r(&when, &local)) return {};
  char date[64];
  // strftime returns 0 when the date does not fit in 64 bytes, and then only the " hh:mm" part is
  // returned.
  const size_t n = std::strftime(date, sizeof date, "%x", &local);
  char time[16];
  std::snprintf(time, sizeof time, " %02d:%02d", local.tm_hour, local.tm_min);
  return std::string(date, n) + time;
}

std::optional<std::vector<PaneItem>> FillLocalPane(const std::filesystem::path& folder,
                                                   std::string* error) {
  // The deleter closes the directory on every return path, including the early one below.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) {
    if (error) *error = folder.string() + ": " + common::ErrnoText(errno);
    return std::nullopt;
  }
  std::error_code ec;
  // equivalent compares file identity, so "/." or a link to "/" also counts as the root; if the
  // comparison fails, ec is set and the folder is treated as not the root.
  const bool isRoot = std::filesystem::equivalent(folder, "/", ec);

  std::vector<PaneItem> items;
  bool sawParent = false;
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == ".") continue;
    if (name == "..") {
      if (isRoot) continue;
      sawParent = true;
    }
    PaneItem item;
    item.name = name;
    struct stat st {};
    const std::string full = (folder / name).string();
    // stat follows symbolic links; if it fails, lstat is tried so that a dangling link still gets
    // the time of the link itself.
    const bool followed = ::stat(full.c_str(), &st) == 0;
    const bool known = followed || ::lstat(full.c_str(), &st) == 0;
    item.isFolder = followed && S_ISDIR(st.st_mode);
    if (item.isFolder) {
      item.sizeText = kDirSizeText;
    } else {
      // Only the low 32 bits are kept, e.g. a size of 4294967297 (2^32 + 1) shows as 1; an entry
      // that could not be followed shows 0.
      const uint32_t low = followed ? static_cast<uint32_t>(static_cast<uint64_t>(st.st_size)) : 0;
      item.size = low;
      item.sizeText = std::to_string(low);
    }
    if (known) item.column2 = LocalDateTimeText(st.st_mtime);
    // ".." always gets the folder template, whatever IconTemplateName would make of its dots.
    item.iconTemplate = name == kParentName ? "D" : IconTemplateName(name, item.isFolder);
    items.push_back(std::move(item));
  }
  if (!isRoot && !sawParent) {
    // Every folder but "/" offers the way up, whatever the file system lists.
    items.insert(items.begin(), ParentItem());
  }
  return items;
}

}  // namespace brasspane
