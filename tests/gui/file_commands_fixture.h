// A window with local folders and the virtual phone in its panes, whose dialogs and questions
// are answered by a script of the test.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QComboBox>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "brasspane/ui/file_commands.h"
#include "brasspane/ui/pane.h"
#include "common/files.h"
#include "p2k/virtual/virtual_bus.h"
#include "tests/gui/brasspane_fixture.h"

namespace testsupport {

class FileCommandsTest : public BrasspaneWindowTest {
 protected:
  using Path = std::filesystem::path;

  // A step of the dialog script: when the modal dialog `id` shows, `act` runs on it and then
  // the button `button` is clicked ("" closes the dialog with its close box).
  struct DialogStep {
    QString id;
    std::function<void(QWidget*)> act;
    QString button;
  };

  void StartWindow(const std::string& example = "v3i") {
    Start(example);
    if (HasFatalFailure()) return;
    window_->TakeMessages();  // those of the start (no .config in a fresh program folder)
    StartScript();
  }
  // Questions and dialogs are answered by the script from now on.
  void StartScript() {
    scripted_ = true;
    window_->SetQuestionHook([this](const QString& title, const QString& text) {
      questions_.emplace_back(title.toStdString(), text.toStdString());
      if (answers_.empty()) return brasspane::MainWindow::Answer::No;
      const bool yes = answers_.front();
      answers_.pop_front();
      return yes ? brasspane::MainWindow::Answer::Yes : brasspane::MainWindow::Answer::No;
    });
    script_ = new QTimer(window_.get());
    script_->setInterval(10);
    QObject::connect(script_, &QTimer::timeout, [this] { RunScript(); });
    script_->start();
  }

  void TearDown() override {
    unsetenv("BRASSPANE_HEX_EDITOR");
    unsetenv("BRASSPANE_VIEWER");
    unsetenv("BRASSPANE_EDITOR");
    BrasspaneWindowTest::TearDown();
  }

