// The file commands of the window: local copy with its questions, New folder, Delete,
// Attributes, and their three dialogs.
#include <QCheckBox>
#include <QLabel>

#include "tests/gui/file_commands_fixture.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;
using testsupport::WaitUntil;

class FileCommandsWindowTest : public testsupport::FileCommandsTest {};

TEST_F(FileCommandsWindowTest, LocalCopyProposesTheOtherFolderAndAsksBeforeReplacing) {
  StartWindow();
  const fs::path a = Folder("a"), b = Folder("b");
  Write(a / "x.txt", "new");
  Write(a / "y.txt", "why");
  Write(b / "x.txt", "old");
  ShowLocal(0, a);
  ShowLocal(1, b);

  // x.txt exists in b: the question, No keeps it; y.txt goes where the dialog says.
  QString proposed;
  OnDialog("1300", [&](QWidget* w) { proposed = w->findChild<QLineEdit*>("1302")->text(); },
           "1303");
  OnDialog("1300", Type("1302", QString::fromStdString((b / "why.txt").string())), "1303");
  answers_ = {false};
  Select(0, {"x.txt", "y.txt"});
  Key(Qt::Key_F5);
  EXPECT_EQ(proposed.toStdString(), (b / "x.txt").string());
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].first, Msg(57));
  EXPECT_EQ(questions_[0].second, Msg(56) + "x.txt");
  EXPECT_EQ(Text(b / "x.txt"), "old");
  EXPECT_EQ(Text(b / "why.txt"), "why");
  EXPECT_TRUE(Shows(1, "why.txt"));  // the other pane was listed again
  EXPECT_EQ(window_->Active().Side(), 0);

  // Yes replaces it.
  OnDialog("1300", {}, "1303");
  answers_ = {true};
  Select(0, {"x.txt"});
  Key(Qt::Key_F5);
  EXPECT_EQ(Text(b / "x.txt"), "new");

  // Cancel skips the item.
  OnDialog("1300", Type("1302", QString::fromStdString((b / "never.txt").string())), "1304");
  Select(0, {"y.txt"});
  Key(Qt::Key_F5);
  EXPECT_FALSE(fs::exists(b / "never.txt"));
  EXPECT_TRUE(unexpected_.empty());
  EXPECT_TRUE(steps_.empty());
}

TEST_F(FileCommandsWindowTest, F5CopiesALocalFolderWholeAndAsksBeforeMergingIntoOne) {
  StartWindow();
  const fs::path a = Folder("a"), b = Folder("b");
  Write(a / "tree" / "top.txt", "top");
  Write(a / "tree" / "sub" / "deep.bin", std::string("\0\x01\xff", 3));
  fs::create_directories(a / "tree" / "empty");
  ShowLocal(0, a);
  ShowLocal(1, b);

  OnDialog("1300", {}, "1303");  // the proposed destination: b/tree
  Select(0, {"tree"});
  Key(Qt::Key_F5);
  EXPECT_EQ(Text(b / "tree" / "top.txt"), "top");
  EXPECT_EQ(Text(b / "tree" / "sub" / "deep.bin"), std::string("\0\x01\xff", 3));
  EXPECT_TRUE(fs::is_directory(b / "tree" / "empty"));
  EXPECT_TRUE(Shows(1, "tree"));
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(LogHas("2 files, 6 bytes copied, 0 failed"));

  // Into the copy again: asked first; No keeps every file as it is.
  Write(b / "tree" / "top.txt", "changed here");
  OnDialog("1300", {}, "1303");
  answers_ = {false};
  Select(0, {"tree"});
  Key(Qt::Key_F5);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].first, Msg(57));
  EXPECT_EQ(Text(b / "tree" / "top.txt"), "changed here");
  // Yes replaces the files of the same names.
  OnDialog("1300", {}, "1303");
  answers_ = {true};
  Select(0, {"tree"});
  Key(Qt::Key_F5);
  EXPECT_EQ(Text(b / "tree" / "top.txt"), "top");

  // A destination inside the folder itself is refused, nothing is made there.
  OnDialog("1300", Type("1302", QString::fromStdString((a / "tree" / "inner").string())), "1303");
  Select(0, {"tree"});
  Key(Qt::Key_F5);
  EXPECT_FALSE(fs::exists(a / "tree" / "inner"));
  EXPECT_TRUE(LogHas("not copied into itself"));
  EXPECT_TRUE(unexpected_.empty());
  EXPECT_TRUE(steps_.empty());
}

