/*
 * Emulates a P2K phone whose state lives in one folder: phone.ini holds settings and faults,
 * attributes.lst holds file attributes, volumes/<letter> holds the file systems and seems/ holds
 * records. Request is the single entry for driver requests and runs under mutex_: it decodes the
 * standard control transfers or the P2k05 write and read, and HandleCommand applies the configured
 * faults, runs Execute and queues the encoded answer in pending_ with a ready time. Poll and read
 * requests then take answers from that queue in order, and Fetched restarts the phone once a
 * restart answer has left. The shared state (mode_, pending_, open_, results_, free_, attributes_)
 * is only touched with mutex_ held, and Load must have run first, which Open guarantees.
 */
#include "p2k/virtual/virtual_phone.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/files.h"
#include "common/ini.h"
#include "common/text.h"

namespace p2k::virt {
namespace fs = std::filesystem;

namespace {

// Each search entry takes 268 bytes: the path from byte 0, zero padded, then the attribute word
// (LE16) at stride-7, the owner byte at stride-5 and the size (BE32) at stride-4. A path of at
// most stride-9 = 259 bytes therefore always leaves two zero bytes after it.
constexpr size_t kEntryStride = 268;
// Caps the entries in one SearchNext answer (15 * 268 + 4 = 4024 bytes) and also bounds
// default_batch in Load.
constexpr size_t kMaxEntriesPerAnswer = 15;

// Reads big-endian 16-bit units until a zero unit or the end, keeping only the low byte of each.
// The first 0xFFFE unit moves the text so far into *beforeMarker and restarts the text; later ones
// are skipped. Example: '/','a',0xFFFE,'*',0 gives *beforeMarker "/a", returns "*" and sets
// *marker. Without a marker *beforeMarker is left untouched.
std::string Utf16BeText(std::span<const uint8_t> bytes, std::string* beforeMarker,
                        bool* marker) {
  std::string text;
  *marker = false;
  // A trailing odd byte is ignored.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const uint16_t u = GetBe16(bytes.data() + i);
    if (u == 0) break;
    if (u == 0xFFFE) {
      if (!*marker) {
        *marker = true;
        *beforeMarker = text;
        text.clear();
      }
      continue;
    }
    text += static_cast<char>(u & 0xFF);
  }
  return text;
}

// The driver's answer: the length (LE32), then as much of `bytes` as the output holds.
RequestResult DriverAnswer(std::span<const uint8_t> bytes, std::span<uint8_t> output) {
  // The length field always carries the full size, even when the output is too small for the data.
  // Example: 10 bytes into an 8-byte output write length 10 but copy only 4 data bytes and report
  // 8, so the caller can see the cut.
  const size_t total = std::min(output.size(), bytes.size() + 4);
  if (total < 4) return {RequestResult::Failed, 0};
  PutLe32(output.data(), static_cast<uint32_t>(bytes.size()));
  std::memcpy(output.data() + 4, bytes.data(), total - 4);
  return {RequestResult::Ok, total};
}

// High byte first, as the UTF-16BE texts in FSAC answers need.
void PutUtf16Be(std::vector<uint8_t>& out, uint16_t u) {
  out.push_back(static_cast<uint8_t>(u >> 8));
  out.push_back(static_cast<uint8_t>(u));
}

// Opens the file for this one read only. Reading at or past the end gives a short or empty vector
// with *ok true; *ok stays false only when open or pread fails.
std::vector<uint8_t> ReadRange(const fs::path& file, uint64_t offset, size_t count,
                               bool* ok) {
  std::vector<uint8_t> out;
  *ok = false;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  out.resize(count);
  ssize_t n = ::pread(fd, out.data(), count, static_cast<off_t>(offset));
  ::close(fd);
  if (n < 0) {
    out.clear();
    return out;
  }
  out.resize(static_cast<size_t>(n));
  *ok = true;
  return out;
}

// Four hex digits each, joined by an underscore; for example, seem 0x12 with record 1 gives
// "0012_0001.seem".
std::string SeemFile(uint16_t seem, uint16_t record) {
  return common::HexDigits(seem, 4) + "_" + common::HexDigits(record, 4) + ".seem";
}

}  // namespace

// Case-insensitive, and an empty value counts as standard; anything else gives nullopt, which Load
// reports as an error.
std::optional<Framing> ParseFraming(const std::string& text) {
  const std::string t = common::ToLower(text);
  if (t == "standard" || t.empty()) return Framing::Standard;
  if (t == "p2k05") return Framing::P2k05;
  return std::nullopt;
}

// Accepts a few spellings per kind; empty text or "none" means no fault, and unknown text gives
// nullopt.
std::optional<FaultKind> ParseFaultKind(const std::string& text) {
  const std::string t = common::ToLower(text);
  if (t.empty() || t == "none") return FaultKind::None;
  if (t == "noanswer" || t == "no_answer") return FaultKind::NoAnswer;
  if (t == "refused" || t == "refuse") return FaultKind::Refused;
  if (t == "malformed") return FaultKind::Malformed;
  if (t == "short") return FaultKind::Short;
  if (t == "unplug") return FaultKind::Unplug;
  return std::nullopt;
}

VirtualPhone::VirtualPhone(fs::path dir, Clock& clock) : dir_(std::move(dir)), clock_(clock) {}

// Builds the phone and loads its folder; any load failure returns null with the reason in *error.
std::shared_ptr<VirtualPhone> VirtualPhone::Open(const fs::path& dir, std::string* error,
                                                 Clock& clock) {
  std::shared_ptr<VirtualPhone> phone(new VirtualPhone(dir, clock));
  if (!phone->Load(error)) return nullptr;
  return phone;
}

