/*
 * Shows a package's phone steps and lists its computer commands apart, behind a box that must be
 * ticked before they run. Execute attaches the phone and works out what the package would change.
 * It asks before any folder deletion and keeps the affected files in a snapshot. Only then does it
 * run every step behind the wait window, recording step and failure counts in `result_` 1.
 * RunPackageArgument opens a package from an argument, shows this dialog (or only a screenshot of
 * it), and saves the log. It then reports the outcome and may restart the phone. A `result_` of
 * 999 marks a cancel or a refusal.
 */
#include "brasspane/ui/package_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <iostream>

#include "brasspane/backup/snapshot.h"
#include "brasspane/batch/package_snapshot.h"
#include "brasspane/transfers/file_transfer.h"
#include "brasspane/ui/main_window.h"
#include "brasspane/ui/pane.h"

namespace brasspane {

namespace {
constexpr const char* kTitle = "Brasspane :  execute brpk batch file";
constexpr const char* kGreeting = "Enjoy your new skin!";
}  // namespace

PackageWindow::PackageWindow(MainWindow& window, const Package& package)
    : QDialog(&window), window_(window), package_(package) {
  setObjectName("1600");
  setWindowTitle(kTitle);
  setWindowFlag(Qt::Tool);
  resize(460, 320);
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  list_->setObjectName("1603");
  list_->setAccessibleName("Steps of the package");
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The phone steps; the package's shell commands are shown apart and run only when allowed.
  for (const std::string& line : PackageWindowLines(package_))
    if (line.compare(0, 3, "## ") != 0)
      list_->addItem(QString::fromLatin1(line.data(), static_cast<int>(line.size())));
  layout->addWidget(list_);
  // The command section and its check box exist only when the package has commands. Otherwise
  // `allowCommands_` stays unset, and Execute treats that as not allowed.
  const std::vector<std::string> commands = PackageCommandLines(package_);
  if (!commands.empty()) {
    auto* label = new QLabel(
        "This package also runs commands on this computer, with your rights. Run them only if "
        "you trust the package:", this);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* commandList = new QListWidget(this);
    commandList->setObjectName("packageCommands");
    commandList->setMaximumHeight(90);
    for (const std::string& line : commands)
      commandList->addItem(QString::fromLatin1(line.data(), static_cast<int>(line.size())));
    layout->addWidget(commandList);
    allowCommands_ = new QCheckBox("Run these commands too", this);
    allowCommands_->setObjectName("allowCommands");
    layout->addWidget(allowCommands_);
  }
  auto* buttons = new QHBoxLayout();
  auto* execute = new QPushButton("Execute", this);
  execute->setObjectName("1601");
  execute->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("1602");
  buttons->addStretch();
  buttons->addWidget(execute);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  execute->setFocus();
  connect(execute, &QPushButton::clicked, this, &PackageWindow::Execute);
  connect(cancel, &QPushButton::clicked, this, [this] {
    // 999 tells RunPackageArgument that nothing is to be reported.
    result_ = 999;
    reject();
  });
}

// Writes the title, each step row indented by two spaces, and then the command lines. This is the
// text printed on a describe run.
std::string PackageWindow::Describe() const {
  std::string out = windowTitle().toStdString() + "\n";
  for (int i = 0; i < list_->count(); ++i) out += "  " + list_->item(i)->text().toStdString() + "\n";
  const std::vector<std::string> commands = PackageCommandLines(package_);
  if (!commands.empty()) {
    out += "commands on this computer (run only when allowed):\n";
    for (const std::string& line : commands) out += "  " + line + "\n";
  }
  return out;
}

void PackageWindow::Execute() {
  window_.SetPackageRunning(true);
  ConfigRecord& config = window_.Config();
  const int limit = config.FileListLimit();
  // The list limit is 3 while the package runs, and it is restored below on every path, since
  // Execute has no early return.
  config.SetFileListLimit(3);
  PhoneSession& session = window_.Session();
  session.Discovery().AllowNotAttachedMessage();
  // When attaching fails, `result_` keeps its value, which RunPackageArgument reports as no phone
  // connected.
  if (window_.AttachInBackground()) {  // it has logged what failed
    result_ = 1;
    if (window_.PhoneAttached()) window_.PaneAt(1).ShowPhone();
    Package run = package_;
    PackageRunner::Hooks hooks;
    hooks.allowCommands = allowCommands_ && allowCommands_->isChecked();
    p2k::PhoneLink& link = window_.Link();
    p2k::StatusSink& status = window_.Status();
    // The upload hook captures the link and status by reference. Both outlive the runner, which
    // lives only in this block.
    hooks.upload = [&link, &status](const std::string& path, std::span<const uint8_t> data) {
      UploadOptions options;
      options.refreshStatus = false;
      return WritePhoneFile(link, path, data, status, options);
    };
    // KeepWhatChanges may set `hooks.allowDeletes` after the person agrees to the deletions.
    if (KeepWhatChanges(link, hooks.allowDeletes)) {
      // Every step talks to the phone behind the wait window, one after the other.
      std::atomic<bool> cancel{false};
      hooks.cancel = &cancel;
      PackageRunner runner(link, status, window_.Catalogue(), run, hooks);
      window_.RunAndWait(
          [&runner, &link, &cancel] {
            CancelScope stops(link, &cancel);
            runner.Run();
          },
          &cancel);
      steps_ = runner.Steps();
      // A cancelled package did not run whole: that counts as a failed step (the log says which
      // lines were not run).
      failures_ = runner.Failures() + (runner.Cancelled() ? 1 : 0);
      window_.PaneAt(1).FillPhone();
    } else {
      // `result_` 999 keeps the closing question from being asked.
      result_ = 999;  // nothing ran, and the person was told why
    }
  }
  config.SetFileListLimit(limit);
  window_.SetPackageRunning(false);
  accept();
}

bool PackageWindow::KeepWhatChanges(p2k::PhoneLink& link, bool& allowDeletes) {
  const QString title = QString::fromUtf8(window_.Msg(89).c_str());
  std::optional<PackageEffects> effects;
  std::string error;
  // Works out the package's effects behind the wait window, with no cancel. An error stops
  // everything.
  window_.RunAndWait([&] { effects = PackageEffectsOf(link, package_, &error); });
  if (!effects) {
    window_.Inform(title, QString::fromStdString("No step was run: " + error));
    return false;
  }
  if (!effects->removals.empty()) {
    // The list shows what each such "rd" takes away.
    for (const FolderRemoval& r : effects->removals)
      for (int i = 2; i < list_->count(); ++i)
        if (list_->item(i)->text() == QString::fromLatin1(("rd " + r.folder).c_str()))
          list_->item(i)->setText(QString::fromLatin1(
              ("rd " + r.folder + "   (deletes " + std::to_string(r.files) +
               (r.files == 1 ? " file)" : " files)")).c_str()));
    // Step rows reading "rd <folder>" are rewritten in place; a folder of 3 files becomes "rd
    // <folder>   (deletes 3 files)". Rows 0 and 1 are not checked.
    const std::string text = RemovalsText(*effects) +
                             "\n\rThey are kept in a snapshot first, and Phone > Undo last "
                             "package puts them back. Delete them and run the package?";
    // Any answer other than Yes refuses the package and leaves `allowDeletes` false.
    if (window_.Ask(title, QString::fromLatin1(text.c_str())) != MainWindow::Answer::Yes)
      return false;
    allowDeletes = true;
  }
  // With nothing to keep, no snapshot is taken and `snapshot_` stays empty, so the closing text
  // offers no undo.
  if (effects->Empty()) return true;
  backup::CancellableObserver observer;
  backup::SnapshotResult snapshot;
  window_.RunAndWait(
      [&] {
        snapshot = backup::TakeSnapshot(link, backup::SnapshotsFolder(), package_.path,
                                        effects->scope, effects->records, observer);
      },
      &observer.cancel);
  if (!snapshot.summary.complete) {
    // The reason shown is the refusal, else the first failure, else "cancelled" or the summary
    // text.
    std::string why = snapshot.summary.refusal;
    if (why.empty() && !snapshot.summary.failures.empty()) why = snapshot.summary.failures.front();
    if (why.empty()) why = snapshot.summary.cancelled ? "cancelled" : snapshot.summary.Text();
    window_.Inform(title, QString::fromStdString(
                              "No step was run: what the package changes could not be kept in a "
                              "snapshot (" + why + ")."));
    return false;
  }
  // Files the snapshot could not keep are only logged. The package still runs.
  for (const std::string& line : snapshot.summary.left)
    window_.LogLine("The snapshot cannot keep " + line);
  window_.LogLine("Snapshot of what the package changes: " + snapshot.dir.string());
  snapshot_ = snapshot.dir.string();
  return true;
}

std::string PackageClosingText(size_t steps, size_t failures, const std::string& logFile,
                               const std::string& snapshot) {
  // The undo sentence appears only when a snapshot was kept.
  const std::string undo =
      snapshot.empty() ? "" : "What it changed is kept in " + snapshot +
                                  "; Phone > Undo last package puts it back.\n\r";
  if (failures == 0)
    return std::string("Uploading complete! Brasspane will exit now.\n\r") + kGreeting +
           "\n\r" + undo + "Do you want powercycle your phone?";
  // For example, 2 failures of 5 steps gives "2 of 5 steps of the package failed"; 1 step gives
  // "of 1 step".
  return std::to_string(failures) + " of " + std::to_string(steps) +
         (steps == 1 ? " step" : " steps") +
         " of the package failed; the log " + logFile +
         " tells which and why. Brasspane will exit now.\n\r" + undo +
         "Do you want powercycle your phone?";
}

void RunPackageArgument(MainWindow& window, const std::string& argument) {
  const QString title = QString::fromUtf8(window.Msg(89).c_str());
  // A skin pack gets a fixed text and is not read as a package.
  if (IsSkinPack(argument)) {
    window.Inform(title, kSkinPackText, false);
    return;
  }
  std::string error;
  const Package package = ReadPackage(argument, &error);
  // Any error text counts as failure, whatever ReadPackage returned.
  if (!error.empty()) {
    window.Inform(title, QString::fromStdString("Cannot open the package " + argument + ": " +
                                                error));
    return;
  }
  PackageWindow dialog(window, package);
  if (!window.Options().screenshot.empty()) {
    // A picture of the package as it would be offered, and nothing run: a screenshot run has
    // nobody to press Execute.
    dialog.show();
    // Events are processed so the dialog is laid out and painted before it is grabbed.
    QApplication::processEvents();
    if (!dialog.grab().save(QString::fromStdString(window.Options().screenshot), "PNG"))
      window.Inform(title, QString::fromStdString("Cannot write " + window.Options().screenshot));
    if (window.Options().describe) std::cout << dialog.Describe();
    return;
  }
  dialog.exec();
  // The log is saved to ".log" in the program folder. A failed save only warns.
  if (dialog.Result() == 1) {
    // The log tells which steps failed and why: it is kept whatever the run did.
    const std::filesystem::path logFile = window.ProgramFolder() / ".log";
    std::string logError;
    if (!window.Session().Log().SaveLogFile(logFile, &logError))
      window.Inform("Warning", QString::fromStdString("Cannot write .log: " + logError));
    const QString text = QString::fromStdString(
        PackageClosingText(dialog.Steps(), dialog.Failures(), logFile.string(), dialog.Snapshot()));
    if (window.Ask(title, text) == MainWindow::Answer::Yes) {
      p2k::PhoneLink& link = window.Link();
      // Starts as not done, so the status reads as a failure unless the restart call returned.
      p2k::Status rc(p2k::StatusKind::kNotDone);
      window.RunAndWait([&] { rc = link.P2kRestart(); });
      if (!rc.ok())
        window.Inform(title, QString::fromStdString("The phone did not restart: " +
                                                    p2k::StatusText(rc)));
    }
  } else if (dialog.Result() != 999) {
    // Any result other than 1 or 999 is reported as no phone, such as when Execute could not
    // attach.
    window.Inform(title, "Phone not connected!\n\rYou must plug phone,\n\rBEFORE you start *.brpk file.");
  }
}

}  // namespace brasspane
