// Whole-phone backup, compare and restore: every file of every volume with its attribute word
// and owner, and every record of the phone's seems, kept in a folder (manifest.h) that can be
// compared with the phone and put back. The window and brasspane-cli both run these, on the same
// phone operations as the window's copies.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brasspane/backup/manifest.h"
#include "p2k/phone.h"

namespace brasspane::backup {

// What a run tells while it works. Called from the thread that runs it.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // `done` of `total` bytes moved over the cable; `current` the file or record at hand.
  virtual void Progress(uint64_t done, uint64_t total, const std::string& current) {
    (void)done, (void)total, (void)current;
  }
  // A failure, or a step worth telling (what a restore did).
  virtual void Note(const std::string& line) { (void)line; }
  // Asked between files and records: true ends the run there.
  virtual bool Cancelled() { return false; }
};

struct Summary {
  size_t files = 0;    // files stored, compared or put back
  size_t records = 0;  // seem records the same
  uint64_t bytes = 0;  // file and record bytes moved over the cable
  std::vector<std::string> failures;
  double seconds = 0;
  bool cancelled = false;
  // Backup: the manifest is written. Compare: everything was read. Restore: the plan was carried
  // out whole and checked.
  bool complete = false;
  // "12 files, 30 records, 51234 bytes, 0 failures, 1.2 s".
  std::string Text() const;
};

// Which part of a backup a compare or restore looks at.
enum class Parts { Files = 1, Seems = 2, All = 3 };

struct BackupOptions {
  std::vector<uint16_t> seems;  // the seems of Seem.lst
  bool allSeems = false;        // every seem 0000-02FF instead
};

// Backs the phone up into `dir`: an empty or missing folder, or one that holds an unfinished
// backup, which is then resumed (files whose path, size, attribute word and owner are unchanged
// and whose stored copy is whole are not read again). A folder with a complete backup is refused.
// Every file is written atomically; the manifest is written last, and only when everything was
// read.
Summary RunBackup(p2k::PhoneLink& link, const std::filesystem::path& dir,
                  const BackupOptions& options, RunObserver& observer);

// A file as the phone lists it now.
struct PhoneFile {
  std::string path;
  uint32_t size = 0;
  uint16_t attributes = 0;
  uint8_t owner = 0;
};

struct Difference {
  enum Kind {
    NewFile,            // on the phone, not in the backup
    MissingFile,        // in the backup, not on the phone
    ChangedFile,        // other bytes (and maybe other attributes)
    ChangedAttributes,  // the same bytes, another attribute word
    OwnerOnly,          // another owner byte: told, not counted (no command sets it)
    NewRecord,
    MissingRecord,
    ChangedRecord,  // the same length, other bytes (`offsets`)
    ResizedRecord,  // another length
  };
  Kind kind;
  FileEntry backup;   // files: the backup's entry (not for NewFile)
  PhoneFile phone;    // files: the phone's entry (not for MissingFile)
  RecordEntry record; // records: the backup's entry (seem and record numbers always)
  uint64_t phoneRecordSize = 0;
  std::vector<size_t> offsets;  // ChangedRecord: the byte offsets that differ
  // One line: "changed  /a/gain_table.bin (content, 1000 bytes)".
  std::string Text() const;
  bool Counts() const { return kind != OwnerOnly; }
};

struct Comparison {
  std::optional<Manifest> manifest;
  std::string phoneModel;
  Parts parts = Parts::All;
  std::vector<Difference> differences;
  std::vector<PhoneFile> phoneFiles;  // the phone's files as listed
  std::vector<std::string> phoneVolumes;
  Summary summary;
  // Everything was read and nothing differs (owner bytes aside).
  bool Equal() const;
};

// Compares the phone with the complete backup in `dir`. Without a readable manifest the summary
// holds the reason as its failure.
Comparison RunCompare(p2k::PhoneLink& link, const std::filesystem::path& dir, Parts parts,
                      RunObserver& observer);

struct RestorePlan {
  std::vector<Difference> steps;     // what will be done, in order
  std::vector<Difference> cannot;    // differences no command can put back, and why (Text)
  std::vector<std::string> notes;    // free space, the model
  std::string refusal;               // non-empty: the restore must not start
  uint64_t bytesToWrite = 0;
  // The plan as lines for the person: every step, then what stays as it is.
  std::vector<std::string> Lines() const;
};

// What a restore of `comparison` would do. It is refused when the compare was not complete,
// when the backup comes from another model (unless `force`), and when a volume lacks the free
// space the files to write need.
RestorePlan PlanRestore(p2k::PhoneLink& link, const Comparison& comparison, bool force);

// Carries out the plan: files the phone has and the backup lacks are deleted, changed and missing
// files are written with their attribute words, changed records are written. What a step takes
// off the phone is first kept in DIR/replaced-STAMP/; a write that fails puts the old bytes
// back. Every written file and record is read back. Nothing outside the plan is touched.
Summary RunRestore(p2k::PhoneLink& link, const std::filesystem::path& dir,
                   const Comparison& comparison, const RestorePlan& plan, RunObserver& observer);

// Phone text for a terminal or a window line: control bytes as \xHH.
std::string DisplayText(std::string_view bytes);

}  // namespace brasspane::backup
