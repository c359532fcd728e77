/*
 * Backs up a phone's files and seem records into a folder, compares such a backup with the phone,
 * and puts differences back. RunBackup lists every volume and stores each file as a copy named in
 * an append-only journal. It then reads the seems and writes the manifest only when nothing
 * failed, so an interrupted run resumes from the journal. RunCompare turns the manifest and the
 * phone into Differences, and PlanRestore orders them into steps, sets aside those the phone
 * cannot take and checks free space. RunRestore has a Restorer carry the steps out, keeping the
 * phone's bytes before changing them.
 */
#include "brasspane/backup/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <set>

#include "brasspane/commands/file_operations.h"
#include "brasspane/seems/seem_lists.h"
#include "common/files.h"
#include "common/text.h"
#include "p2k/codec.h"

namespace brasspane::backup {
namespace fs = std::filesystem;

namespace {

using SteadyClock = std::chrono::steady_clock;

double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Formats the current UTC time; the two formats used here give 20 and 15 characters, well inside
// the 40-byte buffer.
std::string UtcStamp(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[40];
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

// --- Reading the phone ---------------------------------------------------------------------

enum class RecordRead { Ok, Absent, Failed };

// One whole seem record. Absent: the phone answered that it has no such record; Failed: no
// usable answer came (the record may exist).
RecordRead ReadRecord(p2k::PhoneLink& link, uint16_t seem, uint16_t record,
                      std::vector<uint8_t>& bytes) {
  // Eight payload bytes, big-endian: the seem at offset 0, the record at offset 2, the rest zero.
  uint8_t payload[8] = {};
  p2k::PutBe16(payload, seem);
  p2k::PutBe16(payload + 2, record);
  p2k::AnswerBuffer answer;
  answer.fill(0);
  size_t length = 1;
  bytes.clear();
  // A refusal of the exchange is no answer about the record; the record's status byte is.
  if (!link.GetTransport().P2kExchange(p2k::kCmdSeemRead, payload, answer, length).ok())
    return RecordRead::Failed;
  // The exchange leaves the answer's length in `length`, and answer[0] is the record's status: any
  // nonzero status means the phone has no such record. An empty answer counts as Ok with no bytes.
  if (length != 0 && answer[0] != 0) return RecordRead::Absent;
  // The data follows the status byte: an answer of length 5 with status 0 gives a record of 4
  // bytes.
  if (length > 1) bytes.assign(answer.begin() + 1, answer.begin() + static_cast<long>(length));
  return RecordRead::Ok;
}

// The text of a version seem: from byte 4 of the record up to its first zero or 0xFF byte.
std::string VersionText(const std::vector<uint8_t>& record) {
  std::string out;
  // A record of four bytes or fewer gives an empty text; without a terminator the text runs to the
  // record's end.
  for (size_t i = 4; i < record.size() && record[i] != 0 && record[i] != 0xFF; ++i)
    out += static_cast<char>(record[i]);
  return out;
}

// What a backup records about the phone it came from, and what a comparison checks the phone
// against.
struct Identity {
  std::string model, firmware, framing;
  std::vector<std::string> volumes;
};

// Fails, with `error` set, when the volume list or the model and firmware reads get no usable
// answer. A phone that answers Absent to these reads still gives an identity, with an empty model
// or firmware.
std::optional<Identity> ReadIdentity(p2k::PhoneLink& link, std::string* error) {
  Identity id;
  std::vector<uint8_t> answer;
  if (!link.P2kVolumes(answer).ok()) {
    *error = "the phone did not name its volumes";
    return std::nullopt;
  }
  id.volumes = p2k::VolumeList(p2k::VolumeNamesForDisplay(answer));
  // A phone without these seems has no model or firmware text; one that does not answer the
  // read cannot be told from another model.
  std::vector<uint8_t> record;
  RecordRead read = ReadRecord(link, 0x0117, 1, record);
  if (read == RecordRead::Ok) {
    record.insert(record.begin(), 0);  // the reader counts the status byte
    id.model = p2k::ModelFromSeemAnswer(record);
  }
  // The firmware read follows only an answered model read; a Failed result from either read ends
  // in the error below.
  if (read != RecordRead::Failed) {
    read = ReadRecord(link, 0x02D2, 1, record);
    if (read == RecordRead::Ok) id.firmware = VersionText(record);
  }
  if (read == RecordRead::Failed) {
    *error = "the phone did not answer the read of its model and firmware";
    return std::nullopt;
  }
  // The framing the transport's command set uses, kept as text for the manifest.
  id.framing = link.GetTransport().GetCommandSet().framing == p2k::Framing::P2k05 ? "P2k05"
                                                                                  : "standard";
  return id;
}

// Every file of a volume, whatever file-name filter the person has set. nullopt when the phone
// did not list the whole volume.
std::optional<std::vector<PhoneFile>> ListVolume(p2k::PhoneLink& link, char letter) {
  // Holds the transport's phone lock until the function returns, across the letter change, the
  // search and the letter's restore.
  auto lock = link.GetTransport().LockPhone();
  p2k::LinkConfig& config = link.Config();
  // The link's configured volume is switched for the search and put back afterwards, whether or
  // not the listing was whole.
  const char before = config.VolumeLetter();
  config.SetVolumeLetter(letter);
  // "/x/" then "*": the form the phone gets with the filter off, which both forms send.
  const std::string pattern = std::string("/") + letter + "/*";
  std::optional<std::vector<PhoneFile>> out;
  {
    p2k::QuietScope quiet(link.Log());
    auto announced = link.P2kSearchFirst(pattern, true);
    // No announced count gives nullopt unless the phone did answer the search.
    if (!announced) {
      if (link.LastSearchAnswered()) out.emplace();  // an empty volume
    } else {
      // Takes pages until the phone has no more; what the file list received is then compared with
      // the announced count.
      while (link.SearchNext()) {
      }
      // Fewer entries than announced leave `out` as nullopt: with 120 announced and 118 received,
      // the volume counts as not listed whole.
      if (link.FileList().ReceivedEntries() >= *announced) {
        std::map<std::string, PhoneFile> byPath;  // a path listed twice: its last entry
        link.FileList().ForEachEntry([&](const p2k::DirEntry& e) {
          // Folder entries are skipped; the map hands the files on sorted by path.
          if (e.attributes & p2k::kAttrFolder) return;
          byPath[std::string(e.path)] = PhoneFile{std::string(e.path), e.size, e.attributes,
                                                  e.owner};
        });
        out.emplace();
        for (auto& [path, file] : byPath) out->push_back(std::move(file));
      }
    }
  }
  config.SetVolumeLetter(before);
  // The window's cached list now holds this listing: it lists its pane again.
  link.FileList().SetLoaded(false);
  return out;
}

// Lists every volume; false (and a failure) when one was not listed whole.
bool ListVolumes(p2k::PhoneLink& link, const std::vector<std::string>& volumes,
                 std::vector<PhoneFile>& files, Summary& summary, RunObserver& observer) {
  // Clears `files`, then appends each volume's files in the order of `volumes`, taking the second
  // character of each volume name as its letter. The first volume not listed whole ends the
  // listing with one noted failure.
  files.clear();
  for (const auto& volume : volumes) {
    auto listed = ListVolume(link, volume[1]);
    if (!listed) {
      summary.failures.push_back("the phone did not list the whole volume " + volume);
      observer.Note(summary.failures.back());
      return false;
    }
    files.insert(files.end(), listed->begin(), listed->end());
  }
  return true;
}

// Whether the phone still answers (after a step failed): a failed step on a phone that answers
// is that step's failure; on one that does not, the run cannot go on.
bool PhoneAnswers(p2k::PhoneLink& link) {
  // The volume request is only a probe: its answer is dropped.
  std::vector<uint8_t> volumes;
  p2k::QuietScope quiet(link.Log());
  return link.P2kVolumes(volumes).ok();
}

// Folders (ending in "/") under which the phone lists files.
std::set<std::string> FoldersOf(const std::vector<std::string>& paths) {
  std::set<std::string> folders;
  // The search starts at index 3, past the volume prefix: "/a/mobile/pic/x.jpg" gives "/a/mobile/"
  // and "/a/mobile/pic/", while "/a/x.jpg" gives nothing.
  for (const auto& p : paths)
    for (size_t slash = p.find('/', 3); slash != std::string::npos; slash = p.find('/', slash + 1))
      folders.insert(p.substr(0, slash + 1));
  return folders;
}

std::string StoredName(const std::string& path, const std::set<std::string>& folders) {
  // A path that the phone also lists as a folder (path plus "/" is among `folders`) is named with
  // that flag set; a path with no stored name gives an empty string.
  return StoredPathOf(path, folders.count(path + "/") > 0).value_or(std::string());
}

// The seems a backup looks at.
std::vector<uint16_t> SeemsOf(bool all, const std::vector<uint16_t>& listed) {
  // With `all` set, the seems are every number from 0 to 0x02FF, 768 in all; otherwise they are
  // the listed seems as given.
  if (!all) return listed;
  std::vector<uint16_t> seems;
  for (uint16_t s = 0; s <= 0x02FF; ++s) seems.push_back(s);
  return seems;
}

std::string RecordName(uint16_t seem, uint16_t record) { return SeemFileName(seem, record); }

// Reads every record of a seem (1, 2, ... until the phone has no more). False when a read got
// no usable answer: the records are then not all known.
bool ReadSeem(p2k::PhoneLink& link, uint16_t seem,
              std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& records) {
  records.clear();
  // At most 255 records are read, and the first Absent ends the seem: with records 1 and 2 present
  // and 3 absent, the seem has two records and 4 is never asked for.
  for (uint16_t r = 1; r <= 0xFF; ++r) {
    std::vector<uint8_t> bytes;
    const RecordRead read = ReadRecord(link, seem, r, bytes);
    if (read == RecordRead::Absent) return true;
    // Records read before a Failed read stay in `records` for the caller.
    if (read == RecordRead::Failed) return false;
    records.emplace_back(r, std::move(bytes));
  }
  return true;
}

std::optional<std::vector<uint8_t>> ReadStored(const fs::path& dir, const std::string& stored,
                                               const std::string& sha) {
  // A copy that cannot be read, is larger than the phone file limit, or whose SHA-256 differs from
  // the recorded one counts as absent. A copy cut short by a crash is therefore never used.
  auto bytes = common::ReadWholeFile(dir / stored, p2k::kMaxPhoneFileSize);
  if (!bytes || Sha256Hex(*bytes) != sha) return std::nullopt;
  return bytes;
}

void Fail(Summary& summary, RunObserver& observer, const std::string& line) {
  summary.failures.push_back(line);
  observer.Note(line);
}

bool DirectoryIsEmpty(const fs::path& dir) {
  std::error_code ec;
  return fs::directory_iterator(dir, ec) == fs::directory_iterator();
}

// Puts a stored copy in place whole (a temporary file renamed over it) without waiting for the
// disk: a backup flushes its folder once before it writes the manifest, and a resumed backup
// checks every copy it keeps against its SHA-256, so a copy cut by a crash is read again.
bool StoreCopy(const fs::path& file, std::span<const uint8_t> bytes, std::string* error) {
  // mkstemp replaces the six X's with a unique suffix and creates the file next to its target, so
  // the rename below stays within one filesystem.
  std::string temporary = file.string() + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    *error = common::ErrnoText(errno);
    return false;
  }
  size_t written = 0;
  // Writes until every byte is out; an interrupted write is retried, and a zero or failed write
  // leaves `written` short.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // errno is taken before fchmod and close can change it; fchmod widens mkstemp's owner-only mode
  // to 0644.
  const int err = written == bytes.size() ? 0 : errno;
  ::fchmod(fd, 0644);
  // The rename happens only after a full write and a clean close. On any failure the temporary
  // file is removed and the target keeps what it held.
  if (::close(fd) != 0 || err != 0 || ::rename(temporary.c_str(), file.c_str()) != 0) {
    *error = common::ErrnoText(err ? err : errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

// Flushes everything written below `dir` to its disk.
bool FlushFolder(const fs::path& dir, std::string* error) {
  // syncfs flushes the whole filesystem that holds `dir`, not only the files below it.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::syncfs(fd) != 0) {
    *error = common::ErrnoText(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::close(fd);
  return true;
}

}  // namespace

// Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable; "a\nb" becomes "a\x0Ab".
std::string DisplayText(std::string_view bytes) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Summary::Text() const {
  char seconds[32];
  // The whole line reads, for example, "3 files, 2 records, 4096 bytes, 0 failures, 1.25 s".
  std::snprintf(seconds, sizeof seconds, "%.2f s", this->seconds);
  return std::to_string(files) + " files, " + std::to_string(records) + " records, " +
         std::to_string(bytes) + " bytes, " + std::to_string(failures.size()) + " failures, " +
         seconds;
}

// --- Backup ----------------------------------------------------------------------------------

Summary RunBackup(p2k::PhoneLink& link, const fs::path& dir, const BackupOptions& options,
                  RunObserver& observer) {
  const auto start = SteadyClock::now();
  Summary summary;
  // Every return goes through `finish`, which stamps the elapsed time on the summary.
  auto finish = [&] {
    summary.seconds = SecondsSince(start);
    return summary;
  };
  std::error_code ec;
  // A manifest means a finished backup, which is never written over.
  if (fs::exists(dir / kManifestName, ec)) {
    Fail(summary, observer,
         dir.string() + " already holds a complete backup; choose an empty folder");
    return finish();
  }
  // A journal marks an interrupted backup to resume; otherwise the folder must be missing or
  // empty.
  const bool resuming = fs::exists(dir / kJournalName, ec);
  if (!resuming && fs::exists(dir, ec) && !DirectoryIsEmpty(dir)) {
    Fail(summary, observer, dir.string() + " is not empty and holds no unfinished backup");
    return finish();
  }
  fs::create_directories(dir, ec);
  if (ec) {
    Fail(summary, observer, "cannot make " + dir.string() + ": " + ec.message());
    return finish();
  }

  // What an earlier, interrupted run stored.
  std::map<std::string, FileEntry> journaled;
  // Each journal line is parsed into entries; a path journaled twice keeps its last entry.
  if (resuming) {
    std::ifstream in(dir / kJournalName, std::ios::binary);
    std::vector<FileEntry> files;
    std::vector<RecordEntry> records;
    for (std::string line; std::getline(in, line);) ParseEntryLine(line, files, records);
    for (auto& f : files) journaled[f.phonePath] = std::move(f);
  }

  std::string error;
  // The identity is read on a resumed run too, so the manifest describes the phone as it is now.
  auto identity = ReadIdentity(link, &error);
  if (!identity) {
    Fail(summary, observer, error);
    return finish();
  }
  Manifest manifest;
  manifest.model = identity->model;
  manifest.firmware = identity->firmware;
  manifest.framing = identity->framing;
  manifest.volumes = identity->volumes;
  manifest.allSeems = options.allSeems;
  // The seem list is stored only when not all seems are read.
  if (!options.allSeems) manifest.seems = options.seems;

  std::vector<PhoneFile> files;
  if (!ListVolumes(link, identity->volumes, files, summary, observer)) return finish();
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(f.path);
  const std::set<std::string> folders = FoldersOf(paths);

  // Progress counts file bytes only; the seem reads report the final file total.
  uint64_t total = 0, done = 0;
  for (const auto& f : files) total += f.size;

  // Opened for appending, so a resumed run adds its lines after those of the earlier run.
  const int journal =
      ::open((dir / kJournalName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (journal < 0) {
    Fail(summary, observer, "cannot write " + (dir / kJournalName).string() + ": " +
                                common::ErrnoText(errno));
    return finish();
  }
  // Each entry goes out as its line and newline in a single write.
  auto journalLine = [&](const std::string& line) {
    const std::string text = line + "\n";
    return ::write(journal, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  };

  bool linkLost = false;
  for (const PhoneFile& file : files) {
    if (observer.Cancelled()) {
      summary.cancelled = true;
      break;
    }
    observer.Progress(done, total, file.path);
    FileEntry entry;
    entry.phonePath = file.path;
    entry.stored = StoredName(file.path, folders);
    entry.size = file.size;
    entry.attributes = file.attributes;
    entry.owner = file.owner;
    // A path with no stored name is a failure and is skipped; the other files carry on.
    if (entry.stored.empty()) {
      Fail(summary, observer, DisplayText(file.path) + ": not a path of a phone volume");
      continue;
    }
    // A journaled copy is kept without a download when its size, attributes, owner and stored name
    // still match and its stored bytes still hash to the journaled SHA-256. It adds to the file
    // count but not to the byte count.
    auto kept = journaled.find(file.path);
    if (kept != journaled.end() && kept->second.size == file.size &&
        kept->second.attributes == file.attributes && kept->second.owner == file.owner &&
        kept->second.stored == entry.stored &&
        ReadStored(dir, entry.stored, kept->second.sha256)) {
      manifest.files.push_back(kept->second);
      done += file.size;
      ++summary.files;
      continue;
    }
    std::vector<uint8_t> data;
    if (p2k::Status read = link.DownloadWhole(file.path, file.attributes, data, file.size);
        !read.ok()) {
      Fail(summary, observer,
           "cannot read " + DisplayText(file.path) + " from the phone: " + p2k::StatusText(read));
      // A failed download on a phone that still answers fails only that file. On a silent phone
      // the file loop stops and the seems are skipped.
      if (!PhoneAnswers(link)) {
        linkLost = true;
        break;
      }
      continue;
    }
    entry.sha256 = Sha256Hex(data);
    const fs::path local = dir / entry.stored;
    fs::create_directories(local.parent_path(), ec);
    // The copy is in place before its journal line is written, so the journal never names a copy
    // that was not stored.
    if (!StoreCopy(local, data, &error)) {
      Fail(summary, observer, "cannot write " + local.string() + ": " + error);
      continue;
    }
    journalLine(FileLine(entry));
    manifest.files.push_back(std::move(entry));
    done += file.size;
    summary.bytes += file.size;
    ++summary.files;
  }
  ::close(journal);

  // Seems: every record of every seem the phone has.
  if (!linkLost && !summary.cancelled) {
    // Seem records go in a "seems" subfolder and are not journaled, so a resumed run reads every
    // seem again.
    fs::create_directories(dir / "seems", ec);
    for (uint16_t seem : SeemsOf(options.allSeems, options.seems)) {
      if (observer.Cancelled()) {
        summary.cancelled = true;
        break;
      }
      observer.Progress(done, total, "seem " + common::HexDigits(seem, 4));
      std::vector<std::pair<uint16_t, std::vector<uint8_t>>> records;
      if (!ReadSeem(link, seem, records)) {
        Fail(summary, observer,
             "the phone did not answer a read of seem " + common::HexDigits(seem, 4));
        // When the phone still answers, the records read before the failed one are still stored
        // below; the failure already keeps the manifest from being written.
        if (!PhoneAnswers(link)) break;
      }
      for (auto& [record, bytes] : records) {
        RecordEntry entry{seem, record, "seems/" + RecordName(seem, record), bytes.size(),
                          Sha256Hex(bytes)};
        if (!StoreCopy(dir / entry.stored, bytes, &error)) {
          Fail(summary, observer, "cannot write " + (dir / entry.stored).string() + ": " + error);
          continue;
        }
        summary.bytes += bytes.size();
        ++summary.records;
        manifest.records.push_back(std::move(entry));
      }
    }
  }

  // Any failure or a cancel leaves the journal in place and writes no manifest, so the next run in
  // this folder resumes.
  if (summary.failures.empty() && !summary.cancelled) {
    manifest.date = UtcStamp("%Y-%m-%dT%H:%M:%SZ");
    // Because the folder is flushed first, a manifest that is on disk names only copies that are
    // on disk too.
    if (!FlushFolder(dir, &error) ||
        !common::WriteFileAtomically(dir / kManifestName, ManifestText(manifest), &error)) {
      Fail(summary, observer, "cannot write " + (dir / kManifestName).string() + ": " + error);
    } else {
      // The journal goes only after the manifest is written.
      fs::remove(dir / kJournalName, ec);
      summary.complete = true;
    }
  }
  return finish();
}

// --- Compare ---------------------------------------------------------------------------------

std::string Difference::Text() const {
  // Only a new file has no backup entry, so its name comes from the phone's listing.
  const std::string name = DisplayText(kind == NewFile ? phone.path : backup.phonePath);
  const std::string recordName = "seem " + common::HexDigits(record.seem, 4) + "_" +
                                 common::HexDigits(record.record, 4);
  // Every label is nine characters with its padding; RestorePlan::Lines relies on that width.
  switch (kind) {
    case NewFile:
      return "new      " + name + " (" + std::to_string(phone.size) + " bytes)";
    case MissingFile:
      return "missing  " + name + " (" + std::to_string(backup.size) + " bytes)";
    case ChangedFile: {
      std::string text = "changed  " + name + " (content, " + std::to_string(phone.size) +
                         " bytes, " + std::to_string(backup.size) + " in the backup";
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
    case NewRecord:
      return "new      " + recordName + " (" + std::to_string(phoneRecordSize) + " bytes)";
    case MissingRecord:
      return "missing  " + recordName + " (" + std::to_string(record.size) + " bytes)";
    case ChangedRecord: {
      std::string text = "changed  " + recordName + " at offset";
      if (offsets.size() > 1) text += "s";
      // At most 16 offsets are listed: 20 differing bytes give 16 offsets, then "and 4 more".
      for (size_t i = 0; i < offsets.size() && i < 16; ++i)
        text += (i ? ", " : " ") + common::HexDigits(static_cast<uint32_t>(offsets[i]), 4);
      if (offsets.size() > 16) text += " and " + std::to_string(offsets.size() - 16) + " more";
      return text;
    }
    case ResizedRecord:
      return "resized  " + recordName + " (" + std::to_string(record.size) + " -> " +
             std::to_string(phoneRecordSize) + " bytes)";
  }
  return {};
}

bool Comparison::Equal() const {
  // An incomplete comparison is never equal, however few differences it found.
  if (!summary.complete) return false;
  for (const auto& d : differences)
    if (d.Counts()) return false;
  return true;
}

Comparison RunCompare(p2k::PhoneLink& link, const fs::path& dir, Parts parts,
                      RunObserver& observer) {
  const auto start = SteadyClock::now();
  Comparison c;
  c.parts = parts;
  Summary& summary = c.summary;
  auto finish = [&] {
    summary.seconds = SecondsSince(start);
    return c;
  };
  std::string error;
  c.manifest = ReadManifest(dir, &error);
  if (!c.manifest) {
    std::error_code ec;
    // A folder whose backup stopped short has a journal but no manifest; that case gets its own
    // message.
    if (fs::exists(dir / kJournalName, ec))
      error = dir.string() + " holds an unfinished backup; run the backup again to complete it";
    Fail(summary, observer, error);
    return finish();
  }
  const Manifest& m = *c.manifest;
  auto identity = ReadIdentity(link, &error);
  if (!identity) {
    Fail(summary, observer, error);
    return finish();
  }
  c.phoneModel = identity->model;
  c.phoneVolumes = identity->volumes;
  // `parts` is a bitmask, so files, seems or both are compared.
  const bool files = static_cast<int>(parts) & static_cast<int>(Parts::Files);
  const bool seems = static_cast<int>(parts) & static_cast<int>(Parts::Seems);

  bool linkLost = false;
  if (files) {
    // The phone's own volumes are listed. A volume that only the backup has is a failure, and its
    // files then show as missing.
    std::vector<std::string> volumes = identity->volumes;
    for (const auto& v : m.volumes)
      if (std::find(volumes.begin(), volumes.end(), v) == volumes.end()) {
        Fail(summary, observer, "the phone has no volume " + v + " (the backup has)");
      }
    if (!ListVolumes(link, volumes, c.phoneFiles, summary, observer)) return finish();
    std::map<std::string, const PhoneFile*> onPhone;
    for (const auto& f : c.phoneFiles) onPhone[f.path] = &f;
    std::set<std::string> inBackup;
    uint64_t total = 0, done = 0;
    for (const auto& e : m.files) total += e.size;
    // Files are compared in manifest order; a backed-up path that is not on the phone is a
    // MissingFile.
    for (const FileEntry& e : m.files) {
      if (observer.Cancelled()) {
        summary.cancelled = true;
        break;
      }
      inBackup.insert(e.phonePath);
      auto it = onPhone.find(e.phonePath);
      if (it == onPhone.end()) {
        c.differences.push_back({Difference::MissingFile, e, {}, {}, 0, {}});
        continue;
      }
      const PhoneFile& now = *it->second;
      observer.Progress(done, total, now.path);
      done += e.size;
      // A size change is a ChangedFile without any download; files of equal size are downloaded
      // and hashed.
      bool same = now.size == e.size;
      if (same) {
        std::vector<uint8_t> data;
        if (p2k::Status read = link.DownloadWhole(now.path, now.attributes, data, now.size);
            !read.ok()) {
          Fail(summary, observer, "cannot read " + DisplayText(now.path) +
                                      " from the phone: " + p2k::StatusText(read));
          if (!PhoneAnswers(link)) {
            linkLost = true;
            break;
          }
          continue;
        }
        summary.bytes += data.size();
        same = Sha256Hex(data) == e.sha256;
      }
      ++summary.files;
      if (!same) {
        c.differences.push_back({Difference::ChangedFile, e, now, {}, 0, {}});
        continue;
      }
      // Attributes and owner are looked at only when the content matches, and both differences can
      // be recorded for one file.
      if (now.attributes != e.attributes)
        c.differences.push_back({Difference::ChangedAttributes, e, now, {}, 0, {}});
      if (now.owner != e.owner) c.differences.push_back({Difference::OwnerOnly, e, now, {}, 0, {}});
    }
    // Phone files that no manifest entry names are NewFiles.
    for (const auto& f : c.phoneFiles)
      if (!inBackup.count(f.path)) c.differences.push_back({Difference::NewFile, {}, f, {}, 0, {}});
  }

  if (seems && !linkLost && !summary.cancelled) {
    std::map<std::pair<uint16_t, uint16_t>, const RecordEntry*> backed;
    for (const auto& r : m.records) backed[{r.seem, r.record}] = &r;
    // The seems come from the manifest's own selection.
    for (uint16_t seem : SeemsOf(m.allSeems, m.seems)) {
      if (observer.Cancelled()) {
        summary.cancelled = true;
        break;
      }
      std::vector<std::pair<uint16_t, std::vector<uint8_t>>> records;
      if (!ReadSeem(link, seem, records)) {
        Fail(summary, observer,
             "the phone did not answer a read of seem " + common::HexDigits(seem, 4));
        if (!PhoneAnswers(link)) break;
        // A seem that could not be read whole yields no differences, not even missing records.
        continue;
      }
      std::set<uint16_t> seen;
      for (const auto& [record, bytes] : records) {
        seen.insert(record);
        summary.bytes += bytes.size();
        ++summary.records;
        auto it = backed.find({seem, record});
        if (it == backed.end()) {
          Difference d{Difference::NewRecord, {}, {}, {}, bytes.size(), {}};
          d.record.seem = seem;
          d.record.record = record;
          c.differences.push_back(std::move(d));
          continue;
        }
        const RecordEntry& e = *it->second;
        // A record whose SHA-256 matches the backup's is equal.
        if (Sha256Hex(bytes) == e.sha256) continue;
        Difference d{Difference::ChangedRecord, {}, {}, e, bytes.size(), {}};
        // A length change is a ResizedRecord. A record of the same length lists every byte offset
        // that differs from the stored copy: old 01 02 03 and new 01 FF 03 give offset 1.
        if (bytes.size() != e.size) {
          d.kind = Difference::ResizedRecord;
        } else {
          auto old = ReadStored(dir, e.stored, e.sha256);
          if (!old) {
            Fail(summary, observer, "the backup's copy " + e.stored + " is damaged");
            continue;
          }
          for (size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] != (*old)[i]) d.offsets.push_back(i);
        }
        c.differences.push_back(std::move(d));
      }
      // Backed-up records of this seem that the phone no longer has are MissingRecords.
      for (const auto& r : m.records)
        if (r.seem == seem && !seen.count(r.record))
          c.differences.push_back({Difference::MissingRecord, {}, {}, r, 0, {}});
    }
  }
  // Complete only without failures or a cancel; PlanRestore refuses anything else.
  summary.complete = summary.failures.empty() && !summary.cancelled;
  return finish();
}

// --- Restore ---------------------------------------------------------------------------------

std::vector<std::string> RestorePlan::Lines() const {
  // Steps come first, then the differences that are left as they are, then the plan's notes.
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
  for (const auto& d : cannot) {
    std::string why;
    switch (d.kind) {
      case Difference::NewRecord: why = "a phone record cannot be removed"; break;
      case Difference::MissingRecord: why = "a phone record cannot be made"; break;
      case Difference::ResizedRecord: why = "a phone record keeps its length"; break;
      case Difference::OwnerOnly: why = "the phone sets owners itself"; break;
      default: break;
    }
    // substr(9) drops the nine-character label of Difference::Text and keeps the rest.
    lines.push_back("left     " + d.Text().substr(9) + ": " + why);
  }
  for (const auto& n : notes) lines.push_back(n);
  return lines;
}

RestorePlan PlanRestore(p2k::PhoneLink& link, const Comparison& c, bool force) {
  RestorePlan plan;
  // A restore is planned only from a whole comparison; a failure or cancel in it refuses the
  // restore.
  if (!c.manifest || !c.summary.complete) {
    plan.refusal = "the phone could not be compared with the backup whole; nothing is restored";
    return plan;
  }
  // A model mismatch refuses the restore unless `force` is set, which turns it into a note.
  if (c.phoneModel != c.manifest->model) {
    const std::string text = "the backup comes from a " + DisplayText(c.manifest->model) +
                             ", the phone is a " + DisplayText(c.phoneModel);
    if (!force) {
      plan.refusal = text + "; restore it with --force only if you are sure";
      return plan;
    }
    plan.notes.push_back("note: " + text + " (forced)");
  }
  // Deletions first (they free room), then files, then attributes, then records.
  static constexpr Difference::Kind kOrder[] = {Difference::NewFile, Difference::ChangedFile,
                                                Difference::MissingFile,
                                                Difference::ChangedAttributes,
                                                Difference::ChangedRecord};
  std::map<char, uint64_t> need;
  // Looping over kinds on the outside groups the steps by kind; within a kind they keep the
  // comparison's order.
  for (Difference::Kind kind : kOrder)
    for (const auto& d : c.differences) {
      if (d.kind != kind) continue;
      plan.steps.push_back(d);
      // Room is counted per volume letter: a missing file needs its whole size, a changed one only
      // its growth, so a 5000-byte backup copy over a 3000-byte phone file needs 2000 bytes. Room
      // freed by deletions is not counted.
      if (kind == Difference::MissingFile) {
        need[d.backup.phonePath[1]] += d.backup.size;
        plan.bytesToWrite += d.backup.size;
      } else if (kind == Difference::ChangedFile) {
        if (d.backup.size > d.phone.size) need[d.backup.phonePath[1]] += d.backup.size - d.phone.size;
        plan.bytesToWrite += d.backup.size;
      } else if (kind == Difference::ChangedRecord) {
        plan.bytesToWrite += d.record.size;
      }
    }
  // These kinds have no restore step and are only reported.
  for (const auto& d : c.differences)
    if (d.kind == Difference::NewRecord || d.kind == Difference::MissingRecord ||
        d.kind == Difference::ResizedRecord || d.kind == Difference::OwnerOnly)
      plan.cannot.push_back(d);
  // Each volume that needs more than zero bytes is asked for its free space. The first one that
  // does not answer or lacks room refuses the whole plan.
  for (const auto& [letter, bytes] : need) {
    if (bytes == 0) continue;
    const std::string volume = std::string("/") + letter;
    auto free = link.P2kFreeSpace(volume);
    if (!free) {
      plan.refusal = "the phone did not tell the free space of " + volume;
      return plan;
    }
    if (*free < bytes) {
      plan.refusal = "the files to write need " + std::to_string(bytes) + " bytes on " + volume +
                     ", and the phone has " + std::to_string(*free) + " bytes free";
      return plan;
    }
    plan.notes.push_back("free     " + volume + ": " + std::to_string(*free) + " bytes, " +
                         std::to_string(bytes) + " needed");
  }
  return plan;
}

namespace {

// Carries out one restore.
class Restorer {
 public:
  Restorer(p2k::PhoneLink& link, const fs::path& dir, const Comparison& c, RunObserver& observer,
           Summary& summary)
      : link_(link), dir_(dir), c_(c), observer_(observer), summary_(summary) {
    // phonePaths_ starts as the compared listing and follows every delete and write, for making
    // and removing folders.
    for (const auto& f : c.phoneFiles) phonePaths_.insert(f.path);
  }

  void Run(const RestorePlan& plan) {
    // Progress totals the backup size of every step, or the record size for a record step.
    for (const auto& d : plan.steps) total_ += d.kind == Difference::ChangedRecord
                                                  ? d.record.size
                                                  : d.backup.size;
    for (size_t i = 0; i < plan.steps.size(); ++i) {
      const Difference& d = plan.steps[i];
      if (observer_.Cancelled()) {
        summary_.cancelled = true;
        Fail("cancelled: " + std::to_string(plan.steps.size() - i) + " steps not done");
        return;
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
      // A failed step on a phone that still answers is that step's failure alone, and the next
      // step runs; a silent phone ends the restore.
      if (!ok && !PhoneAnswers(link_)) {
        Fail("the phone stopped answering: " + std::to_string(plan.steps.size() - i - 1) +
             " further steps not done");
        return;
      }
    }
    // Folder removal and the check run only when no step ended the restore early.
    RemoveEmptiedFolders();
    Verify(plan);
  }

 private:
  void Fail(const std::string& line) { brasspane::backup::Fail(summary_, observer_, line); }
  void Told(const std::string& line) { observer_.Note(line); }

  // Where the restore keeps what it takes off the phone.
  std::optional<fs::path> KeptFolder() {
    // Named once per restore from the current UTC time, with -2, -3 and so on added while that
    // name exists; Keep makes the folder.
    if (kept_.empty()) {
      const fs::path base = dir_ / ("replaced-" + UtcStamp("%Y%m%d-%H%M%S"));
      fs::path candidate = base;
      std::error_code ec;
      for (int n = 2; fs::exists(candidate, ec); ++n)
        candidate = base.string() + "-" + std::to_string(n);
      kept_ = candidate;
    }
    return kept_;
  }

  // Keeps bytes taken off the phone under the stored name of `path` in the kept folder.
  bool Keep(const std::string& relative, std::span<const uint8_t> bytes) {
    auto folder = KeptFolder();
    std::error_code ec;
    const fs::path file = *folder / relative;
    fs::create_directories(file.parent_path(), ec);
    std::string error;
    if (!common::WriteFileAtomically(file, bytes, &error)) {
      Fail("cannot keep the phone's bytes in " + file.string() + ": " + error);
      return false;
    }
    return true;
  }

  std::string KeptName(const std::string& phonePath) {
    // A path with no stored name is kept as "volumes/unnamed".
    return StoredPathOf(phonePath, false).value_or("volumes/unnamed");
  }

  // Reads a phone file back and checks it against the bytes meant to be there.
  bool ReadsBack(const std::string& path, std::span<const uint8_t> expected) {
    std::vector<uint8_t> back;
    // The read asks for the expected size; only an exact match in both length and bytes counts.
    if (!link_.DownloadWhole(path, p2k::kOpenModeWrite, back, expected.size()).ok()) return false;
    summary_.bytes += back.size();
    return std::equal(back.begin(), back.end(), expected.begin(), expected.end());
  }

  // Writes `data` as the phone file and reads it back.
  bool WriteChecked(const std::string& path, std::span<const uint8_t> data) {
    // Both the upload and the read-back add to the byte count.
    if (!link_.UploadWhole(path, data).ok()) return false;
    summary_.bytes += data.size();
    return ReadsBack(path, data);
  }

  // The file is read and kept in the kept folder before anything is changed; a failed read or keep
  // leaves it on the phone.
  bool Delete(const PhoneFile& file) {
    std::vector<uint8_t> data;
    if (!link_.DownloadWhole(file.path, file.attributes, data, file.size).ok()) {
      Fail("not deleted: " + DisplayText(file.path) + " could not be read to keep it");
      return false;
    }
    if (!Keep(KeptName(file.path), data)) return false;
    // A read-only file has that attribute cleared first; the delete itself reports whether that
    // was enough.
    if (file.attributes & p2k::kAttrReadOnly)
      (void)SetPhoneAttributes(link_, file.path,
                               file.attributes & ~uint16_t{p2k::kAttrReadOnly});
    if (p2k::Status deleted = link_.P2kFileDelete(file.path); !deleted.ok()) {
      Fail("not deleted: " + DisplayText(file.path) + ": " + p2k::StatusText(deleted));
      return false;
    }
    deleted_.insert(file.path);
    phonePaths_.erase(file.path);
    Told("deleted  " + DisplayText(file.path) + " (kept in " + kept_.string() + ")");
    return true;
  }

  // Makes the folders above a file that the phone does not list yet, top down.
  void MakeFolders(const std::string& path) {
    // Folders that are already listed, or were made earlier in this restore, are skipped, so each
    // missing folder is asked for once, parent before child.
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
    failed_.insert(e.phonePath);  // until it is done
    observer_.Progress(done_, total_, e.phonePath);
    done_ += e.size;
    const std::string name = DisplayText(e.phonePath);
    auto data = ReadStored(dir_, e.stored, e.sha256);
    // A true result tells Run not to probe the phone after this step.
    if (!data) {
      Fail("not put back: the backup's copy of " + name + " (" + e.stored + ") is damaged");
      return true;  // the phone is fine
    }
    std::vector<uint8_t> old;
    // A changed file's present bytes are read and kept first; a missing file gets its folders made
    // instead.
    if (now) {
      if (!link_.DownloadWhole(now->path, now->attributes, old, now->size).ok()) {
        Fail("not put back: " + name + " could not be read to keep it");
        return false;
      }
      if (!Keep(KeptName(e.phonePath), old)) return true;
    } else {
      MakeFolders(e.phonePath);
    }
    // After a failed write or read-back, a changed file gets its previous bytes and attributes
    // written back, and deletion of a missing one is tried, to leave the phone as it was.
    if (!WriteChecked(e.phonePath, *data)) {
      if (now) {
        const bool back = WriteChecked(e.phonePath, old) &&
                          SetPhoneAttributes(link_, e.phonePath, now->attributes).ok();
        Fail("not put back: " + name + (back ? "; the phone holds its previous bytes again"
                                             : "; the phone may hold a part of it, its previous "
                                               "bytes are kept in " + kept_.string()));
      } else {
        const bool gone = link_.P2kFileDelete(e.phonePath).ok();
        Fail("not put back: " + name +
             (gone ? "; the phone holds no part of it" : "; a part of it may be on the phone"));
      }
      return false;
    }
    phonePaths_.insert(e.phonePath);
    // Attributes are set after the bytes; a file whose attributes were not set stays in failed_.
    if (!SetPhoneAttributes(link_, e.phonePath, e.attributes).ok()) {
      Fail("put back " + name + ", but its attributes " + common::HexDigits(e.attributes, 4) +
           " were not set");
      return false;
    }
    ++summary_.files;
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
    ++summary_.files;
    Told("set      " + DisplayText(e.phonePath) + " attributes " +
         common::HexDigits(e.attributes, 4));
    return true;
  }

  bool WriteRecord(const RecordEntry& e) {
    observer_.Progress(done_, total_, e.stored);
    done_ += e.size;
    const std::string name = "seem " + RecordName(e.seem, e.record).substr(0, 9);
    auto data = ReadStored(dir_, e.stored, e.sha256);
    if (!data) {
      Fail("not put back: the backup's copy of " + name + " is damaged");
      return true;
    }
    std::vector<uint8_t> old;
    // A phone record keeps its length, so the present record must have the backup copy's size
    // before it is kept and overwritten.
    if (ReadRecord(link_, e.seem, e.record, old) != RecordRead::Ok || old.size() != data->size()) {
      Fail("not put back: " + name + " could not be read to keep it");
      return false;
    }
    if (!Keep("seems/" + RecordName(e.seem, e.record), old)) return true;
    // A record write counts only when reading the record back gives the same bytes; a failed write
    // is undone by writing the kept bytes the same way.
    auto writeChecked = [&](const std::vector<uint8_t>& bytes) {
      if (!link_.P2kSeemWrite(e.seem, e.record, 0, bytes.size(), bytes).ok()) return false;
      std::vector<uint8_t> back;
      return ReadRecord(link_, e.seem, e.record, back) == RecordRead::Ok && back == bytes;
    };
    if (!writeChecked(*data)) {
      const bool back = writeChecked(old);
      Fail("not put back: " + name + (back ? "; the phone holds its previous bytes again"
                                           : "; its previous bytes are kept in " +
                                                 kept_.string()));
      return false;
    }
    summary_.bytes += data->size();
    ++summary_.records;
    Told("wrote    " + name);
    return true;
  }

  // Folders that held only files the restore deleted, and no file of the backup, go too.
  void RemoveEmptiedFolders() {
    // Nothing is removed unless this restore deleted a file.
    if (deleted_.empty()) return;
    std::vector<std::string> backupPaths;
    for (const auto& f : c_.manifest->files) backupPaths.push_back(f.phonePath);
    const std::set<std::string> keep = FoldersOf(backupPaths);
    const std::set<std::string> still = FoldersOf({phonePaths_.begin(), phonePaths_.end()});
    std::set<std::string> removed;
    // FoldersOf returns a sorted set, so a folder comes before the folders inside it, and a
    // removed parent lets its subfolders be skipped.
    for (const std::string& folder : FoldersOf({deleted_.begin(), deleted_.end()})) {
      if (keep.count(folder) || still.count(folder)) continue;
      bool under = false;  // a folder above it goes already
      // A prefix test: "/a/x/" covers "/a/x/y/".
      for (const auto& r : removed) under = under || folder.compare(0, r.size(), r) == 0;
      if (under) continue;
      // The folder is named without its trailing slash.
      if (!link_.P2kDirRemove(folder.substr(0, folder.size() - 1), 4).ok()) {
        Fail("the emptied folder " + DisplayText(folder) + " was not removed");
        continue;
      }
      removed.insert(folder);
    }
  }

  // The phone's listing after the restore: every file step shows as planned.
  void Verify(const RestorePlan& plan) {
    std::vector<PhoneFile> files;
    bool touchedFiles = false;
    // Only record steps need no listing, so a restore of seems alone skips the check.
    for (const auto& d : plan.steps) touchedFiles = touchedFiles || d.kind != Difference::ChangedRecord;
    if (!touchedFiles) return;
    Summary listing;
    if (!ListVolumes(link_, c_.phoneVolumes, files, listing, observer_)) {
      Fail("the phone could not be listed to check the restore");
      return;
    }
    std::map<std::string, const PhoneFile*> now;
    for (const auto& f : files) now[f.path] = &f;
    for (const auto& d : plan.steps) {
      if (d.kind == Difference::NewFile) {
        // Only files this restore reported as deleted are checked; a failed delete was already
        // told.
        if (deleted_.count(d.phone.path) && now.count(d.phone.path))
          Fail("check: " + DisplayText(d.phone.path) + " is still on the phone");
      } else if (d.kind != Difference::ChangedRecord) {
        auto it = now.find(d.backup.phonePath);
        if (it == now.end()) {
          // Files whose step already failed are not reported a second time.
          if (!FailedAbout(d.backup.phonePath))
            Fail("check: " + DisplayText(d.backup.phonePath) + " is not on the phone");
        } else if ((it->second->size != d.backup.size ||
                    it->second->attributes != d.backup.attributes) &&
                   !FailedAbout(d.backup.phonePath)) {
          Fail("check: " + DisplayText(d.backup.phonePath) + " is listed with " +
               std::to_string(it->second->size) + " bytes, attributes " +
               common::HexDigits(it->second->attributes, 4));
        }
      }
    }
  }

  bool FailedAbout(const std::string& path) const { return failed_.count(path) > 0; }

  p2k::PhoneLink& link_;
  const fs::path dir_;
  const Comparison& c_;
  RunObserver& observer_;
  Summary& summary_;
  // The paths on the phone as this restore knows them.
  std::set<std::string> phonePaths_;
  // The files this restore deleted.
  std::set<std::string> deleted_;
  // The folders this restore asked the phone to make.
  std::set<std::string> made_;
  std::set<std::string> failed_;  // files whose step failed (and was told)
  // Empty until the first call of KeptFolder.
  fs::path kept_;
  // The bytes to do and done so far, for the observer's progress.
  uint64_t total_ = 0, done_ = 0;
};

}  // namespace

Summary RunRestore(p2k::PhoneLink& link, const fs::path& dir, const Comparison& comparison,
                   const RestorePlan& plan, RunObserver& observer) {
  const auto start = SteadyClock::now();
  Summary summary;
  // A refused plan becomes the run's only failure and touches nothing.
  if (!plan.refusal.empty()) {
    Fail(summary, observer, plan.refusal);
  } else {
    Restorer(link, dir, comparison, observer, summary).Run(plan);
    // Complete only when every step and the check went through without a failure or a cancel.
    summary.complete = summary.failures.empty() && !summary.cancelled;
  }
  summary.seconds = SecondsSince(start);
  return summary;
}

}  // namespace brasspane::backup
