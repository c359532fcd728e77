/*
 * Builds the seem manager window: two four-digit hexadecimal fields that address one seem record,
 * and two buttons that either read that record and save it to a chosen file, or load a file and
 * write it over the record. Both actions parse the fields with ReadSeemAddress, run their phone
 * exchange through Exchange on the main window's wait window, and choose files through the shared
 * PickFile. A write reads the current record first and shows every changing byte through
 * AskSeemWrite before anything is sent.
 */
#include "brasspane/ui/seem_manager_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "brasspane/seems/seem_manager.h"
#include "brasspane/transfers/file_transfer.h"
#include "brasspane/ui/main_window.h"
#include "brasspane/ui/seem_tools.h"

namespace brasspane {

namespace {

// A push button whose caption wraps over several lines; text() keeps the caption as given.
class WrappingButton : public QPushButton {
 public:
  WrappingButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

 protected:
  // Draws the button frame with an empty caption, then draws the caption itself word-wrapped
  // inside a rectangle inset 6 pixels at the sides and 4 at top and bottom. simplified() collapses
  // the runs of spaces in the given caption, so the line breaks come from the wrapping alone,
  // while text() keeps the caption unchanged.
  void paintEvent(QPaintEvent*) override {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    p.drawControl(QStyle::CE_PushButton, option);
    p.drawText(rect().adjusted(6, 4, -6, -4), Qt::AlignCenter | Qt::TextWordWrap,
               text().simplified());
  }
};

// Shared by both file dialogs; Qt selects the first filter when the dialog opens.
QStringList SeemFilters() { return {"Motorola Seem Files (*.seem)", "All Files (*)"}; }

}  // namespace

SeemManagerDialog::SeemManagerDialog(MainWindow& window) : QDialog(&window), window_(window) {
  setObjectName("1800");
  setWindowTitle("Seem manager");

  number_ = new QLineEdit(this);
  number_->setObjectName(QString::number(kNumber));
  record_ = new QLineEdit(this);
  record_->setObjectName(QString::number(kRecord));
  // Seem and record numbers are 16-bit: four hexadecimal digits each.
  for (QLineEdit* e : {number_, record_}) {
    // Four characters at most, and wide enough for "0000" plus 16 pixels of frame and padding.
    e->setMaxLength(4);
    e->setFixedWidth(e->fontMetrics().horizontalAdvance("0000") + 16);
  }
  auto* read = new WrappingButton("    READ and      save to file.", this);
  read->setObjectName(QString::number(kReadButton));
  auto* write = new WrappingButton("  Load from file    and WRITE", this);
  write->setObjectName(QString::number(kWriteButton));
  // 68 x 35 dialog units come to 102 x 56 pixels (35 * 13 / 8 = 56 in integer division), the
  // minimum size of each action button.
  const QSize button = DialogUnits(0, 0, 68, 35).size();
  for (QPushButton* b : {read, write}) {
    b->setAutoDefault(false);
    b->setMinimumSize(button);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

  // The template's arrangement: the two numbers side by side, the two actions below them.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(16, 12, 16, 16);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(16);
  auto* numberRow = new QHBoxLayout();
  numberRow->addWidget(new QLabel("Number (hex) :", this));
  numberRow->addWidget(number_);
  numberRow->addStretch(1);
  auto* recordRow = new QHBoxLayout();
  recordRow->addWidget(new QLabel("Record (hex) :", this));
  recordRow->addWidget(record_);
  recordRow->addStretch(1);
  grid->addLayout(numberRow, 0, 0);
  grid->addLayout(recordRow, 0, 1);
  grid->addWidget(read, 1, 0);
  grid->addWidget(write, 1, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  // The grid is the dialog's layout, so this fixes the window at the size its contents ask for; it
  // cannot be resized.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  connect(read, &QPushButton::clicked, this, &SeemManagerDialog::ReadAndSave);
  connect(write, &QPushButton::clicked, this, &SeemManagerDialog::LoadAndWrite);
  number_->setFocus();
}

// rc starts as kNotDone, so work that never runs counts as a failure. The lambda writes rc by
// reference, and rc is read only after RunAndWait returns.
bool SeemManagerDialog::Exchange(const std::function<p2k::Status(p2k::PhoneLink&)>& work) {
  p2k::PhoneLink& link = window_.Link();
  p2k::Status rc(p2k::StatusKind::kNotDone);
  window_.RunAndWait([&] { rc = work(link); });
  return rc.ok();
}

// A failed read, or a cancelled file dialog, leaves the dialog open with nothing saved; a failed
// file write warns and also leaves it open. Only a saved file is logged and closes the dialog with
// accept.
void SeemManagerDialog::ReadAndSave() {
  const SeemAddress a = ReadSeemAddress(number_->text().toLatin1().toStdString(),
                                        record_->text().toLatin1().toStdString());
  std::vector<uint8_t> data;
  // A record that cannot be read saves nothing (the read has logged why); the dialog stays.
  if (!Exchange([&](p2k::PhoneLink& link) { return ReadSeemRecord(link, a.seem, a.record, data); }))
    return;
  const auto picked =
      PickFile(window_, this,
               {true, QString::fromLatin1(a.defaultName.c_str()), SeemFilters(), kSeemFileSuffix});
  if (!picked) return;
  const std::filesystem::path file = WithDefaultSuffix(picked->toStdString(), kSeemFileSuffix);
  std::string error;
  if (!WriteLocalFile(file, data, &error)) {
    window_.Inform("Warning",
                   QString::fromStdString("Cannot write " + file.string() + ": " + error));
    return;
  }
  window_.LogLine("Seem saved: " + file.string());
  accept();
}

// The record is read before any file is picked; a failed read leaves the dialog open. Once a file
// is chosen, every outcome closes the dialog: reject when the file cannot be read or the write is
// declined, accept after the write is attempted, with the log line only when it succeeded.
void SeemManagerDialog::LoadAndWrite() {
  const SeemAddress a = ReadSeemAddress(number_->text().toLatin1().toStdString(),
                                        record_->text().toLatin1().toStdString());
  std::vector<uint8_t> current;
  // The record must exist: its length is the length written.
  if (!Exchange([&](p2k::PhoneLink& link) { return ReadSeemRecord(link, a.seem, a.record, current); }))
    return;
  const auto picked =
      PickFile(window_, this,
               {false, QString::fromLatin1(a.defaultName.c_str()), SeemFilters(), kSeemFileSuffix});
  if (!picked) return;
  const std::filesystem::path file = picked->toStdString();
  // At most kSeemFileMax bytes are read; tooLarge tells an oversized file apart from one that
  // could not be read, and picks the warning text.
  const BoundedFile f = ReadFileUpTo(file, kSeemFileMax);
  if (!f.bytes) {
    window_.Inform(
        "Warning",
        QString::fromStdString(
            f.tooLarge
                ? file.string() + " holds more than " + std::to_string(kSeemFileMax) +
                      " bytes; a seem record file is never that long. Nothing was written."
                : "Cannot read " + file.string() + ": " + f.error + ". Nothing was written."));
    reject();
    return;
  }
  // The person sees every byte that changes before anything is written.
  if (!AskSeemWrite(window_, {PlanSeemRecordWrite(a.seem, a.record, current, *f.bytes)})) {
    window_.LogLine("Seem not written: " + file.string());
    reject();
    return;
  }
  if (Exchange([&](p2k::PhoneLink& link) { return WriteSeemRecord(link, a.seem, a.record, *f.bytes); }))
    window_.LogLine("Seem written from: " + file.string());
  accept();
}

}  // namespace brasspane
