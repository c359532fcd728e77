// The file commands of the window: local copy with its questions, New folder, Delete,
// Attributes, and their three dialogs.
#include <fcntl.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>

#include "tests/gui/file_commands_fixture.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;
using testsupport::WaitUntil;

class FileCommandsWindowTest : public testsupport::FileCommandsTest {};

// Sets a file's modification time to `seconds` since 1970.
void SetTime(const fs::path& file, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

TEST_F(FileCommandsWindowTest, LocalCopyProposesTheOtherFolderAndAsksBeforeReplacing) {
  setenv("TZ", "UTC", 1);
  tzset();
  StartWindow();
  const fs::path a = Folder("a"), b = Folder("b");
  Write(a / "x.txt", "new");
  Write(a / "y.txt", "why");
  Write(b / "x.txt", "old!");
  SetTime(a / "x.txt", 1700000000);  // 2023-11-14 22:13 UTC
  SetTime(b / "x.txt", 1600000000);  // 2020-09-13 12:26 UTC
  ShowLocal(0, a);
  ShowLocal(1, b);

  // x.txt exists in b: the question names both files; Skip keeps it. y.txt goes where the
  // dialog says.
  QString proposed;
  OnDialog("1300", [&](QWidget* w) { proposed = w->findChild<QLineEdit*>("1302")->text(); },
           "1303");
  OnReplace("skip");
  OnDialog("1300", Type("1302", QString::fromStdString((b / "why.txt").string())), "1303");
  Select(0, {"x.txt", "y.txt"});
  Key(Qt::Key_F5);
  EXPECT_EQ(proposed.toStdString(), (b / "x.txt").string());
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0]["headline"], "\"x.txt\" exists already. Replace it?");
  EXPECT_EQ(shown_[0]["existing"], (b / "x.txt").string() + "\n4 bytes, 2020-09-13 12:26");
  EXPECT_EQ(shown_[0]["incoming"], (a / "x.txt").string() + "\n3 bytes, 2023-11-14 22:13");
  EXPECT_EQ(Text(b / "x.txt"), "old!");
  EXPECT_EQ(Text(b / "why.txt"), "why");
  EXPECT_TRUE(Shows(1, "why.txt"));  // the other pane was listed again
  EXPECT_EQ(window_->Active().Side(), 0);
  EXPECT_TRUE(LogHas("Copy: 1 file copied, 1 kept, 0 failed"));

  // Replace replaces it.
  OnDialog("1300", {}, "1303");
  OnReplace("replace");
  Select(0, {"x.txt"});
  Key(Qt::Key_F5);
  EXPECT_EQ(Text(b / "x.txt"), "new");

  // Cancel in the copy dialog skips the item.
  OnDialog("1300", Type("1302", QString::fromStdString((b / "never.txt").string())), "1304");
  Select(0, {"y.txt"});
  Key(Qt::Key_F5);
  EXPECT_FALSE(fs::exists(b / "never.txt"));
  EXPECT_TRUE(unexpected_.empty());
  EXPECT_TRUE(steps_.empty());
  unsetenv("TZ");
  tzset();
}

// The person's answers hold for the rest of the command: Skip all keeps every file of the same
// name without a further question, Replace all replaces them, Cancel stops the command.
TEST_F(FileCommandsWindowTest, ReplaceAllAndSkipAllAnswerForTheRestOfTheCopy) {
  StartWindow();
  const fs::path a = Folder("a"), b = Folder("b");
  for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt"}) {
    Write(a / name, std::string("new ") + name);
    Write(b / name, std::string("old ") + name);
  }
  ShowLocal(0, b);
  ShowLocal(1, a);
  // Both local: the copy dialog for each item; Skip for the first, Replace all for the second,
  // and no question for the others.
  OnDialog("1300", {}, "1303");
  OnReplace("skip");
  OnDialog("1300", {}, "1303");
  OnReplace("replaceAll");
  OnDialog("1300", {}, "1303");
  OnDialog("1300", {}, "1303");
  Select(1, {"1.txt", "2.txt", "3.txt", "4.txt"});
  Key(Qt::Key_F5);
  EXPECT_EQ(shown_.size(), 2u);
  EXPECT_EQ(Text(b / "1.txt"), "old 1.txt");
  for (const char* name : {"2.txt", "3.txt", "4.txt"}) EXPECT_EQ(Text(b / name), std::string("new ") + name);

  // Cancel stops the command at that item: nothing after it is copied.
  for (const char* name : {"1.txt", "2.txt", "3.txt"}) Write(b / name, "kept");
  Write(a / "0.txt", "first");
  ShowLocal(1, a);
  shown_.clear();
  for (int i = 0; i < 2; ++i) OnDialog("1300", {}, "1303");
  OnReplace("cancel");
  Select(1, {"0.txt", "1.txt", "2.txt"});
  Key(Qt::Key_F5);
  EXPECT_EQ(shown_.size(), 1u);
  EXPECT_EQ(Text(b / "0.txt"), "first");
  EXPECT_EQ(Text(b / "1.txt"), "kept");
  EXPECT_EQ(Text(b / "2.txt"), "kept");
  EXPECT_TRUE(LogHas("cancelled: the other items were not copied"));
  EXPECT_TRUE(unexpected_.empty());
  EXPECT_TRUE(steps_.empty());
}

