/*
 * Three modal dialogs of the tuner's window: a frameless box that shows a text, a folder picker
 * and a hex view of a file. Each is filled by its caller before it is shown and read back after it
 * closes: the box by SetText, the picker by SetCurrentDirectory and ChosenFolder, the hex view by
 * Load. The picker lists the file system root, the home folder and mounted volumes, and keeps the
 * last chosen path in current_. The hex view writes the edited bytes back to the loaded file and
 * reports a failed write through the shared Interaction.
 */
#include "orvandel/gui/aux_windows.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStorageInfo>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <span>

#include "common/files.h"
#include "orvandel/gui/hex_editor.h"
#include "orvandel/gui/interaction.h"
#include "orvandel/tables/table_image.h"

namespace orvandel::gui {

// ---- Info box --------------------------------------------------------------------------------

InfoBox::InfoBox(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName("TForm2");
  setModal(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* panel = new QFrame(this);
  panel->setObjectName("Panel1");
  panel->setFrameShape(QFrame::Box);
  panel->setLineWidth(1);
  outer->addWidget(panel);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(12, 12, 12, 10);
  layout->setSpacing(10);
  // The text area keeps its size; a text longer than it can be scrolled instead of being cut.
  auto* area = area_ = new QScrollArea(panel);
  area->setObjectName("ScrollBox1");
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // 346 pixels of text plus the width of the vertical scroll bar, so the wrapped text stays 346
  // pixels wide when the bar appears.
  area->setFixedSize(346 + area->verticalScrollBar()->sizeHint().width(), 131);
  // The label takes the viewport's width, so word wrap follows it and a long text grows taller,
  // which brings up the scroll bar.
  area->setWidgetResizable(true);
  label_ = new QLabel(area);
  label_->setObjectName("Label1");
  label_->setWordWrap(true);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Lets the user select and copy the message.
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont font("Calibri");
  font.setPixelSize(17);
  label_->setFont(font);
  area->setWidget(label_);
  layout->addWidget(area);
  auto* ok = new QPushButton("Ok", panel);
  ok->setObjectName("BitBtn1");
  // Enter presses Ok and closes the box.
  ok->setDefault(true);
  ok->setAutoDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  // Sized to its content once: a longer text is cut at the label's edge.
  setFixedSize(sizeHint());
}

void InfoBox::SetText(const QString& text) {
  label_->setText(text);
  // A new text starts at its first line even if the previous text was scrolled down.
  area_->verticalScrollBar()->setValue(0);
}
QString InfoBox::Text() const { return label_->text(); }

// ---- Folder picker ---------------------------------------------------------------------------

FolderPicker::FolderPicker(QWidget* parent) : QDialog(parent) {
  setObjectName("TForm3");
  setWindowTitle("Select Directory");
  setModal(true);
  resize(360, 420);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(6);
  drives_ = new QComboBox(this);
  drives_->setObjectName("DriveComboBoxEx1");
  layout->addWidget(drives_);
  model_ = new QFileSystemModel(this);
  // Folders only, without the . and .. entries.
  model_->setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setReadOnly(true);
  tree_ = new QTreeView(this);
  tree_->setObjectName("dl");
  tree_->setModel(model_);
  tree_->setHeaderHidden(true);
  // Only the name column is shown; the size, type and date columns are hidden.
  for (int c = 1; c < model_->columnCount(); ++c) tree_->hideColumn(c);
  layout->addWidget(tree_, 1);
  auto* ok = new QPushButton("Ok", this);
  ok->setObjectName("BitBtn1");
  ok->setDefault(true);
  layout->addWidget(ok, 0, Qt::AlignRight);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& index) {
            // An invalid index leaves current_ as it was.
            if (index.isValid()) current_ = model_->filePath(index);
          });
  // activated fires only when the user picks an entry, not when the list is filled.
  connect(drives_, &QComboBox::activated, this, &FolderPicker::OnDriveChosen);
  FillDrives();
  // FillDrives always adds "/" first, so the picker starts at the file system root.
  if (drives_->count() > 0) OnDriveChosen(0);
}

void FolderPicker::FillDrives() {
  drives_->clear();
  // The item data holds the path that OnDriveChosen uses; the shown text can differ from it.
  drives_->addItem("/", "/");
  const QString home = QDir::homePath();
  // Skipped when home is the root, so "/" is not listed twice.
  if (home != "/") drives_->addItem(home, home);
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    const QString root = volume.rootPath();
    if (!volume.isValid() || !volume.isReady()) continue;
    // Only ready volumes mounted under /media/, /mnt/ or /run/media/ are listed; system mounts are
    // left out.
    if (!root.startsWith("/media/") && !root.startsWith("/mnt/") && !root.startsWith("/run/media/"))
      continue;
    QString label = volume.displayName();
    // For example a volume named USB at /media/u/USB is shown as "USB (/media/u/USB)".
    if (label != root) label += " (" + root + ")";
    drives_->addItem(label, root);
  }
}

void FolderPicker::OnDriveChosen(int index) {
  const QString root = drives_->itemData(index).toString();
  model_->setRootPath(root);
  tree_->setRootIndex(model_->index(root));
  // Until a folder is selected, the chosen folder is the root of the chosen entry itself.
  current_ = root;
}

void FolderPicker::SetCurrentDirectory(const QString& folder) {
  // cleanPath removes . and .., doubled slashes and a trailing slash, so "/home/a/../b/" becomes
  // "/home/b" and matches the model's paths.
  QString clean = QDir::cleanPath(folder);
  current_ = clean;
  const QModelIndex index = model_->index(clean);
  if (index.isValid()) {
    tree_->setCurrentIndex(index);
    tree_->scrollTo(index);
  }
  // Set again because setCurrentIndex fires currentChanged, whose handler replaces current_ with
  // the model's path; when the folder is not in the model, the cleaned path is kept.
  current_ = clean;
}

