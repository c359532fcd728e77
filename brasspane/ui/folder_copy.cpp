/*
 * Copies folder trees from phone to disk, from disk to phone and from disk to disk, and copies
 * single local files, all for one TransferRun. Each tree copy goes in the same order: check the
 * target, gather every conflict and ask about replacements before anything moves, log the route,
 * run the copy through window.RunAndWait with the run's cancel flag and the window's progress,
 * then fold the counts into the run with Report. Refusals are logged and counted before an early
 * return.
 */
#include "brasspane/ui/folder_copy.h"

#include <atomic>

#include "brasspane/commands/file_operations.h"
#include "brasspane/transfers/file_transfer.h"
#include "brasspane/transfers/transfer_items.h"
#include "brasspane/ui/main_window.h"
#include "brasspane/ui/pane.h"
#include "brasspane/ui/transfers_ui.h"

namespace brasspane {
namespace fs = std::filesystem;

namespace {

// The run's done, kept and failed counters add up across every call made for the same run.
void Report(MainWindow& window, const std::string& what, const TreeCopySummary& summary,
            TransferRun& run) {
  for (const std::string& failure : summary.failures) window.LogLine("Not copied: " + failure);
  window.LogLine(what + ": " + summary.Text());
  run.done += summary.files;
  run.kept += summary.skipped;
  run.failed += summary.failures.size();
}

// Whether a copy may go into the local folder `target`: yes when it is not there yet or is a
// folder (its files are asked about one by one), never when something else has its name.
bool MayCopyIntoLocal(MainWindow& window, const fs::path& target, const std::string& what,
                      TransferRun& run) {
  std::error_code ec;
  // symlink_status judges a link at the target by itself, so a link to a folder is refused like
  // any other non-folder.
  const fs::file_status st = fs::symlink_status(target, ec);
  if (!fs::exists(st) || fs::is_directory(st)) return true;
  TreeCopySummary refused;
  // The refusal goes through Report, so it is logged and run.failed rises by one.
  refused.failures.push_back(target.string() + ": exists and is not a folder");
  Report(window, what, refused, run);
  return false;
}

// The person's answers about the files a folder copy would replace, asked before it starts;
// false when the person cancelled the copy.
bool PlanReplacements(MainWindow& window, const std::vector<TreeConflict>& conflicts,
                      const std::string& what, TransferRun& run, TreeCopyOptions& options) {
  // All conflicts are planned in one go, so every question comes before the copy starts, and one
  // cancel stops the whole folder.
  const TreeReplacePlan plan = PlanTreeReplacements(conflicts, run.decisions);
  if (plan.cancelled) {
    window.LogLine(what + ": cancelled, nothing copied.");
    return false;
  }
  // The lambda holds its own copy of the replace set, so it still works after `plan` is gone.
  // Relative paths not in the set are not replaced.
  options.mayReplace = [replace = plan.replace](const std::string& relative) {
    return replace.count(relative) > 0;
  };
  return true;
}

}  // namespace

TreeCopySummary CopyPhoneFolderToLocal(MainWindow& window, const PaneItem& item,
                                       const Pane& sourcePane, const fs::path& targetFolder,
                                       TransferRun& run) {
  const std::string phoneFolder = PhonePathOf(sourcePane.PathText(), item.name);
  const auto name = SafeLocalName(item.name);
  // Unlike the other refusals, this one returns the summary with its failure rather than an empty
  // one.
  if (!name) {
    TreeCopySummary refused;
    refused.failures.push_back(phoneFolder + ": not a usable local name");
    Report(window, phoneFolder, refused, run);
    return refused;
  }
  const fs::path target = targetFolder / *name;
  // The helper has already logged and counted the refusal.
  if (!MayCopyIntoLocal(window, target, phoneFolder, run)) return {};
  p2k::PhoneLink& link = window.Link();
  // The same list feeds both the conflict scan and the download, so both see the same folder
  // contents.
  const p2k::PhoneFileList& list = link.FileListOf(phoneFolder);
  TreeCopyOptions options;
  if (!PlanReplacements(window, DownloadTreeConflicts(list, phoneFolder, target), phoneFolder, run,
                        options))
    return {};
  window.LogLine(phoneFolder + "/ -> " + target.string());
  options.cancel = &run.cancel;
  options.progress = &window.Progress();
  TreeCopySummary summary;
  window.RunAndWait([&] { summary = DownloadTree(link, list, phoneFolder, target, options); },
                    &run.cancel);
  Report(window, phoneFolder, summary, run);
  return summary;
}

TreeCopySummary CopyLocalFolderToPhoneFolder(MainWindow& window, const fs::path& localFolder,
                                             const std::string& phoneFolder, TransferRun& run) {
  p2k::PhoneLink& link = window.Link();
  TreeCopyOptions options;
  // The volume's list tells which files are there already (and lets a failed new file go again).
  const p2k::PhoneFileList& list =
      window.LoadPhoneList(phoneFolder.size() >= 2 ? phoneFolder[1] : 'a');
  if (!PlanReplacements(window, UploadTreeConflicts(localFolder, list, phoneFolder),
                        localFolder.string(), run, options))
    return {};
  window.LogLine(localFolder.string() + " -> " + phoneFolder + "/");
  p2k::StatusSink& status = window.Status();
  options.cancel = &run.cancel;
  options.progress = &window.Progress();
  TreeCopySummary summary;
  window.RunAndWait(
      [&] { summary = UploadTree(link, status, localFolder, phoneFolder, options); }, &run.cancel);
  Report(window, localFolder.string(), summary, run);
  return summary;
}

TreeCopySummary CopyLocalFolderToPhone(MainWindow& window, const fs::path& localFolder,
                                       const Pane& targetPane, TransferRun& run) {
  const fs::path folder = localFolder.lexically_normal();
  // A trailing separator leaves an empty filename, so the parent's name is used: "/x/photos/"
  // gives "photos".
  const std::string name =
      (folder.has_filename() ? folder.filename() : folder.parent_path().filename()).string();
  return CopyLocalFolderToPhoneFolder(window, localFolder, PhonePathOf(targetPane.PathText(), name),
                                      run);
}

TreeCopySummary CopyLocalFolder(MainWindow& window, const fs::path& source, const fs::path& target,
                                TransferRun& run) {
  if (!MayCopyIntoLocal(window, target, source.string(), run)) return {};
  TreeCopyOptions options;
  if (!PlanReplacements(window, LocalTreeConflicts(source, target), source.string(), run, options))
    return {};
  window.LogLine(source.string() + "/ -> " + target.string() + "/");
  options.cancel = &run.cancel;
  options.progress = &window.Progress();
  TreeCopySummary summary;
  window.RunAndWait([&] { summary = CopyLocalTree(source, target, false, options); }, &run.cancel);
  Report(window, source.string(), summary, run);
  return summary;
}

bool CopyOneLocalFile(MainWindow& window, const fs::path& source, const fs::path& target,
                      TransferRun& run) {
  bool replace = false;
  std::error_code ec;
  if (const auto existing = LocalFacts(target)) {
    // fs::equivalent reports an error when either path is missing, so both are checked first. A
    // target that is the source under another path is counted as failed, with no question asked.
    if (fs::exists(target, ec) && fs::exists(source, ec) && fs::equivalent(source, target, ec)) {
      window.LogLine("Not copied: " + source.string() + " is " + target.string() + " itself.");
      ++run.failed;
      return false;
    }
    const auto incoming = LocalFacts(source);
    // When the source's facts cannot be read, a FileFacts made from the source path alone goes to
    // the decision.
    const auto decision =
        run.decisions.Decide({*existing, incoming.value_or(FileFacts{source.string()})});
    // Only Skip is logged and counted as kept; any other answer that is not Replace returns with
    // nothing logged or counted.
    if (decision != ReplaceDecisions::Decision::Replace) {
      if (decision == ReplaceDecisions::Decision::Skip) {
        window.LogLine("Kept: " + target.string());
        ++run.kept;
      }
      return false;
    }
    replace = true;
  }
  // The panes stay hidden only while the copy runs and are shown again once RunAndWait returns.
  window.SetPanesVisible(false);
  std::string error;
  LocalCopyResult result = LocalCopyResult::Failed;
  window.RunAndWait([&] { result = CopyLocalFile(source, target, replace, &error); }, &run.cancel);
  window.SetPanesVisible(true);
  if (result == LocalCopyResult::Copied) {
    ++run.done;
    return true;
  }
  // TargetExists means the target was absent at the check but present when the copy ran without
  // replace.
  window.LogLine("Not copied: " + source.string() + " to " + target.string() + ": " +
                 (result == LocalCopyResult::TargetExists ? std::string("it appeared meanwhile")
                                                          : error));
  ++run.failed;
  return false;
}

}  // namespace brasspane
