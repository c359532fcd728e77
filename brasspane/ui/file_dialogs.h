// The three small dialogs of the file commands: New directory (1100), Copy file (1300) and
// Attributes (1400). Every control's objectName is its control ID. Each stores its result only on
// OK; Cancel and the close box give nothing.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>
#include <string_view>

class QCheckBox;
class QLineEdit;

namespace brasspane {

class NewDirectoryDialog : public QDialog {
  Q_OBJECT
 public:
  explicit NewDirectoryDialog(QWidget* parent);
  QString Name() const;

 private:
  QLineEdit* edit_ = nullptr;
};

class CopyFileDialog : public QDialog {
  Q_OBJECT
 public:
  // `maxLength`: the longest destination the edit takes.
  CopyFileDialog(const QString& itemName, const QString& destination, int maxLength,
                 QWidget* parent);
  QString Destination() const;

 private:
  QLineEdit* edit_ = nullptr;
};

class AttributesDialog : public QDialog {
  Q_OBJECT
 public:
  // `column2`: the phone row's third column ("07    0004"); `font`: the panes' font.
  AttributesDialog(const QString& fileName, std::string_view column2, const QFont& font,
                   QWidget* parent);
  // The value the edit holds (read as hexadecimal).
  uint32_t Value() const;

 private:
  void OnBoxClicked(uint8_t bit, bool checked);
  QLineEdit* edit_ = nullptr;
};

// Shows the dialog modally; the text or value entered, or nullopt after Cancel.
std::optional<QString> AskNewDirectory(QWidget* parent);
std::optional<QString> AskCopyDestination(QWidget* parent, const QString& itemName,
                                          const QString& destination, int maxLength);
std::optional<uint32_t> AskAttributes(QWidget* parent, const QString& fileName,
                                      std::string_view column2, const QFont& font);

}  // namespace brasspane
