// Windows that fit the screen they open on. On a small or highly scaled screen (1366x768 at
// 200 % leaves 683x384 for windows) a dialog is never taller or wider than the room: the part
// that does not fit scrolls, and its buttons stay in view.
#pragma once

#include <QScrollArea>

class QRect;
class QWidget;

namespace common {

// A frameless scroll area around `content` that asks for the content's whole size (a plain one
// asks for at most 24 lines) and may shrink below it, scrolling then (sideways only where the
// horizontal scroll bar is not turned off). It takes no focus itself;
// the control that gets the focus is scrolled into view.
class ScrollingPart : public QScrollArea {
 public:
  ScrollingPart(QWidget* content, QWidget* parent);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Sizes the top-level `window` (the size it was given, else its size hint) to fit `area` less
// `frame` (the window manager's title bar and borders), never below its layout's minimum; a
// window that is shown or placed is moved as far as needed to lie inside the area.
void FitIntoArea(QWidget* window, const QRect& area, const QSize& frame);
// FitIntoArea with the available part of the window's screen and its frame (room for a title bar
// while the window manager has not framed it yet); a window not shown yet is fitted when it is.
void FitToScreen(QWidget* window);

}  // namespace common
