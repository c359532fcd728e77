// Marking rows the way dual-pane file managers do: the marks are apart from the cursor row, a
// command works on the marked rows or, when none is marked, on the row under the cursor, and the
// status bar sums up what is marked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "brasspane/panes/pane_item.h"

namespace brasspane {

// The rows a command works on: the marked rows in list order, or the cursor row when none is
// marked (nothing when there is no cursor row either).
std::vector<int> RowsToWorkOn(const std::vector<int>& markedRows, int cursorRow);

// "3 files, 12345 bytes marked", with ", 2 folders" after the files when folders are marked;
// "" when nothing is. The ".." row never counts.
std::string MarkedSummaryText(const std::vector<const PaneItem*>& marked);

// Whether a name matches a pattern of the file managers' kind: "*" any run of characters, "?"
// one character, "[abc]" one of them; letters compared without case. Several patterns may be
// given with ";" or "," between them ("*.jpg;*.png").
bool MatchesPattern(std::string_view name, std::string_view pattern);

// Rows of files (not folders, not "..") whose names match the pattern.
std::vector<int> FileRowsMatching(const std::vector<PaneItem>& items, std::string_view pattern);
// Rows of files whose mark is toggled by "invert": every file row.
std::vector<int> FileRows(const std::vector<PaneItem>& items);

}  // namespace brasspane
