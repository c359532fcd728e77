// Restoring a backup: the plan, and carrying it out so that nothing the phone held is lost.
#include <algorithm>
#include <map>
#include <set>

#include "brasspane/backup/backup.h"
#include "brasspane/backup/phone_reads.h"
#include "brasspane/commands/file_operations.h"
#include "brasspane/seems/seem_lists.h"
#include "brasspane/transfers/local_names.h"
#include "common/text.h"

namespace brasspane::backup {
namespace fs = std::filesystem;
using namespace detail;

size_t RestorePlan::LeftCounting() const {
  size_t n = 0;
  for (const auto& l : left) n += l.difference.Counts() ? 1 : 0;
  return n;
}

std::vector<std::string> RestorePlan::Lines() const {
  std::vector<std::string> lines;
  for (const auto& d : steps) {
    switch (d.kind) {
      case Difference::NewFile:
        lines.push_back("delete   " + DisplayText(d.phone.path) + " (kept in the backup folder)");
        break;
      case Difference::MissingFile:
        lines.push_back("write    " + DisplayText(d.backup.phonePath) + " (" +
                        std::to_string(d.backup.size) + " bytes, attributes " +
                        common::HexDigits(d.backup.attributes, 4) + ")");
        break;
      case Difference::ChangedFile:
        lines.push_back("replace  " + DisplayText(d.backup.phonePath) + " (" +
                        std::to_string(d.backup.size) + " bytes, attributes " +
                        common::HexDigits(d.backup.attributes, 4) + ")");
        break;
      case Difference::ChangedAttributes:
        lines.push_back("set      " + DisplayText(d.backup.phonePath) + " attributes " +
                        common::HexDigits(d.backup.attributes, 4));
        break;
      case Difference::ChangedRecord:
        lines.push_back("write    seem " + common::HexDigits(d.record.seem, 4) + "_" +
                        common::HexDigits(d.record.record, 4) + " (" +
                        std::to_string(d.record.size) + " bytes)");
        break;
      default:
        break;
    }
  }
  // Each reason line takes the difference's Text() minus its first nine bytes and adds why it was
  // left; notes such as free space follow.
  for (const auto& l : left) lines.push_back("left     " + l.difference.Text().substr(9) + ": " + l.why);
  for (const auto& n : notes) lines.push_back(n);
  return lines;
}

namespace {

// Why a difference cannot be put back ("" when a step can).
std::string WhyLeft(const Difference& d) {
  switch (d.kind) {
    case Difference::NewFile:
      // A delete keeps the file's bytes first, so a file of one byte or one too large to read is
      // left on the phone.
      if (UnreadOf(d.phone.size) != Unread::kNo)
        return "not deleted: it cannot be read to keep it (" + UnreadText(UnreadOf(d.phone.size)) + ")";
      return "";
    case Difference::ChangedFile:
      // A replace needs the backup's bytes to write and the phone's bytes to keep, so either side
      // being unreadable leaves it.
      if (!d.backup.Kept()) return "the backup holds no bytes of it (" + UnreadText(d.backup.unread) + ")";
      if (UnreadOf(d.phone.size) != Unread::kNo)
        return "the phone's file cannot be read to keep it (" + UnreadText(UnreadOf(d.phone.size)) + ")";
      return "";
    case Difference::MissingFile:
      if (!d.backup.Kept()) return "the backup holds no bytes of it (" + UnreadText(d.backup.unread) + ")";
      return "";
    case Difference::ChangedAttributes:
    case Difference::ChangedRecord:
      return "";
    case Difference::NewRecord: return "a phone record cannot be removed";
    case Difference::MissingRecord: return "a phone record cannot be made";
    case Difference::ResizedRecord: return "a phone record keeps its length";
    case Difference::OwnerOnly: return "the phone sets owners itself";
    case Difference::NotCompared: return "left as it is";
  }
  return "";
}

int Order(Difference::Kind kind) {
  switch (kind) {
    // This is the sort key of the plan. Kinds that map to 4 keep their comparison order among
    // themselves.
    case Difference::NewFile: return 0;  // deletes first: they free room, and folders
    case Difference::ChangedFile: return 1;
    case Difference::MissingFile: return 2;
    case Difference::ChangedAttributes: return 3;
    default: return 4;
  }
}

// Whether a step takes bytes off the phone (which the restore keeps first).
bool TakesOff(Difference::Kind kind) {
  return kind == Difference::NewFile || kind == Difference::ChangedFile ||
         kind == Difference::ChangedRecord;
}

// Checks that every volume has room for the plan, step by step in its order.
std::string RoomProblem(p2k::PhoneLink& link, const std::vector<Difference>& steps,
                        std::vector<std::string>& notes) {
  // `need` is used only for its keys: the volumes a write goes to. Volumes that are only deleted
  // from are not asked for free space.
  std::map<char, int64_t> need, freed;
  for (const auto& d : steps) {
    if (d.kind == Difference::MissingFile || d.kind == Difference::ChangedFile)
      need[d.backup.phonePath[1]];  // a volume that is written to
  }
  for (const auto& [letter, unused] : need) {
    const std::string volume = std::string("/") + letter;
    auto free = link.P2kFreeSpace(volume);
    if (!free) return "the phone did not tell the free space of " + volume;
    // room is the free space after each step in plan order, and lowest is its minimum. Free 100, a
    // delete of 50 gives 150, a replace of 30 by 80 gives 100, and a new file of 120 gives -20, so
    // the plan is refused with 170 needed and 50 freed by deletes.
    int64_t room = *free, lowest = *free, deleted = 0, needed = 0;
    for (const auto& d : steps) {
      if (d.kind == Difference::NewFile && d.phone.path[1] == letter) {
        room += d.phone.size;
        deleted += d.phone.size;
      } else if (d.kind == Difference::ChangedFile && d.backup.phonePath[1] == letter) {
        room += static_cast<int64_t>(d.phone.size) - static_cast<int64_t>(d.backup.size);
        needed += static_cast<int64_t>(d.backup.size) - static_cast<int64_t>(d.phone.size);
      } else if (d.kind == Difference::MissingFile && d.backup.phonePath[1] == letter) {
        room -= static_cast<int64_t>(d.backup.size);
        needed += static_cast<int64_t>(d.backup.size);
      }
      lowest = std::min(lowest, room);
    }
    if (lowest < 0) {
      std::string text = "the files to write need " + std::to_string(needed) + " bytes on " +
                         volume + ", and the phone has " + std::to_string(*free) + " bytes free";
      if (deleted) text += " (and " + std::to_string(deleted) + " more once the plan's deletes are done)";
      return text;
    }
    // On success each volume gets a note line; its "needed" figure subtracts the bytes freed by
    // deletes, with 0 as the floor.
    notes.push_back("free     " + volume + ": " + std::to_string(*free) + " bytes, " +
                    std::to_string(std::max<int64_t>(needed - deleted, 0)) + " needed");
  }
  return "";
}

}  // namespace

RestorePlan PlanRestore(p2k::PhoneLink& link, const fs::path& dir, const Comparison& c,
                        bool force) {
  RestorePlan plan;
  // A refusal from the compare comes first, then an incomplete compare. A model mismatch is
  // refused unless `force` is set, and then it only becomes a note.
  if (!c.summary.refusal.empty()) {
    plan.refusal = c.summary.refusal;
    return plan;
  }
  if (!c.manifest || !c.summary.complete) {
    plan.refusal = "the phone could not be compared whole with the backup; nothing is restored";
    return plan;
  }
  if (c.phoneModel != c.manifest->model) {
    const std::string text = "the backup comes from a " + DisplayText(c.manifest->model) +
                             ", the phone is a " + DisplayText(c.phoneModel);
    if (!force) {
      plan.refusal = text + "; restore it with --force only if you are sure";
      return plan;
    }
    plan.notes.push_back("note: " + text + " (forced)");
  }
  for (const auto& d : c.differences) {
    // Each difference becomes exactly one of two things: a step, or a left entry with its reason.
    if (const std::string why = WhyLeft(d); !why.empty()) plan.left.push_back({d, why});
    else plan.steps.push_back(d);
  }
  // Deletes, then the files that grow least first (so that room is there), then new files,
  // attribute words and records.
  std::stable_sort(plan.steps.begin(), plan.steps.end(), [](const Difference& a, const Difference& b) {
    if (Order(a.kind) != Order(b.kind)) return Order(a.kind) < Order(b.kind);
    if (a.kind == Difference::ChangedFile)
      return static_cast<int64_t>(a.backup.size) - a.phone.size <
             static_cast<int64_t>(b.backup.size) - b.phone.size;
    // stable_sort keeps the comparison's order among steps that compare equal.
    return false;
  });
  bool takesOff = false;
  for (const auto& d : plan.steps) {
    // bytesToWrite adds up backup file sizes for writes and replaces, and record sizes for record
    // writes.
    if (d.kind == Difference::MissingFile || d.kind == Difference::ChangedFile)
      plan.bytesToWrite += d.backup.size;
    else if (d.kind == Difference::ChangedRecord)
      plan.bytesToWrite += d.record.size;
    takesOff = takesOff || TakesOff(d.kind);
  }
  // The room check asks the phone for free space, so planning talks to the phone too.
  if (std::string why = RoomProblem(link, plan.steps, plan.notes); !why.empty()) {
    plan.refusal = why;
    return plan;
  }
  // The folder's writability is checked only if some step will need to keep bytes taken off the
  // phone.
  if (takesOff) {
    std::string error;
    auto folder = BackupFolder::Open(dir, false, &error);
    if (!folder || !folder->Writable(&error))
      plan.refusal = "the backup folder cannot take the copies of what the restore takes off the "
                     "phone (" + error + ")";
  }
  return plan;
}

namespace {

// Carries out one restore.
class Restorer {
 public:
  Restorer(p2k::PhoneLink& link, const BackupFolder& folder, const Comparison& c,
           RunObserver& observer, Summary& summary)
      : link_(link), folder_(folder), c_(c), observer_(observer), summary_(summary) {
    // phonePaths_ starts as every path the comparison saw on the phone. Deletes and writes then
    // keep it current, and folder work decides from it.
    for (const auto& f : c.phoneFiles) phonePaths_.insert(f.path);
    for (const auto& p : c.otherPaths) phonePaths_.insert(p);
  }

