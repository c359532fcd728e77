/*
 * Shows one side of the two-pane file manager in a three-column QTableWidget and fills it from a
 * local folder, a phone volume's file list or the seems, all kept in `items_` with `pathText_`,
 * `phoneFolder_` and `sourceEntry_` saying where they came from. Each Fill method replaces
 * `items_` and ends in SortAndShow, which sorts, rebuilds the rows, clears the marks and puts the
 * cursor back on `lastItem_`. Marks are the view's selection, while the cursor is the current
 * index: selectionCommand keeps plain keys and drags from marking. Source choices, Re-Read and
 * Open route through EnterSource and FallBackToLocal, so a pane that cannot show its source shows
 * a local folder instead.
 */
#include "brasspane/ui/pane.h"

#include <unistd.h>

#include <QComboBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <filesystem>

#include <QApplication>
#include <QItemSelectionModel>

#include "brasspane/panes/local_pane.h"
#include "brasspane/panes/marks.h"
#include "brasspane/panes/phone_pane.h"
#include "brasspane/panes/seems_pane.h"
#include "brasspane/ui/accessible_names.h"
#include "brasspane/ui/images.h"
#include "brasspane/ui/main_window.h"
#include "brasspane/ui/pane_rows.h"
#include "brasspane/ui/questions.h"
#include "common/cp1251.h"

namespace brasspane {
namespace fs = std::filesystem;

// A stateless decoder reports an error for any invalid sequence, so a name is shown as UTF-8 only
// when all its bytes are valid UTF-8; otherwise the whole name is decoded as Windows-1251, never a
// mix. Empty bytes decode to an empty text without error.
QString DisplayText(const std::string& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError()) return text;
  return QString::fromStdString(common::DecodeCp1251(bytes));
}

Pane::Pane(MainWindow& window, int side, QWidget* client)
    : QTableWidget(0, 3, client), window_(window), side_(side) {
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
  // Every column is drawn and edited through this delegate, including the rename editor that
  // StartRename looks for.
  setItemDelegate(MakePaneDelegate(this));
  // The marks are the selection, so any change to it, by key, mouse or MarkRows, is reported as a
  // marks change.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { emit MarksChanged(this); });
  // Moving the cursor touches no selection, so the viewport is repainted here to redraw the old
  // and new cursor rows.
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { viewport()->update(); });
  // The pane becomes the active one before it sorts, so a header click counts as a touch like any
  // key or click.
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    emit Touched(this);
    SortBy(column);
  });

  // The source list, path field and Re-Read button are children of `client`, not of the table, so
  // the main window can place them above it.
  source_ = new QComboBox(client);
  source_->setIconSize(QSize(16, 16));
  // `activated` fires on the person's choice, also when the same entry is chosen again, but not
  // when code calls setCurrentIndex, so the setCurrentIndex calls below never re-enter
  // SelectSource.
  connect(source_, QOverload<int>::of(&QComboBox::activated), this,
          [this](int index) { SelectSource(index); });
  path_ = new QLineEdit(client);
  path_->setReadOnly(true);
  reread_ = new QPushButton(client);
  reread_->setFocusPolicy(Qt::NoFocus);
}

void Pane::SetBackground(const QPixmap& picture) {
  QPalette p = palette();
  QBrush brush(picture);
  // Tiled with offsets of half a tile in both directions.
  brush.setTransform(QTransform::fromTranslate(picture.width() / 2.0, picture.height() / 2.0));
  p.setBrush(QPalette::Base, brush);
  // AlternateBase gets the same brush so alternating rows, if turned on, do not break the picture.
  p.setBrush(QPalette::AlternateBase, brush);
  setPalette(p);
  viewport()->setAutoFillBackground(true);
}

// The original is split on every '/', keeping empty parts: "/a/mobile/" gives "", "a", "mobile",
// "". Typed "/a/new" keeps the bytes of "" and "a" and takes "new" as UTF-8, giving "/a/new".
// Parts are matched by position only, so a part inserted earlier in the path moves later parts
// onto other positions, where each is kept only if it shows the same as the original part at that
// position.
std::string EditedPhonePath(const QString& edited, const std::string& original) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t slash = original.find('/', start);
    parts.push_back(original.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  const QStringList typed = edited.split('/');
  std::string out;
  for (qsizetype i = 0; i < typed.size(); ++i) {
    if (i) out += '/';
    const size_t at = static_cast<size_t>(i);
    if (at < parts.size() && DisplayText(parts[at]) == typed[i]) out += parts[at];
    else out += typed[i].toStdString();
  }
  return out;
}

