// Folders copied whole by the window: F5, a drop or a paste of a folder, in either direction,
// behind the wait window (closing it cancels the files not yet copied), with a summary of files,
// bytes and failures in the log.
#pragma once

#include <filesystem>

#include "brasspane/panes/pane_item.h"
#include "brasspane/transfers/tree_copy.h"

namespace brasspane {

class MainWindow;

// The phone folder of `item`, shown in `sourcePane`, into `targetFolder` / its name.
TreeCopySummary CopyPhoneFolderToLocal(MainWindow& window, const PaneItem& item, int sourcePane,
                                       const std::filesystem::path& targetFolder);
// The local folder into the phone folder of `targetPane` / its name.
TreeCopySummary CopyLocalFolderToPhone(MainWindow& window, const std::filesystem::path& localFolder,
                                       int targetPane);

}  // namespace brasspane
