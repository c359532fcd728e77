// Comparing the phone with a backup: files by size and SHA-256, attribute words, seem records.
#include <algorithm>
#include <map>
#include <set>

#include "brasspane/backup/backup.h"
#include "brasspane/backup/phone_reads.h"
#include "common/text.h"

namespace brasspane::backup {
namespace fs = std::filesystem;
using namespace detail;

// Builds one report line. The name comes from the phone's listing for NewFile, since that
// difference carries no backup entry, and from the backup entry's phone path for every other kind;
// the record kinds use recordName instead.
std::string Difference::Text() const {
  const std::string name = DisplayText(kind == NewFile ? phone.path : backup.phonePath);
  const std::string recordName = "seem " + common::HexDigits(record.seem, 4) + "_" +
                                 common::HexDigits(record.record, 4);
  switch (kind) {
    case NewFile:
      return "new      " + name + " (" + std::to_string(phone.size) + " bytes)";
    case MissingFile:
      return "missing  " + name + " (" + std::to_string(backup.size) + " bytes)";
    case ChangedFile: {
      std::string text = "changed  " + name + " (content, " + std::to_string(phone.size) +
                         " bytes, " + std::to_string(backup.size) + " in the backup";
      // Attribute changes are folded into this line, since Files adds no separate
      // ChangedAttributes entry once the content differs.
      if (phone.attributes != backup.attributes)
        text += "; attributes " + common::HexDigits(backup.attributes, 4) + " -> " +
                common::HexDigits(phone.attributes, 4);
      return text + ")";
    }
    case ChangedAttributes:
      return "changed  " + name + " (attributes " + common::HexDigits(backup.attributes, 4) +
             " -> " + common::HexDigits(phone.attributes, 4) + ")";
    case OwnerOnly:
      return "owner    " + name + " (" + common::HexDigits(backup.owner, 2) + " -> " +
             common::HexDigits(phone.owner, 2) + "; the phone sets owners itself)";
    case NotCompared:
      return "unread   " + name + " (" + std::to_string(backup.size) + " bytes; " +
             UnreadText(backup.unread) + ")";
    case NewRecord:
      return "new      " + recordName + " (" + std::to_string(phoneRecordSize) + " bytes)";
    case MissingRecord:
      return "missing  " + recordName + " (" + std::to_string(record.size) + " bytes)";
    case ChangedRecord: {
      std::string text = "changed  " + recordName + " at offset";
      if (offsets.size() > 1) text += "s";
      // At most 16 offsets are listed, each as four hex digits; with 20 differing bytes the line
      // names the first 16 and ends with "and 4 more".
      for (size_t i = 0; i < offsets.size() && i < 16; ++i)
        text += (i ? ", " : " ") + common::HexDigits(static_cast<uint32_t>(offsets[i]), 4);
      if (offsets.size() > 16) text += " and " + std::to_string(offsets.size() - 16) + " more";
      return text;
    }
    case ResizedRecord:
      return "resized  " + recordName + " (" + std::to_string(record.size) + " -> " +
             std::to_string(phoneRecordSize) + " bytes)";
  }
  // Reached only for a kind value outside the cases above.
  return {};
}

// A cancelled or failed run is never equal, even with no differences; otherwise only differences
// whose Counts() is true make it unequal.
bool Comparison::Equal() const {
  if (!summary.complete) return false;
  for (const auto& d : differences)
    if (d.Counts()) return false;
  return true;
}

namespace {

// Walks the manifest against the live phone and appends differences and counts to the Comparison
// it was given. m_ is bound to *c.manifest when it is built, so the manifest must already be
// loaded.
class Comparer {
 public:
  Comparer(p2k::PhoneLink& link, const BackupFolder& folder, Comparison& c, RunObserver& observer)
      : link_(link), folder_(folder), c_(c), m_(*c.manifest), observer_(observer) {}

  bool Cancelled() {
    // Cancellation latches: once the observer asks, cancelled stays set for the rest of the run.
    if (observer_.Cancelled()) c_.summary.cancelled = true;
    return c_.summary.cancelled;
  }
  void Fail(const std::string& line) { detail::Fail(c_.summary, observer_, line); }

