// Copies between the phone and local folders through the window: F5 in every row of the copy
// table, seem files, drop and paste, outside programs, and the faults a transfer must survive.
#include <QDropEvent>
#include <QElapsedTimer>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

#include "brasspane/seems/seem_lists.h"
#include "tests/gui/file_commands_fixture.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;
using testsupport::WaitUntil;

class TransfersTest : public testsupport::FileCommandsTest {};

// --- Files ---------------------------------------------------------------------------------------

TEST_F(TransfersTest, F5DownloadsSelectedPhoneFilesInBothDirections) {
  StartWindow();
  Write(PhoneFile("/a/empty.bin"), "");
  for (int phone : {0, 1}) {
    SCOPED_TRACE(phone == 0 ? "left phone" : "right phone");
    const fs::path local = Folder(phone == 0 ? "right" : "left");
    ShowLocal(1 - phone, local);
    ShowPhone(phone);
    Select(phone, {"gain_table.bin", "mobile", "param_table.bin", "empty.bin"});
    Key(Qt::Key_F5);
    EXPECT_TRUE(LogHas(Msg(phone == 0 ? 49 : 50)));
    for (const char* name : {"gain_table.bin", "param_table.bin"}) {
      EXPECT_EQ(Text(local / name), Text(PhoneFile(std::string("/a/") + name))) << name;
      EXPECT_TRUE(Shows(1 - phone, name)) << name;  // the other pane was listed again
    }
    EXPECT_EQ(Text(PhoneFile("/a/gain_table.bin")).size(), 1000u);
    // A phone folder is copied whole; an empty phone file gives an empty local file.
    EXPECT_EQ(Text(local / "mobile/skins/Brass/Brass.skn"),
              Text(PhoneFile("/a/mobile/skins/Brass/Brass.skn")));
    EXPECT_EQ(Text(local / "mobile/system/readme.txt"), Text(PhoneFile("/a/mobile/system/readme.txt")));
    EXPECT_NE(Text(local / "mobile/system/readme.txt"), "<missing>");
    EXPECT_TRUE(fs::is_regular_file(local / "empty.bin"));
    EXPECT_EQ(fs::file_size(local / "empty.bin"), 0u);
    ShowLocal(phone, Folder("spare"));
  }
  EXPECT_TRUE(unexpected_.empty());
}

TEST_F(TransfersTest, F5UploadsIntoThePanesPhoneFolderAndTheListFollowsWithoutANewListing) {
  StartWindow();
  for (int phone : {0, 1}) {
    SCOPED_TRACE(phone == 0 ? "left phone" : "right phone");
    const fs::path local = Folder(phone == 0 ? "right" : "left");
    const std::string name = phone == 0 ? "hello.txt" : "world.bin";
    Write(local / name, "0123456789" + name);
    ShowLocal(1 - phone, local);
    ShowPhone(phone);
    OpenRow(phone, Row(phone, "mobile"));
    ASSERT_EQ(window_->PaneAt(phone).PathText(), "P2k:/a/mobile/");
    const size_t cached = window_->Link().FileList().ReceivedEntries();
    const uint64_t exchanges = window_->Session().Transport().ExchangeCount();
    Select(1 - phone, {name});
    Key(Qt::Key_F5);
    EXPECT_TRUE(LogHas(Msg(phone == 0 ? 48 : 47)));
    EXPECT_EQ(Text(PhoneFile("/a/mobile/" + name)), "0123456789" + name);
    bool found = false;
    for (const auto& f : Phone()->ListFiles('a'))
      if (f.path == "/a/mobile/" + name) {
        found = true;
        EXPECT_EQ(f.attributes, 0x0004);  // opened with mode 4
      }
    EXPECT_TRUE(found);
    const int row = Row(phone, name);
    ASSERT_GE(row, 0);
    EXPECT_EQ(window_->PaneAt(phone).Items()[static_cast<size_t>(row)].column2, "07    0004");
    EXPECT_EQ(window_->PaneAt(phone).Items()[static_cast<size_t>(row)].sizeText,
              std::to_string(10 + name.size()));
    EXPECT_EQ(window_->Link().FileList().ReceivedEntries(), cached + 1);
    EXPECT_TRUE(window_->Link().FileList().Loaded());
    // Open, write, close and the status refresh: no listing of the phone.
    EXPECT_LT(window_->Session().Transport().ExchangeCount() - exchanges, 10u);
    ShowLocal(phone, Folder("spare"));
  }
}

