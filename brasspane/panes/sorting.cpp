/*
 * Sorts pane rows through a vector of indices, so the row at a remembered index can be followed to
 * its new place, and finds a row by name. Group orders ".." rows first, then the other rows whose
 * size text starts with "<", then all others. CompareNames orders names byte by byte with only A-Z
 * folded to lower case.
 */
#include "brasspane/panes/sorting.h"

#include <algorithm>
#include <numeric>

#include "common/text.h"

namespace brasspane {

namespace {

// 0: ".." rows, 1: other folders and seems, 2: everything else.
int Group(const PaneItem& item) {
  // The group depends on the size text, not isFolder, so "< DIR >" and "< SEEM >" rows share group
  // 1; an empty size text falls into group 2. Any name starting with "..", such as "..old", also
  // goes into group 0.
  if (item.sizeText.empty() || item.sizeText[0] != '<') return 2;
  return item.name.rfind("..", 0) == 0 ? 0 : 1;
}

int CompareNames(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    // Only ASCII upper case is folded, so "_" (95) sorts before "B" (folded to 98); bytes of 128
    // and above compare raw.
    const int lx = (x >= 'A' && x <= 'Z') ? x + 32 : x;
    const int ly = (y >= 'A' && y <= 'Z') ? y + 32 : y;
    if (lx != ly) return lx < ly ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // On a shared prefix the shorter name comes first, so "ab" sorts before "abc".
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

int SortPane(std::vector<PaneItem>& items, int mode, int remembered) {
  std::vector<size_t> order(items.size());
  std::iota(order.begin(), order.end(), size_t{0});
  auto less = [&](size_t ia, size_t ib) {
    const PaneItem& a = items[ia];
    const PaneItem& b = items[ib];
    const int ga = Group(a), gb = Group(b);
    if (ga != gb) return ga < gb;
    switch (mode) {
      case kSortSizeAscending:
      case kSortSizeDescending: {
        const uint32_t sa = common::DecimalToInt(a.sizeText);
        const uint32_t sb = common::DecimalToInt(b.sizeText);
        // Equal sizes fall back to ascending name order, even when sizes are descending.
        if (sa != sb) return mode == kSortSizeAscending ? sa < sb : sa > sb;
        return CompareNames(a.name, b.name) < 0;
      }
      case kSortNameAscending:
        return CompareNames(a.name, b.name) < 0;
      case kSortNameDescending:
        return CompareNames(a.name, b.name) > 0;
      default:
        // With an unknown mode, all rows within a group compare equal, so the stable sort keeps
        // their previous order.
        return false;
    }
  };
  // stable_sort keeps rows that compare equal in their previous order.
  std::stable_sort(order.begin(), order.end(), less);

  std::vector<PaneItem> sorted;
  sorted.reserve(items.size());
  int newIndex = -1;
  for (size_t i = 0; i < order.size(); ++i) {
    // Example: with remembered 2 and order [2,0,1], newIndex is 0; an out-of-range index never
    // matches and stays -1.
    if (remembered >= 0 && order[i] == static_cast<size_t>(remembered)) newIndex = static_cast<int>(i);
    sorted.push_back(std::move(items[order[i]]));
  }
  items = std::move(sorted);
  return newIndex;
}

// A linear scan that returns the first row with that name.
int FindPaneItem(const std::vector<PaneItem>& items, std::string_view name) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].name == name) return static_cast<int>(i);
  return -1;
}

}  // namespace brasspane