TEST_F(FileCommandsWindowTest, CopyOntoItselfAsksOnceAndFailsSilently) {
  StartWindow();
  const fs::path a = Folder("a");
  Write(a / "self.txt", "content");
  ShowLocal(0, a);
  ShowLocal(1, a);
  OnDialog("1300", {}, "1303");
  answers_ = {true};
  Select(0, {"self.txt"});
  Key(Qt::Key_F5);
  EXPECT_EQ(questions_.size(), 1u);
  EXPECT_TRUE(window_->TakeMessages().empty());
  EXPECT_EQ(Text(a / "self.txt"), "content");
  for (const auto& e : fs::directory_iterator(a))  // no copy beside it, no leftover
    EXPECT_EQ(e.path().filename(), "self.txt");
  EXPECT_TRUE(window_->PaneAt(0).isVisible());
  EXPECT_TRUE(window_->PaneAt(1).isVisible());
}

TEST_F(FileCommandsWindowTest, NewFolderOnThePhoneShowsFolderAndPlaceholderAtOnce) {
  StartWindow();
  ShowPhone(0);
  ShowLocal(1, Folder("local"));
  const size_t cached = window_->Link().FileList().ReceivedEntries();
  OnDialog("1100", Type("1103", "newdir"), "1101");
  Select(0, {"gain_table.bin"});
  Key(Qt::Key_F7);
  const fs::path placeholder = PhoneFile("/a/newdir/brasspane.dir");
  EXPECT_EQ(Text(placeholder), "5\n");  // two bytes: one byte could not be read back
  const int row = Row(0, "newdir");
  ASSERT_GE(row, 0);
  EXPECT_TRUE(window_->PaneAt(0).Items()[static_cast<size_t>(row)].isFolder);
  EXPECT_EQ(window_->Link().FileList().ReceivedEntries(), cached + 1);  // from the cached list
  EXPECT_TRUE(window_->Link().FileList().Loaded());
  OpenRow(0, row);
  EXPECT_EQ(window_->PaneAt(0).PathText(), "P2k:/a/newdir/");
  ASSERT_TRUE(Shows(0, "brasspane.dir"));
  EXPECT_EQ(window_->PaneAt(0).Items()[static_cast<size_t>(Row(0, "brasspane.dir"))].sizeText, "2");

  // Cancel (even with a name typed) makes nothing, and a later OK is not repeated from it.
  const auto before = CachedPaths();
  OnDialog("1100", Type("1103", "stale"), "1104");
  Key(Qt::Key_F7);
  OnDialog("1100", Type("1103", "closed"), "");  // the close box
  Key(Qt::Key_F7);
  EXPECT_EQ(CachedPaths(), before);
  EXPECT_FALSE(fs::exists(PhoneFile("/a/newdir/stale")));
  EXPECT_FALSE(fs::exists(PhoneFile("/a/newdir/closed")));

  // A Cyrillic name is kept whole (not turned into question marks) and shown as typed.
  const QString cyrillic = QString::fromUtf8("\u041f\u0430\u043f\u043a\u0430");
  OnDialog("1100", Type("1103", cyrillic), "1101");
  Key(Qt::Key_F7);
  EXPECT_TRUE(fs::is_directory(PhoneFile("/a/newdir/" + cyrillic.toStdString())));
  const int made = Row(0, cyrillic.toStdString());
  ASSERT_GE(made, 0);
  EXPECT_EQ(window_->PaneAt(0).item(made, 0)->text(), cyrillic);
  EXPECT_TRUE(steps_.empty());
}

