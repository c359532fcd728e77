// The tuner's window: its controls, start-up and exit, stored choices, languages and the link
// state; and the program itself under a signal and with --screenshot.
#include <signal.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <sstream>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "common/rescue.h"
#include "common/screen_fit.h"
#include "orvandel/gui/button_images.h"
#include "orvandel/shell/captions.h"
#include "tests/gui/orvandel_fixture.h"

namespace orvandel::gui::testing {
namespace {

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

using WindowTest = TunerWindowTest;

TEST_F(WindowTest, ControlsAreBuiltFromTheFieldMap) {
  Prepare("");
  Start();
  EXPECT_EQ(window_->objectName(), "TForm1");
  EXPECT_EQ(window_->windowTitle(), "Kestrabel 1.2.0.8");
  EXPECT_EQ(window_->size(), QSize(683, 611));
  EXPECT_FALSE(window_->windowFlags() & Qt::WindowMaximizeButtonHint);

  // 30 gain, 5 param and 44 audio-configuration controls.
  EXPECT_EQ(window_->findChildren<QSpinBox*>().size(), 79);
  for (ImageId image : {ImageId::Gain, ImageId::Param, ImageId::Cfg})
    for (const FieldBinding& b : Bindings(image)) EXPECT_NE(Get<QLabel>(Q(b.label)), nullptr);
  // Before the first Get every field is empty and disabled: no table holds the 0 a field would
  // show.
  for (QSpinBox* spin : window_->findChildren<QSpinBox*>()) {
    EXPECT_FALSE(spin->isEnabled()) << spin->objectName().toStdString();
    EXPECT_EQ(spin->text().trimmed(), "") << spin->objectName().toStdString();
  }
  // Filled from tables, the ranges are the form's: the Master rows end at 10, 20, ... 80.
  const fs::path table = rig_->dir / "table.bin";
  WriteBytes(table, std::vector<uint8_t>(7546, 200));
  for (const char* item : {"File1", "N2", "F1"}) {
    interaction_.openFiles.push_back(QString::fromStdString(table.string()));
    Trigger(item);
  }
  struct Spin {
    const char* name;
    int max;
  };
  for (const Spin& c : {Spin{"RzSpinner2", 10}, Spin{"RzSpinner5", 40}, Spin{"RzSpinner9", 80},
                        Spin{"RzSpinner10", 255}, Spin{"RzSpinner35", 255}, Spin{"RzSpinner34", 255},
                        Spin{"RzSpinner55", 255}, Spin{"RzSpinner73", 255}}) {
    SCOPED_TRACE(c.name);
    QSpinBox* spin = Get<QSpinBox>(c.name);
    ASSERT_NE(spin, nullptr);
    EXPECT_TRUE(spin->isEnabled());
    EXPECT_EQ(spin->minimum(), 0);
    EXPECT_EQ(spin->maximum(), c.max);
    EXPECT_EQ(spin->value(), std::min(200, c.max));
    spin->setValue(300);  // clamps like the form's spinner
    EXPECT_EQ(spin->value(), c.max);
  }
  for (const RowButton& b : RowButtons()) {
    QToolButton* button = Get<QToolButton>(Q(b.name));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->icon().isNull()) << b.name;
  }
  for (const CaptionRule& rule : CaptionRules())
    EXPECT_NE(window_->Control(QString::fromStdString(rule.control)), nullptr) << rule.control;
  for (const char* menu : {"Load", "Save", "Loadp", "Savep", "Fix", "GL", "GS"})
    EXPECT_EQ(Get<QMenu>(menu)->actions().size(), 2) << menu;
  for (const QString& name : ButtonImageNames()) {
    const QPixmap image = ButtonImage(name);
    EXPECT_EQ(image.size(), QSize(32, 16)) << name.toStdString();
    // Two frames: the disabled one differs from the normal one.
    EXPECT_NE(image.copy(0, 0, 16, 16).toImage(), image.copy(16, 0, 16, 16).toImage());
  }
  for (const char* button : {"SpeedButton1", "SpeedButton2", "SpeedButton3", "SpeedButton7"})
    EXPECT_FALSE(Get<QToolButton>(button)->icon().isNull()) << button;
}

// In the room 1366x768 at 200 % leaves (683x384, less a title bar) the window fits: the model
// and type bar and the status stay in view and the pages scroll; on this test's screen nothing
// scrolls.
TEST_F(WindowTest, TheWindowFitsASmallScreen) {
  Prepare("");
  Start();
  auto* scroll = window_->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
  common::FitIntoArea(window_.get(), QRect(0, 0, 683, 384), QSize(0, 30));
  QApplication::processEvents();
  EXPECT_LE(window_->height(), 354);
  EXPECT_LE(window_->width(), 683);
  EXPECT_GE(window_->y(), 0);
  EXPECT_LE(window_->y() + window_->height(), 354);
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
  for (const char* name : {"Panel5", "Panel1"}) {
    QWidget* w = Get<QWidget>(name);
    const QRect at(w->mapTo(window_.get(), QPoint(0, 0)), w->size());
    EXPECT_TRUE(w->isVisible() && window_->rect().contains(at)) << name;
  }
}

TEST_F(WindowTest, FirstRunCreatesTheFoldersAndWritesTheOptions) {
  Prepare("", /*seed=*/false);
  fs::create_directories(home_ / "Language");
  fs::copy_file(fs::path(P2K_DIST_DIR) / "orvandel/Language/ENGLISH.INI", home_ / "Language/ENGLISH.INI");
  Start();
  EXPECT_EQ(Get<QComboBox>("ComboBox2")->currentText(), "Motorola AAB - GSM 1000 1394");
  EXPECT_EQ(Get<QComboBox>("ComboBox1")->currentIndex(), -1);
  for (const char* folder : {"Base", "Backups", "Temp"}) EXPECT_TRUE(fs::is_directory(home_ / folder)) << folder;
  EXPECT_EQ(Get<QComboBox>("LangList")->currentText(), "ENGLISH");
  EXPECT_EQ(Caption("SpeedButton1"), LangQ("S19"));
  WriteBytes(home_ / "Temp/left.bin", {1, 2, 3});
  Close();

  EXPECT_FALSE(fs::exists(home_ / "Temp"));
  // The first start's model 0 (C975, a type 3 phone) contradicts type 1: no
  // model is shown, and none is stored.
  const std::pair<const char*, const char*> expected[] = {
      {"LNG", "ENGLISH"}, {"BACKUPS", "Default"}, {"TYPE", "1"}, {"TYPECHOSEN", "0"},
      {"MODEL", "-1"},    {"MI", "0"},            {"GI", "0"}};
  for (const auto& [key, value] : expected) EXPECT_EQ(StoredOption(key), value) << key;
}

TEST_F(WindowTest, StoredChoicesComeBackAtStartAndAtApplySettings) {
  Prepare("");
  WriteOptions("TYPE=4\nMODEL=23\nMI=2\nGI=3\nLNG=ENGLISH\nBACKUPS=Default\n");
  Start();
  auto expectStored = [&] {
    EXPECT_EQ(Get<QComboBox>("ComboBox2")->currentIndex(), 4);
    EXPECT_EQ(Get<QComboBox>("ComboBox1")->currentIndex(), 23);
    EXPECT_EQ(Get<QTabWidget>("PageControl1")->currentIndex(), 2);
    EXPECT_EQ(Get<QTabWidget>("PageControl2")->currentIndex(), 3);
    EXPECT_TRUE(TabShown("TabSheet16"));
    EXPECT_FALSE(TabShown("TabSheet22"));
  };
  expectStored();

  // The person picks another model, tab and language, then applies the settings: the model and
  // its type stay chosen, the tabs return to the stored ones.
  Choose("ComboBox1", 40);
  EXPECT_EQ(Get<QComboBox>("ComboBox2")->currentIndex(), 6);
  Get<QTabWidget>("PageControl1")->setCurrentIndex(5);
  Choose("LangList", Get<QComboBox>("LangList")->findText("RUSSIAN"));
  Click("SpeedButton54");

  EXPECT_EQ(Get<QComboBox>("ComboBox2")->currentText(), QString::fromUtf8("Motorola BD0 -  2G 6592 0"));
  EXPECT_EQ(Get<QComboBox>("ComboBox1")->currentText(), "V6maxx");
  EXPECT_EQ(Get<QTabWidget>("PageControl1")->currentIndex(), 2);
  EXPECT_TRUE(TabShown("TabSheet22"));
  EXPECT_FALSE(TabShown("TabSheet16"));
  EXPECT_EQ(Caption("SpeedButton60"), QString::fromUtf8("Загрузить"));
  EXPECT_EQ(StoredOption("LNG"), "RUSSIAN");
  EXPECT_EQ(StoredOption("TYPE"), "6");
  EXPECT_EQ(StoredOption("TYPECHOSEN"), "1");
  Close();
  EXPECT_EQ(StoredOption("TYPE"), "6");
  EXPECT_EQ(StoredOption("TYPECHOSEN"), "1");
  EXPECT_EQ(StoredOption("MODEL"), "40");
  EXPECT_EQ(StoredOption("LNG"), "RUSSIAN");
}

TEST_F(WindowTest, ADetectedTypeSurvivesApplySettings) {
  Prepare("v3i");
  WriteOptions("TYPE=1\nMODEL=6\n");  // E398, type 1: a consistent pair, but not this phone's
  Start();
  Click("SpeedButton59");
  ASSERT_EQ(Get<QComboBox>("ComboBox2")->currentIndex(), 2);
  Click("SpeedButton54");
  EXPECT_EQ(Get<QComboBox>("ComboBox2")->currentIndex(), 2);
  EXPECT_EQ(Get<QComboBox>("ComboBox1")->currentText(), "V3i");
  EXPECT_FALSE(Get<QToolButton>("SpeedButton51")->isEnabled());
}

TEST_F(WindowTest, AnEmptyOtherFolderMeansTheDefaultBackupsFolder) {
  Prepare("");
  WriteOptions("BACKUPS=\n");
  Start();
  EXPECT_EQ(window_->CurrentBackupsFolder(), window_->Folders().backups);
}

TEST_F(WindowTest, ChoicesOutsideTheListsSelectNothing) {
  Prepare("");
  WriteOptions("TYPE=9\nMODEL=77\nBACKUPS=default\n");
  Start();
  EXPECT_EQ(Get<QComboBox>("ComboBox2")->currentIndex(), -1);
  EXPECT_EQ(Get<QComboBox>("ComboBox1")->currentIndex(), -1);
  // Without a type the audio-configuration pages show.
  EXPECT_TRUE(TabShown("TabSheet13"));
  EXPECT_TRUE(TabShown("TabSheet14"));
  EXPECT_FALSE(TabShown("TabSheet2"));
  EXPECT_FALSE(TabShown("TabSheet12"));
  // Only the exact word "Default" chooses the program's own Backups folder.
  EXPECT_TRUE(Get<QRadioButton>("RadioButton2")->isChecked());
  EXPECT_EQ(Get<QLineEdit>("Edit1")->text(), "default");
  Close();
  EXPECT_EQ(StoredOption("TYPE"), "-1");
  EXPECT_EQ(StoredOption("MODEL"), "-1");
  EXPECT_EQ(StoredOption("BACKUPS"), "default");
}

TEST_F(WindowTest, LanguageWhenNoFileCarriesTheStoredName) {
  struct Case {
    const char* what;
    std::vector<const char*> files;  // language files in the Language folder
    const char* selected;
    QString getCaption;
    const char* storedAtExit;
  };
  const Case cases[] = {
      // Names compare exactly: english.ini is not ENGLISH; the first file stands in, and the
      // stored name stays until the person picks a language.
      {"other letter case", {"english.ini"}, "english", "Get", "ENGLISH"},
      // No language file: the built-in captions stay and the stored name is kept.
      {"empty folder", {}, "", "get", "RUSSIAN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare("");
    fs::remove_all(home_ / "Language");
    fs::create_directories(home_ / "Language");
    for (const char* file : c.files)
      fs::copy_file(fs::path(P2K_DIST_DIR) / "orvandel/Language/ENGLISH.INI", home_ / "Language" / file);
    WriteOptions(std::string("LNG=") + (c.files.empty() ? "RUSSIAN" : "ENGLISH") + "\n");
    Start();
    EXPECT_EQ(Get<QComboBox>("LangList")->currentText(), c.selected);
    EXPECT_EQ(Caption("SpeedButton1"), c.getCaption);
    Close();
    EXPECT_EQ(StoredOption("LNG"), c.storedAtExit);
  }
}

TEST_F(WindowTest, CaptionsComeFromTheLanguageFile) {
  Prepare("v3i");
  // A language of its own: no "S3", and a few texts changed (one key in lower case).
  std::string text = "[LNG]\n";
  common::IniFile english;
  ASSERT_TRUE(english.Load(home_ / "Language/ENGLISH.INI"));
  for (std::string line : {"S4", "S19", "S35", "S59", "G1", "G4", "S44", "S63", "S100"}) {
    if (line == "S19") text += "s19=Fetch\n";
    else if (line == "S63") text += "S63=Value\n";
    else if (line == "S100") text += "S100=On\n";
    else text += line + "=" + english.Get("LNG", line).value() + "\n";
  }
  ASSERT_TRUE(common::WriteFileAtomically(home_ / "Language/CUSTOM.INI", text));
  WriteOptions("LNG=CUSTOM\n");
  Start();

  for (int i = 0; i < 8; ++i) {
    const QString value = QString("Value %1").arg(i);
    for (int first : {12, 124, 146, 160}) EXPECT_EQ(Get<QLabel>(QString("Label%1").arg(first + i))->text(), value);
  }
  EXPECT_EQ(Get<QLabel>("Label7")->text(), "On [1]");
  EXPECT_EQ(Get<QLabel>("Label10")->text(), "On [2]");
  EXPECT_EQ(Caption("SpeedButton1"), "Fetch");
  EXPECT_EQ(Caption("SpeedButton60"), "Fetch");
  auto* tabs = Get<QTabWidget>("PageControl1");
  EXPECT_EQ(WithoutMnemonic(tabs->tabText(tabs->indexOf(Get<QWidget>("TabSheet12")))), LangQ("S35"));
  EXPECT_EQ(WithoutMnemonic(tabs->tabText(tabs->indexOf(Get<QWidget>("TabSheet2")))), "Gain_table");
  EXPECT_EQ(Get<QToolButton>("SpeedButton51")->toolTip(), LangQ("S59"));
  EXPECT_EQ(Get<QLabel>("Label105")->text(), LangQ("G1") + " , " + LangQ("G4"));
  EXPECT_EQ(Get<QLabel>("Label3")->text(), LangQ("S44") + " : 1.2.0.8");
  EXPECT_EQ(Get<QLabel>("Label21")->text(), "ERROR #74");

  // Without "S3" the link state reads "ERROR #74", in green while the phone is there.
  window_->StatusTick();
  QLabel* status = Get<QLabel>("XStatus");
  EXPECT_EQ(status->text(), "ERROR #74");
  EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor(16, 187, 9));
}

// A language file that cannot be used is named, another language stands in, and the stored
// choice stays; one picked that cannot be used is not stored either.
TEST_F(WindowTest, AnUnusableLanguageFileIsNamedAndNotStored) {
  Prepare("");
  const fs::path english = home_ / "Language/ENGLISH.INI";
  ASSERT_TRUE(common::WriteFileAtomically(english, std::string("\x89PNG garbage, no texts\n")));
  WriteOptions("LNG=ENGLISH\n");
  Start();
  EXPECT_EQ(Get<QComboBox>("LangList")->currentText(), "RUSSIAN");
  EXPECT_EQ(Caption("SpeedButton1"), QString::fromUtf8("Загрузить"));
  ASSERT_EQ(interaction_.boxes.size(), 1u);
  EXPECT_EQ(interaction_.boxes[0].text.toStdString(),
            "The language file " + english.string() +
                " cannot be used (it has no [LNG] section of texts). The captions are in RUSSIAN "
                "until another language is chosen on the Settings page.");
  // Picked and applied, it is refused again and not stored.
  Choose("LangList", Get<QComboBox>("LangList")->findText("ENGLISH"));
  interaction_.boxes.clear();
  Click("SpeedButton54");
  ASSERT_FALSE(interaction_.boxes.empty());
  EXPECT_TRUE(interaction_.boxes[0].text.contains("The language stays as it was"));
  Close();
  EXPECT_EQ(StoredOption("LNG"), "ENGLISH");
}

// Rescue copies an earlier run left are listed at start with the commands that put them back,
// and so is a stored type that cannot be read.
TEST_F(WindowTest, TheStartListsLeftRescueCopiesAndUnreadableOptions) {
  Prepare("");
  common::SetCommandContext({"orvandel-cli", {"--home", home_.string()}});
  const common::RescueRequest request{"orvandel-cli", "gain_table", ".bin", "/a/gain_table.bin",
                                      "the gain table (/a/gain_table.bin)",
                                      [](const std::string& copy) {
                                        return std::vector<std::string>{"--type", "2", "put", "gain", copy};
                                      }};
  const auto copy = common::KeepRescueCopy({home_ / "Backups"}, request, std::vector<uint8_t>(1000, 7), nullptr);
  ASSERT_TRUE(copy);
  WriteOptions("TYPE=abc\n");
  Start();
  ASSERT_EQ(interaction_.boxes.size(), 1u);
  const QStringList lines = interaction_.boxes[0].text.split('\n');
  ASSERT_EQ(lines.size(), 4) << interaction_.boxes[0].text.toStdString();
  EXPECT_EQ(lines[0], "A rescue copy of phone data is left from an earlier run:");
  EXPECT_TRUE(lines[1].startsWith(QString::fromStdString("  " + copy->file.string() +
                                                         ": the gain table (/a/gain_table.bin) as it was on ")));
  EXPECT_EQ(lines[2].toStdString(), "    put it back with: orvandel-cli --home " + home_.string() +
                                        " --type 2 put gain " + copy->file.string());
  EXPECT_EQ(lines[3].toStdString(), (home_ / "Options.Ini").string() +
                                        ": TYPE=abc is no phone type (0 to 6); no type is chosen "
                                        "until one is chosen or detected.");
  EXPECT_EQ(Get<QComboBox>("ComboBox2")->currentIndex(), -1);
}

// Every caption of the main window that shows at the same time as another has an access key
// of its own: the main tabs, the top and status bars, and each page's buttons and tabs.
TEST_F(WindowTest, CaptionsShownTogetherHaveTheirOwnAccessKeys) {
  for (const char* language : {"ENGLISH", "RUSSIAN"}) {
    SCOPED_TRACE(language);
    Prepare("");
    WriteOptions(std::string("LNG=") + language + "\n");
    Start();
    auto key = [](const QString& text) {
      const QString bare = WithoutMnemonic(text);
      const qsizetype at = text.indexOf('&');
      return bare == text || at < 0 ? QChar() : text[at + 1].toLower();
    };
    QStringList always;
    auto* pages = Get<QTabWidget>("PageControl1");
    for (int i = 0; i < pages->count(); ++i)
      if (pages->isTabVisible(i)) always << pages->tabText(i);
    for (const char* name : {"SpeedButton59", "SpeedButton3", "SpeedButton7"})
      always << Get<QAbstractButton>(name)->text();
    always << Get<QLabel>("Label90")->text();
    for (int i = 0; i < pages->count(); ++i) {
      SCOPED_TRACE(WithoutMnemonic(pages->tabText(i)).toStdString());
      QStringList shown = always;
      for (QAbstractButton* b : pages->widget(i)->findChildren<QAbstractButton*>())
        if (!b->text().isEmpty() && !qobject_cast<QTabBar*>(b->parentWidget())) shown << b->text();
      // The tabs that show: of the audio configuration, those of one sub-page.
      for (QTabWidget* tabs : pages->widget(i)->findChildren<QTabWidget*>()) {
        if (tabs->parentWidget() && !tabs->isVisibleTo(pages->widget(i)) &&
            tabs->objectName() != "PageControl2" && tabs->objectName() != "PageControl3")
          continue;
        for (int t = 0; t < tabs->count(); ++t)
          if (tabs->isTabVisible(t)) shown << tabs->tabText(t);
      }
      QSet<QChar> keys;
      for (const QString& text : shown) {
        const QChar k = key(text);
        if (WithoutMnemonic(text).contains(QRegularExpression("\\w{2}"))) {
          EXPECT_FALSE(k.isNull()) << text.toStdString();
        }
        if (k.isNull()) continue;
        EXPECT_FALSE(keys.contains(k)) << text.toStdString();
        keys.insert(k);
      }
    }
    Close();
  }
}

// The headers of the levels page name the bytes of their columns: column 1 the microphone
// gain of each step, column 2 its headset bytes.
TEST_F(WindowTest, TheLevelsHeadersNameTheirBytes) {
  Prepare("");
  Start();
  EXPECT_EQ(Get<QLabel>("Label48")->text(), "1: " + LangQ("G5"));
  EXPECT_EQ(Get<QLabel>("Label72")->text(), "2: " + LangQ("S53"));
  EXPECT_EQ(LangQ("S53"), "Headset");
  // The columns' buttons: MIC edits 904 + 2 x step, HDS the pair from 888 + 2 x step.
  EXPECT_EQ(FindRowButton("SpeedButton69")->offset, 904);
  EXPECT_EQ(FindRowButton("SpeedButton68")->offset, 888);
}

// Access keys: each text a key of its own, word starts first, then other letters, then digits;
// "&&" stays a literal ampersand; a text gives up its first choice when another has no other.
TEST(AccessKeys, EachTextGetsAKeyOfItsOwn) {
  struct Case {
    QStringList texts;
    QString taken;  // keys already in use
    QStringList keyed;
  };
  const Case cases[] = {
      {{"Get", "Save", "Hex"}, "", {"&Get", "&Save", "&Hex"}},
      {{"Get", "Gain"}, "", {"&Get", "G&ain"}},
      {{"Save as", "Set"}, "", {"&Save as", "S&et"}},
      {{"Restore", "Restart"}, "r", {"R&estore", "Re&start"}},
      {{"Ea", "E"}, "", {"E&a", "&E"}},  // "Ea" yields its first key to a text without another
      {{"5156", "6132"}, "", {"&5156", "&6132"}},
      {{"Salt && pepper"}, "s", {"Salt && &pepper"}},
      {{"G&et"}, "", {"&Get"}},  // an old key is dropped before the new one is chosen
      {{"abc"}, "abc", {"abc"}},
      {{QString::fromUtf8("Загрузить"), QString::fromUtf8("Записать")}, "",
       {QString::fromUtf8("&Загрузить"), QString::fromUtf8("З&аписать")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts.join("|").toStdString());
    QSet<QChar> taken;
    for (QChar k : c.taken) taken.insert(k);
    EXPECT_EQ(AssignMnemonics(c.texts, taken), c.keyed);
  }
  EXPECT_EQ(WithoutMnemonic("Salt && &pepper"), "Salt && pepper");
  // Equal texts of controls never shown together share a key.
  QSet<QChar> taken;
  EXPECT_EQ(AssignMnemonics({"Presets", "Phone", "Presets"}, taken, true),
            (QStringList{"&Presets", "P&hone", "&Presets"}));
}

TEST_F(WindowTest, TheStatusTickShowsTheLinkState) {
  Prepare("v3i");
  Start();
  QLabel* status = Get<QLabel>("XStatus");
  EXPECT_EQ(window_->StatusTimer()->interval(), 1000);
  // The timer runs on its own.
  ASSERT_TRUE(orvandel::testing::LibraryRig::WaitFor([&] {
    QApplication::processEvents();
    return !status->text().isEmpty();
  }, 3000));
  EXPECT_EQ(status->text(), LangQ("S3"));
  EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor(16, 187, 9));
  EXPECT_TRUE(status->font().bold());

  rig_->phone->Unplug();
  ASSERT_TRUE(orvandel::testing::LibraryRig::WaitFor([&] { return !window_->Api().IsPhoneConnected(); }));
  window_->StatusTick();
  EXPECT_EQ(status->text(), LangQ("S4"));
  EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

// The program as a person starts it, from the built program folder.
class ProgramTest : public TunerWindowTest {
 protected:
  QProcess* Run(const QStringList& extra) {
    auto* process = new QProcess;
    process->setProgram(QString::fromStdString((fs::path(P2K_DIST_DIR) / "orvandel/orvandel").string()));
    QStringList args{"--home", QString::fromStdString(home_.string()), "--device",
                     QString::fromStdString("virtual:" + rig_->phoneDir.string())};
    process->setArguments(args + extra);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process->setProcessEnvironment(env);
    process->start();
    return process;
  }
};

TEST_F(ProgramTest, SigtermRunsTheExitSequence) {
  Prepare("v3i");
  std::unique_ptr<QProcess> process(Run({}));
  ASSERT_TRUE(process->waitForStarted(10000));
  // Temp is made by the start-up, after the signal handlers are in place.
  ASSERT_TRUE(orvandel::testing::LibraryRig::WaitFor([&] { return fs::exists(home_ / "Temp"); }, 20000));
  ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
  ASSERT_TRUE(process->waitForFinished(20000));
  EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process->exitCode(), 0);
  EXPECT_FALSE(fs::exists(home_ / "Temp"));
  EXPECT_EQ(StoredOption("LNG"), "ENGLISH");
  EXPECT_EQ(StoredOption("TYPECHOSEN"), "0");  // found or left, never chosen by hand
}

TEST_F(ProgramTest, ScreenshotRendersTheWindow) {
  Prepare("v3i");
  const fs::path png = rig_->dir / "window.png";
  std::unique_ptr<QProcess> process(Run({"--screenshot", QString::fromStdString(png.string())}));
  ASSERT_TRUE(process->waitForFinished(30000));
  EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
  const QImage image(QString::fromStdString(png.string()));
  ASSERT_EQ(image.size(), QSize(683, 611));
  // The picture shows the window as it is: the link state of the attached phone in green in
  // the status bar at the bottom, the table page's controls above it.
  auto countColour = [&](int top, int bottom, QColor colour) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) == colour) ++n;
    return n;
  };
  EXPECT_GT(countColour(image.height() - 40, image.height(), QColor(16, 187, 9)), 20);
  EXPECT_EQ(countColour(0, image.height() - 40, QColor(16, 187, 9)), 0);
  QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
  int dark = 0;
  for (int y = 60; y < image.height() - 40; ++y)
    for (int x = 0; x < image.width(); ++x) dark += qGray(gray.pixel(x, y)) < 80;
  EXPECT_GT(dark, 500);  // captions and values, not an empty frame
}

