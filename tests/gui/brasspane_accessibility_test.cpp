// Brasspane read as a screen reader reads it: every control of the main window and of each
// dialog has a name, the file tables say which side they are and what they show, --describe
// gives each control's name, and Tab goes through each dialog in the order of its layout.
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <functional>
#include <memory>
#include <sstream>

#include "brasspane/batch/package.h"
#include "brasspane/commands/delete_question.h"
#include "brasspane/ui/about_window.h"
#include "brasspane/ui/accessible_names.h"
#include "brasspane/ui/backup_ui.h"
#include "brasspane/ui/file_dialogs.h"
#include "brasspane/ui/options_window.h"
#include "brasspane/ui/package_window.h"
#include "brasspane/ui/pane.h"
#include "brasspane/ui/questions.h"
#include "brasspane/ui/seem_functions_dialog.h"
#include "brasspane/ui/seem_manager_dialog.h"
#include "brasspane/ui/usb_tester_dialog.h"
#include "brasspane/ui/wait_dialog.h"
#include "common/files.h"
#include "p2k/virtual/virtual_bus.h"
#include "tests/gui/accessibility_support.h"
#include "tests/gui/brasspane_fixture.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;
using testsupport::UnnamedControlsOf;
using testsupport::WaitUntil;
using Names = std::vector<std::string>;

// Helpers that drive the panes as a person would and read accessible names as plain strings.
class AccessibilityTest : public testsupport::BrasspaneWindowTest {
 protected:
  Pane& PaneOf(int side) { return window_->PaneAt(side); }
  // setCurrentIndex does not emit activated, which Qt keeps for a choice made by a person, so the
  // signal is emitted by hand to make the pane switch its source.
  void ChooseSource(int side, int entry) {
    QComboBox* c = PaneOf(side).SourceList();
    c->setCurrentIndex(entry);
    emit c->activated(entry);
  }
  // Opens the first row whose first column matches. With no match it records a failure and the
  // test goes on.
  void OpenRow(int side, const std::string& name) {
    Pane& pane = PaneOf(side);
    for (int r = 0; r < pane.rowCount(); ++r)
      if (pane.item(r, 0)->text().toStdString() == name) return pane.Open(r);
    ADD_FAILURE() << "no row " << name;
  }
  std::string NameOf(QWidget* w) { return common::AccessibleNameOf(w).toStdString(); }
  // Expects the window's bus to be the virtual one and takes its first phone.
  std::shared_ptr<p2k::virt::VirtualPhone> Phone() {
    auto* bus = dynamic_cast<p2k::virt::VirtualBus*>(&window_->Session().Bus());
    return bus->Phones().front();
  }
};

TEST_F(AccessibilityTest, EveryControlOfTheMainWindowHasANameAndTheTablesFollowThePanes) {
  Start("v3i");
  // One state of the window and the names both panes must have in it.
  struct Step {
    const char* what;
    std::function<void()> act;
    std::string left, right;
  };
  const std::string home = QDir::homePath().toStdString();
  // The steps run in order and each builds on the one before. The source lists are chosen by
  // index, and the expected names show what each index gives on this phone.
  const Step steps[] = {
      {"at start", [] {}, "Left pane: local folder " + home, "Right pane: local folder " + home},
      {"phone and seems", [&] { ChooseSource(0, 0); ChooseSource(1, 4); },
       "Left pane: phone /a", "Right pane: seems of the phone"},
      {"inside", [&] { OpenRow(0, "mobile"); OpenRow(1, "0032"); },
       "Left pane: phone /a/mobile", "Right pane: records of seem 0032"},
      {"back to a local folder", [&] { ChooseSource(1, 5); }, "Left pane: phone /a/mobile",
       "Right pane: local folder /"},
      {"renaming in place", [&] {
         // Shift+F6 on row 1 of the active left pane starts a rename in place. The pane names stay
         // the same, and the editor that opens must be named too.
         window_->SetActivePane(PaneOf(0));
         PaneOf(0).setFocus();
         PaneOf(0).SetCursorRow(1);
         QTest::keyClick(&PaneOf(0), Qt::Key_F6, Qt::ShiftModifier);
       }, "Left pane: phone /a/mobile", "Right pane: local folder /"},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(NameOf(&PaneOf(0)), step.left) << step.what;
    EXPECT_EQ(NameOf(&PaneOf(1)), step.right) << step.what;
    // After every step the whole window, not just the panes, must have no unnamed control.
    EXPECT_EQ(UnnamedControlsOf(window_.get()), Names{}) << step.what;
  }
  // The editor of a rename is one of those controls, and says what it edits.
  auto* editor = PaneOf(0).viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(editor->isVisible());
  EXPECT_FALSE(NameOf(editor).empty());
  // Escape ends the rename before the next checks.
  QTest::keyClick(editor, Qt::Key_Escape);
  // The controls above the panes and below them say which pane they serve.
  EXPECT_EQ(NameOf(PaneOf(0).PathField()), "Folder of the left pane");
  EXPECT_EQ(NameOf(PaneOf(1).RereadButton()), Msg(90) + " (right pane)");
  EXPECT_EQ(NameOf(Control(kLogList)), "Log");
}