bool VirtualPhone::Load(std::string* error) {
  // `error` may be null; the reason is then dropped.
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  common::IniFile ini;
  if (!ini.Load(dir_ / "phone.ini")) return fail("no phone.ini in " + dir_.string());
  auto framing = ParseFraming(ini.GetString("phone", "framing", "standard"));
  if (!framing) return fail("phone.ini: framing must be standard or p2k05");
  framing_ = *framing;
  // A whitespace-separated list that defaults to "/a". Each token must be a slash and one letter,
  // and it is stored lower-cased so that later lookups such as LocalPath match "/A" too.
  std::istringstream vols(ini.GetString("phone", "volumes", "/a"));
  for (std::string v; vols >> v;) {
    if (v.size() != 2 || v[0] != '/' || !std::isalpha(static_cast<unsigned char>(v[1])))
      return fail("phone.ini: a volume is \"/\" and a letter, not \"" + v + "\"");
    volumes_.push_back(common::ToLower(v));
  }
  if (volumes_.empty()) return fail("phone.ini: no volumes");
  const std::string free = ini.GetString("phone", "free", "8388608");
  // Text that is not a number gives 0 here, not an error.
  free_ = std::strtoull(free.c_str(), nullptr, 10);
  interfaceName_ = ini.GetString("phone", "interface", "Motorola Test Command");
  interfaceNumber_ = ini.GetInt("phone", "interface_number", 8);
  restartMs_ = ini.GetInt("phone", "restart_ms", 2000);
  // Kept in 1..kMaxEntriesPerAnswer so that SearchNext never builds an empty or oversized batch.
  defaultBatch_ = std::clamp(ini.GetInt("phone", "default_batch", 1), 1,
                             static_cast<int>(kMaxEntriesPerAnswer));
  faults_.latencyMs = ini.GetInt("phone", "latency_ms", 0);
  auto kind = ParseFaultKind(ini.GetString("faults", "always", "none"));
  if (!kind) return fail("phone.ini: unknown fault kind");
  faults_.always = *kind;
  faults_.at = ini.GetInt("faults", "at", -1);
  kind = ParseFaultKind(ini.GetString("faults", "at_kind", "none"));
  if (!kind) return fail("phone.ini: unknown fault kind");
  faults_.atKind = *kind;
  faults_.unplugAfter = ini.GetInt("faults", "unplug_after", -1);
  const auto refuseCommand = ini.Get("faults", "refuse_command");
  // Read as hex text; when absent it is -1, which no 12-bit command equals.
  faults_.refuseCommand =
      refuseCommand ? static_cast<int>(common::ReadHexText(*refuseCommand)) : -1;
  faults_.refuseFsac = ini.GetInt("faults", "refuse_fsac", -1);
  // Only four bits are kept, because EncodeStandard shifts the class into the high nibble of the
  // status byte.
  faults_.refuseClass = ini.GetInt("faults", "refuse_class", 9) & 0x0F;
  faults_.diskFull = ini.GetInt("faults", "disk_full", 0) != 0;
  faults_.unplugOnFsac = ini.GetInt("faults", "unplug_on_fsac", -1);
  faults_.unplugOnFsacCount = ini.GetInt("faults", "unplug_on_fsac_count", 1);
  const std::string mode = common::ToLower(ini.GetString("phone", "mode", "p2k"));
  // Any mode text not listed here falls back to P2k.
  mode_ = mode == "at"        ? Mode::At
          : mode == "memcard" ? Mode::Memcard
          : mode == "absent"  ? Mode::Absent
                              : Mode::P2k;

  // attributes.lst
  std::ifstream attrs(dir_ / "attributes.lst");
  // Each line is four hex digits of attribute word, one separator, two hex digits of owner, one
  // separator, then the phone path from column 8, the same form SaveAttributesLocked writes. Short
  // lines and '#' lines are skipped, and a missing file just leaves no entries.
  for (std::string line; std::getline(attrs, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < 9 || line[0] == '#') continue;
    const uint16_t word = static_cast<uint16_t>(common::ReadHexText(line.substr(0, 4)));
    const uint8_t owner = static_cast<uint8_t>(common::ReadHexText(line.substr(5, 2)));
    attributes_[line.substr(8)] = {word, owner};
  }
  std::error_code ec;
  // Errors are kept in ec and ignored; a missing volume folder later just lists no files.
  for (const auto& v : volumes_) fs::create_directories(dir_ / "volumes" / v.substr(1), ec);
  return true;
}

std::string VirtualPhone::Describe() const { return "virtual phone " + dir_.string(); }

// Accessors lock mutex_ because Request changes the same fields from other threads.
std::string VirtualPhone::InterfaceName() const {
  std::lock_guard lock(mutex_);
  return interfaceName_;
}

void VirtualPhone::SetFaults(const Faults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
}
Faults VirtualPhone::GetFaults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}
void VirtualPhone::SetLatency(int ms) {
  std::lock_guard lock(mutex_);
  faults_.latencyMs = ms;
}
void VirtualPhone::SetInterfaceName(const std::string& name) {
  std::lock_guard lock(mutex_);
  interfaceName_ = name;
}
// A restart that is due takes effect here as well as in Request, so a phone restarted by Fetched
// reads as P2k again once restartMs_ has passed. The const_cast lets that check update the state.
Mode VirtualPhone::GetMode() const {
  std::lock_guard lock(mutex_);
  const_cast<VirtualPhone*>(this)->CheckRestartLocked();
  return mode_;
}
// Cancels any pending restart and drops queued answers; leaving P2k mode also drops the open file.
void VirtualPhone::SetMode(Mode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
  backAtUs_ = -1;
  pending_.clear();
  if (mode != Mode::P2k) open_.reset();
}
uint64_t VirtualPhone::ExchangeCount() const {
  std::lock_guard lock(mutex_);
  return exchanges_;
}
// The disk_full fault makes the phone report no free space, whatever free_ holds.
uint64_t VirtualPhone::FreeBytes() const {
  std::lock_guard lock(mutex_);
  return faults_.diskFull ? 0 : free_;
}

// Called with mutex_ held, right after an answer has left the queue; only a restart answer has any
// effect.
void VirtualPhone::Fetched(const Pending& p) {
  if (!p.restartAfter) return;
  // The answer went out; now the phone restarts. Its folder keeps a line per restart, so that
  // a restart can be seen from outside the program that asked for it.
  std::ofstream(dir_ / "restarts.log", std::ios::app) << "restart\n";
  // Drops the rest of the queue and the open file, as a real restart would.
  LeaveP2kLocked(Mode::Absent);
  // An absolute time on clock_; CheckRestartLocked returns the phone to P2k once it is reached.
  // With the default of 2000 ms, that is 2,000,000 µs after the answer is fetched.
  backAtUs_ = clock_.NowUs() + int64_t{restartMs_} * 1000;
}

// Needs mutex_ held. It leaves backAtUs_ as it is, so a pending restart can still bring the phone
// back.
void VirtualPhone::LeaveP2kLocked(Mode mode) {
  mode_ = mode;
  pending_.clear();
  open_.reset();
}

