/*
 * Builds the three modal dialogs of the file commands and the functions that run them. Each
 * constructor stacks labels, one line edit and an OK/Cancel row made by the shared helpers, and
 * names controls through objectName so they can be found again with findChild. The Ask functions
 * run exec() and read the edit only after OK. In the attributes dialog the check boxes and the
 * edit stay in step one way: a click rebuilds the edit text from the edit's current value with one
 * bit changed. Parsing and formatting of that value come from the file_rules functions.
 */
#include "brasspane/ui/file_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "brasspane/commands/file_rules.h"

namespace brasspane {
namespace {

// The label is owned by `parent`; without an `id` it has no objectName and findChild cannot reach
// it.
QLabel* Static(const QString& text, QWidget* parent, const char* id = nullptr) {
  auto* label = new QLabel(text, parent);
  if (id) label->setObjectName(id);
  return label;
}

// OK and Cancel at the bottom right.
QHBoxLayout* Buttons(QDialog* dialog, const char* okId, const char* cancelId) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* ok = new QPushButton("OK", dialog);
  ok->setObjectName(okId);
  // As the default button, OK is pressed by Enter from the line edit.
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", dialog);
  cancel->setObjectName(cancelId);
  // Only OK (or Enter) leads to Accepted; Cancel, Escape and the close box all reject.
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}

QString Latin1(std::string_view text) {
  // Each byte becomes one Latin-1 character, and the length is passed, so the view need not end in
  // a null byte.
  return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}

}  // namespace

// --- New directory ---------------------------------------------------------------------------

NewDirectoryDialog::NewDirectoryDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("1100");
  setWindowTitle("Brasspane");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Static("New directory", this));
  edit_ = new QLineEdit(this);
  edit_->setObjectName("1103");
  edit_->setMaxLength(255);
  edit_->setMinimumWidth(260);
  layout->addWidget(edit_);
  layout->addLayout(Buttons(this, "1101", "1104"));
  // Focus is set here so typing goes straight into the edit once the dialog shows.
  edit_->setFocus();
}

QString NewDirectoryDialog::Name() const { return edit_->text(); }

// --- Copy file -------------------------------------------------------------------------------

CopyFileDialog::CopyFileDialog(const QString& itemName, const QString& destination,
                               int maxLength, QWidget* parent)
    : QDialog(parent) {
  setObjectName("1300");
  setWindowTitle("Brasspane");
  auto* layout = new QVBoxLayout(this);
  auto* source = new QHBoxLayout;
  source->addWidget(Static("Copy file ", this));
  auto* name = Static(itemName, this, "1306");
  // Plain text keeps a file name that looks like markup from being shown as rich text.
  name->setTextFormat(Qt::PlainText);
  source->addWidget(name, 1);
  layout->addLayout(source);
  layout->addWidget(Static("to:", this));
  edit_ = new QLineEdit(this);
  edit_->setObjectName("1302");
  // QLineEdit's setText cuts text down to the current maximum length, so the limit is raised to
  // fit the suggested destination: with maxLength 100 and a 120-character destination the limit
  // becomes 120.
  edit_->setMaxLength(std::max(maxLength, static_cast<int>(destination.size())));
  edit_->setText(destination);
  edit_->setMinimumWidth(360);
  layout->addWidget(edit_);
  layout->addLayout(Buttons(this, "1303", "1304"));
  edit_->setFocus();
}

QString CopyFileDialog::Destination() const { return edit_->text(); }

// --- Attributes ------------------------------------------------------------------------------

AttributesDialog::AttributesDialog(const QString& fileName, std::string_view column2,
                                   const QFont& font, QWidget* parent)
    : QDialog(parent) {
  setObjectName("1400");
  setWindowTitle("Brasspane, setting attributes");
  // The edit text, owner text and starting bit value are all derived from the row's column text.
  const AttributeDialogStart start = AttributeDialogStartOf(column2);

  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->addWidget(Static("Filename:", this), 0, 0);
  auto* name = Static(fileName, this, "1415");
  name->setTextFormat(Qt::PlainText);
  grid->addWidget(name, 0, 1);
  grid->addWidget(Static("Change attributes:", this, "1402"), 1, 0);
  edit_ = new QLineEdit(Latin1(start.editText), this);
  edit_->setObjectName("1403");
  edit_->setMaxLength(static_cast<int>(kAttributeTextLimit));
  grid->addWidget(edit_, 1, 1);
  grid->addWidget(Static("Owner info:", this, "1410"), 2, 0);
  grid->addWidget(Static(Latin1(start.ownerText), this, "1411"), 2, 1);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  layout->addWidget(Static(Latin1(kOwnerExplanation), this, "1412"));
  // Only these named controls take the panes' font; a name with no matching child is skipped.
  for (const char* id : {"1403", "1411", "1410", "1402", "1415"})
    if (auto* w = findChild<QWidget*>(id)) w->setFont(font);

  for (const AttributeBox& box : AttributeBoxes()) {
    auto* check = new QCheckBox(Latin1(box.text), this);
    check->setObjectName(QString::number(box.controlId));
    // setChecked does not emit clicked, so setting the starting state here does not rewrite the
    // edit.
    check->setChecked((start.value & box.bit) != 0);
    const uint8_t bit = box.bit;
    // The bit is captured by value, so each box's handler keeps its own bit.
    connect(check, &QCheckBox::clicked, this, [this, bit](bool checked) { OnBoxClicked(bit, checked); });
    layout->addWidget(check);
  }
  auto* all = new QPushButton("All selected", this);  // kept for the template's sake; no action
  all->setObjectName("1413");
  all->hide();
  layout->addLayout(Buttons(this, "1401", "1404"));
  edit_->setFocus();
}

void AttributesDialog::OnBoxClicked(uint8_t bit, bool checked) {
  // The value is what the edit holds now, so a typed value is not lost to a click.
  uint32_t value = Value();
  // Casting before the complement gives a 32-bit mask that clears only this bit. With the edit at
  // 0x05, checking bit 0x02 gives 0x07; unchecking bit 0x04 gives 0x01.
  value = checked ? (value | bit) : (value & ~static_cast<uint32_t>(bit));
  // Typing in the edit does not update the boxes; the edit alone is what Value reads.
  edit_->setText(QString::fromLatin1(AttributeValueText(value).c_str()));
}

uint32_t AttributesDialog::Value() const {
  return AttributeValueOfText(edit_->text().toLatin1().toStdString());
}

// --- Modal use -------------------------------------------------------------------------------

std::optional<QString> AskNewDirectory(QWidget* parent) {
  NewDirectoryDialog dialog(parent);
  // The dialog lives on the stack, and exec blocks until it closes. Its edit is read only while
  // the object still exists.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Name();
}

std::optional<QString> AskCopyDestination(QWidget* parent, const QString& itemName,
                                          const QString& destination, int maxLength) {
  CopyFileDialog dialog(itemName, destination, maxLength, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Destination();
}

std::optional<uint32_t> AskAttributes(QWidget* parent, const QString& fileName,
                                      std::string_view column2, const QFont& font) {
  AttributesDialog dialog(fileName, column2, font, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Value();
}

}  // namespace brasspane
