/*
 * Checks the main window's logic as plain functions of numbers, with no window opened: where each
 * control goes for a window size and font metrics, the least window size, fitting a stored
 * rectangle to a screen, name column widths, splitter drags, what each pane enables, column-click
 * sorting, when the parent folder may be opened, and which command each ID reaches.
 * LayoutMainWindow's result is read through Find and fed to NameColumnWidth, MinimumWindowSize's
 * result is fed back into LayoutMainWindow, and OnColumnClick returns the state the next click
 * starts from. Expected values are tables compared case by case.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "brasspane/settings/catalogue.h"
#include "brasspane/window/commands.h"
#include "brasspane/window/layout.h"
#include "brasspane/window/rules.h"
#include "tests/support/phone_rig.h"

namespace brasspane {
namespace {

// Sides come in the order left, top, right, bottom; an empty side is one the result gives no value
// for, and optional equality demands it stay empty.
Edges E(std::optional<int> l, std::optional<int> t, std::optional<int> r, std::optional<int> b) {
  return {l, t, r, b};
}
// Short name for an empty side, so the edge tables stay aligned.
constexpr std::nullopt_t _ = std::nullopt;

TEST(Layout, ControlsFollowTheWindowSizeAndStayInside) {
  // 640 x 480 with the template's sizes: W = 632, half = 316, H = 339. The four button columns
  // (407 pixels) do not fit right of the middle, so they end at the right edge and the log list
  // gives way.
  const MainWindowLayout l = LayoutMainWindow(640, 480);
  // W is the width less 8 and half is W / 2; H is the height less 53 and less the log band of 83
  // for the log plus 5, so 480 - 53 - 88 = 339.
  EXPECT_EQ(l.W, 632);
  EXPECT_EQ(l.half, 316);
  EXPECT_EQ(l.H, 339);
  // Each button is 101 wide with one pixel between columns, so four columns take 407; they end at
  // W - 2 = 630 and so begin at 223, and the log list stops three pixels earlier at 220. The
  // progress bar ends with the log at 424 and the status bar three pixels lower.
  const struct {
    int id;
    Edges edges;
  } expected[] = {
      {kLeftPane, E(_, 41, 316, 339)},          {kRightPane, E(318, 41, 630, 339)},
      {kLeftPath, E(_, 23, 316, 39)},           {kRightPath, E(318, 23, 630, 39)},
      {kLeftSource, E(2, 1, 157, 22)},          {kRereadLeft, E(158, 1, 243, 22)},
      {kRightSource, E(318, 1, 473, 22)},       {kRereadRight, E(474, 1, 559, 22)},
      {kLogList, E(_, 341, 220, 424)},          {kViewButton, E(223, 341, 324, 371)},
      {kSeemFuncButton, E(223, 371, 324, 401)}, {kEditButton, E(325, 341, 426, 371)},
      {kCopyButton, E(325, 371, 426, 401)},     {kAttributesButton, E(427, 341, 528, 371)},
      {kNewFolderButton, E(427, 371, 528, 401)}, {kRestartButton, E(529, 341, 630, 371)},
      {kDeleteButton, E(529, 371, 630, 401)},   {kProgressBar, E(223, 407, 630, 424)},
      {kStatusBar, E(_, _, _, 427)},
  };
  // Find looks up each ID on its own, so only this size check catches a control that no table row
  // names.
  EXPECT_EQ(l.controls.size(), std::size(expected));
  for (const auto& e : expected) {
    const Edges* got = l.Find(e.id);
    ASSERT_NE(got, nullptr) << e.id;
    EXPECT_EQ(*got, e.edges) << e.id;
  }
  // The normal values are H and H + 2; raising the log moves both up by 200.
  EXPECT_EQ(l.log.normalPaneBottom, 339);
  EXPECT_EQ(l.log.reducedPaneBottom, 139);
  EXPECT_EQ(l.log.normalLogTop, 341);
  EXPECT_EQ(l.log.raisedLogTop, 141);

  // Wide enough: the buttons start right of the middle as in the template; Restart ends inside.
  const MainWindowLayout wide = LayoutMainWindow(1000, 600);
  // Here H = 600 - 53 - 88 = 459 and half is 496, so the button block starts at half + 3 = 499 and
  // H + 2 = 461, the log list ends at half, and Restart ends at 499 + 407 = 906, short of W - 2 =
  // 990.
  EXPECT_EQ(*wide.Find(kViewButton), E(499, 461, 600, 491));
  EXPECT_EQ(*wide.Find(kRestartButton), E(805, 461, 906, 491));
  EXPECT_EQ(*wide.Find(kLogList), E(_, 461, 496, 544));

  // A log font whose six lines need more than the buttons: the log gets them, the panes give way,
  // and the progress bar stays at the bottom beside the log.
  LayoutMetrics tall;
  tall.logHeight = 120;
  const MainWindowLayout six = LayoutMainWindow(640, 480, tall);
  // The band below the panes grows to 120 + 5; the log, the first button row and the progress bar
  // keep their offsets from H.
  EXPECT_EQ(six.H, 480 - 53 - 125);
  const Edges* log = six.Find(kLogList);
  EXPECT_EQ(*log->bottom - *log->top, 120);
  EXPECT_EQ(*six.Find(kProgressBar), E(223, six.H + 105, 630, six.H + 122));
  EXPECT_EQ(*six.Find(kStatusBar), E(_, _, _, six.H + 125));
  EXPECT_EQ(*six.Find(kViewButton), E(223, six.H + 2, 324, six.H + 32));
}

TEST(Layout, EveryControlFitsAtTheMinimumSize) {
  LayoutMetrics big;  // a font twice the template's
  big.buttonWidth = 190;
  big.buttonHeight = 52;
  big.sourceWidth = 300;
  big.rereadWidth = 150;
  big.sourceHeight = 40;
  big.pathHeight = 30;
  const struct {
    LayoutMetrics m;
    int width, height;
  } cases[] = {{LayoutMetrics{}, 540, 262}, {big, 922, 339}};
  // Each case lays the window out at exactly its minimum size, where a rounding slip would first
  // push a control past W or leave it empty.
  for (const auto& c : cases) {
    const WindowSize least = MinimumWindowSize(c.m);
    EXPECT_EQ(least.width, c.width);
    EXPECT_EQ(least.height, c.height);
    const MainWindowLayout l = LayoutMainWindow(least.width, least.height, c.m);
    for (const ControlEdges& control : l.controls) {
      const Edges& e = control.edges;
      if (e.left) EXPECT_GE(*e.left, 0) << control.id;
      if (e.right) EXPECT_LE(*e.right, l.W) << control.id;
      if (e.left && e.right) EXPECT_LT(*e.left, *e.right) << control.id;
      if (e.top && e.bottom) EXPECT_LT(*e.top, *e.bottom) << control.id;
    }
    // Nothing overlaps: the left re-read button ends before the right pane's controls, the log
    // list before the buttons, and the panes keep their least height.
    EXPECT_LT(*l.Find(kRereadLeft)->right, *l.Find(kRightSource)->left);
    EXPECT_LT(*l.Find(kRightSource)->right, *l.Find(kRereadRight)->left);
    EXPECT_LE(*l.Find(kRereadRight)->right, l.W - 2);
    EXPECT_LT(*l.Find(kLogList)->right, *l.Find(kViewButton)->left);
    // The log list may shrink to make room, but never below minLogWidth.
    EXPECT_GE(*l.Find(kLogList)->right, c.m.minLogWidth);
    EXPECT_LE(*l.Find(kRestartButton)->right, l.W - 2);
    EXPECT_GE(*l.Find(kLeftPane)->bottom - *l.Find(kLeftPane)->top, c.m.minPaneHeight);
  }
}

TEST(Layout, StoredRectanglesAreFittedToTheScreen) {
  const ScreenRect screen{0, 0, 1920, 1080};
  const WindowSize least{540, 262};
  const struct {
    // Stored edges arrive as 64-bit values, so the cases can give spans from INT32_MIN to
    // INT32_MAX and right edges left of left ones.
    int64_t left, right, top, bottom;
    ScreenRect available;
    int x, y, width, height;
  } cases[] = {
      {0, 624, 0, 446, screen, 0, 0, 624, 446},
      {0, 320, 0, 2000000, screen, 0, 0, 540, 1080},           // too narrow, far too high
      {5000, 5600, 5000, 5400, screen, 1320, 680, 600, 400},   // off the screen
      {-3000, -2400, -2000, -1600, screen, 0, 0, 600, 400},
      {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, screen, 0, 0, 1920, 1080},
      {INT32_MAX, INT32_MIN, 100, 50, screen, 1380, 100, 540, 262},  // negative sizes
      {0, 600, 0, 400, {1920, 0, 1280, 1024}, 1920, 0, 600, 400},   // a second screen
      {0, 600, 0, 400, {0, 0, 400, 300}, 0, 0, 540, 300},           // a screen smaller than that
  };
  for (const auto& c : cases) {
    // The cases show the order: the size is capped by the screen, then raised to the least size,
    // so 600 wide on a 400 wide screen ends at 540 while 400 high becomes 300, still above 262. A
    // window off the screen moves until it ends at the far edge, 1920 - 600 = 1320, and a reversed
    // width of 540 is pulled back to 1920 - 540 = 1380.
    const ScreenRect r = FitWindowRect(c.left, c.right, c.top, c.bottom, c.available, least);
    EXPECT_EQ(r.x, c.x) << c.left << "," << c.top;
    EXPECT_EQ(r.y, c.y) << c.left << "," << c.top;
    EXPECT_EQ(r.width, c.width) << c.left << "," << c.top;
    EXPECT_EQ(r.height, c.height) << c.left << "," << c.top;
  }
}

TEST(Layout, NameColumnWidthsLeaveHalf343And344Alone) {
  const struct {
    int width;  // half = (width - 8) / 2
    std::optional<int> file, seem;
  } cases[] = {
      {640, 132, 132},        // half 316
      {8 + 2 * 342, 132, 132},
      {8 + 2 * 343, _, _},
      {9 + 2 * 343, _, _},    // an odd width halves down
      {8 + 2 * 344, _, _},
      {8 + 2 * 345, 133, 132},
      {1288, 428, 132},       // half 640
  };
  // The table fits a file name column of half less 212, never under 132 (345 gives 133, 640 gives
  // 428), with the seem column at 132; half 343 and 344 give no value at all.
  for (const auto& c : cases) {
    const auto l = LayoutMainWindow(c.width, 600);
    EXPECT_EQ(NameColumnWidth(l, false), c.file) << c.width;
    EXPECT_EQ(NameColumnWidth(l, true), c.seem) << c.width;
  }
}

TEST(Splitter, MovesOnlyWhileBothSidesKeepTheirControls) {
  // Left pane from x = 3, right pane up to x = 800; a side needs its source list and re-read
  // button (155 + 85 + 5 = 245 pixels with the template's sizes).
  const struct {
    int x;
    bool stop;
  } cases[] = {{245, true}, {246, false}, {554, false}, {555, true}, {-5, true}};
  // A drag stops once x is 245 or less, or once the right side, 800 - x, is 245 or less: 555
  // leaves exactly 245.
  for (const auto& c : cases) EXPECT_EQ(DragSplitter(c.x, 3, 800).stop, c.stop) << c.x;

  // Only horizontal sides change: the right pane starts four pixels on at 304, its source list is
  // 155 wide and its re-read button 85 wide, one pixel apart.
  const auto moved = DragSplitter(300, 3, 800);
  const std::vector<ControlEdges> edges = {
      {kLeftPane, E(_, _, 300, _)},   {kLeftPath, E(_, _, 300, _)},
      {kRightPane, E(304, _, _, _)},  {kRightPath, E(304, _, _, _)},
      {kRightSource, E(304, _, 459, _)}, {kRereadRight, E(460, _, 545, _)}};
  EXPECT_EQ(moved.controls, edges);
  EXPECT_EQ(moved.leftNameWidth, std::nullopt);  // 297 wide
  // A name width is the pane width less 188, given only above 328: the right pane is 800 - 304 =
  // 496 wide, the left at x = 332 is 329 wide, and at 331 exactly 328 gets nothing.
  EXPECT_EQ(moved.rightNameWidth, 496 - 188);
  EXPECT_EQ(DragSplitter(332, 3, 800).leftNameWidth, 329 - 188);
  EXPECT_EQ(DragSplitter(331, 3, 800).leftNameWidth, std::nullopt);  // exactly 328
}

TEST(Splitter, RestoreBringsTheRightPaneBack) {
  // Restore puts the splitter 225 pixels left of the given width when less room than that is left,
  // and gives nothing from 225 on; 300 - 225 = 75.
  EXPECT_EQ(RestoreSplitter(800, 580), SplitterEdges(575));  // 220 pixels of room
  EXPECT_EQ(RestoreSplitter(800, 576), SplitterEdges(575));  // 224
  EXPECT_EQ(RestoreSplitter(800, 575), std::nullopt);        // 225
  EXPECT_EQ(RestoreSplitter(300, 310), SplitterEdges(75));   // wider than the window
}

TEST(Splitter, HitTestIsTheGapAboveThePanesBottom) {
  // Only x strictly between 316 and 318 with y above 339 hits; both gap edges and the bottom row
  // itself miss.
  EXPECT_TRUE(IsOnSplitter(317, 100, 316, 318, 339));
  EXPECT_FALSE(IsOnSplitter(315, 100, 316, 318, 339));
  EXPECT_FALSE(IsOnSplitter(318, 100, 316, 318, 339));
  EXPECT_FALSE(IsOnSplitter(317, 339, 316, 318, 339));
}

TEST(Enabling, RulesPerPaneAndKind) {
  constexpr Switch U = Switch::Unchanged, On = Switch::Enable, Off = Switch::Disable;
  const struct {
    int pane;
    PaneKind kind;
    EnablingRule rule;  // paths L R; buttons Attr View Edit NewF Del; menu 0 1 2 5 6
  } cases[] = {
      {0, PaneKind::Phone, {On, Off, On, On, U, On, On, On, Off, U, On, On}},
      {0, PaneKind::Seem, {On, Off, U, U, U, Off, Off, U, U, U, Off, Off}},
      {0, PaneKind::Local, {On, Off, Off, On, On, On, U, Off, On, U, On, On}},
      {1, PaneKind::Phone, {Off, On, On, On, Off, U, U, On, Off, Off, U, U}},
      {1, PaneKind::Seem, {Off, On, Off, On, On, U, U, Off, On, On, U, U}},
      {1, PaneKind::Local, {Off, On, Off, On, On, U, U, Off, On, On, U, U}},
  };
  // Each rule holds twelve switches in the order of the table's comment; Unchanged is a third
  // value beside Enable and Disable.
  for (const auto& c : cases) {
    const EnablingRule got = EnablingFor(c.pane, c.kind);
    EXPECT_EQ(got, c.rule) << "pane " << c.pane << " kind " << static_cast<int>(c.kind);
    // No pane or kind gives the SeemFunc button anything but Unchanged.
    EXPECT_EQ(got.Button(kSeemFuncButton), U);
  }
  // Attributes is never offered while a local pane is active.
  for (int pane : {0, 1}) {
    EXPECT_EQ(EnablingFor(pane, PaneKind::Local).Button(kAttributesButton), Off);
    EXPECT_EQ(EnablingFor(pane, PaneKind::Local).MenuItem(kContextAttribute), Off);
  }
}

TEST(ColumnClicks, SortStateMachine) {
  SortState s;  // state 0, key 3
  const struct {
    int column;
    bool sorts;
    int mode, image0, image1;
    SortState after;
  } steps[] = {
      {0, true, 4, kHeaderDescending, kHeaderNone, {0, 4}},
      {0, true, 3, kHeaderAscending, kHeaderNone, {0, 3}},
      {1, true, 1, kHeaderNone, kHeaderAscending, {1, 3}},
      {1, true, 2, kHeaderNone, kHeaderDescending, {2, 3}},
      {1, true, 1, kHeaderNone, kHeaderAscending, {1, 3}},
      {0, true, 4, kHeaderDescending, kHeaderNone, {1, 4}},
      {2, false, 0, kHeaderNone, kHeaderNone, {1, 4}},
  };
  // Column 1 clicks move the first field to 1 ascending, then 2 descending, then back to 1; column
  // 0 clicks swap the key between 3 ascending and 4 descending and keep the first field. A sorting
  // click's mode is the new value, only the clicked column's header shows an arrow, and column 2
  // does not sort and keeps the state.
  int n = 0;
  for (const auto& step : steps) {
    const ColumnClick c = OnColumnClick(s, step.column);
    EXPECT_EQ(c.sorts, step.sorts) << "step " << n;
    if (step.sorts) {
      EXPECT_EQ(c.mode, step.mode) << "step " << n;
      EXPECT_EQ(c.column0Image, step.image0) << "step " << n;
      EXPECT_EQ(c.column1Image, step.image1) << "step " << n;
    }
    EXPECT_EQ(c.next, step.after) << "step " << n;
    s = c.next;
    ++n;
  }
  EXPECT_EQ(OnColumnClick({0, 0}, 0).mode, 3);  // no key yet: ascending
}

TEST(ParentFolder, OnlyBelowTheTop) {
  const struct {
    PaneKind kind;
    const char* path;
    SeemsPaneMode mode;
    bool allowed;
  } cases[] = {
      {PaneKind::Phone, "P2k:/", SeemsPaneMode::SeemList, false},
      {PaneKind::Phone, "P2k:/a/", SeemsPaneMode::SeemList, true},
      {PaneKind::Phone, "", SeemsPaneMode::SeemList, false},
      {PaneKind::Local, "/", SeemsPaneMode::SeemList, false},
      {PaneKind::Local, "//", SeemsPaneMode::SeemList, false},
      {PaneKind::Local, "", SeemsPaneMode::SeemList, false},
      {PaneKind::Local, "/ab", SeemsPaneMode::SeemList, true},
      {PaneKind::Local, "/home/me", SeemsPaneMode::SeemList, true},
      {PaneKind::Seem, "P2k:/seems/", SeemsPaneMode::SeemList, false},
      {PaneKind::Seem, "P2k:/seems/0032", SeemsPaneMode::Records, true},
  };
  // The top of each kind is refused: the phone root, any empty path, a local path of only slashes,
  // and the seem list itself; a seem pane showing records may go up.
  for (const auto& c : cases)
    EXPECT_EQ(ParentFolderAllowed(c.kind, c.path, c.mode), c.allowed) << c.path;
}

TEST(Commands, EveryIdReachesItsAction) {
  const struct {
    int id;
    Command command;
  } cases[] = {
      {kMenuView, Command::View},           {kViewButton, Command::View},
      {kMenuAttribute, Command::Attributes}, {kMenuEdit, Command::Edit},
      {kMenuCopy, Command::Copy},           {kMenuSeemFunc, Command::SeemFunctions},
      {kMenuSeemFunctions, Command::SeemFunctions}, {kMenuNewFolder, Command::NewFolder},
      {kMenuDelete, Command::Delete},       {kMenuRestart, Command::RestartPhone},
      {kRestartButton, Command::RestartPhone}, {kMenuExit, Command::Close},
      {kCloseKey, Command::Close},          {kTabKey, Command::SwitchPanes},
      {kParentKey, Command::ParentFolder},  {kTesterKey, Command::UsbTester},
      {kMenuDiscoverNumbers, Command::DiscoverNumbers}, {kMenuSeemManager, Command::SeemManager},
      {kMenuOptions, Command::Options},     {kMenuAbout, Command::About},
      {kMenuSwitchToAt, Command::SwitchToAt}, {kMenuAddFavourite, Command::AddFavourite},
      {kMenuDeleteFavourite, Command::DeleteFavourite}, {kMenuMove, Command::Move},
      {kMenuRename, Command::Rename}, {kMenuDeleteForGood, Command::DeleteForGood},
      {4242, Command::None},
  };
  // Pane 0 is passed throughout; only the re-read key is checked with both panes, and an ID no
  // table knows gives None.
  for (const auto& c : cases) EXPECT_EQ(CommandFor(c.id, 0), c.command) << c.id;
  EXPECT_EQ(CommandFor(kRereadKey, 0), Command::RereadLeft);
  EXPECT_EQ(CommandFor(kRereadKey, 1), Command::RereadRight);
  EXPECT_EQ(ButtonForMenu(kMenuView), kViewButton);
  EXPECT_EQ(ButtonForMenu(kMenuRestart), std::nullopt);  // runs its action directly

  // Every accelerator and every menu item leads somewhere, and no command ID is used twice.
  for (const auto& a : Accelerators()) EXPECT_NE(CommandFor(a.commandId, 0), Command::None) << a.commandId;
  std::set<int> ids;
  // MainMenu is one flat list; popup nodes are skipped, so each remaining item must reach a
  // command and no two share an ID.
  for (const auto& node : MainMenu()) {
    if (node.popup) continue;
    EXPECT_NE(CommandFor(node.id, 0), Command::None) << node.text;
    EXPECT_TRUE(ids.insert(node.id).second) << node.text;
  }
}

TEST(Commands, MenuTextsAndContextMenu) {
  const auto menu = MainMenu();
  // ContextMenuNode is an index into that flat list, and its items find it through their parent
  // index.
  const MenuNode& context = menu[static_cast<size_t>(ContextMenuNode())];
  EXPECT_EQ(context.id, kMenuCommandPopup);
  std::vector<std::string> contextItems;
  for (const auto& node : menu)
    if (node.parent == ContextMenuNode()) contextItems.emplace_back(node.text);
  EXPECT_EQ(contextItems, (std::vector<std::string>{"F2 - &Attribute", "F3 - &View", "F4 - &Edit",
                                                    "F5 - &Copy", "F6 - &SeemFunc", "F7 - &NewFolder",
                                                    "F8 - &Delete", "F9 - &Restart phone",
                                      "Shift+F6 - Re&name", "Shift+F8 - Delete for &good"}));
  // The positions the enabling rules name.
  EXPECT_EQ(contextItems[kContextAttribute], "F2 - &Attribute");
  EXPECT_EQ(contextItems[kContextNewFolder], "F7 - &NewFolder");
  EXPECT_EQ(contextItems[kContextDelete], "F8 - &Delete");
}

TEST(Commands, CaptionsAndTooltipsFromTheCatalogue) {
  MessageCatalogue catalogue;
  // The catalogue is read from the source tree's resources; 0 means it loaded.
  ASSERT_EQ(catalogue.LoadMessageCatalogue(testsupport::SourceDir() / "brasspane/resources"), 0);
  // Both re-read buttons share one caption message, and a key with no button has no caption.
  EXPECT_EQ(ButtonCaption(kRereadLeft, catalogue), catalogue.MessageText(90));
  EXPECT_EQ(ButtonCaption(kRereadRight, catalogue), catalogue.MessageText(90));
  EXPECT_EQ(ButtonCaption(kDeleteButton, catalogue), catalogue.MessageText(98));
  EXPECT_EQ(ButtonCaption(kCloseKey, catalogue), std::nullopt);
  EXPECT_EQ(TooltipText(kTesterKey, catalogue), catalogue.MessageText(116));
  EXPECT_EQ(TooltipText(kLeftPath, catalogue), catalogue.MessageText(71));
  EXPECT_EQ(TooltipText(kRightPath, catalogue), catalogue.MessageText(71));
  EXPECT_EQ(TooltipText(1865, catalogue), catalogue.MessageText(134));
  // A control without a tooltip gets an empty string, while a missing caption is an empty
  // optional.
  EXPECT_EQ(TooltipText(kStatusBar, catalogue), "");
  // Every control with a caption is a button of the window.
  for (const auto& c : MainWindowControls())
    if (CaptionMessage(c.id)) {
      // CaptionMessage gives a message number only for buttons, so no other kind of control takes
      // a caption from the catalogue.
      EXPECT_EQ(c.kind, ControlKind::Button) << c.id;
    }
}

}  // namespace
}  // namespace brasspane
