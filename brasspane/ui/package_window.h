// The package window (1600): shows a batch package and runs it on Execute.
#pragma once

#include <QDialog>

#include "brasspane/batch/package.h"
#include "p2k/phone.h"

class QCheckBox;
class QListWidget;

namespace brasspane {

class MainWindow;

class PackageWindow : public QDialog {
  Q_OBJECT
 public:
  PackageWindow(MainWindow& window, const Package& package);
  // The phone-attached value of the run: 1 attached, 999 cancelled, 0 no phone.
  int Result() const { return result_; }
  // Steps run and failed by Execute.
  size_t Steps() const { return steps_; }
  size_t Failures() const { return failures_; }
  void Execute();
  // The snapshot taken before the run ("" when the package changes nothing on the phone).
  const std::string& Snapshot() const { return snapshot_; }
  // The title and the lines of the list, as text.
  std::string Describe() const;

 private:
  // Before the first step: asks about "rd" steps that delete files, and keeps what the steps
  // change in a snapshot. False (after telling why) when the package must not run.
  bool KeepWhatChanges(p2k::PhoneLink& link, bool& allowDeletes);

  MainWindow& window_;
  Package package_;
  QListWidget* list_ = nullptr;
  QCheckBox* allowCommands_ = nullptr;  // only for a package with "##" lines
  int result_ = 0;
  size_t steps_ = 0;
  size_t failures_ = 0;
  std::string snapshot_;
};

// The closing text of a run with a phone: the success words only when no step failed, and where
// the snapshot of what it changed is.
std::string PackageClosingText(size_t steps, size_t failures, const std::string& logFile,
                               const std::string& snapshot = "");

// The whole package run of a command-line argument: the skin-pack explanation, or the package
// window and its closing boxes. The program ends afterwards. A screenshot run saves a picture of
// the package window (and, with --describe, prints its lines) without running anything.
void RunPackageArgument(MainWindow& window, const std::string& argument);

}  // namespace brasspane
