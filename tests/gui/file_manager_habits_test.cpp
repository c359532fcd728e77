// The habits of dual-pane file managers in the window: marks apart from the cursor row and their
// sum in the status bar, rename in place, moves between panes, Cancel on long work, re-reading
// what the pane shows, the focus after choosing a source, which pane is active at a glance, and
// the words of a first start.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

#include "brasspane/transfers/new_folder.h"
#include "tests/gui/file_commands_fixture.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;
using testsupport::WaitUntil;

class HabitsTest : public testsupport::FileCommandsTest {
 protected:
  std::string Marked() const {
    auto* part = window_->findChild<QLabel*>("marked");
    return part && part->isVisible() ? part->text().toStdString() : std::string();
  }
  std::vector<std::string> MarkedNames(int pane) const {
    std::vector<std::string> out;
    const auto& items = window_->PaneAt(pane).Items();
    for (int row : window_->PaneAt(pane).SelectedRows()) out.push_back(items[static_cast<size_t>(row)].name);
    return out;
  }
  std::string CursorName(int pane) const {
    const int row = window_->PaneAt(pane).currentRow();
    return row < 0 ? std::string() : window_->PaneAt(pane).Items()[static_cast<size_t>(row)].name;
  }
  void Cursor(int pane, const std::string& name) {
    window_->SetActivePane(window_->PaneAt(pane));
    window_->PaneAt(pane).setFocus();
    window_->PaneAt(pane).SetCursorRow(Row(pane, name));
  }
  // The colour the pane shows in the middle of its cursor row's size column, left of any text.
  QColor CursorColour(int pane) {
    Pane& view = window_->PaneAt(pane);
    const QRect cell = view.visualRect(view.model()->index(view.currentRow(), 1));
    const QImage image = view.viewport()->grab().toImage();
    return image.pixelColor(cell.left() + 3, cell.center().y());
  }
  static size_t Lines(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
  }
};

