// Presets, the phone report and the Backups folder in the tuner's window.
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "orvandel/gui/aux_windows.h"
#include "orvandel/presets/package.h"
#include "tests/gui/orvandel_fixture.h"

namespace orvandel::gui::testing {
namespace {

// Collects the entries directly inside one folder, without recursing, in whatever order
// directory_iterator yields them; callers here only check the count or read a lone entry, so that
// order never matters.
std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

using PresetsTest = TunerWindowTest;

TEST_F(PresetsTest, PresetsAreCreatedInTheChosenBackupsFolder) {
  struct Case {
    const char* example;
    int type;
    const char* create;
    const char* list;
    const char* memo;
    // Expected byte count of the created package: 4772 for the V3i case, which the ready-made
    // preset test lays out as a 128-byte head, 1000 gain bytes from offset 128 and 3644 param
    // bytes from 1128.
    uintmax_t size;
  };
  const Case cases[] = {
      {"v3i", 2, "SpeedButton56", "ListBox2", "Memo3", 4772},
      {"v3x", 4, "SpeedButton64", "ListBox3", "Memo5", 6260},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.create);
    Prepare(c.example);
    const fs::path other = rig_->dir / "other";
    fs::create_directories(other);
    // BACKUPS ends with '/', the same form the folder picker test shows the window storing for a
    // chosen folder.
    WriteOptions("TYPE=" + std::to_string(c.type) + "\nBACKUPS=" + other.string() + "/\n");
    Start();
    // RadioButton2 is the "Other" folder choice; a stored BACKUPS starts the window with it
    // checked.
    EXPECT_TRUE(Get<QRadioButton>("RadioButton2")->isChecked());
    Click(c.create);
    EXPECT_EQ(interaction_.BoxTexts(), QStringList{"Ok!"});
    // The success box has an empty caption, unlike the "ERROR" caption of the not-connected boxes.
    EXPECT_EQ(interaction_.boxes[0].caption, "");
    const std::vector<fs::path> created = FilesIn(other);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(fs::file_size(created[0]), c.size);
    // fs::is_empty throws on a missing path, so this also requires that home's Backups exists
    // after start-up.
    EXPECT_TRUE(fs::is_empty(home_ / "Backups"));

    QListWidget* list = Get<QListWidget>(c.list);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text().toStdString(), created[0].stem().string());
    // Selecting the row is what fills the memo, so the memo is read only after setCurrentRow.
    list->setCurrentRow(0);
    const QStringList info = Get<QPlainTextEdit>(c.memo)->toPlainText().split('\n');
    ASSERT_EQ(info.size(), 4);
    EXPECT_EQ(info[0], "Author: Kestrabel/2");
    // The V3x model text keeps a trailing space, as the phone report's model line does.
    EXPECT_EQ(info[1], c.type == 2 ? "Model: V3i" : "Model: V3x ");
    EXPECT_TRUE(info[2].startsWith("FW: "));
    EXPECT_EQ(info[3], "Info: made with Kestrabel");
    Close();
  }
}

// Example presets from the source tree, copied into a Backups or chosen folder by later tests.
const fs::path kExamplePresets = fs::path(P2K_SOURCE_DIR) / "examples/presets";

TEST_F(PresetsTest, TheProgramShipsNoReadyMadePresets) {
  Prepare("v3i");
  Start();
  // ListBox1 lists home's Base folder (the next test writes its presets there), and the seeded
  // program folder leaves it empty.
  EXPECT_EQ(Get<QListWidget>("ListBox1")->count(), 0);
  // Restore with nothing to restore says why.
  Click("SpeedButton9");
  // The refusal comes before any question, so answerYes is never consulted here.
  EXPECT_TRUE(interaction_.questions.empty());
  EXPECT_EQ(Get<QLabel>("XResult")->text(), "Choose a preset in the list first.");
}

