/*
 * Shows the seem switches listed in a database file, whose name depends on the phone's framing.
 * When a phone is attached, it reads copies of the phone's records and lets the person toggle bits
 * in them. Toggle changes only the copies. Write shows every changed byte and sends the copies to
 * the phone only if the person agrees. Discard and closing drop the copies. FillSeemFunctions is
 * the single reload point: it frees the copies, empties the table and rebuilds it, and both Write
 * and Discard go through it. ShowRow mirrors the current row into the side panel. Search keeps the
 * last found row in searchPosition_ and passes it to the next search.
 */
#include "brasspane/ui/seem_functions_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "brasspane/ui/images.h"
#include "brasspane/ui/main_window.h"
#include "brasspane/ui/seem_tools.h"
#include "common/screen_fit.h"
#include "common/text.h"

namespace brasspane {

namespace {

// Columns on screen: the description first, then seem, record, offset, bit.
struct ColumnDef {
  // A message id that window_.Msg turns into the column heading.
  int message;
  // The starting width of the column in pixels.
  int width;
};
constexpr ColumnDef kColumns[] = {{131, 419}, {127, 48}, {128, 44}, {129, 40}, {130, 32}};

const QColor kHeadingText(255, 0, 0);
const QColor kHeadingBackground(255, 255, 0);

// Model texts are taken as Latin-1, one character per byte. The length comes from size() rather
// than from a terminating null.
QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QPushButton* ImageButton(const QString& text, int id, int image, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  // The numeric id becomes the object name, and BuildControls later reads it back with toInt to
  // look up the tooltip.
  b->setObjectName(QString::number(id));
  // An image of 0 means a button without an icon.
  if (image) {
    b->setIcon(images::ButtonIcon(image));
    b->setIconSize(QSize(24, 24));
  }
  // 30 dialog units high, converted to pixels by DialogUnits.
  b->setMinimumHeight(DialogUnits(0, 0, 0, 30).height());
  b->setStyleSheet("QPushButton { text-align: left; padding-left: 16px; }");
  return b;
}

}  // namespace

SeemFunctionsDialog::SeemFunctionsDialog(MainWindow& window)
    : QDialog(&window, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      window_(window) {
  setObjectName("1850");
  setWindowTitle("Seem Functions");
  setSizeGripEnabled(true);
  // The controls must exist before FillSeemFunctions, which clears and fills them. The window is
  // resized first and then fitted to the screen.
  BuildControls();
  resize(DialogUnits(0, 0, 509, 318).size());
  common::FitToScreen(this);
  FillSeemFunctions();
  // -1 is the same value Search stores after a miss.
  searchPosition_ = -1;
  // The write button is shown or hidden whenever the phone is attached or detached.
  connect(&window_, &MainWindow::PhoneAttachedChanged, this, [this] { UpdateWriteButton(); });
  UpdateWriteButton();
}

SeemFunctionsDialog::~SeemFunctionsDialog() = default;

void SeemFunctionsDialog::BuildControls() {
  list_ = new QTableWidget(this);
  list_->setObjectName(QString::number(kList));
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setShowGrid(true);
  list_->setWordWrap(false);
  list_->setTextElideMode(Qt::ElideRight);
  list_->setIconSize(QSize(16, 16));
  list_->verticalHeader()->setVisible(false);
  list_->verticalHeader()->setDefaultSectionSize(20);
  list_->horizontalHeader()->setSectionsMovable(true);
  list_->horizontalHeader()->setHighlightSections(false);
  list_->horizontalHeader()->setStretchLastSection(false);
  list_->horizontalHeader()->setMinimumSectionSize(24);
  // There is one column per kColumns entry, and each heading comes from the message catalogue.
  list_->setColumnCount(static_cast<int>(std::size(kColumns)));
  for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c) {
    auto* header =
        new QTableWidgetItem(QString::fromUtf8(window_.Msg(kColumns[c].message).c_str()));
    list_->setHorizontalHeaderItem(c, header);
    list_->setColumnWidth(c, kColumns[c].width);
  }
  // The description takes the room the window gives the list.
  list_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  // The filter catches Enter and Space before the table or the default button gets them.
  list_->installEventFilter(this);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Tab goes on to the next control instead of from cell to cell.
  list_->setTabKeyNavigation(false);
  list_->setAccessibleName("Seem functions");

  auto* panel = new QWidget(this);
  // The side panel has a fixed width of 104 dialog units.
  panel->setFixedWidth(DialogUnits(0, 0, 104, 0).width());
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);

