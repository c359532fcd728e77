/*
 * Adds the Phone menu with its back-up, verify, compare, restore and undo-package commands, and
 * the dialogs these commands use. Each command asks for a folder through a replaceable picker. It
 * then runs the backup library's work on a worker thread while a modal progress window polls a
 * mutex-guarded progress object. Afterwards it logs the outcome, fills phone panes again and shows
 * the result in a window of lines. When a test hook is set, it receives every modal dialog once
 * the dialog shows; without a hook, a window that is not interactive shows nothing and every
 * dialog counts as rejected.
 */
#include "brasspane/ui/backup_ui.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <mutex>
#include <thread>

#include "brasspane/backup/backup.h"
#include "brasspane/backup/backup_folder.h"
#include "brasspane/backup/snapshot.h"
#include "brasspane/ui/main_window.h"
#include "brasspane/ui/pane.h"
#include "brasspane/ui/wait_dialog.h"
#include "common/text.h"

namespace brasspane {
namespace {

using backup::Summary;

// Function-local statics give one picker and one hook for the whole program, made on first use;
// both stay empty until SetBackupFolderPicker or SetBackupDialogHook fills them.
BackupFolderPicker& Picker() {
  static BackupFolderPicker picker;
  return picker;
}

BackupDialogHook& Hook() {
  static BackupDialogHook hook;
  return hook;
}

// Latin-1 conversion maps each byte to one character, so byte strings from the phone always
// convert; the text ends at the first NUL because c_str is passed.
QString Text(const std::string& text) { return QString::fromLatin1(text.c_str()); }

// Runs a modal dialog; the test hook sees it once it shows. A window without a person and
// without a hook shows nothing (Rejected).
int ShowModal(MainWindow& window, QDialog& dialog) {
  // The zero-delay timer fires inside exec()'s own event loop, so the hook receives the dialog
  // after it has shown and can press its buttons. A set hook is used even when the window is
  // interactive.
  if (Hook()) QTimer::singleShot(0, &dialog, [&dialog] { Hook()(&dialog); });
  else if (!window.Options().interactive) return QDialog::Rejected;
  return dialog.exec();
}

std::optional<std::filesystem::path> PickFolder(MainWindow& window, const QString& title) {
  std::optional<QString> chosen;
  // A set picker replaces the file dialog even in an interactive window. A non-interactive window
  // without a picker, and an empty choice, both give nullopt.
  if (Picker()) {
    chosen = Picker()(title);
  } else if (window.Options().interactive) {
    const QString dir = QFileDialog::getExistingDirectory(&window, title);
    if (!dir.isEmpty()) chosen = dir;
  }
  if (!chosen || chosen->isEmpty()) return std::nullopt;
  return std::filesystem::path(chosen->toStdString());
}

// What the worker tells the progress window; read by the window's thread.
class SharedProgress final : public backup::RunObserver {
 public:
  // Called by the worker. The three values are stored under one lock, so Read never pairs the done
  // count of one call with the total of another.
  void Progress(uint64_t done, uint64_t total, const std::string& current) override {
    std::lock_guard lock(mutex_);
    done_ = done;
    total_ = total;
    current_ = current;
  }
  void Note(const std::string& line) override {
    std::lock_guard lock(mutex_);
    notes_.push_back(line);
  }
  // Polled by the backup code through the observer, and set by the dialog's reject on the window's
  // thread; it is an atomic, outside the mutex.
  bool Cancelled() override { return cancel.load(); }
  void Read(uint64_t& done, uint64_t& total, std::string& current) {
    std::lock_guard lock(mutex_);
    done = done_;
    total = total_;
    current = current_;
  }
  // Returns a copy, so the caller keeps the notes after the lock is released.
  std::vector<std::string> Notes() {
    std::lock_guard lock(mutex_);
    return notes_;
  }
  std::atomic<bool> cancel{false};