TEST_F(FileCommandsWindowTest, NewFolderInALocalFolderAndNamesThatAreNoFolder) {
  StartWindow();
  const fs::path a = Folder("a");
  ShowLocal(0, a);
  ShowLocal(1, Folder("b"));
  window_->SetActivePane(window_->PaneAt(0));
  OnDialog("1100", Type("1103", "made"), "1101");
  Key(Qt::Key_F7);
  EXPECT_TRUE(fs::is_directory(a / "made"));
  EXPECT_TRUE(Shows(0, "made"));
  for (const char* bad : {"..", "x/y", ""}) {
    OnDialog("1100", Type("1103", bad), "1101");
    Key(Qt::Key_F7);
  }
  EXPECT_FALSE(fs::exists(a / "x"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(a)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"made"});
}

TEST_F(FileCommandsWindowTest, DeleteAsksOncePerItemAndNoSkipsOnlyThatItem) {
  StartWindow();
  const fs::path a = Folder("a");
  for (const char* name : {"1.txt", "2.txt", "3.txt"}) Write(a / name, name);
  ShowLocal(0, a);
  ShowLocal(1, a);
  answers_ = {true, false, true};
  Select(0, {"1.txt", "2.txt", "3.txt"});
  Key(Qt::Key_Delete);
  ASSERT_EQ(questions_.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(questions_[static_cast<size_t>(i)].first, Msg(55));
    EXPECT_EQ(questions_[static_cast<size_t>(i)].second, Msg(54) + std::to_string(i + 1) + ".txt");
  }
  EXPECT_FALSE(fs::exists(a / "1.txt"));
  EXPECT_TRUE(fs::exists(a / "2.txt"));
  EXPECT_FALSE(fs::exists(a / "3.txt"));
  EXPECT_FALSE(Shows(0, "1.txt"));
  EXPECT_FALSE(Shows(1, "3.txt"));  // the other pane shows the same source: listed again

  // On the phone: the file goes from the phone, the pane and the cached list.
  ShowPhone(1);
  answers_ = {true};
  Select(1, {"param_table.bin"});
  Key(Qt::Key_F8);
  EXPECT_FALSE(fs::exists(PhoneFile("/a/param_table.bin")));
  EXPECT_FALSE(Shows(1, "param_table.bin"));
  EXPECT_TRUE(LogHas(Msg(33) + "/a/param_table.bin"));
}

// The wait window shows for phone work that takes a while, and never flashes for quick work.
TEST_F(FileCommandsWindowTest, TheWaitWindowShowsOnlyForSlowPhoneWork) {
  StartWindow();
  ShowPhone(0);
  int waitWindows = 0;
  struct Counter : QObject {
    int* count;
    explicit Counter(int* c) : count(c) {}
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Show && o->objectName() == "1700") ++*count;
      return false;
    }
  } counter(&waitWindows);
  qApp->installEventFilter(&counter);
  answers_ = {true, true};
  Select(0, {"gain_table.bin", "param_table.bin"});
  Key(Qt::Key_F8);
  EXPECT_EQ(waitWindows, 0);
  EXPECT_FALSE(fs::exists(PhoneFile("/a/gain_table.bin")));
  EXPECT_FALSE(fs::exists(PhoneFile("/a/param_table.bin")));

  Phone()->SetLatency(150);  // each exchange takes longer than the wait window waits
  OnDialog("1100", Type("1103", "slow"), "1101");
  Key(Qt::Key_F7);
  EXPECT_GE(waitWindows, 1);
  EXPECT_TRUE(fs::is_directory(PhoneFile("/a/slow")));
  qApp->removeEventFilter(&counter);
}

TEST_F(FileCommandsWindowTest, WhatThePhoneKeepsStaysInThePane) {
  StartWindow();
  ShowPhone(0);
  ShowLocal(1, Folder("local"));
  // /a/mobile/system/readme.txt is read-only: neither it nor the folder holding it goes.
  OpenRow(0, Row(0, "mobile"));
  answers_ = {true};
  Select(0, {"system"});
  Key(Qt::Key_F8);
  EXPECT_TRUE(fs::exists(PhoneFile("/a/mobile/system/readme.txt")));
  ASSERT_TRUE(Shows(0, "system"));
  OpenRow(0, Row(0, "system"));
  answers_ = {true};
  Select(0, {"readme.txt"});
  Key(Qt::Key_F8);
  EXPECT_EQ(questions_.size(), 2u);
  EXPECT_TRUE(fs::exists(PhoneFile("/a/mobile/system/readme.txt")));
  EXPECT_TRUE(Shows(0, "readme.txt"));
}

