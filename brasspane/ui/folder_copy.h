// Folders copied whole by the window: F5, a drop or a paste of a folder, in either direction,
// behind the wait window (its Cancel stops before the next file), with a summary of files, bytes
// and failures in the log. A copy into a folder of the same name that exists already asks the
// replace question for each file it would replace before anything is copied; No keeps that file.
#pragma once

#include <filesystem>

#include "brasspane/panes/pane_item.h"
#include "brasspane/transfers/tree_copy.h"

namespace brasspane {

class MainWindow;
class Pane;
struct TransferRun;

// The phone folder of `item`, shown in `sourcePane`, into `targetFolder` / its name.
TreeCopySummary CopyPhoneFolderToLocal(MainWindow& window, const PaneItem& item,
                                       const Pane& sourcePane,
                                       const std::filesystem::path& targetFolder,
                                       TransferRun& run);
// The local folder into the phone folder of `targetPane` / its name.
TreeCopySummary CopyLocalFolderToPhone(MainWindow& window, const std::filesystem::path& localFolder,
                                       const Pane& targetPane, TransferRun& run);
// The same into the phone folder `phoneFolder` itself.
TreeCopySummary CopyLocalFolderToPhoneFolder(MainWindow& window,
                                             const std::filesystem::path& localFolder,
                                             const std::string& phoneFolder, TransferRun& run);
// A local folder to the local folder `target` (made when missing).
TreeCopySummary CopyLocalFolder(MainWindow& window, const std::filesystem::path& source,
                                const std::filesystem::path& target, TransferRun& run);
// One local file to a local path; asks before it replaces one. True when copied.
bool CopyOneLocalFile(MainWindow& window, const std::filesystem::path& source,
                      const std::filesystem::path& target, TransferRun& run);

}  // namespace brasspane
