// The main window with the virtual phone: attachment, panes, sources, keys and commands.
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QProcess>
#include <QProgressBar>
#include <QAction>
#include <QScreen>
#include <sstream>

#include "brasspane/settings/config.h"

#include "brasspane/ui/pane.h"
#include "common/files.h"
#include "p2k/virtual/virtual_bus.h"
#include "tests/gui/file_commands_fixture.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;
using testsupport::WaitUntil;

// Drives the window as a person would: helpers find pane tables, source lists and menu actions
// through the window's control ids or object names, then read back what each pane shows. The
// dialog-script helpers of FileCommandsTest (StartScript, OnReplace, OnDelete, shown_,
// unexpected_) answer and record the questions asked during the copy and delete tests below.
class WindowTest : public testsupport::FileCommandsTest {
 protected:
  // Pane 0 maps to the left table's control id and any other value to the right one; qobject_cast
  // gives null if that control is not a table.
  QTableWidget* PaneWidget(int pane) const {
    return qobject_cast<QTableWidget*>(Control(pane == 0 ? kLeftPane : kRightPane));
  }
  // Same pane-to-id mapping as PaneWidget, for the drop-down source list above each pane.
  QComboBox* Source(int pane) const {
    return qobject_cast<QComboBox*>(Control(pane == 0 ? kLeftSource : kRightSource));
  }
  // The names the pane shows, top to bottom.
  std::vector<std::string> Names(int pane) const { return ShownNames(pane); }
  // Takes column 0 of each row in display order, so after a sort the result follows the new order
  // and ".." leads whenever the pane shows it.
  std::vector<std::string> ShownNames(int pane) const {
    std::vector<std::string> out;
    QTableWidget* t = PaneWidget(pane);
    for (int r = 0; r < t->rowCount(); ++r) out.push_back(t->item(r, 0)->text().toStdString());
    return out;
  }
  // The row that shows `name`, or -1.
  int ShownRow(int pane, const std::string& name) const {
    // Linear search over the shown names; when a name appears twice the first row wins.
    const auto names = ShownNames(pane);
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
  }
  // The person picks an entry of a pane's drop-down source list.
  void ChooseSource(int pane, int entry) {
    QComboBox* c = Source(pane);
    // setCurrentIndex alone does not emit activated, which Qt fires only on user interaction, so
    // the signal is emitted by hand to reach the window's source handler.
    c->setCurrentIndex(entry);
    emit c->activated(entry);
  }
  // The person selects the row showing `name` (and only it).
  bool SelectShown(int pane, const std::string& name) {
    // A name that is not shown returns false before focus or selection is touched.
    const int row = ShownRow(pane, name);
    if (row < 0) return false;
    QTableWidget* t = PaneWidget(pane);
    // Focus and the active pane are set first so that keys sent afterwards, and the window's
    // commands, act on this pane.
    t->setFocus();
    window_->SetActivePane(window_->PaneAt(pane));
    // Clearing first leaves only this row selected; the current cell is moved too, so Enter and
    // keypad keys act on this row.
    t->clearSelection();
    t->setCurrentCell(row, 0);
    t->selectRow(row);
    return true;
  }
  // ... and presses Enter on it.
  bool OpenShown(int pane, const std::string& name) {
    if (!SelectShown(pane, name)) return false;
    // Enter goes to the table itself, which opens the current row: a folder, a seem, or ".." to go
    // up.
    QTest::keyClick(PaneWidget(pane), Qt::Key_Return);
    return true;
  }
  // Actions carry their numeric id as object name, so the decimal id finds the menu action; null
  // when none has it.
  QAction* Action(int id) const { return window_->findChild<QAction*>(QString::number(id)); }
  // Describe gives one text line per item; lines that start with "control " and contain ` clipped
  // "` name controls not wholly inside the window, so an empty result means every control fits.
  std::vector<std::string> ClippedControls() const {
    std::vector<std::string> out;
    std::istringstream lines(window_->Describe());
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("control ", 0) == 0 && line.find(" clipped \"") != std::string::npos)
        out.push_back(line);
    return out;
  }
  // Keys are sent to whichever pane is active, not to the focused widget.
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(&window_->Active(), static_cast<Qt::Key>(key), mods);
  }
  // Exchanges with the phone so far; tests compare it before and after a step to prove the step
  // was served from a cached listing.
  uint64_t Exchanges() { return window_->Session().Transport().ExchangeCount(); }
  // Assumes the session runs on the virtual bus and returns its first phone, the one Start plugged
  // in; dynamic_cast gives null on any other bus.
  std::shared_ptr<p2k::virt::VirtualPhone> Phone() {
    auto* bus = dynamic_cast<p2k::virt::VirtualBus*>(&window_->Session().Bus());
    return bus->Phones().front();
  }
};

TEST_F(WindowTest, AttachmentFillsSourcesAndStatusBar) {
  Start("v3i");
  // Each status part is its catalogue prefix followed by the phone's value: part 3 the model, 1
  // the volumes, 0 the memory, 2 a count.
  EXPECT_EQ(StatusText(3), Msg(77) + "V3i");
  EXPECT_EQ(StatusText(1), Msg(78) + "/a /b");
  EXPECT_EQ(StatusText(0), Msg(80) + "9216 Kb");
  EXPECT_EQ(StatusText(2), Msg(79) + "260");
  QComboBox* left = Source(0);
  // The source indices the other tests rely on must exist: 0 for /a, 1 for /b, 4 for the seems.
  ASSERT_GE(left->count(), 7);
  EXPECT_EQ(left->itemText(0).toStdString(), Msg(116));
  EXPECT_EQ(left->itemText(1).toStdString(), Msg(117));
  EXPECT_EQ(left->itemText(2).toStdString(), Msg(121));
  EXPECT_EQ(left->itemText(4).toStdString(), Msg(115));
  // Entry 5 holds a local path, so it begins with "/".
  EXPECT_EQ(left->itemText(5).toStdString().substr(0, 1), "/");
  // The seem button is enabled once a phone is attached; the unplug test expects it to turn off.
  EXPECT_TRUE(Control(kSeemFuncButton)->isEnabled());
  // Both panes start as local panes.
  EXPECT_EQ(window_->PaneAt(0).Kind(), PaneKind::Local);
  // Attachment fills the source lists but does not switch either pane to the phone.
  EXPECT_EQ(window_->PaneAt(1).Kind(), PaneKind::Local);
}

