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
#include "brasspane/ui/pane_view.h"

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

std::vector<FileCommands::Selected> FileCommands::Selection(int pane) const {
  const std::vector<int> rows = window_.SelectedRows(pane);
  const auto& items = window_.Items(pane);
  std::vector<Selected> out;
  for (auto next = NextSelectedRow(rows, -1); next; next = NextSelectedRow(rows, *next)) {
    if (*next >= 0 && *next < static_cast<int>(items.size()))
      out.push_back({*next, items[static_cast<size_t>(*next)]});
  }
  return out;
}

void FileCommands::Take(const Selected& s, int pane) {
  TakeItem(state_, s.row, s.item, window_.PathText(1 - pane));
}

void FileCommands::RestoreActive(int pane) {
  // A question or a dialog moves the focus; the command goes on with the pane it began with.
  window_.SetActivePane(pane);
}

void FileCommands::ShowLocalFile(int pane, const PaneItem& item) {
  const fs::path path = fs::path(window_.PathText(pane)) / item.name;
  if (IsFolderSizeText(item.sizeText)) {
    if (transfers_.defaultOpener)
      transfers_.defaultOpener(QUrl::fromLocalFile(Utf8(path.lexically_normal().string())));
    return;
  }
  transfers_.OpenWithDefault(path);
}

// --- View and Edit -------------------------------------------------------------------------------

void FileCommands::OpenPhoneFile(int pane, int row) {
  const auto& items = window_.Items(pane);
  if (row < 0 || row >= static_cast<int>(items.size())) return;
  const PaneItem item = items[static_cast<size_t>(row)];
  const auto temp = transfers_.TempFolder();
  if (!temp) return;
  if (auto local = transfers_.DownloadFile(item, pane, *temp)) transfers_.OpenWithDefault(*local);
}

void FileCommands::View() {
  const int pane = window_.ActivePane();
  const auto selection = Selection(pane);
  if (selection.empty()) return;
  Take(selection.front(), pane);
  switch (window_.KindOf(pane)) {
    case PaneKind::Phone: OpenPhoneFile(pane, selection.front().row); break;
    case PaneKind::Seem: break;
    case PaneKind::Local: ShowLocalFile(pane, selection.front().item); break;
  }
}

void FileCommands::Edit() {
  const int pane = window_.ActivePane();
  const auto selection = Selection(pane);
  if (selection.empty()) return;
  const Selected& first = selection.front();
  Take(first, pane);
  if (window_.KindOf(pane) == PaneKind::Local) {
    ShowLocalFile(pane, first.item);
    return;
  }
  if (window_.KindOf(pane) != PaneKind::Phone) return;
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
  transfers_.UploadFile(*local, pane);
}

// --- Attributes ----------------------------------------------------------------------------------

void FileCommands::Attributes() {
  const int pane = window_.ActivePane();
  if (window_.KindOf(pane) != PaneKind::Phone) return;
  for (const Selected& s : Selection(pane)) {
    if (s.item.name == kParentName) continue;
    Take(s, pane);
    const QString name = QString::fromLatin1(s.item.name.data(), static_cast<int>(s.item.name.size()));
    const auto value = AskAttributes(&window_, name, s.item.column2, window_.Pane(pane)->font());
    RestoreActive(pane);
    if (value) {
      const std::string path = PhonePathOf(window_.PathText(pane), s.item.name);
      if (const p2k::Status rc = SetPhoneAttributes(window_.Link(), path, *value); !rc.ok())
        window_.LogLine("Attributes not set: " + path + ": " + p2k::StatusText(rc));
    }
    window_.FillPhonePane(pane);
  }
}

// --- Copy ----------------------------------------------------------------------------------------

void FileCommands::Copy() {
  const int active = window_.ActivePane();
  const int other = 1 - active;
  const CopyPlan plan = CopyRowFor(active, window_.KindOf(0), window_.KindOf(1));
  if (plan.logMessage) window_.LogLine(window_.Msg(plan.logMessage));
  switch (plan.action) {
    case CopyAction::None:
    case CopyAction::BothPhone:
      break;
    case CopyAction::LocalCopy:
      LocalCopy(active);
      break;
    case CopyAction::Download: {
      if (window_.KindOf(other) != PaneKind::Local) {
        window_.LogLine("Files are copied into a local folder: choose one in the other pane.");
        break;
      }
      const fs::path folder = window_.PathText(other);
      for (const Selected& s : Selection(active)) {
        Take(s, active);
        if (s.item.name == kParentName) continue;
        if (IsFolderSizeText(s.item.sizeText)) CopyPhoneFolderToLocal(window_, s.item, active, folder);
        else transfers_.DownloadFile(s.item, active, folder);
      }
      window_.FillLocalPane(other);
      break;
    }
    case CopyAction::Upload:
      for (const Selected& s : Selection(active)) {
        Take(s, active);
        if (s.item.name != kParentName && window_.KindOf(active) == PaneKind::Local &&
            IsFolderSizeText(s.item.sizeText))
          CopyLocalFolderToPhone(window_, fs::path(window_.PathText(active)) / s.item.name, other);
        else
          transfers_.UploadFile(s.item, active, other);
      }
      window_.FillPhonePane(other);
      break;
    case CopyAction::SeemDownload:
      for (const Selected& s : Selection(active)) {
        Take(s, active);
        transfers_.DownloadSeem(s.item, other);
      }
      if (window_.KindOf(other) == PaneKind::Local) window_.FillLocalPane(other);
      break;
    case CopyAction::SeemUpload:
      for (const Selected& s : Selection(active)) {
        Take(s, active);
        transfers_.UploadSeem(s.item, active);
      }
      break;
  }
  RestoreActive(active);
  window_.Pane(active)->setFocus();
}