  searchText_ = new QLineEdit("Office", panel);
  searchText_->setObjectName(QString::number(kSearchText));
  // kMaxSearchText limits typing here, and Search applies the same limit again.
  searchText_->setMaxLength(static_cast<int>(kMaxSearchText));
  searchText_->setAccessibleName("Text to search for");
  column->addWidget(searchText_);
  searchButton_ = ImageButton("Search a function", kSearchButton, 4100, panel);
  // The search button is the default, so Enter in the search field runs a search.
  searchButton_->setDefault(true);
  searchButton_->setAutoDefault(true);
  column->addWidget(searchButton_);
  column->addSpacing(8);

  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(6);
  const char* labels[] = {"Selected seem:", "Record:", "Offset:", "Bit:"};
  const int ids[] = {kSeemField, kRecordField, kOffsetField, kBitField};
  // fields_[0..3] hold seem, record, offset and bit, the order in which ShowRow fills them.
  for (int i = 0; i < 4; ++i) {
    grid->addWidget(new QLabel(labels[i], panel), i, 0);
    auto* field = new QLabel(panel);
    field->setObjectName(QString::number(ids[i]));
    field->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fields_[static_cast<size_t>(i)] = field;
    grid->addWidget(field, i, 1);
  }
  grid->addWidget(new QLabel("Status:", panel), 4, 0);
  statusBox_ = new QCheckBox(panel);
  statusBox_->setObjectName(QString::number(kStatusBox));
  grid->addWidget(statusBox_, 4, 1);
  grid->addWidget(new QLabel("Actual Byte:", panel), 5, 0);
  auto* byteRow = new QHBoxLayout();
  actualByte_ = new QLineEdit(panel);
  actualByte_->setObjectName(QString::number(kActualByte));
  // The actual byte is shown but cannot be edited.
  actualByte_->setEnabled(false);
  actualByte_->setFixedWidth(32);
  byteRow->addWidget(actualByte_);
  auto* set = new QPushButton("Set", panel);  // kept from the template; it has no function
  set->setObjectName(QString::number(kSetButton));
  set->setVisible(false);
  byteRow->addWidget(set);
  byteRow->addStretch(1);
  grid->addLayout(byteRow, 5, 1);
  grid->setColumnStretch(1, 1);
  column->addLayout(grid);
  column->addSpacing(8);

  writeButton_ = ImageButton("Write seems", kWriteButton, 4300, panel);
  discardButton_ = ImageButton("Discard changes", kDiscardButton, 4900, panel);
  closeButton_ = ImageButton("Close dialog", kCloseButton, 4600, panel);
  // These buttons do not become default on focus, so Enter keeps going to the search button.
  for (QPushButton* b : {writeButton_, discardButton_, closeButton_}) b->setAutoDefault(false);
  // Write and Discard stay disabled until a toggle succeeds.
  writeButton_->setEnabled(false);
  discardButton_->setEnabled(false);
  column->addWidget(writeButton_);
  column->addWidget(discardButton_);
  column->addStretch(1);
  column->addWidget(closeButton_);

