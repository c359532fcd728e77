// A backup run: the phone's files and seem records into a backup folder.
#include <unistd.h>

#include <cerrno>
#include <map>

#include "brasspane/backup/backup.h"
#include "brasspane/backup/phone_reads.h"
#include "brasspane/seems/seem_lists.h"
#include "brasspane/transfers/local_names.h"
#include "common/text.h"

namespace brasspane::backup {
namespace fs = std::filesystem;
using namespace detail;

namespace {

// EDQUOT, a user quota being exceeded, is treated like a full disk, because either one stops every
// later write too.
bool DiskFull(int err) { return err == ENOSPC || err == EDQUOT; }

// One run; the summary and the manifest it builds.
class BackupRun {
 public:
  // Keeps references only; the link, folder, options, observer and summary must outlive the run,
  // and the summary belongs to the caller.
  BackupRun(p2k::PhoneLink& link, const BackupFolder& folder, const BackupOptions& options,
            RunObserver& observer, Summary& summary)
      : link_(link), folder_(folder), options_(options), observer_(observer), summary_(summary) {}

  void Run(bool resuming) {
    // The journal is read before anything else, so that StoreFiles can reuse files stored by an
    // earlier, unfinished run.
    if (resuming) ReadJournal();
    std::string error;
    auto identity = ReadIdentity(link_, &error);
    if (!identity) return Fail(error);
    manifest_.model = identity->model;
    manifest_.firmware = identity->firmware;
    manifest_.framing = identity->framing;
    manifest_.volumes = identity->volumes;
    manifest_.allSeems = !options_.seems;
    if (options_.seems) manifest_.seems = *options_.seems;
    manifest_.partial = options_.partial;
    manifest_.scope = options_.scope;
    if (options_.partial) manifest_.recordScope = options_.records;
    manifest_.package = options_.package;
    for (const auto& s : options_.scope) {
      // A scope entry ending in '/' names a folder. A name is added to it so that PhonePathProblem
      // checks it as a file path inside that folder.
      const std::string file = s.back() == '/' ? s + "x" : s;
      if (const std::string why = PhonePathProblem(file, identity->volumes); !why.empty())
        return Fail("the part " + DisplayText(s) + " of the phone cannot be kept: " + why);
    }

    std::vector<PhoneFile> listed, files, refused;
    // A false result means listing failed and the run ends there. Listed names that no file could
    // be written back to come back in `refused`.
    if (!ListVolumes(link_, VolumesOf(options_.partial, options_.scope, identity->volumes), listed, summary_,
                     observer_, &refused))
      return;
    for (const auto& r : refused)
      if (manifest_.InScope(r.path))
        Leave(RefusedText(r, identity->volumes) + " (not a path a file can be written back to)");
    for (auto& f : listed)
      if (manifest_.InScope(f.path)) files.push_back(std::move(f));
    if (!StoreFiles(files)) return;
    if (!(options_.partial ? StoreRecords() : StoreSeems())) return;
    // The manifest is written only when no step failed and nothing was cancelled. Otherwise the
    // journal stays, and a later run into the same folder resumes.
    if (summary_.failures.empty() && !summary_.cancelled) Finish();
  }

 private:
  void Fail(const std::string& line) { detail::Fail(summary_, observer_, line); }
  void Leave(const std::string& line) { summary_.left.push_back(line); }
  bool Cancelled() {
    // Once set, cancellation stays set for the rest of the run, even if the observer's flag is
    // cleared again.
    if (observer_.Cancelled()) summary_.cancelled = true;
    return summary_.cancelled;
  }

  void ReadJournal() {
    std::string error;
    // A missing or unreadable journal just means nothing is reused. Records parsed from it are
    // dropped, so seem records are always read again.
    auto text = folder_.Read(kJournalName, size_t{256} << 20, &error);
    if (!text) return;
    std::vector<FileEntry> files;
    std::vector<RecordEntry> records;
    std::string line;
    for (uint8_t c : *text) {
      if (c != '\n') {
        line += static_cast<char>(c);
        continue;
      }
      // Only lines ended by '\n' are parsed, so a last line cut off when a run stopped is ignored.
      ParseEntryLine(line, files, records);
      line.clear();
    }
    // Only entries with a stored copy are kept. A later line for the same phone path replaces an
    // earlier one.
    for (auto& f : files)
      if (f.Kept()) journaled_[f.phonePath] = std::move(f);
  }

  // Writes a stored copy; false when the run must stop there (the disk is full).
  bool Store(const std::string& stored, std::span<const uint8_t> bytes, bool& stored_ok) {
    std::string error;
    int err = 0;
    // Returns false only for a full disk, which stops the whole run. Any other write failure is
    // recorded and `stored_ok` is false, so the caller goes on with the next item.
    stored_ok = folder_.Write(stored, bytes, &error, &err);
    if (stored_ok) return true;
    if (DiskFull(err)) {
      Fail("the disk of " + folder_.Path().string() + " is full (" + error +
           "); the backup stops here");
      return false;
    }
    Fail("cannot write " + error);
    return true;
  }