TEST_F(WindowTest, BrowsesThePhoneFromTheCachedList) {
  Start("v3i");
  // Entry 0 shows phone volume /a.
  ChooseSource(0, 0);
  EXPECT_EQ(window_->PaneAt(0).PathText(), "P2k:/a/");
  // ".." first, then the folder, then the files.
  EXPECT_EQ(ShownNames(0), (std::vector<std::string>{"..", "mobile", "gain_table.bin",
                                                      "param_table.bin"}));
  // Row 2 is gain_table.bin; column 2 shows its text as the phone's listing gives it.
  EXPECT_EQ(PaneWidget(0)->item(2, 2)->text().toStdString(), "07    0004");
  // From here on no step may talk to the phone.
  const uint64_t before = Exchanges();
  ASSERT_TRUE(OpenShown(0, "mobile"));
  EXPECT_EQ(window_->PaneAt(0).PathText(), "P2k:/a/mobile/");
  ASSERT_TRUE(OpenShown(0, "skins"));
  // A folder that holds only subfolders shows each of them once.
  EXPECT_EQ(Names(0), (std::vector<std::string>{"..", "Brass", "Forest", "Granite", "Meadow",
                                                "Neon", "Night", "Ocean", "Sunrise"}));
  // Two steps up lead from skins back to the volume root.
  ASSERT_TRUE(OpenShown(0, ".."));
  ASSERT_TRUE(OpenShown(0, ".."));
  EXPECT_EQ(window_->PaneAt(0).PathText(), "P2k:/a/");
  EXPECT_EQ(Exchanges(), before);  // walked from the cache
}

TEST_F(WindowTest, SeemsPaneListsSeemsAndRecords) {
  Start("v3i");
  // Source entry 4 turns the right pane into the seem list.
  ChooseSource(1, 4);
  EXPECT_EQ(window_->PaneAt(1).PathText(), "P2k:/seems/");
  // Rows are named by seem number; column 1 shows "< SEEM >" where a file would show its size.
  const int row = ShownRow(1, "0032");
  ASSERT_GE(row, 0);
  EXPECT_EQ(PaneWidget(1)->item(row, 1)->text().toStdString(), "< SEEM >");
  // At the default size every description shows whole, without scrolling sideways.
  QTableWidget* seems = PaneWidget(1);
  // Each description's right end is its column start in the viewport plus its text width plus a
  // 6-pixel margin, and it must stay inside the viewport width so no sideways scroll is needed.
  const QFontMetrics fm(seems->font());
  for (int r = 0; r < seems->rowCount(); ++r) {
    const QString text = seems->item(r, 2)->text();
    EXPECT_LE(seems->columnViewportPosition(2) + fm.horizontalAdvance(text) + 6,
              seems->viewport()->width())
        << text.toStdString();
  }
  // Opening a seem lists its records, named seem_record.seem.
  ASSERT_TRUE(OpenShown(1, "0032"));
  EXPECT_EQ(Names(1), (std::vector<std::string>{"..", "0032_0001.seem", "0032_0002.seem",
                                                "0032_0003.seem"}));
  // Column 1 of the first record shows its size, 16.
  EXPECT_EQ(PaneWidget(1)->item(1, 1)->text().toStdString(), "16");
  ASSERT_TRUE(OpenShown(1, ".."));
  // Going up from the records returns to seem-list mode rather than to a folder.
  EXPECT_EQ(window_->PaneAt(1).SeemsMode(), SeemsPaneMode::SeemList);
}

TEST_F(WindowTest, ColumnClicksSortBySizeThenName) {
  Start("v3i");
  ChooseSource(0, 0);
  ASSERT_TRUE(OpenShown(0, "mobile"));
  ASSERT_TRUE(OpenShown(0, "skins"));
  ASSERT_TRUE(OpenShown(0, "Brass"));  // 12 icons, a skin file, a wallpaper
  auto* header = PaneWidget(0)->horizontalHeader();
  // The click lands 5 pixels inside the header section of column 1, the size column.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(1) + 5, 5));
  auto names = Names(0);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "..");
  EXPECT_EQ(names[1], "Brass.skn");  // 18 bytes, the smallest
  EXPECT_EQ(names.back(), "wallpaper.jpg");
  // A click on column 0 switches the sort back to names.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(0) + 5, 5));
  names = Names(0);
  EXPECT_EQ(names[1], "wallpaper.jpg");  // name descending after the first click on column 0
}

