/*
 * Chooses the rows a command works on, sums up the marked rows for the status bar, and selects
 * file rows by name pattern. Every function works on row indices into a pane's item vector. The
 * ".." row is never counted or selected.
 */
#include "brasspane/panes/marks.h"

#include <fnmatch.h>

#include <algorithm>

namespace brasspane {

std::vector<int> RowsToWorkOn(const std::vector<int>& markedRows, int cursorRow) {
  if (!markedRows.empty()) {
    // A sorted copy gives list order whatever order the rows were marked in; duplicate indices are
    // kept.
    std::vector<int> rows = markedRows;
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // A negative cursor row means there is no cursor, so nothing is returned.
  if (cursorRow >= 0) return {cursorRow};
  return {};
}

std::string MarkedSummaryText(const std::vector<const PaneItem*>& marked) {
  size_t files = 0, folders = 0;
  uint64_t bytes = 0;
  for (const PaneItem* item : marked) {
    // Null pointers are skipped as well as the ".." row.
    if (!item || item->name == kParentName) continue;
    if (item->isFolder) {
      ++folders;
    } else {
      ++files;
      bytes += item->size;
    }
  }
  // With folders only, the files part still appears: 2 folders give "0 files, 2 folders, 0 bytes
  // marked".
  if (files == 0 && folders == 0) return {};
  std::string text = std::to_string(files) + (files == 1 ? " file, " : " files, ");
  if (folders) text += std::to_string(folders) + (folders == 1 ? " folder, " : " folders, ");
  text += std::to_string(bytes) + (bytes == 1 ? " byte marked" : " bytes marked");
  return text;
}

bool MatchesPattern(std::string_view name, std::string_view patterns) {
  const std::string subject(name);
  size_t start = 0;
  // The "<=" lets the piece after the last separator be visited too; a trailing separator yields
  // an empty piece, which is skipped below. For example, "*.jpg; *.png" tries "*.jpg" and then
  // "*.png" after trimming.
  while (start <= patterns.size()) {
    size_t end = patterns.find_first_of(";,", start);
    if (end == std::string_view::npos) end = patterns.size();
    std::string pattern(patterns.substr(start, end - start));
    // For an all-blank piece, both finds return npos and the piece becomes empty.
    pattern.erase(0, pattern.find_first_not_of(' '));
    pattern.erase(pattern.find_last_not_of(' ') + 1);
    if (!pattern.empty() && ::fnmatch(pattern.c_str(), subject.c_str(), FNM_CASEFOLD) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

std::vector<int> FileRowsMatching(const std::vector<PaneItem>& items, std::string_view pattern) {
  std::vector<int> rows;
  for (size_t i = 0; i < items.size(); ++i)
    if (!items[i].isFolder && items[i].name != kParentName && MatchesPattern(items[i].name, pattern))
      rows.push_back(static_cast<int>(i));
  return rows;
}

std::vector<int> FileRows(const std::vector<PaneItem>& items) {
  std::vector<int> rows;
  for (size_t i = 0; i < items.size(); ++i)
    if (!items[i].isFolder && items[i].name != kParentName) rows.push_back(static_cast<int>(i));
  return rows;
}

}  // namespace brasspane
