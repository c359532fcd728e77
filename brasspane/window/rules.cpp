/*
 * Works out three decisions without touching widgets: the enable states that a newly active pane
 * imposes, the sort mode and header images a column click yields, and whether Backspace may go up
 * to the parent. EnablingFor fills an EnablingRule. The window reads it back through Button for
 * each control and through MenuItem for each context-menu position, so any field left Unchanged
 * keeps the control's current state. OnColumnClick returns the next SortState, which the caller
 * keeps and passes back on the next click.
 */
#include "brasspane/window/rules.h"

#include "brasspane/window/commands.h"

namespace brasspane {

// Copy, SeemFunc and every other control map to Unchanged.
Switch EnablingRule::Button(int controlId) const {
  switch (controlId) {
    case kAttributesButton: return attributes;
    case kViewButton: return view;
    case kEditButton: return edit;
    case kNewFolderButton: return newFolder;
    case kDeleteButton: return remove;
    default: return Switch::Unchanged;
  }
}

Switch EnablingRule::MenuItem(int position) const {
  switch (position) {
    case kContextAttribute: return menuAttribute;
    case kContextView: return menuView;
    case kContextEdit: return menuEdit;
    case kContextNewFolder: return menuNewFolder;
    case kContextDelete: return menuDelete;
    default: return Switch::Unchanged;
  }
}

EnablingRule EnablingFor(int pane, PaneKind kind) {
  constexpr Switch On = Switch::Enable, Off = Switch::Disable;
  EnablingRule r;
  // Any pane value other than 0 counts as the right pane; the active pane's path field is enabled
  // and the other one disabled.
  const bool left = pane == 0;
  r.leftPath = left ? On : Off;
  r.rightPath = left ? Off : On;
  if (left) {
    switch (kind) {
      case PaneKind::Phone:
        // The View button is enabled while the context-menu View item is disabled; Edit and its
        // menu item keep their state.
        r.attributes = r.view = r.newFolder = r.remove = On;
        r.menuView = Off;
        r.menuAttribute = r.menuNewFolder = r.menuDelete = On;
        break;
      case PaneKind::Seem:
        // A seems pane on the left only disables creating and deleting; attributes, view and edit
        // keep their state.
        r.newFolder = r.remove = Off;
        r.menuNewFolder = r.menuDelete = Off;
        break;
      case PaneKind::Local:
        r.attributes = Off;
        r.view = r.newFolder = r.edit = On;
        r.menuAttribute = Off;
        r.menuView = r.menuNewFolder = r.menuDelete = On;
        break;
    }
  } else if (kind == PaneKind::Phone) {
    r.attributes = r.view = On;
    r.edit = Off;
    r.menuView = r.menuEdit = Off;
    r.menuAttribute = On;
  } else {
    r.attributes = Off;
    r.view = r.edit = On;
    r.menuAttribute = Off;
    r.menuView = r.menuEdit = On;
  }
  return r;
}

ColumnClick OnColumnClick(const SortState& state, int column) {
  ColumnClick c;
  c.next = state;
  if (column == 1) {
    c.sorts = true;
    // State 1 flips to descending, and 0 or 2 go to ascending, so repeated clicks alternate; the
    // name key in next stays as it was.
    if (state.column1State == 0 || state.column1State == 2) {
      c.mode = 1;
      c.next.column1State = 1;
      c.column1Image = kHeaderAscending;
    } else {
      c.mode = 2;
      c.next.column1State = 2;
      c.column1Image = kHeaderDescending;
    }
    c.column0Image = kHeaderNone;
  } else if (column == 0) {
    c.sorts = true;
    // Example: the default key 3 gives mode 4 (descending) and key 4, and the next click gives 3
    // again; column 1's state is kept, only its image is cleared.
    if (state.sortKey == 0 || state.sortKey == 4) {
      c.mode = 3;
      c.column0Image = kHeaderAscending;
    } else {
      c.mode = 4;
      c.column0Image = kHeaderDescending;
    }
    c.next.sortKey = c.mode;
    c.column1Image = kHeaderNone;
  }
  // Any other column returns sorts false, mode 0, next equal to state and both images none.
  return c;
}

bool ParentFolderAllowed(PaneKind kind, std::string_view pathText, SeemsPaneMode seemsMode) {
  switch (kind) {
    case PaneKind::Phone:
      // The size check keeps size - 2 from wrapping; together the tests need at least 6
      // characters, so "P2k:/" (5) is refused.
      return pathText.size() >= 2 && pathText.size() - 2 > 3;
    case PaneKind::Seem:
      return seemsMode == SeemsPaneMode::Records;
    case PaneKind::Local:
      // Empty text, or text made only of slashes, has no other character, so it is refused.
      return pathText.find_first_not_of('/') != std::string_view::npos;
  }
  // Reached only for a kind value outside the enum.
  return false;
}

}  // namespace brasspane
