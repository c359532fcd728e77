#include "brasspane/app/gui_main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "brasspane/app/features.h"
#include "brasspane/ui/main_window.h"
#include "brasspane/ui/pane.h"
#include "common/close_on_signal.h"
#include "common/progfolder.h"

namespace brasspane {
namespace {

constexpr const char* kUsage =
    "usage: brasspane [--device usb|virtual:DIR] [--home DIR]\n"
    "                 [--screenshot FILE [--screenshot-panes LEFT,RIGHT] [--describe]] [PACKAGE]\n";

}  // namespace

int RunBrasspane(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  StartOptions options;
  options.programFolder = common::TakeProgramFolder(args, "brasspane");
  bool present = false;
  std::string device = common::TakeOption(args, "device", &present);
  if (present) options.device = device;
  options.screenshot = common::TakeOption(args, "screenshot", &present);
  if (present && options.screenshot.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  // Sources shown in the picture: "LEFT,RIGHT" source entries (0-3 phone volumes, 4 seems),
  // chosen once the phone is attached.
  const std::string panes = common::TakeOption(args, "screenshot-panes", &present);
  bool describe = false;
  for (auto it = args.begin(); it != args.end(); ++it)
    if (*it == "--describe") {
      describe = true;
      args.erase(it);
      break;
    }
  for (const auto& a : args)
    if (a.size() > 2 && a.rfind("--", 0) == 0) {
      std::cerr << "brasspane: unknown option " << a << "\n" << kUsage;
      return 2;
    }
  options.describe = describe;
  if (!args.empty()) options.packageArgument = args.front();
  // The window works in its program folder; paths given here are the caller's.
  for (std::string* path : {&options.screenshot, &options.packageArgument})
    if (!path->empty()) {
      std::error_code ec;
      const auto absolute = std::filesystem::absolute(*path, ec);
      if (!ec) *path = absolute.string();
    }
  // A screenshot run has nobody to answer a message box: boxes go to stderr instead.
  if (!options.screenshot.empty()) options.interactive = false;
  if (!options.screenshot.empty() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM") &&
      !qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");

  QApplication app(argc, argv);
  QApplication::setApplicationName("Brasspane");
  MainWindow window(options);
  InstallFeatures(window);
  if (!window.StartUp()) {
    // A screenshot of the package window is a success only when the picture was written.
    if (window.ExitCode() == 0 && !options.screenshot.empty() &&
        !options.packageArgument.empty() && !std::filesystem::exists(options.screenshot))
      return 1;
    return window.ExitCode();
  }

  // SIGTERM and SIGINT close the window through its close sequence.
  common::CloseOnTerminateSignals(window);

  window.show();
  if (!options.screenshot.empty()) {
    // Let the watch thread attach a phone and the window show what it learnt.
    bool informed = false;
    QObject::connect(&window, &MainWindow::PhoneAttachedChanged, [&informed] { informed = true; });
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 3000 && !informed) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
      QThread::msleep(20);
    }
    for (int i = 0; i < 20; ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
      QThread::msleep(20);
    }
    if (!panes.empty()) {
      const size_t comma = panes.find(',');
      const std::string left = panes.substr(0, comma);
      const std::string right = comma == std::string::npos ? "" : panes.substr(comma + 1);
      if (!right.empty()) window.PaneAt(1).SelectSource(std::atoi(right.c_str()));
      if (!left.empty()) window.PaneAt(0).SelectSource(std::atoi(left.c_str()));
      QApplication::processEvents();
    }
    const bool ok = window.SaveScreenshot(QString::fromStdString(options.screenshot));
    if (describe) std::cout << window.Describe();
    window.close();
    if (!ok) {
      std::cerr << "brasspane: cannot write " << options.screenshot << "\n";
      return 1;
    }
    return 0;
  }
  return app.exec();
}

}  // namespace brasspane