  // --- Panes -------------------------------------------------------------------------------
  Path Folder(const std::string& name) {
    const Path p = dir_ / name;
    std::filesystem::create_directories(p);
    return p;
  }
  void ShowLocal(int pane, const Path& folder) {
    ASSERT_TRUE(window_->PaneAt(pane).OpenLocalFolder(folder.string())) << folder;
  }
  // The person picks an entry of the pane's source list.
  void Choose(int pane, int entry) {
    QComboBox* list = window_->PaneAt(pane).SourceList();
    list->setCurrentIndex(entry);
    emit list->activated(entry);
  }
  void ShowPhone(int pane) { Choose(pane, 0); }  // "/a/"
  void ShowSeems(int pane, const std::string& seem = "") {
    Choose(pane, 4);
    if (!seem.empty()) OpenRow(pane, Row(pane, seem));
  }
  // The person selects a row and presses Enter on it.
  void OpenRow(int pane, int row) {
    brasspane::Pane& view = window_->PaneAt(pane);
    view.setFocus();
    view.clearSelection();
    view.setCurrentCell(row, 0);
    view.selectRow(row);
    QTest::keyClick(&view, Qt::Key_Return);
  }
  int Row(int pane, const std::string& name) const {
    const auto& items = window_->PaneAt(pane).Items();
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].name == name) return static_cast<int>(i);
    return -1;
  }
  bool Shows(int pane, const std::string& name) const { return Row(pane, name) >= 0; }
  // Selects the named rows of a pane and makes it the active pane.
  void Select(int pane, const std::vector<std::string>& names) {
    brasspane::Pane* view = &window_->PaneAt(pane);
    view->clearSelection();
    for (const std::string& name : names) {
      const int row = Row(pane, name);
      ASSERT_GE(row, 0) << name;
      view->selectionModel()->select(view->model()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    window_->SetActivePane(window_->PaneAt(pane));
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(&window_->Active(), key, mods);
  }

  // --- Files -------------------------------------------------------------------------------
  static std::string Text(const Path& file) {
    auto bytes = common::ReadWholeFile(file);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
  }
  static void Write(const Path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    ASSERT_TRUE(common::WriteFileAtomically(file, text));
  }
  Path PhoneFile(const std::string& phonePath) const {
    return phoneDir_ / "volumes" / phonePath.substr(1, 1) / phonePath.substr(3);
  }
  // A shell script as an outside program.
  Path Script(const std::string& name, const std::string& body) {
    const Path p = dir_ / name;
    Write(p, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p;
  }

  // --- Phone and log -----------------------------------------------------------------------
  std::shared_ptr<p2k::virt::VirtualPhone> Phone() {
    auto* bus = dynamic_cast<p2k::virt::VirtualBus*>(&window_->Session().Bus());
    return bus->Phones().front();
  }
  std::vector<std::string> CachedPaths() {
    std::vector<std::string> out;
    window_->Link().FileList().ForEachEntry(
        [&](const p2k::DirEntry& e) { out.emplace_back(e.path); });
    return out;
  }
  bool LogHas(const std::string& text) const {
    for (const auto& line : window_->Session().Log().Lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  brasspane::FileCommands* Commands() const {
    return window_->findChild<brasspane::FileCommands*>("fileCommands");
  }

  // --- The dialog script -------------------------------------------------------------------
  void OnDialog(const QString& id, std::function<void(QWidget*)> act = {},
                const QString& button = {}) {
    steps_.push_back({id, std::move(act), button});
  }
  // What a question dialog showed: the texts of its named labels (without the break points the
  // labels put into long paths), by object name, and its title.
  using Shown = std::map<std::string, std::string>;
  static Shown Texts(QWidget* w) {
    Shown shown{{"title", w->windowTitle().toStdString()}};
    for (QLabel* label : w->findChildren<QLabel*>())
      if (!label->objectName().isEmpty())
        shown[label->objectName().toStdString()] =
            QString(label->text()).remove(QChar(0x200B)).toStdString();
    return shown;
  }
  // Answers the next replace question ("replace", "skip", "replaceAll", "skipAll", "cancel") or
  // delete question ("delete", "cancel") with that button; what it showed goes to shown_.
  void OnReplace(const QString& button) {
    OnDialog("replaceQuestion", [this](QWidget* w) { shown_.push_back(Texts(w)); }, button);
  }
  void OnDelete(const QString& button) {
    OnDialog("deleteQuestion", [this](QWidget* w) { shown_.push_back(Texts(w)); }, button);
  }

  // Sets the text of an edit of the dialog and clicks OK.
  static std::function<void(QWidget*)> Type(const char* editId, const QString& text) {
    return [editId, text](QWidget* w) { w->findChild<QLineEdit*>(editId)->setText(text); };
  }
  void RunScript() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w->objectName() == "1700") {
      if (w && !steps_.empty() && steps_.front().id == "1700") Next(w);
      return;
    }
    if (const char* shots = std::getenv("BRASSPANE_DIALOG_SHOTS")) {
      // NAME.png, then NAME-2.png ... for the same dialog shown again.
      QString file = QString::fromLocal8Bit(shots) + "/" + w->objectName() + ".png";
      for (int n = 2; QFile::exists(file); ++n)
        file = QString::fromLocal8Bit(shots) + "/" + w->objectName() + "-" + QString::number(n) + ".png";
      w->grab().save(file);
    }
    if (steps_.empty() || steps_.front().id != w->objectName()) {
      unexpected_.push_back(w->objectName().toStdString());
      w->close();
      return;
    }
    Next(w);
  }
  void Next(QWidget* w) {
    DialogStep step = steps_.front();
    steps_.pop_front();
    if (step.act) step.act(w);
    if (step.button.isEmpty()) w->close();
    else w->findChild<QPushButton*>(step.button)->click();
  }

  std::deque<DialogStep> steps_;
  std::vector<std::string> unexpected_;  // dialogs that showed without a step for them
  std::deque<bool> answers_;             // Yes (true) or No to the next questions
  std::vector<std::pair<std::string, std::string>> questions_;  // title, text
  std::vector<Shown> shown_;  // what the replace and delete questions showed
  QTimer* script_ = nullptr;
};

}  // namespace testsupport