TEST_F(TransfersTest, OverrideAsksForThePhonePathAndCancelUploadsNothing) {
  StartWindow();
  window_->Config().SetOverrideUploadPath(true);
  const fs::path local = Folder("local");
  Write(local / "a.txt", "AAA");
  ShowLocal(1, local);
  ShowPhone(0);
  QString shownName, proposed;
  OnDialog("1300", [&](QWidget* w) {
    shownName = w->findChild<QLabel*>("1306")->text();
    auto* edit = w->findChild<QLineEdit*>("1302");
    proposed = edit->text();
    edit->setText("/b/renamed.txt");
  }, "1303");
  Select(1, {"a.txt"});
  Key(Qt::Key_F5);
  EXPECT_EQ(shownName, "a.txt");
  EXPECT_EQ(proposed, "/a/a.txt");
  EXPECT_EQ(Text(PhoneFile("/b/renamed.txt")), "AAA");
  EXPECT_FALSE(fs::exists(PhoneFile("/a/a.txt")));

  OnDialog("1300", {}, "1304");
  Select(1, {"a.txt"});
  Key(Qt::Key_F5);
  EXPECT_TRUE(steps_.empty());
  EXPECT_FALSE(fs::exists(PhoneFile("/a/a.txt")));
  EXPECT_TRUE(unexpected_.empty());
}

TEST_F(TransfersTest, BothPanesOnThePhoneOnlyLog) {
  StartWindow();
  ShowPhone(0);
  ShowPhone(1);
  for (int active : {0, 1}) {
    Select(active, {"gain_table.bin"});
    const uint64_t exchanges = window_->Session().Transport().ExchangeCount();
    Key(Qt::Key_F5);
    EXPECT_TRUE(LogHas(Msg(active == 0 ? 51 : 52)));
    EXPECT_EQ(window_->Session().Transport().ExchangeCount(), exchanges);
  }
}

// The close box of the wait window of a copy is its Cancel: the copy stops, and nothing of the
// file is written.
TEST_F(TransfersTest, ClosingTheWaitWindowOfACopyCancelsItAndWritesNothing) {
  StartWindow();
  const fs::path local = Folder("local");
  ShowLocal(1, local);
  ShowPhone(0);
  Phone()->SetLatency(100);  // long enough for the wait window to show
  OnDialog("1700");  // closed as soon as it shows
  Select(0, {"param_table.bin"});
  Key(Qt::Key_F5);
  EXPECT_TRUE(steps_.empty());
  EXPECT_FALSE(fs::exists(local / "param_table.bin"));
  EXPECT_TRUE(fs::is_empty(local));  // no part file either
  EXPECT_TRUE(LogHas("Cancelled: " + (local / "param_table.bin").string() + " is left as it was."));
  EXPECT_TRUE(unexpected_.empty());
}

// --- Seems ---------------------------------------------------------------------------------------