TEST_F(WindowTest, EachPaneKeepsItsOwnOrder) {
  Start("v3i");
  // Both panes show /a, then each walks down to the same folder.
  ChooseSource(0, 0);
  ChooseSource(1, 0);
  for (int pane : {0, 1}) {
    ASSERT_TRUE(OpenShown(pane, "mobile"));
    ASSERT_TRUE(OpenShown(pane, "skins"));
    ASSERT_TRUE(OpenShown(pane, "Brass"));
  }
  // The right pane's order, taken before the left one is sorted, must survive the sort and the
  // relisting.
  const auto before = Names(1);
  // Name descending in the left pane only.
  auto* header = PaneWidget(0)->horizontalHeader();
  // A single click on the name header sorts the left pane only.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(0) + 5, 5));
  ASSERT_EQ(Names(0)[1], "wallpaper.jpg");
  EXPECT_EQ(Names(1), before);
  // Listed again (out of the folder and back in): each keeps its own order.
  for (int pane : {0, 1}) {
    // Leaving the folder and entering it again makes each pane list anew.
    ASSERT_TRUE(OpenShown(pane, ".."));
    ASSERT_TRUE(OpenShown(pane, "Brass"));
  }
  EXPECT_EQ(Names(0)[1], "wallpaper.jpg");
  EXPECT_EQ(Names(1), before);
  // Shows that the two orders really differ: the left has wallpaper.jpg at row 1, the right
  // Brass.skn.
  EXPECT_EQ(before[1], "Brass.skn");
}

TEST_F(WindowTest, LongLogLinesWrapInsideTheLog) {
  Start("v3i");
  auto* log = qobject_cast<QListWidget*>(Control(kLogList));
  std::string line;
  // Twelve phrases of 25 or 26 characters plus END make a line of 305 characters, far wider than
  // the log.
  for (int i = 0; i < 12; ++i) line += "word" + std::to_string(i) + " of a long log line ";
  line += "END";
  window_->LogLine(line);
  // LogLine may reach the list later, so the test waits until the END line is the last row.
  ASSERT_TRUE(WaitUntil([&] {
    return log->count() > 0 && log->item(log->count() - 1)->text().endsWith("END");
  }));
  // One more event pass lets the list lay out the wrapped height of the row.
  QApplication::processEvents();
  const QRect shown = log->visualItemRect(log->item(log->count() - 1));
  const int lineHeight = log->fontMetrics().height();
  EXPECT_LE(shown.right(), log->viewport()->width());
  EXPECT_GE(shown.height(), 2 * lineHeight);  // on more than one line, not cut at the edge
  EXPECT_FALSE(log->horizontalScrollBar()->isVisible());
}

TEST_F(WindowTest, TheLogListKeepsTheNewestLinesAndTheOthersInTheLogFile) {
  Start("v3i");
  auto* log = qobject_cast<QListWidget*>(Control(kLogList));
  // A long session: many plugs' worth of lines.
  for (int i = 0; i < 2500; ++i) window_->LogLine("plug " + std::to_string(i));
  // 2500 lines, more than the list keeps; waits for the last one to arrive.
  ASSERT_TRUE(WaitUntil([&] {
    return log->count() > 0 && log->item(log->count() - 1)->text() == "plug 2499";
  }));
  EXPECT_LE(log->count(), 1001);  // the kept lines and the row that names the file
  const QString first = log->item(0)->text();
  const QString file = QString::fromStdString((home_ / ".log").string());
  // The first row says how many lines were spilled and names the .log file in the program folder.
  ASSERT_TRUE(first.endsWith(" earlier lines are in " + file)) << first.toStdString();
  // The rows follow the log: the line after the spilled ones comes right below the first row.
  const int spilled = first.section(' ', 0, 0).toInt();
  // Taking N from the first word of that row (for "N earlier lines are in …"), rows 1 onward must
  // equal the session's kept lines one to one.
  const auto kept = window_->Session().Log().Lines();
  ASSERT_EQ(static_cast<size_t>(log->count() - 1), kept.size());
  for (int row = 1; row < log->count(); ++row)
    ASSERT_EQ(log->item(row)->text().toStdString(), kept[static_cast<size_t>(row - 1)]) << row;
  // The spilled lines are in the file, the oldest plug lines among them, in order.
  auto bytes = common::ReadWholeFile(home_ / ".log");
  // The file exists as soon as lines are spilled, before the window closes.
  ASSERT_TRUE(bytes);
  const std::string text(bytes->begin(), bytes->end());
  // Each spilled line ends in one newline, so the file's newline count equals N.
  EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), static_cast<size_t>(spilled));
  // Lines end in CRLF; the leading CRLF means something was logged before the plug lines, and plug
  // 0 and plug 1 follow in order.
  const size_t plug0 = text.find("\r\nplug 0\r\nplug 1\r\n");
  EXPECT_NE(plug0, std::string::npos);
  // Closing writes the whole log.
  window_->close();
  // Closing writes the kept lines after the spilled ones.
  bytes = common::ReadWholeFile(home_ / ".log");
  ASSERT_TRUE(bytes);
  const std::string whole(bytes->begin(), bytes->end());
  // The spilled part stays the unchanged start of the file.
  EXPECT_EQ(whole.substr(0, text.size()), text);
  EXPECT_NE(whole.find("\r\nplug 2498\r\nplug 2499\r\n"), std::string::npos);
}

TEST_F(WindowTest, EnablingFollowsThePaneKind) {
  Start("v3i");
  // A click on a pane's viewport makes it active, which re-evaluates what is enabled.
  QTest::mouseClick(PaneWidget(0)->viewport(), Qt::LeftButton);
  EXPECT_FALSE(Control(kAttributesButton)->isEnabled());  // left local
  ChooseSource(0, 0);
  QTest::mouseClick(PaneWidget(0)->viewport(), Qt::LeftButton);
  EXPECT_TRUE(Control(kAttributesButton)->isEnabled());  // left phone
  // Only the active pane's path field is enabled: left now, right after the click below.
  EXPECT_TRUE(Control(kLeftPath)->isEnabled());
  EXPECT_FALSE(Control(kRightPath)->isEnabled());
  QTest::mouseClick(PaneWidget(1)->viewport(), Qt::LeftButton);
  EXPECT_FALSE(Control(kAttributesButton)->isEnabled());  // right local
  // Edit stays enabled for a local pane, where Attributes does not.
  EXPECT_TRUE(Control(kEditButton)->isEnabled());
  EXPECT_TRUE(Control(kRightPath)->isEnabled());
}