  // False when the phone stopped answering.
  bool Files(const Identity& identity) {
    std::vector<std::string> volumes;
    // Volumes the backup covers but the phone lacks are recorded as failures and skipped, so the
    // other volumes are still compared.
    for (const auto& v : VolumesOf(m_.partial, m_.scope, m_.volumes)) {
      if (std::find(identity.volumes.begin(), identity.volumes.end(), v) == identity.volumes.end())
        Fail("the phone has no volume " + v + " (the backup has)");
      else
        volumes.push_back(v);
    }
    std::vector<PhoneFile> listed, refused;
    if (!ListVolumes(link_, volumes, listed, c_.summary, observer_, &refused)) return false;
    // Paths the listing refused are kept as other paths; only those inside the backup's scope are
    // noted to the observer.
    for (const auto& r : refused) {
      c_.otherPaths.push_back(r.path);
      if (m_.InScope(r.path)) observer_.Note("left alone: " + RefusedText(r, identity.volumes));
    }
    for (auto& f : listed) {
      if (m_.InScope(f.path)) c_.phoneFiles.push_back(std::move(f));
      else c_.otherPaths.push_back(f.path);
    }
    // These pointers point into c_.phoneFiles, which must not grow again in this method or they
    // would dangle.
    std::map<std::string, const PhoneFile*> onPhone;
    for (const auto& f : c_.phoneFiles) onPhone[f.path] = &f;
    std::set<std::string> inBackup;
    // Progress counts backup bytes; files missing from the phone add nothing to done, so done can
    // end below total.
    uint64_t total = 0, done = 0;
    for (const auto& e : m_.files) total += e.size;
    for (const FileEntry& e : m_.files) {
      // A cancel returns true because the phone still answers; RunCompare checks summary.cancelled
      // itself.
      if (Cancelled()) return true;
      inBackup.insert(e.phonePath);
      auto it = onPhone.find(e.phonePath);
      if (it == onPhone.end()) {
        Add(Difference::MissingFile, e, {});
        continue;
      }
      const PhoneFile& now = *it->second;
      observer_.Progress(done, total, now.path);
      done += e.size;
      // A size change decides ChangedFile without a download. Only same-size kept files are read
      // and hashed, and same-size unread ones become NotCompared but still go on to the attribute
      // and owner checks.
      bool same = now.size == e.size;
      if (same && !e.Kept()) {
        Add(Difference::NotCompared, e, now);
      } else if (same) {
        std::vector<uint8_t> data;
        if (p2k::Status read = link_.DownloadWhole(now.path, now.attributes, data, now.size);
            !read.ok()) {
          Fail("cannot read " + DisplayText(now.path) + " from the phone: " + p2k::StatusText(read));
          // A failed read leaves the file uncounted and with no difference; the run goes on unless
          // the phone has stopped answering.
          if (!PhoneAnswers(link_)) return false;
          continue;
        }
        c_.summary.bytes += data.size();
        same = Sha256Hex(data) == e.sha256;
      }
      ++c_.summary.files;
      if (!same) {
        Add(Difference::ChangedFile, e, now);
        continue;
      }
      if (now.attributes != e.attributes) Add(Difference::ChangedAttributes, e, now);
      if (now.owner != e.owner) Add(Difference::OwnerOnly, e, now);
    }
    // Runs after every backup entry has filled inBackup, so a phone file is new only when no entry
    // names its path.
    for (const auto& f : c_.phoneFiles)
      if (!inBackup.count(f.path)) Add(Difference::NewFile, {}, f);
    return true;
  }

  // A partial backup's records: each on its own.
  void Records() {
    // Keyed by seem and record, so each scoped pair finds its backup entry, if any, with one
    // lookup.
    std::map<std::pair<uint16_t, uint16_t>, const RecordEntry*> backed;
    for (const auto& r : m_.records) backed[{r.seem, r.record}] = &r;
    for (const auto& [seem, record] : m_.recordScope) {
      if (Cancelled()) return;
      std::vector<uint8_t> bytes;
      const RecordRead read = ReadRecord(link_, seem, record, bytes);
      if (read == RecordRead::Failed) {
        Fail("the phone did not answer a read of seem " + common::HexDigits(seem, 4) + "_" +
             common::HexDigits(record, 4));
        if (!PhoneAnswers(link_)) return;
        continue;
      }
      auto it = backed.find({seem, record});
      // A record absent on the phone is missing only when the backup holds it; absent from both
      // gives no difference.
      if (read == RecordRead::Absent) {
        if (it != backed.end())
          c_.differences.push_back({Difference::MissingRecord, {}, {}, *it->second, 0, {}});
        continue;
      }
      c_.summary.bytes += bytes.size();
      ++c_.summary.records;
      Record(seem, record, bytes, it == backed.end() ? nullptr : it->second);
    }
  }

