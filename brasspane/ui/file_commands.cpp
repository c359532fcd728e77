#include "brasspane/ui/file_commands.h"

#include <QUrl>

#include "brasspane/commands/file_operations.h"
#include "brasspane/transfers/file_transfer.h"
#include "brasspane/transfers/new_folder.h"
#include "brasspane/transfers/transfer_items.h"
#include "brasspane/ui/drop_paste.h"
#include "brasspane/ui/file_dialogs.h"
#include "brasspane/ui/folder_copy.h"
#include "brasspane/ui/main_window.h"
#include "brasspane/ui/pane.h"

namespace brasspane {
namespace fs = std::filesystem;

namespace {

// The longest local path the copy dialog takes.
constexpr int kLocalPathLimit = 4095;

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

FileCommands::FileCommands(MainWindow& window)
    : QObject(&window), window_(window), transfers_(window) {
  setObjectName("fileCommands");
}

std::vector<FileCommands::Selected> FileCommands::Selection(const Pane& pane) const {
  const std::vector<int> rows = pane.SelectedRows();
  const auto& items = pane.Items();
  std::vector<Selected> out;
  for (auto next = NextSelectedRow(rows, -1); next; next = NextSelectedRow(rows, *next)) {
    if (*next >= 0 && *next < static_cast<int>(items.size()))
      out.push_back({*next, items[static_cast<size_t>(*next)]});
  }
  return out;
}

void FileCommands::Take(const Selected& s, const Pane& pane) {
  TakeItem(state_, s.row, s.item, window_.Other(pane).PathText());
}

void FileCommands::RestoreActive(Pane& pane) {
  // A question or a dialog moves the focus; the command goes on with the pane it began with.
  window_.SetActivePane(pane);
}

void FileCommands::ShowLocalFile(const Pane& pane, const PaneItem& item) {
  const fs::path path = fs::path(pane.PathText()) / item.name;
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
  if (row < 0 || row >= static_cast<int>(items.size())) return;
  const PaneItem item = items[static_cast<size_t>(row)];
  const auto temp = transfers_.TempFolder();
  if (!temp) return;
  if (auto local = transfers_.DownloadFile(item, pane, *temp)) transfers_.OpenWithDefault(*local);
}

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
  const auto before = ReadLocalFile(*local, &error);
  if (!before) {
    window_.LogLine("Cannot read " + local->string() + ": " + error);
    return;
  }
  if (!transfers_.ChangedInHexEditor(*local, *before)) return;
  const auto answer = window_.Ask("Warning, data changed",
                                  "File data changed, do you want to write to the phone?");
  RestoreActive(pane);
  if (answer != MainWindow::Answer::Yes) return;
  transfers_.UploadFile(*local, pane, false);  // asked already: "write to the phone?"
}

// --- Attributes ----------------------------------------------------------------------------------

void FileCommands::Attributes() {
  Pane& pane = window_.Active();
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
      window_.RunAndWait([&] { rc = SetPhoneAttributes(link, path, *value); });
      if (!rc.ok()) window_.LogLine("Attributes not set: " + path + ": " + p2k::StatusText(rc));
    }
    pane.FillPhone();
  }
}

// --- Copy ----------------------------------------------------------------------------------------

void FileCommands::Copy() {
  Pane& active = window_.Active();
  Pane& other = window_.Other(active);
  const CopyPlan plan = CopyRowFor(active.Side(), window_.PaneAt(0).Kind(), window_.PaneAt(1).Kind());
  if (plan.logMessage) window_.LogLine(window_.Msg(plan.logMessage));
  switch (plan.action) {
    case CopyAction::None:
    case CopyAction::BothPhone:
      break;
    case CopyAction::LocalCopy:
      LocalCopy(active);
      break;
    case CopyAction::Download: {
      if (other.Kind() != PaneKind::Local) {
        window_.LogLine("Files are copied into a local folder: choose one in the other pane.");
        break;
      }
      const fs::path folder = other.PathText();
      for (const Selected& s : Selection(active)) {
        Take(s, active);
        if (s.item.name == kParentName) continue;
        if (IsFolderSizeText(s.item.sizeText)) CopyPhoneFolderToLocal(window_, s.item, active, folder);
        else transfers_.DownloadFile(s.item, active, folder);
      }
      other.FillLocal();
      break;
    }
    case CopyAction::Upload:
      for (const Selected& s : Selection(active)) {
        Take(s, active);
        if (s.item.name != kParentName && active.Kind() == PaneKind::Local &&
            IsFolderSizeText(s.item.sizeText))
          CopyLocalFolderToPhone(window_, fs::path(active.PathText()) / s.item.name, other);
        else
          transfers_.UploadFile(s.item, active, other);
      }
      other.FillPhone();
      break;
    case CopyAction::SeemDownload:
      for (const Selected& s : Selection(active)) {
        Take(s, active);
        transfers_.DownloadSeem(s.item, other);
      }
      if (other.Kind() == PaneKind::Local) other.FillLocal();
      break;
    case CopyAction::SeemUpload:
      for (const Selected& s : Selection(active)) {
        Take(s, active);
        transfers_.UploadSeem(s.item, active);
      }
      break;
  }
  RestoreActive(active);
  active.setFocus();
}