 private:
  std::mutex mutex_;
  uint64_t done_ = 0, total_ = 0;
  std::string current_;
  std::vector<std::string> notes_;
};

// The wait window of a backup run: the wait text, the file at hand, a bar over the whole run and
// Cancel, which ends the run after the file or record at hand.
class BackupProgressDialog : public QDialog {
 public:
  // Builds the labels, the bar and Cancel, then starts a 100 ms timer for Poll. Poll also runs
  // once at once, so the window opens showing the current values rather than blanks.
  BackupProgressDialog(SharedProgress& progress, std::atomic<bool>& done, const QString& title,
                       QWidget* parent)
      : QDialog(parent), progress_(progress), done_(done) {
    setObjectName("backupProgress");
    setWindowTitle("Brasspane - " + title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* wait = new QLabel(kWaitText, this);
    QFont bold = wait->font();
    bold.setBold(true);
    wait->setFont(bold);
    layout->addWidget(wait);
    current_ = new QLabel(this);
    current_->setObjectName("current");
    current_->setMinimumWidth(380);
    layout->addWidget(current_);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("bar");
    bar_->setAccessibleName("Progress of the run");
    // A range of 0 to 1000 gives tenths of a percent and keeps the bar's value within int whatever
    // the totals are.
    bar_->setRange(0, 1000);
    layout->addWidget(bar_);
    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    cancel_->setObjectName("cancel");
    connect(cancel_, &QPushButton::clicked, this, &BackupProgressDialog::reject);
    layout->addWidget(buttons);
    auto* timer = new QTimer(this);
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, &BackupProgressDialog::Poll);
    timer->start();
    Poll();
  }

  // Cancel and the close box stop the run; the window stays until the worker has ended.
  void reject() override {
    // QDialog::reject is not called, so the window stays open; it closes only when Poll sees the
    // worker done and accepts.
    progress_.cancel = true;
    cancel_->setEnabled(false);
    current_->setText("Stopping after the file at hand...");
  }

 private:
  void Poll() {
    // Tested before the cancel check, so the window still closes after Cancel once the worker has
    // ended.
    if (done_.load()) {
      accept();
      return;
    }
    // After Cancel, the stopping text stays in place instead of being overwritten by the next file
    // name.
    if (progress_.cancel) return;
    uint64_t done = 0, total = 0;
    std::string current;
    progress_.Read(done, total, current);
    current_->setText(Text(backup::DisplayText(current)));
    // E.g. done 250 of total 1000 gives 250, a quarter of the bar; a total of 0 shows 0 rather
    // than dividing by zero.
    bar_->setValue(total ? static_cast<int>(1000.0 * static_cast<double>(done) /
                                            static_cast<double>(total))
                         : 0);
  }