TEST_F(WindowTest, KeysReachTheirCommands) {
  Start("v3i");
  std::vector<int> copyPanes;
  // Replaces the Copy command so each run records which side was active.
  window_->RegisterCommand(Command::Copy, [&] { copyPanes.push_back(window_->Active().Side()); });
  window_->PaneAt(0).setFocus();
  window_->SetActivePane(window_->PaneAt(0));
  // Tab moves activity from the left pane to the right, so F5 runs with side 1.
  Key(Qt::Key_Tab);
  Key(Qt::Key_F5);
  EXPECT_EQ(copyPanes, std::vector<int>{1});
  // F5 fires even with the Copy button disabled.
  Control(kCopyButton)->setEnabled(false);
  // The key shortcut works without the button.
  Key(Qt::Key_F5);
  EXPECT_EQ(copyPanes.size(), 2u);

  // Keypad 0 selects and steps in the left pane, whichever pane is active. The left pane shows
  // the test's folder (the program folder and the phone in it), not whatever the home folder
  // holds.
  window_->PaneAt(0).OpenLocalFolder(dir_.path().string());
  // The test's folder holds at least the program folder and the phone copy, plus "..".
  ASSERT_GE(window_->PaneAt(0).rowCount(), 3);
  // Cursor on row 0 with nothing selected, while the right pane remains active.
  window_->PaneAt(0).setCurrentCell(0, 0);
  window_->PaneAt(0).clearSelection();
  ASSERT_EQ(window_->Active().Side(), 1);
  // Keypad 0 selects the left pane's current row and moves the cursor down one: selection {0},
  // current row 1.
  Key(Qt::Key_0, Qt::KeypadModifier);
  EXPECT_EQ(window_->PaneAt(0).SelectedRows(), std::vector<int>{0});
  EXPECT_EQ(window_->PaneAt(0).currentRow(), 1);
}

TEST_F(WindowTest, BackspaceGoesUpButNotPastTheRoot) {
  Start("v3i");
  // At the file-system root there is no parent to go to.
  window_->PaneAt(0).OpenLocalFolder("/");
  window_->SetActivePane(window_->PaneAt(0));
  Key(Qt::Key_Backspace);
  EXPECT_EQ(window_->PaneAt(0).PathText(), "/");
  ChooseSource(0, 0);
  ASSERT_TRUE(OpenShown(0, "mobile"));
  // Focus returns to the pane before the keys that go up.
  window_->PaneAt(0).setFocus();
  Key(Qt::Key_Backspace);
  EXPECT_EQ(window_->PaneAt(0).PathText(), "P2k:/a/");
  Key(Qt::Key_Backspace);
  // Above a volume is the phone root, which here lists only "a" and no "..".
  EXPECT_EQ(window_->PaneAt(0).PathText(), "P2k:/");
  EXPECT_EQ(Names(0), std::vector<std::string>{"a"});
  // Backspace at the phone root stays there.
  Key(Qt::Key_Backspace);
  EXPECT_EQ(window_->PaneAt(0).PathText(), "P2k:/");
}

TEST_F(WindowTest, FavouritesAddAndDelete) {
  Start("v3i");
  const int count = Source(0)->count();
  // With no favourite added yet, delete leaves the list's length as it is.
  window_->Dispatch(kMenuDeleteFavourite);  // none yet: nothing happens
  EXPECT_EQ(Source(0)->count(), count);
  // Adding puts "_" plus the left pane's path into both source lists, at the old end index, and
  // stores it as the favourite.
  window_->Dispatch(kMenuAddFavourite);
  ASSERT_EQ(Source(0)->count(), count + 1);
  EXPECT_EQ(Source(1)->itemText(count).toStdString(), "_" + window_->PaneAt(0).PathText());
  EXPECT_EQ(window_->Config().Favourite(), window_->PaneAt(0).PathText());
  window_->Dispatch(kMenuDeleteFavourite);
  EXPECT_EQ(Source(0)->count(), count);
  // Deleting removes the list entry but not the stored favourite.
  EXPECT_EQ(window_->Config().Favourite(), window_->PaneAt(0).PathText());  // still remembered
}

TEST_F(WindowTest, DiscoverNumbersWritesTheSeemList) {
  Start("v3i");
  // Dispatch runs the menu command synchronously, so the file can be read right after.
  window_->Dispatch(kMenuDiscoverNumbers);
  auto list = common::ReadWholeFile(home_ / "Seem.lst");
  ASSERT_TRUE(list);
  // The first 12 bytes are two four-digit seem numbers, each followed by CRLF.
  EXPECT_EQ(std::string(list->begin(), list->end()).substr(0, 12), "0004\r\n0032\r\n");
  // The example phone has nine seems.
  EXPECT_EQ(window_->Seems().SeemCount(), 9u);
}

TEST_F(WindowTest, DiscoverNumbersWithoutAPhoneWritesAnEmptyList) {
  // The empty example starts a virtual phone that is marked absent, so nothing attaches.
  Start("");
  EXPECT_FALSE(window_->PhoneAttached());
  window_->Dispatch(kMenuDiscoverNumbers);
  // Seem.lst is written even without a phone, with zero bytes.
  EXPECT_EQ(fs::file_size(home_ / "Seem.lst"), 0u);
  // Without a phone a phone source falls back to a local folder.
  ChooseSource(0, 0);
  // Source entry 0 would be volume /a with a phone attached.
  EXPECT_EQ(window_->PaneAt(0).Kind(), PaneKind::Local);
}

