// The Phone menu's backup entries in the real window, on a copy of the example phone: the menu
// follows the phone, each step shows what it found and did, a damaged backup is named, and a
// package asks before it deletes files and can be undone from its snapshot.
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <map>

#include "brasspane/ui/backup_ui.h"
#include "common/files.h"
#include "tests/gui/brasspane_fixture.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;
using testsupport::WaitUntil;

// What one backup dialog showed, and the button the test pressed.
struct Seen {
  // Each text is copied from the child of that object name and stays empty when the dialog has no
  // such child; name is the dialog's object name, which tells the options, progress and result
  // dialogs apart.
  QString name, heading, lines, summary;
  bool listedSeemsEnabled = false;
};

// Every backup dialog goes through the hook set in SetUp, which records it in seen_ and answers
// it, so a triggered action runs to its end with nobody at the keyboard. Tests then read the
// newest result through Result().
class BackupWindowTest : public testsupport::BrasspaneWindowTest {
 protected:
  void SetUp() override {
    backupDir_ = dir_ / "backup";
    // The picker ignores the folder it is offered and returns pickedDir_ as it is when called, so
    // a test sets pickedDir_ before it triggers an action that asks for a folder.
    SetBackupFolderPicker([this](const QString&) {
      return std::optional<QString>(QString::fromStdString(pickedDir_.string()));
    });
    SetBackupDialogHook([this](QDialog* d) {
      Seen s;
      s.name = d->objectName();
      // The options dialog is filled in and accepted. Its entry goes into seen_ before Accept is
      // pressed, so it comes ahead of any dialog that follows.
      if (s.name == "backupOptions") {
        // The folder as a person types it, and the seems they choose.
        d->findChild<QLineEdit*>("folder")->setText(QString::fromStdString(backupDir_.string()));
        // Read before the radio buttons are set, so it records what the dialog offered for this
        // phone.
        s.listedSeemsEnabled = d->findChild<QRadioButton*>("listedSeems")->isEnabled();
        d->findChild<QRadioButton*>(listedSeemsOnly_ ? "listedSeems" : "everySeem")->setChecked(true);
        seen_.push_back(s);
        d->findChild<QPushButton*>("accept")->click();
        return;
      }
      // Progress and result dialogs: each of the three texts is optional.
      if (auto* l = d->findChild<QLabel*>("heading")) s.heading = l->text();
      if (auto* t = d->findChild<QPlainTextEdit*>("lines")) s.lines = t->toPlainText();
      if (auto* l = d->findChild<QLabel*>("summary")) s.summary = l->text();
      seen_.push_back(s);
      // With BRASSPANE_BACKUP_SHOT set, only the first result whose heading mentions differences
      // is saved as an image; clearing the pointer keeps later results from overwriting it.
      if (s.name == "backupResult" && shotFile_ && s.heading.contains("differences")) {
        d->grab().save(QString::fromLocal8Bit(shotFile_));
        shotFile_ = nullptr;
      }
      // Only result dialogs are answered; the progress dialog is just recorded.
      if (s.name != "backupResult") return;
      // A result with a reject button is a question: answer_ "restore" accepts it and any other
      // answer_ rejects it. A result without one has only accept. For example, answer_ "cancel"
      // with no reject button fails both conditions and presses accept.
      const char* button = answer_ == "restore" && d->findChild<QPushButton*>("reject") ? "accept"
                           : d->findChild<QPushButton*>("reject")                       ? "reject"
                                                                                        : "accept";
      d->findChild<QPushButton*>(button)->click();
    });
  }
  // The picker and the hook are set through free functions and their lambdas hold this, so both
  // are cleared before the fixture goes away.
  void TearDown() override {
    SetBackupFolderPicker({});
    SetBackupDialogHook({});
    BrasspaneWindowTest::TearDown();
  }
  QAction* Action(const char* name) { return window_->findChild<QAction*>(name); }
  // The last result window shown.
  Seen Result() {
    // Scans from the newest entry. With no result shown it returns an empty Seen, so checks on its
    // heading fail on an empty string instead of crashing.
    for (auto it = seen_.rbegin(); it != seen_.rend(); ++it)
      if (it->name == "backupResult") return *it;
    return {};
  }

