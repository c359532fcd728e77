// One pane of the main window: its file list (a report list with the name, size and third
// columns) and the controls above it (the source list, the path field and Re-Read), together with
// everything the pane shows: its source, its folder, its items and their order. The main window
// lays the controls out and sends each command to the pane it concerns; a pane never looks at the
// other pane's state.
#pragma once

#include <QTableWidget>
#include <string>
#include <vector>

#include "brasspane/panes/pane_item.h"
#include "brasspane/panes/sorting.h"
#include "brasspane/window/rules.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace brasspane {

class MainWindow;

// Text of the phone or of file names for the screen: UTF-8 where the bytes are UTF-8, otherwise
// Windows-1251 (the single-byte names these phones keep). The bytes themselves never come back
// from what is shown.
QString DisplayText(const std::string& bytes);
// The bytes of a phone path the person edited, starting from `original`: every part between "/"
// that still shows as it did keeps its bytes (a Windows-1251 folder stays that folder), a part
// typed anew is taken as UTF-8, the way local names go to the phone.
std::string EditedPhonePath(const QString& edited, const std::string& original);

class Pane : public QTableWidget {
  Q_OBJECT

 public:
  // `side` 0 is the left pane, 1 the right one. The controls are made as children of `client`.
  Pane(MainWindow& window, int side, QWidget* client);

  // The side (0 left, 1 right): the enabling rules, the keys and the stored settings are by side.
  int Side() const { return side_; }
  QComboBox* SourceList() const { return source_; }
  QLineEdit* PathField() const { return path_; }
  QPushButton* RereadButton() const { return reread_; }
  void SetBackground(const QPixmap& picture);

  // --- What the pane shows ------------------------------------------------------------------
  int SourceEntry() const { return sourceEntry_; }
  PaneKind Kind() const { return PaneKindOf(sourceEntry_); }
  // The pane's path as bytes: a local folder, "P2k:" and a phone folder, or the seems' path.
  const std::string& PathText() const { return pathText_; }
  // The phone folder ("/" or "/a/mobile/").
  const std::string& PhoneFolder() const { return phoneFolder_; }
  // The phone volume of the phone folder ('a' for "/a/mobile/"), else the chosen slot's.
  char Volume() const;
  SeemsPaneMode SeemsMode() const { return seemsMode_; }
  const std::vector<PaneItem>& Items() const { return items_; }
  // The marked rows (the selection), in list order.
  std::vector<int> SelectedRows() const;
  // The rows a command works on: the marked rows, or the cursor row when none is marked.
  std::vector<int> RowsToWorkOn() const;
  // "3 files, 12345 bytes marked" ("" when nothing is marked).
  std::string MarkedSummary() const;
  const SortState& Sort() const { return sort_; }

  // --- What the pane does -------------------------------------------------------------------
  // The first source at start-up: `storedPath` when it is a folder, else the entry's folder.
  void Start(int entry, const std::string& storedPath);
  // Shows a source list entry: a local drive or favourite, a phone volume or the seems.
  void SelectSource(int entry);
  // Re-Read (and Ctrl+R): the folder the pane shows is read again: a phone folder from the
  // phone, a local folder from the disk, the seems or a seem's records from the phone.
  void ReRead();
  // Shows the local folder `folder` (a pane on the phone or the seems turns into a local pane).
  // False when it is no folder that can be entered; the pane is then unchanged.
  bool OpenLocalFolder(const std::string& folder);
  // Makes the pane a phone pane on the first slot and lists it from the phone.
  void ShowPhone();
  void FillLocal();
  // Lists the phone folder (from the volume's list, loaded from the phone when it is stale). With
  // no phone the pane falls back to a local folder.
  void FillPhone();
  void FillSeems();
  // The records of a seem ("0032") from the phone.
  void ListRecords(const std::string& seem);
  // Opens row `row`: into a folder or a seem, or the file with its program.
  void Open(int row);
  // Backspace: the ".." row, where the pane has one.
  void OpenParent();
  // A click on column `column`'s header.
  void SortBy(int column);
  // Marks: Insert toggles the cursor row's mark and steps down, Space toggles it; the keypad's
  // "+" and "-" mark and unmark the files matching a pattern, "*" inverts the files' marks.
  void ToggleMark(int row);
  void MarkRows(const std::vector<int>& rows, bool mark);
  void InvertMarks();
  // Moves the cursor to a row; the marks stay as they are.
  void SetCursorRow(int row);
  // Shift+F6: an editor over the name of the cursor row; Enter asks for the rename
  // (RenameRequested), Escape leaves the name as it was.
  void StartRename();
  // Whether this pane is the one commands act on (its cursor row is drawn as active).
  bool IsActivePane() const;
  // The columns' widths for the name column's layout width.
  void FitColumns(int nameColumnWidth);

 signals:
  void Touched(Pane* pane);  // any key or click: the pane becomes the active one
  void Activated(Pane* pane);  // an item was opened
  void MarksChanged(Pane* pane);
  // The name typed over row `row` (the rename has not happened yet).
  void RenameRequested(Pane* pane, int row, const QString& newName);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  // The cursor moves without touching the marks; Ctrl and Shift mark as everywhere; a plain
  // click moves the cursor and clears the marks.
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;
  void focusInEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void SetPathText(const std::string& text);
  bool EnterSource(int entry);
  void FallBackToLocal();
  void SetThirdColumnTitle(int message);
  void ShowItems();
  void SortAndShow();
  void AskPatternAndMark(bool mark);

  MainWindow& window_;
  const int side_;
  QComboBox* source_ = nullptr;
  QLineEdit* path_ = nullptr;
  QPushButton* reread_ = nullptr;

  int sourceEntry_ = kFallbackSourceEntry;
  std::string pathText_;  // as bytes (phone paths are single-byte text)
  std::string phoneFolder_ = "/";
  SeemsPaneMode seemsMode_ = SeemsPaneMode::SeemList;
  std::string seemText_;  // the seem whose records are shown
  std::vector<PaneItem> items_;
  int lastItem_ = 0;
  SortState sort_;
};

}  // namespace brasspane