void FileCommands::LocalCopy(Pane& active) {
  Pane& other = window_.Other(active);
  const fs::path folder = active.PathText();
  for (const Selected& s : Selection(active)) {
    if (s.item.name == kParentName) continue;
    Take(s, active);
    const fs::path source = folder / state_.name;
    const fs::path proposed = fs::path(state_.otherFolder) / state_.name;
    window_.LogLine(source.string());
    window_.LogLine(proposed.string());
    const auto edited = AskCopyDestination(&window_, Utf8(state_.name), Utf8(proposed.string()),
                                           kLocalPathLimit);
    RestoreActive(active);
    if (!edited || edited->isEmpty()) continue;
    fs::path target = edited->toStdString();
    if (target.is_relative()) target = folder / target;
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(source, ec))) {
      CopyLocalFolder(window_, source, target);
      RestoreActive(active);
      continue;
    }
    window_.SetPanesVisible(false);
    std::string error;
    const LocalCopyResult result = CopyLocalFile(source, target, false, &error);
    if (result == LocalCopyResult::TargetExists) {
      const auto answer = window_.Ask(Utf8(window_.Msg(57)), Utf8(window_.Msg(56) + state_.name));
      RestoreActive(active);
      if (answer == MainWindow::Answer::Yes &&
          CopyLocalFile(source, target, true, &error) != LocalCopyResult::Copied)
        window_.LogLine("Cannot copy " + source.string() + ": " + error);
    } else if (result == LocalCopyResult::Failed) {
      window_.LogLine("Cannot copy " + source.string() + ": " + error);
    }
    window_.SetPanesVisible(true);
  }
  other.FillLocal();
  if (other.PathText() == active.PathText()) active.FillLocal();
}

// --- New folder ----------------------------------------------------------------------------------

void FileCommands::NewFolder() {
  Pane& pane = window_.Active();
  const PaneKind kind = pane.Kind();
  if (kind == PaneKind::Seem) return;
  const auto typed = AskNewDirectory(&window_);
  RestoreActive(pane);
  if (!typed) return;
  // Typed names go to the phone as UTF-8, as the names of uploaded local files do.
  const std::string name = typed->toStdString();
  state_.name = name;
  if (!SafeLocalName(name)) {
    if (!name.empty()) window_.LogLine("Not a usable folder name: \"" + name + "\"");
    return;
  }
  if (kind == PaneKind::Local) {
    const fs::path folder = fs::path(pane.PathText()) / name;
    std::error_code ec;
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

void FileCommands::Delete() {
  Pane& pane = window_.Active();
  Pane& other = window_.Other(pane);
  const PaneKind kind = pane.Kind();
  if (kind == PaneKind::Seem) return;
  for (const Selected& s : Selection(pane)) {
    if (s.item.name == kParentName) continue;
    Take(s, pane);
    const auto answer =
        window_.Ask(Utf8(window_.Msg(55)), Utf8(window_.Msg(54)) + DisplayText(s.item.name));
    RestoreActive(pane);
    if (answer != MainWindow::Answer::Yes) continue;
    window_.SetPanesVisible(false);
    if (kind == PaneKind::Local) {
      const fs::path path = fs::path(pane.PathText()) / s.item.name;
      window_.LogLine(s.item.name);
      std::error_code ec;
      fs::remove(path, ec);
      if (ec) window_.LogLine("Cannot delete " + path.string() + ": " + ec.message());
    } else {
      const std::string path = PhonePathOf(pane.PathText(), s.item.name);
      window_.LogLine(window_.Msg(33) + path);
      p2k::PhoneLink& link = window_.Link();
      p2k::StatusSink& status = window_.Status();
      const bool folder = IsFolderSizeText(s.item.sizeText);
      p2k::Status rc(p2k::StatusKind::kNotDone);
      window_.RunAndWait([&] { rc = DeletePhoneEntry(link, path, folder, status); });
      if (!rc.ok()) window_.LogLine("Not deleted: " + path + ": " + p2k::StatusText(rc));
    }
    window_.SetPanesVisible(true);
  }
  if (kind == PaneKind::Local) {
    pane.FillLocal();
    if (other.Kind() == PaneKind::Local && other.PathText() == pane.PathText()) other.FillLocal();
  } else {
    pane.FillPhone();
    if (other.Kind() == PaneKind::Phone) other.FillPhone();
  }
  pane.setFocus();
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
  window.onOpenPhoneFile = [commands](Pane& pane, int row) { commands->OpenPhoneFile(pane, row); };
  window.onOpenSeemRecord = [commands](Pane& pane, int row) {
    commands->GetTransfers().EditSeemRecord(pane, row);
  };
  auto earlier = window.onPanesReady;
  window.onPanesReady = [earlier, &window, commands] {
    if (earlier) earlier();
    InstallDropAndPaste(window, commands->GetTransfers());
  };
}

}  // namespace brasspane