  fs::path backupDir_, pickedDir_;
  std::vector<Seen> seen_;
  std::string answer_ = "restore";
  bool listedSeemsOnly_ = false;
  // Null unless the variable is set; the hook clears it after the one screenshot.
  const char* shotFile_ = std::getenv("BRASSPANE_BACKUP_SHOT");
};

TEST_F(BackupWindowTest, MenuItemsNeedAPhoneButVerify) {
  Start("");
  for (const char* name : {"backupAction", "compareAction", "restoreAction", "undoPackageAction"}) {
    ASSERT_NE(Action(name), nullptr) << name;
    EXPECT_FALSE(Action(name)->isEnabled()) << name;
  }
  // Triggering the disabled action must neither show a dialog nor create the backup folder.
  Action("backupAction")->trigger();
  EXPECT_TRUE(seen_.empty());
  EXPECT_FALSE(fs::exists(backupDir_));
  // A backup is checked without a phone.
  ASSERT_NE(Action("verifyAction"), nullptr);
  EXPECT_TRUE(Action("verifyAction")->isEnabled());
  // An empty folder has no manifest.txt, and that is the one problem the heading counts.
  pickedDir_ = dir_ / "nothing";
  fs::create_directories(pickedDir_);
  Action("verifyAction")->trigger();
  EXPECT_EQ(Result().heading.toStdString(),
            "The backup in " + pickedDir_.string() + " is damaged: 1 problem. Compare and Restore "
            "refuse it.");
  EXPECT_EQ(Result().lines.toStdString(), pickedDir_.string() + " is not a backup: it has no manifest.txt");
}

TEST_F(BackupWindowTest, BackUpCompareAndRestoreShowWhatTheyDo) {
  Start("v3i");
  ASSERT_TRUE(Action("backupAction")->isEnabled());
  Action("backupAction")->trigger();
  ASSERT_FALSE(seen_.empty());
  EXPECT_EQ(seen_.front().name, "backupOptions");
  EXPECT_TRUE(seen_.front().listedSeemsEnabled);
  EXPECT_EQ(Result().heading.toStdString(),
            "The phone is backed up in " + backupDir_.string() + ", and every copy is checked.");
  EXPECT_TRUE(Result().summary.contains(" 0 failures")) << Result().summary.toStdString();
  // listedSeemsOnly_ is false here, so the options dialog chose every seem.
  EXPECT_TRUE(Result().summary.contains("\nSeems: every seem 0001-02FE; the phone answered 9"))
      << Result().summary.toStdString();
  EXPECT_TRUE(fs::exists(backupDir_ / "manifest.txt"));

  // The phone changes behind the window's back.
  const fs::path seem = phoneDir_ / "seems/0032_0001.seem";
  auto record = *common::ReadWholeFile(seem);
  const auto originalRecord = record;
  // Flips bit 4 of byte 2 of the record, so compare reports it changed at offset 0002.
  record[2] ^= 0x10;
  ASSERT_TRUE(common::WriteFileAtomically(seem, record));
  // Kept so the restored file can be compared with it byte for byte.
  const auto param = *common::ReadWholeFile(phoneDir_ / "volumes/a/param_table.bin");
  fs::remove(phoneDir_ / "volumes/a/param_table.bin");

  // Verify checks the backup, not the phone, so the changes just made to the phone do not make it
  // unsound.
  pickedDir_ = backupDir_;
  Action("verifyAction")->trigger();
  EXPECT_EQ(Result().heading.toStdString(),
            "The backup in " + backupDir_.string() +
                " is sound: its manifest and every stored copy are whole.");

  Action("compareAction")->trigger();
  EXPECT_EQ(Result().heading.left(28), "2 differences since the back");
  EXPECT_EQ(Result().lines,
            "missing  /a/param_table.bin (3644 bytes)\nchanged  seem 0032_0001 at offset 0002");

  // Restore shows its plan; Cancel leaves the phone as it is.
  answer_ = "cancel";
  // The plan comes as a result with a reject button, and with answer_ "cancel" the hook rejects
  // it.
  Action("restoreAction")->trigger();
  EXPECT_TRUE(Result().lines.contains("write    /a/param_table.bin (3644 bytes, attributes 0004)"))
      << Result().lines.toStdString();
  // Of the 3660 bytes, 3644 are the file's, which leaves 16 for the one seem record.
  EXPECT_TRUE(Result().heading.startsWith("Restore puts back 2 items (3660 bytes to write)"))
      << Result().heading.toStdString();
  EXPECT_FALSE(fs::exists(phoneDir_ / "volumes/a/param_table.bin"));

  answer_ = "restore";
  Action("restoreAction")->trigger();
  EXPECT_EQ(Result().heading, "The phone is restored and checked: it holds what the backup holds.");
  EXPECT_TRUE(Result().lines.contains("wrote    /a/param_table.bin")) << Result().lines.toStdString();
  EXPECT_TRUE(Result().summary.startsWith("1 file written, 0 deleted, 0 attribute words set, 1 "
                                          "record written, 3660 bytes written"))
      << Result().summary.toStdString();
  // Both the removed file and the changed record are back as they were.
  EXPECT_EQ(*common::ReadWholeFile(phoneDir_ / "volumes/a/param_table.bin"), param);
  EXPECT_EQ(*common::ReadWholeFile(seem), originalRecord);

  Action("compareAction")->trigger();
  EXPECT_EQ(Result().heading, "The phone holds what the backup holds.");
}