TEST_F(TransfersTest, SeemDownloadsAWholeSeemOrOneRecord) {
  StartWindow();
  const fs::path right = Folder("right"), left = Folder("left");
  // Row 7: every record of seem 0032 (records 1-3), one file each.
  ShowSeems(0);
  ShowLocal(1, right);
  Select(0, {"0032"});
  Key(Qt::Key_F5);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(right)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"0032_0001.seem", "0032_0002.seem", "0032_0003.seem"}));
  for (const auto& name : names)
    EXPECT_EQ(Text(right / name), Text(phoneDir_ / "seems" / name)) << name;
  EXPECT_TRUE(Shows(1, "0032_0003.seem"));
  EXPECT_FALSE(window_->Session().Log().Quiet());

  // Row 8: one record from the right pane.
  ShowLocal(0, left);
  ShowSeems(1, "0032");
  Select(1, {"0032_0002.seem"});
  Key(Qt::Key_F5);
  EXPECT_TRUE(LogHas("Download seem: 0032_0002.seem"));
  EXPECT_EQ(Text(left / "0032_0002.seem"), Text(phoneDir_ / "seems/0032_0002.seem"));
  EXPECT_FALSE(fs::exists(left / "0032_0001.seem"));
}

TEST_F(TransfersTest, SeemUploadChecksTheNameAndKeepsTheRecordLength) {
  StartWindow();
  const fs::path local = Folder("local");
  Write(phoneDir_ / "seems/02FE_00FE.seem", "1234");
  for (const char* name : {"0000_0001.seem", "02FF_0001.seem", "0032_00FF.seem",
                           "0032_0000.seem", "02FE_00FE.seem"})
    Write(local / name, "WXYZ");
  Write(local / "0033_0001.seem", "ABCDEFGHIJ");  // 10 bytes for a 6-byte record
  const std::string before0032 = Text(phoneDir_ / "seems/0032_0001.seem");

  // Row 9: the right pane active and local, the left pane the seems.
  ShowSeems(0);
  ShowLocal(1, local);
  for (const char* name : {"0000_0001.seem", "02FF_0001.seem", "0032_00FF.seem", "0032_0000.seem"}) {
    SCOPED_TRACE(name);
    Select(1, {name});
    Key(Qt::Key_F5);
    const auto boxes = window_->TakeMessages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first.toStdString(), kWarningCaption);
    EXPECT_EQ(boxes[0].second.toStdString(), kInvalidSeemFileNameText);
  }
  EXPECT_EQ(Text(phoneDir_ / "seems/0032_0001.seem"), before0032);
  EXPECT_TRUE(questions_.empty());
  // Every seem write asks first with the bytes it changes; No writes nothing.
  answers_ = {false};
  Select(1, {"02FE_00FE.seem"});
  Key(Qt::Key_F5);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].first, "Write seems");
  EXPECT_EQ(questions_[0].second,
            "These bytes of the phone's seems will change (old value -> new value):\n\n"
            "Seem 02FE record 00FE: byte 00 31 -> 57, byte 01 32 -> 58, byte 02 33 -> 59, "
            "byte 03 34 -> 5A\n\nA seem write cannot be undone. Write them to the phone?");
  EXPECT_EQ(Text(phoneDir_ / "seems/02FE_00FE.seem"), "1234");
  answers_ = {true};
  Select(1, {"02FE_00FE.seem"});
  Key(Qt::Key_F5);
  EXPECT_TRUE(window_->TakeMessages().empty());
  EXPECT_EQ(Text(phoneDir_ / "seems/02FE_00FE.seem"), "WXYZ");

  // Row 10: the left pane active and local, the right pane the seems. The record keeps its six
  // bytes: the question lists only those that change.
  ShowLocal(0, local);
  ShowSeems(1);
  const std::string before0033 = Text(phoneDir_ / "seems/0033_0001.seem");
  ASSERT_EQ(before0033.size(), 6u);
  answers_ = {true};
  Select(0, {"0033_0001.seem"});
  Key(Qt::Key_F5);
  EXPECT_TRUE(LogHas("Upload seem: 0033_0001.seem"));
  ASSERT_EQ(questions_.size(), 3u);
  EXPECT_NE(questions_[2].second.find("Seem 0033 record 0001: byte 00 "), std::string::npos);
  EXPECT_EQ(questions_[2].second.find("byte 06"), std::string::npos);
  EXPECT_EQ(Text(phoneDir_ / "seems/0033_0001.seem"), "ABCDEF");
}