TEST_F(FileCommandsWindowTest, F5CopiesALocalFolderWholeAndAsksBeforeReplacingFilesInOne) {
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
  EXPECT_TRUE(shown_.empty());
  EXPECT_TRUE(LogHas("2 files, 6 bytes copied, 0 failed"));

  // Into the copy again: each file it would replace is asked about first, before anything is
  // copied; Skip keeps one, Replace replaces the other.
  Write(b / "tree" / "top.txt", "changed here");
  Write(b / "tree" / "sub" / "deep.bin", "mine");
  Write(a / "tree" / "added.txt", "added");
  OnDialog("1300", {}, "1303");
  OnReplace("replace");  // sub/deep.bin comes first
  OnReplace("skip");     // top.txt
  Select(0, {"tree"});
  Key(Qt::Key_F5);
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[0]["headline"], "\"deep.bin\" exists already. Replace it?");
  EXPECT_EQ(shown_[1]["headline"], "\"top.txt\" exists already. Replace it?");
  EXPECT_EQ(Text(b / "tree" / "top.txt"), "changed here");
  EXPECT_EQ(Text(b / "tree" / "sub" / "deep.bin"), std::string("\0\x01\xff", 3));
  EXPECT_EQ(Text(b / "tree" / "added.txt"), "added");
  EXPECT_TRUE(LogHas("2 files, 8 bytes copied, 0 failed, 1 kept"));

  // Cancel in the question copies nothing at all.
  Write(a / "tree" / "later.txt", "later");
  OnDialog("1300", {}, "1303");
  OnReplace("cancel");
  Select(0, {"tree"});
  Key(Qt::Key_F5);
  EXPECT_FALSE(fs::exists(b / "tree" / "later.txt"));
  EXPECT_EQ(Text(b / "tree" / "top.txt"), "changed here");

  // A destination inside the folder itself is refused, nothing is made there.
  OnDialog("1300", Type("1302", QString::fromStdString((a / "tree" / "inner").string())), "1303");
  Select(0, {"tree"});
  Key(Qt::Key_F5);
  EXPECT_FALSE(fs::exists(a / "tree" / "inner"));
  EXPECT_TRUE(LogHas("not copied into itself"));
  EXPECT_TRUE(unexpected_.empty());
  EXPECT_TRUE(steps_.empty());
}

TEST_F(FileCommandsWindowTest, CopyOntoItselfIsRefusedWithoutAQuestion) {
  StartWindow();
  const fs::path a = Folder("a");
  Write(a / "self.txt", "content");
  ShowLocal(0, a);
  ShowLocal(1, a);
  OnDialog("1300", {}, "1303");
  Select(0, {"self.txt"});
  Key(Qt::Key_F5);
  EXPECT_TRUE(shown_.empty());
  EXPECT_TRUE(unexpected_.empty());
  EXPECT_TRUE(LogHas("self.txt itself"));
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

// One question for the whole selection; local files go to the Trash of the desktop (here the
// test's own XDG_DATA_HOME), Shift+Delete deletes for good after its own question, and the
// phone's deletes say that they cannot be undone.
TEST_F(FileCommandsWindowTest, DeleteAsksOnceForTheSelectionAndLocalFilesGoToTheTrash) {
  StartWindow();
  const fs::path a = Folder("a");
  for (const char* name : {"1.txt", "2.txt", "3.txt"}) Write(a / name, name);  // 5 bytes each
  Write(a / "album" / "p1.jpg", "1111");
  Write(a / "album" / "p2.jpg", "22");
  ShowLocal(0, a);
  ShowLocal(1, a);
  const fs::path trash = dir_ / "xdg/data/Trash";

  // Cancel deletes nothing.
  OnDelete("cancel");
  Select(0, {"1.txt", "2.txt", "3.txt", "album"});
  Key(Qt::Key_Delete);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0]["title"], Msg(55));
  EXPECT_EQ(shown_[0]["text"],
            "Move 3 files (15 bytes) and 1 folder with 2 files (6 bytes) to the Trash?\n"
            "\n  album/\n  1.txt\n  2.txt\n  3.txt");
  EXPECT_TRUE(fs::exists(a / "1.txt"));

  OnDelete("delete");
  Select(0, {"1.txt", "2.txt", "3.txt", "album"});
  Key(Qt::Key_Delete);
  EXPECT_EQ(shown_.size(), 2u);
  for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
    EXPECT_FALSE(fs::exists(a / name)) << name;
    EXPECT_EQ(Text(trash / "files" / name), name);
    EXPECT_TRUE(fs::exists(trash / "info" / (std::string(name) + ".trashinfo"))) << name;
  }
  EXPECT_EQ(Text(trash / "files/album/p1.jpg"), "1111");
  EXPECT_FALSE(Shows(0, "1.txt"));
  EXPECT_FALSE(Shows(1, "3.txt"));  // the other pane shows the same folder: listed again

  // Shift+Delete: for good, after a question that says so; the cursor row when nothing is marked.
  Write(a / "gone.txt", "gone");
  ShowLocal(0, a);
  Select(0, {});
  window_->PaneAt(0).SetCursorRow(Row(0, "gone.txt"));
  OnDelete("delete");
  Key(Qt::Key_Delete, Qt::ShiftModifier);
  ASSERT_EQ(shown_.size(), 3u);
  EXPECT_EQ(shown_[2]["text"],
            "Delete \"gone.txt\" (4 bytes) for good?\n\nThis does not use the Trash: it cannot "
            "be undone.");
  EXPECT_FALSE(fs::exists(a / "gone.txt"));
  EXPECT_FALSE(fs::exists(trash / "files/gone.txt"));

  // On the phone: the file goes from the phone, the pane and the cached list.
  ShowPhone(1);
  OnDelete("delete");
  Select(1, {"param_table.bin"});
  Key(Qt::Key_F8);
  ASSERT_EQ(shown_.size(), 4u);
  EXPECT_EQ(shown_[3]["text"],
            "Delete \"param_table.bin\" (3644 bytes) from the phone?\n\nThe phone keeps no "
            "Trash: this cannot be undone.");
  EXPECT_FALSE(fs::exists(PhoneFile("/a/param_table.bin")));
  EXPECT_FALSE(Shows(1, "param_table.bin"));
  EXPECT_TRUE(LogHas(Msg(33) + "/a/param_table.bin"));
  EXPECT_TRUE(unexpected_.empty());
  EXPECT_TRUE(steps_.empty());
}