TEST_F(HabitsTest, InsertSpaceAndTheKeypadMarkAndTheStatusBarSumsUp) {
  StartWindow();
  const fs::path a = Folder("a"), b = Folder("b");
  Write(a / "a.txt", "aaa");
  Write(a / "b.txt", "bbbbb");
  Write(a / "c.bin", "ccccccc");
  fs::create_directories(a / "sub");
  ShowLocal(0, a);
  ShowLocal(1, b);
  EXPECT_EQ(Marked(), "");  // a listing starts without marks

  Cursor(0, "a.txt");
  Key(Qt::Key_Insert);  // marks and steps down
  EXPECT_EQ(MarkedNames(0), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(CursorName(0), "b.txt");
  EXPECT_EQ(Marked(), "1 file, 3 bytes marked");
  Key(Qt::Key_Down);  // the cursor moves, the marks stay
  EXPECT_EQ(CursorName(0), "c.bin");
  Key(Qt::Key_Space);
  EXPECT_EQ(MarkedNames(0), (std::vector<std::string>{"a.txt", "c.bin"}));
  EXPECT_EQ(Marked(), "2 files, 10 bytes marked");
  Cursor(0, "sub");
  Key(Qt::Key_Space);
  EXPECT_EQ(Marked(), "2 files, 1 folder, 10 bytes marked");
  Key(Qt::Key_Space);
  Key(Qt::Key_Asterisk, Qt::KeypadModifier);  // the files' marks turn over
  EXPECT_EQ(MarkedNames(0), std::vector<std::string>{"b.txt"});

  OnDialog("markPattern", Type("pattern", "*.TXT"), "ok");  // letters without case
  Key(Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(MarkedNames(0), (std::vector<std::string>{"a.txt", "b.txt"}));
  OnDialog("markPattern", Type("pattern", "b*"), "ok");
  Key(Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(MarkedNames(0), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(Marked(), "1 file, 3 bytes marked");

  // The status bar tells what the active pane has marked.
  Cursor(1, "..");
  EXPECT_EQ(Marked(), "");
  Cursor(0, "c.bin");
  EXPECT_EQ(Marked(), "1 file, 3 bytes marked");

  // A command works on the marks, not on the row under the cursor.
  OnDialog("1300", {}, "1303");
  Key(Qt::Key_F5);
  EXPECT_EQ(Text(b / "a.txt"), "aaa");
  EXPECT_FALSE(fs::exists(b / "c.bin"));
  // A plain click moves the cursor and clears the marks.
  Pane& left = window_->PaneAt(0);
  const QRect cell = left.visualRect(left.model()->index(Row(0, "b.txt"), 0));
  QTest::mouseClick(left.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  EXPECT_TRUE(MarkedNames(0).empty());
  EXPECT_EQ(CursorName(0), "b.txt");
  EXPECT_TRUE(unexpected_.empty());
  EXPECT_TRUE(steps_.empty());
}

TEST_F(HabitsTest, TheInactivePanesCursorRowIsDrawnAsInactive) {
  StartWindow();
  const fs::path a = Folder("a");
  Write(a / "x.txt", "x");
  ShowLocal(0, a);
  ShowLocal(1, a);
  Cursor(1, "x.txt");
  Cursor(0, "x.txt");
  const QColor bar = window_->PaneAt(0).palette().color(QPalette::Active, QPalette::Highlight);
  EXPECT_EQ(CursorColour(0), bar);
  EXPECT_NE(CursorColour(1), bar);
  Key(Qt::Key_Tab);  // the right pane becomes active: the bars change places
  ASSERT_EQ(window_->Active().Side(), 1);
  EXPECT_EQ(CursorColour(1), bar);
  EXPECT_NE(CursorColour(0), bar);
}

TEST_F(HabitsTest, ShiftF6RenamesInPlaceLocallyAndOnThePhone) {
  StartWindow();
  const fs::path a = Folder("a");
  Write(a / "song.mp3", "tune");
  Write(a / "other.mp3", "other");
  ShowLocal(0, a);
  ShowPhone(1);
  auto editor = [&]() -> QLineEdit* {  // a closed editor may wait for its deletion
    for (QLineEdit* e : window_->findChildren<QLineEdit*>("renameEditor"))
      if (e->isVisible()) return e;
    return nullptr;
  };
  auto type = [&](const QString& name, Qt::Key end) {
    ASSERT_TRUE(WaitUntil([&] { return editor() != nullptr; }));
    editor()->setText(name);
    QTest::keyClick(editor(), end);
    QApplication::processEvents();
    QApplication::processEvents();
  };

  Cursor(0, "song.mp3");
  Key(Qt::Key_F6, Qt::ShiftModifier);
  ASSERT_TRUE(WaitUntil([&] { return editor() != nullptr; }));
  EXPECT_EQ(editor()->text(), "song.mp3");
  EXPECT_EQ(editor()->selectedText(), "song");  // the name without its extension
  if (const char* shots = std::getenv("BRASSPANE_DIALOG_SHOTS"))
    window_->grab().save(QString::fromLocal8Bit(shots) + "/rename.png");
  type("tune.mp3", Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(a / "tune.mp3"); }));
  EXPECT_FALSE(fs::exists(a / "song.mp3"));
  EXPECT_EQ(Text(a / "tune.mp3"), "tune");
  EXPECT_EQ(CursorName(0), "tune.mp3");

  // Escape leaves the name as it was; a name that exists asks first, and Skip keeps both.
  Key(Qt::Key_F6, Qt::ShiftModifier);
  type("never.mp3", Qt::Key_Escape);
  EXPECT_FALSE(fs::exists(a / "never.mp3"));
  OnReplace("skip");
  Key(Qt::Key_F6, Qt::ShiftModifier);
  type("other.mp3", Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return shown_.size() == 1; }));
  EXPECT_EQ(Text(a / "other.mp3"), "other");
  EXPECT_EQ(Text(a / "tune.mp3"), "tune");

  // On the phone: the file is written under its new name, checked in the listing, and only then
  // is the old name deleted.
  const std::string bytes = Text(PhoneFile("/a/gain_table.bin"));
  Cursor(1, "gain_table.bin");
  Key(Qt::Key_F6, Qt::ShiftModifier);
  type("gain_backup.bin", Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(PhoneFile("/a/gain_backup.bin")); }));
  EXPECT_EQ(Text(PhoneFile("/a/gain_backup.bin")), bytes);
  EXPECT_FALSE(fs::exists(PhoneFile("/a/gain_table.bin")));
  EXPECT_TRUE(Shows(1, "gain_backup.bin"));
  EXPECT_FALSE(Shows(1, "gain_table.bin"));
  EXPECT_EQ(CursorName(1), "gain_backup.bin");
  EXPECT_TRUE(LogHas("Renamed /a/gain_table.bin to /a/gain_backup.bin."));

  // A read-only file keeps its name, and the log says why; only the old name exists.
  OpenRow(1, Row(1, "mobile"));
  OpenRow(1, Row(1, "system"));
  Cursor(1, "readme.txt");
  Key(Qt::Key_F6, Qt::ShiftModifier);
  type("readme2.txt", Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return LogHas("/a/mobile/system/readme.txt is read-only"); }));
  EXPECT_TRUE(fs::exists(PhoneFile("/a/mobile/system/readme.txt")));
  EXPECT_FALSE(fs::exists(PhoneFile("/a/mobile/system/readme2.txt")));
  EXPECT_TRUE(unexpected_.empty());
  EXPECT_TRUE(steps_.empty());
}

