// Table editing in the tuner's window: get, edit and keep on the phone and in files, the size
// bounds, fix, detection and model choice, the per-row buttons and the hex view.
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <map>
#include <QToolButton>

#include "orvandel/gui/aux_windows.h"
#include "orvandel/gui/hex_editor.h"
#include "orvandel/workflows/table_workflows.h"
#include "p2k/codec.h"
#include "tests/gui/orvandel_fixture.h"

namespace orvandel::gui::testing {
namespace {

using TablesTest = TunerWindowTest;

TEST_F(TablesTest, AKeptValueChangesThatByteOnThePhoneAndNothingElse) {
  struct Case {
    const char* example;
    int type;
    const char* get;
    const char* keep;
    const char* spin;
    int offset;
    std::string phonePath;
  };
  const Case cases[] = {
      {"v3i", 2, "Phone1", "Phone2", "RzSpinner10", 13, kGain},
      {"v3i", 2, "N1", "N3", "RzSpinner31", 1233, kParam},
      {"v3x", 4, "P1", "P2", "RzSpinner59", 1461, kCfg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spin);
    Prepare(c.example);
    Start();
    Choose("ComboBox2", c.type);
    const std::vector<uint8_t> original = rig_->PhoneBytes(c.phonePath);
    Trigger(c.get);
    QSpinBox* spin = Get<QSpinBox>(c.spin);
    ASSERT_EQ(spin->value(), original[static_cast<size_t>(c.offset)]);
    const int changed = (spin->value() + 17) % 256;
    spin->setValue(changed);
    Trigger(c.keep);
    std::vector<uint8_t> expected = original;
    expected[static_cast<size_t>(c.offset)] = static_cast<uint8_t>(changed);
    EXPECT_EQ(rig_->PhoneBytes(c.phonePath), expected);
    EXPECT_TRUE(interaction_.boxes.empty()) << interaction_.BoxTexts().join("|").toStdString();
    // The status bar says that the phone holds the new table.
    EXPECT_TRUE(Get<QLabel>("XResult")->text().contains("read back, the phone holds the new table"))
        << Get<QLabel>("XResult")->text().toStdString();
    Close();
  }
}

// Each phone type on both example phones: Get and Save of every table page the type shows act
// only where the type's size is the phone's, and otherwise say why and leave the phone alone.
TEST_F(TablesTest, EveryTableKeepsItsSizeWhateverTheTypeChosen) {
  struct Case {
    const char* phone;
    int type;
    std::vector<std::pair<std::string, bool>> tables;  // phone path, fits
  };
  const Case cases[] = {
      {"v3i", 0, {{kGain, true}, {kParam, false}}},
      {"v3i", 1, {{kGain, true}, {kParam, false}}},
      {"v3i", 2, {{kGain, true}, {kParam, true}}},
      {"v3x", 2, {{kGain, false}, {kParam, false}}},
      {"v3x", 3, {{kCfg, false}}},
      {"v3x", 4, {{kCfg, true}}},
      {"v3x", 6, {{kCfg, false}}},
  };
  const std::map<std::string, std::pair<const char*, const char*>> items = {
      {kGain, {"Phone1", "Phone2"}}, {kParam, {"N1", "N3"}}, {kCfg, {"P1", "P2"}}};
  for (const Case& c : cases) {
    Prepare(c.phone);
    WriteOptions("TYPE=" + std::to_string(c.type) + "\nTYPECHOSEN=1\n");
    Start();
    for (const auto& [path, fits] : c.tables) {
      SCOPED_TRACE(std::string(c.phone) + " type " + std::to_string(c.type) + " " + path);
      interaction_.boxes.clear();
      const bool existed = fs::exists(rig_->PhoneFile(path));
      const std::vector<uint8_t> before = rig_->PhoneBytes(path);
      Trigger(items.at(path).first);
      Trigger(items.at(path).second);
      EXPECT_EQ(fs::exists(rig_->PhoneFile(path)), existed);
      EXPECT_EQ(rig_->PhoneBytes(path), before);
      if (fits) {
        EXPECT_TRUE(interaction_.boxes.empty()) << interaction_.BoxTexts().join("|").toStdString();
        EXPECT_TRUE(Get<QLabel>("XResult")->text().startsWith("Wrote "));
      } else {
        // Both refusals say what to do, none says "not connected".
        ASSERT_EQ(interaction_.boxes.size(), 2u) << interaction_.BoxTexts().join("|").toStdString();
        EXPECT_TRUE(interaction_.boxes[0].text.contains("Nothing was read or written"))
            << interaction_.boxes[0].text.toStdString();
        EXPECT_TRUE(interaction_.boxes[1].text.contains("Nothing was written"))
            << interaction_.boxes[1].text.toStdString();
        EXPECT_TRUE(interaction_.boxes[1].text.contains("Detect"));
      }
    }
    Close();
  }
}

TEST_F(TablesTest, AFailedPhoneReadShowsWhyAndLoadsNothing) {
  Prepare("v3i");
  Start();
  p2k::virt::Faults faults = rig_->phone->GetFaults();
  faults.refuseFsac = p2k::kFsacRead;
  rig_->phone->SetFaults(faults);
  Trigger("Phone1");
  ASSERT_EQ(interaction_.boxes.size(), 1u);
  EXPECT_EQ(interaction_.boxes[0].text,
            "Cannot read /a/gain_table.bin from the phone: refused by the phone.");
  EXPECT_EQ(window_->Image(ImageId::Gain).Size(), 0u);
  // Nothing was brought: the field stays empty, not 0.
  EXPECT_FALSE(Get<QSpinBox>("RzSpinner10")->isEnabled());
  EXPECT_EQ(Get<QSpinBox>("RzSpinner10")->text().trimmed(), "");
}

TEST_F(TablesTest, WithoutAPhoneTheActionsShowTheirBoxes) {
  Prepare("");
  Start();
  Trigger("Phone1");
  Trigger("P1");
  Trigger("N5");
  ASSERT_EQ(interaction_.boxes.size(), 3u);
  EXPECT_EQ(interaction_.boxes[0].caption, "ERROR");
  EXPECT_EQ(interaction_.boxes[0].text, kNotConnectedBox);
  EXPECT_EQ(interaction_.boxes[1].text, kNoCompatibleBox);
  EXPECT_EQ(interaction_.boxes[2].text, kNotConnectedBox);
  // Detection says why it cannot act; the report keeps its content and says why in the status
  // bar; neither changes the type.
  Click("SpeedButton59");
  ASSERT_EQ(interaction_.boxes.size(), 4u);
  EXPECT_EQ(interaction_.boxes[3].text, kNotConnectedBox);
  Click("SpeedButton53");
  EXPECT_EQ(interaction_.boxes.size(), 4u);
  EXPECT_EQ(Get<QLabel>("XResult")->text(), "No phone is connected: the report stays as it was.");
  Click("SpeedButton7");
  EXPECT_EQ(Get<QLabel>("XResult")->text(), "No phone is connected: there is nothing to restart.");
  EXPECT_EQ(Get<QComboBox>("ComboBox2")->currentIndex(), 1);
}

TEST_F(TablesTest, AParamImageOf971BytesPassesThePhoneBoundButNotTheFileBound) {
  Prepare("v3i");
  Start();
  Choose("ComboBox2", 2);
  const fs::path file = rig_->dir / "short.bin";
  WriteBytes(file, testsupport::Pattern(971, 2));
  const std::vector<uint8_t> onPhone = rig_->PhoneBytes(kParam);

  interaction_.openFiles.push_back(QString::fromStdString(file.string()));
  Trigger("N2");
  EXPECT_EQ(interaction_.filters.back(), "Bin / Db (*.bin *.db)");
  EXPECT_EQ(window_->Image(ImageId::Param).Size(), 971u);
  // The five param bytes lie beyond 971 bytes: the fill stops at the first.
  EXPECT_EQ(interaction_.BoxTexts(), QStringList{"Data position/length out of data bounds"});

  Trigger("N3");  // to the phone: a table of another size than the phone's is not written
  EXPECT_EQ(interaction_.BoxTexts().back().toStdString(),
            file.string() + " holds 971 bytes, but the param table (/a/param_table.bin) of phone "
                            "type 2 (Motorola AAC - GSM 1000 3644) holds 3644 bytes. Nothing was written.");
  EXPECT_EQ(rig_->PhoneBytes(kParam), onPhone);

  interaction_.saveFiles.push_back(QString::fromStdString((rig_->dir / "out").string()));
  Trigger("N4");  // to a file: refused by the size check before the dialog
  EXPECT_EQ(interaction_.BoxTexts().back(), kNoDataBox);
  EXPECT_EQ(interaction_.saveFiles.size(), 1u);
}

TEST_F(TablesTest, WritingToAFileAddsBinToGainAndParamTables) {
  Prepare("v3x");
  WriteOptions("TYPE=4\n");
  Start();
  const fs::path gainFile = rig_->dir / "gain.bin";
  WriteBytes(gainFile, std::vector<uint8_t>(1000, 9));
  interaction_.openFiles.push_back(QString::fromStdString(gainFile.string()));
  Trigger("File1");
  interaction_.saveFiles.push_back(QString::fromStdString((rig_->dir / "x.bin").string()));
  Trigger("File2");
  EXPECT_FALSE(fs::exists(rig_->dir / "x.bin"));
  EXPECT_EQ(FileBytes(rig_->dir / "x.bin.bin"), window_->Image(ImageId::Gain).Bytes());

  const std::vector<uint8_t> cfg = rig_->PhoneBytes(kCfg);
  Trigger("P1");
  interaction_.saveFiles.push_back(QString::fromStdString((rig_->dir / "y.db").string()));
  Trigger("F2");
  EXPECT_EQ(FileBytes(rig_->dir / "y.db"), cfg);
  EXPECT_TRUE(interaction_.boxes.empty()) << interaction_.BoxTexts().join("|").toStdString();
}

TEST_F(TablesTest, FixWidensAFileAndThePhonesTable) {
  Prepare("v3i");
  WriteOptions("TYPE=1\nTYPECHOSEN=1\n");
  Start();
  EXPECT_TRUE(Get<QToolButton>("SpeedButton51")->isEnabled());
  const fs::path file = rig_->dir / "param_table.bin";
  const std::vector<uint8_t> source = testsupport::Pattern(1394, 4);
  std::vector<uint8_t> widened = source;
  widened.insert(widened.end(), 2250, 0);
  WriteBytes(file, source);
  interaction_.openFiles.push_back(QString::fromStdString(file.string()));
  Trigger("N6");
  EXPECT_EQ(interaction_.filters.back(), "param_table.bin (param_table.bin)");
  EXPECT_EQ(FileBytes(file), widened);
  EXPECT_EQ(Get<QLabel>("XResult")->text().toStdString(), file.string() + " widened to 3644 bytes.");
  EXPECT_FALSE(Get<QWidget>("Panel4")->isVisible());
  EXPECT_EQ(Get<QProgressBar>("pb")->maximum(), 3643);
  EXPECT_EQ(Get<QProgressBar>("pb")->value(), 0);

  const std::vector<uint8_t> narrow = testsupport::Pattern(1394, 6);
  std::vector<uint8_t> wide = narrow;
  wide.insert(wide.end(), 2250, 0);
  rig_->SetPhoneBytes(kParam, narrow);
  Trigger("N5");
  EXPECT_EQ(rig_->PhoneBytes(kParam), wide);
  EXPECT_TRUE(interaction_.boxes.empty()) << interaction_.BoxTexts().join("|").toStdString();
  // Fixed once, the table is not widened again: fix says why and changes nothing.
  Trigger("N5");
  EXPECT_EQ(rig_->PhoneBytes(kParam), wide);
  ASSERT_EQ(interaction_.boxes.size(), 1u);
  EXPECT_TRUE(interaction_.boxes[0].text.contains("holds 3644 bytes, but phone type 1"))
      << interaction_.boxes[0].text.toStdString();

  Choose("ComboBox2", 2);
  EXPECT_FALSE(Get<QToolButton>("SpeedButton51")->isEnabled());
}

void SetModelText(const fs::path& phone, const std::string& text) {
  std::vector<uint8_t> record(32, 0);
  record[0] = 1;
  for (size_t i = 0; i < text.size(); ++i) record[1 + 2 * i] = static_cast<uint8_t>(text[i]);
  ASSERT_TRUE(common::WriteFileAtomically(phone / "seems/0117_0001.seem", std::span<const uint8_t>(record)));
}

TEST_F(TablesTest, DetectionChoosesTypeAndModelFromThePhone) {
  struct Case {
    const char* what;
    const char* example;
    std::function<void(orvandel::testing::LibraryRig&)> change;
    int type;
    int model;
  };
  const Case cases[] = {
      {"V3i", "v3i", nullptr, 2, 22},
      {"V3x", "v3x", nullptr, 4, 23},
      // A gain table of 1000 bytes makes it a gain/param phone despite its audio configuration.
      {"all three tables", "v3i",
       [](auto& rig) {
         rig.SetPhoneBytes(kParam, testsupport::Pattern(1394, 1));
         rig.SetPhoneBytes(kCfg, testsupport::Pattern(6132, 1));
       },
       1, 22},
      // The list's C380 begins with a Cyrillic letter: no model is found, and the stored one
      // (of another type) is not left beside the type found.
      {"C380", "v3x", [](auto& rig) { SetModelText(rig.phoneDir, "C380"); }, 4, -1},
      // Nothing changes, and the person is told why.
      {"no type fits", "v3i", [](auto& rig) { rig.SetPhoneBytes(kParam, testsupport::Pattern(1400, 1)); },
       3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare(c.example);
    if (c.change) c.change(*rig_);
    WriteOptions("TYPE=3\nMODEL=5\nMI=5\n");  // E1070, a type 3 phone; the report page
    Start();
    Click("SpeedButton59");
    EXPECT_EQ(Get<QComboBox>("ComboBox2")->currentIndex(), c.type);
    EXPECT_EQ(Get<QComboBox>("ComboBox1")->currentIndex(), c.model);
    EXPECT_EQ(TabShown("TabSheet2"), c.type <= 2);
    EXPECT_EQ(TabShown("TabSheet13"), c.type > 2);
    QWidget* page = Get<QTabWidget>("PageControl1")->currentWidget();
    if (std::string(c.what) == "no type fits") {
      EXPECT_EQ(page->objectName(), "TabSheet11");
      ASSERT_EQ(interaction_.boxes.size(), 1u);
      EXPECT_TRUE(interaction_.boxes[0].text.contains("param table 1400"))
          << interaction_.boxes[0].text.toStdString();
    } else {
      // The window goes on to the tables found.
      EXPECT_EQ(page->objectName(), c.type <= 2 ? "TabSheet2" : "TabSheet13");
      EXPECT_TRUE(Get<QLabel>("XResult")->text().startsWith("Detected phone type " + QString::number(c.type)));
      EXPECT_TRUE(interaction_.boxes.empty());
    }
    if (c.type == 4) {
      EXPECT_TRUE(TabShown("TabSheet16"));
      EXPECT_FALSE(TabShown("TabSheet15"));
    }
    Close();
  }
}

TEST_F(TablesTest, ChoosingAModelChoosesItsTypeAndPages) {
  Prepare("");
  Start();
  Choose("ComboBox1", 40);  // V6maxx
  EXPECT_EQ(Get<QComboBox>("ComboBox2")->currentIndex(), 6);
  EXPECT_TRUE(TabShown("TabSheet22"));
  for (const char* hidden : {"TabSheet15", "TabSheet16", "TabSheet1", "TabSheet2", "TabSheet3", "TabSheet12"})
    EXPECT_FALSE(TabShown(hidden)) << hidden;
  EXPECT_TRUE(TabShown("TabSheet13"));
  EXPECT_TRUE(TabShown("TabSheet14"));
  EXPECT_FALSE(Get<QToolButton>("SpeedButton51")->isEnabled());

  Choose("ComboBox1", 35);  // the first model written with a Cyrillic letter
  EXPECT_EQ(Get<QComboBox>("ComboBox2")->currentIndex(), 1);
  EXPECT_TRUE(TabShown("TabSheet2"));
  EXPECT_FALSE(TabShown("TabSheet13"));
  EXPECT_TRUE(Get<QToolButton>("SpeedButton51")->isEnabled());
}

TEST_F(TablesTest, HdsButtonEntersBothBytesOfItsRow) {
  Prepare("v3i");
  Start();
  Trigger("Phone1");
  const TableImage& gain = window_->Image(ImageId::Gain);
  const int before888 = gain.GetByte(888), before889 = gain.GetByte(889);
  interaction_.inputs = {"256", "7"};
  Click("SpeedButton68");
  EXPECT_EQ(gain.GetByte(888), 0);
  EXPECT_EQ(gain.GetByte(889), 7);
  ASSERT_EQ(interaction_.inputBoxes.size(), 2u);
  EXPECT_EQ(interaction_.inputBoxes[0].caption, LangQ("S1"));
  EXPECT_EQ(interaction_.inputBoxes[0].prompt, LangQ("S2"));
  EXPECT_EQ(interaction_.inputBoxes[0].text, QString::number(before888));
  EXPECT_EQ(interaction_.inputBoxes[1].text, QString::number(before889));
}

TEST_F(TablesTest, ADirectEntryIsKeptByTheNextStore) {
  Prepare("v3i");
  Start();
  Click("SpeedButton27");  // no table yet: nothing is asked
  EXPECT_TRUE(interaction_.inputBoxes.empty());

  Trigger("Phone1");
  interaction_.inputs = {"99"};
  Click("SpeedButton27");  // byte 313, which RzSpinner20 shows
  EXPECT_EQ(Get<QSpinBox>("RzSpinner20")->value(), 99);
  Trigger("Phone2");
  EXPECT_EQ(rig_->PhoneBytes(kGain)[313], 99);

  const int byte16 = window_->Image(ImageId::Gain).GetByte(16);
  interaction_.inputs = {"abc"};
  Click("SpeedButton21");
  EXPECT_EQ(interaction_.BoxTexts(), QStringList{"'abc' is not a valid integer value"});
  EXPECT_EQ(window_->Image(ImageId::Gain).GetByte(16), byte16);
}

TEST_F(TablesTest, InfoButtonsShowTheirTexts) {
  Prepare("");
  Start();
  QString shown;
  interaction_.onModal = [&](QDialog& dialog) {
    auto* box = dynamic_cast<InfoBox*>(&dialog);
    EXPECT_NE(box, nullptr);
    if (box) shown = box->Text();
    return int(QDialog::Accepted);
  };
  Click("SpeedButton32");
  EXPECT_EQ(shown, LangQ("S136") + " <<< ONLY FOR V3i >>>");
  Click("SpeedButton11");
  EXPECT_EQ(shown, LangQ("S146"));
  Click("SpeedButton49");
  EXPECT_EQ(shown, LangQ("S143"));
}

TEST_F(TablesTest, TheHexViewChangesOnlyTheTableItWasOpenedFor) {
  Prepare("v3i");
  WriteOptions("TYPE=2\n");
  Start();
  Trigger("Phone1");
  Trigger("N1");
  const std::vector<uint8_t> gain = window_->Image(ImageId::Gain).Bytes();
  const int gainSpin = Get<QSpinBox>("RzSpinner10")->value();

  interaction_.onModal = [&](QDialog& dialog) {
    auto* view = dynamic_cast<HexView*>(&dialog);
    EXPECT_NE(view, nullptr);
    if (!view) return int(QDialog::Rejected);
    EXPECT_EQ(view->windowTitle(), "Hex: Param table (/a/param_table.bin)");
    EXPECT_EQ(view->FileName().toStdString(), (window_->Folders().temp / "hpo.binary").string());
    auto* label = view->findChild<QLabel*>("Label1");
    EXPECT_EQ(label->text(), "0000 [H]  /  0000 [D]");
    HexEditor* hex = view->Editor();
    hex->SetCursorPosition(10);
    EXPECT_EQ(label->text(), "000A[H]  /  10 [D]");
    hex->SetCursorPosition(1232);
    QTest::keyClicks(hex, "7f");
    EXPECT_TRUE(hex->IsChanged(1232));
    EXPECT_FALSE(hex->IsChanged(1233));
    EXPECT_EQ(label->text(), "04D1[H]  /  1233 [D]");
    // Bytes are overwritten, never removed.
    QTest::keyClick(hex, Qt::Key_Delete);
    QTest::keyClick(hex, Qt::Key_Backspace);
    EXPECT_EQ(hex->Data().size(), 3644);
    view->findChild<QToolButton*>("SpeedButton1")->click();
    return dialog.result();
  };
  Click("SpeedButton34");
  EXPECT_EQ(interaction_.modalRuns, 1);
  EXPECT_EQ(Get<QSpinBox>("RzSpinner30")->value(), 0x7F);
  EXPECT_EQ(window_->Image(ImageId::Param).GetByte(1232), 0x7F);
  EXPECT_EQ(window_->Image(ImageId::Gain).Bytes(), gain);
  EXPECT_EQ(Get<QSpinBox>("RzSpinner10")->value(), gainSpin);

  // Closed without Save, by Escape and by Ctrl+W typed in the bytes: the table stays as it is.
  for (const QKeyCombination key : {QKeyCombination(Qt::Key_Escape),
                                    QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
    SCOPED_TRACE(QKeySequence(key).toString().toStdString());
    interaction_.onModal = [&](QDialog& dialog) {
      auto* view = dynamic_cast<HexView*>(&dialog);
      EXPECT_EQ(view->windowTitle(), "Hex: Gain table (/a/gain_table.bin)");
      dialog.show();
      view->Editor()->SetByte(13, static_cast<uint8_t>(gain[13] ^ 0xFF));
      QTest::keyClick(view->Editor(), key.key(), key.keyboardModifiers());
      EXPECT_FALSE(dialog.isVisible());
      return dialog.result();
    };
    Click("SpeedButton8");
    EXPECT_EQ(window_->Image(ImageId::Gain).Bytes(), gain);
  }
  EXPECT_TRUE(interaction_.boxes.empty()) << interaction_.BoxTexts().join("|").toStdString();
}

TEST_F(TablesTest, GetAndKeptButtonsOpenTheirMenus) {
  Prepare("");
  Start();
  for (const auto& [button, menu] : {std::pair{"SpeedButton1", "Load"}, std::pair{"SpeedButton2", "Save"},
                                      std::pair{"SpeedButton5", "Loadp"}, std::pair{"SpeedButton62", "GS"}}) {
    Click(button);
    QMenu* popup = Get<QMenu>(menu);
    EXPECT_TRUE(popup->isVisible()) << menu;
    popup->hide();
  }
}

// A type nobody chose is found from the phone's tables at the first attachment (by the status
// tick that sees the phone ready); one chosen by hand stands.
TEST_F(TablesTest, TheTypeIsFoundAtTheFirstAttachmentUnlessChosenByHand) {
  struct Case {
    const char* options;
    int type;
    int model;
    const char* chosen;  // TYPECHOSEN stored at exit
  };
  const Case cases[] = {
      {"TYPE=1\nMODEL=6\n", 2, 22, "0"},  // what an exit stored for this V3i: found anew
      {"", 2, 22, "0"},
      {"TYPE=1\nTYPECHOSEN=1\nMODEL=6\n", 1, 6, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Prepare("v3i");
    WriteOptions(c.options);
    window_ = std::make_unique<MainWindow>(home_, *rig_->functions, interaction_);
    window_->StartUp();
    EXPECT_EQ(Get<QComboBox>("ComboBox2")->currentIndex(), 1);  // stored, or the first start's
    ASSERT_TRUE(orvandel::testing::LibraryRig::WaitFor([&] { return window_->Api().IsPhoneReady(); }));
    window_->StatusTick();
    EXPECT_EQ(Get<QComboBox>("ComboBox2")->currentIndex(), c.type);
    EXPECT_EQ(Get<QComboBox>("ComboBox1")->currentIndex(), c.model);
    if (c.type == 2) {
      EXPECT_EQ(Get<QLabel>("XResult")->text(),
                "Detected phone type 2 (Motorola AAC - GSM 1000 3644), model V3i from the phone's tables.");
    }
    EXPECT_TRUE(interaction_.boxes.empty()) << interaction_.BoxTexts().join("|").toStdString();
    Close();
    EXPECT_EQ(StoredOption("TYPE"), std::to_string(c.type));
    EXPECT_EQ(StoredOption("TYPECHOSEN"), c.chosen);
  }
}

// Save > Phone says what it changes on the phone, field by field (old -> new, bytes no field
// shows by their offset), and writes nothing when the person says no.
TEST_F(TablesTest, SaveToThePhoneListsTheChangesAndAsks) {
  Prepare("v3i");
  Start();
  const std::vector<uint8_t> before = rig_->PhoneBytes(kGain);
  Trigger("Phone1");
  QSpinBox* ring = Get<QSpinBox>("RzSpinner10");
  const int newRing = (before[13] + 5) % 256;
  ring->setValue(newRing);
  interaction_.inputs.push_back(QString::number((before[920] + 1) % 256));
  Click("SpeedButton4");  // the MASTER byte of step 0: 920, which no field shows
  interaction_.answerYes = false;
  Trigger("Phone2");
  EXPECT_EQ(rig_->PhoneBytes(kGain), before);
  ASSERT_EQ(interaction_.questions.size(), 1u);
  const QString asked = interaction_.questions[0];
  EXPECT_TRUE(asked.startsWith("Write to the phone?")) << asked.toStdString();
  EXPECT_TRUE(asked.contains(QString::fromUtf8("Changes to the phone's the gain table (/a/gain_table.bin):")))
      << asked.toStdString();
  EXPECT_TRUE(asked.contains(QString::fromUtf8("Speaker / Ring: %1 \u2192 %2").arg(before[13]).arg(newRing)))
      << asked.toStdString();
  EXPECT_TRUE(asked.contains(QString::fromUtf8("byte 920: %1 \u2192 %2").arg(before[920]).arg((before[920] + 1) % 256)))
      << asked.toStdString();
  EXPECT_EQ(asked.count(QString::fromUtf8("\u2192")), 2);
  EXPECT_EQ(Get<QLabel>("XResult")->text(), "Nothing was written.");

  interaction_.answerYes = true;
  Trigger("Phone2");
  std::vector<uint8_t> expected = before;
  expected[13] = static_cast<uint8_t>(newRing);
  expected[920] = static_cast<uint8_t>((before[920] + 1) % 256);
  EXPECT_EQ(rig_->PhoneBytes(kGain), expected);
}

// After a fix the param page no longer shows the phone's table: Save to the phone refuses
// until the table is got again.
TEST_F(TablesTest, AfterAFixThePageMustBeGotAgainBeforeSave) {
  Prepare("v3i");
  rig_->SetPhoneBytes(kParam, testsupport::Pattern(1394, 8));
  Start();
  ASSERT_EQ(Get<QComboBox>("ComboBox2")->currentIndex(), 1);  // found at attachment
  Trigger("N1");
  ASSERT_EQ(window_->Image(ImageId::Param).Size(), 1394u);
  Trigger("N5");
  const std::vector<uint8_t> wide = rig_->PhoneBytes(kParam);
  ASSERT_EQ(wide.size(), 3644u);
  EXPECT_TRUE(window_->IsStale(ImageId::Param));
  Choose("ComboBox2", 2);
  Trigger("N3");
  EXPECT_EQ(rig_->PhoneBytes(kParam), wide);
  ASSERT_FALSE(interaction_.boxes.empty());
  EXPECT_TRUE(interaction_.boxes.back().text.startsWith(
      "Nothing was written: the param table (/a/param_table.bin) on the phone was changed"))
      << interaction_.boxes.back().text.toStdString();
  EXPECT_TRUE(interaction_.questions.empty());
  // Got again, it saves.
  Trigger("N1");
  EXPECT_FALSE(window_->IsStale(ImageId::Param));
  Get<QSpinBox>("RzSpinner30")->setValue(9);
  Trigger("N3");
  std::vector<uint8_t> expected = wide;
  expected[1232] = 9;
  EXPECT_EQ(rig_->PhoneBytes(kParam), expected);
}

// Tab goes down a page row by row (the field map lists the rows in another order).
TEST_F(TablesTest, TabGoesDownThePage) {
  Prepare("");
  Start();
  QWidget* page = Get<QWidget>("TabSheet5");  // "D", the speaker page
  std::vector<std::string> order;
  QWidget* w = Get<QSpinBox>("RzSpinner10");
  for (int steps = 0; steps < 200 && order.size() < 10; ++steps, w = w->nextInFocusChain())
    if (qobject_cast<QSpinBox*>(w) && page->isAncestorOf(w)) order.push_back(w->objectName().toStdString());
  EXPECT_EQ(order, (std::vector<std::string>{"RzSpinner10", "RzSpinner11", "RzSpinner12", "RzSpinner20",
                                             "RzSpinner14", "RzSpinner15", "RzSpinner16", "RzSpinner13",
                                             "RzSpinner19", "RzSpinner22"}));
}

// A long result in the status bar is shown whole at the window's own size: it wraps, and the
// bar is as tall as the text.
TEST_F(TablesTest, TheStatusTextIsShownWhole) {
  Prepare("v3i");
  rig_->SetPhoneBytes(kParam, testsupport::Pattern(1400, 1));  // no type fits: a long reason
  Start();
  QApplication::processEvents();
  auto* result = Get<QLabel>("XResult");
  const QString text = result->text();
  ASSERT_TRUE(text.startsWith("No phone type fits the phone's tables")) << text.toStdString();
  EXPECT_EQ(window_->size(), QSize(683, 611));
  const QFontMetrics metrics(result->font());
  EXPECT_GT(metrics.horizontalAdvance(text), result->width());  // longer than one line
  const QRect needed = metrics.boundingRect(QRect(0, 0, result->width(), 10000),
                                            Qt::TextWordWrap | Qt::AlignLeft, text);
  EXPECT_LE(needed.height(), result->contentsRect().height());
  EXPECT_LE(result->mapTo(window_.get(), QPoint(result->width(), result->height())).y(),
            window_->height());
}

}  // namespace
}  // namespace orvandel::gui::testing