QString FolderPicker::ChosenFolder() const {
  // Always ends in a slash: "/home/b" becomes "/home/b/", and "/" stays "/".
  if (current_.isEmpty()) return "/";
  return current_.endsWith('/') ? current_ : current_ + "/";
}

// ---- Hex view --------------------------------------------------------------------------------

HexView::HexView(Interaction& interaction, QWidget* parent)
    : QDialog(parent), interaction_(interaction) {
  setObjectName("TForm4");
  // Load completes the title with the table's name.
  setWindowTitle("Hex: ");
  setModal(true);
  resize(651, 625);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* top = new QFrame(this);
  top->setObjectName("Panel1");
  top->setFrameShape(QFrame::StyledPanel);
  auto* topLayout = new QHBoxLayout(top);
  topLayout->setContentsMargins(6, 4, 6, 4);
  auto* save = new QToolButton(top);
  save->setObjectName("SpeedButton1");
  save->setText("&Save");
  save->setAutoRaise(true);
  save->setMinimumWidth(70);
  topLayout->addWidget(save);
  topLayout->addStretch(1);
  layout->addWidget(top);
  // A second Save button lies hidden behind the panel; it does the same.
  auto* hidden = new QToolButton(this);
  hidden->setObjectName("SpeedButton2");
  hidden->setText("Save");
  hidden->hide();
  connect(save, &QToolButton::clicked, this, &HexView::Save);
  connect(hidden, &QToolButton::clicked, this, &HexView::Save);

  hex_ = new HexEditor(this);
  hex_->setObjectName("hex");
  hex_->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* menu = new QMenu(this);
  menu->setObjectName("PopupMenu1");
  QAction* info = menu->addAction("Info");
  info->setObjectName("Info1");
  info->setShortcut(QKeySequence(Qt::Key_Return));
  info->setShortcutContext(Qt::WidgetShortcut);
  connect(hex_, &QWidget::customContextMenuRequested, this,
          [this, menu](const QPoint& at) { menu->popup(hex_->mapToGlobal(at)); });
  layout->addWidget(hex_, 1);

  auto* bottom = new QFrame(this);
  bottom->setObjectName("Panel2");
  bottom->setFrameShape(QFrame::StyledPanel);
  auto* bottomLayout = new QHBoxLayout(bottom);
  bottomLayout->setContentsMargins(8, 4, 8, 4);
  label_ = new QLabel(kInitialCursorText, bottom);
  label_->setObjectName("Label1");
  QFont font("System");
  font.setPixelSize(21);
  font.setBold(true);
  label_->setFont(font);
  bottomLayout->addWidget(label_);
  layout->addWidget(bottom);

  // Every selection change in the editor refreshes the position line.
  connect(hex_, &HexEditor::SelectionChanged, this, &HexView::UpdateCursorLabel);
}

// The position as upper-case hex padded to at least four digits, then as decimal: 300 gives
// "012C[H]  /  300 [D]", and 70000 gives "11170[H]  /  70000 [D]".
QString HexView::CursorText(int position) {
  return QString::number(position, 16).toUpper().rightJustified(4, '0') + "[H]  /  " +
         QString::number(position) + " [D]";
}

void HexView::UpdateCursorLabel() { label_->setText(CursorText(hex_->CursorPosition())); }

void HexView::keyPressEvent(QKeyEvent* event) {
  // The platform's Close key closes the view like Escape does; other keys go to QDialog, which
  // handles Escape.
  if (event->matches(QKeySequence::Close)) {
    reject();
    return;
  }
  QDialog::keyPressEvent(event);  // Escape
}

bool HexView::Load(const QString& file, const QString& table, QString* error) {
  std::string reason;
  // The whole file is read in one piece, with TableImage::kMaxFileSize as the size limit; on
  // failure reason holds the cause.
  auto bytes = common::ReadWholeFile(file.toStdString(), TableImage::kMaxFileSize, &reason);
  if (!bytes) {
    // error may be null when the caller does not need the message.
    if (error) *error = QString("Cannot open %1.\n(%2.)").arg(file, QString::fromStdString(reason));
    return false;
  }
  // Set only after a successful read, so a failed Load leaves the earlier file and bytes in place.
  file_ = file;
  // Emptied here, so prefix_ is set only after this file has been saved.
  prefix_.clear();
  setWindowTitle("Hex: " + table);
  hex_->SetData(QByteArray(reinterpret_cast<const char*>(bytes->data()),
                           static_cast<qsizetype>(bytes->size())));
  label_->setText(kInitialCursorText);  // until the cursor moves
  hex_->setFocus();
  return true;
}

void HexView::Save() {
  // With no file loaded, Save does nothing.
  if (file_.isEmpty()) return;
  const QByteArray& data = hex_->Data();
  std::string reason;
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.constData()),
                                       static_cast<size_t>(data.size()));
  // On failure an error box names the file and the cause, and the view stays open with its edits.
  if (!common::WriteFileAtomically(file_.toStdString(), bytes, &reason)) {
    interaction_.Message("Kestrabel",
                         QString("Cannot create file %1.\n(%2.)").arg(file_, QString::fromStdString(reason)),
                         Interaction::Icon::Error);
    return;
  }
  // The first three characters of the file's name, for example "ab_" from "ab_table.bin"; accept
  // then closes the view.
  prefix_ = QFileInfo(file_).fileName().left(3);
  accept();
}

}  // namespace orvandel::gui
