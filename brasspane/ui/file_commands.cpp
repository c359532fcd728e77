/*
 * Carries out the window's file commands (view, edit, attributes, copy, move, rename, new folder,
 * delete) on the active pane, choosing a path by the kinds of both panes: Local, Phone or Seem.
 * Each command reads the selection through Selection, records each item in state_ through Take
 * together with the other pane's folder, and hands it to transfer, move or phone helpers; phone
 * work runs behind the window's RunAndWait. Questions and dialogs move the focus, so commands
 * restore the pane they began with through RestoreActive and then refill the panes the change
 * touched. InstallFileCommands registers the commands, the rename signal, the open callbacks and,
 * once the panes are ready, drag and drop.
 */
#include "brasspane/ui/file_commands.h"

#include <QFile>
#include <QUrl>

#include "brasspane/commands/delete_question.h"
#include "brasspane/commands/file_operations.h"
#include "brasspane/transfers/move.h"
#include "brasspane/transfers/file_transfer.h"
#include "brasspane/transfers/new_folder.h"
#include "brasspane/transfers/transfer_items.h"
#include "brasspane/ui/drop_paste.h"
#include "brasspane/ui/file_dialogs.h"
#include "brasspane/ui/folder_copy.h"
#include "brasspane/ui/main_window.h"
#include "brasspane/ui/move_ui.h"
#include "brasspane/ui/pane.h"

