// Checking a backup folder without the phone: the manifest, and every stored copy it names.
#include "brasspane/backup/backup.h"
#include "brasspane/backup/phone_reads.h"
#include "brasspane/seems/seem_lists.h"

namespace brasspane::backup {
namespace detail {

namespace {

// Cap on the problem lines kept; any further ones are only counted.
constexpr size_t kMaxProblems = 200;
// 256 MiB cap on reading the manifest.
constexpr size_t kMaxManifestBytes = size_t{256} << 20;

// Adds problem lines to a caller's vector until it holds kMaxProblems, counting the rest, and its
// destructor appends one "... and N more" line; the vector is complete only once this object is
// gone.
class Problems {
 public:
  explicit Problems(std::vector<std::string>& out) : out_(out) {}
  void Add(const std::string& line) {
    if (out_.size() < kMaxProblems) out_.push_back(line);
    else ++more_;
  }
  ~Problems() {
    if (more_) out_.push_back("... and " + std::to_string(more_) + " more");
  }

 private:
  std::vector<std::string>& out_;
  size_t more_ = 0;
};

// Checks one stored copy; the bytes read are added to `bytes`.
void CheckCopy(const BackupFolder& folder, const std::string& stored, uint64_t size,
               const std::string& sha, const std::string& what, bool read, Problems& problems,
               uint64_t& bytes) {
  // Kind, then size, then (only when read is true) the SHA-256 of the contents; the first check
  // that fails adds one line and ends the check.
  const BackupFolder::Entry e = folder.Look(stored);
  const std::string name = folder.Show(stored) + " (" + what + ")";
  switch (e.kind) {
    case BackupFolder::Kind::kMissing:
      problems.Add("missing: " + name);
      return;
    case BackupFolder::Kind::kLink:
      problems.Add("a symbolic link: " + name);
      return;
    case BackupFolder::Kind::kFile:
      break;
    default:
      // Other kinds use the folder's own explanation when it gives one.
      problems.Add(e.problem.empty() ? "not a regular file: " + name : e.problem);
      return;
  }
  if (e.size != size) {
    problems.Add("wrong size: " + name + " holds " + std::to_string(e.size) +
                 " bytes, the backup kept " + std::to_string(size));
    return;
  }
  if (!read) return;
  std::string error;
  auto data = folder.Read(stored, p2k::kMaxPhoneFileSize, &error);
  if (!data) {
    problems.Add("unreadable: " + error);
    return;
  }
  // Only bytes actually read are counted, so a size-only check adds nothing.
  bytes += data->size();
  if (Sha256Hex(*data) != sha) problems.Add("other bytes: " + name + " is not what the backup kept");
}

}  // namespace

// Returns the manifest only when problemLines is empty at the end, which includes lines it already
// held on entry. Links, then the manifest's presence and parse, then every kept file copy and
// every record copy are checked; readCopies decides whether contents are hashed or only sizes
// compared.
std::optional<Manifest> CheckedManifest(const BackupFolder& folder,
                                        std::vector<std::string>& problemLines,
                                        RunObserver& observer, bool readCopies) {
  uint64_t bytes = 0;
  std::optional<Manifest> m;
  {
    Problems problems(problemLines);
    for (const std::string& link : folder.Links(kMaxProblems))
      problems.Add("a symbolic link: " + folder.Show(link) +
                   " (links in a backup folder are not followed)");
    const BackupFolder::Entry manifestEntry = folder.Look(kManifestName);
    if (manifestEntry.kind == BackupFolder::Kind::kMissing) {
      // A journal without a manifest marks a backup that was begun but never finished.
      if (folder.Look(kJournalName).kind != BackupFolder::Kind::kMissing)
        problems.Add(folder.Path().string() +
                     " holds an unfinished backup; run the backup again to complete it");
      else
        problems.Add(folder.Path().string() + " is not a backup: it has no " + kManifestName);
      return std::nullopt;
    }
    std::string error;
    auto text = folder.Read(kManifestName, kMaxManifestBytes, &error);
    if (!text) {
      problems.Add(error);
      return std::nullopt;
    }
    m = ParseManifest(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()),
                      &error);
    if (!m) {
      problems.Add(folder.Show(kManifestName) + ": " + error);
      return std::nullopt;
    }
    // Progress total is the bytes of kept files plus records: two kept files of 100 and 50 bytes
    // and one 10-byte record give 160.
    uint64_t total = 0;
    for (const auto& f : m->files) total += f.Kept() ? f.size : 0;
    for (const auto& r : m->records) total += r.size;
    for (const auto& f : m->files) {
      if (!f.Kept()) continue;
      if (observer.Cancelled()) {
        problems.Add("the check was cancelled");
        break;
      }
      observer.Progress(bytes, total, f.phonePath);
      CheckCopy(folder, f.stored, f.size, f.sha256, DisplayText(f.phonePath), readCopies,
                problems, bytes);
    }
    for (const auto& r : m->records) {
      // A cancel among the records adds no line; the caller sees it through the observer.
      if (observer.Cancelled()) break;
      CheckCopy(folder, r.stored, r.size, r.sha256,
                "seem record " + SeemFileName(r.seem, r.record).substr(0, 9), readCopies,
                problems, bytes);
    }
  }
  if (!problemLines.empty()) return std::nullopt;
  return m;
}

}  // namespace detail

// Reads every copy; the counts and bytes come from the manifest, not from what was read, and stay
// zero when the check fails.
Summary VerifyBackup(const std::filesystem::path& dir, std::vector<std::string>& problems,
                     RunObserver& observer) {
  const auto start = detail::SteadyClock::now();
  Summary summary;
  summary.kind = RunKind::kVerify;
  std::string error;
  auto folder = BackupFolder::Open(dir, false, &error);
  if (!folder) {
    problems.push_back(error);
  } else if (auto m = detail::CheckedManifest(*folder, problems, observer, true)) {
    for (const auto& f : m->files) {
      if (!f.Kept()) continue;
      ++summary.files;
      summary.bytes += f.size;
    }
    summary.records = m->records.size();
    for (const auto& r : m->records) summary.bytes += r.size;
  }
  summary.cancelled = observer.Cancelled();
  summary.failures = problems;
  // Complete only with no problem at all and no cancel.
  summary.complete = problems.empty() && !summary.cancelled;
  summary.seconds = detail::SecondsSince(start);
  return summary;
}

}  // namespace brasspane::backup
