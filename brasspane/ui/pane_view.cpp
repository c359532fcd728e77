/*
 * PaneView is one pane's three-column table, and it sends its input out as signals carrying the
 * pane's index. Every key press, mouse press, double click and header click first emits Touched,
 * so listeners can make this pane the active one before the input is handled. Enter, Return and a
 * double click on a row emit ItemActivated with that row instead of going through the table's own
 * handling. NoEditTriggers means cells open an editor only when code calls edit().
 */
#include "brasspane/ui/pane_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace brasspane {

PaneView::PaneView(int paneIndex, QWidget* parent) : QTableWidget(0, 3, parent), pane_(paneIndex) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setWordWrap(false);
  setTabKeyNavigation(false);
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(18);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setStretchLastSection(true);
  horizontalHeader()->setSectionsClickable(true);
  setColumnWidth(0, 140);
  setColumnWidth(1, 68);
  setColumnWidth(2, 120);
  setIconSize(QSize(16, 16));
  setAcceptDrops(true);
  // Touched is emitted before ColumnClicked, so with direct connections the pane is already active
  // when the column handler runs.
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    emit Touched(pane_);
    emit ColumnClicked(pane_, column);
  });
}

void PaneView::SetBackground(const QPixmap& picture) {
  QPalette p = palette();
  QBrush brush(picture);
  // Tiled with offsets of half a tile in both directions.
  brush.setTransform(QTransform::fromTranslate(picture.width() / 2.0, picture.height() / 2.0));
  // Both Base and AlternateBase get the picture, so alternating row colours would not break the
  // tiling.
  p.setBrush(QPalette::Base, brush);
  p.setBrush(QPalette::AlternateBase, brush);
  setPalette(p);
  // The viewport fills itself with the Base brush, so the picture shows behind and below the rows.
  viewport()->setAutoFillBackground(true);
}

void PaneView::keyPressEvent(QKeyEvent* event) {
  emit Touched(pane_);
  // Enter is consumed here and never reaches QTableWidget. With no current row (-1, for example an
  // empty list) nothing is emitted.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (currentRow() >= 0) emit ItemActivated(pane_, currentRow());
    return;
  }
  QTableWidget::keyPressEvent(event);
}

void PaneView::mousePressEvent(QMouseEvent* event) {
  emit Touched(pane_);
  QTableWidget::mousePressEvent(event);
}

void PaneView::mouseDoubleClickEvent(QMouseEvent* event) {
  emit Touched(pane_);
  // The base handler is not called. A double click below the last row gives an invalid index, so
  // it only activates the pane.
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid()) emit ItemActivated(pane_, index.row());
}

void PaneView::focusInEvent(QFocusEvent* event) {
  QTableWidget::focusInEvent(event);
}

}  // namespace brasspane
