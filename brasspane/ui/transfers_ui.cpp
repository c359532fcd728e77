#include "brasspane/ui/transfers_ui.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <new>

#include "brasspane/commands/file_operations.h"
#include "brasspane/seems/seem_lists.h"
#include "brasspane/transfers/file_transfer.h"
#include "brasspane/transfers/seem_transfer.h"
#include "brasspane/transfers/transfer_items.h"
#include "brasspane/transfers/transfer_threads.h"
#include "brasspane/ui/file_dialogs.h"
#include "brasspane/ui/folder_copy.h"

namespace brasspane {
namespace fs = std::filesystem;

namespace {

QString LocalText(const fs::path& path) { return QString::fromStdString(path.string()); }

constexpr int kPhonePathLimit = 255;

// Reads a local file for an upload; nullopt and `error` when it cannot be (a folder, unreadable,
// too large).
std::optional<std::vector<uint8_t>> ReadForUpload(const fs::path& file, std::string* error) {
  std::error_code ec;
  if (fs::is_directory(file, ec)) {
    *error = "a folder is not uploaded";
    return std::nullopt;
  }
  try {
    return ReadLocalFile(file, error);
  } catch (const std::bad_alloc&) {
    *error = "not enough memory";
    return std::nullopt;
  }
}

}  // namespace

Transfers::Transfers(MainWindow& window) : window_(window) {
  defaultOpener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

void Transfers::RunAndWait(std::function<void()> work) {
  const auto worker = window_.RunBehindWaitWindow(std::move(work));
  // The wait window may have been closed early: the work still uses the caller's buffers until
  // it ends. The window keeps painting and taking the log meanwhile, but takes no commands.
  if (!worker->Done()) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (worker->Done()) loop.quit();
    });
    poll.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  worker->Wait();
}

std::optional<fs::path> Transfers::TempFolder() {
  const fs::path temp = window_.ProgramFolder() / "Temp";
  std::error_code ec;
  fs::create_directories(temp, ec);
  if (ec) {
    Log("Cannot make the folder " + temp.string() + ": " + ec.message());
    return std::nullopt;
  }
  return temp;
}

// --- Files ------------------------------------------------------------------------------------

std::optional<fs::path> Transfers::DownloadFile(const PaneItem& item, const Pane& sourcePane,
                                                const fs::path& targetFolder) {
  const std::string phonePath = PhonePathOf(sourcePane.PathText(), item.name);
  Log(phonePath);
  if (IsFolderSizeText(item.sizeText)) return std::nullopt;
  const auto name = SafeLocalName(item.name);
  if (!name) {
    Log("Not copied: \"" + item.name + "\" cannot be the name of a local file.");
    return std::nullopt;
  }
  TransferRequest request;
  request.phonePath = phonePath;
  request.mode = AttributeWordOfColumn2(item.column2);
  request.size = item.size;
  p2k::PhoneLink& link = window_.Link();
  RunAndWait([&] { DownloadThread(link, request); });

  const fs::path local = targetFolder / *name;
  Log(local.string());
  if (!request.result.ok()) {
    Log("Download failed" + (request.error.empty() ? std::string() : ": " + request.error) +
        "; " + local.string() + " is left as it was.");
    return std::nullopt;
  }
  std::string error;
  if (!WriteLocalFile(local, request.buffer, &error)) {
    Log("Cannot write " + local.string() + ": " + error);
    return std::nullopt;
  }
  return local;
}

bool Transfers::UploadFile(const PaneItem& item, const Pane& sourcePane, const Pane& targetPane) {
  if (item.name == kParentName) return false;
  if (sourcePane.Kind() != PaneKind::Local) {
    Log("Not uploaded: " + item.name + " is not a file of a local folder.");
    return false;
  }
  return UploadFile(fs::path(sourcePane.PathText()) / item.name, targetPane);
}

bool Transfers::UploadFile(const fs::path& localFile, const Pane& targetPane,
                           bool askBeforeReplacing) {
  const std::string name = localFile.filename().string();
  std::string error;
  auto data = ReadForUpload(localFile, &error);
  if (!data) {
    Log("Cannot upload " + localFile.string() + ": " + error);
    return false;
  }
  std::string phonePath = PhonePathOf(targetPane.PathText(), name);
  if (window_.Config().OverrideUploadPath()) {
    auto edited = AskCopyDestination(&window_, QString::fromStdString(name), DisplayText(phonePath),
                                     kPhonePathLimit);
    if (!edited || edited->isEmpty()) return false;
    phonePath = EditedPhonePath(*edited, phonePath);
  }
  // Replacing a phone file is asked first, as replacing a local one is.
  if (askBeforeReplacing && FindListEntry(window_.Link().FileListOf(phonePath), phonePath) &&
      window_.Ask(QString::fromStdString(window_.Msg(57)),
                  QString::fromStdString(window_.Msg(56) + phonePath)) != MainWindow::Answer::Yes) {
    Log("Not uploaded: " + phonePath + " is kept.");
    return false;
  }
  TransferRequest request;
  request.phonePath = phonePath;
  request.buffer = std::move(*data);
  p2k::PhoneLink& link = window_.Link();
  p2k::StatusSink& status = window_.Status();
  RunAndWait([&] { UploadThread(link, status, request); });
  if (!request.result.ok()) {
    Log("Upload failed: " + phonePath + " (" +
        (request.error.empty() ? p2k::StatusText(request.result) : request.error) + "); " +
        OldFileText(phonePath, request.old, request.result) + ".");
    return false;
  }
  return true;
}

