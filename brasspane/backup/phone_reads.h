// The pieces backup, compare, restore and snapshots share: reading the phone's identity, files
// and seems the same way, and telling the person.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "brasspane/backup/backup.h"
#include "brasspane/backup/backup_folder.h"

namespace brasspane::backup::detail {

using SteadyClock = std::chrono::steady_clock;
double SecondsSince(SteadyClock::time_point start);
// The time now in UTC, by strftime's `format`.
std::string UtcStamp(const char* format);

enum class RecordRead { Ok, Absent, Failed };
// One whole seem record. Absent: the phone answered that it has no such record; Failed: no
// usable answer came (the record may exist).
RecordRead ReadRecord(p2k::PhoneLink& link, uint16_t seem, uint16_t record,
                      std::vector<uint8_t>& bytes);
// Every record of a seem (1, 2, ... until the phone has no more). False when a read got no
// usable answer: the records are then not all known.
bool ReadSeem(p2k::PhoneLink& link, uint16_t seem,
              std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& records);

struct Identity {
  std::string model, firmware, framing;
  std::vector<std::string> volumes;
};
std::optional<Identity> ReadIdentity(p2k::PhoneLink& link, std::string* error);

// Every file of the volumes, whatever file-name filter the person has set; false (and a failure
// in the summary) when one was not listed whole. Files whose path is no sound phone path
// (manifest.h) are left out and put in `refused`.
bool ListVolumes(p2k::PhoneLink& link, const std::vector<std::string>& volumes,
                 std::vector<PhoneFile>& files, Summary& summary, RunObserver& observer,
                 std::vector<PhoneFile>* refused = nullptr);
// "/a/x\x01: a control byte": a refused file for the person.
std::string RefusedText(const PhoneFile& file, const std::vector<std::string>& volumes);
// The volumes a backup's files lie on: all of `volumes`, or those its scope names.
std::vector<std::string> VolumesOf(bool partial, const std::vector<std::string>& scope,
                                   const std::vector<std::string>& volumes);

// Whether the phone still answers (after a step failed): a failed step on a phone that answers
// is that step's failure; on one that does not, the run cannot go on.
bool PhoneAnswers(p2k::PhoneLink& link);

// Folders (ending in "/") under which files of `paths` lie.
std::set<std::string> FoldersOf(const std::vector<std::string>& paths);

// Why a phone file cannot be read at all (Unread::kNo when it can).
Unread UnreadOf(uint64_t size);

void Fail(Summary& summary, RunObserver& observer, const std::string& line);

// While it lives, the pauses of the calling thread end on time: the transport pauses a
// millisecond between polls, and the system's default slack of 50 microseconds on each adds
// minutes to a whole-phone run of ten thousands of exchanges.
class PreciseTimers {
 public:
  PreciseTimers();
  ~PreciseTimers();
  PreciseTimers(const PreciseTimers&) = delete;
  PreciseTimers& operator=(const PreciseTimers&) = delete;

 private:
  long before_ = -1;
};

// A stored copy, whole and matching its SHA-256; nullopt and `error` otherwise.
std::optional<std::vector<uint8_t>> ReadStored(const BackupFolder& folder,
                                               const std::string& stored, const std::string& sha,
                                               std::string* error);

// The backup in `dir` checked whole (VerifyBackup's work); nullopt and `problems` otherwise.
std::optional<Manifest> CheckedManifest(const BackupFolder& folder,
                                        std::vector<std::string>& problems, RunObserver& observer,
                                        bool readCopies);

}  // namespace brasspane::backup::detail