TEST_F(FileCommandsWindowTest, APhoneFolderQuestionSaysWhatItHolds) {
  StartWindow();
  ShowLocal(1, Folder("local"));
  ShowPhone(0);
  OpenRow(0, Row(0, "mobile"));
  size_t files = 0;
  uint64_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(PhoneFile("/a/mobile/skins")))
    if (e.is_regular_file()) {
      ++files;
      bytes += e.file_size();
    }
  ASSERT_GT(files, 10u);
  OnDelete("cancel");
  Select(0, {"skins"});
  Key(Qt::Key_F8);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0]["text"], "Delete the folder \"skins\" with " + std::to_string(files) +
                                   " files (" + std::to_string(bytes) +
                                   " bytes) from the phone?\n\nThe phone keeps no Trash: this "
                                   "cannot be undone.");
  EXPECT_TRUE(fs::exists(PhoneFile("/a/mobile/skins")));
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
  OnDelete("delete");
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
  OnDelete("delete");
  Select(0, {"system"});
  Key(Qt::Key_F8);
  EXPECT_TRUE(fs::exists(PhoneFile("/a/mobile/system/readme.txt")));
  ASSERT_TRUE(Shows(0, "system"));
  OpenRow(0, Row(0, "system"));
  OnDelete("delete");
  Select(0, {"readme.txt"});
  Key(Qt::Key_F8);
  EXPECT_EQ(shown_.size(), 2u);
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
  OnReplace("skip");
  Select(0, {"gain_table.bin"});
  Key(Qt::Key_F5);
  ASSERT_EQ(shown_.size(), 1u);
  // The phone keeps no dates.
  EXPECT_EQ(shown_[0]["existing"], "/a/gain_table.bin\n1000 bytes, no date");
  EXPECT_EQ(Text(PhoneFile("/a/gain_table.bin")), before);
  OnReplace("replace");
  Select(0, {"gain_table.bin"});
  Key(Qt::Key_F5);
  EXPECT_EQ(shown_.size(), 2u);
  EXPECT_EQ(Text(PhoneFile("/a/gain_table.bin")), "new bytes");
  EXPECT_EQ(window_->PaneAt(1).Items()[static_cast<size_t>(Row(1, "gain_table.bin"))].sizeText, "9");
  EXPECT_TRUE(unexpected_.empty());
}

// F5 from the phone into a local folder asks before it replaces a local file, as every other
// direction does.
TEST_F(FileCommandsWindowTest, DownloadAsksBeforeReplacingALocalFile) {
  StartWindow();
  const fs::path local = Folder("local");
  Write(local / "gain_table.bin", "my own notes");
  Write(local / "param_table.bin", "mine too");
  ShowLocal(1, local);
  ShowPhone(0);
  OnReplace("skip");
  OnReplace("replace");
  Select(0, {"gain_table.bin", "param_table.bin"});
  Key(Qt::Key_F5);
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[0]["incoming"], "/a/gain_table.bin\n1000 bytes, no date");
  EXPECT_EQ(Text(local / "gain_table.bin"), "my own notes");
  EXPECT_EQ(Text(local / "param_table.bin"), Text(PhoneFile("/a/param_table.bin")));
  EXPECT_TRUE(LogHas("Kept: " + (local / "gain_table.bin").string()));
  EXPECT_TRUE(unexpected_.empty());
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