// --- Input ----------------------------------------------------------------------------------

void Pane::keyPressEvent(QKeyEvent* event) {
  // Any key, handled here or not, first makes this pane the active one.
  emit Touched(this);
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (currentRow() >= 0) {
      Open(currentRow());
      emit Activated(this);
    }
    return;
  }
  // Only Shift, Ctrl and Alt count, so the keypad modifier that comes with the keypad's "+", "-"
  // and "*" does not stop them from reaching the switch.
  const Qt::KeyboardModifiers mods =
      event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (mods == Qt::NoModifier) {
    switch (event->key()) {
      case Qt::Key_Insert: {  // mark and step down
        const int row = currentRow();
        if (row < 0) return;
        ToggleMark(row);
        // On the last row the mark toggles and the cursor stays.
        if (row + 1 < rowCount()) SetCursorRow(row + 1);
        return;
      }
      case Qt::Key_Space:
        if (currentRow() >= 0) ToggleMark(currentRow());
        return;
      case Qt::Key_Plus:
        AskPatternAndMark(true);
        return;
      case Qt::Key_Minus:
        AskPatternAndMark(false);
        return;
      case Qt::Key_Asterisk:
        InvertMarks();
        return;
      default:
        break;
    }
  }
  // Other keys, arrows included, go to the table; selectionCommand keeps their cursor moves from
  // changing the marks.
  QTableWidget::keyPressEvent(event);
}

QItemSelectionModel::SelectionFlags Pane::selectionCommand(const QModelIndex& index,
                                                           const QEvent* event) const {
  // A null event (a programmatic cursor move) gets the table's usual flags.
  if (event) {
    // Events that carry no modifiers count as unmodified.
    const auto* input = dynamic_cast<const QInputEvent*>(event);
    const Qt::KeyboardModifiers mods = input ? input->modifiers() : Qt::NoModifier;
    const bool marking = mods & (Qt::ShiftModifier | Qt::ControlModifier);
    switch (event->type()) {
      case QEvent::KeyPress:
        if (!marking) return QItemSelectionModel::NoUpdate;
        break;
      case QEvent::MouseButtonPress:
        // A plain click clears all marks without marking the clicked row; the cursor still moves
        // to it.
        if (!marking) return QItemSelectionModel::Clear;
        break;
      case QEvent::MouseMove:
      case QEvent::MouseButtonRelease:
        // Dragging or releasing without Shift or Ctrl marks nothing.
        if (!marking) return QItemSelectionModel::NoUpdate;
        break;
      default:
        break;
    }
  }
  return QTableWidget::selectionCommand(index, event);
}

void Pane::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  // The viewport's width sets the room FitColumns shares out, so every resize fits the columns
  // again.
  FitColumns(window_.NameColumnWidth());  // the titles stay whole at every width
}

void Pane::focusInEvent(QFocusEvent* event) {
  QTableWidget::focusInEvent(event);
  // The whole viewport is repainted, not only the current cell, when the focus comes and goes.
  viewport()->update();
}

void Pane::focusOutEvent(QFocusEvent* event) {
  QTableWidget::focusOutEvent(event);
  viewport()->update();
}

// --- Marks ----------------------------------------------------------------------------------

bool Pane::IsActivePane() const { return &window_.Active() == this; }

void Pane::SetCursorRow(int row) {
  if (row < 0 || row >= rowCount()) return;
  // NoUpdate moves the current index without selecting, so marks stay as they are; rows out of
  // range are ignored above.
  selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::NoUpdate);
  scrollTo(model()->index(row, 0));
}