// The seem write question as the window shows it: the bytes in their list, No the default, and
// No writes nothing.
TEST_F(TransfersTest, TheSeemWriteQuestionShowsTheBytesAndNoWritesNothing) {
  StartWindow();
  const fs::path local = Folder("local");
  Write(phoneDir_ / "seems/02FE_00FE.seem", "1234");
  Write(local / "02FE_00FE.seem", "1Y3Z");
  ShowSeems(0);
  ShowLocal(1, local);
  window_->SetQuestionHook({});
  std::string list;
  bool noIsDefault = false;
  const auto read = [&](QWidget* w) {
    list = w->findChild<QPlainTextEdit*>("list")->toPlainText().toStdString();
    noIsDefault = w->findChild<QPushButton*>("no")->isDefault();
  };
  OnDialog("listQuestion", read, "no");
  Select(1, {"02FE_00FE.seem"});
  Key(Qt::Key_F5);
  EXPECT_EQ(list, "Seem 02FE record 00FE: byte 01 32 -> 59, byte 03 34 -> 5A");
  EXPECT_TRUE(noIsDefault);
  EXPECT_EQ(Text(phoneDir_ / "seems/02FE_00FE.seem"), "1234");
  OnDialog("listQuestion", {}, "yes");
  Select(1, {"02FE_00FE.seem"});
  Key(Qt::Key_F5);
  EXPECT_EQ(Text(phoneDir_ / "seems/02FE_00FE.seem"), "1Y3Z");
  EXPECT_TRUE(steps_.empty());
  EXPECT_TRUE(unexpected_.empty());
}

// --- Drop and paste ------------------------------------------------------------------------------

// A drop of local files, as the desktop's file manager makes it: what it allows, and the keys
// held.
void Drop(Pane* pane, const std::vector<fs::path>& files,
          Qt::DropActions allowed = Qt::CopyAction,
          Qt::KeyboardModifiers keys = Qt::NoModifier) {
  QMimeData mime;
  QList<QUrl> urls;
  for (const auto& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f.string()));
  mime.setUrls(urls);
  QWidget* target = pane->viewport();
  QDragEnterEvent enter(QPoint(20, 20), allowed, &mime, Qt::LeftButton, keys);
  enter.ignore();
  QApplication::sendEvent(target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(20, 20), allowed, &mime, Qt::LeftButton, keys);
  drop.ignore();
  QApplication::sendEvent(target, &drop);
  EXPECT_TRUE(drop.isAccepted());
  QApplication::processEvents();  // the copies run once the drop is over
}

TEST_F(TransfersTest, DropOnALocalPaneAsksBeforeReplacingAFile) {
  StartWindow();
  const fs::path source = Folder("source"), target = Folder("target");
  Write(source / "same.txt", "dropped");
  Write(source / "new.txt", "new");
  Write(target / "same.txt", "kept");
  ShowLocal(0, target);
  ShowLocal(1, source);
  OnReplace("skip");
  Drop(&window_->PaneAt(0), {source / "new.txt", source / "same.txt"});
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0]["headline"], "\"same.txt\" exists already. Replace it?");
  EXPECT_EQ(Text(target / "same.txt"), "kept");
  EXPECT_EQ(Text(target / "new.txt"), "new");
  EXPECT_TRUE(Shows(0, "new.txt"));
  EXPECT_TRUE(window_->PaneAt(0).isVisible());
  EXPECT_TRUE(window_->PaneAt(1).isVisible());
  OnReplace("replace");
  Drop(&window_->PaneAt(0), {source / "same.txt"});
  EXPECT_EQ(Text(target / "same.txt"), "dropped");
  EXPECT_TRUE(unexpected_.empty());
}

