// A phone backup on disk: the folder layout, the manifest that makes a backup complete, and the
// journal that lets an interrupted backup go on.
//
//   DIR/manifest.txt            written last: its presence means the backup is complete
//   DIR/backup.journal          the entries stored so far while a backup runs (gone at its end)
//   DIR/volumes/a/mobile/...    the files of volume /a, one local file per phone file, under
//                               names that every disk keeps apart (transfers/local_names.h);
//                               the manifest maps them back to the phone's paths
//   DIR/seems/SSSS_RRRR.seem    the bytes of every seem record read
//   DIR/replaced-STAMP/...      what a restore took off the phone (files it replaced or deleted,
//                               records it rewrote), kept so that nothing of the phone is lost
//
// A package snapshot is a backup of a part of the phone: its manifest names that part (`scope`)
// and the package it was taken before; compare and restore look at nothing outside it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brasspane::backup {

inline constexpr const char* kManifestName = "manifest.txt";
inline constexpr const char* kJournalName = "backup.journal";
inline constexpr const char* kManifestHeader = "# Brasspane phone backup 1";

// The longest phone path a listing carries (a directory entry's 260-byte path field ends with a
// zero).
inline constexpr size_t kMaxPhonePathBytes = 259;
// The seems a backup asks the phone for: every valid seem number.
inline constexpr uint16_t kFirstSeem = 0x0001;
inline constexpr uint16_t kLastSeem = 0x02FE;

// Phone text for a terminal or a window line: control bytes as \xHH.
std::string DisplayText(std::string_view bytes);

// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::span<const uint8_t> bytes);

// Why a phone file's bytes are not in a backup.
enum class Unread {
  kNo,
  kOneByte,   // a file of one byte: its answer cannot be told from the phone's error answer
  kTooLarge,  // above the largest file a copy takes (p2k::kMaxPhoneFileSize)
};
std::string UnreadText(Unread why);

struct FileEntry {
  std::string phonePath;  // the path bytes as the phone listed them
  std::string stored;     // relative to the backup folder ("volumes/a/x"); "" when unread
  uint64_t size = 0;
  uint16_t attributes = 0;
  uint8_t owner = 0;
  std::string sha256;     // "" when unread
  Unread unread = Unread::kNo;
  bool Kept() const { return unread == Unread::kNo; }
};

struct RecordEntry {
  uint16_t seem = 0;
  uint16_t record = 0;
  std::string stored;  // "seems/SSSS_RRRR.seem"
  uint64_t size = 0;
  std::string sha256;
};

struct Manifest {
  std::string model;
  std::string firmware;
  std::string framing;  // "standard" or "P2k05"
  std::string date;     // UTC, ISO 8601
  std::vector<std::string> volumes;
  bool allSeems = false;        // every seem kFirstSeem-kLastSeem was asked for
  std::vector<uint16_t> seems;  // otherwise: the seems asked for
  // A part of the phone only (a snapshot): the phone files and folders (ending in "/") in
  // `scope`; files outside them are no concern of its compare and restore.
  bool partial = false;
  std::vector<std::string> scope;
  // A partial backup's seem records (seem, record): it keeps and compares these only.
  std::vector<std::pair<uint16_t, uint16_t>> recordScope;
  std::string package;  // a snapshot: the package it was taken before
  std::vector<FileEntry> files;
  std::vector<RecordEntry> records;

  bool InScope(std::string_view phonePath) const;
  // The seems a compare of a whole backup reads: those asked for, and those the records name.
  std::vector<uint16_t> SeemsToRead() const;
};

// Why `path` is not the path of a file on a phone with `volumes` ("" when it is one): it must
// begin with one of them and "/", have no empty, "." or ".." part, no control byte, and be at
// most kMaxPhonePathBytes long.
std::string PhonePathProblem(std::string_view path, const std::vector<std::string>& volumes);

// Manifest and journal lines. Text fields are written with every byte outside 0x21-0x7E (and
// the backslash) as \xHH, so that any phone path survives a text file and a split at blanks.
std::string EscapeField(std::string_view bytes);
std::optional<std::string> UnescapeField(std::string_view text);
std::string FileLine(const FileEntry& e);
std::string RecordLine(const RecordEntry& e);
// Parses one "file ...", "unread ..." or "record ..." line into `files` or `records`; false for
// any other or a damaged line.
bool ParseEntryLine(std::string_view line, std::vector<FileEntry>& files,
                    std::vector<RecordEntry>& records);

std::string ManifestText(const Manifest& m);
// nullopt (and `error`) for a text that is not a whole, sound manifest: the closing "end" line
// with the number of entries must be there, every phone path must be one of a listed volume
// (PhonePathProblem), no phone path and no stored copy may appear twice, stored copies lie
// below volumes/ and seems/.
std::optional<Manifest> ParseManifest(std::string_view text, std::string* error = nullptr);

// The stored name of a seem record ("seems/0032_0001.seem").
std::string RecordStoredName(uint16_t seem, uint16_t record);

}  // namespace brasspane::backup
