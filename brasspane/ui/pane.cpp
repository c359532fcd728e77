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

#include "brasspane/panes/local_pane.h"
#include "brasspane/panes/phone_pane.h"
#include "brasspane/panes/seems_pane.h"
#include "brasspane/ui/accessible_names.h"
#include "brasspane/ui/images.h"
#include "brasspane/ui/main_window.h"
#include "common/cp1251.h"

namespace brasspane {
namespace fs = std::filesystem;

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
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    emit Touched(this);
    SortBy(column);
  });

  source_ = new QComboBox(client);
  source_->setIconSize(QSize(16, 16));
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
  p.setBrush(QPalette::AlternateBase, brush);
  setPalette(p);
  viewport()->setAutoFillBackground(true);
}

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
  emit Touched(this);
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (currentRow() >= 0) {
      Open(currentRow());
      emit Activated(this);
    }
    return;
  }
  QTableWidget::keyPressEvent(event);
}

void Pane::mousePressEvent(QMouseEvent* event) {
  emit Touched(this);
  QTableWidget::mousePressEvent(event);
}

void Pane::mouseDoubleClickEvent(QMouseEvent* event) {
  emit Touched(this);
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) return;
  Open(index.row());
  emit Activated(this);
}

// --- State ----------------------------------------------------------------------------------

std::vector<int> Pane::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

char Pane::Volume() const {
  if (phoneFolder_.size() >= 2 && phoneFolder_[0] == '/' && phoneFolder_[1] != '/')
    return phoneFolder_[1];
  const std::string slot = window_.PhoneSlotText();
  return slot.size() >= 2 && slot[0] == '/' ? slot[1] : 'a';
}

void Pane::SetPathText(const std::string& text) {
  pathText_ = text;
  path_->setText(DisplayText(text));
  setAccessibleName(PaneAccessibleName(side_, text));
}

void Pane::SetThirdColumnTitle(int message) {
  setHorizontalHeaderItem(2, new QTableWidgetItem(QString::fromUtf8(window_.Msg(message).c_str())));
}

// --- Showing --------------------------------------------------------------------------------

void Pane::ShowItems() {
  setUpdatesEnabled(false);
  clearContents();
  setRowCount(static_cast<int>(items_.size()));
  for (int row = 0; row < static_cast<int>(items_.size()); ++row) {
    const PaneItem& item = items_[static_cast<size_t>(row)];
    auto* name = new QTableWidgetItem(
        images::TemplateIcon(window_.ProgramFolder(), item.iconTemplate), DisplayText(item.name));
    name->setData(Qt::UserRole, row);  // every item's parameter equals its position
    auto* size = new QTableWidgetItem(QString::fromLatin1(item.sizeText.c_str()));
    size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* third = new QTableWidgetItem(DisplayText(item.column2));
    setItem(row, 0, name);
    setItem(row, 1, size);
    setItem(row, 2, third);
  }
  FitColumns(window_.NameColumnWidth());
  setUpdatesEnabled(true);
  const int last = std::clamp(lastItem_, 0, std::max(rowCount() - 1, 0));
  if (rowCount() > 0) {
    clearSelection();
    setCurrentCell(last, 0);
    selectRow(last);
  }
}

void Pane::SortAndShow() {
  // Sorted by the name mode; the remembered position is selected again.
  SortPane(items_, sort_.sortKey);
  ShowItems();
}

void Pane::SortBy(int column) {
  const ColumnClick click = OnColumnClick(sort_, column);
  if (!click.sorts) return;
  sort_ = click.next;
  const int moved = SortPane(items_, click.mode, currentRow());
  lastItem_ = moved >= 0 ? moved : 0;
  horizontalHeaderItem(0)->setIcon(images::HeaderIcon(click.column0Image));
  horizontalHeaderItem(1)->setIcon(images::HeaderIcon(click.column1Image));
  ShowItems();
}

void Pane::FitColumns(int nameColumnWidth) {
  // The size and third columns take their widest text; the name column at least its layout width,
  // and its widest name when that is more (the pane then scrolls sideways instead of cutting).
  const QAbstractItemView* rows = this;  // the widest text of the rows in view
  const QFontMetrics fm(font());
  const int pad = 16;
  setColumnWidth(1, std::max({68, fm.horizontalAdvance("< SEEM >") + pad, rows->sizeHintForColumn(1)}));
  setColumnWidth(2, std::max({120, rows->sizeHintForColumn(2), horizontalHeader()->sectionSizeHint(2)}));
  // Seem numbers are four characters: their column takes what the title and the numbers need and
  // leaves the rest to the descriptions.
  const int base =
      Kind() == PaneKind::Seem ? horizontalHeader()->sectionSizeHint(0) : nameColumnWidth;
  setColumnWidth(0, std::max(base, rows->sizeHintForColumn(0)));
}