// Tab switches the panes; Shift+Tab goes back through the controls in the order of the window:
// the pane's path field and source list, the log, the other pane, its path field (while it is
// enabled) and its source list.
TEST_F(AccessibilityTest, ShiftTabGoesThroughTheMainWindowInTheOrderOfTheLayout) {
  Start("v3i");
  // Key clicks move the focus only within the active window.
  QApplication::setActiveWindow(window_.get());
  PaneOf(0).setFocus(Qt::TabFocusReason);
  std::vector<QWidget*> seen;
  // At most eight steps. Reaching the left pane again means the cycle has closed.
  for (int i = 0; i < 8; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    seen.push_back(QApplication::focusWidget());
    if (seen.back() == &PaneOf(0)) break;
  }
  std::vector<QWidget*> expected{PaneOf(0).PathField(), PaneOf(0).SourceList(), Control(kLogList),
                                 &PaneOf(1)};
  // The right pane's path field is a stop only while it is enabled, so the expected list follows
  // its state.
  if (PaneOf(1).PathField()->isEnabled()) expected.push_back(PaneOf(1).PathField());
  expected.push_back(PaneOf(1).SourceList());
  expected.push_back(&PaneOf(0));
  std::vector<std::string> names, expectedNames;
  // Widgets are compared through their descriptions so that a failure reads as names; a null focus
  // shows as "none".
  for (QWidget* w : seen) names.push_back(w ? testsupport::Describe(w) : "none");
  for (QWidget* w : expected) expectedNames.push_back(testsupport::Describe(w));
  EXPECT_EQ(names, expectedNames);
}

TEST_F(AccessibilityTest, DescribeEndsEveryControlLineWithItsName) {
  Start("v3i");
  ChooseSource(0, 0);
  std::istringstream lines(window_->Describe());
  int controls = 0;
  bool leftPane = false;
  for (std::string line; std::getline(lines, line);) {
    // Only lines that begin with "control " are checked.
    if (line.rfind("control ", 0) != 0) continue;
    ++controls;
    const size_t open = line.find(" \"");
    ASSERT_NE(open, std::string::npos) << line;
    EXPECT_EQ(line.back(), '"') << line;
    // open is the space before the opening quote, so a line ending in an empty name "" has size
    // open + 3. One character more is the shortest name.
    EXPECT_GT(line.size(), open + 3) << "no name: " << line;
    // Control 1002 must name the pane it sits in.
    if (line.rfind("control 1002 ", 0) == 0) {
      EXPECT_NE(line.find(" inside \"Left pane: phone /a\""), std::string::npos) << line;
      leftPane = true;
    }
  }
  // A floor on the count, so an empty or cut description fails.
  EXPECT_GE(controls, 20);
  EXPECT_TRUE(leftPane);
}

