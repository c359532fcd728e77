// The seem tools with the virtual phone: the seem functions window, the seem manager and the USB
// command tester, driven through their controls.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <fstream>

#include "brasspane/seems/seem_functions.h"
#include "brasspane/ui/pane.h"
#include "brasspane/ui/seem_functions_dialog.h"
#include "brasspane/ui/seem_tools.h"
#include "common/datafile.h"
#include "common/files.h"
#include "tests/gui/brasspane_fixture.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;
using testsupport::WaitUntil;

// Data role under which each row's first cell holds its state image number: the tests read 0 with
// no phone, 1 for a clear bit, 2 for a set bit and 3 for a heading row.
constexpr int kImageRole = SeemFunctionsDialog::kImageRole;

class SeemToolsTest : public testsupport::BrasspaneWindowTest {
 protected:
  // Clears the file picker before the base teardown, so the lambda from AnswerFileDialogs, which
  // captures this fixture, is not left installed after the test ends.
  void TearDown() override {
    SetFilePicker({});
    BrasspaneWindowTest::TearDown();
  }

  // The open tool window of that ID, or nullptr.
  static QWidget* Tool(int id) {
    // Tool windows are matched by an object name equal to the decimal ID, and only visible ones
    // count. A closed window therefore reads as nullptr, which the WaitUntil checks rely on.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QString::number(id) && w->isVisible()) return w;
    return nullptr;
  }
  // Controls inside a tool are also found by their decimal ID as object name. A null tool gives
  // nullptr instead of being dereferenced.
  template <typename T>
  static T* In(QWidget* tool, int id) {
    return tool ? tool->findChild<T*>(QString::number(id)) : nullptr;
  }

  // --- seem functions ---
  QWidget* OpenFunctions(int command = kSeemFuncButton) {
    // The seem functions window has ID 1850 whichever command opens it. Its table is cached in
    // list_ for Row, Image and Select, and list_ becomes nullptr when no window opened.
    window_->Dispatch(command);
    QWidget* tool = Tool(1850);
    list_ = In<QTableWidget>(tool, SeemFunctionsDialog::kList);
    return tool;
  }
  // The row whose description is `text` (the list keeps the file's order).
  int Row(const std::string& text) const {
    // A linear scan of column 0. On no match it records a non-fatal failure and returns row 0, so
    // the test goes on instead of indexing out of range.
    for (int r = 0; r < list_->rowCount(); ++r)
      if (list_->item(r, 0)->text().toStdString() == text) return r;
    ADD_FAILURE() << "no row " << text;
    return 0;
  }
  int Image(int row) const { return list_->item(row, 0)->data(kImageRole).toInt(); }
  // Making a cell current is what fills the detail fields (seem, offset, status box, actual byte),
  // so tests select before reading them.
  void Select(int row) { list_->setCurrentCell(row, 0); }
  void Click(QWidget* tool, int id) { In<QPushButton>(tool, id)->click(); }
  std::vector<uint8_t> PhoneRecord(const char* name) const {
    // A missing phone file yields an empty vector, so comparisons fail rather than throw.
    return common::ReadWholeFile(phoneDir_ / "seems" / name).value_or(std::vector<uint8_t>{});
  }

  // A picker that answers every file dialog with a file named `name` (empty: the initial name) in
  // the program folder, and notes the requests.
  void AnswerFileDialogs(std::string name = "") {
    // The request is recorded before it is answered, so cancelled dialogs are counted too. The
    // name "-" cancels by returning nullopt, an empty name returns the dialog's proposed name, and
    // any other name is answered unchanged; both file answers are paths under home_.
    SetFilePicker([this, name](const FilePickRequest& r) -> std::optional<QString> {
      requests_.push_back(r);
      if (name == "-") return std::nullopt;
      return QString::fromStdString(
          (home_ / (name.empty() ? r.initialName.toStdString() : name)).string());
    });
  }

