// The six file commands of the main window (View, Edit, Attributes, Copy, New folder, Delete),
// the opening of phone files and seem records from a pane, and drop and paste on the panes.
#pragma once

#include <QObject>
#include <memory>
#include <vector>

#include "brasspane/commands/file_rules.h"
#include "brasspane/panes/pane_item.h"
#include "brasspane/ui/transfers_ui.h"

namespace brasspane {

class MainWindow;
class Pane;

class FileCommands : public QObject {
  Q_OBJECT
 public:
  explicit FileCommands(MainWindow& window);

  void View();
  void Edit();
  void Attributes();
  void Copy();
  void NewFolder();
  // Local items go to the desktop's Trash; `forGood` (Shift+F8, Shift+Delete) deletes them
  // instead. Phone items are deleted (the phone has no Trash). One question for all of them.
  void Delete(bool forGood = false);
  // File > Move: the items to the other pane (a copy that is checked, then a delete).
  void Move();
  // Shift+F6: the name of the cursor row is edited in place; `Rename` does the rename.
  void StartRename();
  void Rename(Pane& pane, int row, const std::string& newName);

  // Opening a row of a phone pane (a file) and of the seems pane (a record).
  void OpenPhoneFile(Pane& pane, int row);

  Transfers& GetTransfers() { return transfers_; }
  const FileCommandState& State() const { return state_; }

 private:
  struct Selected {
    int row;
    PaneItem item;
  };
  // The selected rows of a pane, in list order, as they are when a command starts: a command
  // that lists a pane again between its items still works on every item selected at the start.
  std::vector<Selected> Selection(const Pane& pane) const;
  // Makes a selected row the current item of the commands.
  void Take(const Selected& s, const Pane& pane);
  void LocalCopy(Pane& active, TransferRun& run);
  // Deletes behind the wait window; false when the person cancelled before the end.
  void DeleteItems(Pane& pane, const std::vector<Selected>& items, bool forGood);
  void ShowLocalFile(const Pane& pane, const PaneItem& item);
  void RestoreActive(Pane& pane);

  MainWindow& window_;
  Transfers transfers_;
  FileCommandState state_;
};

// Registers the file commands and the pane hooks with the window.
void InstallFileCommands(MainWindow& window);

}  // namespace brasspane