// The name comes from side and path alone, with no window. Phone paths drop their trailing slash,
// and the seems folder and a seem folder get names of their own.
TEST(PaneNames, SayTheSideAndWhatThePaneShows) {
  struct Case {
    int side;
    std::string path;
    const char* name;
  };
  const Case cases[] = {
      {0, "P2k:/a/mobile/skins/", "Left pane: phone /a/mobile/skins"},
      {1, "P2k:/", "Right pane: phone /"},
      {0, "P2k:/seems/", "Left pane: seems of the phone"},
      {1, "P2k:/seems/02D2", "Right pane: records of seem 02D2"},
      {0, "/home/ann/Backups", "Left pane: local folder /home/ann/Backups"},
      {1, "/home/ann/\xcf\xf0\xe8\xe2\xe5\xf2", "Right pane: local folder /home/ann/Привет"},
  };
  // The last case gives raw bytes rather than UTF-8 and expects them to be read as the text in its
  // name.
  for (const Case& c : cases)
    EXPECT_EQ(PaneAccessibleName(c.side, c.path).toStdString(), c.name) << c.path;
}

// Each dialog, opened the way the window opens it. A new dialog gets a line here.
struct DialogCase {
  const char* name;
  std::function<QWidget*(MainWindow& window)> open;
};

// Tool windows are found among the visible top-level widgets by their numeric object name; null
// when none shows.
QWidget* ShownTool(int id) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QString::number(id) && w->isVisible()) return w;
  return nullptr;
}

// Dialogs built with new are parented to the window, and tool windows come from Dispatch. The
// tests delete what they get back, so each call builds everything anew, and the package case
// writes its file into dir first.
std::vector<DialogCase> Dialogs(const fs::path& dir) {
  return {
      {"options", [](MainWindow& w) -> QWidget* {
         return new OptionsWindow(w.Config(), w.Catalogue(), {}, &w);
       }},
      {"about", [](MainWindow& w) -> QWidget* { return new AboutWindow(&w); }},
      {"seem functions", [](MainWindow& w) {
         w.Dispatch(kSeemFuncButton);
         return ShownTool(1850);
       }},
      {"seem manager", [](MainWindow& w) {
         w.Dispatch(kMenuSeemManager);
         return ShownTool(1800);
       }},
      {"USB tester", [](MainWindow& w) {
         w.Dispatch(kTesterKey);
         return ShownTool(1900);
       }},
      {"package", [dir](MainWindow& w) -> QWidget* {
         common::WriteFileAtomically(dir / "p.brpk",
                                     std::string_view("md /a/skin\r\n## echo hello\r\n"));
         return new PackageWindow(w, ReadPackage(dir / "p.brpk"));
       }},
      {"wait", [](MainWindow& w) -> QWidget* {
         return new WaitDialog(std::make_shared<std::atomic<bool>>(false),
                               [] { return QString("Reading /a/mobile/"); }, nullptr, &w);
       }},
      {"wait with Cancel", [](MainWindow& w) -> QWidget* {
         // The dialog gets a raw pointer to the cancel flag, so the flag is static and outlives
         // the lambda.
         static std::atomic<bool> cancel{false};
         return new WaitDialog(std::make_shared<std::atomic<bool>>(false),
                               [] { return QString("Copying /a/mobile/picture/"); }, &cancel, &w);
       }},
      {"new folder", [](MainWindow& w) -> QWidget* { return new NewDirectoryDialog(&w); }},
      {"copy file", [](MainWindow& w) -> QWidget* {
         return new CopyFileDialog("wall.jpg", "/a/mobile/picture/wall.jpg", 255, &w);
       }},
      {"attributes", [](MainWindow& w) -> QWidget* {
         return new AttributesDialog("wall.jpg", "07    0004", w.font(), &w);
       }},
      {"question", [](MainWindow& w) -> QWidget* {
         return new QMessageBox(QMessageBox::Question, "Brasspane", "Replace wall.jpg?",
                                QMessageBox::Yes | QMessageBox::No, &w);
       }},
      {"replace question", [](MainWindow& w) -> QWidget* {
         // The second side has no time.
         return new ReplaceDialog({{"/home/ann/wall.jpg", 1200, 1765000000},
                                   {"/a/mobile/picture/wall.jpg", 900, std::nullopt}},
                                  &w);
       }},
      {"delete question, Trash", [](MainWindow& w) -> QWidget* {
         const std::vector<DeleteItem> items{{"a.jpg", false, 1200, {}}, {"b.jpg", false, 900, {}}};
         // The question and action texts come from DeleteQuestionText and DeleteActionText for the
         // Trash and for the phone.
         return new DeleteDialog({"Delete", QString::fromStdString(DeleteQuestionText(items, DeleteWay::Trash)),
                                  QString::fromStdString(DeleteActionText(DeleteWay::Trash)), true},
                                 &w);
       }},
      {"delete question, phone", [](MainWindow& w) -> QWidget* {
         const std::vector<DeleteItem> items{{"Album", true, 0, {3, 45000}}};
         return new DeleteDialog({"Delete", QString::fromStdString(DeleteQuestionText(items, DeleteWay::Phone)),
                                  QString::fromStdString(DeleteActionText(DeleteWay::Phone)), false},
                                 &w);
       }},
      {"mark pattern", [](MainWindow& w) -> QWidget* {
         return new PatternDialog("Mark files", "Mark the files whose names match:", &w);
       }},
      {"seem write question", [](MainWindow& w) -> QWidget* {
         QString list;
         // 600 lines make the list far taller than a screen. Offsets below 256 take two hex digits
         // and larger ones four: 255 gives FF, 256 gives 0100.
         for (int i = 0; i < 600; ++i)  // a whole record that changes
           list += QString("Seem 0032 record 0001: byte %1 00 -> 01\n")
                       .arg(QString::number(i, 16).toUpper().rightJustified(i < 256 ? 2 : 4, '0'));
         return new ListQuestionDialog(
             {"Write seems",
              "These bytes of the phone's seems will change (old value -> new value):", list,
              "A seem write cannot be undone. Write them to the phone?"},
             &w);
       }},
  };
}