  // Null until OpenFunctions runs, and null again if the window failed to open.
  QTableWidget* list_ = nullptr;
  // Every file dialog request seen by the picker, in order, across all dialogs of one test.
  std::vector<FilePickRequest> requests_;
};

// --- Seem functions ------------------------------------------------------------------------

TEST_F(SeemToolsTest, FunctionsWindowShowsThePhoneStates) {
  Start("v3i");
  QWidget* tool = OpenFunctions();
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->windowTitle().toStdString(), "Seem Functions");
  // The 42 data lines of the example phones' standard database, comments left out.
  ASSERT_EQ(list_->rowCount(), 42);
  EXPECT_TRUE(In<QLabel>(tool, SeemFunctionsDialog::kNotice)->isHidden());
  EXPECT_EQ(list_->horizontalHeaderItem(0)->text().toStdString(), Msg(131));
  EXPECT_EQ(list_->horizontalHeaderItem(1)->text().toStdString(), Msg(127));
  EXPECT_EQ(In<QPushButton>(tool, SeemFunctionsDialog::kSearchButton)->toolTip().toStdString(),
            Msg(132));

  // A heading row: no bit, red on yellow, no check box.
  const int heading = Row("Menus and applications");
  // The heading row has image 3 and, with no bit to show, its status box is hidden once it is
  // selected.
  EXPECT_EQ(Image(heading), 3);
  EXPECT_EQ(list_->item(heading, 0)->foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(list_->item(heading, 3)->background().color(), QColor(255, 255, 0));
  Select(heading);
  auto* status = In<QCheckBox>(tool, SeemFunctionsDialog::kStatusBox);
  auto* actual = In<QLineEdit>(tool, SeemFunctionsDialog::kActualByte);
  EXPECT_TRUE(status->isHidden());

  // Bit 0 of offset 3 is the low bit of the fourth byte of 0032_0001 (0x05); bit 1 is clear.
  const int bit0 = Row("Java: allow applications to start from the browser");
  // Column 3 shows the byte offset as two hex digits.
  EXPECT_EQ(list_->item(bit0, 3)->text(), "03");
  EXPECT_EQ(Image(bit0), 2);
  EXPECT_EQ(Image(Row("Java: ask before an application opens a network connection")), 1);
  Select(bit0);
  // Selecting a row fills the seem and offset fields in hex, and the actual byte field shows the
  // whole byte (0x05 as "05"), not just the bit.
  EXPECT_EQ(In<QLabel>(tool, SeemFunctionsDialog::kSeemField)->text(), "0032");
  EXPECT_EQ(In<QLabel>(tool, SeemFunctionsDialog::kOffsetField)->text(), "03");
  EXPECT_FALSE(status->isHidden());
  EXPECT_TRUE(status->isChecked());
  EXPECT_EQ(actual->text(), "05");

  auto* write = In<QPushButton>(tool, SeemFunctionsDialog::kWriteButton);
  EXPECT_FALSE(write->isHidden());
  // Write is shown but disabled while nothing is toggled.
  EXPECT_FALSE(write->isEnabled());
  // The screenshot always goes to dir_, and also to the folder named by SEEM_TOOLS_SCREENSHOTS
  // when that variable is set.
  tool->grab().save(QString::fromStdString((dir_ / "seem_functions.png").string()));
  if (const char* shots = std::getenv("SEEM_TOOLS_SCREENSHOTS"))
    tool->grab().save(QString(shots) + "/seem_functions.png");
}