// A backAtUs_ of -1 means no restart is pending.
void VirtualPhone::CheckRestartLocked() {
  if (backAtUs_ >= 0 && clock_.NowUs() >= backAtUs_) {
    mode_ = Mode::P2k;
    backAtUs_ = -1;
  }
}

// Maps a phone path such as "/a/dir/f" to dir_/volumes/a/dir/f. The volume is compared
// case-insensitively, and empty parts, ".", ".." and control characters are rejected, so the
// result stays inside the volume folder. Examples: "/a" and "/a/" give the volume root; "/a//x",
// "/ab" and an unconfigured "/b/x" give nullopt.
std::optional<fs::path> VirtualPhone::LocalPath(const std::string& phonePath) const {
  if (phonePath.size() < 2 || phonePath[0] != '/') return std::nullopt;
  const std::string volume = common::ToLower(phonePath.substr(0, 2));
  if (std::find(volumes_.begin(), volumes_.end(), volume) == volumes_.end()) return std::nullopt;
  if (phonePath.size() > 2 && phonePath[2] != '/') return std::nullopt;
  fs::path local = dir_ / "volumes" / volume.substr(1);
  // The first part starts after the "/a/" prefix.
  size_t pos = 3;
  while (pos < phonePath.size()) {
    size_t end = phonePath.find('/', pos);
    if (end == std::string::npos) end = phonePath.size();
    const std::string part = phonePath.substr(pos, end - pos);
    // An empty part is allowed only at the very end, so "/a/dir/" maps like "/a/dir".
    if (part.empty() && end == phonePath.size()) break;  // trailing "/"
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    for (char c : part)
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    local /= part;
    pos = end + 1;
  }
  return local;
}

// Looks the path up exactly as given (case-sensitive); an unknown path gives {0, 0}.
std::pair<uint16_t, uint8_t> VirtualPhone::AttributesOf(const std::string& path) const {
  auto it = attributes_.find(path);
  return it == attributes_.end() ? std::pair<uint16_t, uint8_t>{0, 0} : it->second;
}

// Needs mutex_ held. Rewrites the whole file atomically on each call, skipping {0, 0} pairs, since
// a missing entry reads back as the same value.
void VirtualPhone::SaveAttributesLocked() {
  std::string text = "# attribute word, owner byte, phone path\n";
  for (const auto& [path, value] : attributes_) {
    if (value.first == 0 && value.second == 0) continue;
    text += common::HexDigits(value.first, 4) + " " + common::HexDigits(value.second, 2) + " " +
            path + "\n";
  }
  common::WriteFileAtomically(dir_ / "attributes.lst", text);
}

