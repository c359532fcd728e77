// A phone backup on disk: the folder layout, the manifest that makes a backup complete, the
// journal that lets an interrupted backup go on, and the names under which phone files are kept.
//
//   DIR/manifest.txt            written last: its presence means the backup is complete
//   DIR/backup.journal          the entries stored so far while a backup runs (gone at its end)
//   DIR/volumes/a/mobile/...    the files of volume /a, one local file per phone file
//   DIR/seems/SSSS_RRRR.seem    the bytes of every seem record read
//   DIR/replaced-STAMP/...      what a restore took off the phone (files it replaced or deleted,
//                               records it rewrote), kept so that nothing of the phone is lost
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brasspane::backup {

inline constexpr const char* kManifestName = "manifest.txt";
inline constexpr const char* kJournalName = "backup.journal";
inline constexpr const char* kManifestHeader = "# Brasspane phone backup 1";

// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::span<const uint8_t> bytes);

struct FileEntry {
  std::string phonePath;  // the path bytes as the phone listed them
  std::string stored;     // relative to the backup folder ("volumes/a/x")
  uint64_t size = 0;
  uint16_t attributes = 0;
  uint8_t owner = 0;
  std::string sha256;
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
  bool allSeems = false;
  std::vector<uint16_t> seems;  // the seems asked for (all of 0000-02FF when allSeems)
  std::vector<FileEntry> files;
  std::vector<RecordEntry> records;
};

// Manifest and journal lines. Text fields are written with every byte outside 0x21-0x7E (and
// the backslash) as \xHH, so that any phone path survives a text file and a split at blanks.
std::string EscapeField(std::string_view bytes);
std::optional<std::string> UnescapeField(std::string_view text);
std::string FileLine(const FileEntry& e);
std::string RecordLine(const RecordEntry& e);
// Parses one "file ..." or "record ..." line into `files` or `records`; false for any other or
// a damaged line.
bool ParseEntryLine(std::string_view line, std::vector<FileEntry>& files,
                    std::vector<RecordEntry>& records);

std::string ManifestText(const Manifest& m);
// nullopt (and `error`) for a text that is not a whole manifest (the closing "end" line with
// the number of entries must be there).
std::optional<Manifest> ParseManifest(std::string_view text, std::string* error = nullptr);
std::optional<Manifest> ReadManifest(const std::filesystem::path& dir, std::string* error = nullptr);

// The local name of one component of a phone path. Names that can be local file names stay as
// they are, except that "%" becomes "%25"; every byte a local name must not hold (control bytes,
// "/", DEL) becomes %HH, and "", "." and ".." become "%00", "%2E" and "%2E%2E". Different
// components never get the same local name.
std::string LocalComponent(std::string_view phoneName);
// The stored path of a phone file ("/a/x/y" -> "volumes/a/x/y"). `alsoFolder`: the phone also
// lists files below this path (a damaged listing): the file's own name gets a final "%", which
// no other encoded name ends with. nullopt for a path that names no file of a volume.
std::optional<std::string> StoredPathOf(std::string_view phonePath, bool alsoFolder);

}  // namespace brasspane::backup