void Transfers::DropCopy(Pane& pane, const std::string& localPath) {
  const std::string name = LocalNameOf(localPath);
  const PaneKind here = pane.Kind();
  const PaneKind other = window_.Other(pane).Kind();
  if (name.empty()) return;
  std::error_code ec;
  const bool folder = fs::is_directory(localPath, ec);
  if (here == PaneKind::Local && other == PaneKind::Local) {
    const fs::path target = fs::path(pane.PathText()) / name;
    if (folder) {
      CopyLocalFolder(window_, localPath, target);
    } else {
      std::string error;
      window_.SetPanesVisible(false);
      const LocalCopyResult result = CopyLocalFile(localPath, target, false, &error);
      window_.SetPanesVisible(true);
      if (result == LocalCopyResult::TargetExists)
        Log(target.string() + " exists already: the dropped file was not copied.");
      else if (result == LocalCopyResult::Failed)
        Log("Cannot copy " + localPath + ": " + error);
    }
    pane.FillLocal();
    return;
  }
  if (here == PaneKind::Phone && other != PaneKind::Phone) {
    if (folder) {
      CopyLocalFolderToPhone(window_, localPath, pane);
      pane.FillPhone();
      return;
    }
    std::string error;
    auto data = ReadForUpload(localPath, &error);
    if (!data) {
      Log("Cannot upload " + localPath + ": " + error);
      return;
    }
    const std::string phonePath = PhonePathOf(pane.PathText(), name);
    if (FindListEntry(window_.Link().FileListOf(phonePath), phonePath) &&
        window_.Ask(QString::fromStdString(window_.Msg(57)),
                    QString::fromStdString(window_.Msg(56) + phonePath)) !=
            MainWindow::Answer::Yes) {
      Log("Not uploaded: " + phonePath + " is kept.");
      return;
    }
    window_.SetPanesVisible(false);
    UploadOptions options;
    options.quiet = true;
    OldFile old = OldFile::kUntouched;
    p2k::Status rc(p2k::StatusKind::kNotDone);
    p2k::PhoneLink& link = window_.Link();
    p2k::StatusSink& status = window_.Status();
    RunAndWait([&] { rc = WritePhoneFile(link, phonePath, *data, status, options, &old); });
    window_.SetPanesVisible(true);
    if (!rc.ok())
      Log("Upload failed: " + phonePath + " (" + p2k::StatusText(rc) + "); " +
          OldFileText(phonePath, old, rc) + ".");
    pane.FillPhone();
  }
}

// --- Seems ------------------------------------------------------------------------------------

void Transfers::DownloadSeem(const PaneItem& item, const Pane& targetPane) {
  if (item.name == kParentName) return;
  const auto seemItem = SeemItemOf(item.name);
  if (!seemItem) {
    Log("Not a seem or a seem record: " + item.name);
    return;
  }
  if (seemItem->record) Log("Download seem: " + item.name);
  if (targetPane.Kind() != PaneKind::Local) {
    Log("Seem files are saved into a local folder: choose one in the other pane.");
    return;
  }
  std::vector<SeemRecordFile> files;
  p2k::Status rc(p2k::StatusKind::kNotDone);
  p2k::PhoneLink& link = window_.Link();
  const SeemItem what = *seemItem;
  RunAndWait([&] { rc = ReadSeemItem(link, what, files); });
  if (!rc.ok()) {
    Log("Cannot read seem " + item.name + " from the phone.");
    return;
  }
  const fs::path folder = targetPane.PathText();
  for (const SeemRecordFile& file : files) {
    std::string error;
    if (!WriteLocalFile(folder / file.name, file.bytes, &error))
      Log("Cannot write " + (folder / file.name).string() + ": " + error);
  }
}

void Transfers::UploadSeem(const PaneItem& item, const Pane& sourcePane) {
  if (item.name == kParentName) return;
  Log("Upload seem: " + item.name);
  const auto id = WritableSeemFile(item.name);
  if (!id) {
    window_.Inform(kWarningCaption, kInvalidSeemFileNameText);
    return;
  }
  if (sourcePane.Kind() != PaneKind::Local) return;
  const fs::path file = fs::path(sourcePane.PathText()) / item.name;
  std::string error;
  auto data = ReadForUpload(file, &error);
  if (!data) {
    Log("Cannot read " + file.string() + ": " + error);
    return;
  }
  p2k::Status rc(p2k::StatusKind::kNotDone);
  p2k::PhoneLink& link = window_.Link();
  const auto seem = static_cast<uint16_t>(id->seem), record = static_cast<uint16_t>(id->record);
  RunAndWait([&] { rc = WriteSeemRecord(link, seem, record, *data); });
  if (!rc.ok()) Log("Seem record not written: " + SeemFileName(seem, record));
}