  SharedProgress& progress_;
  std::atomic<bool>& done_;
  QLabel* current_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// Runs `work` in a worker thread behind the progress window, and returns once it has ended.
void RunWithProgress(MainWindow& window, const QString& title, SharedProgress& progress,
                     const std::function<void()>& work) {
  // done lives on this frame and the worker uses it and `work` by reference, so this function must
  // not return before the worker has ended.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  BackupProgressDialog dialog(progress, done, title, &window);
  // A job that has already ended by now gets no window at all.
  if (!done.load()) {
    // ShowModal returns once Poll accepts after done is set, or earlier if a hook closes the
    // dialog.
    if (Hook() || window.Options().interactive) ShowModal(window, dialog);
  }
  // A dialog closed early (or none shown): the work still uses this frame until it ends.
  while (!done.load()) {
    // Keeps repaints and timers running while user input is held back; each round processes events
    // for at most 50 ms.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // done is set as the worker's last step, so join only waits for the thread to return.
  worker.join();
}

// A window with lines (differences, a plan, what failed), a summary and buttons. Returns true
// when `acceptText` was pressed.
bool ShowLines(MainWindow& window, const QString& title, const QString& heading,
               const std::vector<std::string>& lines, const QString& summary,
               const QString& acceptText = {}) {
  QDialog dialog(&window);
  dialog.setObjectName("backupResult");
  dialog.setWindowTitle("Brasspane - " + title);
  dialog.resize(640, 420);
  auto* layout = new QVBoxLayout(&dialog);
  auto* head = new QLabel(heading, &dialog);
  head->setObjectName("heading");
  head->setWordWrap(true);
  layout->addWidget(head);
  auto* text = new QPlainTextEdit(&dialog);
  text->setObjectName("lines");
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont fixed("Monospace");
  fixed.setStyleHint(QFont::TypeWriter);
  text->setFont(fixed);
  QStringList all;
  for (const auto& l : lines) all << Text(l);
  text->setPlainText(all.join("\n"));
  layout->addWidget(text, 1);
  auto* foot = new QLabel(summary, &dialog);
  foot->setObjectName("summary");
  foot->setWordWrap(true);
  layout->addWidget(foot);
  auto* buttons = new QDialogButtonBox(&dialog);
  // With an accept caption the window asks a question and Cancel is the default button, so Enter
  // does not start the action; without one it only reports, with a Close button.
  if (!acceptText.isEmpty()) {
    QPushButton* go = buttons->addButton(acceptText, QDialogButtonBox::AcceptRole);
    go->setObjectName("accept");
    QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("reject");
    cancel->setDefault(true);
  } else {
    QPushButton* close = buttons->addButton("Close", QDialogButtonBox::AcceptRole);
    close->setObjectName("accept");
  }
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  // A report-only window returns false even when Close accepts it.
  return ShowModal(window, dialog) == QDialog::Accepted && !acceptText.isEmpty();
}

// After a run: the log tells the outcome, and phone panes list the phone again.
void AfterRun(MainWindow& window, const std::string& what, const Summary& s) {
  // Each failure is logged on its own line before the one-line outcome; a refusal takes the place
  // of the summary text.
  for (const auto& f : s.failures) window.LogLine(f);
  window.LogLine(what + ": " + (s.refusal.empty() ? s.Text() : s.refusal));
  // The phone's contents may have changed, so its cached list is marked stale and every pane
  // showing the phone is filled again.
  window.MarkPhoneListStale();
  for (int side : {0, 1})
    if (window.PaneAt(side).Kind() == PaneKind::Phone) window.PaneAt(side).FillPhone();
}

// The seem numbers of the seem list's entries as the window holds them, through
// backup::SeemNumbers; they feed the "only the listed seems" choice.
std::vector<uint16_t> ListedSeems(MainWindow& window) {
  std::vector<std::string> entries;
  for (size_t i = 0; i < window.Seems().SeemCount(); ++i)
    entries.push_back(window.Seems().SeemListEntry(i));
  return backup::SeemNumbers(entries);
}

QString Path(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// The backup dialog: the folder, and which seems to keep. nullopt when cancelled.
struct BackupChoice {
  std::filesystem::path dir;
  std::optional<std::vector<uint16_t>> seems;  // only these; nullopt: every seem
};
std::optional<BackupChoice> AskBackup(MainWindow& window) {
  const std::vector<uint16_t> listed = ListedSeems(window);
  QDialog dialog(&window);
  dialog.setObjectName("backupOptions");
  dialog.setWindowTitle("Brasspane - Back up");
  auto* layout = new QVBoxLayout(&dialog);
  auto* intro = new QLabel(
      "The backup keeps every file of every volume with its attribute word, and the seem "
      "records, in a folder of its own (an empty one). Every copy is read back and checked "
      "before the backup counts as complete.",
      &dialog);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  auto* row = new QHBoxLayout();
  auto* folder = new QLineEdit(&dialog);
  folder->setObjectName("folder");
  folder->setAccessibleName("Backup folder");
  folder->setPlaceholderText("an empty folder");
  auto* choose = new QPushButton("Choose...", &dialog);
  choose->setObjectName("chooseFolder");
  choose->setAccessibleName("Choose the backup folder");
  row->addWidget(folder, 1);
  row->addWidget(choose);
  layout->addLayout(row);
  // The range shown is kFirstSeem to kLastSeem, each written as four hex digits.
  auto* every = new QRadioButton(
      "Every seem the phone answers (" + QString::fromStdString(common::HexDigits(backup::kFirstSeem, 4)) +
          "-" + QString::fromStdString(common::HexDigits(backup::kLastSeem, 4)) + ")",
      &dialog);
  every->setObjectName("everySeem");
  every->setAccessibleName("Keep every seem");
  every->setChecked(true);
  auto* only = new QRadioButton(
      "Only the " + QString::number(listed.size()) + " seems of the seem list (Seem.lst): "
      "records of other seems are not kept",
      &dialog);
  only->setObjectName("listedSeems");
  only->setAccessibleName("Keep only the seems of the seem list");
  // With no listed seem this choice cannot be picked, so the choice of every seem stays checked.
  only->setEnabled(!listed.empty());
  layout->addWidget(every);
  layout->addWidget(only);
  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* go = buttons->addButton("Back up", QDialogButtonBox::AcceptRole);
  go->setObjectName("accept");
  go->setDefault(true);
  QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  cancel->setObjectName("reject");
  layout->addWidget(buttons);
  // Back up stays disabled while the folder field is blank or spaces only; the test runs once now
  // and again on each edit.
  auto update = [folder, go] { go->setEnabled(!folder->text().trimmed().isEmpty()); };
  update();
  QObject::connect(folder, &QLineEdit::textChanged, &dialog, update);
  QObject::connect(choose, &QPushButton::clicked, &dialog, [&window, folder] {
    if (auto dir = PickFolder(window, "Back up the phone into (an empty folder)"))
      folder->setText(Path(*dir));
  });
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // An accepted dialog whose folder is still blank also returns nullopt, so no backup starts
  // without a folder.
  if (ShowModal(window, dialog) != QDialog::Accepted || folder->text().trimmed().isEmpty())
    return std::nullopt;
  BackupChoice choice;
  choice.dir = folder->text().trimmed().toStdString();
  // seems stays nullopt unless the listed choice is checked; nullopt is passed on to the backup
  // options as it stands.
  if (only->isChecked()) choice.seems = listed;
  return choice;
}

void BackUp(MainWindow& window) {
  auto choice = AskBackup(window);
  if (!choice) return;
  backup::BackupOptions options;
  options.seems = choice->seems;
  SharedProgress progress;
  Summary s;
  RunWithProgress(window, "Back up", progress, [&] {
    // s, choice and progress are used by reference; this is sound because RunWithProgress returns
    // only after the lambda has ended.
    s = backup::RunBackup(window.Link(), choice->dir, options, progress);
  });
  AfterRun(window, "Backup", s);
  QString heading;
  // The first case that holds decides the heading: refusal, complete, cancelled, otherwise
  // incomplete; both unfinished cases suggest backing up into the same folder again.
  if (!s.refusal.empty()) heading = "Not backed up: " + Text(s.refusal) + ".";
  else if (s.complete)
    heading = "The phone is backed up in " + Path(choice->dir) + ", and every copy is checked.";
  else if (s.cancelled)
    heading = "The backup was cancelled. It is not complete; back up into the same folder again "
              "to go on.";
  else
    heading = "The backup is not complete. Back up into the same folder again to go on.";
  std::vector<std::string> lines = s.failures;
  // Failures come first, then every entry of left with "not kept: " in front.
  for (const auto& l : s.left) lines.push_back("not kept: " + l);
  ShowLines(window, "Back up", heading, lines,
            s.refusal.empty() ? Text(s.Text() + "\nSeems: " + s.SeemsText()) : QString());
}

void VerifyBackupFolder(MainWindow& window) {
  auto dir = PickFolder(window, "Verify the backup in");
  if (!dir) return;
  SharedProgress progress;
  std::vector<std::string> problems;
  Summary s;
  RunWithProgress(window, "Verify backup", progress,
                  [&] { s = backup::VerifyBackup(*dir, problems, progress); });
  // Verifying touches only the folder, so it writes a log line here instead of going through
  // AfterRun, and no pane is filled again.
  window.LogLine("Verify " + dir->string() + ": " + s.Text());
  const QString heading =
      s.complete ? "The backup in " + Path(*dir) + " is sound: its manifest and every stored copy "
                   "are whole."
      : s.cancelled ? "The check was cancelled."
                    : "The backup in " + Path(*dir) + " is damaged: " +
                          QString::number(problems.size()) +
                          (problems.size() == 1 ? " problem." : " problems.") +
                          " Compare and Restore refuse it.";
  ShowLines(window, "Verify backup", heading, problems, Text(s.Text()));
}

void Compare(MainWindow& window) {
  auto dir = PickFolder(window, "Compare the phone with the backup in");
  if (!dir) return;
  SharedProgress progress;
  backup::Comparison c;
  RunWithProgress(window, "Compare", progress, [&] {
    c = backup::RunCompare(window.Link(), *dir, backup::Parts::All, progress);
  });
  AfterRun(window, "Compare", c.summary);
  std::vector<std::string> lines;
  for (const auto& d : c.differences) lines.push_back(d.Text());
  // Every difference is listed but only those whose Counts() is true are counted, so the number in
  // the heading can be smaller than the number of lines.
  size_t counted = 0;
  for (const auto& d : c.differences) counted += d.Counts() ? 1 : 0;
  QString heading;
  if (!c.summary.refusal.empty()) {
    heading = "Not compared: " + Text(c.summary.refusal) + ".";
    // On a refusal the failure lines replace the difference lines.
    lines = c.summary.failures;
  } else if (!c.summary.complete) {
    heading = "The phone could not be compared whole with the backup.";
    lines.insert(lines.end(), c.summary.failures.begin(), c.summary.failures.end());
  } else if (c.Equal()) {
    heading = "The phone holds what the backup holds.";
  } else {
    heading = QString::number(counted) + (counted == 1 ? " difference" : " differences") +
              " since the backup of " + Text(c.manifest->date) + ":";
  }
  ShowLines(window, "Compare with backup", heading, lines, Text(c.summary.Text()));
}

// Restores the backup (or snapshot) in `dir`; `what` names it in the headings.
void RestoreFrom(MainWindow& window, const std::filesystem::path& dir, const QString& title,
                 const QString& what) {
  SharedProgress progress;
  backup::Comparison c;
  backup::RestorePlan plan;
  RunWithProgress(window, title, progress, [&] {
    c = backup::RunCompare(window.Link(), dir, backup::Parts::All, progress);
    // The plan is made in the same worker run from the comparison just taken, so it is based on
    // what the phone held at that moment.
    plan = backup::PlanRestore(window.Link(), dir, c, false);
  });
  if (!plan.refusal.empty()) {
    window.LogLine("Not restored: " + plan.refusal);
    std::vector<std::string> lines = c.summary.failures;
    ShowLines(window, title, "Not restored: " + Text(plan.refusal) + ".", lines, {});
    return;
  }
  // left counts the differences the plan cannot put back; it is shown both when there is nothing
  // to do and ahead of the question.
  const size_t left = plan.LeftCounting();
  const QString remain = QString::number(left) +
                         (left == 1 ? " difference cannot" : " differences cannot") +
                         " be put back; the \"left\" lines say why.";
  // Without steps there is only a report: no question and no restore run.
  if (plan.steps.empty()) {
    ShowLines(window, title,
              left ? "Nothing can be put back: " + remain
                   : "The phone holds what " + what + " holds: nothing to put back.",
              plan.Lines(), {});
    return;
  }
  QString heading = title + " puts back " + QString::number(plan.steps.size()) +
                    (plan.steps.size() == 1 ? " item (" : " items (") +
                    QString::number(plan.bytesToWrite) +
                    " bytes to write). What it takes off the phone is kept in " + Path(dir) + ". ";
  if (left) heading += remain + " ";
  // The restore starts only when the button captioned with the title is pressed; Cancel, closing
  // the window, or a non-interactive window without a hook all end here.
  if (!ShowLines(window, title, heading + "Go on?", plan.Lines(), {}, title)) return;
  // A separate progress object: the compare's object may already carry a cancel request, and its
  // notes belong to the compare; the notes listed afterwards are this run's.
  SharedProgress run;
  Summary s;
  RunWithProgress(window, title, run, [&] {
    s = backup::RunRestore(window.Link(), dir, c, plan, run);
    // The status bar's free space and file count follow.
    (void)window.Link().RefreshPhoneStatus(window.Status());
  });
  AfterRun(window, title.toStdString(), s);
  QString result;
  // A complete run gets one sentence; otherwise the result adds a sentence for failures and one
  // for remaining differences only when each has entries.
  if (s.complete) {
    result = "The phone is restored and checked: it holds what " + what + " holds.";
  } else {
    result = s.cancelled ? "It was cancelled. " : "It is not complete. ";
    if (!s.failures.empty()) result += "The lines below tell what was not put back and what the phone holds instead. ";
    if (!s.left.empty()) result += QString::number(s.left.size()) + " differences remain (\"left\" below).";
  }
  std::vector<std::string> lines = run.Notes();
  for (const auto& l : s.left) lines.push_back("left     " + l);
  ShowLines(window, title, result, lines, Text(s.Text()));
}

void Restore(MainWindow& window) {
  auto dir = PickFolder(window, "Restore the phone from the backup in");
  if (!dir) return;
  RestoreFrom(window, *dir, "Restore", "the backup");
}

void UndoLastPackage(MainWindow& window) {
  // Only the newest snapshot in the snapshots folder is used; with none, a window says where a
  // package run keeps one and nothing is restored.
  const auto snapshot = backup::LastSnapshot(backup::SnapshotsFolder());
  if (!snapshot) {
    ShowLines(window, "Undo last package",
              "There is no package snapshot in " + Path(backup::SnapshotsFolder()) +
                  ": a package run by this program keeps one there before its first step.",
              {}, {});
    return;
  }
  std::string error;
  // The snapshot folder's name is the label unless the manifest opens, reads and parses and names
  // a package; then the label is the package with its date.
  std::string package = snapshot->filename().string();
  if (auto folder = backup::BackupFolder::Open(*snapshot, false, &error)) {
    if (auto text = folder->Read(backup::kManifestName, 1u << 28, &error)) {
      if (auto m = backup::ParseManifest(
              std::string_view(reinterpret_cast<const char*>(text->data()), text->size())))
        if (!m->package.empty()) package = m->package + " (" + m->date + ")";
    }
  }
  RestoreFrom(window, *snapshot, "Undo last package",
              "the snapshot taken before the package " + Text(package));
}

}  // namespace

// Passing empty functions clears them again, which brings back the file dialog and the interactive
// check.
void SetBackupFolderPicker(BackupFolderPicker picker) { Picker() = std::move(picker); }
void SetBackupDialogHook(BackupDialogHook hook) { Hook() = std::move(hook); }

void InstallBackupUi(MainWindow& window) {
  QMenu* menu = new QMenu("&Phone", &window);
  menu->setObjectName("phoneMenu");
  // Before Options and Help.
  QAction* before = nullptr;
  // The last action captioned "&Options" is taken; with none, before stays null and insertMenu
  // adds the menu at the end of the bar.
  for (QAction* a : window.menuBar()->actions())
    if (a->text() == "&Options") before = a;
  window.menuBar()->insertMenu(before, menu);
  struct Item {
    const char* text;
    const char* name;
    void (*run)(MainWindow&);
  };
  static constexpr Item kItems[] = {{"&Back up...", "backupAction", BackUp},
                                    {"&Verify backup...", "verifyAction", VerifyBackupFolder},
                                    {"&Compare with backup...", "compareAction", Compare},
                                    {"&Restore...", "restoreAction", Restore},
                                    {"&Undo last package...", "undoPackageAction", UndoLastPackage}};
  std::vector<QAction*> actions;
  for (const Item& item : kItems) {
    QAction* action = menu->addAction(item.text);
    action->setObjectName(item.name);
    auto run = item.run;
    // Verifying looks at a folder only; everything else needs the phone.
    const bool needsPhone = run != VerifyBackupFolder;
    QObject::connect(action, &QAction::triggered, &window, [&window, run, needsPhone] {
      // A phone item does nothing if no phone is attached at the moment it fires.
      if (!needsPhone || window.PhoneAttached()) run(window);
    });
    if (needsPhone) actions.push_back(action);
  }
  // The lambda keeps its own copy of the list of phone actions. It runs now and again on every
  // PhoneAttachedChanged, and because the menu is the connection's context, the connection ends
  // with the menu.
  auto enable = [actions](bool attached) {
    for (QAction* a : actions) a->setEnabled(attached);
  };
  enable(window.PhoneAttached());
  QObject::connect(&window, &MainWindow::PhoneAttachedChanged, menu, enable);
}

}  // namespace brasspane