  notice_ = new QLabel(this);
  notice_->setObjectName(QString::number(kNotice));
  notice_->setWordWrap(true);
  notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  notice_->setMargin(6);
  notice_->setAutoFillBackground(true);
  // The notice stays hidden until UpdateNotice gives it text.
  notice_->setVisible(false);
  auto* left = new QVBoxLayout();
  left->setContentsMargins(0, 0, 0, 0);
  left->addWidget(notice_);
  left->addWidget(list_, 1);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 4, 4);
  layout->addLayout(left, 1);
  // The buttons scroll on a screen too small for them.
  auto* side = new common::ScrollingPart(panel, this);
  side->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(side);

  // Tooltips are looked up by each button's numeric object name, for these three buttons only, and
  // an empty result sets no tooltip.
  for (QWidget* w : std::initializer_list<QWidget*>{searchButton_, writeButton_, closeButton_}) {
    const std::string tip = TooltipText(w->objectName().toInt(), window_.Catalogue());
    if (!tip.empty()) w->setToolTip(QString::fromUtf8(tip.c_str()));
  }

  menu_ = new QMenu("Seem", this);
  struct Item {
    const char* text;
    int id;
    // A pointer to member, so each menu action calls the same slot as its button.
    void (SeemFunctionsDialog::*action)();
  };
  const Item items[] = {{"Toggle Seem Bit", kMenuToggle, &SeemFunctionsDialog::Toggle},
                        {"Write Seems to the phone.", kMenuWrite, &SeemFunctionsDialog::Write},
                        {"Discard all changes.", kMenuDiscard, &SeemFunctionsDialog::Discard}};
  for (const Item& item : items) {
    QAction* a = menu_->addAction(item.text);
    a->setObjectName(QString::number(item.id));
    connect(a, &QAction::triggered, this, item.action);
  }

  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { menu_->exec(list_->viewport()->mapToGlobal(pos)); });
  connect(list_, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int, int) { ShowRow(row); });
  connect(list_, &QTableWidget::cellDoubleClicked, this, [this](int, int) { Toggle(); });
  // clicked fires only on a user click, not on the setChecked call in ShowRow, so showing a row
  // never toggles anything.
  connect(statusBox_, &QCheckBox::clicked, this, [this] { Toggle(); });
  connect(searchButton_, &QPushButton::clicked, this, &SeemFunctionsDialog::Search);
  connect(writeButton_, &QPushButton::clicked, this, &SeemFunctionsDialog::Write);
  connect(discardButton_, &QPushButton::clicked, this, &SeemFunctionsDialog::Discard);
  // Close rejects, which goes through done and frees the copies.
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
}

// P2k05 applies when the transport's command set uses that framing or when the configuration
// forces it. The choice also selects the database file.
bool SeemFunctionsDialog::UsesP2k05() const {
  return window_.Session().Transport().GetCommandSet().framing == p2k::Framing::P2k05 ||
         window_.Config().ForceP2k05();
}

// Returns -1 when the database cannot be loaded and 0 otherwise. The copies are freed before
// anything else, so no unwritten toggle survives a reload.
int SeemFunctionsDialog::FillSeemFunctions() {
  writeButton_->setEnabled(false);
  discardButton_->setEnabled(false);
  model_.FreeSeemCopies();
  list_->setRowCount(0);
  const bool attached = window_.PhoneAttached();
  // The database file lives in the program folder, and its name depends on the framing.
  const std::filesystem::path file =
      window_.ProgramFolder() /
      SeemFunctionsFileName(UsesP2k05() ? p2k::Framing::P2k05 : p2k::Framing::Standard);
  // On failure the table stays empty, the notice explains the file, and ShowRow(-1) clears the
  // side panel.
  if (!model_.LoadDatabase(file)) {
    window_.Inform("Warning", kSeemFunctionsMissingText);
    UpdateNotice(file);
    ShowRow(-1);
    return -1;
  }
  // Copies are read only from an attached phone. The read runs behind the wait window, and Wait is
  // called before the table is filled.
  if (attached) {
    p2k::PhoneLink& link = window_.Link();
    window_.RunBehindWaitWindow([this, &link] { model_.ReadCopies(link); })->Wait();
  }

  const auto& rows = model_.Rows();
  // Painting is paused while every row is added.
  list_->setUpdatesEnabled(false);
  list_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const SeemFunctionRow& row = rows[static_cast<size_t>(r)];
    const std::string* texts[] = {&row.description, &row.seemText, &row.recordText, &row.offsetText,
                                  &row.bitText};
    for (int c = 0; c < 5; ++c) {
      auto* item = new QTableWidgetItem(Latin1(*texts[c]));
      // UserRole keeps the model row index for each cell.
      item->setData(Qt::UserRole, r);
      // Column 2 is the record column, which is right-aligned.
      if (c == 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // Heading rows are drawn red on yellow.
      if (row.heading) {
        item->setForeground(kHeadingText);
        item->setBackground(kHeadingBackground);
      }
      list_->setItem(r, c, item);
    }
    SetRowImage(r);
  }
  list_->setUpdatesEnabled(true);
  UpdateNotice(file);
  // After the rebuild the current row may be -1, and ShowRow then clears the panel.
  ShowRow(list_->currentRow());
  return 0;
}

