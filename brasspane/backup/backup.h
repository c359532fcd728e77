// Whole-phone backup, verify, compare and restore: every file of every volume with its attribute
// word and owner, and every record of every seem the phone answers, kept in a folder
// (manifest.h) that can be checked on its own, compared with the phone and put back. A package
// snapshot (snapshot.h) is the same for the part of the phone a package changes. The window and
// brasspane-cli both run these, on the same phone operations as the window's copies.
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

// An observer that can be stopped from another thread (the window's Cancel).
class CancellableObserver : public RunObserver {
 public:
  bool Cancelled() override { return cancel.load(); }
  std::atomic<bool> cancel{false};
};

enum class RunKind { kBackup, kVerify, kCompare, kRestore };

struct Summary {
  RunKind kind = RunKind::kBackup;
  size_t files = 0;      // backup: stored; compare: compared; restore: written
  size_t deleted = 0;    // restore: files deleted
  size_t attributes = 0; // restore: attribute words set (files whose bytes were the same)
  size_t records = 0;    // backup: stored; compare: compared; restore: written
  uint64_t bytes = 0;    // backup, compare: read from the phone; restore: written to it
  std::vector<std::string> failures;
  // Backup: the files it could not keep, and why. Restore: the differences it leaves, and why.
  std::vector<std::string> left;
  // The run did not start (a complete backup in the folder, a damaged backup, ...): why.
  std::string refusal;
  // Backup: the seems asked for (every seem, or those of the seem list), and those the phone
  // answered with records.
  bool everySeem = false;
  std::vector<uint16_t> seemsAsked, seemsAnswered;
  double seconds = 0;
  bool cancelled = false;
  // Backup: the manifest is written. Compare: everything was read. Restore: the plan was
  // carried out whole, checked, and nothing is left.
  bool complete = false;
  // "12 files, 30 records, 51234 bytes read, 0 failures, 1.2 s" (the words follow the kind).
  std::string Text() const;
  // Backup: which seems it kept ("every seem 0001-02FE; the phone answered 11: 0004 0032 ...").
  std::string SeemsText() const;
};

struct BackupOptions {
  // Only these seems (the seem list); nullopt: every seem kFirstSeem-kLastSeem.
  std::optional<std::vector<uint16_t>> seems;
  // A part of the phone (manifest.h): only files in `scope` are kept.
  bool partial = false;
  std::vector<std::string> scope;
  std::vector<std::pair<uint16_t, uint16_t>> records;  // partial: the seem records it keeps
  std::string package;  // a snapshot: the package it is taken before
};

// The seem numbers of seem list entries ("0032", "0117 model"): each valid seem once, in order.
std::vector<uint16_t> SeemNumbers(const std::vector<std::string>& entries);

// Backs the phone up into `dir`: an empty or missing folder, or one that holds an unfinished
// backup, which is then resumed (files whose path, size, attribute word and owner are unchanged
// and whose stored copy is whole are not read again). A folder with a complete backup is refused.
// Every stored copy is written whole, then read back from the disk and checked against its
// SHA-256 before the manifest is written; a full local disk ends the run at once.
Summary RunBackup(p2k::PhoneLink& link, const std::filesystem::path& dir,
                  const BackupOptions& options, RunObserver& observer);

// Checks a backup without the phone: the manifest, and every stored copy present, a regular
// file (no link anywhere in the folder), of its size and SHA-256. `problems` names each fault
// found (at most a few hundred). The summary is complete when there is none.
Summary VerifyBackup(const std::filesystem::path& dir, std::vector<std::string>& problems,
                     RunObserver& observer);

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
    NotCompared,        // a file whose bytes neither side can read: told, not counted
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
  bool Counts() const { return kind != OwnerOnly && kind != NotCompared; }
};

struct Comparison {
  std::optional<Manifest> manifest;
  std::string phoneModel;
  std::vector<Difference> differences;
  std::vector<PhoneFile> phoneFiles;  // the phone's files as listed (in the backup's scope)
  // Other files the phone listed (outside the scope, or under names no file can be written
  // back to): left alone, and the folders that hold them too.
  std::vector<std::string> otherPaths;
  std::vector<std::string> phoneVolumes;
  Summary summary;
  // Everything was read and nothing differs (owner bytes aside).
  bool Equal() const;
};

// Which part of a backup a compare or restore looks at.
enum class Parts { Files = 1, Seems = 2, All = 3 };

// Compares the phone with the complete backup in `dir`, after checking the backup as
// VerifyBackup does: a damaged backup is refused (summary.refusal names what is wrong) before
// the phone is asked anything.
Comparison RunCompare(p2k::PhoneLink& link, const std::filesystem::path& dir, Parts parts,
                      RunObserver& observer);

struct RestorePlan {
  std::vector<Difference> steps;  // what will be done, in order
  struct Left {
    Difference difference;
    std::string why;
  };
  std::vector<Left> left;          // differences no step can put back, and why
  std::vector<std::string> notes;  // free space, the model
  std::string refusal;             // non-empty: the restore must not start
  uint64_t bytesToWrite = 0;       // file and record bytes the steps write
  // Left entries that count (an owner byte does not).
  size_t LeftCounting() const;
  // The plan as lines for the person: every step, then what stays as it is.
  std::vector<std::string> Lines() const;
};

// What a restore of `comparison` would do. It is refused when the compare was not complete,
// when the backup comes from another model (unless `force`), when a volume lacks the free space
// the plan needs (counting what its deletes free, in the order it runs), and when the backup
// folder cannot take the copies of what the restore takes off the phone.
RestorePlan PlanRestore(p2k::PhoneLink& link, const std::filesystem::path& dir,
                        const Comparison& comparison, bool force);

// Carries out the plan: files the phone has and the backup lacks are deleted (and the folders
// they leave empty, so that a file of the backup can take a folder's place), changed and
// missing files are written with their attribute words, changed records are written. What a
// step takes off the phone is first kept in DIR/replaced-STAMP/; a write that fails puts the
// old bytes back. Every written file and record is read back. Folders the restore made and
// could not fill are removed when it stops. Nothing outside the plan is touched. Complete only
// when every step was done and the plan left nothing.
Summary RunRestore(p2k::PhoneLink& link, const std::filesystem::path& dir,
                   const Comparison& comparison, const RestorePlan& plan, RunObserver& observer);

}  // namespace brasspane::backup