  void Run(const RestorePlan& plan) {
    std::vector<std::string> kept;
    for (const auto& d : plan.steps) {
      // Only deleted and replaced files get a kept name. Their StoredPaths names are worked out
      // together, before any step runs.
      if (d.kind == Difference::NewFile) kept.push_back(d.phone.path);
      if (d.kind == Difference::ChangedFile) kept.push_back(d.backup.phonePath);
      if (d.kind == Difference::MissingFile || d.kind == Difference::ChangedFile ||
          d.kind == Difference::ChangedRecord)
        total_ += d.kind == Difference::ChangedRecord ? d.record.size : d.backup.size;
    }
    keptNames_ = StoredPaths(kept);
    bool deletesDone = false;
    for (size_t i = 0; i < plan.steps.size(); ++i) {
      const Difference& d = plan.steps[i];
      // Deletes sort first, so the first step that is not a delete marks their end, and emptied
      // folders are removed once, before any write.
      if (!deletesDone && d.kind != Difference::NewFile) {
        // A folder the deletes emptied may stand where a file of the backup goes.
        RemoveEmptiedFolders();
        deletesDone = true;
      }
      if (observer_.Cancelled()) {
        summary_.cancelled = true;
        // The count is of steps not begun: cancelling before step 3 of 10 reports 7.
        Fail("cancelled: " + std::to_string(plan.steps.size() - i) + " steps not done");
        break;
      }
      bool ok = false;
      switch (d.kind) {
        case Difference::NewFile: ok = Delete(d.phone); break;
        case Difference::ChangedFile: ok = Replace(d.backup, &d.phone); break;
        case Difference::MissingFile: ok = Replace(d.backup, nullptr); break;
        case Difference::ChangedAttributes: ok = SetAttributes(d.backup); break;
        case Difference::ChangedRecord: ok = WriteRecord(d.record); break;
        default: ok = true; break;
      }
      // A failed step on a phone that still answers is only that step's failure, and the run goes
      // on. If the phone no longer answers, the run returns and skips folder cleanup and the
      // check.
      if (!ok && !PhoneAnswers(link_)) {
        Fail("the phone stopped answering: " + std::to_string(plan.steps.size() - i - 1) +
             " further steps not done");
        return;
      }
    }
    if (!deletesDone) RemoveEmptiedFolders();
    RemoveUnfilledFolders();
    // The check runs only after a run that was not cancelled.
    if (!summary_.cancelled) Verify(plan);
  }