TEST_F(AccessibilityTest, EveryControlOfEachDialogHasAName) {
  Start("v3i");
  for (const DialogCase& c : Dialogs(dir_.path())) {
    // Every control must be named, and the dialog itself must have a name, its title.
    QWidget* dialog = c.open(*window_);
    ASSERT_NE(dialog, nullptr) << c.name;
    EXPECT_EQ(UnnamedControlsOf(dialog), Names{}) << c.name;
    EXPECT_FALSE(common::AccessibleNameOf(dialog).isEmpty()) << c.name << ": no title";
    dialog->close();
    // Deleting a child widget also takes it out of its parent, so the tool windows leave the main
    // window too.
    delete dialog;
  }
}

TEST_F(AccessibilityTest, TabGoesThroughEachDialogInTheOrderOfItsLayout) {
  Start("v3i");
  for (const DialogCase& c : Dialogs(dir_.path())) {
    QWidget* dialog = c.open(*window_);
    ASSERT_NE(dialog, nullptr) << c.name;
    // Shown and laid out before geometry and focus are read.
    dialog->show();
    QApplication::processEvents();
    // Whole on the screen, however long its texts and lists.
    EXPECT_LE(dialog->frameGeometry().height(), dialog->screen()->availableGeometry().height())
        << c.name;
    // TabCycle follows Tab from the first stop. NotReached names the stops the cycle misses, and
    // StepsAgainstTheLayout names the steps that go against the layout's order.
    const std::vector<QWidget*> stops = testsupport::TabStops(dialog);
    if (!stops.empty()) {  // the wait window has nothing to focus
      const std::vector<QWidget*> cycle = testsupport::TabCycle(stops.front());
      EXPECT_EQ(testsupport::NotReached(stops, cycle), Names{}) << c.name;
      EXPECT_EQ(testsupport::StepsAgainstTheLayout(cycle), Names{}) << c.name;
      if (const char* shots = std::getenv("ACCESSIBILITY_SCREENSHOTS")) {  // to look at
        // One Tab first, so the screenshot shows a focused control.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        dialog->grab().save(QString(shots) + "/tab-" + QString(c.name).replace(' ', '-') + ".png");
      }
    }
    dialog->close();
    delete dialog;
  }
}

