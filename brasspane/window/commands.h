// The main window's controls and commands as data: control IDs and their template, menu 10000,
// accelerator table 2000, the way every command ID reaches its action, and the captions and tool
// tips taken from the message catalogue. The window is built from these tables.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "p2k/messages.h"

namespace brasspane {

// Control IDs of the main window (also the objectName of each widget).
enum ControlId : int {
  kLogList = 1001,
  kLeftPane = 1002,
  kRightPane = 1003,
  kSeemFuncButton = 1004,
  kLeftSource = 1005,
  kRightSource = 1006,
  kViewButton = 1007,
  kAttributesButton = 1008,
  kNewFolderButton = 1009,
  kRestartButton = 1010,
  kDeleteButton = 1011,
  kRereadLeft = 1012,
  kRereadRight = 1013,
  kProgressBar = 1014,
  kRightPath = 1015,
  kLeftPath = 1016,
  kCloseKey = 1017,
  kLeftSourceKey = 1018,
  kRightSourceKey = 1019,
  kTabKey = 1020,
  kSelectKey = 1021,
  kRereadKey = 1022,
  kStatusBar = 1025,
  kEditButton = 1026,
  kCopyButton = 1027,
  kParentKey = 1028,
  kTesterKey = 1029,
};

// Menu command IDs.
enum MenuId : int {
  kMenuAddFavourite = 10001,
  kMenuSeemPopup = 10002,
  kMenuDiscoverNumbers = 10003,
  kMenuSeemManager = 10004,
  kMenuSeemFunctions = 10005,
  kMenuSwitchToAt = 10006,
  kMenuOptions = 10007,
  kMenuCommandPopup = 10008,
  kMenuView = 10009,
  kMenuEdit = 10010,
  kMenuCopy = 10011,
  kMenuSeemFunc = 10012,
  kMenuNewFolder = 10013,
  kMenuDelete = 10014,
  kMenuRestart = 10015,
  kMenuAttribute = 10016,
  kMenuExit = 10017,
  kMenuDeleteFavourite = 10018,
  kMenuMove = 10019,
  kMenuRename = 10020,
  kMenuDeleteForGood = 10021,
  kMenuAbout = 10101,
};

enum class ControlKind { ListView, SourceList, PathField, Button, LogList, ProgressBar, StatusBar };

// A control of window template 1000 (rectangle in dialog units).
struct ControlDef {
  int id;
  ControlKind kind;
  std::string_view templateText;
  int x, y, width, height;
  bool visible;
  bool enabled;
};
std::span<const ControlDef> MainWindowControls();
const ControlDef* FindControl(int id);

inline constexpr std::string_view kMainWindowTitle =
    "Brasspane V-4.9.E  ---  Copy multiple seem folders  ---";

// Menu 10000 as a tree in a flat table: each node names its parent by table index (-1: the bar).
struct MenuNode {
  int id;  // 0 for the popups that have none
  std::string_view text;
  int parent;
  bool popup;
};
std::span<const MenuNode> MainMenu();
// Index of the node that is the pane context menu (File > Command).
int ContextMenuNode();

// Accelerator table 2000, and the keys that file managers share (Shift+F6 rename, Shift+F8 and
// Shift+Delete delete for good, Ctrl+R re-read).
enum class AccelKey { F2, F3, F4, F5, F6, F7, F8, F9, F10, F1, Delete, Tab, Keypad0, R, Backspace, Digit5 };
struct Accelerator {
  AccelKey key;
  bool alt;
  bool ctrl;
  int commandId;
  bool shift = false;
};
std::span<const Accelerator> Accelerators();

// Menu items that stand for a button turn into that button's ID (10009 -> 1007, ...); nullopt for
// the others.
std::optional<int> ButtonForMenu(int menuId);

enum class Command {
  None,
  View,
  Edit,
  Attributes,
  Copy,
  SeemFunctions,
  NewFolder,
  Delete,
  RestartPhone,
  RereadLeft,
  RereadRight,
  Close,
  OpenLeftSource,
  OpenRightSource,
  SwitchPanes,
  SelectAndStep,
  ParentFolder,
  UsbTester,
  SwitchToAt,
  Options,
  SeemManager,
  About,
  AddFavourite,
  DeleteFavourite,
  DiscoverNumbers,
  Move,
  Rename,
  DeleteForGood,
};

// The action of a command ID from any source (button, menu, accelerator, context menu). 1022
// re-reads the active pane (0 left, 1 right).
Command CommandFor(int id, int activePane);

// Catalogue entry of a button caption (1012 and 1013: 90, 1007: 91, ...), or nullopt for a control
// that keeps its template text.
std::optional<int> CaptionMessage(int controlId);
std::optional<std::string> ButtonCaption(int controlId, const p2k::MessageSource& messages);

// Catalogue entry of a control's tool tip (main window, options and seem functions windows), or
// nullopt: the control gets a tool without text.
std::optional<int> TooltipMessage(int controlId);
std::string TooltipText(int controlId, const p2k::MessageSource& messages);

}  // namespace brasspane
