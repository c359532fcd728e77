/*
 * Reads pane row text for transfers: folder size text, the attribute word, phone paths and local
 * file names.
 */
#include "brasspane/transfers/transfer_items.h"

#include "brasspane/panes/pane_item.h"
#include "common/text.h"

namespace brasspane {

bool IsFolderSizeText(std::string_view sizeText) {
  return !sizeText.empty() && sizeText.front() == '<';
}

uint32_t AttributeWordOfColumn2(std::string_view column2) {
  // Three characters or fewer leave no attribute text, so the word is 0.
  if (column2.size() <= 3) return 0;
  return common::ReadHexText(column2.substr(3));
}

std::string PhonePathOf(std::string_view pathText, std::string_view name) {
  std::string path = PhoneFolderOf(pathText);
  // Adds a slash only when the folder text does not already end in one.
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string LocalNameOf(std::string_view localPath) {
  const size_t slash = localPath.rfind('/');
  return std::string(slash == std::string_view::npos ? localPath : localPath.substr(slash + 1));
}

}  // namespace brasspane