TEST_F(WindowTest, UnplugResetsSourcesAndStatus) {
  Start("v3i");
  auto* bus = dynamic_cast<p2k::virt::VirtualBus*>(&window_->Session().Bus());
  // Marking the virtual phone absent is an unplug; the window notices it asynchronously, hence the
  // wait.
  bus->SetMode(Phone(), p2k::virt::Mode::Absent);
  // Status part 3 goes back to its bare prefix once the window has handled the unplug, and the
  // other parts follow.
  ASSERT_TRUE(WaitUntil([&] { return StatusText(3) == Msg(77); }));
  EXPECT_EQ(StatusText(0), Msg(80));
  EXPECT_EQ(StatusText(1), Msg(78));
  EXPECT_EQ(StatusText(2), Msg(79));
  // Entry 1 keeps its text while entry 2 changes from Msg(121) to Msg(118).
  EXPECT_EQ(Source(0)->itemText(1).toStdString(), Msg(117));
  EXPECT_EQ(Source(0)->itemText(2).toStdString(), Msg(118));
  // The seem button is turned off asynchronously too, so it is waited for.
  EXPECT_TRUE(WaitUntil([&] { return !Control(kSeemFuncButton)->isEnabled(); }));
}

TEST_F(WindowTest, CloseWritesConfigurationAndLog) {
  Start("v3i");
  // The right pane's folder is what the saved record must hold.
  ASSERT_TRUE(window_->PaneAt(1).OpenLocalFolder("/tmp"));
  window_->close();
  ASSERT_TRUE(fs::exists(home_ / ".config"));
  // The configuration is a fixed-size record of ConfigRecord::kSize bytes.
  EXPECT_EQ(fs::file_size(home_ / ".config"), ConfigRecord::kSize);
  ConfigRecord c;
  c.LoadConfig(home_ / ".config");
  EXPECT_EQ(c.RightPath(), "/tmp");
  auto log = common::ReadWholeFile(home_ / ".log");
  ASSERT_TRUE(log);
  // The log file uses CRLF line ends.
  EXPECT_NE(std::string(log->begin(), log->end()).find("P2k Tci IF up.\r\n"), std::string::npos);
  // A picture can still be saved after the window was closed.
  EXPECT_TRUE(window_->SaveScreenshot(QString::fromStdString((dir_ / "shot.png").string())));
}

// Builds the window by hand instead of through Start, which asserts that StartUp succeeds.
TEST_F(WindowTest, MissingCatalogueEndsTheProgram) {
  home_ = testsupport::SeedBrasspaneHome(dir_ / "home");
  // Without the message catalogue StartUp must fail.
  fs::remove(home_ / "Messages.lng");
  StartOptions options;
  options.programFolder = home_;
  options.interactive = false;
  options.device = "virtual:" + testsupport::CopyExamplePhone("v3i", dir_.path()).string();
  MainWindow w(options);
  EXPECT_FALSE(w.StartUp());
  // With interactive off, message boxes are kept and taken here as title and text pairs.
  const auto boxes = w.TakeMessages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, "Warning");
  EXPECT_EQ(boxes[0].second, "Message file not found Will exit now.");
  // Start-up that fails writes no configuration.
  EXPECT_FALSE(fs::exists(home_ / ".config"));
}

TEST_F(WindowTest, PanesOnTwoVolumesEachShowTheirOwnFolders) {
  Start("v3i");
  ChooseSource(1, 1);  // /b, listed first
  ChooseSource(0, 0);  // /a
  ASSERT_EQ(window_->PaneAt(1).PathText(), "P2k:/b/");
  // /b holds two folders.
  EXPECT_EQ(Names(1), (std::vector<std::string>{"..", "DCIM", "Music"}));
  ASSERT_TRUE(OpenShown(0, "mobile"));
  EXPECT_EQ(window_->PaneAt(0).PathText(), "P2k:/a/mobile/");
  EXPECT_GE(ShownRow(0, "skins"), 0);
  EXPECT_GT(Names(0).size(), 2u);
  // The /b pane opens its folders from its own list, without a new listing.
  const uint64_t before = Exchanges();
  // Opening a folder on /b must be served from its own listing, with no exchange.
  ASSERT_TRUE(OpenShown(1, "Music"));
  EXPECT_EQ(Exchanges(), before);
  EXPECT_GE(ShownRow(1, "track10.mp3"), 0);
  ASSERT_TRUE(OpenShown(0, "skins"));
  EXPECT_EQ(Names(0), (std::vector<std::string>{"..", "Brass", "Forest", "Granite", "Meadow",
                                                "Neon", "Night", "Ocean", "Sunrise"}));
  // Still no exchange after the /a pane steps further down.
  EXPECT_EQ(Exchanges(), before);
}

