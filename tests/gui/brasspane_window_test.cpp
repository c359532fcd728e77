// The main window with the virtual phone: attachment, panes, sources, keys and commands.
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "brasspane/ui/pane_view.h"
#include "common/files.h"
#include "p2k/virtual/virtual_bus.h"
#include "tests/gui/brasspane_fixture.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;
using testsupport::WaitUntil;

class WindowTest : public testsupport::BrasspaneWindowTest {
 protected:
  QTableWidget* PaneWidget(int pane) const {
    return qobject_cast<QTableWidget*>(Control(pane == 0 ? kLeftPane : kRightPane));
  }
  QComboBox* Source(int pane) const {
    return qobject_cast<QComboBox*>(Control(pane == 0 ? kLeftSource : kRightSource));
  }
  std::vector<std::string> Names(int pane) const {
    std::vector<std::string> out;
    for (const auto& item : window_->Items(pane)) out.push_back(item.name);
    return out;
  }
  std::vector<std::string> ShownNames(int pane) const {
    std::vector<std::string> out;
    QTableWidget* t = PaneWidget(pane);
    for (int r = 0; r < t->rowCount(); ++r) out.push_back(t->item(r, 0)->text().toStdString());
    return out;
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(window_->Pane(window_->ActivePane()), static_cast<Qt::Key>(key), mods);
  }
  uint64_t Exchanges() { return window_->Session().Transport().ExchangeCount(); }
  std::shared_ptr<p2k::virt::VirtualPhone> Phone() {
    auto* bus = dynamic_cast<p2k::virt::VirtualBus*>(&window_->Session().Bus());
    return bus->Phones().front();
  }
};

TEST_F(WindowTest, AttachmentFillsSourcesAndStatusBar) {
  Start("v3i");
  EXPECT_EQ(StatusText(3), Msg(77) + "V3i");
  EXPECT_EQ(StatusText(1), Msg(78) + "/a /b");
  EXPECT_EQ(StatusText(0), Msg(80) + "9216 Kb");
  EXPECT_EQ(StatusText(2), Msg(79) + "260");
  QComboBox* left = Source(0);
  ASSERT_GE(left->count(), 7);
  EXPECT_EQ(left->itemText(0).toStdString(), Msg(116));
  EXPECT_EQ(left->itemText(1).toStdString(), Msg(117));
  EXPECT_EQ(left->itemText(2).toStdString(), Msg(121));
  EXPECT_EQ(left->itemText(4).toStdString(), Msg(115));
  EXPECT_EQ(left->itemText(5).toStdString().substr(0, 1), "/");
  EXPECT_TRUE(Control(kSeemFuncButton)->isEnabled());
  // Both panes start as local panes.
  EXPECT_EQ(window_->KindOf(0), PaneKind::Local);
  EXPECT_EQ(window_->KindOf(1), PaneKind::Local);
}

TEST_F(WindowTest, BrowsesThePhoneFromTheCachedList) {
  Start("v3i");
  window_->SelectSource(0, 0);
  EXPECT_EQ(window_->PathText(0), "P2k:/a/");
  EXPECT_EQ(ShownNames(0), (std::vector<std::string>{"..", "mobile", "gain_table.bin",
                                                      "param_table.bin"}));
  EXPECT_EQ(PaneWidget(0)->item(2, 2)->text().toStdString(), "07    0004");
  const uint64_t before = Exchanges();
  window_->OpenPaneItem(0, 1);  // mobile
  EXPECT_EQ(window_->PathText(0), "P2k:/a/mobile/");
  const auto it = std::find(window_->Items(0).begin(), window_->Items(0).end(),
                            PaneItem{"skins", "< DIR >"});
  (void)it;
  int skins = -1;
  for (size_t i = 0; i < window_->Items(0).size(); ++i)
    if (window_->Items(0)[i].name == "skins") skins = static_cast<int>(i);
  ASSERT_GE(skins, 0);
  window_->OpenPaneItem(0, skins);
  // A folder that holds only subfolders shows each of them once.
  EXPECT_EQ(Names(0), (std::vector<std::string>{"..", "Brass", "Forest", "Granite", "Meadow",
                                                "Neon", "Night", "Ocean", "Sunrise"}));
  window_->OpenPaneItem(0, 0);
  window_->OpenPaneItem(0, 0);
  EXPECT_EQ(window_->PathText(0), "P2k:/a/");
  EXPECT_EQ(Exchanges(), before);  // walked from the cache
}