TEST_F(BackupWindowTest, ARestoreThatLeavesDifferencesDoesNotSayItIsDone) {
  Start("v3x");
  listedSeemsOnly_ = true;  // the seems of the example seem list
  // With listedSeemsOnly_ set, the backup holds only the seems of the phone's seem list.
  Action("backupAction")->trigger();
  ASSERT_TRUE(fs::exists(backupDir_ / "manifest.txt"));
  EXPECT_TRUE(Result().summary.contains("Seems: 9 seems of the seem list")) << Result().summary.toStdString();
  // A record removed after the backup; restore lists it as left and does not say it is done.
  fs::remove(phoneDir_ / "seems/0032_0003.seem");
  pickedDir_ = backupDir_;
  Action("restoreAction")->trigger();
  EXPECT_EQ(Result().heading,
            "Nothing can be put back: 1 difference cannot be put back; the \"left\" lines say why.");
  EXPECT_TRUE(Result().lines.contains("left     seem 0032_0003")) << Result().lines.toStdString();
}

// Starts a window on a phone folder of the test's own; `package` runs a package instead.
std::unique_ptr<MainWindow> WindowOn(const fs::path& home, const fs::path& phone,
                                     const std::string& package = "") {
  // interactive false keeps start-up from waiting on a person, and a non-empty packageArgument
  // makes StartUp run that package.
  StartOptions options;
  options.programFolder = home;
  options.device = "virtual:" + phone.string();
  options.interactive = false;
  options.packageArgument = package;
  auto w = std::make_unique<MainWindow>(options);
  InstallFeatures(*w);
  return w;
}

// Presses Execute in the package window once it shows.
void ExecuteWhenShown() {
  // The package window is modal and opens inside StartUp, so the click has to come from a timer
  // started before it. The timer has no parent and deletes itself once it stops. The counter sits
  // in a shared_ptr so that every call of the lambda sees the same count.
  auto* timer = new QTimer();
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries] {
    QWidget* modal = QApplication::activeModalWidget();
    QPushButton* execute = modal ? modal->findChild<QPushButton*>("1601") : nullptr;
    // Polls every 20 ms; after 500 tries, about 10 s, it stops without a click.
    if (!execute && ++*tries < 500) return;
    timer->stop();
    timer->deleteLater();
    if (execute) QTest::mouseClick(execute, Qt::LeftButton);
  });
  timer->start(20);
}