TEST_F(WindowTest, EveryControlIsInsideAtTheDefaultAndTheMinimumSize) {
  Start("v3i");  // no .config: the default rectangle
  ASSERT_TRUE(WaitUntil([&] { return window_->isVisible(); }));
  const std::string described = window_->Describe();
  EXPECT_NE(described.find("control " + Msg(94) + " "), std::string::npos) << described;  // Restart
  EXPECT_NE(described.find("control " + Msg(98) + " "), std::string::npos);               // Delete
  EXPECT_EQ(ClippedControls(), std::vector<std::string>{}) << described;
  // Resized to the minimum; the new size arrives through events, hence the wait.
  window_->resize(window_->minimumSize());
  ASSERT_TRUE(WaitUntil([&] { return window_->size() == window_->minimumSize(); }));
  EXPECT_EQ(ClippedControls(), std::vector<std::string>{}) << window_->Describe();
  // Smaller than the minimum is not possible.
  window_->resize(400, 300);
  // Qt clamps a resize below the minimum size to that minimum.
  QApplication::processEvents();
  EXPECT_GE(window_->width(), window_->minimumWidth());
  EXPECT_EQ(ClippedControls(), std::vector<std::string>{});
  // The texts fit their columns: a seem's size column shows "< SEEM >" whole.
  ChooseSource(1, 4);
  // The seem list has rows to measure.
  QTableWidget* seems = PaneWidget(1);
  ASSERT_GT(seems->rowCount(), 0);
  const QFontMetrics fm(seems->font());
  // Each column must be at least 8 pixels wider than its first row's text so that text is not
  // elided.
  EXPECT_GE(seems->columnWidth(1), fm.horizontalAdvance(seems->item(0, 1)->text()) + 8);
  EXPECT_GE(seems->columnWidth(0), fm.horizontalAdvance(seems->item(0, 0)->text()) + 8);
  // Once the seems are listed the progress bar is empty again.
  EXPECT_EQ(qobject_cast<QProgressBar*>(Control(kProgressBar))->value(), 0);
}

TEST_F(WindowTest, TheProgramDescribesNoClippedControlAtDoubleScale) {
  // The shipped program, as a process, at 100 % and at 200 %.
  home_ = testsupport::SeedBrasspaneHome(dir_ / "home");
  // The same seeded folder and phone copy serve both scales.
  const fs::path phone = testsupport::CopyExamplePhone("v3i", dir_.path());
  MessageCatalogue catalogue;
  // 0 means the catalogue was loaded; the expected control texts come from the same file the
  // process reads.
  ASSERT_EQ(catalogue.LoadMessageCatalogue(home_), 0);
  const std::string restart = catalogue.MessageText(94), phoneMemory = catalogue.MessageText(116);
  for (const char* scale : {"1", "2"}) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_SCALE_FACTOR", scale);
    env.insert("XDG_DATA_HOME", QString::fromStdString((dir_ / "xdg/data").string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir_ / "xdg/config").string()));
    // Points the update check at local port 1 instead of a real server.
    env.insert("BRASSPANE_UPDATE_SERVER", "http://127.0.0.1:1");
    program.setProcessEnvironment(env);
    const fs::path shot = dir_ / (std::string("shot") + scale + ".png");
    program.start(QString::fromStdString((fs::path(P2K_DIST_DIR) / "brasspane/brasspane").string()),
                  {"--home", QString::fromStdString(home_.string()), "--device",
                   QString::fromStdString("virtual:" + phone.string()), "--screenshot",
                   QString::fromStdString(shot.string()), "--screenshot-panes", "0,4",
                   "--describe"});
    // Each run ends by itself after writing the picture and the description.
    ASSERT_TRUE(program.waitForFinished(60000)) << scale;
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const std::string out = program.readAllStandardOutput().toStdString();
    EXPECT_NE(out.find("control " + restart + " "), std::string::npos) << out;
    // No line of the description may report a clipped control.
    EXPECT_EQ(out.find(" clipped"), std::string::npos) << out;
    EXPECT_NE(out.find("left pane: " + phoneMemory), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(shot));
    fs::remove(home_ / ".config");  // each run starts from the default rectangle
  }
}

TEST_F(WindowTest, AStoredRectangleIsFittedToTheScreen) {
  // Three stored rectangles: one enormous in one extent, one far off at large coordinates, one
  // spanning the whole 32-bit range; the first field is printed to tell the cases apart.
  const struct {
    WindowRect rect;
  } cases[] = {{{0, 320, 0, 2000000}}, {{40000, 40600, -50000, -49600}},
               {{INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX}}};
  for (const auto& c : cases) {
    // Writes the rectangle into .config after seeding and before the window reads it.
    prepareHome_ = [&](const fs::path& home) {
      ConfigRecord config;
      config.SetStoredWindowRect(c.rect);
      ASSERT_TRUE(config.SaveConfig(home / ".config"));
    };
    // No wait for attachment: only the geometry matters.
    Start("v3i", false);
    const QRect area = window_->screen()->availableGeometry();
    const QRect frame = window_->frameGeometry();
    // Never taller or wider than the screen's usable area, unless the minimum size itself is
    // larger.
    EXPECT_LE(window_->height(), std::max(area.height(), window_->minimumHeight())) << c.rect.left;
    EXPECT_LE(window_->width(), std::max(area.width(), window_->minimumWidth())) << c.rect.left;
    EXPECT_GE(window_->width(), window_->minimumWidth());
    // Some part of the frame stays on the screen.
    EXPECT_TRUE(area.intersects(frame)) << c.rect.left;
    EXPECT_EQ(ClippedControls(), std::vector<std::string>{});
    // Closes this window and removes the seeded home and phone copy, so the next Start seeds them
    // afresh.
    TearDown();
    fs::remove_all(home_);
    fs::remove_all(phoneDir_);
  }
  // Random bytes for a .config start a usable window too.
  prepareHome_ = [](const fs::path& home) {
    // A fixed seed writes the same kSize bytes on every run; each step shifts and xors the 32-bit
    // state and keeps its low byte.
    std::vector<uint8_t> noise(ConfigRecord::kSize);
    uint32_t x = 2463534242u;
    for (auto& b : noise) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      b = static_cast<uint8_t>(x);
    }
    ASSERT_TRUE(common::WriteFileAtomically(home / ".config", noise));
  };
  // Start asserts that StartUp succeeds, so this alone shows the noise was accepted.
  Start("v3i", false);
  // The window still fits the screen's height.
  EXPECT_LE(window_->height(), std::max(window_->screen()->availableGeometry().height(),
                                        window_->minimumHeight()));
}

