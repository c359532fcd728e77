// Every phone operation: file-system access (FSAC), seems, restart and mode switch, the
// phone-information refresh at attachment and the lighter refresh after changes, and the loading
// of the phone's file list. Each returns a Status and has logged its own failure.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "p2k/filelist.h"
#include "p2k/linkconfig.h"
#include "p2k/sinks.h"
#include "p2k/transport.h"

namespace p2k {

constexpr size_t kChunkSize = 1024;
// The largest phone file a download takes. Files travel whole through memory, and a size field
// is 32 bits: a damaged or hostile entry could ask for 4 GiB. 256 MiB is far above any file a
// P2K phone keeps or plays (its memory cards hold media files of a few megabytes).
constexpr size_t kMaxPhoneFileSize = size_t{256} << 20;
constexpr size_t kSeemBufferSize = 10000;
constexpr size_t kVolumesBufferSize = 512;

// One entry of a phone search, copied out of the answer.
struct PhoneEntry {
  std::string path;
  uint16_t attributes = 0;  // the attribute word
  uint8_t owner = 0;
  uint32_t size = 0;
};

// Attribute bits of a phone file.
enum FileAttribute : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrFolder = 0x10,
  kAttrArchive = 0x20,
  kAttrNoCopy = 0x40,
};
constexpr uint32_t kOpenModeWrite = 4;              // system attribute: create or overwrite
constexpr uint32_t kUploadAttributeValue = 0x07000400;  // owner 0x07 (USB cable), word 0x0004

// Volume names answer (UTF-16 big-endian) as text: each unit becomes the byte of its low half,
// a low half above 0xF0 becomes a blank, and the text ends at the first unit whose low half is 0.
std::string VolumeNamesForDisplay(std::span<const uint8_t> answer);
// The volumes named in that text: the blank-separated words that begin with "/".
std::vector<std::string> VolumeList(std::string_view display);

// The phone model from the answer of a seem 0117 read (status byte first): from answer offset 2
// the bytes in pairs, the first of each pair a character, until a pair whose two bytes are each
// 0x00 or 0xFF.
std::string ModelFromSeemAnswer(std::span<const uint8_t> answer);

// A signal file for the companion program, there while the object lives: "SuspendPlgs" keeps it
// away from the phone while a write runs, "KillPlgs" tells it to quit. A file someone else
// made is left alone.
class SuspendSignal {
 public:
  explicit SuspendSignal(const char* name = "SuspendPlgs");
  ~SuspendSignal();
  SuspendSignal(const SuspendSignal&) = delete;
  SuspendSignal& operator=(const SuspendSignal&) = delete;
  static std::filesystem::path Path(const char* name);

 private:
  std::filesystem::path path_;
  bool created_ = false;
};

class PhoneLink {
 public:
  PhoneLink(Transport& transport, LinkConfig& config);

  Transport& GetTransport() { return transport_; }
  LinkConfig& Config() { return config_; }
  // The file lists, one per volume: a listing of /b never replaces the entries of /a, so two
  // panes on two volumes each show their own. FileList() is the list of the volume listed last.
  PhoneFileList& FileList() { return *listed_.load(); }
  PhoneFileList& FileList(char volume);
  // The list of the volume a phone path names ("/b/x" -> /b).
  PhoneFileList& FileListOf(std::string_view path);
  // Makes the next listing of every volume fetch the list from the phone again.
  void MarkFileListsStale();
  LogList& Log() { return transport_.Log(); }

  // Progress of transfers and scans (the window's progress bar). May be changed at any time.
  void SetProgress(ProgressSink* progress) { progress_ = progress ? progress : &nullProgress_; }
  ProgressSink& Progress() { return *progress_; }
  // Work the person may stop: while `cancel` is set and true, file reads and writes stop between
  // two chunks with kCancelled. A write stopped so leaves a part of the file on the phone: the
  // caller puts the old bytes back or deletes it (as every failed write). Null: nothing stops.
  void SetCancel(const std::atomic<bool>* cancel) { cancel_ = cancel; }
  const std::atomic<bool>* Cancel() const { return cancel_; }

  // --- File-system access -------------------------------------------------------------------
  Status P2kFileOpen(std::string_view path, uint32_t mode);
  // Reads `length` bytes of the open file into `buffer` in chunks of 1024. Fails for length 0,
  // on a failed exchange, on a one-byte (error) answer (a last chunk of one byte asked for is
  // told from it by the next read, which brings nothing), and when the phone sends more than a
  // chunk asked for or ends before `length` bytes arrived (message 26): a short file is never
  // taken as a whole one. A last chunk of one byte would look like the error answer, so the
  // last two bytes are read instead (a seek one byte back); a file of one byte cannot be told
  // from an error and is refused (kBadArgument).
  Status P2kFileRead(std::span<uint8_t> buffer, size_t length);
  Status P2kFileWrite(std::span<const uint8_t> data);
  Status P2kFileSeek(uint32_t offset, uint8_t mode);
  Status P2kFileClose();
  Status P2kFileDelete(std::string_view path);
  Status P2kDirCreate(std::string_view path, uint32_t value = 4);
  Status P2kDirRemove(std::string_view path, uint32_t value = 4);
  // Search first: with `allocate`, a fresh file-list buffer is made for the announced count.
  // Returns the count, or nullopt on failure.
  std::optional<uint32_t> P2kSearchFirst(std::string_view pattern, bool allocate);
  // Search next with the list batch size, the answer appended to the file list; false when the
  // exchange failed (the end of the list) or the answer brought no usable entries. `paths`
  // receives the paths of the entries that arrived.
  bool SearchNext(std::vector<std::string>* paths = nullptr);
  Status P2kVolumes(std::vector<uint8_t>& answer);
  // Free bytes of a volume: by its text ("/a") or by its UTF-16 big-endian name. A full phone
  // answers 0, which is a free space like any other; nullopt when the phone did not answer.
  std::optional<uint32_t> P2kFreeSpace(std::string_view volumeText);
  std::optional<uint32_t> P2kFreeSpaceByName(std::span<const uint8_t> nameUtf16Be);
  // The same by text, with the status of the exchange.
  Status FreeSpace(std::string_view volumeText, uint32_t& free);