// Lists entries that appear in search results without any file on disk. Each line holds a decimal
// size, a hex word, a hex owner, one space and the path, where \xHH gives any byte; for example,
// "12 0000 07 /a/x\x41" gives path "/a/xA" and size 12.
std::vector<PhoneFile> VirtualPhone::ExtraEntries() const {
  std::vector<PhoneFile> out;
  std::ifstream in(dir_ / "extra_entries.lst", std::ios::binary);
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string size, word, owner;
    if (!(fields >> size >> word >> owner)) continue;
    // At most ten digits and no more than 0xFFFFFFFF, so the size fits the 32-bit field; a line
    // that fails any check is skipped without an error.
    if (size.empty() || size.size() > 10 ||
        size.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const uint64_t bytes = std::strtoull(size.c_str(), nullptr, 10);
    if (bytes > 0xFFFFFFFFu) continue;
    std::string raw;
    std::getline(fields, raw);
    // The rest of the line starts with the separator space; the path begins after it, so any
    // further spaces become part of the path.
    if (raw.size() < 2 || raw[0] != ' ') continue;
    PhoneFile f;
    for (size_t i = 1; i < raw.size(); ++i) {
      // An escape needs "\x" and two hex digits; otherwise the backslash is copied as it is.
      if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x' &&
          hexValue(raw[i + 2]) >= 0 && hexValue(raw[i + 3]) >= 0) {
        f.path += static_cast<char>(hexValue(raw[i + 2]) * 16 + hexValue(raw[i + 3]));
        i += 3;
      } else {
        f.path += raw[i];
      }
    }
    f.size = static_cast<uint32_t>(bytes);
    f.attributes = static_cast<uint16_t>(common::ReadHexText(word));
    f.owner = static_cast<uint8_t>(common::ReadHexText(owner));
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<PhoneFile> VirtualPhone::ListFiles(char volume) const {
  return ListFilesUnder("/" + std::string(1, volume) + "/", "");
}

// The folder must look like "/x/..." and end with a slash. Regular files below it are returned
// recursively, sorted by path, with phone paths built from the volume letter as given. The mask is
// matched against file names only, and a folder that fails the mask is still walked.
std::vector<PhoneFile> VirtualPhone::ListFilesUnder(const std::string& folder,
                                                    const std::string& mask) const {
  std::vector<PhoneFile> out;
  if (folder.size() < 3 || folder[0] != '/' || folder[2] != '/') return out;
  const char volume = folder[1];
  const fs::path root = dir_ / "volumes" / std::string(1, volume);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return out;
  fs::path start = root;
  if (folder.size() > 3) {
    // The trailing slash is dropped before mapping, and a folder that does not exist gives an
    // empty list.
    auto local = LocalPath(folder.substr(0, folder.size() - 1));
    if (!local || !fs::is_directory(*local, ec)) return out;
    start = *local;
  }
  // An iteration error ends the walk and keeps what was already collected.
  for (auto it = fs::recursive_directory_iterator(start, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const auto& entry = *it;
    if (!mask.empty() && !common::WildcardMatch(mask, entry.path().filename().string())) continue;
    if (!entry.is_regular_file(ec)) continue;
    PhoneFile f;
    f.path = "/" + std::string(1, volume) + "/" +
             fs::relative(entry.path(), root, ec).generic_string();
    // Sizes above 32 bits are capped to fit the entry field.
    f.size = static_cast<uint32_t>(std::min<uintmax_t>(entry.file_size(ec), 0xFFFFFFFFu));
    auto [word, owner] = AttributesOf(f.path);
    f.attributes = word;
    f.owner = owner;
    out.push_back(std::move(f));
  }
  // Sorting keeps the order of search results stable from one walk to the next.
  std::sort(out.begin(), out.end(),
            [](const PhoneFile& a, const PhoneFile& b) { return a.path < b.path; });
  return out;
}

// --- requests ------------------------------------------------------------------------------

RequestResult VirtualPhone::Request(uint32_t code, std::span<const uint8_t> input,
                                    std::span<uint8_t> output, int waitMs) {
  // Every request holds mutex_ for its whole run, except while a P2k05 read sleeps. Outside P2K
  // mode every request answers Gone.
  std::unique_lock lock(mutex_);
  CheckRestartLocked();
  if (mode_ != Mode::P2k) return {RequestResult::Gone, 0};

  // Answers an LE32 character count, then each character as a two-byte unit with the character
  // first and a zero second, cut to the output size. Example: the default 21-character name into a
  // 100-byte output gives 21 units and 46 bytes.
  if (code == kRequestInterfaceName) {
    if (input.size() < 2 || GetLe16(input.data()) != 0x0102) return {RequestResult::Failed, 0};
    const size_t units = std::min(interfaceName_.size(), (output.size() - 4) / 2);
    if (output.size() < 4) return {RequestResult::Failed, 0};
    PutLe32(output.data(), static_cast<uint32_t>(units));
    for (size_t i = 0; i < units; ++i) {
      output[4 + 2 * i] = static_cast<uint8_t>(interfaceName_[i]);
      output[5 + 2 * i] = 0;
    }
    return {RequestResult::Ok, 4 + 2 * units};
  }

  // A control transfer: an 8-byte setup (type, request, then LE16 value, index and length)
  // followed by its data.
  if (code == kRequestControl) {
    if (input.size() < 8) return {RequestResult::Failed, 0};
    const uint8_t type = input[0], request = input[1];
    const uint16_t value = GetLe16(input.data() + 2);
    const uint16_t index = GetLe16(input.data() + 4);
    const uint16_t length = GetLe16(input.data() + 6);
    // Handled before the framing and interface checks, so a P2k05 phone also leaves for AT mode on
    // this request.
    if (type == 0x40 && request == 0x01) {  // switch to AT mode
      LeaveP2kLocked(Mode::At);
      return {RequestResult::Ok, 0};
    }
    // The remaining control requests are only for standard-framing phones, and only when index
    // names the configured interface.
    if (framing_ != Framing::Standard || index != interfaceNumber_)
      return {RequestResult::Failed, 0};
    // The data block holds BE16 sequence and command (12 bits each), a BE16 payload length n at +4
    // and the payload from +8; the setup length must equal exactly n + 8.
    if (type == 0x41 && request == 0x02) {
      if (input.size() < size_t{8} + length || length < 8) return {RequestResult::Failed, 0};
      const uint8_t* d = input.data() + 8;
      const uint16_t n = GetBe16(d + 4);
      if (size_t{n} + 8 != length) return {RequestResult::Failed, 0};
      return HandleCommand(Framing::Standard, GetBe16(d) & 0xFFF, GetBe16(d + 2) & 0xFFF,
                           std::span<const uint8_t>(d + 8, n));
    }
    // Counts ready answers from the front and stops at the first one not yet ready. The answer is
    // LE16 4 at 0, the count at 5 and the BE16 byte total at 6; for example, two ready 10-byte
    // answers give count 2 and size 20.
    if (type == 0xC1 && request == 0x00) {  // poll
      if (output.size() < 8) return {RequestResult::Failed, 0};
      const int64_t now = clock_.NowUs();
      uint8_t count = 0;
      uint32_t size = 0;
      for (const auto& p : pending_) {
        if (p.readyUs > now) break;
        ++count;
        size += static_cast<uint32_t>(p.bytes.size());
      }
      std::fill(output.begin(), output.begin() + 8, uint8_t{0});
      PutLe16(output.data(), 4);
      output[5] = count;
      PutBe16(output.data() + 6, static_cast<uint16_t>(size));
      return {RequestResult::Ok, 8};
    }
    // `value` is the most answers to take. The answer is the taken count at 0 and the BE16 byte
    // total at 2, then the answers back to back, inside DriverAnswer's LE32 length. Example: value
    // 3 with one ready 10-byte answer gives 1,0,0,10 plus the bytes, 18 bytes in all. A restart
    // answer empties the queue through Fetched, which ends the loop.
    if (type == 0xC1 && request == 0x01) {  // data read
      const int64_t now = clock_.NowUs();
      std::vector<uint8_t> answer = {static_cast<uint8_t>(value), 0, 0, 0};
      size_t taken = 0;
      while (taken < value && !pending_.empty() && pending_.front().readyUs <= now) {
        Pending p = std::move(pending_.front());
        pending_.pop_front();
        answer.insert(answer.end(), p.bytes.begin(), p.bytes.end());
        ++taken;
        Fetched(p);
      }
      answer[0] = static_cast<uint8_t>(taken);
      PutBe16(answer.data() + 2, static_cast<uint16_t>(answer.size() - 4));
      return DriverAnswer(answer, output);
    }
    return {RequestResult::Failed, 0};
  }

  // Byte 0 must be 0x02. The LE32 at 1 must equal n + 12, the sequence sits at 5, the command at
  // 7, the BE16 n at 15 and the payload at 17. Example: a 4-byte payload needs declared 16 and at
  // least 22 input bytes.
  if (code == kRequestP2k05Write) {
    if (framing_ != Framing::P2k05 || input.size() < 18 || input[0] != 0x02)
      return {RequestResult::Failed, 0};
    const uint32_t declared = GetLe32(input.data() + 1);
    const uint16_t n = GetBe16(input.data() + 15);
    if (declared != size_t{n} + 12 || input.size() < size_t{n} + 18)
      return {RequestResult::Failed, 0};
    return HandleCommand(Framing::P2k05, GetBe16(input.data() + 5) & 0xFFF,
                         GetBe16(input.data() + 7) & 0xFFF,
                         std::span<const uint8_t>(input.data() + 17, n));
  }

  if (code == kRequestP2k05Read) {
    if (framing_ != Framing::P2k05 || input.size() < 5 || input[0] != 0x02)
      return {RequestResult::Failed, 0};
    // The read waits for the phone's answer, up to its wait limit.
    const int64_t deadline = clock_.NowUs() + int64_t{waitMs} * 1000;
    // Takes one answer per read, and only once its ready time has come.
    while (pending_.empty() || pending_.front().readyUs > clock_.NowUs()) {
      const int64_t now = clock_.NowUs();
      if (now >= deadline) return {RequestResult::TimedOut, 0};
      const int64_t until = pending_.empty() ? deadline : std::min(deadline, pending_.front().readyUs);
      // The lock is dropped while sleeping so that other threads can change the mode or queue
      // answers. The mode is checked again after each sleep, so an unplug or restart during the
      // wait answers Gone. The sleep lasts at least 1 µs.
      lock.unlock();
      clock_.SleepUs(std::max<int64_t>(until - now, 1));
      lock.lock();
      CheckRestartLocked();
      if (mode_ != Mode::P2k) return {RequestResult::Gone, 0};
    }
    Pending p = std::move(pending_.front());
    pending_.pop_front();
    Fetched(p);
    return DriverAnswer(p.bytes, output);
  }
  return {RequestResult::Failed, 0};
}

RequestResult VirtualPhone::HandleCommand(Framing framing, uint16_t sequence, uint16_t command,
                                          std::span<const uint8_t> payload) {
  // Checked before the exchange is counted, so exchanges are numbered from 0. With unplug_after 3,
  // exchanges 0 to 2 are answered and the fourth call leaves P2K mode and answers Gone.
  if (faults_.unplugAfter >= 0 && static_cast<int64_t>(exchanges_) >= faults_.unplugAfter) {
    LeaveP2kLocked(Mode::Absent);
    return {RequestResult::Gone, 0};
  }
  const int64_t index = static_cast<int64_t>(exchanges_++);
  FaultKind fault = faults_.always;
  // `at` names one exchange index whose fault is at_kind instead of the `always` kind.
  if (index == faults_.at) fault = faults_.atKind;
  // Counts only FSAC commands with the matching subcommand; the count-th one unplugs. Because the
  // counter keeps rising, this fires only once.
  if (faults_.unplugOnFsac >= 0 && command == kCmdFsac && payload.size() >= 4 &&
      GetBe32(payload.data()) == static_cast<uint32_t>(faults_.unplugOnFsac) &&
      ++fsacSeen_ == faults_.unplugOnFsacCount)
    fault = FaultKind::Unplug;
  // The command is accepted but nothing is queued, so later polls see no answer and reads time
  // out.
  if (fault == FaultKind::NoAnswer) return {RequestResult::Ok, 0};
  // Answers Ok so that the loss shows only on the next request, as Gone.
  if (fault == FaultKind::Unplug) {
    LeaveP2kLocked(Mode::Absent);
    return {RequestResult::Ok, 0};
  }

  Answer a;
  // A refusal wins over Short and Malformed; refuse_command is compared with the 12-bit command,
  // and refuse_fsac with the FSAC subcommand.
  const bool refuseThis =
      fault == FaultKind::Refused || faults_.refuseCommand == command ||
      (command == kCmdFsac && faults_.refuseFsac >= 0 && payload.size() >= 4 &&
       GetBe32(payload.data()) == static_cast<uint32_t>(faults_.refuseFsac));
  if (refuseThis) {
    a.kind = Answer::Refused;
    a.refuseClass = faults_.refuseClass;
  } else if (fault == FaultKind::None || fault == FaultKind::Short ||
             fault == FaultKind::Malformed) {
    // Short and Malformed answer Done without running the command, so no file or record changes.
    if (fault == FaultKind::None) a = Execute(command, payload);
    else a.kind = Answer::Done;
  }
  a.sequence = sequence;
  a.command = command;
  Pending p;
  p.standard = framing == Framing::Standard;
  p.bytes = p.standard ? EncodeStandard(a, fault == FaultKind::Malformed)
                       : EncodeP2k05(a, fault == FaultKind::Malformed);
  // A 16-byte data answer is encoded and its last 8 bytes are cut, so the header promises 16 data
  // bytes but only 8 follow; in standard framing 26 bytes become 18.
  if (fault == FaultKind::Short) {
    // Cut into the data block: the header promises more than arrives.
    std::vector<uint8_t> dummy(16, 0x5A);
    Answer big = a;
    big.kind = Answer::Data;
    big.data = dummy;
    p.bytes = p.standard ? EncodeStandard(big, false) : EncodeP2k05(big, false);
    p.bytes.resize(p.bytes.size() - 8);
  }
  // Poll and read hold the answer back until this time.
  p.readyUs = clock_.NowUs() + int64_t{faults_.latencyMs} * 1000;
  // Only a restart that really ran (no fault, no refusal) restarts the phone, and only once its
  // answer is fetched.
  p.restartAfter = command == kCmdRestart && a.kind != Answer::Refused && fault == FaultKind::None;
  pending_.push_back(std::move(p));
  return {RequestResult::Ok, 0};
}

std::vector<uint8_t> VirtualPhone::EncodeStandard(const Answer& a, bool malformed) const {
  // [L:2][seq|0x8000:2][status][0][D:2][0:2] data, preceded by its 2-byte length in the read.
  const uint16_t D = a.kind == Answer::Data ? static_cast<uint16_t>(a.data.size()) : 0;
  // L counts from the sequence onward, 8 + D bytes. Status is 0x80 for data, 0x60 for done, or the
  // refusal class in the high nibble; a Done answer is 10 bytes with L 8.
  std::vector<uint8_t> out(10 + D, 0);
  PutBe16(out.data(), static_cast<uint16_t>(8 + D));
  // A malformed answer carries the next sequence number (mod 4096), so it does not match the
  // command it answers.
  const uint16_t seq = malformed ? static_cast<uint16_t>((a.sequence + 1) & 0xFFF) : a.sequence;
  PutBe16(out.data() + 2, static_cast<uint16_t>(0x8000 | seq));
  out[4] = a.kind == Answer::Data ? 0x80 : a.kind == Answer::Done ? 0x60
                                                                   : static_cast<uint8_t>(a.refuseClass << 4);
  PutBe16(out.data() + 6, D);
  if (D) std::memcpy(out.data() + 10, a.data.data(), D);
  return out;
}

std::vector<uint8_t> VirtualPhone::EncodeP2k05(const Answer& a, bool malformed) const {
  const uint16_t D = a.kind == Answer::Data ? static_cast<uint16_t>(a.data.size()) : 0;
  // Layout: the type at 0, an LE32 of 7 + D (the bytes after that field) at 1, the sequence at 5,
  // the command at 7, a zero at 9, the BE16 D at 10 and the data at 12.
  std::vector<uint8_t> out(12 + D, 0);
  // P2k05 has no status class: a refusal can only show as an answer of an unknown type.
  out[0] = (malformed || a.kind == Answer::Refused) ? 0x81 : 0x82;
  PutLe32(out.data() + 1, static_cast<uint32_t>(7 + D));
  PutBe16(out.data() + 5, a.sequence);
  PutBe16(out.data() + 7, a.command);
  PutBe16(out.data() + 10, D);
  if (D) std::memcpy(out.data() + 12, a.data.data(), D);
  return out;
}

VirtualPhone::Answer VirtualPhone::Execute(uint16_t command, std::span<const uint8_t> payload) {
  // FSAC and seem commands do real work; a restart gets an empty Done answer, since the restart
  // itself happens in Fetched; any other command is refused with class 1.
  switch (command) {
    case kCmdFsac:
      return Fsac(payload);
    case kCmdSeemRead:
      return SeemRead(payload);
    case kCmdSeemWrite:
      return SeemWrite(payload);
    case kCmdRestart:
      return Answer{};
    default: {
      Answer a;
      a.kind = Answer::Refused;
      a.refuseClass = 1;
      return a;
    }
  }
}

namespace {
VirtualPhone::Answer DataAnswer(std::vector<uint8_t> data) {
  VirtualPhone::Answer a;
  a.kind = VirtualPhone::Answer::Data;
  a.data = std::move(data);
  return a;
}
VirtualPhone::Answer DoneAnswer() { return VirtualPhone::Answer{}; }
// A one-byte data answer carrying a status; the seem handlers use 0 for success.
VirtualPhone::Answer ErrorByte(uint8_t b) { return DataAnswer({b}); }
}  // namespace

// --- seems ---------------------------------------------------------------------------------

VirtualPhone::Answer VirtualPhone::SeemRead(std::span<const uint8_t> payload) {
  // The payload is four BE16 fields: seem, record, offset and count, where count 0 means up to the
  // end of the record. Status 3 means a short payload, 1 a missing record and 2 a range outside
  // the record or too large for a frame. Example: a 10-byte record with offset 4 and count 0 gives
  // n = 6 and a 7-byte answer.
  if (payload.size() < 8) return ErrorByte(0x03);
  const uint16_t seem = GetBe16(payload.data()), record = GetBe16(payload.data() + 2);
  const uint16_t offset = GetBe16(payload.data() + 4), count = GetBe16(payload.data() + 6);
  auto bytes = common::ReadWholeFile(dir_ / "seems" / SeemFile(seem, record), 65536);
  if (!bytes) return ErrorByte(0x01);
  if (offset > bytes->size() || (count && size_t{offset} + count > bytes->size())) {
    return ErrorByte(0x02);
  }
  const size_t n = count ? count : bytes->size() - offset;
  // The status byte plus the data must fit in a frame after its 14 bytes of overhead.
  if (n + 1 > kFrameSize - 14) return ErrorByte(0x02);
  std::vector<uint8_t> data{0x00};
  data.insert(data.end(), bytes->begin() + offset,
              bytes->begin() + offset + static_cast<std::ptrdiff_t>(n));
  return DataAnswer(std::move(data));
}

// Overwrites bytes of an existing record at the offset and never grows it. Status 3 means a bad
// payload or count, 1 a missing record, 2 a range past the end, 4 a failed write and 0 success.
VirtualPhone::Answer VirtualPhone::SeemWrite(std::span<const uint8_t> payload) {
  if (payload.size() < 8) return ErrorByte(0x03);
  const uint16_t seem = GetBe16(payload.data()), record = GetBe16(payload.data() + 2);
  const uint16_t offset = GetBe16(payload.data() + 4), count = GetBe16(payload.data() + 6);
  const fs::path file = dir_ / "seems" / SeemFile(seem, record);
  auto bytes = common::ReadWholeFile(file, 65536);
  if (!bytes) return ErrorByte(0x01);
  if (payload.size() - 8 != count || count == 0) return ErrorByte(0x03);
  if (size_t{offset} + count > bytes->size()) return ErrorByte(0x02);  // a record keeps its length
  std::memcpy(bytes->data() + offset, payload.data() + 8, count);
  // The atomic write leaves the old record in place when it fails.
  if (!common::WriteFileAtomically(file, *bytes)) return ErrorByte(0x04);
  return DataAnswer({0x00});  // written
}

// --- FSAC ----------------------------------------------------------------------------------

VirtualPhone::Answer VirtualPhone::Fsac(std::span<const uint8_t> payload) {
  // The payload starts with a BE32 subcommand; a short payload or an unknown subcommand is refused
  // with class 2.
  Answer refused;
  refused.kind = Answer::Refused;
  refused.refuseClass = 2;
  if (payload.size() < 4) return refused;
  const uint32_t sub = GetBe32(payload.data());
  const auto args = payload.subspan(4);
  switch (sub) {
    case kFsacOpen: return FsacOpen(args);
    case kFsacRead: return FsacRead(args);
    case kFsacWrite: return FsacWrite(args);
    case kFsacSeek: return FsacSeek(args);
    case kFsacClose: return FsacClose();
    case kFsacDelete: return FsacDelete(args);
    case kFsacSearchFirst: return FsacSearchFirst(args);
    case kFsacSearchNext: return FsacSearchNext(args);
    case kFsacVolumes: return FsacVolumes();
    case kFsacFreeSpace: return FsacFreeSpace(args);
    case kFsacDirCreate: return FsacDir(true, args);
    case kFsacDirRemove: return FsacDir(false, args);
    default: return refused;
  }
}

// The args are a BE32 mode and then the raw path bytes. Any previous open file is replaced, even
// by an invalid or missing path; later reads, writes and seeks then fail because local is empty.
// For an existing file, the low 16 bits of the mode become its stored attribute word.
VirtualPhone::Answer VirtualPhone::FsacOpen(std::span<const uint8_t> args) {
  if (args.size() < 5) return DoneAnswer();
  OpenFile f;
  f.mode = GetBe32(args.data());
  f.path.assign(reinterpret_cast<const char*>(args.data() + 4), args.size() - 4);
  f.local = LocalPath(f.path);
  std::error_code ec;
  if (f.local && fs::is_regular_file(*f.local, ec)) {
    auto& a = attributes_[f.path];
    if (a.first != static_cast<uint16_t>(f.mode)) {
      a.first = static_cast<uint16_t>(f.mode);
      SaveAttributesLocked();
    }
  }
  open_ = std::move(f);
  return DoneAnswer();
}

// Reads from the current position and moves it by what was read, so a read at the end gives an
// empty data answer. `probed` keeps Close from creating the file.
VirtualPhone::Answer VirtualPhone::FsacRead(std::span<const uint8_t> args) {
  if (args.size() < 4 || !open_ || !open_->local) return ErrorByte(1);
  open_->probed = true;
  const uint32_t count = GetBe32(args.data());
  if (count > kFrameSize - 14) return ErrorByte(1);
  bool ok = false;
  auto bytes = ReadRange(*open_->local, open_->position, count, &ok);
  if (!ok) return ErrorByte(1);
  open_->position += bytes.size();
  return DataAnswer(std::move(bytes));
}

// The BE32 count must equal the remaining args. The first write truncates the file and starts at
// position 0, even after a seek. Success answers status 6 and any failure status 0.
VirtualPhone::Answer VirtualPhone::FsacWrite(std::span<const uint8_t> args) {
  if (args.size() < 4 || !open_ || !open_->local) return ErrorByte(0);
  const uint32_t count = GetBe32(args.data());
  if (count != args.size() - 4) return ErrorByte(0);
  std::error_code ec;
  if (!fs::is_directory(open_->local->parent_path(), ec) || fs::is_directory(*open_->local, ec))
    return ErrorByte(0);
  const uint64_t oldSize = fs::is_regular_file(*open_->local, ec) ? fs::file_size(*open_->local, ec) : 0;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  if (!open_->wrote) flags |= O_TRUNC;
  // `before` is the size already charged to free_, and the first write returns the old size as
  // `released`. Example: an existing 100-byte file, free_ 50, first write of 120: 120 <= 50+100+0
  // passes, free_ goes to 150, then minus 120 to 30.
  const uint64_t before = open_->wrote ? oldSize : 0;
  const uint64_t after = std::max<uint64_t>(before, open_->position + count);
  const uint64_t released = open_->wrote ? 0 : oldSize;
  if (faults_.diskFull || after > free_ + released + before) return ErrorByte(0);
  int fd = ::open(open_->local->c_str(), flags, 0644);
  if (fd < 0) return ErrorByte(0);
  if (!open_->wrote) {
    open_->position = 0;
    free_ += released;
    auto& a = attributes_[open_->path];
    // The first write stamps the open mode and owner 0x07 into the attributes.
    a = {static_cast<uint16_t>(open_->mode), 0x07};
    SaveAttributesLocked();
  }
  const ssize_t n = ::pwrite(fd, args.data() + 4, count, static_cast<off_t>(open_->position));
  ::close(fd);
  if (n != static_cast<ssize_t>(count)) return ErrorByte(0);
  open_->wrote = true;
  // Only growth past `before` costs space. A second write of 30 at position 120: before 120, after
  // 150 <= 30+0+120, grown 30, free_ 0.
  const uint64_t grown = open_->position + count > before ? open_->position + count - before : 0;
  free_ = free_ > grown ? free_ - grown : 0;
  open_->position += count;
  return ErrorByte(6);
}

// A BE32 offset and a mode byte: 0 counts from the start, 1 from the position and anything else
// from the end. Because the offset is unsigned and the target may not pass the size, mode 2 works
// only with offset 0.
VirtualPhone::Answer VirtualPhone::FsacSeek(std::span<const uint8_t> args) {
  if (args.size() < 5 || !open_ || !open_->local) return ErrorByte(1);
  open_->probed = true;
  std::error_code ec;
  if (!fs::is_regular_file(*open_->local, ec)) return ErrorByte(1);
  const uint64_t size = fs::file_size(*open_->local, ec);
  const uint32_t offset = GetBe32(args.data());
  const uint8_t mode = args[4];
  uint64_t target = mode == 0 ? offset : mode == 1 ? open_->position + offset : size + offset;
  if (target > size) return ErrorByte(1);
  open_->position = target;
  return DoneAnswer();
}

// Always clears the open file. A path that was opened but never written, read or sought, does not
// exist yet and has an existing parent folder becomes an empty file with the open mode and owner
// 0x07.
VirtualPhone::Answer VirtualPhone::FsacClose() {
  if (!open_) return ErrorByte(1);
  std::error_code ec;
  if (open_->local && !open_->wrote && !open_->probed && !fs::exists(*open_->local, ec) &&
      fs::is_directory(open_->local->parent_path(), ec)) {
    // Opened for writing and closed without data: an empty file.
    std::ofstream(*open_->local, std::ios::binary);
    attributes_[open_->path] = {static_cast<uint16_t>(open_->mode), 0x07};
    SaveAttributesLocked();
  }
  open_.reset();
  return DoneAnswer();
}

// The args are only the path, with no mode prefix. An invalid or missing path, or attribute bit
// 0x01, answers 1 and keeps the file; on success its size goes back to free_ and its attribute
// entry is dropped.
VirtualPhone::Answer VirtualPhone::FsacDelete(std::span<const uint8_t> args) {
  const std::string path(reinterpret_cast<const char*>(args.data()), args.size());
  auto local = LocalPath(path);
  std::error_code ec;
  if (!local || !fs::is_regular_file(*local, ec)) return ErrorByte(1);
  if (AttributesOf(path).first & 0x01) return ErrorByte(1);
  const uint64_t size = fs::file_size(*local, ec);
  if (!fs::remove(*local, ec)) return ErrorByte(1);
  free_ += size;
  if (attributes_.erase(path)) SaveAttributesLocked();
  return DoneAnswer();
}

VirtualPhone::Answer VirtualPhone::FsacSearchFirst(std::span<const uint8_t> args) {
  std::string prefix;
  bool marker = false;
  std::string rest = Utf16BeText(args, &prefix, &marker);
  std::string mask;
  if (marker) {
    mask = rest;
  } else {
    const size_t slash = rest.rfind('/');
    prefix = slash == std::string::npos ? std::string() : rest.substr(0, slash + 1);
    mask = slash == std::string::npos ? rest : rest.substr(slash + 1);
  }
  results_.clear();
  nextResult_ = 0;
  // The prefix must begin with a configured volume; otherwise the list stays empty and the count
  // is 0.
  if (prefix.size() >= 2 && prefix[0] == '/') {
    const std::string volume = common::ToLower(prefix.substr(0, 2));
    if (std::find(volumes_.begin(), volumes_.end(), volume) != volumes_.end()) {
      auto take = [&](std::vector<PhoneFile> files) {
        for (auto& f : files) {
          // The prefix check is case-sensitive, and it also filters ExtraEntries, which the folder
          // walk does not cover.
          if (f.path.compare(0, prefix.size(), prefix) != 0) continue;
          if (f.path.size() > kEntryStride - 9) continue;  // does not fit an entry
          const std::string_view name = std::string_view(f.path).substr(f.path.rfind('/') + 1);
          if (!mask.empty() && !common::WildcardMatch(mask, name)) continue;
          results_.push_back(std::move(f));
        }
      };
      // Only the folder named by the prefix is walked; the mask and the prefix are checked
      // again below.
      const size_t folderEnd = prefix.rfind('/');
      // When the prefix has no slash past the volume, the whole volume is walked. "/a" walks
      // "/a/"; "/a/mu" walks "/a/" and keeps paths starting with "/a/mu".
      take(ListFilesUnder(folderEnd >= 2 ? prefix.substr(0, folderEnd + 1) : volume + "/", mask));
      take(ExtraEntries());
    }
  }
  std::vector<uint8_t> out(4, 0);
  // A BE16 count, capped at 0xFFFE, followed by two zero bytes.
  PutBe16(out.data(), static_cast<uint16_t>(std::min<size_t>(results_.size(), 0xFFFE)));
  return DataAnswer(std::move(out));
}

// args[0] is the batch size, with 0 treated as 1, and empty args use default_batch. Each batch is
// cut to 15 and to what remains. Example: with 20 results and batch 15, calls give 15 entries
// (4024 bytes), then 5, then a refusal with class 9.
VirtualPhone::Answer VirtualPhone::FsacSearchNext(std::span<const uint8_t> args) {
  if (nextResult_ >= results_.size()) {
    // The end of the list: the exchange fails.
    Answer a;
    a.kind = Answer::Refused;
    a.refuseClass = 9;
    return a;
  }
  size_t k = args.empty() ? static_cast<size_t>(defaultBatch_) : std::max<size_t>(args[0], 1);
  k = std::min({k, kMaxEntriesPerAnswer, results_.size() - nextResult_});
  std::vector<uint8_t> out(4 + k * kEntryStride, 0);
  PutBe16(out.data(), static_cast<uint16_t>(k));
  for (size_t i = 0; i < k; ++i) {
    const PhoneFile& f = results_[nextResult_++];
    uint8_t* e = out.data() + 4 + i * kEntryStride;
    std::memcpy(e, f.path.data(), f.path.size());
    PutLe16(e + kEntryStride - 7, static_cast<uint16_t>(f.attributes));
    e[kEntryStride - 5] = f.owner;
    PutBe32(e + kEntryStride - 4, f.size);
  }
  return DataAnswer(std::move(out));
}

// The volume names in UTF-16BE, 0xFFFE between them and a zero unit at the end; volumes "/a /c"
// give '/','a',0xFFFE,'/','c',0, which is 12 bytes.
VirtualPhone::Answer VirtualPhone::FsacVolumes() {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < volumes_.size(); ++i) {
    if (i) PutUtf16Be(out, 0xFFFE);
    for (char c : volumes_[i]) PutUtf16Be(out, static_cast<uint8_t>(c));
  }
  PutUtf16Be(out, 0);
  return DataAnswer(std::move(out));
}

VirtualPhone::Answer VirtualPhone::FsacFreeSpace(std::span<const uint8_t> args) {
  std::string volume;
  // The first form is 00 06 followed by the volume as UTF-16BE at bytes 2 to 5, so the letters sit
  // at 3 and 5. Any other args are read as UTF-16 text, and the first two characters are taken.
  if (args.size() >= 8 && args[0] == 0x00 && args[1] == 0x06) {
    volume += static_cast<char>(args[3]);
    volume += static_cast<char>(args[5]);
  } else {
    std::string before;
    bool marker = false;
    volume = Utf16BeText(args, &before, &marker).substr(0, 2);
  }
  // One free_ is shared by all volumes and capped to 32 bits; an unknown volume or the disk_full
  // fault gives 0.
  uint32_t free = 0;
  if (std::find(volumes_.begin(), volumes_.end(), common::ToLower(volume)) != volumes_.end() &&
      !faults_.diskFull)
    free = static_cast<uint32_t>(std::min<uint64_t>(free_, 0xFFFFFFFFu));
  std::vector<uint8_t> out(4);
  PutBe32(out.data(), free);
  return DataAnswer(std::move(out));
}

// The args are a BE32 that is ignored, then the path, with trailing slashes removed. Every outcome
// answers Done, so the host never sees a failure here, and the volume root (three characters or
// fewer) is never created or removed.
VirtualPhone::Answer VirtualPhone::FsacDir(bool create, std::span<const uint8_t> args) {
  if (args.size() < 5) return DoneAnswer();
  std::string path(reinterpret_cast<const char*>(args.data() + 4), args.size() - 4);
  while (path.size() > 3 && path.back() == '/') path.pop_back();
  auto local = LocalPath(path);
  if (!local || path.size() <= 3) return DoneAnswer();
  std::error_code ec;
  if (create) {
    fs::create_directories(*local, ec);
    return DoneAnswer();
  }
  if (!fs::is_directory(*local, ec)) return DoneAnswer();
  // The folder goes with everything in it; read-only files keep it (and themselves) in place.
  uint64_t freed = 0;
  bool locked = false;
  const std::string prefix = path + "/";
  // Any attribute entry under the folder with bit 0x01 set keeps the whole folder.
  for (auto it = attributes_.begin(); it != attributes_.end(); ++it)
    if (it->first.compare(0, prefix.size(), prefix) == 0 && (it->second.first & 0x01)) locked = true;
  if (locked) return DoneAnswer();
  // The sizes are summed before removal, because they can no longer be read afterwards.
  for (auto it = fs::recursive_directory_iterator(*local, ec); !ec && it != fs::end(it); it.increment(ec))
    if (it->is_regular_file(ec)) freed += it->file_size(ec);
  fs::remove_all(*local, ec);
  // When removal reports an error, nothing is credited and no attribute entry is dropped.
  if (!ec) {
    free_ += freed;
    std::erase_if(attributes_, [&](const auto& a) { return a.first.compare(0, prefix.size(), prefix) == 0; });
    SaveAttributesLocked();
  }
  return DoneAnswer();
}

// Deterministic bytes from a seed: the same size and seed always give the same bytes, so tests can
// write a file and check it later. The seed is multiplied by a fixed constant plus one, so seed 0
// starts the state at 1, and each byte is the low byte of the state after three shift-and-xor
// steps.
std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> out(size);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return out;
}

}  // namespace p2k::virt