TEST_F(PresetsTest, ReadyMadePresetsRestoreOnlyWhatFitsThePhone) {
  Prepare("v3i");
  // Two packages: 2522 bytes is 128 + 1000 + 1394, a param table too short for type 2, while 4772
  // is 128 + 1000 + 3644.
  const std::vector<uint8_t> shortPackage = testsupport::Pattern(2522, 8);
  const std::vector<uint8_t> fullPackage = testsupport::Pattern(4772, 9);
  fs::create_directories(home_ / "Base");
  WriteBytes(home_ / "Base/Short.MGP", shortPackage);
  WriteBytes(home_ / "Base/full.MGP", fullPackage);
  WriteOptions("TYPE=2\n");
  Start();

  QListWidget* base = Get<QListWidget>("ListBox1");
  QStringList names;
  for (int i = 0; i < base->count(); ++i) names << base->item(i)->text();
  // "full" comes before "Short" although 'S' sorts before 'f' by code, so the list's order ignores
  // case; the first row is selected at start.
  EXPECT_EQ(names, (QStringList{"full", "Short"}));
  EXPECT_EQ(base->currentRow(), 0);

  const std::vector<uint8_t> gain = rig_->PhoneBytes(kGain);
  const std::vector<uint8_t> param = rig_->PhoneBytes(kParam);
  base->setCurrentRow(1);
  EXPECT_FALSE(Get<QPlainTextEdit>("Memo2")->toPlainText().isEmpty());
  // Answered No: the question names the preset in quotes, and no box is shown and the phone is
  // left as it was.
  interaction_.answerYes = false;
  Click("SpeedButton9");
  ASSERT_EQ(interaction_.questions.size(), 1u);
  EXPECT_TRUE(interaction_.questions[0].contains("\"Short\""));
  EXPECT_EQ(rig_->PhoneBytes(kGain), gain);
  EXPECT_TRUE(interaction_.boxes.empty());

  // A 1394-byte param table does not fit the V3i's 3644 bytes: nothing is written.
  interaction_.answerYes = true;
  // With Yes the size check refuses, and both tables stay as read before the first click.
  Click("SpeedButton9");
  ASSERT_EQ(interaction_.boxes.size(), 1u);
  EXPECT_EQ(interaction_.boxes[0].text,
            "The preset Short.MGP holds a 1394-byte param table, but phone type 2 (Motorola AAC - "
            "GSM 1000 3644) uses 3644 bytes. Nothing was written.");
  EXPECT_EQ(rig_->PhoneBytes(kGain), gain);
  EXPECT_EQ(rig_->PhoneBytes(kParam), param);

  base->setCurrentRow(0);
  Click("SpeedButton9");
  EXPECT_EQ(interaction_.boxes.back().text, "Ok!");
  // Part(bytes, offset, length) slices the package: gain is the 1000 bytes after the 128-byte
  // head, param the 3644 that follow at 1128.
  EXPECT_EQ(rig_->PhoneBytes(kGain), Part(fullPackage, 128, 1000));
  EXPECT_EQ(rig_->PhoneBytes(kParam), Part(fullPackage, 1128, 3644));
  EXPECT_TRUE(Get<QLabel>("XResult")->text().contains("read back, the phone holds the new tables"));
}