TEST_F(WindowTest, SeemsPaneListsSeemsAndRecords) {
  Start("v3i");
  window_->SelectSource(1, 4);
  EXPECT_EQ(window_->PathText(1), "P2k:/seems/");
  ASSERT_FALSE(window_->Items(1).empty());
  int row = -1;
  for (size_t i = 0; i < window_->Items(1).size(); ++i)
    if (window_->Items(1)[i].name == "0032") row = static_cast<int>(i);
  ASSERT_GE(row, 0);
  EXPECT_EQ(window_->Items(1)[static_cast<size_t>(row)].sizeText, "< SEEM >");
  window_->OpenPaneItem(1, row);
  EXPECT_EQ(Names(1), (std::vector<std::string>{"..", "0032_0001.seem", "0032_0002.seem",
                                                "0032_0003.seem"}));
  EXPECT_EQ(window_->Items(1)[1].sizeText, "16");
  window_->OpenPaneItem(1, 0);
  EXPECT_EQ(window_->SeemsMode(1), SeemsPaneMode::SeemList);
}

TEST_F(WindowTest, ColumnClicksSortBySizeThenName) {
  Start("v3i");
  window_->SelectSource(0, 0);
  window_->OpenPaneItem(0, 1);  // /a/mobile/
  int skins = -1;
  for (size_t i = 0; i < window_->Items(0).size(); ++i)
    if (window_->Items(0)[i].name == "skins") skins = static_cast<int>(i);
  window_->OpenPaneItem(0, skins);
  window_->OpenPaneItem(0, 1);  // Brass: 12 icons, a skin file, a wallpaper
  auto* header = PaneWidget(0)->horizontalHeader();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(1) + 5, 5));
  auto names = Names(0);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "..");
  EXPECT_EQ(names[1], "Brass.skn");  // 18 bytes, the smallest
  EXPECT_EQ(names.back(), "wallpaper.jpg");
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(0) + 5, 5));
  names = Names(0);
  EXPECT_EQ(names[1], "wallpaper.jpg");  // name descending after the first click on column 0
}

TEST_F(WindowTest, EnablingFollowsThePaneKind) {
  Start("v3i");
  QTest::mouseClick(PaneWidget(0)->viewport(), Qt::LeftButton);
  EXPECT_FALSE(Control(kAttributesButton)->isEnabled());  // left local
  window_->SelectSource(0, 0);
  QTest::mouseClick(PaneWidget(0)->viewport(), Qt::LeftButton);
  EXPECT_TRUE(Control(kAttributesButton)->isEnabled());  // left phone
  EXPECT_TRUE(Control(kLeftPath)->isEnabled());
  EXPECT_FALSE(Control(kRightPath)->isEnabled());
  QTest::mouseClick(PaneWidget(1)->viewport(), Qt::LeftButton);
  EXPECT_FALSE(Control(kAttributesButton)->isEnabled());  // right local
  EXPECT_TRUE(Control(kEditButton)->isEnabled());
  EXPECT_TRUE(Control(kRightPath)->isEnabled());
}

TEST_F(WindowTest, KeysReachTheirCommands) {
  Start("v3i");
  std::vector<int> copyPanes;
  window_->RegisterCommand(Command::Copy, [&] { copyPanes.push_back(window_->ActivePane()); });
  window_->Pane(0)->setFocus();
  window_->SetActivePane(0);
  Key(Qt::Key_Tab);
  Key(Qt::Key_F5);
  EXPECT_EQ(copyPanes, std::vector<int>{1});
  // F5 fires even with the Copy button disabled.
  Control(kCopyButton)->setEnabled(false);
  Key(Qt::Key_F5);
  EXPECT_EQ(copyPanes.size(), 2u);

  // Keypad 0 selects and steps in the left pane, whichever pane is active. The left pane shows
  // the test's folder (the program folder and the phone in it), not whatever the home folder
  // holds.
  window_->SetPathText(0, dir_.path().string());
  window_->FillLocalPane(0);
  ASSERT_GE(window_->Pane(0)->rowCount(), 3);
  window_->Pane(0)->setCurrentCell(0, 0);
  window_->Pane(0)->clearSelection();
  ASSERT_EQ(window_->ActivePane(), 1);
  Key(Qt::Key_0, Qt::KeypadModifier);
  EXPECT_EQ(window_->SelectedRows(0), std::vector<int>{0});
  EXPECT_EQ(window_->CurrentRow(0), 1);
}

TEST_F(WindowTest, BackspaceGoesUpButNotPastTheRoot) {
  Start("v3i");
  window_->SetPathText(0, "/");
  window_->FillLocalPane(0);
  window_->SetActivePane(0);
  Key(Qt::Key_Backspace);
  EXPECT_EQ(window_->PathText(0), "/");
  window_->SelectSource(0, 0);
  window_->OpenPaneItem(0, 1);  // /a/mobile/
  window_->Pane(0)->setFocus();
  Key(Qt::Key_Backspace);
  EXPECT_EQ(window_->PathText(0), "P2k:/a/");
  Key(Qt::Key_Backspace);
  EXPECT_EQ(window_->PathText(0), "P2k:/");
  EXPECT_EQ(Names(0), std::vector<std::string>{"a"});
  Key(Qt::Key_Backspace);
  EXPECT_EQ(window_->PathText(0), "P2k:/");
}

