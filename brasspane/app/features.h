// Installs the parts of the program that hook into the main window: commands, start-up steps.
#pragma once

namespace brasspane {

class MainWindow;
void InstallFeatures(MainWindow& window);

}  // namespace brasspane