// One's own presets, of both kinds: made from the phone, the phone's tables changed, the
// preset restored from its list.
TEST_F(PresetsTest, OwnPresetsOfBothKindsRestoreThePhonesTables) {
  struct Case {
    const char* example;
    int type;
    const char* create;
    const char* list;
    const char* restore;
    // Phone files a preset kind covers: gain and param for type 2, the audio cfg alone for type 4.
    std::vector<std::string> tables;
  };
  const Case cases[] = {
      {"v3i", 2, "SpeedButton56", "ListBox2", "SpeedButton44", {kGain, kParam}},
      {"v3x", 4, "SpeedButton64", "ListBox3", "SpeedButton65", {kCfg}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    Prepare(c.example);
    WriteOptions("TYPE=" + std::to_string(c.type) + "\n");
    Start();
    std::vector<std::vector<uint8_t>> before;
    for (const std::string& t : c.tables) before.push_back(rig_->PhoneBytes(t));
    Click(c.create);
    ASSERT_EQ(interaction_.BoxTexts(), QStringList{"Ok!"});
    for (size_t i = 0; i < c.tables.size(); ++i)
      rig_->SetPhoneBytes(c.tables[i], testsupport::Pattern(before[i].size(), 77));

    QListWidget* list = Get<QListWidget>(c.list);
    ASSERT_EQ(list->count(), 1);
    list->setCurrentRow(0);
    Click(c.restore);
    ASSERT_EQ(interaction_.questions.size(), 1u);
    // One "Ok!" from creating, one from restoring; the single question is answered Yes by default.
    EXPECT_EQ(interaction_.BoxTexts(), (QStringList{"Ok!", "Ok!"}));
    for (size_t i = 0; i < c.tables.size(); ++i) EXPECT_EQ(rig_->PhoneBytes(c.tables[i]), before[i]);
    EXPECT_TRUE(Get<QLabel>("XResult")->text().startsWith("Wrote "));
    Close();
  }
}

TEST_F(PresetsTest, DeleteAsksFirstAndNeedsASelection) {
  // No phone: listing and deleting presets are file operations and need none.
  Prepare("");
  fs::create_directories(home_ / "Backups");
  fs::copy_file(kExamplePresets / "Loud.MGP", home_ / "Backups/Mine.MGP");
  Start();
  QListWidget* list = Get<QListWidget>("ListBox2");
  ASSERT_EQ(list->count(), 1);
  // The list shows only the file's stem.
  EXPECT_EQ(list->item(0)->text(), "Mine");

  Click("SpeedButton50");  // nothing selected: nothing is asked or deleted, the status bar says why
  EXPECT_TRUE(interaction_.questions.empty());
  EXPECT_TRUE(interaction_.boxes.empty());
  EXPECT_EQ(Get<QLabel>("XResult")->text(), "Choose a preset in the list first.");
  EXPECT_TRUE(fs::exists(home_ / "Backups/Mine.MGP"));

  list->setCurrentRow(0);
  const QString info = Get<QPlainTextEdit>("Memo3")->toPlainText();
  EXPECT_TRUE(info.startsWith("Author: "));
  interaction_.answerYes = false;
  Click("SpeedButton50");
  ASSERT_EQ(interaction_.questions.size(), 1u);
  EXPECT_EQ(interaction_.questions[0], "Delete the preset \"Mine\"?");
  EXPECT_TRUE(fs::exists(home_ / "Backups/Mine.MGP"));

  interaction_.answerYes = true;
  Click("SpeedButton50");
  EXPECT_FALSE(fs::exists(home_ / "Backups/Mine.MGP"));
  EXPECT_EQ(list->count(), 0);
  // The description memo keeps its last text after the entry is gone.
  EXPECT_EQ(Get<QPlainTextEdit>("Memo3")->toPlainText(), info);
  EXPECT_TRUE(interaction_.boxes.empty());
}

TEST_F(PresetsTest, TheReportOfAType3Phone) {
  Prepare("v3x");
  // A 5156-byte cfg, which the report's last line gives back.
  rig_->SetPhoneBytes(kCfg, testsupport::Pattern(5156, 3));
  Start();
  Click("SpeedButton53");
  QPlainTextEdit* memo = Get<QPlainTextEdit>("GI");
  const QStringList lines = memo->toPlainText().split('\n');
  // Five lines; only the model, IMEI and cfg size lines are checked.
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[0], "Phone Model        : V3x ");
  EXPECT_TRUE(lines[3].startsWith("Phone IMEI Code    : "));
  EXPECT_EQ(lines[4], "Audio_Cfg Size     : 5156");
  // Monospaced, whatever font the machine gives for it: every glyph is as wide as another.
  const QFontMetrics metrics(memo->font());
  // Each listed glyph's advance is compared with 'x'; toLatin1 names the one that differs.
  for (QChar c : QString("Wi:.0M ")) EXPECT_EQ(metrics.horizontalAdvance(c), metrics.horizontalAdvance('x')) << c.toLatin1();
  EXPECT_EQ(memo->font().pixelSize(), 19);

  // An IMEI the phone does not give is said to be unreadable.
  EXPECT_NE(lines[3], "Phone IMEI Code    : 000000000000000");

  // Without the phone the report stays as it was.
  rig_->phone->Unplug();
  // Unplugging is not seen at once: wait until the API reports the phone gone before asking for
  // the report.
  ASSERT_TRUE(orvandel::testing::LibraryRig::WaitFor([&] { return !window_->Api().IsPhoneConnected(); }));
  Click("SpeedButton53");
  EXPECT_EQ(memo->toPlainText().split('\n'), lines);
}