  // The phone's entries below `folder` (which ends in "/") whose names match `mask` ("*" for
  // all), at most `limit` of them. Leaves the loaded file list alone. Ok with no entries when
  // the phone has none.
  Status SearchEntries(std::string_view folder, std::string_view mask,
                       std::vector<PhoneEntry>& entries, size_t limit = SIZE_MAX);
  // The phone's own entry of one file: `entry` is empty when the phone lists no such file.
  Status FindPhoneEntry(std::string_view path, std::optional<PhoneEntry>& entry);

  // --- Seems ----------------------------------------------------------------------------------
  // The whole answer: the status byte, then the seem bytes (record length = size - 1).
  Status P2kSeemRead(uint16_t seem, uint16_t record, uint16_t offset, uint16_t count,
                     std::vector<uint8_t>& answer);
  Status P2kSeemWrite(uint16_t seem, uint16_t record, uint16_t offset, size_t count,
                      std::span<const uint8_t> data);

  Status P2kRestart();
  Status P2kSwitchToAt();

  // --- Composite operations ------------------------------------------------------------------
  // Chooses the framing: probes the P2k05 framing with a volumes request unless it is forced.
  void DetectCommandSet();
  // At every attachment: command set, volumes, free space, model, file count.
  Status ReadPhoneInfo(StatusSink& status);
  // After every change: free space and file count.
  Status RefreshPhoneStatus(StatusSink& status);

  // Whole-file transfers (open, optional seek, chunks, close) holding the phone throughout.
  // A download fails without a request for a size above kMaxPhoneFileSize, and when the open
  // fails: the reads would reach whatever file the phone still holds open.
  Status DownloadWhole(std::string_view path, uint32_t mode, std::vector<uint8_t>& data,
                       size_t size);
  Status UploadWhole(std::string_view path, std::span<const uint8_t> data,
                     uint32_t mode = kOpenModeWrite, bool quiet = false);

  // --- File list --------------------------------------------------------------------------
  // Loads the phone's file list (search first, then search next until the phone ends the list).
  // When `rawFile` is given and packet logging is on, the received answers are written there.
  // Returns the number of entries received. A listing that ends before every entry the search
  // announced has arrived (the phone went away or stopped answering) is logged as incomplete.
  size_t LoadPhoneFileList(const std::filesystem::path& rawFile = {},
                           const std::atomic<bool>* cancel = nullptr);
  // Whether the last listing is whole: the search was answered and every entry it announced
  // arrived, or the list limit or a cancel ended it on purpose.
  bool LastListingComplete() const { return lastListingComplete_; }

  // The entry count learnt by the last search first.
  uint32_t LastSearchCount() const { return lastCount_; }
  // Whether the last search first was answered with a count (0 included).
  bool LastSearchAnswered() const { return lastSearchAnswered_; }

 private:
  Status Fsac(uint32_t sub, std::span<const uint8_t> args, AnswerBuffer& answer,
              size_t& answerLength);
  // An FSAC command whose answer is at most a status: 0 when the phone took it (no lone byte,
  // no status 1).
  Status FsacStatus(uint32_t sub, std::span<const uint8_t> args);
  // An FSAC command whose arguments are a 32-bit value and a path: 0 when the phone took it.
  Status FsacValueAndPath(uint32_t sub, uint32_t value, std::string_view path);
  // The free-space value of an answer of at least 4 bytes.
  std::optional<uint32_t> FreeSpaceAnswer(std::span<const uint8_t> args);
  std::string Msg(int index) const { return transport_.Messages().MessageText(index); }
  void LogMsg(int index) { Log().LogLine(Msg(index)); }

  Transport& transport_;
  LinkConfig& config_;
  mutable std::mutex listsMutex_;
  std::map<char, std::unique_ptr<PhoneFileList>> lists_;
  std::atomic<PhoneFileList*> listed_{nullptr};  // the list of the last search first
  NullProgress nullProgress_;
  std::atomic<ProgressSink*> progress_{&nullProgress_};
  std::atomic<const std::atomic<bool>*> cancel_{nullptr};
  bool Cancelled() const {
    const std::atomic<bool>* c = cancel_.load();
    return c && c->load();
  }
  std::atomic<uint32_t> lastCount_{0};
  bool lastSearchAnswered_ = false;  // the last search first got an answer with a count
  std::atomic<bool> lastListingComplete_{false};
};

}  // namespace p2k
