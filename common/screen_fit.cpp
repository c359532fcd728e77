#include "common/screen_fit.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

namespace common {

ScrollingPart::ScrollingPart(QWidget* content, QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setFocusPolicy(Qt::NoFocus);
  setWidget(content);
}

QSize ScrollingPart::minimumSizeHint() const {
  QSize least = QScrollArea::minimumSizeHint();
  // Without a horizontal scroll bar the content keeps its least width, beside the vertical one.
  if (widget() && horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
    least.setWidth(widget()->minimumSizeHint().expandedTo(widget()->minimumSize()).width() +
                   style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
  return least;
}

bool ScrollingPart::eventFilter(QObject* watched, QEvent* event) {
  // The content's size changed (polished, a line added): the window's layout asks again.
  if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
  return QScrollArea::eventFilter(watched, event);
}

QSize ScrollingPart::sizeHint() const {
  QSize size = widget() ? widget()->sizeHint() : QSize(0, 0);
  // Wrapped texts take the height they need at that width.
  if (widget() && widget()->hasHeightForWidth())
    size.setHeight(std::max(size.height(), widget()->heightForWidth(size.width())));
  // Room for a scroll bar, so that the content keeps its width when the window is cut short.
  size.rwidth() += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  return size;
}

void FitIntoArea(QWidget* window, const QRect& area, const QSize& frame) {
  const QSize room(std::max(1, area.width() - frame.width()), std::max(1, area.height() - frame.height()));
  const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
  // The size the window was given, else the one its layout asks for.
  const QSize wanted = window->testAttribute(Qt::WA_Resized) ? window->size() : window->sizeHint();
  window->resize(wanted.boundedTo(room).expandedTo(least));
  // A window that has its place keeps as much of it as lets it lie inside the area.
  if (!window->isVisible() && !window->testAttribute(Qt::WA_Moved)) return;
  const QPoint at = window->pos();
  const int lastX = area.x() + area.width() - window->width() - frame.width();
  const int lastY = area.y() + area.height() - window->height() - frame.height();
  const QPoint inside(std::max(area.x(), std::min(at.x(), lastX)), std::max(area.y(), std::min(at.y(), lastY)));
  if (inside != at) window->move(inside);
}

namespace {

// Fits its window once, when it is shown: only then are the sizes those the style draws.
class FitWhenShown : public QObject {
 public:
  explicit FitWhenShown(QWidget* window) : QObject(window) { window->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched == parent()) {
      auto* window = static_cast<QWidget*>(parent());
      window->removeEventFilter(this);
      // The layouts that showing (polishing) changed are laid out again first.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      FitToScreen(window);
      deleteLater();
    }
    return false;
  }
};

}  // namespace

void FitToScreen(QWidget* window) {
  if (!window->isVisible()) {
    new FitWhenShown(window);
    return;
  }
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QSize frame = window->frameGeometry().size() - window->size();
  // Not framed yet: a title bar is about two lines of text high.
  if (frame.height() <= 0) frame = QSize(8, 2 * window->fontMetrics().height() + 8);
  FitIntoArea(window, screen->availableGeometry(), frame);
}

}  // namespace common
