// Geometry of the main window: where the controls go for a window size, the splitter between the
// panes, and the log list that grows over the left pane. Coordinates are client pixels; a
// rectangle edge that a rule does not set keeps the control's template value.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace brasspane {

// Edges a rule sets (left/right are x, top/bottom are y; right and bottom are exclusive).
struct Edges {
  std::optional<int> left, top, right, bottom;
  bool operator==(const Edges&) const = default;
};

struct ControlEdges {
  int id = 0;
  Edges edges;
  bool operator==(const ControlEdges&) const = default;
};

// The four values of the log-list enlargement.
struct LogEnlargement {
  int normalPaneBottom = 0;   // left pane bottom while the mouse is over the left pane
  int reducedPaneBottom = 0;  // ... while it is over the log list
  int normalLogTop = 0;
  int raisedLogTop = 0;
};

struct MainWindowLayout {
  int W = 0;     // window width - 8
  int half = 0;  // W / 2
  int H = 0;     // window height - 141
  std::vector<ControlEdges> controls;
  // Name column widths after the move; nullopt: leave the columns as they are.
  std::optional<int> filePaneNameWidth;
  std::optional<int> seemPaneNameWidth;
  LogEnlargement log;

  const Edges* Find(int id) const;
};

// What the controls need, measured from the font and the captions in use. The defaults are the
// sizes of the window template at 100 % with the template's font.
struct LayoutMetrics {
  int buttonWidth = 101;   // one column of command buttons: icon and the longest caption
  int buttonHeight = 30;
  int sourceWidth = 155;   // a source list, wide enough for its phone and seems entries
  int rereadWidth = 85;    // a re-read button
  int sourceHeight = 21;
  int pathHeight = 16;
  int minLogWidth = 120;
  int minPaneHeight = 80;
  // The least height of the log list: six lines of its font and its frame (0: as the buttons).
  int logHeight = 0;
};

// The top of the panes: below the source lists and the path fields.
int PaneTop(const LayoutMetrics& m);
// The height of everything below the panes (log list and buttons, progress bar), up to the
// status bar: the buttons and the progress bar, or the log's least height when that is more.
int BottomBlockHeight(const LayoutMetrics& m);

// Layout for a window (outer) size, run on every size change. The command buttons sit right of
// the log list from the middle of the window on; when the right half has no room for their four
// columns they move left, ending at the window's right edge, and the log list gives way.
MainWindowLayout LayoutMainWindow(int windowWidth, int windowHeight, const LayoutMetrics& m = {});

// The smallest (outer) window size at which every control shows whole.
struct WindowSize {
  int width = 0, height = 0;
};
WindowSize MinimumWindowSize(const LayoutMetrics& m = {});

// A stored window rectangle (left, right, top, bottom, in any range a file may hold) made fit for
// use: the size at least `minimum` and at most the available area (unless the minimum is
// larger), the whole window inside the available area. Arithmetic is done in 64 bits, so no
// stored value overflows.
struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};
ScreenRect FitWindowRect(int64_t left, int64_t right, int64_t top, int64_t bottom,
                         const ScreenRect& available, WindowSize minimum);

// Name column of a pane after a layout: `seemPane` for the seems pane.
inline std::optional<int> NameColumnWidth(const MainWindowLayout& l, bool seemPane) {
  return seemPane ? l.seemPaneNameWidth : l.filePaneNameWidth;
}

// --- Splitter ---------------------------------------------------------------------------------
inline constexpr int kSplitterMargin = 210;      // neither side may get this narrow
inline constexpr int kSplitterGap = 4;           // from the left pane's end to the right pane
inline constexpr int kWideNameColumnPane = 328;  // panes wider than this get width - 188
inline constexpr int kRestoreRoom = 224;
inline constexpr int kRestoreSplitOffset = 225;

// Whether the pointer is on the gap between the panes (where the sizing cursor shows).
bool IsOnSplitter(int x, int y, int leftPaneRight, int rightPaneLeft, int rightPaneBottom);

// Rectangles set when the splitter is at x: the left pane and path field end at x; the right
// pane, path field and source list start at x + 4; the source list ends at x + 138; Re-Read spans
// x + 139 to x + 214.
std::vector<ControlEdges> SplitterEdges(int x, const LayoutMetrics& m = {});

struct SplitterDragResult {
  bool stop = false;  // a side would be 210 pixels or narrower: end the drag, list the right pane
  std::vector<ControlEdges> controls;  // empty when stopping
  std::optional<int> leftNameWidth;    // a pane wider than 328: its width - 188
  std::optional<int> rightNameWidth;
};

// A drag with the pointer at x: moves when x > 210 and rightPaneRight - x > 210, and when both
// sides keep room for their source list and re-read button.
SplitterDragResult DragSplitter(int x, int leftPaneLeft, int rightPaneRight,
                                const LayoutMetrics& m = {});

// When the window is restored (before the layout runs): if the room right of the left pane is 224
// pixels or less, or the left pane is wider than the window, the splitter moves to
// windowWidth - 225; nullopt when it stays.
std::optional<std::vector<ControlEdges>> RestoreSplitter(int windowWidth, int leftPaneWidth,
                                                         const LayoutMetrics& m = {});

}  // namespace brasspane