  bool StoreFiles(const std::vector<PhoneFile>& files) {
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(f.path);
    // Maps each phone path to its name inside the folder. The names are computed from all paths at
    // once, so that `at` below finds every listed file.
    const auto storedNames = StoredPaths(paths);
    uint64_t total = 0, done = 0;
    for (const auto& f : files) total += f.size;

    std::string error;
    journal_ = folder_.OpenAppend(kJournalName, &error);
    if (journal_ < 0) {
      Fail("cannot write " + error);
      return false;
    }
    bool goOn = true;
    for (const PhoneFile& file : files) {
      if (Cancelled()) break;
      observer_.Progress(done, total, file.path);
      FileEntry entry;
      entry.phonePath = file.path;
      entry.size = file.size;
      entry.attributes = file.attributes;
      entry.owner = file.owner;
      entry.unread = UnreadOf(file.size);
      // A file whose bytes cannot be read still goes into the manifest, without a stored copy, and
      // is reported in `left`.
      if (!entry.Kept()) {
        Leave(DisplayText(file.path) + " (" + std::to_string(file.size) +
              (file.size == 1 ? " byte): " : " bytes): ") + UnreadText(entry.unread));
        manifest_.files.push_back(std::move(entry));
        continue;
      }
      entry.stored = storedNames.at(file.path);
      auto kept = journaled_.find(file.path);
      // A journaled copy is reused only if size, attribute word, owner and stored name all match,
      // and if ReadStored confirms its recorded SHA-256. It counts in `files` but not in `bytes`,
      // which counts only bytes read from the phone.
      if (kept != journaled_.end() && kept->second.size == file.size &&
          kept->second.attributes == file.attributes && kept->second.owner == file.owner &&
          kept->second.stored == entry.stored &&
          ReadStored(folder_, entry.stored, kept->second.sha256, nullptr)) {
        manifest_.files.push_back(kept->second);
        done += file.size;
        ++summary_.files;
        continue;
      }
      std::vector<uint8_t> data;
      if (p2k::Status read = link_.DownloadWhole(file.path, file.attributes, data, file.size);
          !read.ok()) {
        Fail("cannot read " + DisplayText(file.path) + " from the phone: " + p2k::StatusText(read));
        // After a failed read the run stops only if the phone no longer answers; otherwise it goes
        // on to the next file.
        if (!PhoneAnswers(link_)) {
          goOn = false;
          break;
        }
        continue;
      }
      entry.sha256 = Sha256Hex(data);
      bool ok = false;
      if (!Store(entry.stored, data, ok)) {
        goOn = false;
        break;
      }
      if (!ok) continue;
      // The journal line is written only after the copy is stored. Each line then stands for a
      // copy that a resumed run can check and reuse.
      const std::string line = FileLine(entry) + "\n";
      if (::write(journal_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) &&
          DiskFull(errno)) {
        Fail("the disk of " + folder_.Path().string() + " is full; the backup stops here");
        goOn = false;
        break;
      }
      manifest_.files.push_back(std::move(entry));
      done += file.size;
      summary_.bytes += file.size;
      ++summary_.files;
    }
    ::close(journal_);
    journal_ = -1;
    return goOn && !summary_.cancelled;
  }

  bool StoreSeems() {
    std::vector<uint16_t> seems;
    if (options_.seems) {
      seems = *options_.seems;
    } else {
      // Counted in 32 bits, so the loop ends even when kLastSeem is the largest 16-bit value.
      for (uint32_t s = kFirstSeem; s <= kLastSeem; ++s) seems.push_back(static_cast<uint16_t>(s));
    }
    summary_.everySeem = !options_.seems;
    summary_.seemsAsked = seems;
    for (uint16_t seem : seems) {
      if (Cancelled()) return false;
      observer_.Progress(0, 0, "seem " + common::HexDigits(seem, 4));
      std::vector<std::pair<uint16_t, std::vector<uint8_t>>> records;
      if (!ReadSeem(link_, seem, records)) {
        Fail("the phone did not answer a read of seem " + common::HexDigits(seem, 4));
        // If the phone still answers, any records the failed read returned are stored, and the
        // loop goes on to the next seem.
        if (!PhoneAnswers(link_)) return false;
      }
      if (!records.empty()) summary_.seemsAnswered.push_back(seem);
      for (auto& [record, bytes] : records)
        if (!StoreRecord(seem, record, bytes)) return false;
    }
    return true;
  }

  // Stores one record; false when the run must stop (the disk is full).
  bool StoreRecord(uint16_t seem, uint16_t record, const std::vector<uint8_t>& bytes) {
    // Each record's stored name, length and SHA-256 go into its manifest entry. It returns false
    // only when the disk is full.
    RecordEntry entry{seem, record, RecordStoredName(seem, record), bytes.size(), Sha256Hex(bytes)};
    bool ok = false;
    if (!Store(entry.stored, bytes, ok)) return false;
    if (ok) {
      summary_.bytes += bytes.size();
      ++summary_.records;
      manifest_.records.push_back(std::move(entry));
    }
    return true;
  }