// A drop with Shift moves: the file is on the phone and gone from its folder; a drop the other
// program allows only as a copy, and a drop without Shift, copy.
TEST_F(TransfersTest, ADropWithShiftMovesTheFiles) {
  StartWindow();
  const fs::path source = Folder("source");
  Write(source / "moved.txt", "moved");
  Write(source / "copied.txt", "copied.txt");
  Write(source / "plain.txt", "plain.txt");
  ShowLocal(0, source);
  ShowPhone(1);
  Drop(&window_->PaneAt(1), {source / "moved.txt"}, Qt::CopyAction | Qt::MoveAction,
       Qt::ShiftModifier);
  EXPECT_EQ(Text(PhoneFile("/a/moved.txt")), "moved");
  EXPECT_FALSE(fs::exists(source / "moved.txt"));
  Drop(&window_->PaneAt(1), {source / "copied.txt"}, Qt::CopyAction, Qt::ShiftModifier);
  Drop(&window_->PaneAt(1), {source / "plain.txt"}, Qt::CopyAction | Qt::MoveAction);
  for (const char* name : {"copied.txt", "plain.txt"}) {
    EXPECT_EQ(Text(PhoneFile(std::string("/a/") + name)), name);
    EXPECT_EQ(Text(source / name), name);
  }
  EXPECT_TRUE(Shows(1, "moved.txt"));
  EXPECT_TRUE(unexpected_.empty());
}

TEST_F(TransfersTest, AFolderDroppedOnALocalPaneIsCopiedWhole) {
  StartWindow();
  const fs::path source = Folder("source"), target = Folder("target");
  Write(source / "skin" / "a.gif", "GIF89a");
  Write(source / "skin" / "parts" / "b.txt", "b");
  ShowLocal(0, target);
  ShowLocal(1, source);
  Drop(&window_->PaneAt(0), {source / "skin"});
  EXPECT_EQ(Text(target / "skin" / "a.gif"), "GIF89a");
  EXPECT_EQ(Text(target / "skin" / "parts" / "b.txt"), "b");
  EXPECT_TRUE(Shows(0, "skin"));
  EXPECT_TRUE(shown_.empty());

  // Dropped again onto the copy: asked first, and Skip all leaves the copy alone.
  Write(target / "skin" / "a.gif", "mine");
  OnReplace("skipAll");
  Drop(&window_->PaneAt(0), {source / "skin"});
  EXPECT_EQ(shown_.size(), 1u);
  EXPECT_EQ(Text(target / "skin" / "a.gif"), "mine");
  EXPECT_TRUE(unexpected_.empty());
}