// Both rows test bits of the same byte, so toggling bit 1 in one row changes the byte the other
// row shows: 0x11 ^ 0x02 = 0x13.
TEST_F(SeemToolsTest, RowsOfOneRecordShareOneCopy) {
  Start("v3i");
  QWidget* tool = OpenFunctions();
  // Byte 1 of 0032_0001 is 0x11; toggling its bit 1 is seen by the row that tests bit 0.
  Select(Row("Office menu: calculator and currency converter"));
  In<QCheckBox>(tool, SeemFunctionsDialog::kStatusBox)->click();
  EXPECT_EQ(Image(Row("Office menu: calculator and currency converter")), 2);
  Select(Row("Office menu: show the office tools"));
  EXPECT_EQ(In<QLineEdit>(tool, SeemFunctionsDialog::kActualByte)->text(), "13");
  EXPECT_TRUE(In<QPushButton>(tool, SeemFunctionsDialog::kWriteButton)->isEnabled());
  EXPECT_TRUE(In<QPushButton>(tool, SeemFunctionsDialog::kDiscardButton)->isEnabled());

  // Discard reads the phone again: the toggle is gone.
  Click(tool, SeemFunctionsDialog::kDiscardButton);
  // Discard reloads the states, so the toggled row is back to image 1, and Write is disabled
  // again.
  EXPECT_EQ(Image(Row("Office menu: calculator and currency converter")), 1);
  EXPECT_FALSE(In<QPushButton>(tool, SeemFunctionsDialog::kWriteButton)->isEnabled());
  // Discard never writes: the phone still holds 0x11.
  EXPECT_EQ(PhoneRecord("0032_0001.seem")[1], 0x11);
}

TEST_F(SeemToolsTest, WriteSendsTheToggledBitsToThePhone) {
  Start("v3i");
  const auto menus = PhoneRecord("0032_0001.seem");
  const auto camera = PhoneRecord("0032_0002.seem");
  const auto display = PhoneRecord("0033_0001.seem");
  QWidget* tool = OpenFunctions();
  // Toggled once: 0032_0002 offset 0 bit 2 (clear), by Enter on the row.
  const int once = Row("Camera: self-timer");
  Select(once);
  // Enter on a selected row toggles its bit.
  QTest::keyClick(list_, Qt::Key_Return);
  EXPECT_EQ(Image(once), 2);
  // Toggled twice: 0033_0001 offset 3 bit 0 (set), by the context menu and the check box.
  const int twice = Row("Display: animated wallpaper");
  Select(twice);
  // The context menu action named "11003" toggles once. The status box click then toggles back, so
  // this byte ends up as it was and is left out of the write question.
  tool->findChild<QAction*>("11003")->trigger();
  In<QCheckBox>(tool, SeemFunctionsDialog::kStatusBox)->click();
  EXPECT_EQ(Image(twice), 2);
  EXPECT_EQ(tool->windowTitle().toStdString(), "Seem Functions");  // Enter did not search

  // Write shows the one byte that changes, old and new value, and writes only on Yes.
  std::vector<QString> questions;
  MainWindow::Answer answer = MainWindow::Answer::No;
  // The hook captures answer by reference, so switching it to Yes before the second click changes
  // what that click receives.
  window_->SetQuestionHook([&](const QString&, const QString& text) {
    questions.push_back(text);
    return answer;
  });
  Click(tool, SeemFunctionsDialog::kWriteButton);
  ASSERT_EQ(questions.size(), 1u);
  // Setting bit 2 gives 0x01 | 0x04 = 0x05, the value the question must show.
  ASSERT_EQ(camera[0], 0x01);  // the example phone's byte; bit 2 makes it 05
  const std::string change = "Seem 0032 record 0002: byte 00 01 -> 05\n";
  EXPECT_NE(questions[0].toStdString().find(":\n\n" + change + "\nA seem write cannot be undone. Write them"), std::string::npos)
      << questions[0].toStdString();
  // After No, the phone file is unchanged and Write stays enabled, so the change can still be
  // written.
  EXPECT_EQ(PhoneRecord("0032_0002.seem"), camera);  // No: nothing written
  EXPECT_TRUE(In<QPushButton>(tool, SeemFunctionsDialog::kWriteButton)->isEnabled());
  answer = MainWindow::Answer::Yes;
  Click(tool, SeemFunctionsDialog::kWriteButton);
  window_->SetQuestionHook({});

  auto expected = camera;
  // Only bit 2 of byte 0 of 0032_0002 may differ after the write.
  expected[0] ^= 0x04;
  EXPECT_EQ(PhoneRecord("0032_0002.seem"), expected);
  // The twice-toggled record and the untouched one must stay byte for byte as they were.
  EXPECT_EQ(PhoneRecord("0033_0001.seem"), display);
  EXPECT_EQ(PhoneRecord("0032_0001.seem"), menus);
  // A fresh fill shows the phone's states, with nothing left to write.
  EXPECT_EQ(Image(Row("Camera: self-timer")), 2);
  EXPECT_FALSE(In<QPushButton>(tool, SeemFunctionsDialog::kWriteButton)->isEnabled());
  EXPECT_FALSE(In<QPushButton>(tool, SeemFunctionsDialog::kDiscardButton)->isEnabled());
}