 private:
  void Fail(const std::string& line) { detail::Fail(summary_, observer_, line); }
  void Told(const std::string& line) { observer_.Note(line); }

  // Where the restore keeps what it takes off the phone: replaced-STAMP in the backup folder.
  const std::string& KeptFolder() {
    // The name is fixed on first use, so every kept file of one restore goes in one folder. If
    // "replaced-STAMP" already exists, "-2", "-3" and so on are tried until a name is free.
    if (kept_.empty()) {
      const std::string base = "replaced-" + UtcStamp("%Y%m%d-%H%M%S");
      kept_ = base;
      for (int n = 2; folder_.Look(kept_).kind != BackupFolder::Kind::kMissing; ++n)
        kept_ = base + "-" + std::to_string(n);
    }
    return kept_;
  }
  std::string KeptShown() const { return folder_.Show(kept_); }

  // Keeps bytes taken off the phone under `relative` in the kept folder, on the disk and
  // checked, before the step that takes them off.
  bool Keep(const std::string& relative, std::span<const uint8_t> bytes) {
    const std::string file = KeptFolder() + "/" + relative;
    std::string error;
    // WriteChecked on the backup folder puts the bytes on disk and checks them before the caller
    // takes anything off the phone.
    if (!folder_.WriteChecked(file, bytes, &error)) {
      Fail("cannot keep the phone's bytes: " + error);
      return false;
    }
    return true;
  }

