// What a screen reader calls the controls of the main window, and the order in which the keyboard
// reaches them.
#pragma once

#include <QString>
#include <string>

namespace brasspane {

class MainWindow;

// The name of a pane's file table: its side and what it shows, from the pane's path
// ("Left pane: phone /a/mobile/skins", "Right pane: local folder /home/ann",
// "Left pane: seems of the phone", "Left pane: records of seem 0032").
QString PaneAccessibleName(int side, const std::string& pathText);

// Names the main window's controls from its control table: the source lists, path fields and
// Re-Read buttons by their pane's side, the log, the progress bar and the status bar. Buttons
// with a caption are read by it. Shift+Tab (Tab switches the panes) goes through the controls
// in the order of the layout: each pane's source list, path field and file table, then the log.
void NameMainWindowControls(MainWindow& window);

}  // namespace brasspane
