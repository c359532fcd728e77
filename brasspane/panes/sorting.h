// Sorting a pane.
#pragma once

#include <string_view>
#include <vector>

#include "brasspane/panes/pane_item.h"

namespace brasspane {

enum SortMode : int {
  kSortSizeAscending = 1,
  kSortSizeDescending = 2,
  kSortNameAscending = 3,  // the initial mode
  kSortNameDescending = 4,
};

// Sorts by `mode`: sizes are column 1 read as a decimal number, names compare case-insensitively.
// In every mode the rows whose column 1 begins with "<" (folders, seems) come before all others,
// and among those a row whose name begins with ".." comes first. Rows equal under the mode keep
// a stable order by name (ascending) and then their previous order. An unknown mode only groups.
// Returns the new index of the row that was at `remembered` (-1 when it is out of range).
int SortPane(std::vector<PaneItem>& items, int mode, int remembered = -1);

// Index of the first row named `name`, or -1.
int FindPaneItem(const std::vector<PaneItem>& items, std::string_view name);

}  // namespace brasspane