  std::string KeptName(const std::string& phonePath) {
    auto it = keptNames_.find(phonePath);
    // A path without a name from StoredPaths is kept as "volumes/unnamed".
    return it == keptNames_.end() ? "volumes/unnamed" : it->second;
  }

  // Reads a phone file back and checks it against the bytes meant to be there.
  bool ReadsBack(const std::string& path, std::span<const uint8_t> expected) {
    std::vector<uint8_t> back;
    if (!link_.DownloadWhole(path, p2k::kOpenModeWrite, back, expected.size()).ok()) return false;
    // std::equal with four iterators also fails when the lengths differ, so a short read-back does
    // not match.
    return std::equal(back.begin(), back.end(), expected.begin(), expected.end());
  }

  // Writes `data` as the phone file and reads it back.
  bool WriteChecked(const std::string& path, std::span<const uint8_t> data) {
    if (!link_.UploadWhole(path, data).ok()) return false;
    return ReadsBack(path, data);
  }

  bool Delete(const PhoneFile& file) {
    std::vector<uint8_t> data;
    if (!link_.DownloadWhole(file.path, file.attributes, data, file.size).ok()) {
      Fail("not deleted: " + DisplayText(file.path) + " could not be read to keep it");
      return false;
    }
    // If keeping fails, the phone has not been touched and the failure is already told. Returning
    // true skips the PhoneAnswers check.
    if (!Keep(KeptName(file.path), data)) return true;
    // The read-only bit is cleared before deleting; the outcome of that call is not checked and
    // the delete reports the result.
    if (file.attributes & p2k::kAttrReadOnly)
      (void)SetPhoneAttributes(link_, file.path, file.attributes & ~uint16_t{p2k::kAttrReadOnly});
    if (p2k::Status deleted = link_.P2kFileDelete(file.path); !deleted.ok()) {
      Fail("not deleted: " + DisplayText(file.path) + ": " + p2k::StatusText(deleted));
      return false;
    }
    // Recording the delete lets RemoveEmptiedFolders and Verify use it, and drops the path from
    // what the phone holds.
    deleted_.insert(file.path);
    phonePaths_.erase(file.path);
    ++summary_.deleted;
    Told("deleted  " + DisplayText(file.path) + " (kept in " + KeptShown() + ")");
    return true;
  }

