#include "brasspane/app/features.h"

#include "brasspane/ui/backup_ui.h"
#include "brasspane/ui/desktop_ui.h"
#include "brasspane/ui/file_commands.h"
#include "brasspane/ui/main_window.h"
#include "brasspane/ui/seem_tools.h"

namespace brasspane {

void InstallFeatures(MainWindow& window) {
  InstallDesktopFeatures(window);
  InstallSeemTools(window);
  InstallFileCommands(window);
  InstallBackupUi(window);
}

}  // namespace brasspane
