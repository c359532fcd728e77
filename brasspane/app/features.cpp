/*
 * Installs each feature set on the main window in a fixed order, then gives the menu bar's Help
 * menu an item that opens the connection check for the window.
 */
#include "brasspane/app/features.h"

#include "brasspane/ui/backup_ui.h"
#include "brasspane/ui/desktop_ui.h"
#include "brasspane/ui/file_commands.h"
#include "brasspane/ui/main_window.h"
#include "brasspane/ui/seem_tools.h"
#include "common/connection_check_dialog.h"

#include <QMenu>
#include <QMenuBar>

namespace brasspane {

void InstallFeatures(MainWindow& window) {
  InstallDesktopFeatures(window);
  InstallSeemTools(window);
  InstallFileCommands(window);
  InstallBackupUi(window);
  // Help > Check the phone connection: why a phone is or is not found.
  for (QAction* a : window.menuBar()->actions()) {
    // The menu is found by its exact title, ampersand included; a menu titled otherwise gets no
    // item.
    if (a->text() != "&Help" || !a->menu()) continue;
    QAction* check = a->menu()->addAction("Check the phone connection");
    check->setObjectName("checkConnection");
    QObject::connect(check, &QAction::triggered, &window,
                     [&window] { common::ShowConnectionCheck(&window); });
  }
}

}  // namespace brasspane
