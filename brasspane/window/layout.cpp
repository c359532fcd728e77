/*
 * Turns a window size and the measured LayoutMetrics into the edges of the main window's controls.
 * It also answers the size questions around them: the least window size, fitting a stored
 * rectangle to the screen, and the splitter's hit test, drag and restore. LayoutMainWindow derives
 * W, half and H once and places every control from them, so the panes, buttons, log and progress
 * bar share one split. The splitter functions set only the edges that move with the split.
 * DragSplitter and MinimumWindowSize both use PaneMinimum as the narrowest a side may get.
 */
#include "brasspane/window/layout.h"

#include <algorithm>

#include "brasspane/window/commands.h"

namespace brasspane {

// Linear scan: with a duplicate ID the first entry wins, and an ID the layout never placed gives
// nullptr.
const Edges* MainWindowLayout::Find(int id) const {
  for (const auto& c : controls)
    if (c.id == id) return &c.edges;
  return nullptr;
}

// With the default metrics: 1 + 21 + 1 + 16 + 2 = 41.
int PaneTop(const LayoutMetrics& m) { return 1 + m.sourceHeight + 1 + m.pathHeight + 2; }

// Defaults: 2 + 60 + 6 + 17 + 3 = 88 against 2 + 0 + 3 = 5, so 88; only a logHeight above 83 lets
// the log decide.
int BottomBlockHeight(const LayoutMetrics& m) {
  // 2 above the buttons, two rows of buttons, 6, the progress bar (17), 3 to the status bar; or
  // 2 above the log, the log, 3 to the status bar.
  return std::max(2 + 2 * m.buttonHeight + 6 + 17 + 3, 2 + m.logHeight + 3);
}

namespace {
// The room from the window's height to H (the panes' bottom): frame, menu and status bar above
// and below the client area, as the template's 141 - 88.
constexpr int kChromeHeight = 141 - 88;
constexpr int kFrameWidth = 8;
// Four columns with 1 pixel between them: 4 * 101 + 3 = 407 with the defaults.
int ButtonBlockWidth(const LayoutMetrics& m) { return 4 * m.buttonWidth + 3; }
// Neither pane may get narrower than its source list and re-read button.
int PaneMinimum(const LayoutMetrics& m) {
  // Defaults give max(210, 155 + 85 + 5) = 245, so with them the metrics decide, not
  // kSplitterMargin.
  return std::max(kSplitterMargin, m.sourceWidth + m.rereadWidth + 5);
}
}  // namespace

MainWindowLayout LayoutMainWindow(int windowWidth, int windowHeight, const LayoutMetrics& m) {
  MainWindowLayout l;
  // With the defaults H is windowHeight - 53 - 88, i.e. the window height - 141; a 1000 x 700
  // window gives W 992, half 496 and H 559.
  l.W = windowWidth - kFrameWidth;
  l.half = l.W / 2;
  l.H = windowHeight - kChromeHeight - BottomBlockHeight(m);
  const int W = l.W, half = l.half, H = l.H;
  auto add = [&](int id, Edges e) { l.controls.push_back({id, e}); };
  const int top = PaneTop(m);
  const int pathTop = 1 + m.sourceHeight + 1;

  // Controls on the left set no left edge and keep their template value for it.
  add(kLeftPane, {.top = top, .right = half, .bottom = H});
  add(kRightPane, {.left = half + 2, .top = top, .right = W - 2, .bottom = H});
  add(kLeftPath, {.top = pathTop, .right = half, .bottom = pathTop + m.pathHeight});
  add(kRightPath, {.left = half + 2, .top = pathTop, .right = W - 2, .bottom = pathTop + m.pathHeight});
  add(kLeftSource, {.left = 2, .top = 1, .right = 2 + m.sourceWidth, .bottom = 1 + m.sourceHeight});
  add(kRereadLeft, {.left = 3 + m.sourceWidth, .top = 1, .right = 3 + m.sourceWidth + m.rereadWidth,
                    .bottom = 1 + m.sourceHeight});
  // The right source list and Re-Read: from the middle on, or moved left to end at the edge.
  int rereadRight = half + 3 + m.sourceWidth + m.rereadWidth;
  // Example at W 992: 496 + 3 + 155 + 85 = 739 fits under 990 and stays; in a narrow window it is
  // clamped to W - 2 and the right source list shrinks, since its right edge follows Re-Read's
  // left.
  if (rereadRight > W - 2) rereadRight = W - 2;
  const int rereadLeft = rereadRight - m.rereadWidth;
  add(kRightSource, {.left = half + 2, .top = 1, .right = rereadLeft - 1, .bottom = 1 + m.sourceHeight});
  add(kRereadRight, {.left = rereadLeft, .top = 1, .right = rereadRight, .bottom = 1 + m.sourceHeight});
  // The command buttons: four columns from the middle on, or ending at the right edge.
  const int blockLeft = std::min(half + 3, W - 2 - ButtonBlockWidth(m));
  const int rowTop = H + 2, rowMiddle = H + 2 + m.buttonHeight, rowBottom = H + 2 + 2 * m.buttonHeight;
  // The progress bar ends 3 above the status bar; the log reaches down beside it.
  const int blockBottom = H + BottomBlockHeight(m);
  // Defaults: blockBottom is H + 88 and the progress bar runs from H + 68 to H + 85, 6 below the
  // second button row's bottom at H + 62.
  const int progressBottom = blockBottom - 3;
  add(kLogList, {.top = rowTop, .right = blockLeft - 3, .bottom = progressBottom});
  const int columns[4][2] = {{kViewButton, kSeemFuncButton},
                             {kEditButton, kCopyButton},
                             {kAttributesButton, kNewFolderButton},
                             {kRestartButton, kDeleteButton}};
  // With the defaults column i starts at blockLeft + i * 102 and holds two buttons, the first of
  // the pair on the top row.
  for (int i = 0; i < 4; ++i) {
    const int left = blockLeft + i * (m.buttonWidth + 1), right = left + m.buttonWidth;
    add(columns[i][0], {.left = left, .top = rowTop, .right = right, .bottom = rowMiddle});
    add(columns[i][1], {.left = left, .top = rowMiddle, .right = right, .bottom = rowBottom});
  }
  add(kProgressBar, {.left = blockLeft, .top = progressBottom - 17, .right = W - 2, .bottom = progressBottom});
  add(kStatusBar, {.bottom = blockBottom});

  // For half 343 or 344 neither width is set, so the name columns keep what they had; half 496
  // gives the file pane 284.
  if (half > 344) {
    l.filePaneNameWidth = half - 212;
    l.seemPaneNameWidth = 132;
  } else if (half < 343) {
    l.filePaneNameWidth = 132;
    l.seemPaneNameWidth = 132;
  }
  // The log grows over the left pane, never above the pane's top.
  const int raise = std::clamp(H - top - 20, 0, 200);
  l.log = {H, H - raise, H + 2, H + 2 - raise};
  return l;
}

WindowSize MinimumWindowSize(const LayoutMetrics& m) {
  // Defaults: panes 2 * 245 + 4 = 494 and bottom row 407 + 3 + 120 + 2 = 532, so 540 wide with the
  // frame; the height is 53 + 41 + 80 + 88 = 262.
  const int panes = 2 * PaneMinimum(m) + 4;
  const int bottom = ButtonBlockWidth(m) + 3 + m.minLogWidth + 2;
  return {std::max(panes, bottom) + kFrameWidth,
          kChromeHeight + PaneTop(m) + m.minPaneHeight + BottomBlockHeight(m)};
}

ScreenRect FitWindowRect(int64_t left, int64_t right, int64_t top, int64_t bottom,
                         const ScreenRect& available, WindowSize minimum) {
  // Per axis, the size is clamped between least and the larger of area and least, then the start
  // is pulled in so the end stays inside the area; a size larger than the area starts at
  // areaStart. Example: area 0 to 1920, least 540, stored 1800 to 2400 gives size 600 and start
  // 1320. An end before its start gives the least size.
  auto fit = [](int64_t start, int64_t end, int areaStart, int areaSize, int least,
                int* outStart, int* outSize) {
    const int64_t most = std::max<int64_t>(areaSize, least);
    const int64_t size = std::clamp<int64_t>(end - start, least, most);
    const int64_t lastStart = static_cast<int64_t>(areaStart) + areaSize - size;
    *outStart = static_cast<int>(std::clamp<int64_t>(start, areaStart, std::max<int64_t>(lastStart, areaStart)));
    *outSize = static_cast<int>(size);
  };
  ScreenRect r;
  fit(left, right, available.x, available.width, minimum.width, &r.x, &r.width);
  fit(top, bottom, available.y, available.height, minimum.height, &r.y, &r.height);
  return r;
}

// The x range is half-open, and y is checked only against the right pane's bottom, not against any
// top.
bool IsOnSplitter(int x, int y, int leftPaneRight, int rightPaneLeft, int rightPaneBottom) {
  return x >= leftPaneRight && x < rightPaneLeft && y < rightPaneBottom;
}

std::vector<ControlEdges> SplitterEdges(int x, const LayoutMetrics& m) {
  // Defaults: the right source list runs from x + 4 to x + 159, and Re-Read from x + 160 to x +
  // 245.
  const int sourceRight = x + kSplitterGap + m.sourceWidth;
  return {{kLeftPane, {.right = x}},
          {kLeftPath, {.right = x}},
          {kRightPane, {.left = x + kSplitterGap}},
          {kRightPath, {.left = x + kSplitterGap}},
          {kRightSource, {.left = x + kSplitterGap, .right = sourceRight}},
          {kRereadRight, {.left = sourceRight + 1, .right = sourceRight + 1 + m.rereadWidth}}};
}

SplitterDragResult DragSplitter(int x, int leftPaneLeft, int rightPaneRight,
                                const LayoutMetrics& m) {
  SplitterDragResult r;
  const int margin = PaneMinimum(m);
  // The left test measures x from the client's 0, not from leftPaneLeft; with the defaults the
  // margin is 245.
  if (!(x > margin && rightPaneRight - x > margin)) {
    r.stop = true;
    return r;
  }
  r.controls = SplitterEdges(x, m);
  const int leftWidth = x - leftPaneLeft;
  const int rightWidth = rightPaneRight - (x + kSplitterGap);
  // Example: the pointer at 500 with leftPaneLeft 0 gives a left pane of 500 and a name column of
  // 312; a pane of 328 or less leaves its column as it is.
  if (leftWidth > kWideNameColumnPane) r.leftNameWidth = leftWidth - 188;
  if (rightWidth > kWideNameColumnPane) r.rightNameWidth = rightWidth - 188;
  return r;
}

std::optional<std::vector<ControlEdges>> RestoreSplitter(int windowWidth, int leftPaneWidth,
                                                         const LayoutMetrics& m) {
  // Example: window 800 with a left pane of 600 leaves 200, which is 224 or less, so the splitter
  // goes to 575.
  if (windowWidth - leftPaneWidth <= kRestoreRoom || leftPaneWidth > windowWidth)
    return SplitterEdges(windowWidth - kRestoreSplitOffset, m);
  return std::nullopt;
}

}  // namespace brasspane
