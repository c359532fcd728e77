/*
 * Wires desktop features into the main window: callbacks for shell integration, the update check
 * and a package argument, and the Options and About commands. Shell integration writes the program
 * icon into the XDG data folder when it is absent, registers the file types and applies the
 * companion option. The update check only runs when a release server is set, and starts
 * kUpdateCheckDelayMs after the window is shown, through a one-shot event filter if the window is
 * not yet visible. Its hooks hold a QPointer to the window, so fetches, log lines and questions do
 * nothing once the window is gone.
 */
#include "brasspane/ui/desktop_ui.h"

#include <unistd.h>

#include <QDesktopServices>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <QProcess>
#include <QUrl>

#include "brasspane/desktop/http_fetch.h"
#include "brasspane/desktop/update_check.h"
#include "brasspane/desktop/xdg_integration.h"
#include "brasspane/ui/about_window.h"
#include "brasspane/ui/images.h"
#include "brasspane/ui/main_window.h"
#include "brasspane/ui/pane.h"
#include "brasspane/ui/options_window.h"
#include "brasspane/ui/package_window.h"
#include "common/progfolder.h"

namespace brasspane {
namespace fs = std::filesystem;

namespace {

void StartDetached(const fs::path& program) {
  // Started with no arguments and not waited for.
  QProcess::startDetached(QString::fromStdString(program.string()), {});
}

void RegisterWithDesktop(MainWindow& window) {
  const XdgFolders xdg = XdgFromEnvironment();
  // The program path is the running executable; its icon goes beside the desktop entry.
  const fs::path program = common::ExecutableFolder() / "brasspane";
  const fs::path icon = xdg.dataHome / "icons/hicolor/64x64/apps/brasspane.png";
  std::error_code ec;
  // Errors are kept in ec and ignored; if the folder cannot be made, the save below fails quietly.
  fs::create_directories(icon.parent_path(), ec);
  // Only a missing icon is written, so an existing file is left as it is.
  if (!fs::exists(icon, ec))
    images::ProgramIcon().pixmap(64, 64).save(QString::fromStdString(icon.string()), "PNG");
  const XdgLog log = [&window](const std::string& line) { window.LogLine(line); };
  RegisterFileTypes(xdg, program, icon, log);
  // The companion follows the UsePlugsentry setting in the current configuration.
  ApplyCompanionOption(xdg, window.ProgramFolder(), window.Config().UsePlugsentry(), 100,
                       StartDetached, log);
}

// The release check begins this long after the window is shown: the first seconds belong to the
// window and the phone, and the check is never urgent.
constexpr int kUpdateCheckDelayMs = 2000;

// Calls `start` once the window is on the screen.
class WhenShown : public QObject {
 public:
  // Parented to the window, so it is destroyed with the window if the window is never shown.
  WhenShown(QWidget* window, std::function<void()> start)
      : QObject(window), start_(std::move(start)) {
    window->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && start_) {
      // Well after the show: the check never holds up the first picture or the phone's listing.
      QTimer::singleShot(kUpdateCheckDelayMs, parent(), std::move(start_));
      start_ = nullptr;
      // deleteLater, because the object is still inside its own event filter.
      deleteLater();
    }
    // The event is always passed on; the filter never consumes it.
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> start_;
};

void CheckForUpdate(MainWindow& window) {
  UpdateCheckHooks hooks;
  // The guard becomes null when the window is destroyed, which turns every hook below into a
  // no-op.
  QPointer<MainWindow> guard(&window);
  hooks.fetch = [guard](const std::string& url, std::function<void(FetchResult)> done) {
    // The download is capped at kUpdateFileLimit.
    if (guard) FetchLimited(guard, url, kUpdateFileLimit, std::move(done));
  };
  hooks.log = [guard](const std::string& line) {
    if (guard) guard->LogLine(line);
  };
  hooks.ask = [guard](const std::string& message) {
    // False when the window is gone; otherwise true only for a Yes, with message 89 as the title.
    return guard && guard->Ask(QString::fromUtf8(guard->Msg(89).c_str()),
                               QString::fromUtf8(message.c_str())) == MainWindow::Answer::Yes;
  };
  hooks.open = [](const std::string& address) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
  };
  RunUpdateCheck(UpdateServer(), hooks);
}

void CheckForUpdateWhenShown(MainWindow& window) {
  if (UpdateServer().empty()) return;  // no release server: no check, no log line
  if (window.isVisible()) {
    // The window is already shown, so no filter is needed; the timer is tied to the window.
    QTimer::singleShot(kUpdateCheckDelayMs, &window, [&window] { CheckForUpdate(window); });
    return;
  }
  // Owns itself through its parent and deletes itself after the first show.
  new WhenShown(&window, [&window] { CheckForUpdate(window); });
}

}  // namespace

void InstallDesktopFeatures(MainWindow& window) {
  // These callbacks capture the window by reference and run later, when the window calls them.
  window.onShellIntegration = [&window] { RegisterWithDesktop(window); };
  window.onUpdateCheck = [&window] { CheckForUpdateWhenShown(window); };
  window.onPackage = [&window](const std::string& argument) { RunPackageArgument(window, argument); };
  window.RegisterCommand(Command::Options, [&window] {
    OptionsWindow::Hooks hooks;
    hooks.companion = [&window](bool use) {
      ApplyCompanionOption(XdgFromEnvironment(), window.ProgramFolder(), use, 300, StartDetached,
                           [&window](const std::string& line) { window.LogLine(line); });
    };
    {
      const fs::path companion = window.ProgramFolder() / kCompanionName;
      std::error_code ec;
      // Present only when the file is executable for this process and is a regular file.
      hooks.companionPresent =
          ::access(companion.c_str(), X_OK) == 0 && fs::is_regular_file(companion, ec);
    }
    hooks.changed = [&window] {
      // After an options change, packet logging is re-read from the configuration.
      window.Session().Log().SetPacketLogging(window.Config().PacketLogging());
    };
    hooks.rereadPhone = [&window] {
      // The batch size is applied even with no phone; then only the first phone pane, active
      // before other, is re-read.
      window.Session().Transport().SetBatchSize(window.Config().ListBatchSize());
      if (!window.PhoneAttached()) return;
      for (Pane* pane : {&window.Active(), &window.Other()})
        if (pane->Kind() == PaneKind::Phone) {
          pane->ReRead();
          break;
        }
    };
    OptionsWindow options(window.Config(), window.Catalogue(), hooks, &window);
    // Modal: the hooks run while the dialog is open.
    options.exec();
  });
  window.RegisterCommand(Command::About, [&window] {
    AboutWindow about(&window);
    about.exec();
  });
}

}  // namespace brasspane
