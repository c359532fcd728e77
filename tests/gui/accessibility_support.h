// What the accessibility tests of both programs check on a window: that a screen reader finds a
// name for every control it shows, and that Tab goes through the controls in the order of the
// layout and comes back.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "common/accessible.h"

namespace testsupport {

// Shows `window` (when it is not shown yet), lets it settle and lists its unnamed controls.
inline std::vector<std::string> UnnamedControlsOf(QWidget* window) {
  if (!window->isVisible()) window->show();
  QApplication::processEvents();
  return common::UnnamedControls(window);
}

// The widgets Tab reaches, in order, starting at `first` and pressing Tab until the focus comes
// back to it (at most `limit` presses). The sequence ends early at a control that keeps the
// focus (a trap).
inline std::vector<QWidget*> TabCycle(QWidget* first, int limit = 60) {
  std::vector<QWidget*> seen;
  first->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  QWidget* at = QApplication::focusWidget();
  if (!at) return seen;
  seen.push_back(at);
  for (int i = 0; i < limit; ++i) {
    QTest::keyClick(at, Qt::Key_Tab);
    QWidget* next = QApplication::focusWidget();
    if (!next || next == seen.front()) break;
    if (next == at) {  // Tab did not leave this control
      seen.push_back(next);
      break;
    }
    seen.push_back(next);
    at = next;
  }
  return seen;
}

inline std::string Describe(const QWidget* w) {
  return w->objectName().toStdString() + " (" + w->metaObject()->className() + ") \"" +
         common::AccessibleNameOf(const_cast<QWidget*>(w)).toStdString() + "\"";
}

// Tab follows the layout: each step goes down, or right within the row, or over to a column
// further right; once around the cycle, only the step from the last control back to the first
// may go up and to the left. Returns the steps that break the order when there are more.
inline std::vector<std::string> StepsAgainstTheLayout(const std::vector<QWidget*>& cycle) {
  std::vector<std::string> wrong;
  for (size_t i = 0; i < cycle.size() && cycle.size() > 1; ++i) {
    const QWidget* a = cycle[i];
    const QWidget* b = cycle[(i + 1) % cycle.size()];
    const QRect ra(a->mapTo(a->window(), QPoint(0, 0)), a->size());
    const QRect rb(b->mapTo(b->window(), QPoint(0, 0)), b->size());
    const bool below = rb.top() >= ra.top() + ra.height() / 2;
    const bool sameRowRight =
        rb.top() < ra.bottom() && rb.bottom() > ra.top() && rb.left() >= ra.left();
    const bool nextColumn = rb.left() >= ra.right() - 1;
    if (!below && !sameRowRight && !nextColumn) wrong.push_back(Describe(a) + " -> " + Describe(b));
  }
  if (wrong.size() <= 1) wrong.clear();
  return wrong;
}

// The focusable, shown and enabled controls of a window that Tab should reach.
inline std::vector<QWidget*> TabStops(QWidget* window) {
  std::vector<QWidget*> out;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->window() != window || !w->isVisibleTo(window) || !w->isEnabled()) continue;
    if (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy()) continue;
    out.push_back(w);
  }
  return out;
}

// The stops that Tab did not reach. Radio buttons that switch each other are one stop (the
// arrow keys move between them).
inline std::vector<std::string> NotReached(const std::vector<QWidget*>& stops,
                                           const std::vector<QWidget*>& cycle) {
  auto reached = [&](QWidget* w) { return std::find(cycle.begin(), cycle.end(), w) != cycle.end(); };
  auto grouped = [](QWidget* a, QWidget* b) {
    auto* ra = qobject_cast<QAbstractButton*>(a);
    auto* rb = qobject_cast<QAbstractButton*>(b);
    return ra && rb && ra->autoExclusive() && rb->autoExclusive() &&
           a->parentWidget() == b->parentWidget();
  };
  std::vector<std::string> out;
  for (QWidget* w : stops) {
    bool ok = reached(w);
    for (QWidget* other : stops) ok = ok || (grouped(w, other) && reached(other));
    if (!ok) out.push_back(Describe(w));
  }
  return out;
}

// Pixels of an image within a few steps of `colour`.
inline int PixelsOf(const QImage& image, const QColor& colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
              std::abs(c.blue() - colour.blue()) < 40)
        ++n;
    }
  return n;
}

}  // namespace testsupport
