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
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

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
  // Ranges and start values, as the form has them: the Master rows end at 10, 20, ... 80.
  struct Spin {
    const char* name;
    int max;
    int initial;
  };
  for (const Spin& c : {Spin{"RzSpinner2", 10, 0}, Spin{"RzSpinner5", 40, 0}, Spin{"RzSpinner9", 80, 0},
                        Spin{"RzSpinner10", 255, 0}, Spin{"RzSpinner35", 255, 0},
                        Spin{"RzSpinner34", 255, 0}, Spin{"RzSpinner55", 255, 54},
                        Spin{"RzSpinner73", 255, 0}}) {
    SCOPED_TRACE(c.name);
    QSpinBox* spin = Get<QSpinBox>(c.name);
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->minimum(), 0);
    EXPECT_EQ(spin->maximum(), c.max);
    EXPECT_EQ(spin->value(), c.initial);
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

TEST_F(WindowTest, FirstRunCreatesTheFoldersAndWritesTheOptions) {
  Prepare("", /*seed=*/false);
  fs::create_directories(home_ / "Language");
  fs::copy_file(fs::path(P2K_DIST_DIR) / "orvandel/Language/ENGLISH.INI", home_ / "Language/ENGLISH.INI");
  Start();
  EXPECT_EQ(Get<QComboBox>("ComboBox2")->currentText(), "Motorola AAB - GSM 1000 1394");
  EXPECT_EQ(Get<QComboBox>("ComboBox1")->currentIndex(), -1);
  for (const char* folder : {"Base", "Backups", "Temp"}) EXPECT_TRUE(fs::is_directory(home_ / folder)) << folder;
  EXPECT_EQ(Get<QComboBox>("LangList")->currentText(), "ENGLISH");
  EXPECT_EQ(Get<QToolButton>("SpeedButton1")->text(), LangQ("S19"));
  WriteBytes(home_ / "Temp/left.bin", {1, 2, 3});
  Close();

  EXPECT_FALSE(fs::exists(home_ / "Temp"));
  // The first start's model 0 (C975, a type 3 phone) contradicts type 1: no
  // model is shown, and none is stored.
  const std::pair<const char*, const char*> expected[] = {
      {"LNG", "ENGLISH"}, {"BACKUPS", "Default"}, {"TYPE", "1"},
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
  QComboBox* languages = Get<QComboBox>("LangList");
  languages->setCurrentIndex(languages->findText("RUSSIAN"));
  Click("SpeedButton54");

  EXPECT_EQ(Get<QComboBox>("ComboBox2")->currentText(), QString::fromUtf8("Motorola BD0 -  2G 6592 0"));
  EXPECT_EQ(Get<QComboBox>("ComboBox1")->currentText(), "V6maxx");
  EXPECT_EQ(Get<QTabWidget>("PageControl1")->currentIndex(), 2);
  EXPECT_TRUE(TabShown("TabSheet22"));
  EXPECT_FALSE(TabShown("TabSheet16"));
  EXPECT_EQ(Get<QToolButton>("SpeedButton60")->text(), QString::fromUtf8("Загрузить"));
  EXPECT_EQ(StoredOption("LNG"), "RUSSIAN");
  EXPECT_EQ(StoredOption("TYPE"), "6");
  Close();
  EXPECT_EQ(StoredOption("TYPE"), "6");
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
      // Names compare exactly: english.ini is not ENGLISH; the first file is taken instead.
      {"other letter case", {"english.ini"}, "english", "Get", "english"},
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
    EXPECT_EQ(Get<QToolButton>("SpeedButton1")->text(), c.getCaption);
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
  EXPECT_EQ(Get<QToolButton>("SpeedButton1")->text(), "Fetch");
  EXPECT_EQ(Get<QToolButton>("SpeedButton60")->text(), "Fetch");
  auto* tabs = Get<QTabWidget>("PageControl1");
  EXPECT_EQ(tabs->tabText(tabs->indexOf(Get<QWidget>("TabSheet12"))), LangQ("S35"));
  EXPECT_EQ(tabs->tabText(tabs->indexOf(Get<QWidget>("TabSheet2"))), "Gain_table");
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
  EXPECT_EQ(StoredOption("TYPE"), "1");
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
