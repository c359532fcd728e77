// Decisions of the main window that need no widgets: which controls a pane enables when it
// becomes active, how column clicks change the sort, and when Backspace goes to the parent.
#pragma once

#include <string_view>

#include "brasspane/panes/pane_item.h"

namespace brasspane {

// A control the rule enables, disables, or leaves as it is.
enum class Switch { Unchanged, Enable, Disable };

// Positions of the context-menu items (File > Command) that the rules touch.
enum ContextMenuPosition : int {
  kContextAttribute = 0,
  kContextView = 1,
  kContextEdit = 2,
  kContextNewFolder = 5,
  kContextDelete = 6,
};

struct EnablingRule {
  Switch leftPath = Switch::Unchanged;
  Switch rightPath = Switch::Unchanged;
  // Buttons (and the menu items of the same command follow the context menu below).
  Switch attributes = Switch::Unchanged;
  Switch view = Switch::Unchanged;
  Switch edit = Switch::Unchanged;
  Switch newFolder = Switch::Unchanged;
  Switch remove = Switch::Unchanged;  // Delete
  // Context-menu items by position.
  Switch menuAttribute = Switch::Unchanged;
  Switch menuView = Switch::Unchanged;
  Switch menuEdit = Switch::Unchanged;
  Switch menuNewFolder = Switch::Unchanged;
  Switch menuDelete = Switch::Unchanged;
  bool operator==(const EnablingRule&) const = default;

  // The switch of a button by control ID (Unchanged for buttons the rules never touch).
  Switch Button(int controlId) const;
  // The switch of a context-menu item by position.
  Switch MenuItem(int position) const;
};

// The rule applied when a pane (0 left, 1 right) of a kind becomes active. The SeemFunc button is
// not among them: it follows the phone's attachment.
EnablingRule EnablingFor(int pane, PaneKind kind);

// Column clicks. Column 0 sorts by name, column 1 by size; column 2 does not sort.
struct SortState {
  int column1State = 0;  // 0 none, 1 ascending, 2 descending
  int sortKey = 3;       // the name mode every listing sorts by (3 or 4)
  bool operator==(const SortState&) const = default;
};

// Header images of the column titles.
enum HeaderImage : int { kHeaderNone = 0, kHeaderDescending = 1, kHeaderAscending = 2 };

struct ColumnClick {
  bool sorts = false;
  int mode = 0;  // the sort mode to apply now (1-4)
  SortState next;
  int column0Image = kHeaderNone;
  int column1Image = kHeaderNone;
};

// Column 1: from state 0 or 2 sort by size ascending (state 1, image "ascending"), else descending
// (state 2, image "descending"); column 0's image is cleared. Column 0: from key 0 or 4 sort by
// name ascending (key 3), else descending (key 4), with the images the other way round.
ColumnClick OnColumnClick(const SortState& state, int column);

// Backspace: whether the pane goes to its parent folder (by opening its ".." row). A phone pane
// needs a path text more than 3 characters long after dropping 2 ("P2k:/" stays); a local pane
// needs a folder other than "/"; the seems pane only goes up from the records of a seem.
bool ParentFolderAllowed(PaneKind kind, std::string_view pathText,
                         SeemsPaneMode seemsMode = SeemsPaneMode::SeemList);

}  // namespace brasspane