TEST_F(TransfersTest, DropAndPasteOnAPhonePaneUploadLastFileFirst) {
  StartWindow();
  const fs::path source = Folder("source");
  Write(source / "one.txt", "1");
  Write(source / "two.txt", "22");
  Write(source / "three.txt", "333");
  ShowPhone(0);
  ShowLocal(1, source);
  auto tail = [&](size_t n) {
    auto paths = CachedPaths();
    return std::vector<std::string>(paths.end() - static_cast<std::ptrdiff_t>(n), paths.end());
  };

  Drop(&window_->PaneAt(0), {source / "one.txt", source / "two.txt"});
  EXPECT_EQ(tail(2), (std::vector<std::string>{"/a/two.txt", "/a/one.txt"}));
  EXPECT_EQ(Text(PhoneFile("/a/two.txt")), "22");
  EXPECT_TRUE(Shows(0, "one.txt"));

  auto* mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile(QString::fromStdString((source / "three.txt").string())),
                 QUrl::fromLocalFile(QString::fromStdString((source / "one.txt").string()))});
  QGuiApplication::clipboard()->setMimeData(mime);
  window_->PaneAt(0).setFocus();
  OnReplace("skip");  // one.txt is on the phone already
  QTest::keyClick(&window_->PaneAt(0), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(shown_.size(), 1u);
  EXPECT_EQ(tail(2), (std::vector<std::string>{"/a/one.txt", "/a/three.txt"}));
  EXPECT_EQ(Text(PhoneFile("/a/three.txt")), "333");

  // A clipboard without a file list does nothing.
  const size_t count = CachedPaths().size();
  QGuiApplication::clipboard()->setText("not a file list");
  QTest::keyClick(&window_->PaneAt(0), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(CachedPaths().size(), count);
}

// --- Outside programs ----------------------------------------------------------------------------

TEST_F(TransfersTest, EditWritesBackOnlyWhatTheHexEditorChanged) {
  StartWindow();
  const std::string original = Text(PhoneFile("/a/gain_table.bin"));
  ShowLocal(1, Folder("local"));
  ShowPhone(0);
  Select(0, {"gain_table.bin"});

  // An editor that only touches the file: its time changes, its bytes do not.
  const fs::path touch = Script("touch.sh", "sleep 1; touch \"$1\"");
  setenv("BRASSPANE_HEX_EDITOR", touch.c_str(), 1);
  const auto written = fs::last_write_time(PhoneFile("/a/gain_table.bin"));
  Key(Qt::Key_F4);
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(Text(PhoneFile("/a/gain_table.bin")), original);
  EXPECT_EQ(fs::last_write_time(PhoneFile("/a/gain_table.bin")), written);  // not uploaded
  EXPECT_EQ(Text(home_ / "Temp/gain_table.bin"), original);
  EXPECT_FALSE(window_->isMinimized());

  // An editor that changes two bytes, and the person agrees to write them.
  const fs::path change = Script("change.sh", "printf 'ZZ' | dd of=\"$1\" bs=1 conv=notrunc 2>/dev/null");
  setenv("BRASSPANE_HEX_EDITOR", change.c_str(), 1);
  answers_ = {true};
  Key(Qt::Key_F4);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].first, "Warning, data changed");
  EXPECT_EQ(questions_[0].second, "File data changed, do you want to write to the phone?");
  EXPECT_EQ(Text(PhoneFile("/a/gain_table.bin")), "ZZ" + original.substr(2));

  // Changed, but the person says No.
  answers_ = {false};
  const std::string changed = Text(PhoneFile("/a/gain_table.bin"));
  const fs::path other = Script("other.sh", "printf 'QQ' | dd of=\"$1\" bs=1 conv=notrunc 2>/dev/null");
  setenv("BRASSPANE_HEX_EDITOR", other.c_str(), 1);
  Key(Qt::Key_F4);
  EXPECT_EQ(questions_.size(), 2u);
  EXPECT_EQ(Text(PhoneFile("/a/gain_table.bin")), changed);

  // A hex editor that cannot be started: nothing asked, nothing written.
  setenv("BRASSPANE_HEX_EDITOR", (dir_ / "no-such-editor").c_str(), 1);
  Key(Qt::Key_F4);
  EXPECT_EQ(questions_.size(), 2u);
  EXPECT_EQ(Text(PhoneFile("/a/gain_table.bin")), changed);
  EXPECT_FALSE(window_->isMinimized());
}

TEST_F(TransfersTest, OpeningASeemRecordEditsItInTheHexEditor) {
  StartWindow();
  const std::string original = Text(phoneDir_ / "seems/0032_0001.seem");
  ASSERT_EQ(original.size(), 16u);
  ShowSeems(1, "0032");
  const fs::path change = Script("change.sh", "printf 'ZZ' | dd of=\"$1\" bs=1 conv=notrunc 2>/dev/null");
  setenv("BRASSPANE_HEX_EDITOR", change.c_str(), 1);
  answers_ = {true};
  OpenRow(1, Row(1, "0032_0001.seem"));
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].first, "Warning, data changed");
  // The question lists the bytes that change, as every seem write does.
  EXPECT_EQ(questions_[0].second,
            "Seem data changed, do you want to write to the phone?\n\nThese bytes of the "
            "phone's seems will change (old value -> new value):\n\nSeem 0032 record 0001: "
            "byte 00 00 -> 5A, byte 01 11 -> 5A\n\nA seem write cannot be undone. Write them "
            "to the phone?");
  EXPECT_EQ(Text(phoneDir_ / "seems/0032_0001.seem"), "ZZ" + original.substr(2));

  // Unchanged: nothing asked, nothing written.
  const fs::path keep = Script("keep.sh", "touch \"$1\"");
  setenv("BRASSPANE_HEX_EDITOR", keep.c_str(), 1);
  OpenRow(1, Row(1, "0032_0002.seem"));
  EXPECT_EQ(questions_.size(), 1u);
}