TEST_F(AccessibilityTest, BackupWindowsNameTheirControls) {
  Start("v3i");
  const fs::path folder = dir_ / "backup";
  fs::create_directories(folder);
  // The folder exists beforehand. The picker and the hook hold references to locals, so both are
  // cleared before the test ends.
  SetBackupFolderPicker([&](const QString&) { return QString::fromStdString(folder.string()); });
  std::vector<std::string> seen;
  SetBackupDialogHook([&](QDialog* d) {
    seen.push_back(d->objectName().toStdString());
    EXPECT_EQ(UnnamedControlsOf(d), Names{}) << d->objectName().toStdString();
    if (d->objectName() == "backupOptions") {
      d->findChild<QLineEdit*>("folder")->setText(QString::fromStdString(folder.string()));
      d->findChild<QPushButton*>("accept")->click();
    }
    // The result is accepted directly, which closes it.
    if (d->objectName() == "backupResult") d->accept();
  });
  window_->findChild<QAction*>("backupAction")->trigger();
  SetBackupFolderPicker({});
  SetBackupDialogHook({});
  // Accepting the options leads through progress to the result, and each of the three is checked
  // in turn.
  EXPECT_EQ(seen, (Names{"backupOptions", "backupProgress", "backupResult"}));
}

}  // namespace
}  // namespace brasspane

namespace brasspane {
namespace {

// The seem functions window from the keyboard: Tab leaves the list, Space switches the bit of the
// row under the cursor, and the button with the focus looks focused.
TEST_F(AccessibilityTest, SeemFunctionsWorkFromTheKeyboard) {
  Start("v3i");
  window_->Dispatch(kSeemFuncButton);
  QWidget* tool = ShownTool(1850);
  ASSERT_NE(tool, nullptr);
  QApplication::setActiveWindow(tool);
  auto* list = tool->findChild<QTableWidget*>("1851");
  auto* search = tool->findChild<QWidget*>("1852");
  auto* write = tool->findChild<QPushButton*>("1864");
  int row = -1;
  // The row is found by its text, since its index is not fixed.
  for (int r = 0; r < list->rowCount(); ++r)
    if (list->item(r, 0)->text() == "Office menu: calculator and currency converter") row = r;
  ASSERT_GE(row, 0);
  list->setFocus();
  list->setCurrentCell(row, 0);
  // The role holds the image of the row's bit: 1 before any change, 2 after one Space.
  const auto image = [&] { return list->item(row, 0)->data(SeemFunctionsDialog::kImageRole).toInt(); };
  ASSERT_EQ(image(), 1);  // clear on the phone
  // Space on the current row switches the bit and enables write, and the cursor stays on the row.
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(image(), 2);
  EXPECT_TRUE(write->isEnabled());
  EXPECT_EQ(list->currentRow(), row);
  // A second Space switches it back.
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(image(), 1);
  QTest::keyClick(list, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), search) << testsupport::Describe(QApplication::focusWidget());

  // The button that Tab reached wears a ring of the highlight colour.
  auto* button = tool->findChild<QPushButton*>("1853");
  // Grabbed before the button has focus.
  const QImage without = button->grab().toImage();
  QTest::keyClick(search, Qt::Key_Tab);
  ASSERT_TRUE(button->hasFocus());
  const QImage with = button->grab().toImage();
  const QColor ring = button->palette().color(QPalette::Active, QPalette::Highlight);
  // A one-pixel ring around the button has about 2 × (width + height) pixels; at least half of
  // that must be new pixels in the highlight colour.
  EXPECT_GE(testsupport::PixelsOf(with, ring) - testsupport::PixelsOf(without, ring),
            button->width() + button->height());
  // Screenshots are taken only when the variable names a folder.
  if (const char* shots = std::getenv("ACCESSIBILITY_SCREENSHOTS")) {
    tool->grab().save(QString(shots) + "/seem_functions_focus.png");
    without.save(QString(shots) + "/button_without.png");
    with.save(QString(shots) + "/button_with.png");
    auto* close = tool->findChild<QPushButton*>("1865");
    close->grab().save(QString(shots) + "/close_without.png");
    close->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    close->grab().save(QString(shots) + "/close_with.png");
  }
}

}  // namespace
}  // namespace brasspane
