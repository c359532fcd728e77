// One pane of the main window: a report list with the name, size and third columns.
#pragma once

#include <QTableWidget>

namespace brasspane {

class PaneView : public QTableWidget {
  Q_OBJECT

 public:
  explicit PaneView(int paneIndex, QWidget* parent = nullptr);
  int PaneIndex() const { return pane_; }
  void SetBackground(const QPixmap& picture);

 signals:
  void ItemActivated(int pane, int row);
  void ColumnClicked(int pane, int column);
  void Touched(int pane);  // any notification: the pane becomes the active one

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  int pane_;
};

}  // namespace brasspane