TEST_F(SeemToolsTest, ADatabaseWithoutSwitchesForThePhoneSaysSoAndHowToAddThem) {
  Start("v3i");
  struct Case {
    const char* what;
    std::string database;
    const char* says;
  };
  // Each case appends its lines to the shipped file: nothing at all, one heading line whose offset
  // and bit are "-", or one data line for a seem record the v3i lacks.
  const Case cases[] = {
      // What Brasspane ships: comments only.
      {"shipped", "", "describes no switch for this phone"},
      {"headings only", "0032;0001;-;-;Menus\n", "describes no switch for this phone"},
      {"records the phone lacks", "0200;0007;00;1;Not on this phone\n",
       "This phone has none of the seem records"},
  };
  for (const Case& c : cases) {
    // The shipped file is reread for each case, and the database in home_ is rewritten, so every
    // case starts from the shipped text plus only its own lines.
    const auto shipped =
        common::ReadWholeFile(testsupport::SourceDir() / "brasspane/resources/SeemFunctionsP2k.csv");
    ASSERT_TRUE(shipped);
    const std::string text(shipped->begin(), shipped->end());
    ASSERT_TRUE(common::WriteFileAtomically(home_ / "SeemFunctionsP2k.csv", text + c.database));
    QWidget* tool = OpenFunctions();
    ASSERT_NE(tool, nullptr) << c.what;
    auto* notice = In<QLabel>(tool, SeemFunctionsDialog::kNotice);
    EXPECT_FALSE(notice->isHidden()) << c.what;
    const std::string shown = notice->text().toStdString();
    EXPECT_NE(shown.find(c.says), std::string::npos) << c.what << ": " << shown;
    // Besides the reason, the notice names the database's path and its column layout.
    EXPECT_NE(shown.find((home_ / "SeemFunctionsP2k.csv").string()), std::string::npos) << shown;
    EXPECT_NE(shown.find("seem;record;offset;bit;description"), std::string::npos) << shown;
    if (std::string(c.what) == "shipped") {
      EXPECT_EQ(list_->rowCount(), 0);
      tool->grab().save(QString::fromStdString((dir_ / "seem_functions_empty.png").string()));
      if (const char* shots = std::getenv("SEEM_TOOLS_SCREENSHOTS"))
        tool->grab().save(QString(shots) + "/seem_functions_empty.png");
    }
    // The window is closed and the test waits until it is hidden, so OpenFunctions in the next
    // case finds the newly opened window.
    tool->close();
    ASSERT_TRUE(WaitUntil([] { return Tool(1850) == nullptr; }));
  }
}