void FileCommands::LocalCopy(int active) {
  const int other = 1 - active;
  const fs::path folder = window_.PathText(active);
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
    window_.SetPanesVisible(false);
    std::string error;
    const LocalCopyResult result = CopyLocalFile(source, target, false, &error);
    if (result == LocalCopyResult::TargetExists) {
      const auto answer = window_.Ask(Utf8(window_.Msg(57)), Utf8(window_.Msg(56) + state_.name));
      RestoreActive(active);
      // Overwriting may fail again (a file onto itself): that is not reported.
      if (answer == MainWindow::Answer::Yes) CopyLocalFile(source, target, true);
    } else if (result == LocalCopyResult::Failed) {
      window_.LogLine("Cannot copy " + source.string() + ": " + error);
    }
    window_.SetPanesVisible(true);
  }
  window_.FillLocalPane(other);
}

// --- New folder ----------------------------------------------------------------------------------

void FileCommands::NewFolder() {
  const int pane = window_.ActivePane();
  const PaneKind kind = window_.KindOf(pane);
  if (kind == PaneKind::Seem) return;
  const auto typed = AskNewDirectory(&window_);
  RestoreActive(pane);
  if (!typed) return;
  const std::string name =
      kind == PaneKind::Phone ? typed->toLatin1().toStdString() : typed->toStdString();
  state_.name = name;
  if (!SafeLocalName(name)) {
    if (!name.empty()) window_.LogLine("Not a usable folder name: \"" + name + "\"");
    return;
  }
  if (kind == PaneKind::Local) {
    const fs::path folder = fs::path(window_.PathText(pane)) / name;
    std::error_code ec;
    if (!fs::create_directory(folder, ec))
      window_.LogLine("Cannot make the folder " + folder.string() + ": " +
                      (ec ? ec.message() : std::string("it exists already")));
    window_.FillLocalPane(pane);
  } else {
    const std::string path = PhonePathOf(window_.PathText(pane), name);
    window_.LogLine(path);
    if (const p2k::Status rc = MakePhoneFolder(window_.Link(), path, window_.Status()); !rc.ok())
      window_.LogLine("Folder not made: " + path + ": " + p2k::StatusText(rc));
    window_.FillPhonePane(pane);
  }
  window_.Pane(pane)->setFocus();
}

// --- Delete --------------------------------------------------------------------------------------

void FileCommands::Delete() {
  const int pane = window_.ActivePane();
  const int other = 1 - pane;
  const PaneKind kind = window_.KindOf(pane);
  if (kind == PaneKind::Seem) return;
  for (const Selected& s : Selection(pane)) {
    if (s.item.name == kParentName) continue;
    Take(s, pane);
    const QString name = kind == PaneKind::Phone
                             ? QString::fromLatin1(s.item.name.data(),
                                                   static_cast<int>(s.item.name.size()))
                             : Utf8(s.item.name);
    const auto answer = window_.Ask(Utf8(window_.Msg(55)), Utf8(window_.Msg(54)) + name);
    RestoreActive(pane);
    if (answer != MainWindow::Answer::Yes) continue;
    window_.SetPanesVisible(false);
    if (kind == PaneKind::Local) {
      const fs::path path = fs::path(window_.PathText(pane)) / s.item.name;
      window_.LogLine(s.item.name);
      std::error_code ec;
      fs::remove(path, ec);
      if (ec) window_.LogLine("Cannot delete " + path.string() + ": " + ec.message());
    } else {
      const std::string path = PhonePathOf(window_.PathText(pane), s.item.name);
      window_.LogLine(window_.Msg(33) + path);
      const p2k::Status rc = DeletePhoneEntry(window_.Link(), path,
                                              IsFolderSizeText(s.item.sizeText), window_.Status());
      if (!rc.ok()) window_.LogLine("Not deleted: " + path + ": " + p2k::StatusText(rc));
    }
    window_.SetPanesVisible(true);
  }
  if (kind == PaneKind::Local) {
    window_.FillLocalPane(pane);
    if (window_.SourceEntry(other) == window_.SourceEntry(pane) &&
        window_.KindOf(other) == PaneKind::Local)
      window_.FillLocalPane(other);
  } else {
    window_.FillPhonePane(pane);
  }
  window_.Pane(pane)->setFocus();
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
  window.onOpenPhoneFile = [commands](int pane, int row) { commands->OpenPhoneFile(pane, row); };
  window.onOpenSeemRecord = [commands](int pane, int row) {
    commands->GetTransfers().EditSeemRecord(pane, row);
  };
  auto earlier = window.onPanesReady;
  window.onPanesReady = [earlier, &window, commands] {
    if (earlier) earlier();
    InstallDropAndPaste(window, commands->GetTransfers());
  };
}

}  // namespace brasspane