  void Seems() {
    std::map<std::pair<uint16_t, uint16_t>, const RecordEntry*> backed;
    for (const auto& r : m_.records) backed[{r.seem, r.record}] = &r;
    // Each seem is read whole. Records it returns are judged by Record, and backup records of that
    // seem the phone did not return become MissingRecord.
    for (uint16_t seem : m_.SeemsToRead()) {
      if (Cancelled()) return;
      // Seem reads have no byte total, so both counts are zero and only the label changes.
      observer_.Progress(0, 0, "seem " + common::HexDigits(seem, 4));
      std::vector<std::pair<uint16_t, std::vector<uint8_t>>> records;
      if (!ReadSeem(link_, seem, records)) {
        Fail("the phone did not answer a read of seem " + common::HexDigits(seem, 4));
        if (!PhoneAnswers(link_)) return;
        continue;
      }
      std::set<uint16_t> seen;
      for (const auto& [record, bytes] : records) {
        seen.insert(record);
        c_.summary.bytes += bytes.size();
        ++c_.summary.records;
        auto it = backed.find({seem, record});
        Record(seem, record, bytes, it == backed.end() ? nullptr : it->second);
      }
      for (const auto& r : m_.records)
        if (r.seem == seem && !seen.count(r.record))
          c_.differences.push_back({Difference::MissingRecord, {}, {}, r, 0, {}});
    }
  }

 private:
  // One record the phone has, against the backup's entry of it (null: none).
  void Record(uint16_t seem, uint16_t record, const std::vector<uint8_t>& bytes,
              const RecordEntry* entry) {
    if (!entry) {
      // The record entry carries only the seem and record numbers here; the phone's size goes in
      // phoneRecordSize.
      Difference d{Difference::NewRecord, {}, {}, {}, bytes.size(), {}};
      d.record.seem = seem;
      d.record.record = record;
      c_.differences.push_back(std::move(d));
      return;
    }
    const RecordEntry& e = *entry;
    if (Sha256Hex(bytes) == e.sha256) return;
    Difference d{Difference::ChangedRecord, {}, {}, e, bytes.size(), {}};
    // A size change is reported as resized without a byte comparison. At equal size the backup's
    // copy is read and every differing offset listed: phone bytes 01 02 03 against stored 01 FF 03
    // give offset 1.
    if (bytes.size() != e.size) {
      d.kind = Difference::ResizedRecord;
    } else {
      std::string error;
      auto old = ReadStored(folder_, e.stored, e.sha256, &error);
      // When the backup's copy cannot be read, the failure is recorded and no difference is added
      // for this record.
      if (!old) {
        Fail("the backup's copy " + error);
        return;
      }
      for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != (*old)[i]) d.offsets.push_back(i);
    }
    c_.differences.push_back(std::move(d));
  }

  void Add(Difference::Kind kind, const FileEntry& e, const PhoneFile& f) {
    // The brace order is kind, backup file entry, phone file, record entry, phone record size and
    // offsets, the fields Text reads.
    c_.differences.push_back({kind, e, f, {}, 0, {}});
  }

  p2k::PhoneLink& link_;
  const BackupFolder& folder_;
  Comparison& c_;
  const Manifest& m_;
  RunObserver& observer_;
};

}  // namespace

// The folder is opened, the manifest checked and the phone's identity read, in that order; any
// failure ends the run through finish, so seconds is always set. Only folder and manifest failures
// also set refusal.
Comparison RunCompare(p2k::PhoneLink& link, const fs::path& dir, Parts parts,
                      RunObserver& observer) {
  const PreciseTimers timers;
  const auto start = SteadyClock::now();
  Comparison c;
  Summary& summary = c.summary;
  summary.kind = RunKind::kCompare;
  auto finish = [&] {
    summary.seconds = SecondsSince(start);
    return c;
  };
  std::string error;
  auto folder = BackupFolder::Open(dir, false, &error);
  if (!folder) {
    summary.refusal = error;
    Fail(summary, observer, error);
    return finish();
  }
  std::vector<std::string> problems;
  c.manifest = CheckedManifest(*folder, problems, observer, true);
  if (!c.manifest) {
    // Only the first problem goes into refusal, but every problem is reported as a failure.
    summary.refusal = "the backup in " + dir.string() + " is damaged: " + problems.front();
    for (const auto& p : problems) Fail(summary, observer, p);
    return finish();
  }
  auto identity = ReadIdentity(link, &error);
  if (!identity) {
    Fail(summary, observer, error);
    return finish();
  }
  c.phoneModel = identity->model;
  c.phoneVolumes = identity->volumes;
  Comparer comparer(link, *folder, c, observer);
  bool answers = true;
  if (static_cast<int>(parts) & static_cast<int>(Parts::Files)) answers = comparer.Files(*identity);
  // Seems are compared only if Files did not lose the phone and no cancel came. A partial backup
  // reads its scoped records one at a time; a full one reads whole seems.
  if (answers && !summary.cancelled && (static_cast<int>(parts) & static_cast<int>(Parts::Seems)))
    c.manifest->partial ? comparer.Records() : comparer.Seems();
  // complete needs no failures and no cancel, and Equal depends on it.
  summary.complete = summary.failures.empty() && !summary.cancelled;
  return finish();
}

}  // namespace brasspane::backup