namespace brasspane {
namespace fs = std::filesystem;

namespace {

// The longest local path the copy dialog takes.
constexpr int kLocalPathLimit = 4095;

// Std strings here are treated as UTF-8.
QString Utf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

FileCommands::FileCommands(MainWindow& window)
    : QObject(&window), window_(window), transfers_(window) {
  setObjectName("fileCommands");
}

// Rows come in the order NextSelectedRow gives, starting from -1; rows outside the item list are
// skipped, and each item is copied.
std::vector<FileCommands::Selected> FileCommands::Selection(const Pane& pane) const {
  const std::vector<int> rows = pane.RowsToWorkOn();
  const auto& items = pane.Items();
  std::vector<Selected> out;
  for (auto next = NextSelectedRow(rows, -1); next; next = NextSelectedRow(rows, *next)) {
    if (*next >= 0 && *next < static_cast<int>(items.size()))
      out.push_back({*next, items[static_cast<size_t>(*next)]});
  }
  return out;
}

void FileCommands::Take(const Selected& s, const Pane& pane) {
  // Records the row, the item and the other pane's folder in state_; LocalCopy reads state_.name
  // and state_.otherFolder right after.
  TakeItem(state_, s.row, s.item, window_.Other(pane).PathText());
}

void FileCommands::RestoreActive(Pane& pane) {
  // A question or a dialog moves the focus; the command goes on with the pane it began with.
  window_.SetActivePane(pane);
}

void FileCommands::ShowLocalFile(const Pane& pane, const PaneItem& item) {
  const fs::path path = fs::path(pane.PathText()) / item.name;
  // Folders open through defaultOpener, and only when one is set, as a normalised file URL; files
  // go to OpenWithDefault.
  if (IsFolderSizeText(item.sizeText)) {
    if (transfers_.defaultOpener)
      transfers_.defaultOpener(QUrl::fromLocalFile(Utf8(path.lexically_normal().string())));
    return;
  }
  transfers_.OpenWithDefault(path);
}

// --- View and Edit -------------------------------------------------------------------------------

void FileCommands::OpenPhoneFile(Pane& pane, int row) {
  const auto& items = pane.Items();
  // A row outside the list does nothing.
  if (row < 0 || row >= static_cast<int>(items.size())) return;
  const PaneItem item = items[static_cast<size_t>(row)];
  const auto temp = transfers_.TempFolder();
  // Without a temporary folder nothing is downloaded or opened.
  if (!temp) return;
  if (auto local = transfers_.DownloadFile(item, pane, *temp)) transfers_.OpenWithDefault(*local);
}

// View acts on the first selected item only; a Seem pane does nothing.
void FileCommands::View() {
  Pane& pane = window_.Active();
  const auto selection = Selection(pane);
  if (selection.empty()) return;
  Take(selection.front(), pane);
  switch (pane.Kind()) {
    case PaneKind::Phone: OpenPhoneFile(pane, selection.front().row); break;
    case PaneKind::Seem: break;
    case PaneKind::Local: ShowLocalFile(pane, selection.front().item); break;
  }
}

void FileCommands::Edit() {
  Pane& pane = window_.Active();
  const auto selection = Selection(pane);
  if (selection.empty()) return;
  const Selected& first = selection.front();
  Take(first, pane);
  // On a local pane Edit opens the file just as View does.
  if (pane.Kind() == PaneKind::Local) {
    ShowLocalFile(pane, first.item);
    return;
  }
  if (pane.Kind() != PaneKind::Phone) return;
  const auto temp = transfers_.TempFolder();
  if (!temp) return;
  const auto local = transfers_.DownloadFile(first.item, pane, *temp);
  if (!local) return;
  std::string error;
  // The bytes before editing, so ChangedInHexEditor can tell whether the editor changed the file.
  const auto before = ReadLocalFile(*local, &error);
  if (!before) {
    window_.LogLine("Cannot read " + local->string() + ": " + error);
    return;
  }
  // Nothing is written back unless the editor reports a change.
  if (!transfers_.ChangedInHexEditor(*local, *before)) return;
  const auto answer = window_.Ask("Warning, data changed",
                                  "File data changed, do you want to write to the phone?");
  // Restored before the answer is checked, so a No also returns the focus to the starting pane.
  RestoreActive(pane);
  if (answer != MainWindow::Answer::Yes) return;
  transfers_.UploadFile(*local, pane, nullptr, false);  // asked already: "write to the phone?"
}

// --- Attributes ----------------------------------------------------------------------------------

void FileCommands::Attributes() {
  Pane& pane = window_.Active();
  // Attributes only apply to phone panes; each selected item but the parent entry is asked for
  // separately.
  if (pane.Kind() != PaneKind::Phone) return;
  for (const Selected& s : Selection(pane)) {
    if (s.item.name == kParentName) continue;
    Take(s, pane);
    const auto value = AskAttributes(&window_, DisplayText(s.item.name), s.item.column2, pane.font());
    RestoreActive(pane);
    if (value) {
      const std::string path = PhonePathOf(pane.PathText(), s.item.name);
      p2k::PhoneLink& link = window_.Link();
      p2k::Status rc(p2k::StatusKind::kNotDone);
      // rc starts as kNotDone, so a run that never sets it is logged as not done.
      window_.RunAndWait([&] { rc = SetPhoneAttributes(link, path, *value); });
      if (!rc.ok()) window_.LogLine("Attributes not set: " + path + ": " + p2k::StatusText(rc));
    }
    // The pane is re-listed after every item, even when the dialog was cancelled.
    pane.FillPhone();
  }
}

// --- Copy ----------------------------------------------------------------------------------------

void FileCommands::Copy() {
  Pane& active = window_.Active();
  Pane& other = window_.Other(active);
  // The action comes from the active side and the kinds of both panes.
  const CopyPlan plan = CopyRowFor(active.Side(), window_.PaneAt(0).Kind(), window_.PaneAt(1).Kind());
  // A nonzero logMessage names a message to log before the copy.
  if (plan.logMessage) window_.LogLine(window_.Msg(plan.logMessage));
  const auto selection = Selection(active);
  TransferRun run(window_);
  switch (plan.action) {
    case CopyAction::None:
    case CopyAction::BothPhone:
      break;
    case CopyAction::LocalCopy:
      LocalCopy(active, run);
      break;
    case CopyAction::Download: {
      // Downloads need a local folder in the other pane; otherwise only a hint is logged.
      if (other.Kind() != PaneKind::Local) {
        window_.LogLine("Files are copied into a local folder: choose one in the other pane.");
        break;
      }
      const fs::path folder = other.PathText();
      for (const Selected& s : selection) {
        if (run.Stopped()) break;
        Take(s, active);
        if (s.item.name == kParentName) continue;
        // Folders are copied with their contents; files one by one into the folder.
        if (IsFolderSizeText(s.item.sizeText))
          CopyPhoneFolderToLocal(window_, s.item, active, folder, run);
        else
          transfers_.DownloadFile(s.item, active, folder, &run);
      }
      other.FillLocal();
      break;
    }
    case CopyAction::Upload:
      for (const Selected& s : selection) {
        if (run.Stopped()) break;
        Take(s, active);
        // Only local folders go through CopyLocalFolderToPhone; every other item goes to
        // UploadFile.
        if (s.item.name != kParentName && active.Kind() == PaneKind::Local &&
            IsFolderSizeText(s.item.sizeText))
          CopyLocalFolderToPhone(window_, fs::path(active.PathText()) / s.item.name, other, run);
        else
          transfers_.UploadFile(s.item, active, other, run);
      }
      other.FillPhone();
      break;
    case CopyAction::SeemDownload:
      for (const Selected& s : selection) {
        if (run.Stopped()) break;
        Take(s, active);
        transfers_.DownloadSeem(s.item, other, run);
      }
      // Seem downloads refill the other pane only when it is local.
      if (other.Kind() == PaneKind::Local) other.FillLocal();
      break;
    case CopyAction::SeemUpload: {
      // Seem uploads go as one call for the whole selection, without checking run.Stopped between
      // items.
      std::vector<PaneItem> items;
      for (const Selected& s : selection) {
        Take(s, active);
        items.push_back(s.item);
      }
      transfers_.UploadSeems(items, active);
      break;
    }
  }
  // What a copy of several items, or one that stopped, did.
  if (selection.size() > 1 || run.Stopped() || run.kept > 0) window_.LogLine("Copy: " + run.Text("copied"));
  RestoreActive(active);
  active.setFocus();
}

void FileCommands::LocalCopy(Pane& active, TransferRun& run) {
  Pane& other = window_.Other(active);
  const fs::path folder = active.PathText();
  for (const Selected& s : Selection(active)) {
    if (run.Stopped()) break;
    if (s.item.name == kParentName) continue;
    Take(s, active);
    // Built from state_, just filled by Take: the source in this folder, the proposal in the other
    // pane's folder.
    const fs::path source = folder / state_.name;
    const fs::path proposed = fs::path(state_.otherFolder) / state_.name;
    window_.LogLine(source.string());
    window_.LogLine(proposed.string());
    // The user may edit the proposed destination, up to kLocalPathLimit characters.
    const auto edited = AskCopyDestination(&window_, Utf8(state_.name), Utf8(proposed.string()),
                                           kLocalPathLimit);
    RestoreActive(active);
    // A cancelled or emptied destination skips this item only.
    if (!edited || edited->isEmpty()) continue;
    fs::path target = edited->toStdString();
    // A relative target is taken from the source folder: typing backup/a.txt in /home/u gives
    // /home/u/backup/a.txt.
    if (target.is_relative()) target = folder / target;
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder is copied as a single item, not
    // as a folder.
    if (fs::is_directory(fs::symlink_status(source, ec))) CopyLocalFolder(window_, source, target, run);
    else CopyOneLocalFile(window_, source, target, run);
    RestoreActive(active);
  }
  other.FillLocal();
  // The active pane is refilled too when both panes show the same folder.
  if (other.PathText() == active.PathText()) active.FillLocal();
}

// --- Move and rename ------------------------------------------------------------------------------

void FileCommands::Move() {
  Pane& active = window_.Active();
  Pane& other = window_.Other(active);
  // Any Seem pane on either side refuses the move.
  if (active.Kind() == PaneKind::Seem || other.Kind() == PaneKind::Seem) {
    window_.LogLine("Seems are not moved: copy them with F5.");
    return;
  }
  const auto selection = Selection(active);
  if (selection.empty()) return;
  TransferRun run(window_);
  for (const Selected& s : selection) {
    if (run.Stopped()) break;
    Take(s, active);
    const bool folder = IsFolderSizeText(s.item.sizeText);
    // Local items move to a local folder or to the phone, then the loop goes on with the next
    // item.
    if (active.Kind() == PaneKind::Local) {
      const fs::path from = fs::path(active.PathText()) / s.item.name;
      if (other.Kind() == PaneKind::Local)
        MoveLocalItem(window_, from, fs::path(other.PathText()) / s.item.name, run);
      else
        MoveLocalItemToPhone(window_, from, PhonePathOf(other.PathText(), s.item.name), run);
      continue;
    }
    const std::string from = PhonePathOf(active.PathText(), s.item.name);
    if (other.Kind() == PaneKind::Phone) {
      MovePhoneItem(window_, from, folder, PhonePathOf(other.PathText(), s.item.name), run);
      continue;
    }
    // A phone name that cannot be a local file name counts as failed and the rest go on.
    const auto name = SafeLocalName(s.item.name);
    if (!name) {
      window_.LogLine("Not moved: \"" + s.item.name + "\" cannot be the name of a local file.");
      ++run.failed;
      continue;
    }
    MovePhoneItemToLocal(window_, from, folder, fs::path(other.PathText()) / *name, run);
  }
  // Unlike Copy, Move always logs its summary.
  window_.LogLine("Move: " + run.Text("moved"));
  // Only phone and local panes are refilled; Seem panes never reach here.
  for (Pane* pane : {&active, &other}) {
    if (pane->Kind() == PaneKind::Phone) pane->FillPhone();
    else if (pane->Kind() == PaneKind::Local) pane->FillLocal();
  }
  RestoreActive(active);
  active.setFocus();
}

void FileCommands::StartRename() { window_.Active().StartRename(); }

void FileCommands::Rename(Pane& pane, int row, const std::string& newName) {
  const auto& items = pane.Items();
  if (row < 0 || row >= static_cast<int>(items.size())) return;
  const PaneItem item = items[static_cast<size_t>(row)];
  // Renaming the parent entry, or to the same name, does nothing.
  if (item.name == kParentName || item.name == newName) return;
  // A nonempty refusal names why the new name cannot be used.
  if (const auto refusal = RenameRefusal(newName)) {
    window_.LogLine("Not renamed: " + *refusal + ".");
    return;
  }
  TransferRun run(window_);
  const bool folder = IsFolderSizeText(item.sizeText);
  switch (pane.Kind()) {
    case PaneKind::Local: {
      const fs::path here = pane.PathText();
      MoveLocalItem(window_, here / item.name, here / newName, run);
      pane.FillLocal();
      Pane& other = window_.Other(pane);
      // The other pane is refilled when it shows the same local folder.
      if (other.Kind() == PaneKind::Local && other.PathText() == pane.PathText()) other.FillLocal();
      break;
    }
    case PaneKind::Phone:
      MovePhoneItem(window_, PhonePathOf(pane.PathText(), item.name), folder,
                    PhonePathOf(pane.PathText(), newName), run);
      pane.FillPhone();
      // Any phone pane on the other side is refilled, whatever folder it shows.
      if (window_.Other(pane).Kind() == PaneKind::Phone) window_.Other(pane).FillPhone();
      break;
    case PaneKind::Seem:
      return;
  }
  // The cursor goes to the new name (or stays on the old one when it is still there).
  const auto& now = pane.Items();
  for (size_t i = 0; i < now.size(); ++i)
    if (now[i].name == (run.done ? newName : item.name)) pane.SetCursorRow(static_cast<int>(i));
  RestoreActive(pane);
  pane.setFocus();
}

// --- New folder ----------------------------------------------------------------------------------

void FileCommands::NewFolder() {
  Pane& pane = window_.Active();
  const PaneKind kind = pane.Kind();
  // No folders are made in a Seem pane.
  if (kind == PaneKind::Seem) return;
  const auto typed = AskNewDirectory(&window_);
  RestoreActive(pane);
  if (!typed) return;
  // Typed names go to the phone as UTF-8, as the names of uploaded local files do.
  const std::string name = typed->toStdString();
  // state_.name keeps the typed name even when it is refused below.
  state_.name = name;
  // The local-name check applies to phone folders too; an empty name is dropped without a log
  // line.
  if (!SafeLocalName(name)) {
    if (!name.empty()) window_.LogLine("Not a usable folder name: \"" + name + "\"");
    return;
  }
  if (kind == PaneKind::Local) {
    const fs::path folder = fs::path(pane.PathText()) / name;
    std::error_code ec;
    // create_directory returns false without an error when the folder exists, hence the second
    // message.
    if (!fs::create_directory(folder, ec))
      window_.LogLine("Cannot make the folder " + folder.string() + ": " +
                      (ec ? ec.message() : std::string("it exists already")));
    pane.FillLocal();
  } else {
    const std::string path = PhonePathOf(pane.PathText(), name);
    window_.LogLine(path);
    p2k::PhoneLink& link = window_.Link();
    p2k::StatusSink& status = window_.Status();
    p2k::Status rc(p2k::StatusKind::kNotDone);
    window_.RunAndWait([&] { rc = MakePhoneFolder(link, path, status); });
    if (!rc.ok()) window_.LogLine("Folder not made: " + path + ": " + p2k::StatusText(rc));
    pane.FillPhone();
  }
  pane.setFocus();
}

// --- Delete --------------------------------------------------------------------------------------

void FileCommands::Delete(bool forGood) {
  Pane& pane = window_.Active();
  Pane& other = window_.Other(pane);
  const PaneKind kind = pane.Kind();
  // Nothing is deleted from a Seem pane.
  if (kind == PaneKind::Seem) return;
  std::vector<Selected> selection;
  for (const Selected& s : Selection(pane))
    if (s.item.name != kParentName) selection.push_back(s);
  if (selection.empty()) return;
  // One question for the whole selection: what goes, what the folders hold, and whether it can
  // be undone.
  const DeleteWay way = kind == PaneKind::Phone ? DeleteWay::Phone
                        : forGood               ? DeleteWay::ForGood
                                                : DeleteWay::Trash;
  std::vector<DeleteItem> items;
  for (const Selected& s : selection) {
    DeleteItem item{DisplayText(s.item.name).toStdString(), IsFolderSizeText(s.item.sizeText),
                    s.item.size, {}};
    if (item.folder) {
      // Folder contents are listed for the question: local from the disk, phone from the link's
      // file list.
      if (kind == PaneKind::Local)
        item.contents = LocalFolderContents(fs::path(pane.PathText()) / s.item.name);
      else
        item.contents = PhoneFolderContents(window_.Link().FileListOf(PhonePathOf(pane.PathText(), s.item.name)),
                                            PhonePathOf(pane.PathText(), s.item.name));
    }
    items.push_back(std::move(item));
  }
  const bool agreed = window_.AskDelete({Utf8(window_.Msg(55)), Utf8(DeleteQuestionText(items, way)),
                                         Utf8(DeleteActionText(way)), way == DeleteWay::Trash});
  RestoreActive(pane);
  if (!agreed) return;
  DeleteItems(pane, selection, forGood);
  if (kind == PaneKind::Local) {
    pane.FillLocal();
    if (other.Kind() == PaneKind::Local && other.PathText() == pane.PathText()) other.FillLocal();
  } else {
    pane.FillPhone();
    if (other.Kind() == PaneKind::Phone) other.FillPhone();
  }
  pane.setFocus();
}

void FileCommands::DeleteItems(Pane& pane, const std::vector<Selected>& selection, bool forGood) {
  const bool local = pane.Kind() == PaneKind::Local;
  const std::string folderText = pane.PathText();
  p2k::PhoneLink& link = window_.Link();
  p2k::StatusSink& status = window_.Status();
  // Checked before each item, so Cancel lets the current item finish and keeps the rest.
  std::atomic<bool> cancel{false};
  size_t deleted = 0, tried = 0;
  // The panes are hidden for the whole run and shown again afterwards.
  window_.SetPanesVisible(false);
  // Every item behind one wait window, whose Cancel stops before the next item.
  window_.RunAndWait(
      [&] {
        for (const Selected& s : selection) {
          if (cancel.load()) break;
          ++tried;
          if (local) {
            const fs::path path = fs::path(folderText) / s.item.name;
            link.Log().LogLine(s.item.name);
            if (forGood) {
              std::error_code ec;
              // symlink_status keeps a link from being followed: the link itself is removed, a
              // real folder with everything in it.
              if (fs::is_directory(fs::symlink_status(path, ec))) fs::remove_all(path, ec);
              else fs::remove(path, ec);
              if (ec) link.Log().LogLine("Cannot delete " + path.string() + ": " + ec.message());
              else ++deleted;
            } else {
              QFile file(QString::fromStdString(path.string()));
              // A failed move to the Trash keeps the file and suggests Shift+Delete.
              if (file.moveToTrash()) {
                link.Log().LogLine("Moved to the Trash: " + path.string());
                ++deleted;
              } else {
                link.Log().LogLine("Cannot move " + path.string() + " to the Trash (" +
                                   file.errorString().toStdString() +
                                   "); it is kept. Shift+Delete deletes it for good.");
              }
            }
          } else {
            const std::string path = PhonePathOf(folderText, s.item.name);
            link.Log().LogLine(window_.Msg(33) + path);
            const p2k::Status rc =
                DeletePhoneEntry(link, path, IsFolderSizeText(s.item.sizeText), status, true, false);
            if (rc.ok()) ++deleted;
            else link.Log().LogLine("Not deleted: " + path + ": " + p2k::StatusText(rc));
          }
        }
        if (!local) (void)link.RefreshPhoneStatus(status);  // the status bar only
      },
      &cancel);
  window_.SetPanesVisible(true);
  // Summary for several items or a cancel: 5 selected, cancelled after 2 tried and 2 deleted,
  // gives 2 of 5 items deleted; cancelled: the other 3 items are kept.
  if (selection.size() > 1 || cancel.load()) {
    std::string text = std::to_string(deleted) + " of " + std::to_string(selection.size()) +
                       (local && !forGood ? " items moved to the Trash" : " items deleted");
    if (cancel.load() && tried < selection.size())
      text += "; cancelled: the other " + std::to_string(selection.size() - tried) +
              (selection.size() - tried == 1 ? " item is kept." : " items are kept.");
    window_.LogLine(text);
  }
}

// --- Installation --------------------------------------------------------------------------------

void InstallFileCommands(MainWindow& window) {
  auto* commands = new FileCommands(window);  // owned by the window
  window.RegisterCommand(Command::View, [commands] { commands->View(); });
  window.RegisterCommand(Command::Edit, [commands] { commands->Edit(); });
  window.RegisterCommand(Command::Attributes, [commands] { commands->Attributes(); });
  window.RegisterCommand(Command::Copy, [commands] { commands->Copy(); });
  window.RegisterCommand(Command::NewFolder, [commands] { commands->NewFolder(); });
  window.RegisterCommand(Command::Delete, [commands] { commands->Delete(); });
  window.RegisterCommand(Command::DeleteForGood, [commands] { commands->Delete(true); });
  window.RegisterCommand(Command::Move, [commands] { commands->Move(); });
  window.RegisterCommand(Command::Rename, [commands] { commands->StartRename(); });
  // Renames typed in either pane's inline editor come here as RenameRequested.
  for (int side = 0; side < 2; ++side)
    QObject::connect(&window.PaneAt(side), &Pane::RenameRequested, commands,
                     [commands](Pane* pane, int row, const QString& name) {
                       // Typed names go to the phone as UTF-8, as the names of uploaded files do.
                       commands->Rename(*pane, row, name.toStdString());
                     });
  window.onOpenPhoneFile = [commands](Pane& pane, int row) { commands->OpenPhoneFile(pane, row); };
  window.onOpenSeemRecord = [commands](Pane& pane, int row) {
    commands->GetTransfers().EditSeemRecord(pane, row);
  };
  // The earlier onPanesReady runs first; drop and paste waits for the panes because DropAndPaste
  // looks them up when it is made.
  auto earlier = window.onPanesReady;
  window.onPanesReady = [earlier, &window, commands] {
    if (earlier) earlier();
    InstallDropAndPaste(window, commands->GetTransfers());
  };
}

}  // namespace brasspane