// The notice has one of three forms. It reports that the file lists no switch, or that the phone
// has none of the listed records (only after records were read). Otherwise the text is empty and
// the notice is hidden.
void SeemFunctionsDialog::UpdateNotice(const std::filesystem::path& file) {
  size_t switches = 0;
  for (const SeemFunctionRow& row : model_.Rows()) switches += row.HasBit() ? 1 : 0;
  const QString name = QString::fromStdString(file.filename().string());
  // %1 is the full path of the database file, so the person knows where to add lines.
  const QString how =
      QString(" Brasspane ships no switch that has not been checked on a phone. To add the "
              "switches you have checked on yours, write one line per switch into %1, in the "
              "form seem;record;offset;bit;description (hexadecimal numbers, for example "
              "0032;0001;05;3;My switch), and open this window again.")
          .arg(QString::fromStdString(file.string()));
  QString text;
  if (switches == 0) {
    text = "The seem functions list " + name + " describes no switch for this phone." + how;
  } else if (model_.RecordsLoaded() && model_.CopyCount() == 0) {
    text = "This phone has none of the seem records that " + name +
           " describes: its switches are not for this phone." + how;
  }
  notice_->setText(text);
  notice_->setVisible(!text.isEmpty());
}

void SeemFunctionsDialog::SetRowImage(int row) {
  // A row without an item, such as an index out of range, is skipped.
  QTableWidgetItem* item = list_->item(row, 0);
  if (!item) return;
  const int image = static_cast<int>(model_.ImageOf(static_cast<size_t>(row)));
  item->setIcon(images::SeemStateIcon(image));
  // The image number is also stored under kImageRole beside the icon.
  item->setData(kImageRole, image);
}

void SeemFunctionsDialog::ShowRow(int row) {
  const auto& rows = model_.Rows();
  // An index out of range, including -1, clears the fields and hides the state controls.
  if (row < 0 || row >= static_cast<int>(rows.size())) {
    for (QLabel* f : fields_) f->clear();
    statusBox_->setVisible(false);
    actualByte_->setVisible(false);
    return;
  }
  const SeemFunctionRow& r = rows[static_cast<size_t>(row)];
  fields_[0]->setText(Latin1(r.seemText));
  fields_[1]->setText(Latin1(r.recordText));
  fields_[2]->setText(Latin1(r.offsetText));
  fields_[3]->setText(Latin1(r.bitText));
  std::optional<bool> state;
  // A state exists only when records were read from the phone. Otherwise it stays empty.
  if (model_.RecordsLoaded()) state = model_.TestRow(static_cast<size_t>(row));
  // The check box and the byte show only a state that the phone gave.
  statusBox_->setVisible(state.has_value());
  actualByte_->setVisible(state.has_value());
  if (state) {
    statusBox_->setChecked(*state);
    actualByte_->setText(QString::fromStdString(common::HexDigits(*model_.ActualByte(), 2)));
  } else {
    actualByte_->clear();
  }
}

// The write button is only shown or hidden here. Whether it is enabled depends on Toggle and
// FillSeemFunctions.
void SeemFunctionsDialog::UpdateWriteButton() { writeButton_->setVisible(window_.PhoneAttached()); }

