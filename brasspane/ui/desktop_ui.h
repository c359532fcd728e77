// The desktop around Brasspane: file types and the companion at start-up, the update check, a
// package on the command line, the options and About windows.
#pragma once

namespace brasspane {

class MainWindow;
void InstallDesktopFeatures(MainWindow& window);

}  // namespace brasspane