  // Makes the folders above a file that the phone does not list yet, top down.
  void MakeFolders(const std::string& path) {
    // present is rebuilt from phonePaths_ on every call, so files written earlier in the run
    // count.
    const std::set<std::string> present = FoldersOf({phonePaths_.begin(), phonePaths_.end()});
    for (size_t slash = path.find('/', 3); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      const std::string folder = path.substr(0, slash + 1);
      if (present.count(folder) || made_.count(folder)) continue;
      (void)link_.P2kDirCreate(path.substr(0, slash), 4);  // the upload tells
      made_.insert(folder);
    }
  }

  // Puts a file back: `now` is the phone's present file (changed) or null (missing).
  bool Replace(const FileEntry& e, const PhoneFile* now) {
    // The path stays in failed_ unless every part succeeds, so Verify does not report it a second
    // time.
    failed_.insert(e.phonePath);  // until it is done
    observer_.Progress(done_, total_, e.phonePath);
    // Progress is reported before adding this file's size: done_ counts bytes of steps already
    // begun.
    done_ += e.size;
    const std::string name = DisplayText(e.phonePath);
    std::string error;
    auto data = ReadStored(folder_, e.stored, e.sha256, &error);
    if (!data) {
      Fail("not put back: " + name + ": the backup's copy " + error);
      // A bad backup copy stops the step before the phone is touched.
      return true;  // the phone is fine
    }
    std::vector<uint8_t> old;
    if (now) {
      if (!link_.DownloadWhole(now->path, now->attributes, old, now->size).ok()) {
        Fail("not put back: " + name + " could not be read to keep it");
        return false;
      }
      // The phone's current bytes are kept before the write replaces them.
      if (!Keep(KeptName(e.phonePath), old)) return true;
    } else {
      MakeFolders(e.phonePath);
    }
    if (!WriteChecked(e.phonePath, *data)) {
      if (now) {
        // If the new bytes don't write and read back, the previous bytes go back with their
        // attributes. Only if that fails too does the kept copy hold them alone.
        const bool back = WriteChecked(e.phonePath, old) &&
                          SetPhoneAttributes(link_, e.phonePath, now->attributes).ok();
        Fail("not put back: " + name + (back ? "; the phone holds its previous bytes again"
                                             : "; the phone may hold a part of it, its previous "
                                               "bytes are kept in " + KeptShown()));
      } else {
        // For a file that was missing, the partly written file is deleted.
        const bool gone = link_.P2kFileDelete(e.phonePath).ok();
        Fail("not put back: " + name +
             (gone ? "; the phone holds no part of it" : "; a part of it may be on the phone"));
      }
      return false;
    }
    phonePaths_.insert(e.phonePath);
    summary_.bytes += data->size();
    ++summary_.files;
    // The bytes and file count are counted even when setting the attributes fails afterwards; the
    // path then stays in failed_.
    if (!SetPhoneAttributes(link_, e.phonePath, e.attributes).ok()) {
      Fail("put back " + name + ", but its attributes " + common::HexDigits(e.attributes, 4) +
           " were not set");
      return false;
    }
    failed_.erase(e.phonePath);
    Told((now ? "replaced " : "wrote    ") + name);
    return true;
  }