TEST_F(SeemToolsTest, DoubleClickTogglesAndCloseDropsTheChange) {
  Start("v3i");
  QWidget* tool = OpenFunctions(kMenuSeemFunctions);
  // Bit 3 of 0x0F is set, so the row starts at image 2.
  const int row = Row("Sounds: key tones");  // 0033_0001 offset 0 bit 3 (set)
  const QModelIndex index = list_->model()->index(row, 0);
  // Scrolling first keeps the row's rectangle inside the viewport, so the mouse clicks land on it.
  list_->scrollTo(index);
  const QPoint at = list_->visualRect(index).center();
  QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(Image(row), 2);  // a single click only selects
  QTest::mouseDClick(list_->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(Image(row), 1);
  Click(tool, SeemFunctionsDialog::kCloseButton);
  EXPECT_TRUE(WaitUntil([] { return Tool(1850) == nullptr; }));
  // Closing drops the unwritten toggle: the phone byte is still 0x0F.
  EXPECT_EQ(PhoneRecord("0033_0001.seem")[0], 0x0F);
}

TEST_F(SeemToolsTest, SearchGoesFromMatchToMatchAndStartsOverAfterTheLast) {
  Start("v3i");
  QWidget* tool = OpenFunctions();
  // The search ignores case: "office" matches "Office" in all three captions.
  In<QLineEdit>(tool, SeemFunctionsDialog::kSearchText)->setText("office");
  const std::vector<std::string> captions = {
      "Office menu: show the office tools", "Office menu: calculator and currency converter",
      "Tools: show the Office notes in the Tools menu", "Seem function not found",
      "Office menu: show the office tools"};
  for (const std::string& caption : captions) {
    Click(tool, SeemFunctionsDialog::kSearchButton);
    // The window title shows the matched row's text. After the last match it shows "Seem function
    // not found", and the next search starts over at the first match.
    EXPECT_EQ(tool->windowTitle().toStdString(), caption);
    if (caption != "Seem function not found") {
      EXPECT_EQ(list_->currentRow(), Row(caption));
    }
  }
}

TEST_F(SeemToolsTest, WithoutAPhoneRowsHaveNoStateAndCannotBeToggled) {
  // An empty model name starts without a phone, so rows carry no bit state.
  Start("");
  QWidget* tool = OpenFunctions();
  ASSERT_NE(tool, nullptr);
  ASSERT_GT(list_->rowCount(), 0);
  for (int r = 0; r < list_->rowCount(); ++r) {
    // Heading rows are those whose column 3 starts with '-'. They keep image 3, and every other
    // row has 0.
    const bool heading = list_->item(r, 3)->text().startsWith('-');
    EXPECT_EQ(Image(r), heading ? 3 : 0) << r;
  }
  const int row = Row("Camera: shutter sound");
  Select(row);
  QTest::keyClick(list_, Qt::Key_Return);
  tool->findChild<QAction*>("11003")->trigger();
  // Neither Enter nor the context action changes a row without a phone.
  EXPECT_EQ(Image(row), 0);
  EXPECT_TRUE(In<QCheckBox>(tool, SeemFunctionsDialog::kStatusBox)->isHidden());
  EXPECT_TRUE(In<QPushButton>(tool, SeemFunctionsDialog::kWriteButton)->isHidden());
  EXPECT_FALSE(In<QPushButton>(tool, SeemFunctionsDialog::kDiscardButton)->isEnabled());
  if (const char* shots = std::getenv("SEEM_TOOLS_SCREENSHOTS"))
    tool->grab().save(QString(shots) + "/seem_functions_no_phone.png");
  tool->close();

  // The tester needs an opened interface.
  window_->Dispatch(kTesterKey);
  // Without an opened interface the tester (ID 1900) does not open.
  EXPECT_EQ(Tool(1900), nullptr);
}

TEST_F(SeemToolsTest, P2k05PhoneUsesItsOwnDatabase) {
  Start("v3x");
  QWidget* tool = OpenFunctions();
  ASSERT_NE(tool, nullptr);
  // The v3x loads its own database, with a different row count and first row.
  EXPECT_EQ(list_->rowCount(), 36);  // the example P2k05 database's data lines
  EXPECT_EQ(list_->item(0, 0)->text().toStdString(), "3G menus and applications");
  // The offset 12 is shown as "0C".
  EXPECT_EQ(list_->item(Row("Tools: alarm clock; several alarms"), 3)->text(), "0C");
  EXPECT_EQ(Image(Row("Camera: shutter sound")), 2);
}

TEST_F(SeemToolsTest, MissingDatabaseLeavesAnEmptyWindow) {
  Start("v3i");
  fs::remove(home_ / "SeemFunctionsP2k.csv");
  // Clears earlier messages, so exactly the one from opening is counted.
  window_->TakeMessages();
  QWidget* tool = OpenFunctions();
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(list_->rowCount(), 0);
  const auto messages = window_->TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second.toStdString(), "Functions excel file not found");
  // Search still works on an empty list and simply reports no match.
  Click(tool, SeemFunctionsDialog::kSearchButton);  // still usable
  EXPECT_EQ(tool->windowTitle().toStdString(), "Seem function not found");
}