TEST_F(ProgramTest, AHomeThatDoesNotExistIsAUsageError) {
  Prepare("v3i");
  auto* process = new QProcess;
  std::unique_ptr<QProcess> owner(process);
  process->setProgram(QString::fromStdString((fs::path(P2K_DIST_DIR) / "orvandel/orvandel").string()));
  const fs::path missing = rig_->dir / "no-such-home";
  process->setArguments({"--home", QString::fromStdString(missing.string()), "--screenshot",
                         QString::fromStdString((rig_->dir / "x.png").string())});
  process->start();
  ASSERT_TRUE(process->waitForFinished(30000));
  EXPECT_EQ(process->exitCode(), 2);
  EXPECT_FALSE(fs::exists(missing));
}

// --describe: what the window shows, with the name a screen reader reads for each control.
TEST_F(ProgramTest, DescribeGivesEveryControlItsName) {
  Prepare("v3i");
  std::unique_ptr<QProcess> process(Run({"--describe"}));
  ASSERT_TRUE(process->waitForFinished(30000));
  EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
  const std::string out = process->readAllStandardOutput().toStdString();
  std::istringstream lines(out);
  int controls = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("control ", 0) != 0) continue;
    ++controls;
    const size_t open = line.find(" \"");
    ASSERT_NE(open, std::string::npos) << line;
    EXPECT_GT(line.size(), open + 3) << "no name: " << line;
  }
  EXPECT_GE(controls, 40) << out;
  for (const char* shown : {"Kestrabel 1.2.0.8\n", "status: [Phone connected]",
                            "page: Gain_table / Levels\n", " inside \"Step 0, Levels\"\n",
                            "control SpeedButton4 ", " \"Direct entry: Step 0\"\n"})
    EXPECT_NE(out.find(shown), std::string::npos) << shown << " not in:\n" << out;
}

}  // namespace
}  // namespace orvandel::gui::testing