TEST_F(BackupWindowTest, APackageAsksBeforeItDeletesAndUndoPutsThePhoneBack) {
  // No Start() here: the home, the XDG folders and an empty release server are set up directly, so
  // that each run below can start its own window.
  home_ = testsupport::SeedBrasspaneHome(dir_ / "home");
  setenv("XDG_DATA_HOME", (dir_ / "xdg/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir_ / "xdg/config").c_str(), 1);
  setenv("BRASSPANE_UPDATE_SERVER", "", 1);
  phoneDir_ = testsupport::CopyExamplePhone("v3i", dir_.path());
  // Takes stock of the phone: the bytes of every regular file under volumes and seems, and the
  // attribute word of each listed path. before() can then be compared with original after each
  // run.
  const auto before = [&] {
    std::map<std::string, std::vector<uint8_t>> out;
    for (const char* part : {"volumes", "seems"})
      for (const auto& e : fs::recursive_directory_iterator(phoneDir_ / part))
        if (e.is_regular_file()) out[fs::relative(e.path(), phoneDir_).string()] = *common::ReadWholeFile(e.path());
    // Attribute words (a file written over the cable gets the owner 07, which no command sets).
    std::ifstream in(phoneDir_ / "attributes.lst");
    // Comment lines, lines of eight characters or fewer and lines starting 0000 are left out. The
    // key is the text from column 8 on, and the value is the line's first four characters.
    for (std::string line; std::getline(in, line);)
      if (line.size() > 8 && line[0] != '#' && line.compare(0, 4, "0000") != 0)
        out["attributes " + line.substr(8)].assign(line.begin(), line.begin() + 4);
    return out;
  };
  const auto original = before();
  fs::create_directories(dir_ / "pkg");
  ASSERT_TRUE(common::WriteFileAtomically(
      dir_ / "pkg/p.brpk",
      std::string_view("rd /a/mobile/skins/Ocean\r\nmd /a/mobile/skins/New\r\n"
                       "ss 0032_0001_0004_1\r\nat 37\r\nsa /a/gain_table.bin\r\n")));
  std::vector<QString> questions, shownSteps;
  MainWindow::Answer answer = MainWindow::Answer::No;
  auto run = [&] {
    // A fresh window each time; StartUp runs the package and returns false when it is over.
    auto w = WindowOn(home_, phoneDir_, (dir_ / "pkg/p.brpk").string());
    // Every question is recorded, but only the delete question gets the test's answer.
    w->SetQuestionHook([&](const QString&, const QString& text) {
      questions.push_back(text);
      // The package window shows what each such step takes away.
      for (QWidget* widget : QApplication::allWidgets())
        if (auto* list = qobject_cast<QListWidget*>(widget); list && list->objectName() == "1603")
          for (int i = 0; i < list->count(); ++i) shownSteps.push_back(list->item(i)->text());
      // The deletes as the test says; no restart of the phone at the end.
      return text.startsWith("This package deletes") ? answer : MainWindow::Answer::No;
    });
    ExecuteWhenShown();
    EXPECT_FALSE(w->StartUp());
  };
  // No: nothing runs, nothing is kept.
  run();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_TRUE(questions[0].startsWith("This package deletes 14 files on the phone:\n  rd "
                                      "/a/mobile/skins/Ocean (14 files, "))
      << questions[0].toStdString();
  EXPECT_NE(std::find(shownSteps.begin(), shownSteps.end(),
                      "rd /a/mobile/skins/Ocean   (deletes 14 files)"),
            shownSteps.end());
  EXPECT_EQ(before(), original);
  // Declined deletes leave no snapshot behind.
  EXPECT_FALSE(fs::exists(dir_ / "xdg/data/brasspane/Snapshots"));

  // Yes: the snapshot first, then the steps; the closing question says where it is.
  questions.clear();
  answer = MainWindow::Answer::Yes;
  run();
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_TRUE(questions[1].contains("; Phone > Undo last package puts it back.")) << questions[1].toStdString();
  EXPECT_FALSE(fs::exists(phoneDir_ / "volumes/a/mobile/skins/Ocean"));
  EXPECT_NE(before(), original);

  // A new window undoes the package.
  window_ = WindowOn(home_, phoneDir_);
  // Counts attach signals, so Undo is triggered only once the phone is attached; the wait allows
  // 10 s.
  QObject::connect(window_.get(), &MainWindow::PhoneAttachedChanged,
                   [this](bool attached) { attachedEvents_ += attached ? 1 : 0; });
  ASSERT_TRUE(window_->StartUp());
  window_->show();
  ASSERT_TRUE(WaitUntil([&] { return attachedEvents_ > 0; }, 10000));
  Action("undoPackageAction")->trigger();
  EXPECT_TRUE(Result().heading.startsWith("The phone is restored and checked: it holds what the "
                                          "snapshot taken before the package " +
                                          QString::fromStdString((dir_ / "pkg/p.brpk").string())))
      << Result().heading.toStdString();
  // The files and the attribute words are all as they were before the package.
  EXPECT_EQ(before(), original);
}

}  // namespace
}  // namespace brasspane
