/*
 * Gives backup, compare, restore and snapshots one shared way to read the phone. ReadRecord sends
 * a single seem read and sorts the outcome into Ok, Absent or Failed. ReadSeem and ReadIdentity
 * are built on ReadRecord. ListVolume switches the link's volume letter while it holds the phone
 * lock, reads a search to its end, then puts the letter back; ListVolumes drops any path that
 * PhonePathProblem rejects. The other helpers handle timing, UTC stamps, folder sets and timer
 * slack, and ReadStored returns a stored copy only if it matches its SHA-256.
 */
#include "brasspane/backup/phone_reads.h"

#include <sys/prctl.h>

#include <algorithm>
#include <ctime>
#include <map>

#include "p2k/codec.h"

namespace brasspane::backup::detail {

double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

std::string UtcStamp(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // gmtime_r gives UTC, not the local zone. "%Y%m%d-%H%M%S" needs 15 characters, well within the
  // 40-byte buffer.
  gmtime_r(&now, &tm);
  char text[40];
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

RecordRead ReadRecord(p2k::PhoneLink& link, uint16_t seem, uint16_t record,
                      std::vector<uint8_t>& bytes) {
  // The payload holds the seem in bytes 0-1 and the record in bytes 2-3, both big-endian, and the
  // other four bytes are zero.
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
  // Byte 0 of the answer is the record's status. If it is nonzero the phone has no such record,
  // whatever else the answer holds.
  if (length != 0 && answer[0] != 0) return RecordRead::Absent;
  // The bytes after the status are the record. For a length of 5 with status 0, bytes holds
  // answer[1..4], four bytes. A length of 0 or 1 gives Ok with no bytes.
  if (length > 1) bytes.assign(answer.begin() + 1, answer.begin() + static_cast<long>(length));
  return RecordRead::Ok;
}

bool ReadSeem(p2k::PhoneLink& link, uint16_t seem,
              std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& records) {
  records.clear();
  // Records run from 1 to 255 and the first Absent ends the seem, so nothing after a gap is read.
  // If all 255 are present, all are returned.
  for (uint16_t r = 1; r <= 0xFF; ++r) {
    std::vector<uint8_t> bytes;
    const RecordRead read = ReadRecord(link, seem, r, bytes);
    if (read == RecordRead::Absent) return true;
    // On Failed, records keeps the ones read so far, and false tells the caller the list is not
    // whole.
    if (read == RecordRead::Failed) return false;
    records.emplace_back(r, std::move(bytes));
  }
  return true;
}

namespace {

// The text of a version seem: from byte 4 of the record up to its first zero or 0xFF byte.
std::string VersionText(const std::vector<uint8_t>& record) {
  std::string out;
  for (size_t i = 4; i < record.size() && record[i] != 0 && record[i] != 0xFF; ++i)
    out += static_cast<char>(record[i]);
  return out;
}

// Every file of a volume. nullopt when the phone did not list the whole volume.
std::optional<std::vector<PhoneFile>> ListVolume(p2k::PhoneLink& link, char letter) {
  // The lock is held through the whole listing, so the volume letter set here and put back below
  // is not mixed with any other use of the link.
  auto lock = link.GetTransport().LockPhone();
  p2k::LinkConfig& config = link.Config();
  const char before = config.VolumeLetter();
  config.SetVolumeLetter(letter);
  // "/x/" then "*": the form the phone gets with the filter off, which both forms send.
  const std::string pattern = std::string("/") + letter + "/*";
  std::optional<std::vector<PhoneFile>> out;
  {
    // Silences the link's log during the search, which may take many answers for one volume.
    p2k::QuietScope quiet(link.Log());
    auto announced = link.P2kSearchFirst(pattern, true);
    if (!announced) {
      // With no announced count, the volume counts as listed (empty) only if the phone answered
      // the search. Otherwise out stays nullopt.
      if (link.LastSearchAnswered()) out.emplace();  // an empty volume
    } else {
      while (link.SearchNext()) {
      }
      // The listing is whole only if at least the announced number of entries came in. Fewer
      // leaves out as nullopt.
      if (link.FileList().ReceivedEntries() >= *announced) {
        // The map also sorts the files by path bytes, and folder entries are skipped.
        std::map<std::string, PhoneFile> byPath;  // a path listed twice: its last entry
        link.FileList().ForEachEntry([&](const p2k::DirEntry& e) {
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

}  // namespace

std::optional<Identity> ReadIdentity(p2k::PhoneLink& link, std::string* error) {
  Identity id;
  std::vector<uint8_t> answer;
  if (!link.P2kVolumes(answer).ok()) {
    *error = "the phone did not name its volumes";
    return std::nullopt;
  }
  // A name is kept only if it has two characters, the second is not '/' and is above 0x20, and it
  // is not already listed; "/a" passes.
  for (const std::string& v : p2k::VolumeList(p2k::VolumeNamesForDisplay(answer))) {
    // "/a"; anything else names no volume a path can begin with.
    if (v.size() == 2 && v[1] != '/' && static_cast<unsigned char>(v[1]) > 0x20 &&
        std::find(id.volumes.begin(), id.volumes.end(), v) == id.volumes.end())
      id.volumes.push_back(v);
  }
  // A phone without these seems has no model or firmware text; one that does not answer the
  // read cannot be told from another model.
  std::vector<uint8_t> record;
  RecordRead read = ReadRecord(link, 0x0117, 1, record);
  if (read == RecordRead::Ok) {
    // A zero is put in front because ModelFromSeemAnswer expects the status byte that ReadRecord
    // removed.
    record.insert(record.begin(), 0);  // the reader counts the status byte
    id.model = p2k::ModelFromSeemAnswer(record);
  }
  // Firmware is read only if the model read got an answer. Absent for either record leaves that
  // text empty and is still a success.
  if (read != RecordRead::Failed) {
    read = ReadRecord(link, 0x02D2, 1, record);
    if (read == RecordRead::Ok) id.firmware = VersionText(record);
  }
  if (read == RecordRead::Failed) {
    *error = "the phone did not answer the read of its model and firmware";
    return std::nullopt;
  }
  // The framing is taken from the transport's command set, not from a read of the phone.
  id.framing = link.GetTransport().GetCommandSet().framing == p2k::Framing::P2k05 ? "P2k05"
                                                                                  : "standard";
  return id;
}

bool ListVolumes(p2k::PhoneLink& link, const std::vector<std::string>& volumes,
                 std::vector<PhoneFile>& files, Summary& summary, RunObserver& observer,
                 std::vector<PhoneFile>* refused) {
  files.clear();
  for (const auto& volume : volumes) {
    // volume[1] is the letter: 'a' for "/a".
    auto listed = ListVolume(link, volume[1]);
    if (!listed) {
      // The first volume not listed whole ends the run. Files already gathered from earlier
      // volumes stay in `files`.
      Fail(summary, observer, "the phone did not list the whole volume " + volume);
      return false;
    }
    for (auto& f : *listed) {
      if (!PhonePathProblem(f.path, volumes).empty()) {
        // Without a `refused` vector, rejected paths are simply dropped.
        if (refused) refused->push_back(std::move(f));
        continue;
      }
      files.push_back(std::move(f));
    }
  }
  return true;
}

std::string RefusedText(const PhoneFile& file, const std::vector<std::string>& volumes) {
  return DisplayText(file.path) + ": " + PhonePathProblem(file.path, volumes);
}

std::vector<std::string> VolumesOf(bool partial, const std::vector<std::string>& scope,
                                   const std::vector<std::string>& volumes) {
  if (!partial) return volumes;
  std::vector<std::string> out;
  for (const auto& v : volumes)
    for (const auto& s : scope)
      if (s.compare(0, 2, v) == 0 && std::find(out.begin(), out.end(), v) == out.end())
        out.push_back(v);
  return out;
}

bool PhoneAnswers(p2k::PhoneLink& link) {
  std::vector<uint8_t> volumes;
  p2k::QuietScope quiet(link.Log());
  return link.P2kVolumes(volumes).ok();
}

std::set<std::string> FoldersOf(const std::vector<std::string>& paths) {
  std::set<std::string> folders;
  for (const auto& p : paths)
    for (size_t slash = p.find('/', 3); slash != std::string::npos; slash = p.find('/', slash + 1))
      folders.insert(p.substr(0, slash + 1));
  return folders;
}

Unread UnreadOf(uint64_t size) {
  if (size == 1) return Unread::kOneByte;
  if (size > p2k::kMaxPhoneFileSize) return Unread::kTooLarge;
  return Unread::kNo;
}

PreciseTimers::PreciseTimers() {
  const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  // The old slack is saved only if both the read and the change to 1 ns worked, so the destructor
  // restores it only in that case.
  if (slack >= 0 && ::prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0) == 0) before_ = slack;
}

PreciseTimers::~PreciseTimers() {
  if (before_ >= 0) (void)::prctl(PR_SET_TIMERSLACK, before_, 0, 0, 0);
}

void Fail(Summary& summary, RunObserver& observer, const std::string& line) {
  summary.failures.push_back(line);
  observer.Note(line);
}

std::optional<std::vector<uint8_t>> ReadStored(const BackupFolder& folder,
                                               const std::string& stored, const std::string& sha,
                                               std::string* error) {
  // The read is capped at kMaxPhoneFileSize, the largest file a backup can hold.
  auto bytes = folder.Read(stored, p2k::kMaxPhoneFileSize, error);
  if (!bytes) return std::nullopt;
  if (Sha256Hex(*bytes) != sha) {
    if (error) *error = folder.Show(stored) + ": its bytes are not the ones the backup kept";
    return std::nullopt;
  }
  return bytes;
}

}  // namespace brasspane::backup::detail
