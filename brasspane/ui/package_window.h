// The package window (1600): shows a batch package and runs it on Execute.
#pragma once

#include <QDialog>

#include "brasspane/batch/package.h"

class QListWidget;

namespace brasspane {

class MainWindow;

class PackageWindow : public QDialog {
  Q_OBJECT
 public:
  PackageWindow(MainWindow& window, const Package& package);
  // The phone-attached value of the run: 1 attached, 999 cancelled, 0 no phone.
  int Result() const { return result_; }
  void Execute();
  // The title and the lines of the list, as text.
  std::string Describe() const;

 private:
  MainWindow& window_;
  Package package_;
  QListWidget* list_ = nullptr;
  int result_ = 0;
};

// The whole package run of a command-line argument: the skin-pack explanation, or the package
// window and its closing boxes. The program ends afterwards. A screenshot run saves a picture of
// the package window (and, with --describe, prints its lines) without running anything.
void RunPackageArgument(MainWindow& window, const std::string& argument);

}  // namespace brasspane
