// Folders copied whole by the window: F5, a drop or a paste of a folder, in either direction,
// behind the wait window (closing it cancels the files not yet copied), with a summary of files,
// bytes and failures in the log. A copy into a folder of the same name that exists already would
// replace the files of the same names in it: the person is asked first, and No copies nothing.
#pragma once

#include <filesystem>

#include "brasspane/panes/pane_item.h"
#include "brasspane/transfers/tree_copy.h"

namespace brasspane {

class MainWindow;
class Pane;

// The phone folder of `item`, shown in `sourcePane`, into `targetFolder` / its name.
TreeCopySummary CopyPhoneFolderToLocal(MainWindow& window, const PaneItem& item,
                                       const Pane& sourcePane,
                                       const std::filesystem::path& targetFolder);
// The local folder into the phone folder of `targetPane` / its name.
TreeCopySummary CopyLocalFolderToPhone(MainWindow& window, const std::filesystem::path& localFolder,
                                       const Pane& targetPane);
// A local folder to the local folder `target` (made when missing).
TreeCopySummary CopyLocalFolder(MainWindow& window, const std::filesystem::path& source,
                                const std::filesystem::path& target);

}  // namespace brasspane