std::optional<std::vector<uint8_t>> Transfers::ChangedInHexEditor(
    const fs::path& copy, const std::vector<uint8_t>& before) {
  if (!RunHexEditor(copy)) return std::nullopt;
  std::string error;
  auto after = ReadLocalFile(copy, &error);
  if (!after) {
    Log("Cannot read the edited copy " + copy.string() + ": " + error);
    return std::nullopt;
  }
  if (*after == before) return std::nullopt;
  return after;
}

void Transfers::EditSeemRecord(const Pane& pane, int row) {
  const auto& items = pane.Items();
  if (row < 0 || row >= static_cast<int>(items.size())) return;
  const PaneItem item = items[static_cast<size_t>(row)];
  const auto id = ParseSeemFileName(item.name);
  if (!id) {
    Log("Not a seem record: " + item.name);
    return;
  }
  const auto seem = static_cast<uint16_t>(id->seem), record = static_cast<uint16_t>(id->record);
  std::vector<uint8_t> bytes;
  p2k::Status rc(p2k::StatusKind::kNotDone);
  p2k::PhoneLink& link = window_.Link();
  RunAndWait([&] { rc = ReadSeemRecord(link, seem, record, bytes); });
  if (!rc.ok()) {
    Log("Cannot read seem record " + SeemFileName(seem, record) + " from the phone.");
    return;
  }
  const auto temp = TempFolder();
  if (!temp) return;
  const fs::path copy = *temp / SeemFileName(seem, record);
  std::string error;
  if (!WriteLocalFile(copy, bytes, &error)) {
    Log("Cannot write " + copy.string() + ": " + error);
    return;
  }
  const auto edited = ChangedInHexEditor(copy, bytes);
  if (!edited) return;
  if (window_.Ask("Warning, data changed", "Seem data changed, do you want to write to the phone?") !=
      MainWindow::Answer::Yes)
    return;
  if (!WritableSeemFile(item.name)) {
    window_.Inform(kWarningCaption, kInvalidSeemFileNameText);
    return;
  }
  RunAndWait([&] { rc = WriteSeemRecord(link, seem, record, *edited); });
  if (!rc.ok()) Log("Seem record not written: " + SeemFileName(seem, record));
}

// --- Outside programs -------------------------------------------------------------------------

std::vector<std::string> Transfers::Command(OutsideProgram program) const {
  return OutsideCommand(program, window_.ProgramFolder(), ProcessEnvironment());
}

bool Transfers::RunHexEditor(const fs::path& file) {
  const auto command = Command(OutsideProgram::HexEditor);
  if (command.empty()) {
    Log("No hex editor found: install ghex, okteta, bless, wxHexEditor or hexedit, or name one "
        "in BRASSPANE_HEX_EDITOR.");
    return false;
  }
  QProcess process;
  process.setProgram(QString::fromStdString(command[0]));
  QStringList arguments;
  for (size_t i = 1; i < command.size(); ++i) arguments << QString::fromStdString(command[i]);
  arguments << LocalText(file);
  process.setArguments(arguments);
  process.setProcessChannelMode(QProcess::ForwardedChannels);

  const Qt::WindowStates before = window_.windowState();
  window_.showMinimized();
  auto restore = [&] {
    window_.setWindowState(before & ~Qt::WindowMinimized);
    window_.show();
    window_.raise();
    window_.activateWindow();
  };
  process.start();
  if (!process.waitForStarted()) {
    restore();
    Log("Cannot start the hex editor " + command[0] + ": " + process.errorString().toStdString());
    return false;
  }
  if (process.state() != QProcess::NotRunning) {
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  restore();
  return true;
}

void Transfers::OpenWithDefault(const fs::path& file) {
  if (defaultOpener && defaultOpener(QUrl::fromLocalFile(LocalText(file)))) return;
  OpenWithViewer(file);
}

void Transfers::OpenWithViewer(const fs::path& file) {
  for (OutsideProgram program : {OutsideProgram::Viewer, OutsideProgram::TextEditor}) {
    const auto command = Command(program);
    if (command.empty()) continue;
    QStringList arguments;
    for (size_t i = 1; i < command.size(); ++i) arguments << QString::fromStdString(command[i]);
    arguments << LocalText(file);
    if (QProcess::startDetached(QString::fromStdString(command[0]), arguments)) return;
  }
  Log("No viewer could be started for " + file.string() +
      ": name one in BRASSPANE_VIEWER or BRASSPANE_EDITOR.");
}

}  // namespace brasspane