void Pane::ToggleMark(int row) {
  // Bounds are checked against `items_`, the list the rows were built from.
  if (row < 0 || row >= static_cast<int>(items_.size())) return;
  // Toggle with Rows flips the mark of the whole row, all three columns.
  if (items_[static_cast<size_t>(row)].name == kParentName) return;  // ".." is never marked
  selectionModel()->select(model()->index(row, 0),
                           QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

void Pane::MarkRows(const std::vector<int>& rows, bool mark) {
  // All rows go into one selection so one select call emits a single selectionChanged, hence one
  // MarksChanged, however many rows there are; rows out of range are dropped.
  QItemSelection selection;
  for (int row : rows)
    if (row >= 0 && row < rowCount())
      selection.select(model()->index(row, 0), model()->index(row, columnCount() - 1));
  selectionModel()->select(selection, (mark ? QItemSelectionModel::Select
                                            : QItemSelectionModel::Deselect) |
                                          QItemSelectionModel::Rows);
}

void Pane::InvertMarks() {
  QItemSelection selection;
  // Only the rows FileRows picks from the items are toggled; the others keep their marks.
  for (int row : FileRows(items_))
    if (row < rowCount()) selection.select(model()->index(row, 0), model()->index(row, columnCount() - 1));
  selectionModel()->select(selection, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

void Pane::AskPatternAndMark(bool mark) {
  const auto pattern = AskPattern(mark ? "Mark files" : "Unmark files",
                                  mark ? "Mark the files whose names match:"
                                       : "Unmark the files whose names match:",
                                  this);
  // A cancelled or empty pattern marks and unmarks nothing.
  if (!pattern || pattern->isEmpty()) return;
  MarkRows(FileRowsMatching(items_, pattern->toStdString()), mark);
}

std::vector<int> Pane::RowsToWorkOn() const {
  // The shared helper picks the marked rows or the cursor row; rows beyond the items and ".." are
  // then dropped, so the result can be empty, as with the cursor on ".." and nothing marked.
  std::vector<int> rows = brasspane::RowsToWorkOn(SelectedRows(), currentRow());
  // ".." is a way up, never an item to work on.
  std::erase_if(rows, [this](int row) {
    return row < 0 || row >= static_cast<int>(items_.size()) ||
           items_[static_cast<size_t>(row)].name == kParentName;
  });
  return rows;
}

std::string Pane::MarkedSummary() const {
  std::vector<const PaneItem*> marked;
  for (int row : SelectedRows())
    if (row >= 0 && row < static_cast<int>(items_.size())) marked.push_back(&items_[static_cast<size_t>(row)]);
  return MarkedSummaryText(marked);
}

void Pane::StartRename() {
  const int row = currentRow();
  if (row < 0 || row >= static_cast<int>(items_.size())) return;
  if (items_[static_cast<size_t>(row)].name == kParentName) return;
  // The ".." row and seem panes have no name to rename.
  if (Kind() == PaneKind::Seem) return;  // seems have numbers, not names
  setFocus();
  // editItem opens the editor even though the table's edit triggers are off; those triggers only
  // keep clicks and keys from opening it.
  editItem(item(row, 0));
  // The name without its extension is selected, as file managers do (the view selects the whole
  // text when it opens the editor).
  for (QLineEdit* edit : viewport()->findChildren<QLineEdit*>("renameEditor")) {
    if (!edit->isVisible()) continue;
    const QString name = edit->text();
    const qsizetype dot = name.lastIndexOf('.');
    // "photo.jpg" selects "photo"; ".profile" (dot at 0) and "README" (no dot) select the whole
    // name.
    edit->setSelection(0, dot > 0 ? dot : name.size());
  }
}

void Pane::mousePressEvent(QMouseEvent* event) {
  // The pane becomes active before the table moves the cursor or changes the marks.
  emit Touched(this);
  QTableWidget::mousePressEvent(event);
}

void Pane::mouseDoubleClickEvent(QMouseEvent* event) {
  emit Touched(this);
  // The table's own double-click handling is not called; a double-click below the last row opens
  // nothing.
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) return;
  Open(index.row());
  emit Activated(this);
}

// --- State ----------------------------------------------------------------------------------

std::vector<int> Pane::SelectedRows() const {
  std::vector<int> rows;
  // selectedRows lists rows whose every column is selected, in the order they were selected, so
  // the rows are sorted to give list order.
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

char Pane::Volume() const {
  // "/a/mobile/" gives 'a'; "/" alone is too short and "//..." is no volume, so those fall back to
  // the slot text, e.g. "/b" gives 'b', and to 'a' when the slot text has no volume.
  if (phoneFolder_.size() >= 2 && phoneFolder_[0] == '/' && phoneFolder_[1] != '/')
    return phoneFolder_[1];
  const std::string slot = window_.PhoneSlotText();
  return slot.size() >= 2 && slot[0] == '/' ? slot[1] : 'a';
}

void Pane::SetPathText(const std::string& text) {
  // The bytes are kept for paths and commands; the field and the accessible name only show a
  // decoded copy.
  pathText_ = text;
  path_->setText(DisplayText(text));
  setAccessibleName(PaneAccessibleName(side_, text));
}

void Pane::SetThirdColumnTitle(int message) {
  setHorizontalHeaderItem(2, new QTableWidgetItem(QString::fromUtf8(window_.Msg(message).c_str())));
}

// --- Showing --------------------------------------------------------------------------------

void Pane::ShowItems() {
  // Updates stay off while every row is rebuilt, so the table is repainted once.
  setUpdatesEnabled(false);
  clearContents();
  setRowCount(static_cast<int>(items_.size()));
  for (int row = 0; row < static_cast<int>(items_.size()); ++row) {
    const PaneItem& item = items_[static_cast<size_t>(row)];
    auto* name = new QTableWidgetItem(
        images::TemplateIcon(window_.ProgramFolder(), item.iconTemplate), DisplayText(item.name));
    // The row number is stored on the name item so the row can be traced back to its entry in
    // `items_`.
    name->setData(Qt::UserRole, row);  // every item's parameter equals its position
    name->setToolTip(name->text());
    auto* size = new QTableWidgetItem(QString::fromLatin1(item.sizeText.c_str()));
    size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* third = new QTableWidgetItem(DisplayText(item.column2));
    setItem(row, 0, name);
    setItem(row, 1, size);
    setItem(row, 2, third);
  }
  // Fitted after the rows are filled, so the width hints measure the new texts.
  FitColumns(window_.NameColumnWidth());
  setUpdatesEnabled(true);
  // The remembered row is pulled into range: `lastItem_` 7 in a five-row list gives row 4; an
  // empty list sets no cursor.
  const int last = std::clamp(lastItem_, 0, std::max(rowCount() - 1, 0));
  clearSelection();  // a listing starts without marks
  if (rowCount() > 0) SetCursorRow(last);
  // Emitted even when no mark existed, when clearSelection emits no selectionChanged, so listeners
  // always see the new listing.
  emit MarksChanged(this);
}

void Pane::SortAndShow() {
  // Sorted by the name mode; the remembered position is selected again.
  SortPane(items_, sort_.sortKey);
  // `lastItem_` is left as it is, so ShowItems puts the cursor back at that position.
  ShowItems();
}

void Pane::SortBy(int column) {
  const ColumnClick click = OnColumnClick(sort_, column);
  // A click that OnColumnClick says does not sort leaves the order, marks and header icons
  // unchanged.
  if (!click.sorts) return;
  sort_ = click.next;
  // The marks stay on their items in the new order.
  std::vector<std::string> marked;
  // Marks are kept by name before the sort because ShowItems clears them; every item with a marked
  // name is marked again afterwards.
  for (int row : SelectedRows()) marked.push_back(items_[static_cast<size_t>(row)].name);
  // SortPane returns the cursor item's new row, or a negative value, which puts the cursor on row
  // 0.
  const int moved = SortPane(items_, click.mode, currentRow());
  lastItem_ = moved >= 0 ? moved : 0;
  horizontalHeaderItem(0)->setIcon(images::HeaderIcon(click.column0Image));
  horizontalHeaderItem(1)->setIcon(images::HeaderIcon(click.column1Image));
  ShowItems();
  std::vector<int> rows;
  for (size_t i = 0; i < items_.size(); ++i)
    if (std::find(marked.begin(), marked.end(), items_[i].name) != marked.end())
      rows.push_back(static_cast<int>(i));
  MarkRows(rows, true);
}

void Pane::FitColumns(int nameColumnWidth) {
  // Every column title shows whole, and the pane never scrolls sideways: the size column takes
  // its widest text, the name column its layout width (or its widest name when that is more) as
  // far as the room allows, and the third column the rest. A text longer than its column ends in
  // "..." (a name's tool tip shows it whole).
  const QAbstractItemView* rows = this;  // the widest text of the rows in view
  const QHeaderView* header = horizontalHeader();
  const int size = std::max({48, rows->sizeHintForColumn(1), header->sectionSizeHint(1)});
  const int thirdTitle = std::max(48, header->sectionSizeHint(2));
  const int thirdWanted = std::max(thirdTitle, rows->sizeHintForColumn(2));
  // Seem numbers are four characters: their column takes what the title and the numbers need and
  // leaves the rest to the descriptions.
  const int base = Kind() == PaneKind::Seem ? header->sectionSizeHint(0) : nameColumnWidth;
  const int nameWanted = std::max(base, rows->sizeHintForColumn(0));
  const int nameLeast = std::max(std::min(80, nameWanted), header->sectionSizeHint(0));
  const int room = viewport()->width();
  int name = nameWanted;
  // Worked case: room 400, size 60, third title 70, third wanted 150, name wanted 200, name least
  // 80: 410 is more than 400, so name becomes clamp(270, 80, 200) = 200 and the third column
  // max(70, min(150, 140)) = 140.
  if (size + name + thirdWanted > room)
    name = std::clamp(room - size - thirdTitle, nameLeast, std::max(nameLeast, nameWanted));
  setColumnWidth(0, name);
  setColumnWidth(1, size);
  setColumnWidth(2, std::max(thirdTitle, std::min(thirdWanted, room - size - name)));
}

// --- Filling --------------------------------------------------------------------------------

void Pane::FillLocal() {
  std::string error;
  auto local = brasspane::FillLocalPane(pathText_, &error);
  // A folder that cannot be read is logged and shown as an empty list.
  if (!local) {
    window_.LogLine(pathText_ + ": " + error);
    local.emplace();
  }
  items_ = std::move(*local);
  // A new listing starts with the cursor on its first row.
  lastItem_ = 0;
  SortAndShow();
}

void Pane::FillPhone() {
  if (!window_.PhoneAttached()) {
    // With no phone, the right pane keeps what it shows while a package runs.
    if (side_ == 1 && window_.PackageRunning()) return;
    SetThirdColumnTitle(46);
    FallBackToLocal();
    FillLocal();
    return;
  }
  // Each volume has its own list: a pane never shows the entries of the other pane's volume.
  const p2k::PhoneFileList& list = window_.LoadPhoneList(Volume());
  items_ = brasspane::FillPhonePane(list, phoneFolder_);
  lastItem_ = 0;
  SetPathText(kPhonePathPrefix + phoneFolder_);
  SortAndShow();
}

void Pane::FillSeems() {
  SetPathText(kSeemsPathText);
  seemsMode_ = SeemsPaneMode::SeemList;
  // The window's progress is passed in while the seems are read and reset once the list is shown.
  items_ = brasspane::FillSeemsPane(window_.Seems(), &window_.Progress());
  lastItem_ = 0;
  SortAndShow();
  window_.ResetProgress();
}

// --- Sources --------------------------------------------------------------------------------

bool Pane::EnterSource(int entry) {
  const auto item = window_.SourceItemAt(entry);
  // Entries before the first local entry are no folders and are refused; a refusal leaves the path
  // as it was.
  if (!item || entry < kFirstLocalSourceEntry) return false;
  const std::string& folder = item->path;
  // The right pane takes favourites by their folder too: a folder path is all a Linux item has.
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return false;
  // Read and search rights are both needed to list the folder and to enter it.
  if (::access(folder.c_str(), R_OK | X_OK) != 0) return false;
  SetPathText(folder);
  return true;
}

void Pane::FallBackToLocal() {
  sourceEntry_ = kFallbackSourceEntry;
  source_->setCurrentIndex(kFallbackSourceEntry);
  // EnterSource's result is not checked; the pane is on the fallback entry either way.
  EnterSource(kFallbackSourceEntry);
}

void Pane::Start(int entry, const std::string& storedPath) {
  sourceEntry_ = entry;
  // A pane starts at the phone's top folder, so a later switch to a phone volume has a folder to
  // work from.
  phoneFolder_.assign(1, '/');
  source_->setCurrentIndex(entry);
  SetThirdColumnTitle(46);
  std::error_code ec;
  // A stored folder is taken without the rights check EnterSource makes.
  if (!storedPath.empty() && fs::is_directory(storedPath, ec)) SetPathText(storedPath);
  else if (!EnterSource(entry)) FallBackToLocal();
  sort_ = SortState{};
  setHorizontalHeaderItem(0, new QTableWidgetItem(images::HeaderIcon(kHeaderAscending),
                                                  QString::fromUtf8(window_.Msg(43).c_str())));
  setHorizontalHeaderItem(1, new QTableWidgetItem(images::HeaderIcon(kHeaderNone),
                                                  QString::fromUtf8(window_.Msg(44).c_str())));
  FillLocal();
}

// Entries above the seems entry are local, entries below it are phone volumes, the seems entry
// itself shows the seems.
void Pane::SelectSource(int entry) {
  source_->hidePopup();
  sourceEntry_ = entry;
  if (entry > kSeemsSourceEntry) {
    SetThirdColumnTitle(46);
    setColumnWidth(0, window_.NameColumnWidth());
    setColumnWidth(2, 120);
    if (!EnterSource(entry)) FallBackToLocal();
    FillLocal();
  } else if (entry < kSeemsSourceEntry) {  // a phone volume
    window_.SetPhoneSlot(entry);
    SetThirdColumnTitle(45);
    setColumnWidth(0, window_.NameColumnWidth());
    setColumnWidth(2, 120);
    // Choosing a volume shows its root folder unless the pane is inside that volume already.
    auto intoVolume = [&] {
      const std::string slot = window_.PhoneSlotText();
      if (slot.size() < 2 || slot[0] != '/') return;
      const std::string root = slot.substr(0, 2) + "/";
      if (phoneFolder_.compare(0, root.size(), root) != 0) phoneFolder_ = root;
    };
    intoVolume();
    SetPathText(kPhonePathPrefix + phoneFolder_);
    window_.Session().Discovery().AllowNotAttachedMessage();
    if (window_.AttachInBackground()) {
      source_->setCurrentIndex(entry);
      // Run again after attaching, so the folder matches the slot text as it reads by then.
      intoVolume();
      // The chosen volume is listed afresh; the other volumes' lists stay as they are.
      window_.Link().FileList(Volume()).SetLoaded(false);
      if (window_.Link().LastSearchCount() != 0) FillPhone();
    } else {
      FillPhone();  // no phone: the pane falls back to a local folder
    }
  } else {  // the seems (the phone's file lists stay as they are)
    window_.SetPhoneSlot(kSeemsSourceEntry);
    source_->setCurrentIndex(entry);
    SetThirdColumnTitle(126);
    setColumnWidth(0, 132);
    // The name and third columns keep the width they have together in a file pane: a name width of
    // 140 gives 132 and 128, 260 in all, the same as 140 plus 120.
    setColumnWidth(2, window_.NameColumnWidth() - 132 + 120);
    FillSeems();
  }
  // The file list takes the keys now: Down moves in the list, not to the next source.
  setFocus();
  emit Touched(this);
}

bool Pane::OpenLocalFolder(const std::string& folder) {
  std::error_code ec;
  // Both checks come before any change, so a refused folder leaves the pane as it was.
  if (!fs::is_directory(folder, ec) || ::access(folder.c_str(), R_OK | X_OK) != 0) return false;
  if (Kind() != PaneKind::Local) {
    sourceEntry_ = kFallbackSourceEntry;
    source_->setCurrentIndex(sourceEntry_);
    SetThirdColumnTitle(46);
  }
  SetPathText(folder);
  FillLocal();
  return true;
}

void Pane::ShowPhone() {
  SetThirdColumnTitle(45);
  SetPathText(kPhonePathPrefix + phoneFolder_);
  sourceEntry_ = 0;
  window_.SetPhoneSlot(0);
  source_->setCurrentIndex(0);
  FillPhone();
}

void Pane::ReRead() {
  // The folder the pane shows is read again, whatever kind of pane it is.
  switch (Kind()) {
    case PaneKind::Phone:
      if (window_.AttachInBackground()) {
        source_->setCurrentIndex(window_.PhoneSlot());
        // Only the shown volume's list is marked stale and read again.
        window_.Link().FileList(Volume()).SetLoaded(false);
        FillPhone();
      } else {
        FillPhone();  // no phone: the pane falls back to a local folder
      }
      break;
    case PaneKind::Seem:
      if (seemsMode_ == SeemsPaneMode::Records) ListRecords(seemText_);
      else FillSeems();
      break;
    case PaneKind::Local: {
      // A folder that has gone since gives way to the nearest folder above it that is there.
      fs::path folder = pathText_;
      std::error_code ec;
      while (!folder.empty() && (!fs::is_directory(folder, ec) ||
                                 ::access(folder.c_str(), R_OK | X_OK) != 0)) {
        const fs::path up = folder.parent_path();
        if (up == folder) break;
        folder = up;
      }
      if (!folder.empty() && fs::is_directory(folder, ec)) SetPathText(folder.string());
      else if (!EnterSource(sourceEntry_)) FallBackToLocal();
      FillLocal();
      break;
    }
  }
  emit Touched(this);
}

// --- Opening --------------------------------------------------------------------------------

void Pane::Open(int row) {
  if (row < 0 || row >= static_cast<int>(items_.size())) return;
  // A copy, because FillLocal, FillPhone, FillSeems and ListRecords replace `items_` while the
  // item is still needed.
  const PaneItem item = items_[static_cast<size_t>(row)];
  lastItem_ = row;
  switch (Kind()) {
    case PaneKind::Local: {
      fs::path folder = pathText_;
      fs::path target = item.name == kParentName ? folder.parent_path() : folder / item.name;
      // A folder with a trailing separator, such as "/home/u/", has an empty file name and a
      // parent of "/home/u", so its ".." must go up twice.
      if (item.name == kParentName && folder.has_relative_path() && folder.filename().empty())
        target = folder.parent_path().parent_path();
      std::error_code ec;
      if (fs::is_directory(target, ec) && ::access(target.c_str(), R_OK | X_OK) == 0) {
        SetPathText(target.lexically_normal().string());
        FillLocal();
      } else {
        // A file, or a folder that cannot be entered, is handed to the desktop to open with its
        // program.
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(target.string())));
      }
      return;
    }
    case PaneKind::Phone:
      if (item.name == kParentName) {
        phoneFolder_ = PhoneParentFolder(phoneFolder_);
        FillPhone();
      } else if (item.isFolder) {
        phoneFolder_ = PhoneChildFolder(phoneFolder_, item.name);
        FillPhone();
      } else if (window_.onOpenPhoneFile) {
        window_.onOpenPhoneFile(*this, row);
      }
      return;
    case PaneKind::Seem:
      if (seemsMode_ == SeemsPaneMode::SeemList) {
        ListRecords(item.name);
      } else if (item.name == kParentName) {
        FillSeems();
      } else if (window_.onOpenSeemRecord) {
        window_.onOpenSeemRecord(*this, row);
      }
      return;
  }
}

void Pane::ListRecords(const std::string& seem) {
  // The seem is kept so Re-Read lists its records again.
  seemText_ = seem;
  seemsMode_ = SeemsPaneMode::Records;
  SetPathText(kSeemsPathText + seem);
  p2k::PhoneLink& link = window_.Link();
  std::vector<PaneItem> records;
  // The list is read inside the window's RunAndWait; `records` is captured by reference and filled
  // there before it is moved in.
  window_.RunAndWait([&] { records = ListSeemRecords(link, seem); });
  items_ = std::move(records);
  lastItem_ = 0;
  SortAndShow();
}

void Pane::OpenParent() {
  if (!ParentFolderAllowed(Kind(), pathText_, seemsMode_)) return;
  // Only a first row named ".." opens the parent; a listing without one does nothing.
  if (rowCount() == 0 || items_.empty() || items_[0].name != kParentName) return;
  SetCursorRow(0);
  Open(0);
}

}  // namespace brasspane
