// The tuner read as a screen reader reads it: every control of every page and of each auxiliary
// window has a name, spin controls and icon-only buttons are named by the captions the window
// shows in its language, and --describe gives each control's name.
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <sstream>

#include "common/files.h"
#include "orvandel/gui/aux_windows.h"
#include "tests/gui/accessibility_support.h"
#include "tests/gui/orvandel_fixture.h"

namespace orvandel::gui::testing {
namespace {

using Names = std::vector<std::string>;

class TunerAccessibilityTest : public TunerWindowTest {
 protected:
  std::string NameOf(const QString& control) {
    return common::AccessibleNameOf(window_->Control(control)).toStdString();
  }
  // Every page the window can show (for every phone type), each walked as it shows; the pages
  // that were shown.
  std::vector<std::string> WalkEveryPage(int type, Names* unnamed) {
    std::vector<std::string> shown;
    std::function<void(QTabWidget*, const std::string&)> visit = [&](QTabWidget* tabs,
                                                                      const std::string& path) {
      for (int i = 0; i < tabs->count(); ++i) {
        if (!tabs->isTabVisible(i)) continue;
        tabs->setCurrentIndex(i);
        const std::string here = path + "/" + tabs->tabText(i).toStdString();
        std::vector<QTabWidget*> inner;
        for (QTabWidget* t : tabs->widget(i)->findChildren<QTabWidget*>(Qt::FindDirectChildrenOnly))
          inner.push_back(t);
        if (inner.empty()) {
          for (const std::string& u : testsupport::UnnamedControlsOf(window_.get()))
            unnamed->push_back("type " + std::to_string(type) + here + ": " + u);
          shown.push_back(here);
        }
        for (QTabWidget* t : inner) visit(t, here);
      }
    };
    visit(Get<QTabWidget>("PageControl1"), "");
    return shown;
  }
};

TEST_F(TunerAccessibilityTest, EveryControlOfEveryPageHasAName) {
  Prepare("v3i");
  Start();
  Names unnamed;
  size_t pages = 0;
  for (int type = 0; type < 7; ++type) {
    Choose("ComboBox2", type);
    pages += WalkEveryPage(type, &unnamed).size();
  }
  EXPECT_EQ(unnamed, Names{});
  EXPECT_GT(pages, 40u);  // all tables' pages of all types, the presets, phone, settings, about
}

TEST_F(TunerAccessibilityTest, NamesComeFromTheCaptionsOfTheLanguageShown) {
  Prepare("v3i");
  Start();
  // A spin control by its row and its page; the buttons beside it by what they do for the row.
  EXPECT_EQ(NameOf("RzSpinner10"), "Ring, Speaker");
  EXPECT_EQ(NameOf("RzSpinner2"), "Step 0, Levels");
  EXPECT_EQ(NameOf("RzSpinner30"), "Bass on [1], Param_table");
  EXPECT_EQ(NameOf("SpeedButton21"), "Direct entry: Ring");
  EXPECT_EQ(NameOf("SpeedButton12"), "Explanation: Ring");
  EXPECT_EQ(NameOf("SpeedButton69"), "Direct entry: Step 0, 1: Microphone");
  EXPECT_EQ(Get<QToolButton>("SpeedButton12")->toolTip(), "Explanation: Ring");
  Get<QComboBox>("ComboBox1")->setCurrentIndex(-1);  // the model found at attach aside
  EXPECT_EQ(NameOf("ComboBox1"), "Phone model");
  EXPECT_EQ(Get<QLabel>("Label90")->buddy(), window_->Control("ComboBox2"));
  EXPECT_EQ(NameOf("Memo3"), "Description: *.MGP");
  EXPECT_EQ(NameOf("SpeedButton52"), "Select Directory");  // "..." opens the folder picker

  // Another language renames them without a restart.
  Choose("LangList", Get<QComboBox>("LangList")->findText("RUSSIAN"));
  Click("SpeedButton54");
  EXPECT_EQ(NameOf("RzSpinner10"), "Звонок, Динамик");
  EXPECT_EQ(NameOf("SpeedButton21"), "Прямой ввод: Звонок");
  EXPECT_EQ(NameOf("SpeedButton12"), "Пояснение: Звонок");
  EXPECT_EQ(Get<QToolButton>("SpeedButton12")->toolTip(), "Пояснение: Звонок");
  Get<QComboBox>("ComboBox1")->setCurrentIndex(-1);
  EXPECT_EQ(NameOf("ComboBox1"), "Модель телефона");
}

TEST_F(TunerAccessibilityTest, ALanguageFileWithoutTheSpokenWordsFallsBackToEnglish) {
  Prepare("v3i");
  // An older language file: captions, but none of the words only a screen reader hears.
  const fs::path file = home_ / "Language/ENGLISH.INI";
  const std::vector<uint8_t> bytes = common::ReadWholeFile(file).value_or(std::vector<uint8_t>{});
  std::string text(bytes.begin(), bytes.end());
  ASSERT_NE(text.find("A2="), std::string::npos);
  text = text.substr(0, text.find("; Words that only screen readers speak"));
  ASSERT_TRUE(common::WriteFileAtomically(file, text));
  Start();
  EXPECT_EQ(NameOf("SpeedButton12"), "Explanation: Ring");
  Get<QComboBox>("ComboBox1")->setCurrentIndex(-1);
  EXPECT_EQ(NameOf("ComboBox1"), "Phone model");
}

// The icon button that Tab reached wears a ring of the highlight colour.
TEST_F(TunerAccessibilityTest, TheKeyboardsFocusCanBeSeenOnIconButtons) {
  Prepare("v3i");
  Start();
  QApplication::setActiveWindow(window_.get());
  auto* spin = Get<QSpinBox>("RzSpinner2");
  auto* button = Get<QToolButton>("SpeedButton4");  // the row's direct entry, beside it
  spin->setFocus(Qt::TabFocusReason);
  const QImage without = button->grab().toImage();
  button->setFocus(Qt::TabFocusReason);
  window_->setAttribute(Qt::WA_KeyboardFocusChange);  // as a Tab key press leaves it
  ASSERT_TRUE(button->hasFocus());
  const QImage with = button->grab().toImage();
  const QColor ring = button->palette().color(QPalette::Active, QPalette::Highlight);
  EXPECT_GE(testsupport::PixelsOf(with, ring) - testsupport::PixelsOf(without, ring),
            button->width() + button->height());
  if (const char* shots = std::getenv("ACCESSIBILITY_SCREENSHOTS"))
    window_->grab().save(QString(shots) + "/orvandel_focus.png");
}

TEST_F(TunerAccessibilityTest, EveryControlOfTheAuxiliaryWindowsHasAName) {
  Prepare("v3i");
  Start();
  const fs::path work = home_ / "hgo.binary";
  WriteBytes(work, std::vector<uint8_t>(1000, 7));
  QString error;
  ASSERT_TRUE(window_->HexWindow()->Load(QString::fromStdString(work.string()), "Gain_table", &error));
  window_->InfoWindow()->SetText("Ring: loudness of ringtones.");
  QInputDialog entry(window_.get());  // the direct-entry box, as the desktop shows it
  entry.setWindowTitle("Direct entry");
  entry.setLabelText("New value of this byte (0-255):");
  entry.setTextValue("12");
  QMessageBox box(QMessageBox::Information, "Kestrabel", "Ok!", QMessageBox::Ok, window_.get());
  const std::pair<const char*, QWidget*> windows[] = {{"info box", window_->InfoWindow()},
                                                      {"folder picker", window_->FolderWindow()},
                                                      {"hex view", window_->HexWindow()},
                                                      {"direct entry", &entry},
                                                      {"message", &box}};
  for (const auto& [what, w] : windows) {
    EXPECT_EQ(testsupport::UnnamedControlsOf(w), Names{}) << what;
    EXPECT_FALSE(common::AccessibleNameOf(w).isEmpty()) << what << ": no name";
    w->hide();
  }
}

}  // namespace
}  // namespace orvandel::gui::testing
