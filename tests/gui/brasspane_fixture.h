// A Brasspane main window on a temporary program folder and a copy of an example phone, the way
// the program starts, but with message boxes answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <fstream>
#include <functional>
#include <memory>

#include "brasspane/app/features.h"
#include "brasspane/ui/main_window.h"
#include "tests/support/phone_rig.h"

namespace testsupport {

// Processes events until `done` holds or `ms` pass.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// Seeds a program folder from the built program folder (executables left out), with the seem
// lists and databases of the example phones over the shipped ones, as scripts/run-demo does.
inline std::filesystem::path SeedBrasspaneHome(const std::filesystem::path& home) {
  namespace fs = std::filesystem;
  fs::create_directories(home);
  const fs::path dist = fs::path(P2K_DIST_DIR) / "brasspane";
  for (const auto& entry : fs::directory_iterator(dist)) {
    const std::string name = entry.path().filename().string();
    if (name == "brasspane" || name == "brasspane-cli") continue;
    fs::copy(entry.path(), home / name, fs::copy_options::recursive);
  }
  for (const auto& entry : fs::directory_iterator(SourceDir() / "examples/brasspane-home"))
    if (entry.path().filename() != "README.md")
      fs::copy_file(entry.path(), home / entry.path().filename(), fs::copy_options::overwrite_existing);
  return home;
}

class BrasspaneWindowTest : public ::testing::Test {
 protected:
  // Starts the window on a copy of `example` ("v3i", "v3x"), or with no phone for "".
  void Start(const std::string& example = "v3i", bool waitForPhone = true) {
    namespace fs = std::filesystem;
    home_ = SeedBrasspaneHome(dir_ / "home");
    if (prepareHome_) prepareHome_(home_);
    // The desktop registration and the update check stay inside the test's folders.
    setenv("XDG_DATA_HOME", (dir_ / "xdg/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "xdg/config").c_str(), 1);
    setenv("BRASSPANE_UPDATE_SERVER", "", 1);  // no release check
    brasspane::StartOptions options;
    options.programFolder = home_;
    options.interactive = false;
    if (example.empty()) {
      fs::create_directories(dir_ / "nophone");
      options.device = "virtual:" + MakePhone(dir_ / "nophone", "standard").string();
      absentPhone_ = true;
    } else {
      phoneDir_ = CopyExamplePhone(example, dir_.path());
      options.device = "virtual:" + phoneDir_.string();
      if (usbPlug_) {  // the copy goes on the (emulated) USB bus instead
        usbPlug_(phoneDir_);
        options.device = "usb";
      }
    }
    if (absentPhone_) std::ofstream(dir_ / "nophone/phone/phone.ini", std::ios::app) << "mode=absent\n";
    window_ = std::make_unique<brasspane::MainWindow>(options);
    QObject::connect(window_.get(), &brasspane::MainWindow::PhoneAttachedChanged,
                     [this](bool attached) { attachedEvents_ += attached ? 1 : 0; });
    brasspane::InstallFeatures(*window_);
    ASSERT_TRUE(window_->StartUp());
    window_->show();
    // A replace, delete, pattern or seem write question that no script of the test answers
    // fails the test instead of waiting forever.
    auto* watchdog = new QTimer(window_.get());
    watchdog->setInterval(50);
    QObject::connect(watchdog, &QTimer::timeout, [this] {
      QWidget* w = QApplication::activeModalWidget();
      if (scripted_ || !w) return;
      const QString name = w->objectName();
      if (name != "replaceQuestion" && name != "deleteQuestion" && name != "markPattern" &&
          name != "listQuestion")
        return;
      ADD_FAILURE() << "a dialog no script answers: " << w->objectName().toStdString();
      w->close();
    });
    watchdog->start();
    if (waitForPhone && !example.empty()) {
      ASSERT_TRUE(WaitUntil([&] { return attachedEvents_ > 0; }));
    }
  }
  void TearDown() override {
    if (window_) {
      window_->close();
      window_.reset();
    }
  }
  std::string Msg(int i) const { return window_->Msg(i); }
  std::string StatusText(int part) const;
  QWidget* Control(int id) const { return window_->Control(id); }

  TempDir dir_{"brasspane_gui"};
  std::filesystem::path home_, phoneDir_;
  bool absentPhone_ = false;
  // Runs on the seeded program folder before the window starts (a .config of the test's own).
  std::function<void(const std::filesystem::path&)> prepareHome_;
  // When set, Start plugs the phone's copy in with it and starts the window on --device usb.
  std::function<void(const std::filesystem::path&)> usbPlug_;
  int attachedEvents_ = 0;
  bool scripted_ = false;  // a dialog script of the test answers the dialogs
  std::unique_ptr<brasspane::MainWindow> window_;
};

}  // namespace testsupport
