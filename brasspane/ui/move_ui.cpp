/*
 * Moves a file or folder in four directions: local to local, local to phone, phone to local, and
 * phone to phone. Each function first checks whether the target already exists. If it does, the
 * question is asked on the window's side through the run's decisions, and the answer is fixed into
 * the move. The move then runs behind the wait window, with `run.cancel` tied to the phone link.
 * The result is logged and added to the run's done, kept or failed counts. Folder moves copy the
 * whole tree first and delete the source only when every file arrived.
 */
#include "brasspane/ui/move_ui.h"

#include <functional>
#include <set>

#include "brasspane/commands/file_operations.h"
#include "brasspane/transfers/file_transfer.h"
#include "brasspane/transfers/move.h"
#include "brasspane/transfers/tree_copy.h"
#include "brasspane/ui/folder_copy.h"
#include "brasspane/ui/main_window.h"
#include "brasspane/ui/transfers_ui.h"

namespace brasspane {
namespace fs = std::filesystem;

namespace {

// The move's result in the log and the command's count.
void Account(MainWindow& window, const MoveResult& r, TransferRun& run) {
  window.LogLine(r.text);
  // A successful result counts as done, a skipped one as kept, and every other result as failed.
  if (r.ok()) ++run.done;
  else if (r.skipped) ++run.kept;
  else ++run.failed;
}

// A replace answer taken on the window's side, for the move that runs behind the wait window.
MayReplaceFile Answered(bool replace) {
  // The question is ignored, so the move running behind the wait window never asks anything
  // itself; it only repeats the answer given before it started.
  return [replace](const ReplaceQuestion&) { return replace; };
}

// Asks about one file of the new name; nullopt when the person cancelled the command.
std::optional<bool> AskOne(TransferRun& run, const ReplaceQuestion& q) {
  // Replace maps to true and Skip to false. Cancel, or any value outside the three, falls through
  // to nullopt.
  switch (run.decisions.Decide(q)) {
    case ReplaceDecisions::Decision::Replace: return true;
    case ReplaceDecisions::Decision::Skip: return false;
    case ReplaceDecisions::Decision::Cancel: break;
  }
  return std::nullopt;
}

// Replace: the caller runs the move with replacing allowed. Keep: the target is already logged and
// counted, and the caller returns. Stop: the command was cancelled, nothing is counted, and the
// caller returns.
enum class Go { Replace, Keep, Stop };
// The question about the file of the new name that a move of `from` to `to` would replace; a
// file kept is logged and counted.
Go AskAboutTarget(MainWindow& window, TransferRun& run, const ReplaceQuestion& q,
                  const std::string& from, const std::string& to) {
  const auto answer = AskOne(run, q);
  if (!answer) return Go::Stop;
  if (*answer) return Go::Replace;
  window.LogLine("Not moved: " + to + " exists already and is kept; " + from + " is unchanged.");
  ++run.kept;
  return Go::Keep;
}

// Runs a move behind the wait window, whose Cancel stops it (the file at hand too), and tells
// what it did.
void RunMove(MainWindow& window, TransferRun& run, const std::function<MoveResult()>& move) {
  // CancelScope ties `run.cancel` to the link while the move runs, so the wait window's Cancel
  // also reaches a transfer under way. The result is read only after RunAndWait returns.
  p2k::PhoneLink& link = window.Link();
  MoveResult result;
  window.RunAndWait(
      [&] {
        CancelScope stops(link, &run.cancel);
        result = move();
      },
      &run.cancel);
  Account(window, result, run);
}

bool IsFolder(const fs::path& p) {
  std::error_code ec;
  // `symlink_status` does not follow links, so a link to a folder is not taken as a folder. On an
  // error the status is not a directory, so the answer is false.
  return fs::is_directory(fs::symlink_status(p, ec));
}

}  // namespace

void MoveLocalItem(MainWindow& window, const fs::path& from, const fs::path& to, TransferRun& run) {
  bool replace = false;
  std::error_code ec;
  const auto existing = LocalFacts(to);
  // Asks only when the target exists, neither side is a folder, and both paths are not the same
  // file. On an error, `equivalent` gives false, so the question is still asked.
  if (existing && !IsFolder(from) && !IsFolder(to) && !fs::equivalent(from, to, ec)) {
    const auto incoming = LocalFacts(from);
    // When `from` has no readable facts, its side of the question carries only its path.
    const Go go = AskAboutTarget(window, run, {*existing, incoming.value_or(FileFacts{from.string()})},
                                 from.string(), to.string());
    if (go != Go::Replace) return;
    replace = true;
  }
  // With no question asked, replace stays false. The lambda captures by reference, which holds
  // because RunMove waits for it.
  RunMove(window, run, [&] { return MoveLocal(from, to, Answered(replace), &run.cancel); });
}

void MoveLocalItemToPhone(MainWindow& window, const fs::path& from, const std::string& to,
                          TransferRun& run) {
  if (IsFolder(from)) {
    // The tree is copied (asking about each file it would replace); the local folder goes only
    // when every file of it is on the phone.
    const TreeCopySummary copied = CopyLocalFolderToPhoneFolder(window, from, to, run);
    // An incomplete copy or any kept file leaves the local folder in place. For example, one file
    // answered Skip keeps the whole folder.
    if (!copied.Complete() || copied.skipped > 0) {
      window.LogLine("Not moved: " + from.string() + " is kept, since not every file of it was "
                     "copied to " + to + ".");
      return;
    }
    std::error_code ec;
    // The error code keeps `remove_all` from throwing. A partial delete is reported in the log,
    // not in the run's counts.
    fs::remove_all(from, ec);
    window.LogLine(ec ? "Copied " + from.string() + " to " + to + ", but it could not be deleted (" +
                            ec.message() + "): what was not deleted exists twice."
                      : "Moved " + from.string() + " to " + to + ".");
    return;
  }
  bool replace = false;
  p2k::PhoneLink& link = window.Link();
  // A loaded listing answers at once. Otherwise the phone is asked behind the wait window, which
  // has no cancel flag for this lookup.
  const p2k::PhoneFileList& list = link.FileListOf(to);
  std::optional<ListEntry> existing;
  if (list.Loaded()) {
    existing = FindListEntry(list, to);
  } else {
    std::optional<p2k::PhoneEntry> entry;
    window.RunAndWait([&] { (void)link.FindPhoneEntry(to, entry); });
    // The phone entry is turned into a ListEntry so both branches feed the same question.
    if (entry) existing = ListEntry{entry->path, entry->attributes, entry->owner, entry->size};
  }
  if (existing) {
    const auto incoming = LocalFacts(from);
    const Go go = AskAboutTarget(
        window, run, {PhoneFacts(to, existing->size), incoming.value_or(FileFacts{from.string()})},
        from.string(), to);
    if (go != Go::Replace) return;
    replace = true;
  }
  p2k::StatusSink& status = window.Status();
  RunMove(window, run,
          [&] { return MoveLocalFileToPhone(link, status, from, to, Answered(replace)); });
}

void MovePhoneItemToLocal(MainWindow& window, const std::string& from, bool folder,
                          const fs::path& to, TransferRun& run) {
  p2k::PhoneLink& link = window.Link();
  p2k::StatusSink& status = window.Status();
  if (folder) {
    const p2k::PhoneFileList& list = link.FileListOf(from);
    const TreeReplacePlan plan =
        PlanTreeReplacements(DownloadTreeConflicts(list, from, to), run.decisions);
    if (plan.cancelled) return;
    std::error_code ec;
    // A non-folder at the target counts as one failure. This check comes after the questions, so a
    // cancel there is not counted.
    if (fs::exists(fs::symlink_status(to, ec)) && !IsFolder(to)) {
      window.LogLine("Not moved: " + to.string() + " exists and is not a folder.");
      ++run.failed;
      return;
    }
    TreeCopyOptions options;
    options.cancel = &run.cancel;
    options.progress = &window.Progress();
    // The plan's set of replaceable paths is copied into the lambda, so the download thread only
    // looks names up and never asks.
    options.mayReplace = [replace = plan.replace](const std::string& r) { return replace.count(r) > 0; };
    TreeCopySummary copied;
    // Starts as not done, so it reads as failed unless DeletePhoneEntry actually ran.
    p2k::Status removed(p2k::StatusKind::kNotDone);
    window.RunAndWait(
        [&] {
          copied = DownloadTree(link, list, from, to, options);
          // The phone folder goes only when every file of it is in the local folder.
          if (copied.Complete() && copied.skipped == 0)
            removed = DeletePhoneEntry(link, from, true, status, true);
        },
        &run.cancel);
    // The tree's counts go into the run: copied files as done, skipped as kept, and each failure
    // as failed with its own log line.
    run.done += copied.files;
    run.kept += copied.skipped;
    run.failed += copied.failures.size();
    for (const std::string& f : copied.failures) window.LogLine("Not copied: " + f);
    // Three outcomes: the folder is kept because files are missing; it was copied but the phone
    // delete failed; or it was fully moved.
    if (!copied.Complete() || copied.skipped > 0)
      window.LogLine("Not moved: " + from + " is kept on the phone (" + copied.Text() + ").");
    else if (!removed.ok())
      window.LogLine("Copied " + from + " to " + to.string() + ", but it could not be deleted "
                     "from the phone (" + p2k::StatusText(removed) + "): what was not deleted "
                     "exists twice.");
    else
      window.LogLine("Moved " + from + " to " + to.string() + " (" + copied.Text() + ").");
    return;
  }
  bool replace = false;
  if (const auto existing = LocalFacts(to)) {
    // The incoming size comes from the cached listing of `from`'s folder, and is 0 when the entry
    // is not listed there.
    std::optional<ListEntry> entry = FindListEntry(link.FileListOf(from), from);
    const Go go = AskAboutTarget(window, run, {*existing, PhoneFacts(from, entry ? entry->size : 0)},
                                 from, to.string());
    if (go != Go::Replace) return;
    replace = true;
  }
  RunMove(window, run,
          [&] { return MovePhoneFileToLocal(link, status, from, to, Answered(replace)); });
}

void MovePhoneItem(MainWindow& window, const std::string& from, bool folder, const std::string& to,
                   TransferRun& run) {
  p2k::PhoneLink& link = window.Link();
  p2k::StatusSink& status = window.Status();
  const p2k::PhoneFileList& target = link.FileListOf(to);
  if (folder) {
    // The files of the new place that the move would replace, asked about first.
    std::set<std::string> approved;
    // The trailing slash keeps a sibling with the same leading name out. With `from` "/a/b", the
    // entry "/a/b2/x" does not match "/a/b/".
    const std::string prefix = from + "/";
    std::vector<std::pair<std::string, uint32_t>> files;
    link.FileListOf(from).ForEachEntry([&](const p2k::DirEntry& e) {
      // Only files are asked about. Folder entries are left to MovePhoneFolder.
      if (e.path.compare(0, prefix.size(), prefix) == 0 && !(e.attributes & p2k::kAttrFolder))
        files.emplace_back(std::string(e.path), e.size);
    });
    for (const auto& [path, size] : files) {
      // The target name swaps the `from` part for `to`. With `from` "/a/b", `to` "/c/d" and path
      // "/a/b/x/y", the target is "/c/d/x/y".
      const std::string there = to + path.substr(from.size());
      if (const auto entry = FindListEntry(target, there)) {
        const auto answer = AskOne(run, {PhoneFacts(there, entry->size), PhoneFacts(path, size)});
        // A cancel stops before any move, including files already answered Replace.
        if (!answer) return;
        // A Skip answer leaves the file out of `approved`. No log line or count is made for it
        // here.
        if (*answer) approved.insert(there);
      }
    }
    RunMove(window, run, [&] {
      return MovePhoneFolder(
          link, status, from, to,
          [approved](const ReplaceQuestion& q) { return approved.count(q.existing.path) > 0; },
          &run.cancel);
    });
    return;
  }
  bool replace = false;
  // A file whose target is listed gets the same single question as the other moves.
  if (const auto entry = FindListEntry(target, to)) {
    const auto source = FindListEntry(link.FileListOf(from), from);
    const Go go = AskAboutTarget(
        window, run, {PhoneFacts(to, entry->size), PhoneFacts(from, source ? source->size : 0)},
        from, to);
    if (go != Go::Replace) return;
    replace = true;
  }
  RunMove(window, run, [&] { return MovePhoneFile(link, status, from, to, Answered(replace)); });
}

}  // namespace brasspane