TEST_F(HabitsTest, MoveTakesItemsToTheOtherPaneInEveryDirection) {
  StartWindow();
  const fs::path a = Folder("a"), b = Folder("b");
  Write(a / "up.txt", "to the phone");
  Write(a / "tree" / "one.txt", "1");
  Write(a / "tree" / "deep" / "two.txt", "22");
  ShowLocal(0, a);
  ShowLocal(1, b);

  // Local to local: the folder goes whole.
  Select(0, {"tree"});
  window_->Dispatch(kMenuMove);
  EXPECT_EQ(Text(b / "tree" / "deep" / "two.txt"), "22");
  EXPECT_FALSE(fs::exists(a / "tree"));
  EXPECT_TRUE(Shows(1, "tree"));

  // Local to the phone, and a phone file to a local folder.
  ShowPhone(1);
  Select(0, {"up.txt"});
  window_->Dispatch(kMenuMove);
  EXPECT_EQ(Text(PhoneFile("/a/up.txt")), "to the phone");
  EXPECT_FALSE(fs::exists(a / "up.txt"));
  EXPECT_TRUE(Shows(1, "up.txt"));
  const std::string param = Text(PhoneFile("/a/param_table.bin"));
  Select(1, {"param_table.bin"});
  window_->Dispatch(kMenuMove);
  EXPECT_EQ(Text(a / "param_table.bin"), param);
  EXPECT_FALSE(fs::exists(PhoneFile("/a/param_table.bin")));
  EXPECT_FALSE(Shows(1, "param_table.bin"));
  EXPECT_TRUE(Shows(0, "param_table.bin"));

  // A file of the same name is asked about; Skip keeps both where they are.
  Write(a / "gain_table.bin", "mine");
  ShowLocal(0, a);
  OnReplace("skip");
  Select(1, {"gain_table.bin"});
  window_->Dispatch(kMenuMove);
  EXPECT_EQ(shown_.size(), 1u);
  EXPECT_EQ(Text(a / "gain_table.bin"), "mine");
  EXPECT_TRUE(fs::exists(PhoneFile("/a/gain_table.bin")));
  EXPECT_TRUE(LogHas("Move: 0 files moved, 1 kept, 0 failed"));
  EXPECT_TRUE(unexpected_.empty());
  EXPECT_TRUE(steps_.empty());
}

// A folder copy stops at Cancel in the wait window: the files copied whole stay, the others are
// not begun, and nothing is left half written on either side.
TEST_F(HabitsTest, CancelStopsAFolderCopyWithNothingHalfWritten) {
  StartWindow();
  const fs::path a = Folder("a"), b = Folder("b");
  std::map<std::string, std::string> files;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "f" + std::to_string(10 + i) + ".bin";
    files[name] = std::string(3000 + i, static_cast<char>('a' + i));
    Write(a / "many" / name, files[name]);
  }
  ShowLocal(0, a);
  ShowPhone(1);
  Phone()->SetLatency(20);  // every exchange takes a while: the wait window shows
  OnDialog("1700", {}, "cancel");
  Select(0, {"many"});
  Key(Qt::Key_F5);
  Phone()->SetLatency(0);
  EXPECT_TRUE(steps_.empty());  // the wait window showed and its Cancel was pressed
  const auto onPhone = Phone()->ListFilesUnder("/a/many/", "");
  EXPECT_LT(onPhone.size(), files.size());
  for (const auto& f : onPhone) {
    const std::string name = f.path.substr(f.path.rfind('/') + 1);
    ASSERT_TRUE(files.count(name)) << f.path;
    EXPECT_EQ(Text(PhoneFile(f.path)), files[name]) << f.path;  // whole, or not there
  }
  EXPECT_TRUE(LogHas("cancelled"));

  // The other way: a phone folder into a local folder.
  ShowLocal(0, b);
  Phone()->SetLatency(20);
  OnDialog("1700", {}, "cancel");
  window_->SetActivePane(window_->PaneAt(1));
  Select(1, {"mobile"});
  Key(Qt::Key_F5);
  Phone()->SetLatency(0);
  EXPECT_TRUE(steps_.empty());
  size_t copied = 0;
  for (const auto& e : fs::recursive_directory_iterator(b / "mobile")) {
    if (!e.is_regular_file()) continue;
    ++copied;
    const std::string phonePath = "/a/" + e.path().lexically_relative(b).generic_string();
    EXPECT_EQ(Text(e.path()), Text(PhoneFile(phonePath))) << phonePath;  // no part file
  }
  size_t onPhoneMobile = Phone()->ListFilesUnder("/a/mobile/", "").size();
  EXPECT_LT(copied, onPhoneMobile);
}

