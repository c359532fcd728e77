// Moves and renames as the window runs them (File > Move, a drop with Shift, Shift+F6): the
// replace question is asked on the window's side before the move starts, the move runs behind
// the wait window (its Cancel stops a folder before the next file), and the log says what
// happened and which names exist.
#pragma once

#include <filesystem>
#include <string>

namespace brasspane {

class MainWindow;
struct TransferRun;

// A local file or folder to a local path.
void MoveLocalItem(MainWindow& window, const std::filesystem::path& from,
                   const std::filesystem::path& to, TransferRun& run);
// A local file or folder to a phone path.
void MoveLocalItemToPhone(MainWindow& window, const std::filesystem::path& from,
                          const std::string& to, TransferRun& run);
// A phone file or folder to a local path.
void MovePhoneItemToLocal(MainWindow& window, const std::string& from, bool folder,
                          const std::filesystem::path& to, TransferRun& run);
// A phone file or folder to another phone path (a rename, or a move between folders).
void MovePhoneItem(MainWindow& window, const std::string& from, bool folder, const std::string& to,
                   TransferRun& run);

}  // namespace brasspane