TEST_F(PresetsTest, TheFolderPickerFillsTheOtherFolder) {
  Prepare("");
  Start();
  const fs::path chosen = rig_->dir / "chosen";
  fs::create_directories(chosen);
  // Answers the folder dialog: it checks that it is a FolderPicker, points it at chosen, presses
  // BitBtn1 and returns whatever result that click set.
  interaction_.onModal = [&](QDialog& dialog) {
    auto* picker = dynamic_cast<FolderPicker*>(&dialog);
    EXPECT_NE(picker, nullptr);
    if (!picker) return int(QDialog::Rejected);
    EXPECT_EQ(picker->windowTitle(), "Select Directory");
    picker->SetCurrentDirectory(QString::fromStdString(chosen.string()));
    picker->findChild<QPushButton*>("BitBtn1")->click();
    return dialog.result();
  };
  Click("SpeedButton52");
  // The chosen path comes back with a trailing '/', while RadioButton1 stays checked until the
  // test picks RadioButton2.
  EXPECT_EQ(Get<QLineEdit>("Edit1")->text().toStdString(), chosen.string() + "/");
  EXPECT_TRUE(Get<QRadioButton>("RadioButton1")->isChecked());

  // "Other" and Apply settings: the lists come from the chosen folder.
  fs::copy_file(kExamplePresets / "Loud.MGP", chosen / "Chosen.MGP");
  Get<QRadioButton>("RadioButton2")->setChecked(true);
  Click("SpeedButton54");
  EXPECT_EQ(window_->CurrentBackupsFolder().string(), chosen.string() + "/");
  ASSERT_EQ(Get<QListWidget>("ListBox2")->count(), 1);
  EXPECT_EQ(Get<QListWidget>("ListBox2")->item(0)->text(), "Chosen");
  // Apply also writes the folder to Options.Ini, which StoredOption reads back from disk.
  EXPECT_EQ(StoredOption("BACKUPS"), chosen.string() + "/");
}