  // A partial backup's records, one by one: a record the phone does not have is no failure
  // (a compare then finds it missing as well, and a restore has nothing to put back).
  bool StoreRecords() {
    for (const auto& [seem, record] : options_.records) {
      if (Cancelled()) return false;
      std::vector<uint8_t> bytes;
      const RecordRead read = ReadRecord(link_, seem, record, bytes);
      if (read == RecordRead::Failed) {
        Fail("the phone did not answer a read of seem " + SeemFileName(seem, record).substr(0, 9));
        if (!PhoneAnswers(link_)) return false;
        continue;
      }
      // Any result other than Ok or Failed means the phone has no such record, and it is skipped
      // without a failure.
      if (read == RecordRead::Ok && !StoreRecord(seem, record, bytes)) return false;
    }
    return true;
  }

  // Every stored copy read back from the disk and checked, then the manifest.
  void Finish() {
    std::string error;
    // The flush comes first, so the checks below read what reached the disk.
    if (!folder_.Flush(&error)) return Fail("cannot flush " + error);
    auto check = [&](const std::string& stored, const std::string& sha, const std::string& what) {
      auto back = folder_.Read(stored, p2k::kMaxPhoneFileSize, &error, true);
      if (!back) {
        Fail("the copy of " + what + " cannot be read back: " + error);
      } else if (Sha256Hex(*back) != sha) {
        Fail("the copy of " + what + " in " + folder_.Show(stored) +
             " does not hold the bytes read from the phone (the disk did not keep them, or "
             "another file took its name)");
      }
    };
    for (const auto& f : manifest_.files)
      if (f.Kept()) check(f.stored, f.sha256, DisplayText(f.phonePath));
    for (const auto& r : manifest_.records)
      check(r.stored, r.sha256, "seem record " + r.stored.substr(6, 9));
    // Any copy that fails its check leaves the run without a manifest; the journal stays, so the
    // backup can be resumed.
    if (!summary_.failures.empty()) return;
    manifest_.date = UtcStamp("%Y-%m-%dT%H:%M:%SZ");
    const std::string text = ManifestText(manifest_);
    int err = 0;
    if (!folder_.Write(kManifestName,
                       std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                       &error, &err) ||
        !folder_.Flush(&error)) {
      // The manifest is removed if it could not be written or flushed, so the folder stays an
      // unfinished backup and is not mistaken for a complete one.
      folder_.Remove(kManifestName);
      return Fail("cannot write " + error);
    }
    // The journal is removed only after the manifest is on disk. If the run stops between the two,
    // the manifest alone makes RunBackup treat the folder as complete.
    folder_.Remove(kJournalName);
    summary_.complete = true;
  }

  p2k::PhoneLink& link_;
  const BackupFolder& folder_;
  const BackupOptions& options_;
  RunObserver& observer_;
  Summary& summary_;
  Manifest manifest_;
  // Stored entries from an earlier run's journal, by phone path. They are matched against the
  // phone's current listing to skip files already stored.
  std::map<std::string, FileEntry> journaled_;
  // The open journal's descriptor while StoreFiles runs, -1 otherwise.
  int journal_ = -1;
};

}  // namespace

Summary RunBackup(p2k::PhoneLink& link, const fs::path& dir, const BackupOptions& options,
                  RunObserver& observer) {
  const PreciseTimers timers;
  const auto start = SteadyClock::now();
  Summary summary;
  summary.kind = RunKind::kBackup;
  auto refuse = [&](const std::string& why) {
    summary.refusal = why;
    summary.seconds = SecondsSince(start);
    return summary;
  };
  std::string error;
  std::error_code ec;
  // Checked before Open may create the folder, so a folder made just now is never tested for
  // emptiness.
  const bool existed = fs::exists(dir, ec);
  auto folder = BackupFolder::Open(dir, true, &error);
  if (!folder) return refuse("cannot use " + error);
  // A journal that is a regular file marks an unfinished backup to resume. A manifest of any kind,
  // even a link, means a complete backup and is refused.
  const bool resuming = folder->Look(kJournalName).kind == BackupFolder::Kind::kFile;
  if (folder->Look(kManifestName).kind != BackupFolder::Kind::kMissing)
    return refuse(dir.string() + " already holds a complete backup; choose an empty folder");
  // For example, a missing folder starts a fresh backup. A folder holding only a journal resumes.
  // A folder holding other files and no journal is refused.
  if (!resuming && existed && !folder->Empty())
    return refuse(dir.string() + " is not empty and holds no unfinished backup; choose an empty "
                                 "folder");
  if (resuming) {
    // Searching for a single link is enough, because any link at all stops the resume.
    const auto links = folder->Links(1);
    if (!links.empty())
      return refuse(folder->Show(links[0]) +
                    ": a symbolic link in the unfinished backup; links in a backup folder are "
                    "not followed, so the backup does not go on");
  }
  BackupRun(link, *folder, options, observer, summary).Run(resuming);
  summary.seconds = SecondsSince(start);
  return summary;
}

}  // namespace brasspane::backup