// Cancel stops even one big file between two chunks: a new file leaves nothing on the phone, a
// replaced one is as it was, and a download leaves no local file or part of one.
TEST_F(HabitsTest, CancelStopsTheFileAtHandAndLeavesNoPart) {
  StartWindow();
  const fs::path a = Folder("a");
  const auto pattern = testsupport::Pattern(200 * 1024);
  const std::string big(pattern.begin(), pattern.end());
  Write(a / "big.bin", big);
  Write(a / "gain_table.bin", big);
  Write(PhoneFile("/a/huge.bin"), big);
  ShowLocal(0, a);
  ShowPhone(1);
  ASSERT_TRUE(Shows(1, "huge.bin"));
  const std::string gain = Text(PhoneFile("/a/gain_table.bin"));
  Phone()->SetLatency(5);  // about two seconds for each of the files

  OnDialog("1700", {}, "cancel");
  Select(0, {"big.bin"});
  Key(Qt::Key_F5);
  EXPECT_FALSE(fs::exists(PhoneFile("/a/big.bin")));

  OnReplace("replace");
  OnDialog("1700", {}, "cancel");
  Select(0, {"gain_table.bin"});
  Key(Qt::Key_F5);
  EXPECT_EQ(Text(PhoneFile("/a/gain_table.bin")), gain);
  EXPECT_TRUE(LogHas("Cancelled: "));  // and what became of the old file

  OnDialog("1700", {}, "cancel");
  Select(1, {"huge.bin"});
  Key(Qt::Key_F5);
  Phone()->SetLatency(0);
  std::vector<std::string> local;
  for (const auto& e : fs::directory_iterator(a)) local.push_back(e.path().filename());
  std::sort(local.begin(), local.end());
  EXPECT_EQ(local, (std::vector<std::string>{"big.bin", "gain_table.bin"}));
  EXPECT_TRUE(steps_.empty());  // every Cancel was pressed in a wait window
  EXPECT_TRUE(unexpected_.empty());
}

// Cancel on the wait window of a delete of many items stops before the next item: what was
// deleted is gone from the phone and the pane, the rest is kept whole and still shown.
TEST_F(HabitsTest, CancelStopsADeleteOfManyItemsBeforeTheNext) {
  StartWindow();
  ShowLocal(0, Folder("a"));
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) {
    names.push_back("d" + std::to_string(10 + i) + ".bin");
    Write(PhoneFile("/a/" + names.back()), names.back());
  }
  ShowPhone(1);
  ASSERT_TRUE(Shows(1, "d39.bin"));
  Phone()->SetLatency(20);  // the wait window shows long before the last item
  OnDelete("delete");
  OnDialog("1700", {}, "cancel");
  Select(1, names);
  Key(Qt::Key_F8);
  Phone()->SetLatency(0);
  EXPECT_TRUE(steps_.empty());  // the question was answered and the wait window's Cancel pressed
  size_t kept = 0;
  for (const std::string& name : names) {
    const bool there = fs::exists(PhoneFile("/a/" + name));
    if (there) {
      ++kept;
      EXPECT_EQ(Text(PhoneFile("/a/" + name)), name);
    }
    EXPECT_EQ(Shows(1, name), there) << name;
  }
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, names.size());
  EXPECT_TRUE(unexpected_.empty());
}

