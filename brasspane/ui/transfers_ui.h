// The transfers as the window runs them: downloads and uploads behind the wait window, dropped
// and pasted files, seem records as ".seem" files, and the outside programs that show or edit a
// copied file.
#pragma once

#include <QUrl>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brasspane/commands/outside_programs.h"
#include "brasspane/panes/pane_item.h"
#include "brasspane/ui/main_window.h"
#include "brasspane/ui/pane.h"

namespace brasspane {

class Transfers {
 public:
  explicit Transfers(MainWindow& window);

  // Copies the phone file of `item`, shown in `sourcePane`, into `targetFolder`. The local file
  // written, or nullopt (a folder item, a name unfit for a local file, a failed read: the local
  // file is then left as it was).
  std::optional<std::filesystem::path> DownloadFile(const PaneItem& item, const Pane& sourcePane,
                                                    const std::filesystem::path& targetFolder);
  // Copies a local file into the phone folder of `targetPane`. True when the phone took it.
  // Asks before it replaces a phone file, unless the person has agreed to that already.
  bool UploadFile(const std::filesystem::path& localFile, const Pane& targetPane,
                  bool askBeforeReplacing = true);
  // The same for a row of a local pane.
  bool UploadFile(const PaneItem& item, const Pane& sourcePane, const Pane& targetPane);
  // A dropped or pasted local file or folder onto a pane.
  void DropCopy(Pane& pane, const std::string& localPath);
  // A seem (all its records) or one record into the other pane's folder as ".seem" files.
  void DownloadSeem(const PaneItem& item, const Pane& targetPane);
  // A ".seem" file of a local pane to its record on the phone.
  void UploadSeem(const PaneItem& item, const Pane& sourcePane);
  // Opens a record of the seems pane in the hex editor and writes it back if it changed.
  void EditSeemRecord(const Pane& pane, int row);

  // Starts the hex editor on `file` with the main window minimised and waits for its end. False
  // when no hex editor could be started.
  bool RunHexEditor(const std::filesystem::path& file);
  // Runs the hex editor on `copy`, which holds `before`: what the copy holds afterwards when that
  // differs (a change is the content, not the time of writing), otherwise nullopt.
  std::optional<std::vector<uint8_t>> ChangedInHexEditor(const std::filesystem::path& copy,
                                                         const std::vector<uint8_t>& before);
  // The default action for the file; when there is none, the viewer, then the text editor.
  void OpenWithDefault(const std::filesystem::path& file);
  // The viewer, then the text editor.
  void OpenWithViewer(const std::filesystem::path& file);

  // The program folder's "Temp" folder (made when missing).
  std::optional<std::filesystem::path> TempFolder();

  // The default action (QDesktopServices::openUrl unless a test replaces it).
  std::function<bool(const QUrl&)> defaultOpener;

 private:
  // Runs `work` behind the wait window and returns once it has ended, whenever the window closed.
  void RunAndWait(std::function<void()> work);
  std::vector<std::string> Command(OutsideProgram program) const;
  void Log(const std::string& text) { window_.LogLine(text); }

  MainWindow& window_;
};

}  // namespace brasspane
