#include "brasspane/ui/desktop_ui.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include "brasspane/desktop/http_fetch.h"
#include "brasspane/desktop/update_check.h"
#include "brasspane/desktop/xdg_integration.h"
#include "brasspane/ui/about_window.h"
#include "brasspane/ui/images.h"
#include "brasspane/ui/main_window.h"
#include "brasspane/ui/options_window.h"
#include "brasspane/ui/package_window.h"
#include "common/progfolder.h"

namespace brasspane {
namespace fs = std::filesystem;

namespace {

void StartDetached(const fs::path& program) {
  QProcess::startDetached(QString::fromStdString(program.string()), {});
}

void RegisterWithDesktop(MainWindow& window) {
  const XdgFolders xdg = XdgFromEnvironment();
  // The program path is the running executable; its icon goes beside the desktop entry.
  const fs::path program = common::ExecutableFolder() / "brasspane";
  const fs::path icon = xdg.dataHome / "icons/hicolor/64x64/apps/brasspane.png";
  std::error_code ec;
  fs::create_directories(icon.parent_path(), ec);
  if (!fs::exists(icon, ec))
    images::ProgramIcon().pixmap(64, 64).save(QString::fromStdString(icon.string()), "PNG");
  RegisterFileTypes(xdg, program, icon);
  ApplyCompanionOption(xdg, window.ProgramFolder(), window.Config().UsePlugsentry(), 100,
                       StartDetached);
}

void CheckForUpdate(MainWindow& window) {
  UpdateCheckHooks hooks;
  hooks.fetch = [](const std::string& url) { return HttpGet(url, kUpdateFileLimit); };
  hooks.log = [&window](const std::string& line) { window.LogLine(line); };
  hooks.ask = [&window](const std::string& message) {
    return window.Ask(QString::fromUtf8(window.Msg(89).c_str()), QString::fromUtf8(message.c_str())) ==
           MainWindow::Answer::Yes;
  };
  hooks.open = [](const std::string& address) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
  };
  RunUpdateCheck(UpdateServer(), hooks);
}

}  // namespace

void InstallDesktopFeatures(MainWindow& window) {
  window.onShellIntegration = [&window] { RegisterWithDesktop(window); };
  window.onUpdateCheck = [&window] { CheckForUpdate(window); };
  window.onPackage = [&window](const std::string& argument) { RunPackageArgument(window, argument); };
  window.RegisterCommand(Command::Options, [&window] {
    OptionsWindow::Hooks hooks;
    hooks.companion = [&window](bool use) {
      ApplyCompanionOption(XdgFromEnvironment(), window.ProgramFolder(), use, 300, StartDetached);
    };
    hooks.changed = [&window] {
      window.Session().Log().SetPacketLogging(window.Config().PacketLogging());
    };
    hooks.rereadPhone = [&window] {
      window.Session().Transport().SetBatchSize(window.Config().ListBatchSize());
      if (!window.PhoneAttached()) return;
      for (int pane : {window.ActivePane(), window.OtherPane()})
        if (window.KindOf(pane) == PaneKind::Phone) {
          window.ReRead(pane);
          break;
        }
    };
    OptionsWindow options(window.Config(), window.Catalogue(), hooks, &window);
    options.exec();
  });
  window.RegisterCommand(Command::About, [&window] {
    AboutWindow about(&window);
    about.exec();
  });
}

}  // namespace brasspane
