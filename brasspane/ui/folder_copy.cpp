#include "brasspane/ui/folder_copy.h"

#include <atomic>

#include "brasspane/transfers/file_transfer.h"
#include "brasspane/transfers/transfer_items.h"
#include "brasspane/ui/main_window.h"

namespace brasspane {
namespace fs = std::filesystem;

namespace {

void Report(MainWindow& window, const std::string& what, const TreeCopySummary& summary) {
  for (const std::string& failure : summary.failures) window.LogLine("Not copied: " + failure);
  window.LogLine(what + ": " + summary.Text());
}

}  // namespace

TreeCopySummary CopyPhoneFolderToLocal(MainWindow& window, const PaneItem& item, int sourcePane,
                                       const fs::path& targetFolder) {
  const std::string phoneFolder = PhonePathOf(window.PathText(sourcePane), item.name);
  const auto name = SafeLocalName(item.name);
  if (!name) {
    TreeCopySummary refused;
    refused.failures.push_back(phoneFolder + ": not a usable local name");
    Report(window, phoneFolder, refused);
    return refused;
  }
  const fs::path target = targetFolder / *name;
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
                                       int targetPane) {
  const fs::path folder = localFolder.lexically_normal();
  const std::string name =
      (folder.has_filename() ? folder.filename() : folder.parent_path().filename()).string();
  const std::string phoneFolder = PhonePathOf(window.PathText(targetPane), name);
  window.LogLine(localFolder.string() + " -> " + phoneFolder + "/");
  p2k::PhoneLink& link = window.Link();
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

}  // namespace brasspane