// --- Seem manager --------------------------------------------------------------------------

TEST_F(SeemToolsTest, SeemManagerSavesTheRecordUnderTheTypedName) {
  Start("v3i");
  AnswerFileDialogs();
  window_->Dispatch(kMenuSeemManager);
  // The seem manager has ID 1800. Fields 1801 and 1802 take the seem and record, and button 1805
  // saves the phone's record to a file.
  QWidget* tool = Tool(1800);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->windowTitle().toStdString(), "Seem manager");
  In<QLineEdit>(tool, 1801)->setText("117");
  In<QLineEdit>(tool, 1802)->setText("1");
  if (const char* shots = std::getenv("SEEM_TOOLS_SCREENSHOTS"))
    tool->grab().save(QString(shots) + "/seem_manager.png");
  In<QPushButton>(tool, 1805)->click();

  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_TRUE(requests_[0].save);
  // The proposed name keeps the typed text as is ("117_1"), while the phone's file uses four-digit
  // fields (0117_0001).
  EXPECT_EQ(requests_[0].initialName.toStdString(), "117_1");
  EXPECT_EQ(requests_[0].defaultSuffix.toStdString(), "seem");
  EXPECT_EQ(common::ReadWholeFile(home_ / "117_1.seem"), PhoneRecord("0117_0001.seem"));
  // A successful save closes the manager.
  EXPECT_TRUE(WaitUntil([] { return Tool(1800) == nullptr; }));

  // A record the phone lacks saves nothing and leaves the dialog open.
  window_->Dispatch(kMenuSeemManager);
  tool = Tool(1800);
  ASSERT_NE(tool, nullptr);
  In<QLineEdit>(tool, 1801)->setText("32");
  In<QLineEdit>(tool, 1802)->setText("9");
  In<QPushButton>(tool, 1805)->click();
  // A record the phone lacks stops before any file dialog: the request count stays at 1.
  EXPECT_EQ(requests_.size(), 1u);
  EXPECT_FALSE(fs::exists(home_ / "32_9.seem"));
  EXPECT_EQ(Tool(1800), tool);
}

