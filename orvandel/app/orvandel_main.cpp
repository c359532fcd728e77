// orvandel: the tuner's window.
//
//   orvandel [--device usb|virtual:DIR] [--home DIR] [--screenshot FILE] [--describe]
//
// --device chooses the phone for the phone-access library; --home the program folder (default:
// the executable's folder); --screenshot starts up, renders the window into a PNG file and ends;
// --describe starts up, prints what the window shows with a line per control and its accessible
// name, and ends (with --screenshot, after the picture).
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <iostream>
#include <string>
#include <vector>

#include "common/close_on_signal.h"
#include "common/connection_check_dialog.h"

#include <QMenuBar>
#include "common/progfolder.h"
#include "common/rescue.h"
#include "orvandel/gui/app_icon.h"
#include "orvandel/gui/interaction.h"
#include "orvandel/gui/main_window.h"
#include "orvandel/phone/linked_celvanta.h"

namespace {

constexpr const char* kUsage =
    "usage: orvandel [--device usb|virtual:DIR] [--home DIR] [--screenshot FILE] [--describe]\n";

void Settle(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
  }
  bool homeGiven = false;
  for (const std::string& a : args)
    if (a == "--home" || a.rfind("--home=", 0) == 0) homeGiven = true;
  const std::filesystem::path home = common::TakeProgramFolder(args, "orvandel");
  std::error_code ec;
  // A mistyped --home must not become a new, empty program folder.
  if (homeGiven && !std::filesystem::is_directory(home, ec)) {
    std::cerr << "orvandel: --home: no folder " << home.string() << "\n" << kUsage;
    return 2;
  }
  bool present = false;
  const std::string device = common::TakeOption(args, "device", &present);
  const bool deviceGiven = present;
  if (present) {
    const bool usb = device == "usb";
    const bool virt = device.rfind("virtual:", 0) == 0 && device.size() > 8;
    if (!usb && !virt) {
      std::cerr << "orvandel: --device takes usb or virtual:DIR\n" << kUsage;
      return 2;
    }
    // The phone-access library reads its device from the environment when it starts.
    ::setenv("P2K_DEVICE", device.c_str(), 1);
  }
  const std::string screenshot = common::TakeOption(args, "screenshot", &present);
  if (present && screenshot.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  bool describe = false;
  for (auto it = args.begin(); it != args.end(); ++it)
    if (*it == "--describe") {
      describe = true;
      args.erase(it);
      break;
    }
  if (!args.empty()) {
    std::cerr << "orvandel: unknown argument " << args.front() << "\n" << kUsage;
    return 2;
  }
  // The commands the window prints (to put a rescue copy back) reach the same program folder
  // and phone.
  common::CommandContext context{common::CommandBesideExecutable("orvandel-cli"), {}};
  if (homeGiven) context.options = {"--home", home.string()};
  if (deviceGiven && device != "usb") context.options.insert(context.options.end(), {"--device", device});
  common::SetCommandContext(context);
  const bool once = !screenshot.empty() || describe;  // start up, show, end
  if (once && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM") &&
      !qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");

  QApplication app(argc, argv);
  QApplication::setApplicationName(orvandel::gui::kApplicationTitle);
  QApplication::setWindowIcon(orvandel::ProgramIcon());

  // A screenshot run has nobody to answer a box: boxes go to stderr instead.
  orvandel::gui::DesktopInteraction interaction(nullptr, !once);
  orvandel::LinkedCelvanta library;
  orvandel::gui::MainWindow window(home, library, interaction);
  interaction.SetParent(&window);

  // SIGTERM and SIGINT close the window through its exit sequence (from the start-up on: a
  // signal that comes before the event loop runs is handled as soon as it does).
  common::CloseOnTerminateSignals(window);

  // Help > Check the phone connection: why a phone is or is not found.
  window.menuBar()->setAccessibleName("Main menu");
  QAction* check = window.menuBar()->addMenu("&Help")->addAction("Check the phone connection");
  check->setObjectName("checkConnection");
  QObject::connect(check, &QAction::triggered, &window,
                   [&window] { common::ShowConnectionCheck(&window); });

  window.StartUp();
  window.show();
  if (once) {
    // Give the library a moment to find the phone, then show the link state.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 3000 && !window.Api().IsPhoneReady()) Settle(50);
    window.StatusTick();
    // ... and why there is none, when there is none.
    timer.restart();
    while (timer.elapsed() < 3000 && window.LookingWhyNoPhone()) Settle(20);
    Settle(300);
    const bool ok = screenshot.empty() || window.SaveScreenshot(QString::fromStdString(screenshot));
    if (describe) std::cout << window.Describe() << std::flush;
    window.close();
    if (!ok) {
      std::cerr << "orvandel: cannot write " << screenshot << "\n";
      return 1;
    }
    return 0;
  }
  return app.exec();
}
