// Phone > Back up..., Compare with backup... and Restore... in the real window, on a copy of the
// example phone: the menu follows the phone, and each step shows what it found and did.
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdlib>

#include "brasspane/ui/backup_ui.h"
#include "common/files.h"
#include "tests/gui/brasspane_fixture.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;
using testsupport::WaitUntil;

// What one backup dialog showed, and the button the test pressed.
struct Seen {
  QString name, heading, lines, summary;
};

class BackupWindowTest : public testsupport::BrasspaneWindowTest {
 protected:
  void SetUp() override {
    backupDir_ = dir_ / "backup";
    SetBackupFolderPicker([this](const QString&) {
      return std::optional<QString>(QString::fromStdString(backupDir_.string()));
    });
    SetBackupDialogHook([this](QDialog* d) {
      Seen s;
      s.name = d->objectName();
      if (auto* l = d->findChild<QLabel*>("heading")) s.heading = l->text();
      if (auto* t = d->findChild<QPlainTextEdit*>("lines")) s.lines = t->toPlainText();
      if (auto* l = d->findChild<QLabel*>("summary")) s.summary = l->text();
      seen_.push_back(s);
      if (s.name == "backupResult" && shotFile_ && s.heading.contains("differences")) {
        d->grab().save(QString::fromLocal8Bit(shotFile_));
        shotFile_ = nullptr;
      }
      if (s.name != "backupResult") return;
      const char* button = answer_ == "restore" && d->findChild<QPushButton*>("reject") ? "accept"
                           : d->findChild<QPushButton*>("reject")                       ? "reject"
                                                                                        : "accept";
      d->findChild<QPushButton*>(button)->click();
    });
  }
  void TearDown() override {
    SetBackupFolderPicker({});
    SetBackupDialogHook({});
    BrasspaneWindowTest::TearDown();
  }
  QAction* Action(const char* name) { return window_->findChild<QAction*>(name); }
  // The last result window shown.
  Seen Result() {
    for (auto it = seen_.rbegin(); it != seen_.rend(); ++it)
      if (it->name == "backupResult") return *it;
    return {};
  }

  fs::path backupDir_;
  std::vector<Seen> seen_;
  std::string answer_ = "restore";
  const char* shotFile_ = std::getenv("BRASSPANE_BACKUP_SHOT");
};

TEST_F(BackupWindowTest, MenuItemsNeedAPhone) {
  Start("");
  for (const char* name : {"backupAction", "compareAction", "restoreAction"}) {
    ASSERT_NE(Action(name), nullptr) << name;
    EXPECT_FALSE(Action(name)->isEnabled()) << name;
  }
  Action("backupAction")->trigger();
  EXPECT_TRUE(seen_.empty());
  EXPECT_FALSE(fs::exists(backupDir_));
}

TEST_F(BackupWindowTest, BackUpCompareAndRestoreShowWhatTheyDo) {
  Start("v3i");
  ASSERT_TRUE(Action("backupAction")->isEnabled());
  Action("backupAction")->trigger();
  EXPECT_EQ(Result().heading,
            QString::fromStdString("The phone is backed up in " + backupDir_.string() + "."));
  EXPECT_TRUE(Result().summary.contains(" 0 failures")) << Result().summary.toStdString();
  EXPECT_TRUE(fs::exists(backupDir_ / "manifest.txt"));

  // The phone changes behind the window's back.
  const fs::path seem = phoneDir_ / "seems/0032_0001.seem";
  auto record = *common::ReadWholeFile(seem);
  const auto originalRecord = record;
  record[2] ^= 0x10;
  ASSERT_TRUE(common::WriteFileAtomically(seem, record));
  const auto param = *common::ReadWholeFile(phoneDir_ / "volumes/a/param_table.bin");
  fs::remove(phoneDir_ / "volumes/a/param_table.bin");

  Action("compareAction")->trigger();
  EXPECT_EQ(Result().heading.left(28), "2 differences since the back");
  EXPECT_EQ(Result().lines,
            "missing  /a/param_table.bin (3644 bytes)\nchanged  seem 0032_0001 at offset 0002");

  // Restore shows its plan; Cancel leaves the phone as it is.
  answer_ = "cancel";
  Action("restoreAction")->trigger();
  EXPECT_TRUE(Result().lines.contains("write    /a/param_table.bin (3644 bytes, attributes 0004)"))
      << Result().lines.toStdString();
  EXPECT_FALSE(fs::exists(phoneDir_ / "volumes/a/param_table.bin"));

  answer_ = "restore";
  Action("restoreAction")->trigger();
  EXPECT_EQ(Result().heading, "The phone is restored and checked.");
  EXPECT_TRUE(Result().lines.contains("wrote    /a/param_table.bin")) << Result().lines.toStdString();
  EXPECT_EQ(*common::ReadWholeFile(phoneDir_ / "volumes/a/param_table.bin"), param);
  EXPECT_EQ(*common::ReadWholeFile(seem), originalRecord);

  Action("compareAction")->trigger();
  EXPECT_EQ(Result().heading, "The phone holds what the backup holds.");
}

}  // namespace
}  // namespace brasspane