// --- Filling --------------------------------------------------------------------------------

void Pane::FillLocal() {
  std::string error;
  auto local = brasspane::FillLocalPane(pathText_, &error);
  if (!local) {
    window_.LogLine(pathText_ + ": " + error);
    local.emplace();
  }
  items_ = std::move(*local);
  lastItem_ = 0;
  SortAndShow();
}

void Pane::FillPhone() {
  if (!window_.PhoneAttached()) {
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
  items_ = brasspane::FillSeemsPane(window_.Seems(), &window_.Progress());
  lastItem_ = 0;
  SortAndShow();
  window_.ResetProgress();
}

// --- Sources --------------------------------------------------------------------------------

bool Pane::EnterSource(int entry) {
  const auto item = window_.SourceItemAt(entry);
  if (!item || entry < kFirstLocalSourceEntry) return false;
  const std::string& folder = item->path;
  // The right pane takes favourites by their folder too: a folder path is all a Linux item has.
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return false;
  if (::access(folder.c_str(), R_OK | X_OK) != 0) return false;
  SetPathText(folder);
  return true;
}

void Pane::FallBackToLocal() {
  sourceEntry_ = kFallbackSourceEntry;
  source_->setCurrentIndex(kFallbackSourceEntry);
  EnterSource(kFallbackSourceEntry);
}

void Pane::Start(int entry, const std::string& storedPath) {
  sourceEntry_ = entry;
  phoneFolder_.assign(1, '/');
  source_->setCurrentIndex(entry);
  SetThirdColumnTitle(46);
  std::error_code ec;
  if (!storedPath.empty() && fs::is_directory(storedPath, ec)) SetPathText(storedPath);
  else if (!EnterSource(entry)) FallBackToLocal();
  sort_ = SortState{};
  setHorizontalHeaderItem(0, new QTableWidgetItem(images::HeaderIcon(kHeaderAscending),
                                                  QString::fromUtf8(window_.Msg(43).c_str())));
  setHorizontalHeaderItem(1, new QTableWidgetItem(images::HeaderIcon(kHeaderNone),
                                                  QString::fromUtf8(window_.Msg(44).c_str())));
  FillLocal();
}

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
    setColumnWidth(2, window_.NameColumnWidth() - 132 + 120);
    FillSeems();
  }
  emit Touched(this);
}

bool Pane::OpenLocalFolder(const std::string& folder) {
  std::error_code ec;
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
  if (Kind() == PaneKind::Phone) {
    if (window_.AttachInBackground()) {
      source_->setCurrentIndex(window_.PhoneSlot());
      window_.Link().FileList(Volume()).SetLoaded(false);
      FillPhone();
    }
    return;
  }
  int entry = sourceEntry_;
  if (entry == kSeemsSourceEntry) entry = kFallbackSourceEntry;  // a seems pane turns local
  if (!EnterSource(entry)) {
    entry = kFallbackSourceEntry;
    EnterSource(entry);
  }
  sourceEntry_ = entry;
  source_->setCurrentIndex(entry);
  SetThirdColumnTitle(46);
  FillLocal();
  emit Touched(this);
}

// --- Opening --------------------------------------------------------------------------------

void Pane::Open(int row) {
  if (row < 0 || row >= static_cast<int>(items_.size())) return;
  const PaneItem item = items_[static_cast<size_t>(row)];
  lastItem_ = row;
  switch (Kind()) {
    case PaneKind::Local: {
      fs::path folder = pathText_;
      fs::path target = item.name == kParentName ? folder.parent_path() : folder / item.name;
      if (item.name == kParentName && folder.has_relative_path() && folder.filename().empty())
        target = folder.parent_path().parent_path();
      std::error_code ec;
      if (fs::is_directory(target, ec) && ::access(target.c_str(), R_OK | X_OK) == 0) {
        SetPathText(target.lexically_normal().string());
        FillLocal();
      } else {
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
        seemText_ = item.name;
        seemsMode_ = SeemsPaneMode::Records;
        SetPathText(kSeemsPathText + item.name);
        p2k::PhoneLink& link = window_.Link();
        std::vector<PaneItem> records;
        window_.RunAndWait([&] { records = ListSeemRecords(link, item.name); });
        items_ = std::move(records);
        lastItem_ = 0;
        SortAndShow();
      } else if (item.name == kParentName) {
        FillSeems();
      } else if (window_.onOpenSeemRecord) {
        window_.onOpenSeemRecord(*this, row);
      }
      return;
  }
}

void Pane::OpenParent() {
  if (!ParentFolderAllowed(Kind(), pathText_, seemsMode_)) return;
  if (rowCount() == 0 || items_.empty() || items_[0].name != kParentName) return;
  clearSelection();
  setCurrentCell(0, 0);
  selectRow(0);
  Open(0);
}

}  // namespace brasspane
