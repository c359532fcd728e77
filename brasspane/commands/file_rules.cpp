/*
 * Holds the decision rules of the file commands as plain functions over pane kinds, selected rows
 * and dialog text. CopyRowFor reads an ordered table. NextSelectedRow and TakeItem step a per-item
 * command through the selection. The attribute helpers convert between a phone row's text, the
 * dialog's edit field and its numeric value.
 */
#include "brasspane/commands/file_rules.h"

#include <algorithm>

#include "brasspane/transfers/transfer_items.h"
#include "common/text.h"

namespace brasspane {

CopyPlan CopyRowFor(int activePane, PaneKind left, PaneKind right) {
  const bool leftActive = activePane == 0;
  using K = PaneKind;
  // Order matters: the same-kind rows come first, then the phone rows, then the seem rows, so any
  // pair with exactly one phone pane gives Download or Upload. For example, an active left Phone
  // pane beside a right Seem pane matches row 3.
  if (left == K::Local && right == K::Local) return {1, CopyAction::LocalCopy, 0};
  if (left == K::Phone && right == K::Phone) return {2, CopyAction::BothPhone, leftActive ? 51 : 52};
  if (leftActive && left == K::Phone) return {3, CopyAction::Download, 49};
  if (!leftActive && right == K::Phone) return {4, CopyAction::Download, 50};
  if (leftActive && right == K::Phone) return {5, CopyAction::Upload, 47};
  if (!leftActive && left == K::Phone) return {6, CopyAction::Upload, 48};
  if (leftActive && left == K::Seem) return {7, CopyAction::SeemDownload, 0};
  if (!leftActive && right == K::Seem) return {8, CopyAction::SeemDownload, 0};
  if (!leftActive && left == K::Seem) return {9, CopyAction::SeemUpload, 0};
  if (leftActive && right == K::Seem) return {10, CopyAction::SeemUpload, 0};
  // No row matched: the plan is row 0 with CopyAction::None.
  return {};
}

std::optional<int> NextSelectedRow(std::span<const int> selected, int start) {
  // upper_bound finds the first row greater than start, so a start of -1 gives the first selected
  // row and no row comes twice; with {2, 5, 9}, the row after 5 is 9.
  auto it = std::upper_bound(selected.begin(), selected.end(), start);
  if (it == selected.end()) return std::nullopt;
  return *it;
}

void TakeItem(FileCommandState& state, int row, const PaneItem& item,
              std::string_view otherPathText) {
  state.currentItem = row;
  // Whether the item is a folder is read from its size column's text.
  state.itemIsFolder = IsFolderSizeText(item.sizeText);
  state.name = item.name;
  state.otherFolder = otherPathText;
}

std::span<const AttributeBox> AttributeBoxes() {
  static constexpr AttributeBox kBoxes[] = {
      {1405, "Readonly, cannot overwrite/delete", 0x01},
      {1406, "Hidden, not shown in phone apps", 0x02},
      {1407, "System, survive Master reset/clear", 0x04},
      {1408, "Archive", 0x20},
      {1409, "Don't copy", 0x40},
  };
  return kBoxes;
}

AttributeDialogStart AttributeDialogStartOf(std::string_view column2) {
  AttributeDialogStart start;
  // "07    0004" gives the owner "07" and the edit "0004"; a column of six characters or fewer
  // leaves the edit empty.
  start.ownerText = std::string(column2.substr(0, std::min<size_t>(2, column2.size())));
  if (column2.size() > 6) start.editText = std::string(column2.substr(6));
  start.value = AttributeValueOfText(start.editText);
  return start;
}

uint32_t AttributeValueOfText(std::string_view editText) {
  // Only the first kAttributeTextLimit characters are read.
  return common::ReadHexText(editText.substr(0, std::min(editText.size(), kAttributeTextLimit)));
}

std::string AttributeValueText(uint32_t value) { return common::HexDigits(value, 4); }

}  // namespace brasspane
