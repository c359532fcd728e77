/*
 * Holds the main window's fixed tables and maps ids to commands. The tables cover controls, the
 * menu tree, keyboard accelerators, menu-to-button pairs, and the message numbers for captions and
 * tooltips. They are constexpr arrays, read through spans or a linear Lookup. CommandFor turns any
 * control, key or menu id into a Command. A menu item that has a button is first replaced by that
 * button's id, and the reread key by the active pane's reread button, so the switch needs only one
 * case for each of those.
 */
#include "brasspane/window/commands.h"

#include <utility>

namespace brasspane {

namespace {

using K = ControlKind;
// FindControl walks these rows in order and returns the first with a matching id. The first flag
// is false on exactly the seven key buttons at the end; the second is false only on Attributes and
// SeemFunc.
constexpr ControlDef kControls[] = {
    {kLeftPane, K::ListView, "", 2, 25, 200, 148, true, true},
    {kRightPane, K::ListView, "", 205, 25, 194, 148, true, true},
    {kLeftSource, K::SourceList, "", 2, 1, 102, 125, true, true},
    {kRightSource, K::SourceList, "", 205, 1, 102, 125, true, true},
    {kLeftPath, K::PathField, "", 2, 14, 200, 10, true, true},
    {kRightPath, K::PathField, "", 205, 14, 194, 10, true, true},
    {kRereadLeft, K::Button, "Re-R", 105, 1, 50, 13, true, true},
    {kRereadRight, K::Button, "Re-Read", 308, 1, 50, 13, true, true},
    {kLogList, K::LogList, "", 2, 174, 133, 48, true, true},
    {kViewButton, K::Button, "View", 198, 174, 46, 17, true, true},
    {kEditButton, K::Button, "Edit", 246, 174, 46, 17, true, true},
    {kAttributesButton, K::Button, "Attributes", 294, 174, 62, 17, true, false},
    {kRestartButton, K::Button, "Restart", 358, 174, 46, 17, true, true},
    {kSeemFuncButton, K::Button, "SeemFunc", 198, 192, 46, 17, true, false},
    {kCopyButton, K::Button, "Copy", 246, 192, 46, 17, true, true},
    {kNewFolderButton, K::Button, "NewFolder ", 294, 192, 62, 17, true, true},
    {kDeleteButton, K::Button, "Delete", 358, 192, 46, 17, true, true},
    {kProgressBar, K::ProgressBar, "", 198, 209, 192, 13, true, true},
    {kStatusBar, K::StatusBar, "", 0, 222, 410, 13, true, true},
    {kCloseKey, K::Button, "F10", 2, 222, 22, 11, false, true},
    {kLeftSourceKey, K::Button, "AF1", 28, 222, 18, 11, false, true},
    {kRightSourceKey, K::Button, "AF2", 50, 222, 20, 11, false, true},
    {kTabKey, K::Button, "TAB", 74, 222, 18, 11, false, true},
    {kSelectKey, K::Button, "SEL", 95, 222, 18, 11, false, true},
    {kRereadKey, K::Button, "RR", 116, 222, 18, 10, false, true},
    {kParentKey, K::Button, "BS", 159, 222, 18, 10, false, true},
    {kTesterKey, K::Button, "DB", 180, 222, 18, 10, false, true},
};

// Each node's third field is the index of its parent in this array, with -1 for a top-level menu.
// The trailing comments give the indices that children use: 0, 1, 17 and 22. Inserting or removing
// a node shifts every later index and breaks those parent numbers. The last field is true on
// exactly the nodes that have children.
constexpr MenuNode kMenu[] = {
    {0, "&File", -1, true},                     // 0
    {kMenuCommandPopup, "&Command", 0, true},   // 1: also the pane context menu
    {kMenuAttribute, "F2 - &Attribute", 1, false},
    {kMenuView, "F3 - &View", 1, false},
    {kMenuEdit, "F4 - &Edit", 1, false},
    {kMenuCopy, "F5 - &Copy", 1, false},
    {kMenuSeemFunc, "F6 - &SeemFunc", 1, false},
    {kMenuNewFolder, "F7 - &NewFolder", 1, false},
    {kMenuDelete, "F8 - &Delete", 1, false},
    {kMenuRestart, "F9 - &Restart phone", 1, false},
    {kMenuRename, "Shift+F6 - Re&name", 1, false},
    {kMenuDeleteForGood, "Shift+F8 - Delete for &good", 1, false},
    {kMenuMove, "&Move to the other pane", 0, false},
    {kMenuSwitchToAt, "Switch to AT mode", 0, false},
    {kMenuAddFavourite, "Add favourite folder", 0, false},
    {kMenuDeleteFavourite, "Delete favourite folder", 0, false},
    {kMenuExit, "E&xit", 0, false},
    {kMenuSeemPopup, "&Seem", -1, true},        // 17
    {kMenuDiscoverNumbers, "&Discover numbers", 17, false},
    {kMenuSeemFunctions, "&Functions", 17, false},
    {kMenuSeemManager, "&Old dialog", 17, false},
    {kMenuOptions, "&Options", -1, false},
    {0, "&Help", -1, true},                     // 22
    {kMenuAbout, "&About", 22, false},
};

// The same key can appear more than once. F6, F8 and Delete each go to a button and, with the
// fifth field set, to Rename or DeleteForGood. R appears with either modifier flag set, and both
// lead to kRereadKey.
constexpr Accelerator kAccelerators[] = {
    {AccelKey::F2, false, false, kAttributesButton},
    {AccelKey::F3, false, false, kViewButton},
    {AccelKey::F4, false, false, kEditButton},
    {AccelKey::F5, false, false, kCopyButton},
    {AccelKey::F6, false, false, kSeemFuncButton},
    {AccelKey::F7, false, false, kNewFolderButton},
    {AccelKey::F8, false, false, kDeleteButton},
    {AccelKey::Delete, false, false, kDeleteButton},
    {AccelKey::F9, false, false, kRestartButton},
    {AccelKey::F10, false, false, kCloseKey},
    {AccelKey::F1, true, false, kLeftSourceKey},
    {AccelKey::F2, true, false, kRightSourceKey},
    {AccelKey::Tab, false, false, kTabKey},
    {AccelKey::Keypad0, false, false, kSelectKey},
    {AccelKey::R, true, false, kRereadKey},
    {AccelKey::Backspace, false, false, kParentKey},
    {AccelKey::Digit5, true, true, kTesterKey},
    {AccelKey::R, false, true, kRereadKey},
    {AccelKey::F6, false, false, kMenuRename, true},
    {AccelKey::F8, false, false, kMenuDeleteForGood, true},
    {AccelKey::Delete, false, false, kMenuDeleteForGood, true},
};

// Menu items that act as their button does. Restart and Exit have no pair here, so CommandFor
// handles them with their own cases.
constexpr std::pair<int, int> kMenuToButton[] = {
    {kMenuView, kViewButton},
    {kMenuEdit, kEditButton},
    {kMenuAttribute, kAttributesButton},
    {kMenuCopy, kCopyButton},
    {kMenuSeemFunc, kSeemFuncButton},
    {kMenuNewFolder, kNewFolderButton},
    {kMenuDelete, kDeleteButton},
};

// Message numbers for button captions. Controls missing here have no caption message, and
// ButtonCaption returns nullopt for them.
constexpr std::pair<int, int> kCaptions[] = {
    {kRereadLeft, 90},
    {kRereadRight, 90},
    {kViewButton, 91},
    {kEditButton, 92},
    {kAttributesButton, 93},
    {kRestartButton, 94},
    {kSeemFuncButton, 95},
    {kCopyButton, 96},
    {kNewFolderButton, 97},
    {kDeleteButton, 98},
};

// Also holds control ids of the options and seem functions windows; Lookup does not care which
// window an id belongs to. Both path fields share one message.
constexpr std::pair<int, int> kTooltips[] = {
    {kLogList, 70},       {kSeemFuncButton, 64},  {kLeftSource, 68},    {kRightSource, 69},
    {kViewButton, 60},    {kAttributesButton, 62}, {kNewFolderButton, 65}, {kRestartButton, 67},
    {kDeleteButton, 66},  {kRereadLeft, 58},      {kRereadRight, 59},   {kProgressBar, 72},
    {kRightPath, 71},     {kLeftPath, 71},        {kEditButton, 61},    {kCopyButton, 63},
    {kTesterKey, 116},
    // options window
    {1511, 106}, {1512, 107}, {1513, 108}, {1514, 109}, {1560, 113}, {1561, 112}, {1562, 111},
    {1565, 114}, {1566, 110},
    // seem functions window
    {1853, 132}, {1864, 133}, {1865, 134},
};

// A linear scan. When a key appears twice, the first entry wins; an unknown key gives nullopt.
std::optional<int> Lookup(std::span<const std::pair<int, int>> table, int key) {
  for (const auto& [k, v] : table)
    if (k == key) return v;
  return std::nullopt;
}

}  // namespace

std::span<const ControlDef> MainWindowControls() {
  return kControls;
}

// Returns a pointer into the static table, valid for the whole run, or nullptr for an unknown id.
const ControlDef* FindControl(int id) {
  for (const auto& c : MainWindowControls())
    if (c.id == id) return &c;
  return nullptr;
}

std::span<const MenuNode> MainMenu() { return kMenu; }

// Index 1 of kMenu, the Command popup, which also serves as the pane context menu. This must
// change if kMenu is reordered.
int ContextMenuNode() { return 1; }

std::span<const Accelerator> Accelerators() { return kAccelerators; }

std::optional<int> ButtonForMenu(int menuId) { return Lookup(kMenuToButton, menuId); }

// Example: kMenuView becomes kViewButton through kMenuToButton and then gives View. kRereadKey
// with activePane 0 becomes kRereadLeft; any other activePane gives RereadRight. Ids not in the
// switch give None.
Command CommandFor(int id, int activePane) {
  if (auto button = ButtonForMenu(id)) id = *button;
  if (id == kRereadKey) id = activePane == 0 ? kRereadLeft : kRereadRight;
  switch (id) {
    case kViewButton: return Command::View;
    case kEditButton: return Command::Edit;
    case kAttributesButton: return Command::Attributes;
    case kCopyButton: return Command::Copy;
    // kMenuSeemFunc was already turned into this button above. The Seem menu's Functions item
    // shares the same command.
    case kSeemFuncButton:
    case kMenuSeemFunctions: return Command::SeemFunctions;
    case kNewFolderButton: return Command::NewFolder;
    case kDeleteButton: return Command::Delete;
    case kRestartButton:
    case kMenuRestart: return Command::RestartPhone;
    case kRereadLeft: return Command::RereadLeft;
    case kRereadRight: return Command::RereadRight;
    case kCloseKey:
    case kMenuExit: return Command::Close;
    case kLeftSourceKey: return Command::OpenLeftSource;
    case kRightSourceKey: return Command::OpenRightSource;
    case kTabKey: return Command::SwitchPanes;
    case kSelectKey: return Command::SelectAndStep;
    case kParentKey: return Command::ParentFolder;
    case kTesterKey: return Command::UsbTester;
    case kMenuSwitchToAt: return Command::SwitchToAt;
    case kMenuOptions: return Command::Options;
    case kMenuSeemManager: return Command::SeemManager;
    case kMenuAbout: return Command::About;
    case kMenuAddFavourite: return Command::AddFavourite;
    case kMenuDeleteFavourite: return Command::DeleteFavourite;
    case kMenuDiscoverNumbers: return Command::DiscoverNumbers;
    case kMenuMove: return Command::Move;
    case kMenuRename: return Command::Rename;
    case kMenuDeleteForGood: return Command::DeleteForGood;
    default: return Command::None;
  }
}

std::optional<int> CaptionMessage(int controlId) { return Lookup(kCaptions, controlId); }

// Returns nullopt when there is no caption message, whereas TooltipText below returns an empty
// string in that case.
std::optional<std::string> ButtonCaption(int controlId, const p2k::MessageSource& messages) {
  if (auto m = CaptionMessage(controlId)) return messages.MessageText(*m);
  return std::nullopt;
}

std::optional<int> TooltipMessage(int controlId) { return Lookup(kTooltips, controlId); }

std::string TooltipText(int controlId, const p2k::MessageSource& messages) {
  if (auto m = TooltipMessage(controlId)) return messages.MessageText(*m);
  return {};
}

}  // namespace brasspane
