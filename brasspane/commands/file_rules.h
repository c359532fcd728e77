// The rules of the six file commands that decide something: which transfer Copy runs for the
// two panes' kinds, the walk over the selected rows, and the attribute dialog's value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brasspane/panes/pane_item.h"

namespace brasspane {

// --- Copy (F5) --------------------------------------------------------------------------------

enum class CopyAction {
  None,
  LocalCopy,     // both panes local: copy files between the folders
  BothPhone,     // both panes on the phone: a log line, nothing copied
  Download,      // phone files into the other pane's folder
  Upload,        // local files into the other pane's phone folder
  SeemDownload,  // seems or records into the other pane's folder as ".seem" files
  SeemUpload,    // ".seem" files of the active pane to the phone
};

struct CopyPlan {
  int row = 0;  // the row of the table that decided (1-10), 0 for none
  CopyAction action = CopyAction::None;
  int logMessage = 0;  // catalogue entry logged first, 0 for none
};

// The first matching row of the copy table, for the active pane (0 left, 1 right) and the kinds
// of both panes. The selected rows of the active pane are the source and the other pane the
// target, except for the seem uploads, whose target is the phone itself.
CopyPlan CopyRowFor(int activePane, PaneKind left, PaneKind right);

// --- The selection walk --------------------------------------------------------------------------

// What a per-item command is working on.
struct FileCommandState {
  int currentItem = -1;
  bool itemIsFolder = false;
  std::string name;         // the current item's name, or the text a small dialog returned
  std::string otherFolder;  // the other pane's path text when the item was taken
};

// The next selected row after `start` (-1 for the first); `selected` is in ascending order.
std::optional<int> NextSelectedRow(std::span<const int> selected, int start);

// Makes `item` (at `row`) the current item.
void TakeItem(FileCommandState& state, int row, const PaneItem& item,
              std::string_view otherPathText);

// --- Attributes (F2) ----------------------------------------------------------------------------

struct AttributeBox {
  int controlId;
  std::string_view text;
  uint8_t bit;
};
// The five check boxes of the attributes dialog.
std::span<const AttributeBox> AttributeBoxes();

inline constexpr std::string_view kOwnerExplanation =
    "07: USB cable   16: Bluetooth  0E: Camera   2A: Microphone";
inline constexpr size_t kAttributeTextLimit = 244;

// The dialog's start from a phone row's third column ("07    0004"): the owner is its first two
// characters, the edit shows the text from its seventh character on, and the value is that text
// read as hexadecimal. A column too short for a part leaves that part empty.
struct AttributeDialogStart {
  std::string ownerText;
  std::string editText;
  uint32_t value = 0;
};
AttributeDialogStart AttributeDialogStartOf(std::string_view column2);

// The value an edit text stands for (hexadecimal, at most kAttributeTextLimit characters read).
uint32_t AttributeValueOfText(std::string_view editText);
// The value as the edit shows it after a check box click: four upper-case hexadecimal digits.
std::string AttributeValueText(uint32_t value);

}  // namespace brasspane