  bool SetAttributes(const FileEntry& e) {
    if (!SetPhoneAttributes(link_, e.phonePath, e.attributes).ok()) {
      Fail("attributes of " + DisplayText(e.phonePath) + " not set");
      failed_.insert(e.phonePath);
      return false;
    }
    ++summary_.attributes;
    Told("set      " + DisplayText(e.phonePath) + " attributes " +
         common::HexDigits(e.attributes, 4));
    return true;
  }

  bool WriteRecord(const RecordEntry& e) {
    observer_.Progress(done_, total_, e.stored);
    done_ += e.size;
    const std::string name = "seem " + SeemFileName(e.seem, e.record).substr(0, 9);
    std::string error;
    auto data = ReadStored(folder_, e.stored, e.sha256, &error);
    if (!data) {
      Fail("not put back: " + name + ": the backup's copy " + error);
      return true;
    }
    std::vector<uint8_t> old;
    // The record has to exist and be as long as the backup's copy, because a record keeps its
    // length. Its current bytes are then kept before the write.
    if (ReadRecord(link_, e.seem, e.record, old) != RecordRead::Ok || old.size() != data->size()) {
      Fail("not put back: " + name + " could not be read to keep it");
      return false;
    }
    if (!Keep(RecordStoredName(e.seem, e.record), old)) return true;
    auto writeChecked = [&](const std::vector<uint8_t>& bytes) {
      // Each write covers the whole record from offset 0 and counts only if reading it back gives
      // the same bytes.
      if (!link_.P2kSeemWrite(e.seem, e.record, 0, bytes.size(), bytes).ok()) return false;
      std::vector<uint8_t> back;
      return ReadRecord(link_, e.seem, e.record, back) == RecordRead::Ok && back == bytes;
    };
    if (!writeChecked(*data)) {
      const bool back = writeChecked(old);
      Fail("not put back: " + name + (back ? "; the phone holds its previous bytes again"
                                           : "; its previous bytes are kept in " + KeptShown()));
      return false;
    }
    summary_.bytes += data->size();
    ++summary_.records;
    Told("wrote    " + name);
    return true;
  }

  // Folders that held only files the restore deleted, and no file of the backup, go too.
  void RemoveEmptiedFolders() {
    // Candidates are the folders above deleted files. A folder is kept if the backup has a file
    // under it, if the phone still lists a file under it, or if it was removed in an earlier call.
    if (deleted_.empty()) return;
    std::vector<std::string> backupPaths;
    for (const auto& f : c_.manifest->files) backupPaths.push_back(f.phonePath);
    const std::set<std::string> keep = FoldersOf(backupPaths);
    const std::set<std::string> still = FoldersOf({phonePaths_.begin(), phonePaths_.end()});
    std::set<std::string> removed;
    for (const std::string& folder : FoldersOf({deleted_.begin(), deleted_.end()})) {
      if (keep.count(folder) || still.count(folder) || removedFolders_.count(folder)) continue;
      bool under = false;  // a folder above it goes already
      // std::set sorts "/a/x/" before "/a/x/y/", so a parent removed in this call makes its
      // subfolders skip here.
      for (const auto& r : removed) under = under || folder.compare(0, r.size(), r) == 0;
      if (under) continue;
      // The phone path is the folder minus its trailing slash.
      if (!link_.P2kDirRemove(folder.substr(0, folder.size() - 1), 4).ok()) {
        Fail("the emptied folder " + DisplayText(folder) + " was not removed");
        continue;
      }
      removed.insert(folder);
      removedFolders_.insert(folder);
    }
  }

  // Folders the restore made and no file was written into (it stopped, or the write failed):
  // deepest first, so that the phone is left without them.
  void RemoveUnfilledFolders() {
    const std::set<std::string> filled = FoldersOf({phonePaths_.begin(), phonePaths_.end()});
    // In reverse set order a subfolder comes before its parent, "/a/x/y/" before "/a/x/", so a
    // parent is already empty when its turn comes.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      if (filled.count(*it)) continue;
      if (!link_.P2kDirRemove(it->substr(0, it->size() - 1), 4).ok())
        Fail("the folder " + DisplayText(*it) + ", made for a file that was not written, was "
             "not removed");
    }
  }

