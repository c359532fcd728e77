// Files dropped on a pane, and a file list pasted into one with Ctrl+V, go to that pane's drop
// action one by one, the last file first.
#pragma once

namespace brasspane {

class MainWindow;
class Transfers;

// Installs the handling on both panes of the window.
void InstallDropAndPaste(MainWindow& window, Transfers& transfers);

}  // namespace brasspane