TEST_F(FileCommandsWindowTest, UploadAsksBeforeReplacingAPhoneFile) {
  StartWindow();
  const fs::path local = Folder("local");
  Write(local / "gain_table.bin", "new bytes");
  ShowLocal(0, local);
  ShowPhone(1);
  const std::string before = Text(PhoneFile("/a/gain_table.bin"));
  window_->SetActivePane(window_->PaneAt(0));
  answers_ = {false};
  Select(0, {"gain_table.bin"});
  Key(Qt::Key_F5);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].first, Msg(57));
  EXPECT_EQ(Text(PhoneFile("/a/gain_table.bin")), before);
  answers_ = {true};
  Select(0, {"gain_table.bin"});
  Key(Qt::Key_F5);
  EXPECT_EQ(questions_.size(), 2u);
  EXPECT_EQ(Text(PhoneFile("/a/gain_table.bin")), "new bytes");
  EXPECT_EQ(window_->PaneAt(1).Items()[static_cast<size_t>(Row(1, "gain_table.bin"))].sizeText, "9");
}

TEST_F(FileCommandsWindowTest, AttributesDialogSetsThePhoneFilesAttributes) {
  StartWindow();
  ShowPhone(0);
  ShowLocal(1, Folder("local"));
  std::map<std::string, std::string> seen;
  OnDialog("1400", [&](QWidget* w) {
    seen["title"] = w->windowTitle().toStdString();
    seen["1415"] = w->findChild<QLabel*>("1415")->text().toStdString();
    seen["1411"] = w->findChild<QLabel*>("1411")->text().toStdString();
    seen["1412"] = w->findChild<QLabel*>("1412")->text().toStdString();
    seen["1403"] = w->findChild<QLineEdit*>("1403")->text().toStdString();
    seen["1407"] = w->findChild<QCheckBox*>("1407")->isChecked() ? "ticked" : "clear";
    seen["1413"] = w->findChild<QPushButton*>("1413")->isVisible() ? "shown" : "hidden";
    w->findChild<QCheckBox*>("1405")->click();
    seen["after"] = w->findChild<QLineEdit*>("1403")->text().toStdString();
  }, "1401");
  OnDialog("1400", {}, "1404");  // the second item: Cancel changes nothing
  Select(0, {"gain_table.bin", "param_table.bin"});
  Key(Qt::Key_F2);
  EXPECT_EQ(seen["title"], "Brasspane, setting attributes");
  EXPECT_EQ(seen["1415"], "gain_table.bin");
  EXPECT_EQ(seen["1411"], "07");
  EXPECT_EQ(seen["1412"], "07: USB cable   16: Bluetooth  0E: Camera   2A: Microphone");
  EXPECT_EQ(seen["1403"], "0004");
  EXPECT_EQ(seen["1407"], "ticked");
  EXPECT_EQ(seen["1413"], "hidden");
  EXPECT_EQ(seen["after"], "0005");
  EXPECT_TRUE(steps_.empty());
  std::map<std::string, uint16_t> attributes;
  for (const auto& f : Phone()->ListFiles('a')) attributes[f.path] = f.attributes;
  EXPECT_EQ(attributes["/a/gain_table.bin"], 0x0005);
  EXPECT_EQ(attributes["/a/param_table.bin"], 0x0004);
  EXPECT_EQ(window_->PaneAt(0).Items()[static_cast<size_t>(Row(0, "gain_table.bin"))].column2, "07    0005");

  // Only phone panes have attributes.
  Select(1, {});
  Key(Qt::Key_F2);
  EXPECT_TRUE(unexpected_.empty());
}

}  // namespace
}  // namespace brasspane
