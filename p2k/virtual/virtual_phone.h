// The virtual phone: a complete simulated P2K phone stored in a folder, answering the driver's
// requests at byte level in either framing.
//
//   DIR/phone.ini              [phone] framing=standard|p2k05, volumes=/a /b, free=<bytes>,
//                              latency_ms=<per exchange>, interface=Motorola Test Command,
//                              interface_number=8, restart_ms=2000, default_batch=1,
//                              mode=p2k|at|memcard|absent (how it comes up)
//                              [faults] (see Faults; the same names)
//   DIR/volumes/a/...          the files of volume /a
//   DIR/seems/SSSS_RRRR.seem   the bytes of one seem record (upper-case hexadecimal name)
//   DIR/attributes.lst         "WORD OWNER PATH" per file whose attribute word or owner is not 0
//   DIR/extra_entries.lst      listing entries served beside the files, for tests of what a
//                              phone may send: "SIZE WORD OWNER PATH" per line, SIZE decimal (up
//                              to 4294967295), WORD and OWNER hexadecimal, PATH the rest of the
//                              line with \xHH for any byte; "#" lines are comments. A search
//                              serves the entries whose path begins with its folder and whose
//                              name matches its mask, after the files. They stand for no file:
//                              opening one reaches the file of that path, if there is one.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "p2k/clock.h"
#include "p2k/codec.h"
#include "p2k/device.h"

namespace p2k::virt {

enum class Mode { P2k, At, Memcard, Absent };

enum class FaultKind {
  None,
  NoAnswer,   // the command is taken but never answered
  Refused,    // refused with the refuse class (P2k05: an answer of an unknown type)
  Malformed,  // an answer that fails the host's checks (foreign sequence; unknown type)
  Short,      // the answer arrives cut short
  Unplug,     // the request goes out, then the phone is gone
};

struct Faults {
  int latencyMs = 0;                   // until an answer is ready
  FaultKind always = FaultKind::None;  // every exchange
  int64_t at = -1;                     // exchange index (0-based) that gets `atKind`
  FaultKind atKind = FaultKind::None;
  int64_t unplugAfter = -1;            // gone once this many exchanges were answered
  int refuseCommand = -1;              // refuse this command code ...
  int refuseFsac = -1;                 // ... or this FSAC sub-command
  int refuseClass = 9;
  bool diskFull = false;               // writes refused, no free space
  int unplugOnFsac = -1;               // gone once the n-th request of this FSAC sub-command
  int unplugOnFsacCount = 1;           //   has gone out (n = unplugOnFsacCount)
};

struct PhoneFile {
  std::string path;  // "/a/x/y"
  uint16_t attributes = 0;
  uint8_t owner = 0;
  uint32_t size = 0;
  bool folder = false;
};

class VirtualPhone final : public P2kDevice {
 public:
  // Opens the phone stored in `dir`. nullptr (and `error`) when the folder is not a phone.
  static std::shared_ptr<VirtualPhone> Open(const std::filesystem::path& dir, std::string* error,
                                            Clock& clock = SystemClock());

  RequestResult Request(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output,
                        int waitMs) override;
  std::string Describe() const override;

  const std::filesystem::path& Folder() const { return dir_; }
  Framing PhoneFraming() const { return framing_; }
  std::string InterfaceName() const;
  int InterfaceNumber() const { return interfaceNumber_; }

  // Switches for tests and demos.
  void SetFaults(const Faults& faults);
  Faults GetFaults() const;
  void SetLatency(int ms);
  void SetInterfaceName(const std::string& name);
  Mode GetMode() const;
  void SetMode(Mode mode);
  void Unplug() { SetMode(Mode::Absent); }
  void Plug() { SetMode(Mode::P2k); }
  uint64_t ExchangeCount() const;
  // Free bytes the phone reports.
  uint64_t FreeBytes() const;

  // The files of a volume as a listing shows them (sorted by path).
  std::vector<PhoneFile> ListFiles(char volume) const;
  // The files below the phone folder `folder` ("/a/x/") whose names match `mask` (all for an
  // empty mask), sorted by path.
  std::vector<PhoneFile> ListFilesUnder(const std::string& folder, const std::string& mask) const;
  // Local path of a phone path, or nullopt when the phone path is not acceptable.
  std::optional<std::filesystem::path> LocalPath(const std::string& phonePath) const;

