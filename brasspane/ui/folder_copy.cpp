#include "brasspane/ui/folder_copy.h"

#include <atomic>

#include "brasspane/transfers/file_transfer.h"
#include "brasspane/transfers/transfer_items.h"
#include "brasspane/ui/main_window.h"
#include "brasspane/ui/pane.h"

namespace brasspane {
namespace fs = std::filesystem;

namespace {

void Report(MainWindow& window, const std::string& what, const TreeCopySummary& summary) {
  for (const std::string& failure : summary.failures) window.LogLine("Not copied: " + failure);
  window.LogLine(what + ": " + summary.Text());
}

// A folder copied into a folder of the same name that exists already replaces the files of the
// same names in it: only when the person agrees.
bool MayMergeInto(MainWindow& window, const std::string& target) {
  if (window.Ask(QString::fromStdString(window.Msg(57)),
                 DisplayText("The folder " + target +
                             " exists already.\nCopy into it? Files of the same names in it are "
                             "replaced; its other files stay.")) ==
      MainWindow::Answer::Yes)
    return true;
  window.LogLine("Not copied: " + target + " exists already and is kept.");
  return false;
}

// Whether a copy may go into the local folder `target`: yes when it is not there yet, only after
// the person agrees when it is a folder already, never when something else has its name.
bool MayCopyIntoLocal(MainWindow& window, const fs::path& target, const std::string& what) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(target, ec);
  if (!fs::exists(st)) return true;
  if (!fs::is_directory(st)) {
    TreeCopySummary refused;
    refused.failures.push_back(target.string() + ": exists and is not a folder");
    Report(window, what, refused);
    return false;
  }
  return MayMergeInto(window, target.string());
}

// Whether the phone's list holds the folder `folder` ("/a/mobile/skins") or anything below it.
bool PhoneFolderListed(const p2k::PhoneFileList& list, const std::string& folder) {
  const std::string below = folder + "/";
  bool found = false;
  list.ForEachEntry([&](const p2k::DirEntry& e) {
    if (e.path == folder || e.path.compare(0, below.size(), below) == 0) found = true;
  });
  return found;
}

}  // namespace

TreeCopySummary CopyPhoneFolderToLocal(MainWindow& window, const PaneItem& item,
                                       const Pane& sourcePane, const fs::path& targetFolder) {
  const std::string phoneFolder = PhonePathOf(sourcePane.PathText(), item.name);
  const auto name = SafeLocalName(item.name);
  if (!name) {
    TreeCopySummary refused;
    refused.failures.push_back(phoneFolder + ": not a usable local name");
    Report(window, phoneFolder, refused);
    return refused;
  }
  const fs::path target = targetFolder / *name;
  if (!MayCopyIntoLocal(window, target, phoneFolder)) return {};
  window.LogLine(phoneFolder + "/ -> " + target.string());
  p2k::PhoneLink& link = window.Link();
  const p2k::PhoneFileList& list = link.FileListOf(phoneFolder);
  p2k::ProgressSink& progress = window.Progress();
  TreeCopySummary summary;
  std::atomic<bool> cancel{false};
  window.RunAndWait(
      [&] { summary = DownloadTree(link, list, phoneFolder, target, {&cancel, &progress}); },
      &cancel);
  Report(window, phoneFolder, summary);
  return summary;
}

TreeCopySummary CopyLocalFolderToPhone(MainWindow& window, const fs::path& localFolder,
                                       const Pane& targetPane) {
  const fs::path folder = localFolder.lexically_normal();
  const std::string name =
      (folder.has_filename() ? folder.filename() : folder.parent_path().filename()).string();
  const std::string phoneFolder = PhonePathOf(targetPane.PathText(), name);
  p2k::PhoneLink& link = window.Link();
  if (PhoneFolderListed(link.FileListOf(phoneFolder), phoneFolder) &&
      !MayMergeInto(window, phoneFolder))
    return {};
  window.LogLine(localFolder.string() + " -> " + phoneFolder + "/");
  p2k::StatusSink& status = window.Status();
  p2k::ProgressSink& progress = window.Progress();
  TreeCopySummary summary;
  std::atomic<bool> cancel{false};
  window.RunAndWait(
      [&] { summary = UploadTree(link, status, localFolder, phoneFolder, {&cancel, &progress}); },
      &cancel);
  Report(window, localFolder.string(), summary);
  return summary;
}

TreeCopySummary CopyLocalFolder(MainWindow& window, const fs::path& source, const fs::path& target) {
  // Into an existing folder the files of the same names are replaced only when the person agrees.
  TreeCopySummary summary;
  std::error_code ec;
  const bool replace = fs::exists(fs::symlink_status(target, ec));  // agreed to below
  if (!MayCopyIntoLocal(window, target, source.string())) return summary;
  window.LogLine(source.string() + "/ -> " + target.string() + "/");
  std::atomic<bool> cancel{false};
  p2k::ProgressSink& progress = window.Progress();
  window.RunAndWait(
      [&] { summary = CopyLocalTree(source, target, replace, {&cancel, &progress}); }, &cancel);
  Report(window, source.string(), summary);
  return summary;
}

}  // namespace brasspane
