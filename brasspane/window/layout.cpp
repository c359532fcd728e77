#include "brasspane/window/layout.h"

#include "brasspane/window/commands.h"

namespace brasspane {

const Edges* MainWindowLayout::Find(int id) const {
  for (const auto& c : controls)
    if (c.id == id) return &c.edges;
  return nullptr;
}

MainWindowLayout LayoutMainWindow(int windowWidth, int windowHeight) {
  MainWindowLayout l;
  l.W = windowWidth - 8;
  l.half = l.W / 2;
  l.H = windowHeight - 141;
  const int W = l.W, half = l.half, H = l.H;
  auto add = [&](int id, Edges e) { l.controls.push_back({id, e}); };

  add(kLeftPane, {.right = half, .bottom = H});
  add(kRightPane, {.left = half + 2, .right = W - 2, .bottom = H});
  add(kLeftPath, {.right = half});
  add(kRightPath, {.left = half + 2, .right = W - 2});
  add(kRightSource, {.left = half + 2, .right = half + 157});
  add(kRereadRight, {.left = half + 158, .right = half + 243});
  add(kLogList, {.top = H + 2, .right = half, .bottom = H + 62});
  // Button pairs: upper row H + 2 .. H + 32, lower row H + 32 .. H + 62.
  struct Pair {
    int upper, lower, left, right;
  };
  const Pair pairs[] = {{kViewButton, kSeemFuncButton, half + 3, half + 104},
                        {kEditButton, kCopyButton, half + 105, half + 205},
                        {kAttributesButton, kNewFolderButton, half + 206, half + 306},
                        {kRestartButton, kDeleteButton, half + 307, half + 407}};
  for (const auto& p : pairs) {
    add(p.upper, {.left = p.left, .top = H + 2, .right = p.right, .bottom = H + 32});
    add(p.lower, {.left = p.left, .top = H + 32, .right = p.right, .bottom = H + 62});
  }
  add(kProgressBar, {.left = half + 3, .top = H + 68, .right = W - 2, .bottom = H + 85});
  add(kStatusBar, {.bottom = H + 88});

  if (half > 344) {
    l.filePaneNameWidth = half - 212;
    l.seemPaneNameWidth = 132;
  } else if (half < 343) {
    l.filePaneNameWidth = 132;
    l.seemPaneNameWidth = 132;
  }
  l.log = {H, H - 200, H + 2, H + 2 - 200};
  return l;
}

bool IsOnSplitter(int x, int y, int leftPaneRight, int rightPaneLeft, int rightPaneBottom) {
  return x >= leftPaneRight && x < rightPaneLeft && y < rightPaneBottom;
}

std::vector<ControlEdges> SplitterEdges(int x) {
  return {{kLeftPane, {.right = x}},
          {kLeftPath, {.right = x}},
          {kRightPane, {.left = x + kSplitterGap}},
          {kRightPath, {.left = x + kSplitterGap}},
          {kRightSource, {.left = x + kSplitterGap, .right = x + 138}},
          {kRereadRight, {.left = x + 139, .right = x + 214}}};
}

SplitterDragResult DragSplitter(int x, int leftPaneLeft, int rightPaneRight) {
  SplitterDragResult r;
  if (!(x > kSplitterMargin && rightPaneRight - x > kSplitterMargin)) {
    r.stop = true;
    return r;
  }
  r.controls = SplitterEdges(x);
  const int leftWidth = x - leftPaneLeft;
  const int rightWidth = rightPaneRight - (x + kSplitterGap);
  if (leftWidth > kWideNameColumnPane) r.leftNameWidth = leftWidth - 188;
  if (rightWidth > kWideNameColumnPane) r.rightNameWidth = rightWidth - 188;
  return r;
}

std::optional<std::vector<ControlEdges>> RestoreSplitter(int windowWidth, int leftPaneWidth) {
  if (windowWidth - leftPaneWidth <= kRestoreRoom || leftPaneWidth > windowWidth)
    return SplitterEdges(windowWidth - kRestoreSplitOffset);
  return std::nullopt;
}

}  // namespace brasspane