  // One answer of the phone before it is framed.
  struct Answer {
    uint16_t sequence = 0;
    uint16_t command = 0;
    enum Kind { Data, Done, Refused } kind = Done;
    int refuseClass = 0;
    std::vector<uint8_t> data;
  };

 private:
  VirtualPhone(std::filesystem::path dir, Clock& clock);
  bool Load(std::string* error);

  struct Pending {
    std::vector<uint8_t> bytes;  // the answer as the host sees it, without the driver's bytes
    int64_t readyUs = 0;
    bool standard = true;
    bool restartAfter = false;  // the phone restarts once this answer is fetched
  };

  void CheckRestartLocked();
  void Fetched(const Pending& p);
  // Off the P2K interface (AT mode, unplugged, restarting): queued answers and the open file go.
  void LeaveP2kLocked(Mode mode);
  RequestResult HandleCommand(Framing framing, uint16_t sequence, uint16_t command,
                              std::span<const uint8_t> payload);
  Answer Execute(uint16_t command, std::span<const uint8_t> payload);
  Answer Fsac(std::span<const uint8_t> payload);
  Answer SeemRead(std::span<const uint8_t> payload);
  Answer SeemWrite(std::span<const uint8_t> payload);
  std::vector<uint8_t> EncodeStandard(const Answer& a, bool malformed) const;
  std::vector<uint8_t> EncodeP2k05(const Answer& a, bool malformed) const;

  // FSAC helpers
  Answer FsacOpen(std::span<const uint8_t> args);
  Answer FsacRead(std::span<const uint8_t> args);
  Answer FsacWrite(std::span<const uint8_t> args);
  Answer FsacSeek(std::span<const uint8_t> args);
  Answer FsacClose();
  Answer FsacDelete(std::span<const uint8_t> args);
  Answer FsacSearchFirst(std::span<const uint8_t> args);
  Answer FsacSearchNext(std::span<const uint8_t> args);
  Answer FsacVolumes();
  Answer FsacFreeSpace(std::span<const uint8_t> args);
  Answer FsacDir(bool create, std::span<const uint8_t> args);

  void SaveAttributesLocked();
  // The entries of extra_entries.lst (read at every search, so a test may change it).
  std::vector<PhoneFile> ExtraEntries() const;
  std::pair<uint16_t, uint8_t> AttributesOf(const std::string& path) const;

  const std::filesystem::path dir_;
  Clock& clock_;
  mutable std::mutex mutex_;

  // settings
  Framing framing_ = Framing::Standard;
  std::vector<std::string> volumes_;
  uint64_t free_ = 8u << 20;
  std::string interfaceName_ = "Motorola Test Command";
  int interfaceNumber_ = 8;
  int restartMs_ = 2000;
  int defaultBatch_ = 1;
  Faults faults_;

  // state
  Mode mode_ = Mode::P2k;
  int64_t backAtUs_ = -1;  // restarting: P2K mode again at this time
  uint64_t exchanges_ = 0;
  int fsacSeen_ = 0;
  std::deque<Pending> pending_;
  std::map<std::string, std::pair<uint16_t, uint8_t>> attributes_;

  struct OpenFile {
    std::string path;
    std::optional<std::filesystem::path> local;
    uint32_t mode = 0;
    uint64_t position = 0;
    bool wrote = false;
    bool probed = false;  // a read or seek happened
  };
  std::optional<OpenFile> open_;
  std::vector<PhoneFile> results_;
  size_t nextResult_ = 0;
};

// Parses "standard"/"p2k05", fault names ("noanswer", "refused", ...).
std::optional<Framing> ParseFraming(const std::string& text);
std::optional<FaultKind> ParseFaultKind(const std::string& text);

// `size` bytes of file-like content that differ with `seed` (an xorshift sequence), for filling
// virtual phones in tests and benchmarks.
std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed = 1);

}  // namespace p2k::virt