TEST_F(WindowTest, FavouritesAddAndDelete) {
  Start("v3i");
  const int count = Source(0)->count();
  window_->Dispatch(kMenuDeleteFavourite);  // none yet: nothing happens
  EXPECT_EQ(Source(0)->count(), count);
  window_->Dispatch(kMenuAddFavourite);
  ASSERT_EQ(Source(0)->count(), count + 1);
  EXPECT_EQ(Source(1)->itemText(count).toStdString(), "_" + window_->PathText(0));
  EXPECT_EQ(window_->Config().Favourite(), window_->PathText(0));
  window_->Dispatch(kMenuDeleteFavourite);
  EXPECT_EQ(Source(0)->count(), count);
  EXPECT_EQ(window_->Config().Favourite(), window_->PathText(0));  // still remembered
}

TEST_F(WindowTest, DiscoverNumbersWritesTheSeemList) {
  Start("v3i");
  window_->Dispatch(kMenuDiscoverNumbers);
  auto list = common::ReadWholeFile(home_ / "Seem.lst");
  ASSERT_TRUE(list);
  EXPECT_EQ(std::string(list->begin(), list->end()).substr(0, 12), "0004\r\n0032\r\n");
  EXPECT_EQ(window_->Seems().SeemCount(), 9u);
}

TEST_F(WindowTest, DiscoverNumbersWithoutAPhoneWritesAnEmptyList) {
  Start("");
  EXPECT_FALSE(window_->PhoneAttached());
  window_->Dispatch(kMenuDiscoverNumbers);
  EXPECT_EQ(fs::file_size(home_ / "Seem.lst"), 0u);
  // Without a phone a phone source falls back to a local folder.
  window_->SelectSource(0, 0);
  EXPECT_EQ(window_->KindOf(0), PaneKind::Local);
}

TEST_F(WindowTest, UnplugResetsSourcesAndStatus) {
  Start("v3i");
  auto* bus = dynamic_cast<p2k::virt::VirtualBus*>(&window_->Session().Bus());
  bus->SetMode(Phone(), p2k::virt::Mode::Absent);
  ASSERT_TRUE(WaitUntil([&] { return StatusText(3) == Msg(77); }));
  EXPECT_EQ(StatusText(0), Msg(80));
  EXPECT_EQ(StatusText(1), Msg(78));
  EXPECT_EQ(StatusText(2), Msg(79));
  EXPECT_EQ(Source(0)->itemText(1).toStdString(), Msg(117));
  EXPECT_EQ(Source(0)->itemText(2).toStdString(), Msg(118));
  EXPECT_TRUE(WaitUntil([&] { return !Control(kSeemFuncButton)->isEnabled(); }));
}

TEST_F(WindowTest, CloseWritesConfigurationAndLog) {
  Start("v3i");
  window_->SetPathText(1, "/tmp");
  window_->close();
  ASSERT_TRUE(fs::exists(home_ / ".config"));
  EXPECT_EQ(fs::file_size(home_ / ".config"), ConfigRecord::kSize);
  ConfigRecord c;
  c.LoadConfig(home_ / ".config");
  EXPECT_EQ(c.RightPath(), "/tmp");
  auto log = common::ReadWholeFile(home_ / ".log");
  ASSERT_TRUE(log);
  EXPECT_NE(std::string(log->begin(), log->end()).find("P2k Tci IF up.\r\n"), std::string::npos);
  EXPECT_TRUE(window_->SaveScreenshot(QString::fromStdString((dir_ / "shot.png").string())));
}

TEST_F(WindowTest, MissingCatalogueEndsTheProgram) {
  home_ = testsupport::SeedBrasspaneHome(dir_ / "home");
  fs::remove(home_ / "Messages.lng");
  StartOptions options;
  options.programFolder = home_;
  options.interactive = false;
  options.device = "virtual:" + testsupport::CopyExamplePhone("v3i", dir_.path()).string();
  MainWindow w(options);
  EXPECT_FALSE(w.StartUp());
  const auto boxes = w.TakeMessages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, "Warning");
  EXPECT_EQ(boxes[0].second, "Message file not found Will exit now.");
  EXPECT_FALSE(fs::exists(home_ / ".config"));
}

}  // namespace
}  // namespace brasspane
