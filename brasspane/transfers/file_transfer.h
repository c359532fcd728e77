// Whole-file and seem-record transfers between the phone and local files. Every caller (the
// window's transfer threads, the command-line program, batch packages) goes through these.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "p2k/phone.h"
#include "p2k/sinks.h"

namespace brasspane {

// A phone entry's name as a local file name: nullopt for names that must never become one
// (empty, ".", "..", or holding "/", a NUL byte or another control byte; a phone's own file
// system has no such names, so only a damaged or hostile phone sends them).
std::optional<std::string> SafeLocalName(std::string_view phoneName);

struct ListEntry {
  std::string path;
  uint16_t attributes = 0;
  uint8_t owner = 0;
  uint32_t size = 0;
};
// The phone file's entry in the loaded file list (the last one of that path).
std::optional<ListEntry> FindListEntry(const p2k::PhoneFileList& list, std::string_view path);

// While it lives, the link's file reads and writes stop between chunks once `cancel` turns true
// (kCancelled); the link's earlier setting comes back at its end.
class CancelScope {
 public:
  CancelScope(p2k::PhoneLink& link, const std::atomic<bool>* cancel)
      : link_(link), before_(link.Cancel()) {
    link.SetCancel(cancel);
  }
  ~CancelScope() { link_.SetCancel(before_); }
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  p2k::PhoneLink& link_;
  const std::atomic<bool>* before_;
};

// Reads a phone file whole (open with `mode`, seek to 0, read, close).
p2k::Status ReadPhoneFile(p2k::PhoneLink& link, std::string_view phonePath, uint16_t mode, uint32_t size,
                  std::vector<uint8_t>& data);
// Writes a downloaded file: atomically, so a failure leaves the old file as it was.
bool WriteLocalFile(const std::filesystem::path& file, std::span<const uint8_t> data,
                    std::string* error = nullptr);
// Reads a local file whole for an upload; nullopt (and `error`) when it cannot be read, is no
// regular file (a FIFO or a device would block or never end) or holds more than a phone file
// may (p2k::kMaxPhoneFileSize).
std::optional<std::vector<uint8_t>> ReadLocalFile(const std::filesystem::path& file,
                                                  std::string* error = nullptr);

// What an upload left of the file it was to replace.
enum class OldFile {
  kNone,         // there was none; nothing of the upload is left either
  kUntouched,    // the upload was refused before anything was written
  kWrittenBack,  // the upload failed midway and the old bytes are back in place
  kLost,         // the upload failed and neither the old file nor the new one is whole (the
                 // old bytes stay in their rescue copy in KeptCopyFolder())
};

// Where the old bytes of a phone file are kept while an upload replaces it, and stay when they
// could not be written back (the phone went away midway, the program was killed):
// $XDG_DATA_HOME/brasspane/Kept, else ~/.local/share/brasspane/Kept.
std::filesystem::path KeptCopyFolder();

struct UploadOptions {
  bool quiet = false;          // hide the transfer's log lines
  bool refreshStatus = true;   // count the phone's files again for the status bar afterwards
};

// Writes `data` to the phone file with open mode 4, so that the phone ends up holding the old
// file or the new one, never a part:
//  - the phone's entry of the file and its free space are looked up first; an upload that
//    cannot fit (free space plus the size of the file it replaces) is refused (kPhoneFull);
//  - the file it replaces is read first and kept as a rescue copy in KeptCopyFolder() (flushed
//    and read back) before the first byte goes out, and written back when the upload fails
//    midway; a file that cannot be read or kept first is not replaced (kLocalDisk when no copy
//    could be kept); the copy is removed once the phone holds the old file or the new one whole;
//  - success means that the phone lists the file with the new size afterwards.
// On success the file enters the cached list with owner 0x07 and attribute word 0x0004; a
// failed upload changes nothing there. An upload cancelled midway (the link's cancel) is a
// failed one: the old file is put back, a new one deleted again. `old` (when given) tells, after a failure, what became
// of the old file; when it is lost, its rescue copy stays and the log line names it.
// Every failure is logged with its reason.
p2k::Status WritePhoneFile(p2k::PhoneLink& link, std::string_view phonePath,
                           std::span<const uint8_t> data, p2k::StatusSink& status,
                           UploadOptions options = {}, OldFile* old = nullptr);
// The sentence that tells a person what became of the old file ("" for success).
// `why` is the failure of the upload: when the phone went away, nobody can tell what it holds,
// and the text says so instead of calling its file damaged.
std::string OldFileText(std::string_view phonePath, OldFile old, p2k::Status why = p2k::Status::Ok());

// Seem records: the record's bytes without the phone's status byte.
p2k::Status ReadSeemRecord(p2k::PhoneLink& link, uint16_t seem, uint16_t record,
                           std::vector<uint8_t>& data);
// Writes a record at its current length: a longer file is cut, a shorter one keeps the record's
// own bytes after its end.
p2k::Status WriteSeemRecord(p2k::PhoneLink& link, uint16_t seem, uint16_t record,
                            std::span<const uint8_t> data);

}  // namespace brasspane
