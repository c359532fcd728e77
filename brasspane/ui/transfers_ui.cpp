/*
 * Carries out the main window's transfers between local folders and the phone: file downloads and
 * uploads, drag-and-drop copies and moves, seem downloads, seem uploads and hex editing of a seem
 * record, and opening files in outside programs. Each phone exchange runs through RunAndWait,
 * mostly under a CancelScope tied to the run's cancel flag, and every outcome is logged and, when
 * a TransferRun is given, counted as done, kept or failed. Replacing an existing file is decided
 * by the run's ReplaceDecisions, and both seem write paths show their planned byte changes through
 * AskSeemWrite before writing.
 */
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
#include "brasspane/ui/move_ui.h"
#include "brasspane/ui/seem_tools.h"

namespace brasspane {
namespace fs = std::filesystem;

namespace {

// Converts through std::string, the same text the log lines use.
QString LocalText(const fs::path& path) { return QString::fromStdString(path.string()); }

// Longest phone path the person may type when the upload destination is edited.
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

// For example done 1, kept 2, failed 0 and verb "copied" give "1 file copied, 2 kept, 0 failed"; a
// stopped run appends the cancelled clause.
std::string TransferRun::Text(const std::string& verb) const {
  std::string t = std::to_string(done) + (done == 1 ? " file " : " files ") + verb + ", " +
                  std::to_string(kept) + " kept, " + std::to_string(failed) + " failed";
  if (Stopped()) t += "; cancelled: the other items were not " + verb;
  return t;
}

Transfers::Transfers(MainWindow& window) : window_(window) {
  // The opener tried first by OpenWithDefault; it can be replaced, and an empty one sends files
  // straight to the viewer.
  defaultOpener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

void Transfers::RunAndWait(std::function<void()> work, std::atomic<bool>* cancel) {
  // The wait window may have been closed early: the work still uses the caller's buffers until
  // it ends. The window keeps painting and taking the log meanwhile, but takes no commands.
  window_.RunAndWait(std::move(work), cancel);
}

// Makes the folder and any missing parents; an existing folder is not an error. A failure is
// logged and yields nullopt.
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

// A loaded list of the folder answers without asking the phone; otherwise the phone is asked
// behind the wait window. nullopt when the file does not exist or the lookup failed.
std::optional<ListEntry> Transfers::PhoneFileEntry(const std::string& phonePath) {
  p2k::PhoneLink& link = window_.Link();
  const p2k::PhoneFileList& list = link.FileListOf(phonePath);
  if (list.Loaded()) return FindListEntry(list, phonePath);
  std::optional<p2k::PhoneEntry> entry;
  // The status is dropped on purpose: only whether an entry came back matters.
  RunAndWait([&] { (void)link.FindPhoneEntry(phonePath, entry); });  // it logs what failed
  if (!entry) return std::nullopt;
  return ListEntry{entry->path, entry->attributes, entry->owner, entry->size};
}

// --- Files ------------------------------------------------------------------------------------

std::optional<fs::path> Transfers::DownloadFile(const PaneItem& item, const Pane& sourcePane,
                                                const fs::path& targetFolder, TransferRun* run) {
  const std::string phonePath = PhonePathOf(sourcePane.PathText(), item.name);
  Log(phonePath);
  // Folder rows are passed over without logging a failure or counting anything.
  if (IsFolderSizeText(item.sizeText)) return std::nullopt;
  const auto name = SafeLocalName(item.name);
  // A name that cannot be used locally counts as a failure, before anything is read from the
  // phone.
  if (!name) {
    Log("Not copied: \"" + item.name + "\" cannot be the name of a local file.");
    if (run) ++run->failed;
    return std::nullopt;
  }
  const fs::path local = targetFolder / *name;
  // The replace question is asked only with a run; without one an existing local file is
  // overwritten.
  if (run) {
    if (const auto existing = LocalFacts(local)) {
      const auto decision = run->decisions.Decide({*existing, PhoneFacts(phonePath, item.size)});
      // Replace goes on; Skip counts the file as kept; any other decision returns without
      // counting.
      if (decision != ReplaceDecisions::Decision::Replace) {
        if (decision == ReplaceDecisions::Decision::Skip) {
          Log("Kept: " + local.string());
          ++run->kept;
        }
        return std::nullopt;
      }
    }
  }
  TransferRequest request;
  request.phonePath = phonePath;
  request.mode = AttributeWordOfColumn2(item.column2);
  request.size = item.size;
  p2k::PhoneLink& link = window_.Link();
  // Without a run there is no cancel flag, so the download cannot be stopped.
  std::atomic<bool>* cancel = run ? &run->cancel : nullptr;
  RunAndWait(
      [&] {
        // The scope lives on the worker for exactly the length of the download.
        CancelScope stops(link, cancel);
        DownloadThread(link, request);
      },
      cancel);

  Log(local.string());
  // A cancelled download is logged but not counted as failed.
  if (request.result.kind() == p2k::StatusKind::kCancelled) {
    Log("Cancelled: " + local.string() + " is left as it was.");
    return std::nullopt;
  }
  if (!request.result.ok()) {
    Log("Download failed" + (request.error.empty() ? std::string() : ": " + request.error) +
        "; " + local.string() + " is left as it was.");
    if (run) ++run->failed;
    return std::nullopt;
  }
  std::string error;
  // The local file is written only after the whole download succeeded, so a failed or cancelled
  // download leaves it as it was.
  if (!WriteLocalFile(local, request.buffer, &error)) {
    Log("Cannot write " + local.string() + ": " + error);
    if (run) ++run->failed;
    return std::nullopt;
  }
  if (run) ++run->done;
  return local;
}

bool Transfers::UploadFile(const PaneItem& item, const Pane& sourcePane, const Pane& targetPane,
                           TransferRun& run) {
  // The parent row is not a file and is ignored silently.
  if (item.name == kParentName) return false;
  if (sourcePane.Kind() != PaneKind::Local) {
    Log("Not uploaded: " + item.name + " is not a file of a local folder.");
    return false;
  }
  return UploadFile(fs::path(sourcePane.PathText()) / item.name, targetPane, &run);
}

// Reads the whole local file before asking anything, so an unreadable file fails without a replace
// question or phone traffic.
bool Transfers::UploadFile(const fs::path& localFile, const Pane& targetPane, TransferRun* run,
                           bool askBeforeReplacing) {
  const std::string name = localFile.filename().string();
  std::string error;
  auto data = ReadForUpload(localFile, &error);
  if (!data) {
    Log("Cannot upload " + localFile.string() + ": " + error);
    if (run) ++run->failed;
    return false;
  }
  std::string phonePath = PhonePathOf(targetPane.PathText(), name);
  if (window_.Config().OverrideUploadPath()) {
    auto edited = AskCopyDestination(&window_, QString::fromStdString(name), DisplayText(phonePath),
                                     kPhonePathLimit);
    // Cancelling the edit, or leaving it empty, stops the upload without counting it.
    if (!edited || edited->isEmpty()) return false;
    phonePath = EditedPhonePath(*edited, phonePath);
  }
  // Replacing a phone file is asked first, as replacing a local one is.
  if (askBeforeReplacing) {
    if (const auto existing = PhoneFileEntry(phonePath)) {
      const auto incoming = LocalFacts(localFile);
      std::optional<ReplaceDecisions> own;
      // Without a run, a fresh ReplaceDecisions from the window decides for this one file; own
      // keeps it alive for the rest of the call.
      ReplaceDecisions& decisions = run ? run->decisions : own.emplace(window_.NewReplaceDecisions());
      const auto decision = decisions.Decide(
          {PhoneFacts(phonePath, existing->size), incoming.value_or(FileFacts{localFile.string()})});
      if (decision != ReplaceDecisions::Decision::Replace) {
        Log("Not uploaded: " + phonePath + " is kept.");
        if (run && decision == ReplaceDecisions::Decision::Skip) ++run->kept;
        return false;
      }
    }
  }
  TransferRequest request;
  request.phonePath = phonePath;
  // The file contents move into the request; data is not used after this.
  request.buffer = std::move(*data);
  p2k::PhoneLink& link = window_.Link();
  p2k::StatusSink& status = window_.Status();
  std::atomic<bool>* cancel = run ? &run->cancel : nullptr;
  RunAndWait(
      [&] {
        CancelScope stops(link, cancel);
        UploadThread(link, status, request);
      },
      cancel);
  // A cancelled upload is not counted; OldFileText describes what became of the phone's previous
  // file.
  if (request.result.kind() == p2k::StatusKind::kCancelled) {
    Log("Cancelled: " + OldFileText(phonePath, request.old) + ".");
    return false;
  }
  if (!request.result.ok()) {
    // The worker's own error text is preferred; the status text stands in when it is empty.
    Log("Upload failed: " + phonePath + " (" +
        (request.error.empty() ? p2k::StatusText(request.result) : request.error) + "); " +
        OldFileText(phonePath, request.old, request.result) + ".");
    if (run) ++run->failed;
    return false;
  }
  if (run) ++run->done;
  return true;
}

// Dispatches on the pane kinds. Between two local panes the item is moved, copied as a folder or
// copied as a file, and the pane refilled. Into a phone pane whose other pane is not a phone, it
// is moved, copied as a folder, or uploaded as a single file. Any other pairing does nothing.
void Transfers::DropCopy(Pane& pane, const std::string& localPath, TransferRun& run, bool move) {
  const std::string name = LocalNameOf(localPath);
  const PaneKind here = pane.Kind();
  const PaneKind other = window_.Other(pane).Kind();
  // An empty name, or a run already stopped, drops the item without counting it.
  if (name.empty() || run.Stopped()) return;
  std::error_code ec;
  // An error while checking leaves folder false, so the path is handled as a file.
  const bool folder = fs::is_directory(localPath, ec);
  if (here == PaneKind::Local && other == PaneKind::Local) {
    const fs::path target = fs::path(pane.PathText()) / name;
    if (move) {
      MoveLocalItem(window_, localPath, target, run);
    } else if (folder) {
      CopyLocalFolder(window_, localPath, target, run);
    } else {
      CopyOneLocalFile(window_, localPath, target, run);
    }
    pane.FillLocal();
    return;
  }
  if (here == PaneKind::Phone && other != PaneKind::Phone) {
    const std::string phonePath = PhonePathOf(pane.PathText(), name);
    if (move) {
      MoveLocalItemToPhone(window_, localPath, phonePath, run);
      pane.FillPhone();
      return;
    }
    if (folder) {
      CopyLocalFolderToPhone(window_, localPath, pane, run);
      pane.FillPhone();
      return;
    }
    std::string error;
    auto data = ReadForUpload(localPath, &error);
    if (!data) {
      Log("Cannot upload " + localPath + ": " + error);
      ++run.failed;
      return;
    }
    // A drop always asks before replacing a phone file, with the run's decisions.
    if (const auto existing = PhoneFileEntry(phonePath)) {
      const auto incoming = LocalFacts(localPath);
      const auto decision = run.decisions.Decide(
          {PhoneFacts(phonePath, existing->size), incoming.value_or(FileFacts{localPath})});
      if (decision != ReplaceDecisions::Decision::Replace) {
        Log("Not uploaded: " + phonePath + " is kept.");
        if (decision == ReplaceDecisions::Decision::Skip) ++run.kept;
        return;
      }
    }
    // The panes stay hidden for the whole write and are shown again whatever rc is, before the
    // result is logged and counted.
    window_.SetPanesVisible(false);
    UploadOptions options;
    options.quiet = true;
    // Filled by WritePhoneFile with what became of the previous phone file, for the failure
    // message.
    OldFile old = OldFile::kUntouched;
    p2k::Status rc(p2k::StatusKind::kNotDone);
    p2k::PhoneLink& link = window_.Link();
    p2k::StatusSink& status = window_.Status();
    RunAndWait(
        [&] {
          CancelScope stops(link, &run.cancel);
          rc = WritePhoneFile(link, phonePath, *data, status, options, &old);
        },
        &run.cancel);
    window_.SetPanesVisible(true);
    if (!rc.ok()) {
      Log("Upload failed: " + phonePath + " (" + p2k::StatusText(rc) + "); " +
          OldFileText(phonePath, old, rc) + ".");
      ++run.failed;
    } else {
      ++run.done;
    }
    pane.FillPhone();
  }
}

// --- Seems ------------------------------------------------------------------------------------

void Transfers::DownloadSeem(const PaneItem& item, const Pane& targetPane, TransferRun& run) {
  // The parent row and a stopped run are ignored without counting.
  if (item.name == kParentName || run.Stopped()) return;
  const auto seemItem = SeemItemOf(item.name);
  if (!seemItem) {
    Log("Not a seem or a seem record: " + item.name);
    return;
  }
  // Only a single record is logged; a whole seem is not.
  if (seemItem->record) Log("Download seem: " + item.name);
  if (targetPane.Kind() != PaneKind::Local) {
    Log("Seem files are saved into a local folder: choose one in the other pane.");
    return;
  }
  std::vector<SeemRecordFile> files;
  p2k::Status rc(p2k::StatusKind::kNotDone);
  p2k::PhoneLink& link = window_.Link();
  const SeemItem what = *seemItem;
  // One read can return several record files; the run's cancel flag is passed so the wait can be
  // stopped.
  RunAndWait([&] { rc = ReadSeemItem(link, what, files); }, &run.cancel);
  // Failing to read counts one failure for the whole item, however many records it holds.
  if (!rc.ok()) {
    Log("Cannot read seem " + item.name + " from the phone.");
    ++run.failed;
    return;
  }
  const fs::path folder = targetPane.PathText();
  for (const SeemRecordFile& file : files) {
    const fs::path local = folder / file.name;
    if (const auto existing = LocalFacts(local)) {
      // The incoming side is described as "seem " followed by at most the first 9 characters of
      // the file name, with its size and no time.
      const auto decision = run.decisions.Decide(
          {*existing, FileFacts{"seem " + file.name.substr(0, 9), file.bytes.size(), std::nullopt}});
      // Cancel ends the item at once: the remaining records are neither written nor counted. Skip
      // counts the file as kept; any other decision writes it.
      if (decision == ReplaceDecisions::Decision::Cancel) return;
      if (decision == ReplaceDecisions::Decision::Skip) {
        Log("Kept: " + local.string());
        ++run.kept;
        continue;
      }
    }
    std::string error;
    if (!WriteLocalFile(local, file.bytes, &error)) {
      Log("Cannot write " + local.string() + ": " + error);
      ++run.failed;
    } else {
      ++run.done;
    }
  }
}

// Works in three passes: for each item, read the phone's current record and plan the write; ask
// once for all the changes; then write every changed record in one wait. Nothing is written before
// the single question is answered.
void Transfers::UploadSeems(const std::vector<PaneItem>& items, const Pane& sourcePane) {
  struct Pending {
    uint16_t seem, record;
    std::vector<uint8_t> data;
  };
  std::vector<Pending> pending;
  std::vector<SeemRecordChange> changes;
  p2k::PhoneLink& link = window_.Link();
  for (const PaneItem& item : items) {
    if (item.name == kParentName) continue;
    Log("Upload seem: " + item.name);
    const auto id = WritableSeemFile(item.name);
    if (!id) {
      // An unacceptable name warns with a message box for each such item and goes on to the next.
      window_.Inform(kWarningCaption, kInvalidSeemFileNameText);
      continue;
    }
    // Only files of a local folder are read; other sources are passed over without a message.
    if (sourcePane.Kind() != PaneKind::Local) continue;
    const fs::path file = fs::path(sourcePane.PathText()) / item.name;
    std::string error;
    auto data = ReadForUpload(file, &error);
    if (!data) {
      Log("Cannot read " + file.string() + ": " + error);
      continue;
    }
    const auto seem = static_cast<uint16_t>(id->seem), record = static_cast<uint16_t>(id->record);
    std::vector<uint8_t> current;
    p2k::Status rc(p2k::StatusKind::kNotDone);
    // Each record is read on its own, so one that cannot be read skips only its own file.
    RunAndWait([&] { rc = ReadSeemRecord(link, seem, record, current); });
    if (!rc.ok()) {
      Log("Seem record not written: " + SeemFileName(seem, record) + " cannot be read from the "
          "phone (" + p2k::StatusText(rc) + ").");
      continue;
    }
    changes.push_back(PlanSeemRecordWrite(seem, record, current, *data));
    // All plans go to the question, which drops the empty ones; only records with differing bytes
    // are queued for writing.
    if (!changes.back().bytes.empty()) pending.push_back({seem, record, std::move(*data)});
  }
  // Empty only when no item got as far as a plan; the question then is not asked at all.
  if (changes.empty()) return;
  // Every byte that changes is shown before anything is written.
  if (!AskSeemWrite(window_, changes)) {
    Log("No seem record was written.");
    return;
  }
  std::vector<std::string> failed;
  // A failed record does not stop the rest; its name is kept for the log.
  RunAndWait([&] {
    for (const Pending& p : pending)
      if (!WriteSeemRecord(link, p.seem, p.record, p.data).ok())
        failed.push_back(SeemFileName(p.seem, p.record));
  });
  for (const std::string& name : failed) Log("Seem record not written: " + name);
  // The summary appears only when every write succeeded; its count is the queued records only.
  if (failed.empty())
    Log("Seems written: " + std::to_string(pending.size()) + " changed record(s).");
}

// nullopt when the editor could not be run, the edited copy cannot be read, or its bytes equal
// before.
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
  // A row outside the pane's items does nothing.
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
  // The record is copied into the program's Temp folder under its seem file name, overwriting an
  // older copy there.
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
  // Declining, or an edit that changes no byte, returns with nothing written.
  if (!AskSeemWrite(window_, {PlanSeemRecordWrite(seem, record, bytes, *edited)},
                    "Seem data changed, do you want to write to the phone?",
                    "Warning, data changed"))
    return;
  // The name is checked only after the question, so such a record can be edited but is stopped
  // here with a warning.
  if (!WritableSeemFile(item.name)) {
    window_.Inform(kWarningCaption, kInvalidSeemFileNameText);
    return;
  }
  RunAndWait([&] { rc = WriteSeemRecord(link, seem, record, *edited); });
  if (!rc.ok()) Log("Seem record not written: " + SeemFileName(seem, record));
}

// --- Outside programs -------------------------------------------------------------------------

std::vector<std::string> Transfers::Command(OutsideProgram program) const {
  // The command line for the program, looked up from the program folder and the process
  // environment; empty when none is found.
  return OutsideCommand(program, window_.ProgramFolder(), ProcessEnvironment());
}

// Minimizes the main window, starts the editor on the file and blocks until it exits, then
// restores the window. True whenever the editor started, whatever its exit status.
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
  // The editor's output goes to this program's own standard output and error.
  process.setProcessChannelMode(QProcess::ForwardedChannels);

  const Qt::WindowStates before = window_.windowState();
  window_.showMinimized();
  // Restores the window state from before, without the minimized flag.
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
  // The loop is entered only while the editor still runs; quit is tied to finished, which an
  // editor that already exited would not send again.
  if (process.state() != QProcess::NotRunning) {
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // The window keeps painting while the editor runs but ignores keys and clicks.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  restore();
  return true;
}

void Transfers::OpenWithDefault(const fs::path& file) {
  // The default opener is tried first; when it is empty or fails, the viewer and then the text
  // editor are tried.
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
    // The first program that starts ends the search; it runs detached and is not waited for.
    if (QProcess::startDetached(QString::fromStdString(command[0]), arguments)) return;
  }
  Log("No viewer could be started for " + file.string() +
      ": name one in BRASSPANE_VIEWER or BRASSPANE_EDITOR.");
}

}  // namespace brasspane