TEST_F(HabitsTest, ReReadReadsTheFolderThePaneShows) {
  StartWindow();
  const fs::path a = Folder("a");
  fs::create_directories(a / "sub");
  ShowLocal(0, a);
  OpenRow(0, Row(0, "sub"));
  ASSERT_EQ(window_->PaneAt(0).PathText(), (a / "sub").string());
  Write(a / "sub" / "late.txt", "late");
  window_->Dispatch(kRereadLeft);
  EXPECT_EQ(window_->PaneAt(0).PathText(), (a / "sub").string());
  EXPECT_TRUE(Shows(0, "late.txt"));
  // Ctrl+R does the same for the active pane; a folder that has gone gives way to its parent.
  fs::remove_all(a / "sub");
  Cursor(0, "..");
  Key(Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(window_->PaneAt(0).PathText(), a.string());

  // The seems pane stays the seems pane, in its list and in a seem's records.
  ShowSeems(1, "0032");
  ASSERT_EQ(window_->PaneAt(1).SeemsMode(), SeemsPaneMode::Records);
  window_->Dispatch(kRereadRight);
  EXPECT_EQ(window_->PaneAt(1).Kind(), PaneKind::Seem);
  EXPECT_EQ(window_->PaneAt(1).PathText(), "P2k:/seems/0032");
  EXPECT_TRUE(Shows(1, "0032_0001.seem"));
  OpenRow(1, Row(1, ".."));
  window_->Dispatch(kRereadRight);
  EXPECT_EQ(window_->PaneAt(1).Kind(), PaneKind::Seem);
  EXPECT_TRUE(Shows(1, "0117"));

  // A phone pane stays in its folder, listed afresh from the phone.
  ShowPhone(1);
  OpenRow(1, Row(1, "mobile"));
  Write(PhoneFile("/a/mobile/fresh.txt"), "new on the phone");
  window_->Dispatch(kRereadRight);
  EXPECT_EQ(window_->PaneAt(1).PathText(), "P2k:/a/mobile/");
  EXPECT_TRUE(Shows(1, "fresh.txt"));
}

TEST_F(HabitsTest, ChoosingASourceGivesTheListTheKeys) {
  StartWindow();
  ShowPhone(0);
  EXPECT_EQ(QApplication::focusWidget(), &window_->PaneAt(0));
  const int source = window_->PaneAt(0).SourceEntry();
  window_->PaneAt(0).SetCursorRow(0);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(window_->PaneAt(0).SourceEntry(), source);  // the volume stays
  EXPECT_EQ(window_->PaneAt(0).currentRow(), 1);

  // One "Phone attached." per attachment, however often a volume is chosen.
  ShowPhone(1);
  ShowPhone(0);
  EXPECT_EQ(Lines(window_->Session().Log().Lines(), Msg(37)), 1u);
  // The empty phone slots are not offered in the list.
  auto* view = qobject_cast<QListView*>(window_->PaneAt(0).SourceList()->view());
  for (int slot = 2; slot < 4; ++slot) {
    EXPECT_EQ(window_->PaneAt(0).SourceList()->itemText(slot).toStdString(), Msg(121));
    EXPECT_TRUE(view->isRowHidden(slot)) << slot;
  }
  EXPECT_FALSE(view->isRowHidden(1));
}

TEST_F(HabitsTest, AFirstStartSaysInTheLogThatTheDefaultsHoldAndTheLogShowsSixLines) {
  Start("v3i");
  EXPECT_TRUE(window_->TakeMessages().empty());  // no box to click away
  bool said = false;
  for (const auto& line : window_->Session().Log().Lines())
    said = said || line.rfind("No settings saved yet (", 0) == 0;
  EXPECT_TRUE(said);

  // At the default size six lines of the log show whole.
  auto* log = qobject_cast<QListWidget*>(Control(kLogList));
  for (int i = 0; i < 10; ++i) window_->LogLine("line " + std::to_string(i));
  ASSERT_TRUE(WaitUntil([&] { return log->count() > 0 && log->item(log->count() - 1)->text() == "line 9"; }));
  log->scrollToBottom();
  QApplication::processEvents();
  const QRect shown = log->viewport()->rect();
  for (int i = log->count() - 6; i < log->count(); ++i)
    EXPECT_TRUE(shown.contains(log->visualItemRect(log->item(i)))) << log->item(i)->text().toStdString();
}

}  // namespace
}  // namespace brasspane