TEST_F(TransfersTest, ViewOpensACopyOrTheLocalFileInTheViewer) {
  StartWindow();
  const fs::path local = Folder("local");
  Write(local / "notes.txt", "text");
  const fs::path marker = dir_ / "viewed.txt";
  setenv("BRASSPANE_VIEWER", Script("view.sh", "printf '%s' \"$1\" > '" + marker.string() + "'").c_str(), 1);
  ShowLocal(1, local);
  Select(1, {"notes.txt"});
  Key(Qt::Key_F3);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(marker); }));
  EXPECT_TRUE(WaitUntil([&] { return Text(marker) == (local / "notes.txt").string(); }));

  // A phone file: a copy in Temp, handed to the default action; without one, to the viewer.
  std::vector<QUrl> opened;
  Commands()->GetTransfers().defaultOpener = [&](const QUrl& url) {
    opened.push_back(url);
    return false;
  };
  fs::remove(marker);
  ShowPhone(0);
  Select(0, {"gain_table.bin"});
  Key(Qt::Key_F3);
  const fs::path copy = home_ / "Temp/gain_table.bin";
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toLocalFile().toStdString(), copy.string());
  EXPECT_EQ(Text(copy), Text(PhoneFile("/a/gain_table.bin")));
  EXPECT_TRUE(WaitUntil([&] { return Text(marker) == copy.string(); }));
}

// --- Faults --------------------------------------------------------------------------------------

TEST_F(TransfersTest, UnpluggedDuringADownloadLeavesNoFileAndSaysWhy) {
  StartWindow();
  const fs::path local = Folder("local");
  ShowLocal(1, local);
  ShowPhone(0);
  p2k::virt::Faults faults = Phone()->GetFaults();
  faults.unplugOnFsac = 1;  // gone during the second chunk read
  faults.unplugOnFsacCount = 2;
  Phone()->SetFaults(faults);
  const std::string before = Text(PhoneFile("/a/param_table.bin"));
  Select(0, {"param_table.bin"});
  QElapsedTimer timer;
  timer.start();
  Key(Qt::Key_F5);
  EXPECT_LT(timer.elapsed(), 20000);
  EXPECT_FALSE(fs::exists(local / "param_table.bin"));
  EXPECT_EQ(Text(PhoneFile("/a/param_table.bin")), before);  // a failed read changes nothing
  for (const auto& e : fs::directory_iterator(local)) ADD_FAILURE() << e.path();  // no leftovers
  // The phone is gone now: a failed read leaves an older local file as it was.
  Write(local / "gain_table.bin", "older");
  Select(0, {"gain_table.bin"});
  Key(Qt::Key_F5);
  EXPECT_EQ(Text(local / "gain_table.bin"), "older");
  // Still answering: the next command runs.
  ShowLocal(0, Folder("other"));
  EXPECT_EQ(window_->PaneAt(0).Kind(), PaneKind::Local);
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(TransfersTest, ARefusedUploadLeavesNoEntry) {
  StartWindow();
  const fs::path local = Folder("local");
  Write(local / "big.bin", std::string(3000, 'x'));
  ShowLocal(1, local);
  ShowPhone(0);
  p2k::virt::Faults faults = Phone()->GetFaults();
  faults.diskFull = true;
  Phone()->SetFaults(faults);
  const auto cached = CachedPaths();
  Select(1, {"big.bin"});
  Key(Qt::Key_F5);
  EXPECT_EQ(CachedPaths(), cached);
  EXPECT_FALSE(Shows(0, "big.bin"));
  EXPECT_TRUE(LogHas("Upload failed: /a/big.bin"));
}

}  // namespace
}  // namespace brasspane
