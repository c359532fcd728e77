// The transfers as the window runs them: downloads and uploads behind the wait window, dropped
// and pasted files, seem records as ".seem" files, and the outside programs that show or edit a
// copied file. Every transfer that would replace a file asks the one replace question first.
#pragma once

#include <QUrl>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brasspane/commands/outside_programs.h"
#include "brasspane/panes/pane_item.h"
#include "brasspane/transfers/file_transfer.h"
#include "brasspane/transfers/replace_question.h"
#include "brasspane/ui/main_window.h"
#include "brasspane/ui/pane.h"

namespace brasspane {

// One command over its items (a copy of a selection, a drop of several files, a move): the
// person's replace answers, the wait window's Cancel, and what was done, for the closing log line.
struct TransferRun {
  explicit TransferRun(MainWindow& window) : decisions(window.NewReplaceDecisions()) {}
  ReplaceDecisions decisions;
  std::atomic<bool> cancel{false};
  size_t done = 0;    // files copied or moved
  size_t kept = 0;    // files the person kept
  size_t failed = 0;  // files that failed
  // The command stops: Cancel in the wait window or in the replace question.
  bool Stopped() const { return cancel.load() || decisions.Cancelled(); }
  // "3 files copied, 1 kept, 0 failed" (", cancelled: the other items were not copied").
  std::string Text(const std::string& verb) const;
};

class Transfers {
 public:
  explicit Transfers(MainWindow& window);

  // Copies the phone file of `item`, shown in `sourcePane`, into `targetFolder`. The local file
  // written, or nullopt (a folder item, a name unfit for a local file, a failed read, a file the
  // person kept: the local file is then left as it was). Without `run` nothing is asked (copies
  // into the program's Temp folder).
  std::optional<std::filesystem::path> DownloadFile(const PaneItem& item, const Pane& sourcePane,
                                                    const std::filesystem::path& targetFolder,
                                                    TransferRun* run = nullptr);
  // Copies a local file into the phone folder of `targetPane`. True when the phone took it.
  // Asks before it replaces a phone file, unless the person has agreed to that already.
  bool UploadFile(const std::filesystem::path& localFile, const Pane& targetPane,
                  TransferRun* run = nullptr, bool askBeforeReplacing = true);
  // The same for a row of a local pane.
  bool UploadFile(const PaneItem& item, const Pane& sourcePane, const Pane& targetPane,
                  TransferRun& run);
  // A dropped or pasted local file or folder onto a pane; `move` (a drop with Shift) moves it.
  void DropCopy(Pane& pane, const std::string& localPath, TransferRun& run, bool move = false);
  // A seem (all its records) or one record into the other pane's folder as ".seem" files.
  void DownloadSeem(const PaneItem& item, const Pane& targetPane, TransferRun& run);
  // ".seem" files of a local pane to their records on the phone: one question lists every byte
  // that changes, then all are written.
  void UploadSeems(const std::vector<PaneItem>& items, const Pane& sourcePane);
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

  // Whether a phone file exists, by the cached list of its volume when that is loaded, else by
  // asking the phone; its entry when it does.
  std::optional<ListEntry> PhoneFileEntry(const std::string& phonePath);

  // The default action (QDesktopServices::openUrl unless a test replaces it).
  std::function<bool(const QUrl&)> defaultOpener;

 private:
  // Runs `work` behind the wait window and returns once it has ended, whenever the window closed.
  void RunAndWait(std::function<void()> work, std::atomic<bool>* cancel = nullptr);
  std::vector<std::string> Command(OutsideProgram program) const;
  void Log(const std::string& text) { window_.LogLine(text); }

  MainWindow& window_;
};

}  // namespace brasspane