TEST_F(SeemToolsTest, SeemManagerWritesAtTheRecordsLengthAfterShowingTheBytes) {
  // 0033_0001 holds 0F 00 00 01 00 00.
  struct Case {
    const char* name;
    std::vector<uint8_t> file;  // empty name: no file chosen
    std::vector<uint8_t> record;
    bool message;
    std::string question;  // the byte list asked about ("" for none)
    bool agree;
  };
  // The record's bytes on the example phone, restored after each case.
  const std::vector<uint8_t> unchanged = {0x0F, 0x00, 0x00, 0x01, 0x00, 0x00};
  const Case cases[] = {
      {"short.seem", {0xAA, 0xBB, 0xCC, 0xDD}, {0xAA, 0xBB, 0xCC, 0xDD, 0x00, 0x00}, false,
       "Seem 0033 record 0001: byte 00 0F -> AA, byte 01 00 -> BB, byte 02 00 -> CC, byte 03 01 "
       "-> DD\n",
       true},
      {"long.seem", std::vector<uint8_t>(40, 0x55), std::vector<uint8_t>(6, 0x55), false,
       "Seem 0033 record 0001: byte 00 0F -> 55, byte 01 00 -> 55, byte 02 00 -> 55, byte 03 01 "
       "-> 55, byte 04 00 -> 55, byte 05 00 -> 55\n",
       true},
      {"refused.seem", {0xAA}, unchanged, false, "Seem 0033 record 0001: byte 00 0F -> AA\n", false},
      {"huge.seem", std::vector<uint8_t>(10001, 0x55), unchanged, true, "", true},
      {"-", {}, unchanged, false, "", true},  // the open dialog cancelled
  };
  Start("v3i");
  // Clears the startup messages, so each case counts only its own.
  window_->TakeMessages();  // those of the start
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The "-" case writes no file, and its picker cancels.
    if (std::string(c.name) != "-") {
      ASSERT_TRUE(common::WriteFileAtomically(home_ / c.name, c.file));
    }
    std::vector<std::string> questions;
    window_->SetQuestionHook([&](const QString&, const QString& text) {
      questions.push_back(text.toStdString());
      return c.agree ? MainWindow::Answer::Yes : MainWindow::Answer::No;
    });
    AnswerFileDialogs(c.name);
    window_->Dispatch(kMenuSeemManager);
    QWidget* tool = Tool(1800);
    ASSERT_NE(tool, nullptr);
    In<QLineEdit>(tool, 1801)->setText("33");
    In<QLineEdit>(tool, 1802)->setText("1");
    // Button 1806 loads a file and writes it into the record. A short file replaces only its
    // leading bytes (AA BB CC DD then the kept 00 00); a long one is cut to the record's 6 bytes;
    // over 10000 bytes gives a message and no question.
    In<QPushButton>(tool, 1806)->click();
    // The write asks for a file to open, not one to save.
    EXPECT_FALSE(requests_.back().save);
    EXPECT_EQ(PhoneRecord("0033_0001.seem"), c.record);
    EXPECT_EQ(window_->TakeMessages().size(), c.message ? 1u : 0u);
    if (c.question.empty()) {
      EXPECT_TRUE(questions.empty());
    } else {
      ASSERT_EQ(questions.size(), 1u);
      // The question contains exactly the byte list between the blank lines.
      EXPECT_NE(questions[0].find(":\n\n" + c.question + "\n"), std::string::npos) << questions[0];
    }
    window_->SetQuestionHook({});
    // The manager may still be open, for example after a refusal or cancel, so it is closed if
    // found.
    if (Tool(1800)) Tool(1800)->close();
    EXPECT_TRUE(WaitUntil([] { return Tool(1800) == nullptr; }));
    // Restores the record, so each case starts from the same six bytes.
    ASSERT_TRUE(common::WriteFileAtomically(phoneDir_ / "seems" / "0033_0001.seem", unchanged));
  }
}

// --- USB command tester --------------------------------------------------------------------

TEST_F(SeemToolsTest, TesterDefaultRequestShowsTheInterfaceName) {
  Start("v3i");
  // Ctrl+Alt+5 on a pane opens the tester, as kTesterKey does.
  QTest::keyClick(&window_->PaneAt(0), Qt::Key_5, Qt::ControlModifier | Qt::AltModifier);
  QWidget* tool = Tool(1900);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->windowTitle().toStdString(), "USB interface I/O command tester");
  // Label 1904 shows the configured interface index.
  EXPECT_EQ(In<QLabel>(tool, 1904)->text(), QString::number(window_->Config().IfIndex()));
  EXPECT_EQ(In<QLineEdit>(tool, 1906)->text(), "102");
  EXPECT_EQ(In<QLineEdit>(tool, 1910)->text(), "80002010");
  // Button 1905 sends the request in 1906 and 1910.
  In<QPushButton>(tool, 1905)->click();
  auto* answers = In<QListWidget>(tool, 1901);
  ASSERT_EQ(answers->count(), 2);
  EXPECT_TRUE(answers->item(0)->text().startsWith("150000004D00"));  // 21 units: "M"...
  // The answer list holds the hex line, ending in "H", and then the decoded text. The text line
  // becomes current and is the last line logged.
  EXPECT_TRUE(answers->item(0)->text().endsWith("H"));
  EXPECT_EQ(answers->item(1)->text().toStdString(), "Motorola Test Command");
  EXPECT_EQ(answers->currentRow(), 1);
  const auto log = window_->Session().Log().Lines();
  EXPECT_EQ(log.back(), "Motorola Test Command");
  if (const char* shots = std::getenv("SEEM_TOOLS_SCREENSHOTS"))
    tool->grab().save(QString(shots) + "/usb_tester.png");

  // A request the driver refuses leaves the list as it was.
  In<QLineEdit>(tool, 1910)->setText("80002099");
  // The refused request adds nothing: still 2 items.
  In<QPushButton>(tool, 1905)->click();
  EXPECT_EQ(answers->count(), 2);
}

