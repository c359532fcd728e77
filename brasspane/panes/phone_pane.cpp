/*
 * Turns the phone's flat list of full entry paths into the rows of one folder. PhoneFolderWalk is
 * built with the folder, Visit is called once per entry, and Take hands back the rows by moving
 * them out. names_ keeps a name that appears in many paths from producing a second row.
 * FillPhonePane drives this walk over the cached file list.
 */
#include "brasspane/panes/phone_pane.h"

#include "common/text.h"
#include "p2k/phone.h"

namespace brasspane {

std::string PhoneColumn2(uint8_t owner, uint16_t attributes) {
  return common::HexDigits(owner, 2) + "    " + common::HexDigits(attributes, 4);
}

PhoneFolderWalk::PhoneFolderWalk(std::string_view folder) : folder_(folder) {
  // "/" has no parent, so it gets no ".." row.
  if (folder_ != "/") items_.push_back(ParentItem());
}

void PhoneFolderWalk::Visit(const p2k::DirEntry& entry) {
  const std::string_view path = entry.path;
  // Only paths that start with the folder are used. For folder "/a/" and path "/a/mobile/x.mp3",
  // rest is "mobile/x.mp3" and the name is "mobile", a folder.
  if (path.size() < folder_.size() || path.substr(0, folder_.size()) != folder_) return;
  const std::string_view rest = path.substr(folder_.size());
  // An entry equal to the folder itself leaves rest empty and is dropped by the check below.
  const size_t slash = rest.find('/');
  const std::string_view name = rest.substr(0, slash);
  // Names that cannot be a file of this folder (and must never become a local file name).
  if (name.empty() || name == "." || name == "..") return;
  const bool isFolder =
      slash != std::string_view::npos || (entry.attributes & p2k::kAttrFolder) != 0;
  if (!names_.emplace(name).second) return;  // shown already
  PaneItem item;
  item.name = std::string(name);
  item.isFolder = isFolder;
  if (isFolder) {
    item.sizeText = kDirSizeText;
  } else {
    item.size = entry.size;
    item.sizeText = std::to_string(entry.size);
  }
  item.column2 = PhoneColumn2(entry.owner, entry.attributes);
  item.iconTemplate = IconTemplateName(name, isFolder);
  items_.push_back(std::move(item));
}

std::vector<PaneItem> FillPhonePane(const p2k::PhoneFileList& list, std::string_view folder) {
  PhoneFolderWalk walk(folder);
  list.ForEachEntry([&](const p2k::DirEntry& entry) { walk.Visit(entry); });
  return walk.Take();
}

}  // namespace brasspane