void SeemFunctionsDialog::Toggle() {
  UpdateWriteButton();
  const int row = list_->currentRow();
  if (row < 0) return;
  // If no phone is attached or the model refuses the toggle, ShowRow puts the check box back to
  // the model's state, undoing the flip the click already made.
  if (!window_.PhoneAttached() || !model_.ToggleRow(static_cast<size_t>(row))) {
    ShowRow(row);  // a click on the check box changes nothing
    return;
  }
  // Every row of the same record shows the copy as it now is.
  const SeemFunctionRow& toggled = model_.Rows()[static_cast<size_t>(row)];
  // Rows with the same seem and record share one copy, so a toggle can change the image of several
  // rows. For example, two bits of one record both get redrawn.
  for (int r = 0; r < list_->rowCount(); ++r) {
    const SeemFunctionRow& other = model_.Rows()[static_cast<size_t>(r)];
    if (other.seem == toggled.seem && other.record == toggled.record) SetRowImage(r);
  }
  ShowRow(row);
  writeButton_->setEnabled(true);
  discardButton_->setEnabled(true);
}

void SeemFunctionsDialog::Write() {
  UpdateWriteButton();
  // Writing needs an attached phone and records read from it.
  if (!window_.PhoneAttached() || !model_.RecordsLoaded()) return;
  // The current row is saved because the reload below rebuilds the table.
  const int row = list_->currentRow();
  // The person sees every byte that changes on the phone before anything is written.
  const auto changes = model_.Changes();
  // If the person declines, nothing is written and the toggles stay.
  if (!AskSeemWrite(window_, changes)) return;
  p2k::PhoneLink& link = window_.Link();
  int failed = 0;
  window_.RunBehindWaitWindow([this, &link, &failed] { failed = model_.WriteCopies(link); })->Wait();
  // total is the number of changed records listed in the question.
  const int total = static_cast<int>(changes.size());
  if (failed == 0) {
    window_.LogLine("Seems written: " + std::to_string(total) + " changed record(s).");
  } else {
    window_.Inform("Write seems",
                   QString("%1 of %2 changed records could not be written; the log tells which. "
                           "The list now shows what the phone holds.")
                       .arg(failed)
                       .arg(total));
  }
  FillSeemFunctions();  // frees the copies and shows what the phone now holds
  // The saved row is selected again if it still exists after the reload.
  if (row >= 0 && row < list_->rowCount()) list_->setCurrentCell(row, 0);
}

void SeemFunctionsDialog::Discard() {
  UpdateWriteButton();
  const int row = list_->currentRow();
  // The reload frees the copies and, when a phone is attached, reads its records again.
  FillSeemFunctions();  // frees the copies
  if (row >= 0 && row < list_->rowCount()) {
    list_->setCurrentCell(row, 0);
    list_->scrollTo(list_->model()->index(row, 0));
  }
}

void SeemFunctionsDialog::Search() {
  UpdateWriteButton();
  // The text is cut to the same limit as the edit and converted to Latin-1, matching how row texts
  // are read.
  const QByteArray text = searchText_->text().left(static_cast<int>(kMaxSearchText)).toLatin1();
  const auto match = FindSeemFunction(
      model_.Rows(), std::string_view(text.constData(), static_cast<size_t>(text.size())),
      searchPosition_);
  if (!match) {
    // A miss shows the not-found text as the window title and resets the position to -1.
    setWindowTitle(kSeemFunctionNotFoundText);
    searchPosition_ = -1;
    return;
  }
  const int row = static_cast<int>(*match);
  list_->setUpdatesEnabled(false);
  list_->setCurrentCell(row, 0);
  // The found row is scrolled to the middle of the list.
  list_->scrollTo(list_->model()->index(row, 0), QAbstractItemView::PositionAtCenter);
  list_->setUpdatesEnabled(true);
  searchPosition_ = row;
  // The title shows the found function's description.
  setWindowTitle(Latin1(model_.Rows()[*match].description));
}

// Close, Escape and the close box all reach done, so every way out frees the copies.
void SeemFunctionsDialog::done(int result) {
  // Toggles not written are lost.
  model_.FreeSeemCopies();
  QDialog::done(result);
}

bool SeemFunctionsDialog::eventFilter(QObject* watched, QEvent* event) {
  // Enter or Space on a row toggles its switch (Enter must not reach the default button).
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
        (key->key() == Qt::Key_Space && !(key->modifiers() & Qt::ControlModifier))) {
      Toggle();
      // The key is consumed, so Enter does not also press the default search button.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace brasspane
