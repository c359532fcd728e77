/*
 * Makes and finds package snapshots. SnapshotsFolder picks the root from XDG_DATA_HOME or HOME,
 * taking only absolute values, else the working folder. TakeSnapshot names a new folder from the
 * local time stamp and a shortened portable form of the package's stem, takes the first unused
 * such name below the root, and runs a partial backup of just the given scope and records into it.
 * LastSnapshot scans the root for folders that hold a manifest and keeps the one with the greatest
 * stamp, with ties settled by the manifest's write time.
 */
#include "brasspane/backup/snapshot.h"

#include <cstdlib>
#include <ctime>

#include "brasspane/backup/backup_folder.h"
#include "brasspane/transfers/local_names.h"

namespace brasspane::backup {
namespace fs = std::filesystem;

namespace {

// Cap on the package-name part of a folder name, applied before trailing '%', '.' and blanks are
// trimmed.
constexpr size_t kMaxNamePart = 60;

// Always 15 characters, e.g. 20260102-030405; LastSnapshot compares the first 15 characters of
// folder names, so this width must not change.
std::string LocalStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
  return text;
}

}  // namespace

fs::path SnapshotsFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // An empty or relative XDG_DATA_HOME is passed over, and the same holds for HOME below.
  if (data && data[0] == '/') return fs::path(data) / "brasspane/Snapshots";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return fs::path(home) / ".local/share/brasspane/Snapshots";
  // No home at all: beside the other data the user keeps, never in a temporary folder.
  return fs::current_path() / "brasspane-Snapshots";
}

SnapshotResult TakeSnapshot(p2k::PhoneLink& link, const fs::path& root, const fs::path& package,
                            const std::vector<std::string>& scope,
                            const std::vector<std::pair<uint16_t, uint16_t>>& records,
                            RunObserver& observer) {
  SnapshotResult result;
  std::string name = PortableName(package.stem().string());
  // Truncating before trimming means a cut that ends on '.', '%' or a blank is trimmed too; a name
  // made only of such characters ends up empty and becomes "package".
  if (name.size() > kMaxNamePart) name.resize(kMaxNamePart);
  while (!name.empty() && (name.back() == '%' || name.back() == '.' || name.back() == ' '))
    name.pop_back();
  const std::string base = LocalStamp() + "-" + (name.empty() ? "package" : name);
  std::error_code ec;
  fs::create_directories(root, ec);
  fs::path dir = root / base;
  // A second snapshot of the same package in the same second gets "-2", then "-3" and so on;
  // symlink_status makes even a dangling link count as a taken name.
  for (int n = 2; fs::exists(fs::symlink_status(dir, ec)); ++n)
    dir = root / (base + "-" + std::to_string(n));
  BackupOptions options;
  options.partial = true;
  options.scope = scope;
  // No whole seems are asked for, only the listed (seem, record) pairs.
  options.seems = std::vector<uint16_t>{};
  options.records = records;
  std::error_code absolute;
  options.package = fs::absolute(package, absolute).string();
  result.dir = dir;
  // result.dir is set whatever the outcome; the summary tells whether the snapshot is complete.
  result.summary = RunBackup(link, dir, options, observer);
  return result;
}

std::optional<fs::path> LastSnapshot(const fs::path& root) {
  // By the stamp in the name, then by the time its manifest was written (two packages run in
  // one second).
  std::optional<fs::path> newest;
  // Pairs compare by the stamp string first, then by the manifest time.
  std::pair<std::string, fs::file_time_type> newestKey;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // Entries that are links are skipped, so no snapshot is read through a link.
    if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
    std::string error;
    auto folder = BackupFolder::Open(it->path(), false, &error);
    // A folder without a manifest, such as an unfinished backup, does not count.
    if (!folder || folder->Look(kManifestName).kind != BackupFolder::Kind::kFile) continue;
    // If the manifest time cannot be read, ec is set and the time part of the key is whatever
    // last_write_time returns on error.
    std::pair<std::string, fs::file_time_type> key{it->path().filename().string().substr(0, 15),
                                                   fs::last_write_time(it->path() / kManifestName, ec)};
    if (!newest || key > newestKey) {
      newest = it->path();
      newestKey = key;
    }
  }
  return newest;
}

}  // namespace brasspane::backup
