/*
 * Builds the pieces of pane rows that several panes share, the ".." row and icon template names.
 * It maps a source-list index to a pane kind and does the string work for moving between phone
 * folders.
 */
#include "brasspane/panes/pane_item.h"

namespace brasspane {

PaneItem ParentItem() {
  PaneItem up;
  up.name = kParentName;
  up.sizeText = kDirSizeText;
  up.isFolder = true;
  up.iconTemplate = "D";
  return up;
}

std::string IconTemplateName(std::string_view name, bool isFolder) {
  std::string out = isFolder ? "D" : "_";
  // rfind takes the last dot, so "a.tar.gz" gives "_.gz" and ".profile" gives "_.profile".
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) out += name.substr(dot);
  return out;
}

PaneKind PaneKindOf(int sourceEntry) {
  // Negative entries fall through to Local.
  if (sourceEntry >= 0 && sourceEntry < kSeemsSourceEntry) return PaneKind::Phone;
  if (sourceEntry == kSeemsSourceEntry) return PaneKind::Seem;
  return PaneKind::Local;
}

std::string PhoneFolderOf(std::string_view pathText) {
  const size_t slash = pathText.find('/');
  if (slash == std::string_view::npos) return "/";
  // For example, "P2k:/a/mobile/" gives "/a/mobile/".
  return std::string(pathText.substr(slash));
}

std::string PhoneChildFolder(std::string_view folder, std::string_view name) {
  std::string out(folder);
  // A "/" is added only when missing, so "/" plus "x" gives "/x/", not "//x/".
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  out += '/';
  return out;
}

std::string PhoneParentFolder(std::string_view folder) {
  std::string out(folder);
  if (!out.empty() && out.back() == '/') out.pop_back();  // the folder's own final "/"
  // Example: "/a/mobile/" is cut to "/a/mobile", the last "/" is at index 2, and the result is
  // "/a/"; "/" becomes "", which has no "/", so it returns "/".
  const size_t slash = out.rfind('/');
  if (slash == std::string::npos) return "/";
  out.resize(slash + 1);
  return out;
}

}  // namespace brasspane
