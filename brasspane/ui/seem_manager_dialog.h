// The seem manager (1800): one seem record, addressed by typed numbers, read into a local file or
// written from one.
#pragma once

#include <QDialog>
#include <functional>

#include "p2k/phone.h"

class QLineEdit;
class QPushButton;

namespace brasspane {

class MainWindow;

class SeemManagerDialog : public QDialog {
  Q_OBJECT

 public:
  enum Id : int { kNumber = 1801, kRecord = 1802, kReadButton = 1805, kWriteButton = 1806 };

  explicit SeemManagerDialog(MainWindow& window);

  // "READ and save to file.": the record into a file chosen in the save dialog.
  void ReadAndSave();
  // "Load from file and WRITE": a file chosen in the open dialog into the record, at the
  // record's current length.
  void LoadAndWrite();

 private:
  // Runs a phone exchange behind the wait window; true when it succeeded.
  bool Exchange(const std::function<p2k::Status(p2k::PhoneLink&)>& work);

  MainWindow& window_;
  QLineEdit* number_ = nullptr;
  QLineEdit* record_ = nullptr;
};

}  // namespace brasspane