TEST_F(WindowTest, AWindows1251FolderRoundTripsThroughF5) {
  const std::string name = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Privet" in Cyrillic, Windows-1251
  const fs::path local = dir_ / "local";
  fs::create_directories(local);
  Start("v3i");
  // The folder is made directly in the phone copy after start, so its name bytes reach the window
  // only through listing.
  const fs::path phoneFolder = phoneDir_ / "volumes/a/mobile" / name;
  fs::create_directories(phoneFolder);
  ASSERT_TRUE(common::WriteFileAtomically(phoneFolder / "note.txt", std::string("hello")));
  window_->PaneAt(1).OpenLocalFolder(local.string());
  ChooseSource(0, 0);
  ASSERT_TRUE(OpenShown(0, "mobile"));
  // Shown decoded, kept as bytes.
  ASSERT_TRUE(OpenShown(0, "\u041f\u0440\u0438\u0432\u0435\u0442"));
  // The path field shows the decoded name as well.
  EXPECT_EQ(qobject_cast<QLineEdit*>(Control(kLeftPath))->text().toStdString(),
            "P2k:/a/mobile/\u041f\u0440\u0438\u0432\u0435\u0442/");
  ASSERT_TRUE(SelectShown(0, "note.txt"));
  // F5 copies from the active left pane into the right pane's folder.
  Key(Qt::Key_F5);
  EXPECT_EQ(common::ReadWholeFile(local / "note.txt"), std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o'}));
  // And back: a local file into the Windows-1251 folder.
  ASSERT_TRUE(common::WriteFileAtomically(local / "up.txt", std::string("up")));
  // The local pane is listed again so that up.txt shows.
  window_->PaneAt(1).FillLocal();
  ASSERT_TRUE(SelectShown(1, "up.txt"));
  Key(Qt::Key_F5);
  // The file lands inside the folder with the original name bytes.
  EXPECT_EQ(common::ReadWholeFile(phoneFolder / "up.txt"), std::vector<uint8_t>({'u', 'p'}));
  // The phone pane shows the uploaded file.
  EXPECT_GE(ShownRow(0, "up.txt"), 0);
  // The folder itself, to a local folder of the same bytes and back under another name.
  ASSERT_TRUE(OpenShown(0, ".."));
  // Up one level, the folder is selected by its decoded name.
  ASSERT_TRUE(SelectShown(0, "\u041f\u0440\u0438\u0432\u0435\u0442"));
  // Copying the folder gives the local copy the original name bytes, not UTF-8.
  Key(Qt::Key_F5);
  EXPECT_EQ(common::ReadWholeFile(local / name / "note.txt"),
            std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o'}));
}

TEST(EditedPhonePathTest, PartsThatStillShowAsTheyDidKeepTheirBytes) {
  const std::string cp1251 = "/a/mobile/\xCF\xF0\xE8/x.txt";  // "Pri" in Cyrillic
  const struct {
    const char* edited;
    std::string expected;
  } cases[] = {
      {"/a/mobile/\u041f\u0440\u0438/x.txt", cp1251},
      {"/a/mobile/\u041f\u0440\u0438/\u043d\u043e\u0432\u044b\u0439.txt",
       "/a/mobile/\xCF\xF0\xE8/\u043d\u043e\u0432\u044b\u0439.txt"},  // the new name as UTF-8
      {"/a/audio/x.txt", "/a/audio/x.txt"},
      {"/a/mobile/\u041f\u0440\u0438/sub/x.txt", "/a/mobile/\xCF\xF0\xE8/sub/x.txt"},
  };
  // Parts of the edited path that still decode to the matching original part keep the original
  // bytes, and changed parts are written as UTF-8: the second case keeps /a/mobile/ and the three
  // original bytes but gives the new file name in UTF-8.
  for (const auto& c : cases)
    EXPECT_EQ(EditedPhonePath(QString::fromUtf8(c.edited), cp1251), c.expected) << c.edited;
}

// Maps each path below root, relative and with '/' separators, to its bytes; folders get a
// trailing '/' and no bytes, so two trees compare equal only with the same folders, files and
// contents.
std::map<std::string, std::vector<uint8_t>> Tree(const fs::path& root) {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string relative = e.path().lexically_relative(root).generic_string();
    out[relative + (e.is_directory() ? "/" : "")] =
        e.is_directory() ? std::vector<uint8_t>{} : *common::ReadWholeFile(e.path());
  }
  return out;
}

TEST_F(WindowTest, F5CopiesFoldersWholeBothWays) {
  const fs::path local = dir_ / "local";
  fs::create_directories(local);
  Start("v3i");
  // Snapshot of the phone's skins tree, the reference for every copy below.
  const auto skins = Tree(phoneDir_ / "volumes/a/mobile/skins");
  window_->PaneAt(1).OpenLocalFolder(local.string());
  ChooseSource(0, 0);
  ASSERT_TRUE(OpenShown(0, "mobile"));
  ASSERT_TRUE(SelectShown(0, "skins"));
  Key(Qt::Key_F5);
  EXPECT_EQ(Tree(local / "skins"), skins);
  EXPECT_GE(ShownRow(1, "skins"), 0);  // the local pane is listed again
  // The progress bar is back to empty once the copy ends.
  EXPECT_EQ(qobject_cast<QProgressBar*>(Control(kProgressBar))->value(), 0);

  // Again, onto the copy: each file it would replace is asked about; Skip all leaves every
  // local file as it is, Replace all replaces them.
  StartScript();
  // One local file now differs; Skip all answers the first question for every later file, so one
  // question is shown and the local text stays.
  ASSERT_TRUE(common::WriteFileAtomically(local / "skins/Brass/Brass.skn", std::string("mine")));
  OnReplace("skipAll");
  ASSERT_TRUE(SelectShown(0, "skins"));
  Key(Qt::Key_F5);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(common::ReadWholeFile(local / "skins/Brass/Brass.skn"),
            std::vector<uint8_t>({'m', 'i', 'n', 'e'}));
  OnReplace("replaceAll");
  // The same selection is copied again, this time replacing every file.
  Key(Qt::Key_F5);
  EXPECT_EQ(Tree(local / "skins"), skins);

  // Back to the phone under another name.
  fs::rename(local / "skins", local / "skins2");
  // After the rename the phone has no skins2, so this upload asks nothing.
  window_->PaneAt(1).FillLocal();
  ASSERT_TRUE(SelectShown(1, "skins2"));
  Key(Qt::Key_F5);
  EXPECT_EQ(Tree(phoneDir_ / "volumes/a/mobile/skins2"), skins);
  EXPECT_GE(ShownRow(0, "skins2"), 0);  // shown from the list, kept in step
  auto* log = qobject_cast<QListWidget*>(Control(kLogList));
  // The copy's summary line in the log ends with " 0 failed"; it may arrive later, hence the wait.
  ASSERT_TRUE(WaitUntil([&] {
    return log->count() > 0 && log->item(log->count() - 1)->text().endsWith(" 0 failed");
  }));
  // Onto the phone's copy again: asked, and Cancel writes nothing.
  const uint64_t before = Exchanges();
  // Copying onto the existing skins2 asks once, and Cancel must leave the phone unwritten.
  shown_.clear();
  OnReplace("cancel");
  ASSERT_TRUE(SelectShown(1, "skins2"));
  Key(Qt::Key_F5);
  EXPECT_EQ(shown_.size(), 1u);
  EXPECT_LE(Exchanges() - before, 4u);  // at most a listing refresh, no file written
  EXPECT_EQ(Tree(phoneDir_ / "volumes/a/mobile/skins2"), skins);
  // No dialog appeared that the script had no answer for.
  EXPECT_TRUE(unexpected_.empty());
}

TEST_F(WindowTest, DeletingAPhoneFolderRemovesItFromPhoneAndPane) {
  Start("v3i");
  ChooseSource(0, 0);
  ASSERT_TRUE(OpenShown(0, "mobile"));
  ASSERT_TRUE(OpenShown(0, "skins"));
  ASSERT_TRUE(SelectShown(0, "Neon"));
  // F8 asks before deleting; the script answers "delete".
  StartScript();
  OnDelete("delete");
  Key(Qt::Key_F8);
  EXPECT_FALSE(fs::exists(phoneDir_ / "volumes/a/mobile/skins/Neon"));
  // The pane drops the row but keeps its neighbours.
  EXPECT_EQ(ShownRow(0, "Neon"), -1);
  EXPECT_GE(ShownRow(0, "Night"), 0);
  ASSERT_EQ(shown_.size(), 1u);
  // The question text starts by naming the folder in quotes.
  EXPECT_EQ(shown_[0]["text"].rfind("Delete the folder \"Neon\" with ", 0), 0u) << shown_[0]["text"];
}

TEST_F(WindowTest, RestartSwitchToAtAndReattach) {
  Start("v3i");
  // The single attach from Start.
  ASSERT_EQ(attachedEvents_, 1);
  // F9 restarts the phone; the watch thread attaches it again when it is back.
  Key(Qt::Key_F9);
  // Restarts take longer than the 5 s default wait, so 20 s is allowed.
  ASSERT_TRUE(WaitUntil([&] { return attachedEvents_ >= 2; }, 20000));
  EXPECT_TRUE(Control(kSeemFuncButton)->isEnabled());
  // The Restart button does the same.
  QTest::mouseClick(qobject_cast<QPushButton*>(Control(kRestartButton)), Qt::LeftButton);
  // The Restart button brings a third attach.
  ASSERT_TRUE(WaitUntil([&] { return attachedEvents_ >= 3; }, 20000));
  // Switch to AT mode: the phone leaves P2K mode and the window shows it gone.
  Action(kMenuSwitchToAt)->trigger();
  // The menu action, found by its id, puts the virtual phone into AT mode, which the window sees
  // as the phone gone.
  ASSERT_TRUE(WaitUntil([&] { return Phone()->GetMode() == p2k::virt::Mode::At; }));
  ASSERT_TRUE(WaitUntil([&] { return StatusText(3) == Msg(77); }));
  EXPECT_TRUE(WaitUntil([&] { return !Control(kSeemFuncButton)->isEnabled(); }));
  // Unplugged and plugged again: attached again, sources and status back.
  auto* bus = dynamic_cast<p2k::virt::VirtualBus*>(&window_->Session().Bus());
  // Absent then P2K mode on the bus is an unplug and replug; the fourth attach event marks the
  // window's reattach.
  bus->SetMode(Phone(), p2k::virt::Mode::Absent);
  ASSERT_TRUE(WaitUntil([&] { return StatusText(3) == Msg(77); }));
  bus->SetMode(Phone(), p2k::virt::Mode::P2k);
  ASSERT_TRUE(WaitUntil([&] { return attachedEvents_ >= 4; }, 20000));
  // After reattaching, the status and source list show the phone again.
  EXPECT_EQ(StatusText(3), Msg(77) + "V3i");
  EXPECT_TRUE(Control(kSeemFuncButton)->isEnabled());
  EXPECT_EQ(StatusText(1), Msg(78) + "/a /b");
  EXPECT_EQ(Source(0)->itemText(1).toStdString(), Msg(117));
}

}  // namespace
}  // namespace brasspane