// After a restore the pages show the preset's tables (the phone's now): a field changed and
// saved writes those values back with the one change, never the tables read before.
TEST_F(PresetsTest, ARestoreThenSaveKeepsTheRestoredTables) {
  Prepare("v3i");
  Start();
  // Start-up detection has already chosen type 2 for the v3i phone.
  ASSERT_EQ(Get<QComboBox>("ComboBox2")->currentIndex(), 2);  // found at attachment
  // Gets both tables so each page shows the phone's bytes before the restore.
  Trigger("Phone1");
  Trigger("N1");
  const std::vector<uint8_t> shownBefore = window_->Image(ImageId::Gain).Bytes();
  orvandel::PackageTables tables;
  tables.gain = testsupport::Pattern(1000, 91);
  // 1000 and 3644 bytes are type 2's gain and param sizes.
  tables.param = testsupport::Pattern(3644, 92);
  // Levels within the steps' ranges: a larger one would be shown, and saved, as its maximum.
  for (int step = 0; step < 8; ++step) tables.gain[static_cast<size_t>(937 + 2 * step)] = static_cast<uint8_t>(step + 3);
  fs::create_directories(home_ / "Backups");
  WriteBytes(home_ / "Backups/Bright.MGP",
             orvandel::BuildPackage(orvandel::PackageKind::GainParam, testsupport::Pattern(32, 1),
                                    {"Kestrabel/2", "V3i", "fw", "info"}, tables));
  Click("SpeedButton54");  // Apply settings lists the new preset
  QListWidget* list = Get<QListWidget>("ListBox2");
  ASSERT_EQ(list->count(), 1);
  list->setCurrentRow(0);
  Click("SpeedButton44");
  ASSERT_EQ(rig_->PhoneBytes(kGain), tables.gain);
  // Were the restored gain equal to what was shown, the page checks below could not tell a refresh
  // from no refresh.
  ASSERT_NE(shownBefore, tables.gain);
  // The pages and the hex view show the restored tables.
  EXPECT_EQ(window_->Image(ImageId::Gain).Bytes(), tables.gain);
  EXPECT_EQ(Get<QSpinBox>("RzSpinner10")->value(), tables.gain[13]);
  // RzSpinner30 shows param byte 1232.
  EXPECT_EQ(Get<QSpinBox>("RzSpinner30")->value(), tables.param[1232]);

  QSpinBox* ring = Get<QSpinBox>("RzSpinner10");
  // The modulo keeps the value a byte: 255 becomes 0.
  const int changed = (ring->value() + 1) % 256;
  ring->setValue(changed);
  // Drops the restore's question so that the next one holds only the save's.
  interaction_.questions.clear();
  Trigger("Phone2");
  std::vector<uint8_t> expected = tables.gain;
  expected[13] = static_cast<uint8_t>(changed);
  EXPECT_EQ(rig_->PhoneBytes(kGain), expected);
  EXPECT_EQ(rig_->PhoneBytes(kParam), tables.param);
  // The question before the write named the one change.
  ASSERT_EQ(interaction_.questions.size(), 1u);
  EXPECT_TRUE(interaction_.questions[0].contains(
      QString::fromUtf8("Speaker / Ring: %1 \u2192 %2").arg(tables.gain[13]).arg(changed)))
      << interaction_.questions[0].toStdString();
  // Exactly one arrow: only the ring byte differs from what the restore wrote.
  EXPECT_EQ(interaction_.questions[0].count(QString::fromUtf8("\u2192")), 1);
}

// Texts of a preset are shown escaped, in the list and in its description.
TEST_F(PresetsTest, PresetTextsAreShownEscaped) {
  Prepare("");
  std::vector<uint8_t> preset = testsupport::Pattern(4772, 9);
  // An escape sequence with ESC and BEL control bytes as the author text.
  const std::string author = "\x1b]0;x\x07";
  // Bytes 32 to 127 are cleared first so the author text is followed by zeros.
  std::fill(preset.begin() + 32, preset.begin() + 128, 0);
  std::copy(author.begin(), author.end(), preset.begin() + 32);
  fs::create_directories(home_ / "Backups");
  // The newline is part of the file name itself, which POSIX file systems allow.
  WriteBytes(home_ / "Backups" / "line\nbreak.MGP", preset);
  Start();
  QListWidget* list = Get<QListWidget>("ListBox2");
  ASSERT_EQ(list->count(), 1);
  // Control bytes appear as \x and two uppercase hex digits: newline 0A here, ESC 1B and BEL 07 in
  // the author line.
  EXPECT_EQ(list->item(0)->text(), "line\\x0Abreak");
  list->setCurrentRow(0);
  EXPECT_EQ(Get<QPlainTextEdit>("Memo3")->toPlainText().split('\n').at(0), "Author: \\x1B]0;x\\x07");
}

}  // namespace
}  // namespace orvandel::gui::testing