TEST_F(SeemToolsTest, TesterPayloads) {
  Start("v3i");
  window_->TakeMessages();
  window_->Dispatch(kTesterKey);
  QWidget* tool = Tool(1900);
  ASSERT_NE(tool, nullptr);
  auto* file = In<QLabel>(tool, 1912);
  auto* answers = In<QListWidget>(tool, 1901);

  // Over 10000 bytes: refused.
  ASSERT_TRUE(
      common::WriteFileAtomically(home_ / "big.usbpayload", std::vector<uint8_t>(10001, 1)));
  // A file over 10000 bytes is refused with one message, and no file is loaded. The dialog's
  // proposed name is the fixed payload name.
  AnswerFileDialogs("big.usbpayload");
  In<QPushButton>(tool, 1909)->click();
  EXPECT_EQ(requests_.back().initialName.toStdString(), "e398_getvolumes.usbpayload");
  EXPECT_EQ(window_->TakeMessages().size(), 1u);
  EXPECT_EQ(file->text().toStdString(), "No file loaded!");

  // Payload mode outlives the window, whose box always opens unticked.
  In<QCheckBox>(tool, 1907)->click();
  tool->close();
  ASSERT_TRUE(WaitUntil([] { return Tool(1900) == nullptr; }));
  window_->Dispatch(kTesterKey);
  tool = Tool(1900);
  ASSERT_NE(tool, nullptr);
  file = In<QLabel>(tool, 1912);
  answers = In<QListWidget>(tool, 1901);
  EXPECT_FALSE(In<QCheckBox>(tool, 1907)->isChecked());
  // In payload mode with no file, Send only gives a message and nothing is listed.
  In<QPushButton>(tool, 1905)->click();  // payload mode, nothing loaded: nothing sent
  EXPECT_EQ(window_->TakeMessages().size(), 1u);
  EXPECT_EQ(answers->count(), 0);

  // The payload goes out as it is (here the interface-name selector) and is used up.
  ASSERT_TRUE(
      common::WriteFileAtomically(home_ / "name.usbpayload", std::vector<uint8_t>{0x02, 0x01}));
  AnswerFileDialogs("name.usbpayload");
  In<QPushButton>(tool, 1909)->click();
  EXPECT_TRUE(file->text().endsWith("name.usbpayload"));
  // The loaded bytes are sent as they are. The answer is one hex word with no text line, and the
  // file label goes back to "No file loaded!", so the payload is used once.
  In<QPushButton>(tool, 1905)->click();
  ASSERT_EQ(answers->count(), 1);  // one word, no text
  EXPECT_EQ(answers->item(0)->text().toStdString(), "15000000H");
  EXPECT_EQ(file->text().toStdString(), "No file loaded!");

  // A click on the (unticked) box switches payload mode off again.
  In<QCheckBox>(tool, 1907)->click();
  In<QPushButton>(tool, 1905)->click();
  // With payload mode off, the default request adds its two lines: 1 + 2 = 3 items.
  EXPECT_EQ(answers->count(), 3);
}

}  // namespace
}  // namespace brasspane
