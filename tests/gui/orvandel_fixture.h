// The tuner's main window on a temporary program folder and a virtual phone, with the person's
// answers scripted by the test.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QThread>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "common/files.h"
#include "common/ini.h"
#include "orvandel/gui/interaction.h"
#include "orvandel/gui/main_window.h"
#include "orvandel/gui/mnemonics.h"
#include "tests/orvandel/celvanta_rig.h"

namespace orvandel::gui::testing {

namespace fs = std::filesystem;
using orvandel::testing::kCfg;
using orvandel::testing::kGain;
using orvandel::testing::kParam;
using orvandel::testing::Part;

// Answers every question of the window from the test's script and records what was asked.
class ScriptedInteraction final : public Interaction {
 public:
  struct Box {
    QString caption;
    QString text;
    Icon icon;
  };
  struct InputBox {
    QString caption;
    QString prompt;
    QString text;
  };

  void Message(const QString& caption, const QString& text, Icon icon) override {
    boxes.push_back({caption, text, icon});
  }
  bool Question(const QString&, const QString& text) override {
    questions.push_back(text);
    return answerYes;
  }
  QString InputText(const QString& caption, const QString& prompt, const QString& text) override {
    inputBoxes.push_back({caption, prompt, text});
    if (inputs.empty()) return text;  // cancelled
    QString entered = inputs.front();
    inputs.pop_front();
    return entered;
  }
  std::optional<QString> OpenFileName(const QString& filter) override {
    filters.push_back(filter);
    return Next(openFiles);
  }
  std::optional<QString> SaveFileName() override { return Next(saveFiles); }
  int RunModal(QDialog& dialog) override {
    ++modalRuns;
    return onModal ? onModal(dialog) : QDialog::Rejected;
  }

  QStringList BoxTexts() const {
    QStringList texts;
    for (const Box& b : boxes) texts << b.text;
    return texts;
  }

  std::vector<Box> boxes;
  std::vector<QString> questions;
  bool answerYes = true;
  std::vector<InputBox> inputBoxes;
  std::deque<QString> inputs;
  std::vector<QString> filters;
  std::deque<QString> openFiles;
  std::deque<QString> saveFiles;
  std::function<int(QDialog&)> onModal;
  int modalRuns = 0;

 private:
  static std::optional<QString> Next(std::deque<QString>& queue) {
    if (queue.empty()) return std::nullopt;
    QString next = queue.front();
    queue.pop_front();
    return next;
  }
};

inline const QString kNotConnectedBox = QString::fromUtf8("Phone not connected\nТелефон не подключен");
inline const QString kNoCompatibleBox =
    QString::fromUtf8("Not connected or no-compatible phone\nНет подключения или несовместимый тип");
inline const QString kNoDataBox = QString::fromUtf8(
    "No data to save or file corrupt\nНет данных для сохранения или неверный файл");

class TunerWindowTest : public ::testing::Test {
 protected:
  // A phone from examples/phones ("" for none) and a program folder seeded with the built
  // program folder's data files. `seed` false leaves the program folder empty.
  void Prepare(const std::string& example, bool seed = true) {
    Close();
    interaction_ = ScriptedInteraction();
    rig_ = std::make_unique<orvandel::testing::LibraryRig>(example);
    phone_ = !example.empty();
    home_ = rig_->dir / "home";
    fs::create_directories(home_);
    if (!seed) return;
    const fs::path dist = fs::path(P2K_DIST_DIR) / "orvandel";
    for (const auto& entry : fs::directory_iterator(dist)) {
      const std::string name = entry.path().filename().string();
      if (name == "orvandel" || name == "orvandel-cli" || name == "libcelvanta.so" ||
          name == "Options.Ini" || name == "Temp")
        continue;
      fs::copy(entry.path(), home_ / name, fs::copy_options::recursive);
    }
  }
  void WriteOptions(const std::string& lines) {
    ASSERT_TRUE(common::WriteFileAtomically(home_ / "Options.Ini", "[OPT]\n" + lines));
  }
  // Creates the window and runs its start-up; waits for the phone when there is one, and lets
  // the window see it as its first status tick does (detection at the first attachment).
  void Start() {
    window_ = std::make_unique<MainWindow>(home_, *rig_->functions, interaction_);
    window_->StartUp();
    window_->show();
    if (phone_) {
      ASSERT_TRUE(orvandel::testing::LibraryRig::WaitFor([&] { return window_->Api().IsPhoneReady(); }));
      window_->DetectAtFirstAttach();
    }
  }
  void Close() {
    if (window_) window_->close();
    window_.reset();
  }
  void TearDown() override {
    Close();
    rig_.reset();
  }

  template <class T>
  T* Get(const QString& name) const {
    T* control = window_->Find<T>(name);
    EXPECT_NE(control, nullptr) << name.toStdString();
    return control;
  }
  void Click(const QString& button) { Get<QAbstractButton>(button)->click(); }
  // A caption as the person reads it (without the "&" of its access key).
  QString Caption(const QString& button) const {
    return WithoutMnemonic(Get<QAbstractButton>(button)->text());
  }
  void Trigger(const QString& item) { Get<QAction>(item)->trigger(); }
  // The person picks an entry of the type or model list.
  void Choose(const QString& combo, int index) {
    QComboBox* list = Get<QComboBox>(combo);
    list->setCurrentIndex(index);
    emit list->activated(index);
  }
  bool TabShown(const QString& page) const {
    QWidget* widget = window_->Find<QWidget>(page);
    auto* tabs = qobject_cast<QTabWidget*>(widget->parentWidget()->parentWidget());
    return tabs->isTabVisible(tabs->indexOf(widget));
  }
  std::string Lang(const char* key) const { return window_->GetLangText(key); }
  QString LangQ(const char* key) const { return QString::fromStdString(Lang(key)); }
  std::string StoredOption(const std::string& key) const {
    common::IniFile ini;
    ini.Load(home_ / "Options.Ini");
    return ini.Get("OPT", key).value_or("(missing)");
  }
  static std::vector<uint8_t> FileBytes(const fs::path& file) {
    return common::ReadWholeFile(file).value_or(std::vector<uint8_t>{});
  }
  static void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(common::WriteFileAtomically(file, std::span<const uint8_t>(bytes)));
  }

  std::unique_ptr<orvandel::testing::LibraryRig> rig_;
  bool phone_ = false;
  fs::path home_;
  ScriptedInteraction interaction_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace orvandel::gui::testing