  // The phone's listing after the restore: every file step shows as planned.
  void Verify(const RestorePlan& plan) {
    std::vector<PhoneFile> files;
    bool touchedFiles = false;
    for (const auto& d : plan.steps) touchedFiles = touchedFiles || d.kind != Difference::ChangedRecord;
    // When only records were written there is no file step to check, and the phone is not listed
    // again.
    if (!touchedFiles) return;
    Summary listing;
    // The relisting uses its own Summary, so any failure it reports reaches summary_ only as the
    // single line below.
    if (!ListVolumes(link_, c_.phoneVolumes, files, listing, observer_)) {
      Fail("the phone could not be listed to check the restore");
      return;
    }
    std::map<std::string, const PhoneFile*> now;
    for (const auto& f : files) now[f.path] = &f;
    for (const auto& d : plan.steps) {
      if (d.kind == Difference::NewFile) {
        // A deleted file is reported only if its delete succeeded and it is still listed.
        if (deleted_.count(d.phone.path) && now.count(d.phone.path))
          Fail("check: " + DisplayText(d.phone.path) + " is still on the phone");
      } else if (d.kind != Difference::ChangedRecord) {
        auto it = now.find(d.backup.phonePath);
        if (it == now.end()) {
          // A path whose step already failed and was told is not reported again.
          if (!failed_.count(d.backup.phonePath))
            Fail("check: " + DisplayText(d.backup.phonePath) + " is not on the phone");
        } else if ((it->second->size != d.backup.size ||
                    it->second->attributes != d.backup.attributes) &&
                   !failed_.count(d.backup.phonePath)) {
          Fail("check: " + DisplayText(d.backup.phonePath) + " is listed with " +
               std::to_string(it->second->size) + " bytes, attributes " +
               common::HexDigits(it->second->attributes, 4));
        }
      }
    }
  }

  p2k::PhoneLink& link_;
  const BackupFolder& folder_;
  const Comparison& c_;
  RunObserver& observer_;
  Summary& summary_;
  std::map<std::string, std::string> keptNames_;
  std::set<std::string> phonePaths_;
  std::set<std::string> deleted_;
  std::set<std::string> made_;
  std::set<std::string> removedFolders_;
  std::set<std::string> failed_;  // files whose step failed (and was told)
  std::string kept_;
  uint64_t total_ = 0, done_ = 0;
};

}  // namespace

Summary RunRestore(p2k::PhoneLink& link, const fs::path& dir, const Comparison& comparison,
                   const RestorePlan& plan, RunObserver& observer) {
  // Timer slack stays lowered for the whole run and returns to its old value when `timers` goes
  // out of scope.
  const PreciseTimers timers;
  const auto start = SteadyClock::now();
  Summary summary;
  summary.kind = RunKind::kRestore;
  std::string error;
  auto folder = BackupFolder::Open(dir, false, &error);
  // A plan refusal comes before a folder that did not open, and either one means nothing is done
  // on the phone.
  if (!plan.refusal.empty()) {
    summary.refusal = plan.refusal;
    Fail(summary, observer, plan.refusal);
  } else if (!folder) {
    summary.refusal = error;
    Fail(summary, observer, error);
  } else {
    Restorer(link, *folder, comparison, observer, summary).Run(plan);
    for (const auto& l : plan.left)
      if (l.difference.Counts()) summary.left.push_back(l.difference.Text().substr(9) + ": " + l.why);
    // A run is complete only with no failures, no cancel, and no counting difference left
    // unrestored.
    summary.complete = summary.failures.empty() && !summary.cancelled && summary.left.empty();
  }
  summary.seconds = SecondsSince(start);
  return summary;
}

}  // namespace brasspane::backup
