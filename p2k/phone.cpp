/*
 * Implements the phone link's file-system, SEEM and status commands over a Transport. Most file
 * operations are packed as an FSAC request, a big-endian sub-command word followed by its
 * arguments, and exchanged through transport_.P2kExchange into a zero-filled answer buffer. In
 * most of them a one-byte answer is read as the phone's error code. The higher-level routines
 * (DownloadWhole, UploadWhole, ReadPhoneInfo, LoadPhoneFileList) hold the phone lock across whole
 * open/seek/read/write/close sequences, so that no other exchange lands in the middle. Per-volume
 * PhoneFileList objects live in lists_ under listsMutex_, and listed_ points at the one most
 * recently filled by a search.
 */
#include "p2k/phone.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/files.h"
#include "common/text.h"

namespace p2k {
namespace {

// Most significant byte first: 0x00000102 gives {0, 0, 1, 2}.
std::vector<uint8_t> Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// Callers widen single chars to a unit, so 'a' becomes the bytes 00 61.
void AppendUtf16Be(std::vector<uint8_t>& out, uint16_t unit) {
  out.push_back(static_cast<uint8_t>(unit >> 8));
  out.push_back(static_cast<uint8_t>(unit));
}

// A path is sent as it is, without terminator; it must not be empty and must fit a request.
bool PathFits(std::string_view path, size_t extra) {
  // The 4 covers the sub-command word and extra covers arguments placed before the path;
  // FsacValueAndPath passes 4 for its value word.
  return !path.empty() && path.size() + 4 + extra <= kMaxPayload;
}

}  // namespace

// Reads the answer as 16-bit units and keeps each unit's second byte, stopping at the first zero
// one; bytes above 0xF0 become spaces. For example, 00 2F 00 61 00 FE 00 2F 00 62 00 00 gives "/a
// /b". A trailing odd byte is ignored.
std::string VolumeNamesForDisplay(std::span<const uint8_t> answer) {
  std::string text;
  for (size_t i = 0; i + 1 < answer.size(); i += 2) {
    const uint8_t low = answer[i + 1];
    if (low == 0) break;
    text += low > 0xF0 ? ' ' : static_cast<char>(low);
  }
  return text;
}

// Splits on spaces and keeps only words of two or more characters that start with '/': "/a /b x /"
// gives {"/a", "/b"}, and an empty text gives an empty list.
std::vector<std::string> VolumeList(std::string_view display) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < display.size()) {
    while (pos < display.size() && display[pos] == ' ') ++pos;
    size_t end = display.find(' ', pos);
    if (end == std::string_view::npos) end = display.size();
    std::string_view word = display.substr(pos, end - pos);
    if (word.size() >= 2 && word.front() == '/') out.emplace_back(word);
    pos = end;
  }
  return out;
}

// Takes the first byte of each pair from index 2 on and stops at a pair whose bytes are both 0x00
// or 0xFF. For example, 00 00 'V' 00 '3' 00 00 00 gives "V3".
std::string ModelFromSeemAnswer(std::span<const uint8_t> answer) {
  std::string model;
  auto blank = [](uint8_t b) { return b == 0x00 || b == 0xFF; };
  for (size_t i = 2; i + 1 < answer.size(); i += 2) {
    if (blank(answer[i]) && blank(answer[i + 1])) break;
    model += static_cast<char>(answer[i]);
  }
  return model;
}

std::filesystem::path SuspendSignal::Path(const char* name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset or empty XDG_RUNTIME_DIR falls back to /tmp.
  std::filesystem::path dir = (runtime && *runtime) ? runtime : "/tmp";
  return dir / name;
}

SuspendSignal::SuspendSignal(const char* name) : path_(Path(name)) {
  // O_EXCL creates the file only when it is absent. If it already exists, created_ stays false and
  // this object will not remove it.
  int fd = ::open(path_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    created_ = true;
    ::close(fd);
  }
}

SuspendSignal::~SuspendSignal() {
  // Only the file this object created is removed, so a file that was already present outlives it.
  if (created_) ::unlink(path_.c_str());
}

PhoneLink::PhoneLink(Transport& transport, LinkConfig& config)
    : transport_(transport), config_(config) {
  // Points listed_ at the configured volume's list from the start, so it is set before any search.
  listed_ = &FileList(config_.VolumeLetter());
}

// Creates the list on first use. Because each list is heap-owned through unique_ptr, the returned
// reference stays valid as lists_ grows.
PhoneFileList& PhoneLink::FileList(char volume) {
  std::lock_guard lock(listsMutex_);
  auto& list = lists_[volume];
  if (!list) list = std::make_unique<PhoneFileList>();
  return *list;
}

PhoneFileList& PhoneLink::FileListOf(std::string_view path) {
  // "/b/x" selects volume 'b'; a path shorter than two characters or not starting with '/' uses
  // the configured letter.
  return FileList(path.size() >= 2 && path[0] == '/' ? path[1] : config_.VolumeLetter());
}

void PhoneLink::MarkFileListsStale() {
  std::lock_guard lock(listsMutex_);
  for (auto& [volume, list] : lists_) list->SetLoaded(false);
}

Status PhoneLink::Fsac(uint32_t sub, std::span<const uint8_t> args, AnswerBuffer& answer,
                       size_t& answerLength) {
  // Built on the stack: this runs once per 1024-byte chunk of every transfer.
  std::array<uint8_t, kMaxPayload> payload;
  // Refuses arguments that, together with the 4-byte sub-command word, would not fit one payload.
  if (args.size() + 4 > payload.size()) return Status(StatusKind::kBadArgument);
  PutBe32(payload.data(), sub);
  if (!args.empty()) std::memcpy(payload.data() + 4, args.data(), args.size());
  // Zeroing first means that bytes past answerLength read as zero for callers that look beyond it.
  answer.fill(0);
  return transport_.P2kExchange(kCmdFsac, std::span(payload.data(), args.size() + 4), answer,
                                answerLength);
}

Status PhoneLink::FsacValueAndPath(uint32_t sub, uint32_t value, std::string_view path) {
  // The request is the value word followed by the path bytes, with no terminator.
  if (!PathFits(path, 4)) return Status(StatusKind::kBadArgument);
  std::vector<uint8_t> args = Be32(value);
  args.insert(args.end(), path.begin(), path.end());
  AnswerBuffer answer;
  size_t len = 0;
  return Fsac(sub, args, answer, len);
}

Status PhoneLink::P2kFileOpen(std::string_view path, uint32_t mode) {
  return FsacValueAndPath(kFsacOpen, mode, path);
}

Status PhoneLink::P2kFileRead(std::span<uint8_t> buffer, size_t length) {
  // A length of one could only be read as a one-byte answer, which looks the same as an error, so
  // it is refused.
  if (length == 0 || length > buffer.size()) return Status(StatusKind::kBadArgument);
  if (length == 1) {
    Log().LogLine("A phone file of one byte cannot be read: its byte cannot be told from the "
                  "phone's error answer.");
    return Status(StatusKind::kBadArgument);
  }
  auto lock = transport_.LockPhone();
  // Reads q full chunks and then r bytes. With 1024-byte chunks and a length of 500, q is 0, so a
  // single 500-byte read is made and its short answer ends the loop.
  const size_t q = length / kChunkSize;
  const size_t r = length % kChunkSize;
  size_t chunk = q > 0 ? kChunkSize : r;
  size_t chunks = 0;
  size_t offset = 0;
  AnswerBuffer answer;
  for (;;) {
    if (Cancelled()) return Status(StatusKind::kCancelled);
    size_t len = 0;
    uint8_t size[4];
    PutBe32(size, static_cast<uint32_t>(chunk));
    if (Status read = Fsac(kFsacRead, size, answer, len); !read.ok()) return read;
    Progress().Step();
    ++chunks;
    if (len == 1) return Status::Refused(answer[0]);  // the phone's error answer
    // Prevents an answer larger than asked for, or past length, from overrunning the buffer.
    if (len > chunk || offset + len > length) {
      LogMsg(26);
      return Status(StatusKind::kMalformed);
    }
    std::memcpy(buffer.data() + offset, answer.data(), len);
    offset += len;
    // Once the q full chunks are in, the next request asks only for the remainder.
    if (chunks == q) chunk = r;
    // A short answer means the file ended; the offset check after the loop catches a file shorter
    // than asked.
    if (len != kChunkSize) break;
    // Example: a length of 2049 with 1024-byte chunks gives q=2 and r=1. After the second chunk,
    // the code seeks back to 2047 and re-reads bytes 2047 and 2048 as a two-byte answer.
    if (chunks == q && r == 1) {
      // A one-byte answer is the phone's error answer: read the last two bytes instead.
      if (Status back = P2kFileSeek(static_cast<uint32_t>(length - 2), 0); !back.ok()) return back;
      PutBe32(size, 2);
      if (Status read = Fsac(kFsacRead, size, answer, len); !read.ok()) return read;
      Progress().Step();
      if (len == 1) return Status::Refused(answer[0]);
      if (len != 2) {
        LogMsg(26);
        return Status(StatusKind::kMalformed);
      }
      std::memcpy(buffer.data() + length - 2, answer.data(), 2);
      offset = length;
      break;
    }
  }
  // Reached when the phone stopped answering with full chunks before length bytes arrived.
  if (offset != length) {
    LogMsg(26);
    return Status(StatusKind::kMalformed);
  }
  return Status::Ok();
}

Status PhoneLink::P2kFileWrite(std::span<const uint8_t> data) {
  if (data.empty()) return Status::Ok();
  auto lock = transport_.LockPhone();
  // The suspend-signal file exists for as long as the write runs.
  SuspendSignal suspend;
  size_t sent = 0;
  AnswerBuffer answer;
  while (sent < data.size()) {
    if (Cancelled()) return Status(StatusKind::kCancelled);
    Progress().Step();
    // Each chunk is sent as a 4-byte big-endian length followed by up to kChunkSize data bytes.
    const size_t n = std::min(kChunkSize, data.size() - sent);
    std::array<uint8_t, 4 + kChunkSize> args;
    PutBe32(args.data(), static_cast<uint32_t>(n));
    std::memcpy(args.data() + 4, data.data() + sent, n);
    size_t len = 0;
    if (Status wrote = Fsac(kFsacWrite, std::span(args.data(), 4 + n), answer, len); !wrote.ok())
      return wrote;
    // Unlike FsacStatus, a one-byte answer of 6 here counts as accepted; any other one-byte answer
    // is a refusal.
    if (len == 1 && answer[0] != 6) return Status::Refused(answer[0]);
    sent += n;
  }
  return Status::Ok();
}

Status PhoneLink::FsacStatus(uint32_t sub, std::span<const uint8_t> args) {
  AnswerBuffer answer;
  size_t len = 0;
  if (Status rc = Fsac(sub, args, answer, len); !rc.ok()) return rc;
  // A refusal is either a one-byte answer or an answer whose first byte is 1.
  if (len == 1 || (len > 0 && answer[0] == 1)) return Status::Refused(answer[0]);
  return Status::Ok();
}

Status PhoneLink::P2kFileSeek(uint32_t offset, uint8_t mode) {
  // The offset word followed by one mode byte. Callers here use mode 0: offset 0 to rewind, and
  // length-2 to re-read the tail.
  std::vector<uint8_t> args = Be32(offset);
  args.push_back(mode);
  return FsacStatus(kFsacSeek, args);
}

Status PhoneLink::P2kFileClose() { return FsacStatus(kFsacClose, {}); }

Status PhoneLink::P2kFileDelete(std::string_view path) {
  // Delete sends only the bare path, so extra is 0.
  if (!PathFits(path, 0)) return Status(StatusKind::kBadArgument);
  const std::vector<uint8_t> args(path.begin(), path.end());
  return FsacStatus(kFsacDelete, args);
}

Status PhoneLink::P2kDirCreate(std::string_view path, uint32_t value) {
  return FsacValueAndPath(kFsacDirCreate, value, path);
}

Status PhoneLink::P2kDirRemove(std::string_view path, uint32_t value) {
  return FsacValueAndPath(kFsacDirRemove, value, path);
}

std::optional<uint32_t> PhoneLink::P2kSearchFirst(std::string_view pattern, bool allocate) {
  std::vector<uint8_t> payload = Be32(kFsacSearchFirst);
  const bool filterOn = config_.UseFilenameFilter();
  if (!filterOn) {
    payload.resize(256, 0);
    const uint16_t units[] = {'/', static_cast<uint8_t>(config_.VolumeLetter()), '/', 0xFFFE,
                              '*'};
    for (size_t i = 0; i < 5; ++i) PutBe16(payload.data() + 4 + 2 * i, units[i]);
  } else {
    bool inserted = false;
    for (char c : pattern) {
      if (c == '*' && !inserted) {
        AppendUtf16Be(payload, 0xFFFE);
        inserted = true;
      }
      AppendUtf16Be(payload, static_cast<uint8_t>(c));
    }
    AppendUtf16Be(payload, 0);
    if (payload.size() > kMaxPayload) payload.resize(kMaxPayload);
  }
  AnswerBuffer answer;
  answer.fill(0);
  // Presetting 0xFFFF makes answer bytes the phone left untouched read as "no count".
  answer[0] = 0xFF;
  answer[1] = 0xFF;
  size_t len = 0;
  const Status rc = transport_.P2kExchange(kCmdFsac, payload, answer, len);
  const uint16_t count = len >= 2 ? GetBe16(answer.data()) : 0xFFFF;
  // Set whenever the phone gave a real count, including zero, so that LoadPhoneFileList can tell
  // an empty listing from a failed one.
  lastSearchAnswered_ = rc.ok() && len >= 2 && count != 0xFFFF;
  if (!rc.ok() || len < 2 || count == 0 || count == 0xFFFF) {
    if (!filterOn) LogMsg(34);
    return std::nullopt;
  }
  lastCount_ = count;
  // With allocate set, the list of the pattern's volume is reset to the announced count and
  // becomes listed_.
  if (allocate) {
    PhoneFileList& list = FileListOf(pattern);
    list.Reset(count);
    listed_ = &list;
  }
  return count;
}

bool PhoneLink::SearchNext(std::vector<std::string>* paths) {
  if (paths) paths->clear();
  std::vector<uint8_t> args;
  const int batch = config_.ListBatchSize();
  // A batch size of 0 sends no argument at all.
  if (batch != 0) args.push_back(static_cast<uint8_t>(batch));
  AnswerBuffer answer;
  size_t len = 0;
  if (!Fsac(kFsacSearchNext, args, answer, len).ok()) return false;
  PhoneFileList& list = FileList();
  // AppendAnswer returns how many entries the answer carried. Zero, or a failed exchange, ends the
  // listing for callers looping on this.
  const size_t k = list.AppendAnswer(std::span<const uint8_t>(answer.data(), len));
  if (k == 0) return false;
  if (paths) {
    const size_t s = list.Stride();
    for (size_t i = 0; i < k; ++i) {
      // Entries sit stride bytes apart after a 4-byte header; the path is read up to its first
      // zero or stride-8 bytes.
      const char* entry = reinterpret_cast<const char*>(answer.data() + 4 + i * s);
      paths->emplace_back(entry, strnlen(entry, s - 8));
    }
  }
  return true;
}

Status PhoneLink::P2kVolumes(std::vector<uint8_t>& volumes) {
  AnswerBuffer answer;
  size_t len = 0;
  volumes.clear();
  if (Status rc = Fsac(kFsacVolumes, {}, answer, len); !rc.ok()) return rc;
  // For this answer, a first byte of 6 signals refusal, not the 1 that FsacStatus checks.
  if (len == 1 || (len > 0 && answer[0] == 6)) return Status::Refused(answer[0]);
  volumes.assign(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(
                                                      std::min(len, kVolumesBufferSize)));
  return Status::Ok();
}

std::optional<uint32_t> PhoneLink::FreeSpaceAnswer(std::span<const uint8_t> args) {
  AnswerBuffer answer;
  size_t len = 0;
  // The first four answer bytes are the free byte count in big-endian order; a shorter answer
  // gives no value.
  if (!Fsac(kFsacFreeSpace, args, answer, len).ok() || len < 4) return std::nullopt;
  return GetBe32(answer.data());
}

std::optional<uint32_t> PhoneLink::P2kFreeSpace(std::string_view volumeText) {
  // Example: "/a" gives 00 06 00 2F 00 61 00 00. Missing characters are padded with zero units.
  std::vector<uint8_t> args = {0x00, 0x06};
  for (size_t i = 0; i < 3; ++i) {
    const uint8_t c = i < volumeText.size() ? static_cast<uint8_t>(volumeText[i]) : 0;
    AppendUtf16Be(args, c);
  }
  return FreeSpaceAnswer(args);
}

std::optional<uint32_t> PhoneLink::P2kFreeSpaceByName(std::span<const uint8_t> nameUtf16Be) {
  // Copies the name into a zero-filled 508-byte argument, stopping at the first zero unit or after
  // 128 units, so the zero padding ends it.
  std::vector<uint8_t> args(508, 0);
  for (size_t i = 0; i + 1 < nameUtf16Be.size() && i / 2 < 128; i += 2) {
    if (nameUtf16Be[i] == 0 && nameUtf16Be[i + 1] == 0) break;
    args[i] = nameUtf16Be[i];
    args[i + 1] = nameUtf16Be[i + 1];
  }
  const std::optional<uint32_t> free = FreeSpaceAnswer(args);
  if (!free) LogMsg(19);
  return free;
}

// Sends the same request as P2kFreeSpace, but reports a failed exchange and a short answer as
// different statuses.
Status PhoneLink::FreeSpace(std::string_view volumeText, uint32_t& free) {
  std::vector<uint8_t> args = {0x00, 0x06};
  for (size_t i = 0; i < 3; ++i) {
    const uint8_t c = i < volumeText.size() ? static_cast<uint8_t>(volumeText[i]) : 0;
    AppendUtf16Be(args, c);
  }
  AnswerBuffer answer;
  size_t len = 0;
  if (Status rc = Fsac(kFsacFreeSpace, args, answer, len); !rc.ok()) return rc;
  if (len < 4) return Status(StatusKind::kMalformed);
  free = GetBe32(answer.data());
  return Status::Ok();
}

Status PhoneLink::SearchEntries(std::string_view folder, std::string_view mask,
                                std::vector<PhoneEntry>& entries, size_t limit) {
  entries.clear();
  // The folder must be like "/a/", starting and ending with '/', and the mask must not be empty.
  if (folder.size() < 3 || folder.front() != '/' || folder.back() != '/' || mask.empty())
    return Status(StatusKind::kBadArgument);
  std::vector<uint8_t> payload = Be32(kFsacSearchFirst);
  for (char c : folder) AppendUtf16Be(payload, static_cast<uint8_t>(c));
  AppendUtf16Be(payload, 0xFFFE);
  for (char c : mask) AppendUtf16Be(payload, static_cast<uint8_t>(c));
  AppendUtf16Be(payload, 0);
  // An oversized request is refused here, where P2kSearchFirst truncates it instead.
  if (payload.size() > kMaxPayload) return Status(StatusKind::kBadArgument);
  auto lock = transport_.LockPhone();
  AnswerBuffer answer;
  answer.fill(0);
  size_t len = 0;
  if (Status rc = transport_.P2kExchange(kCmdFsac, payload, answer, len); !rc.ok()) return rc;
  if (len < 2) return Status(StatusKind::kMalformed);
  const uint16_t count = GetBe16(answer.data());
  if (count == 0xFFFF) return Status(StatusKind::kMalformed);
  // A local list keeps this search from disturbing the per-volume lists and listed_.
  PhoneFileList found;
  found.Reset(count);
  std::vector<uint8_t> args;
  const int batch = config_.ListBatchSize();
  if (batch != 0) args.push_back(static_cast<uint8_t>(batch));
  // A count of 0 skips the loop and gives an empty result. A batch without entries before the
  // count is reached is malformed.
  while (found.ReceivedEntries() < count && found.ReceivedEntries() < limit) {
    len = 0;
    if (Status rc = Fsac(kFsacSearchNext, args, answer, len); !rc.ok()) return rc;
    if (found.AppendAnswer(std::span<const uint8_t>(answer.data(), len)) == 0)
      return Status(StatusKind::kMalformed);
  }
  found.ForEachEntry([&](const DirEntry& e) {
    // The last batch can carry entries past limit; this check drops them.
    if (entries.size() < limit)
      entries.push_back(PhoneEntry{std::string(e.path), e.attributes, e.owner, e.size});
  });
  return Status::Ok();
}

Status PhoneLink::FindPhoneEntry(std::string_view path, std::optional<PhoneEntry>& entry) {
  entry.reset();
  const size_t slash = path.rfind('/');
  // Needs a non-empty name after the last slash and the slash at index 2 or later, so "/a/x"
  // passes and "/x" does not.
  if (slash == std::string_view::npos || slash + 1 >= path.size() || slash < 2)
    return Status(StatusKind::kBadArgument);
  std::vector<PhoneEntry> entries;
  if (Status rc = SearchEntries(path.substr(0, slash + 1), path.substr(slash + 1), entries);
      !rc.ok())
    return rc;
  // The name is also the search mask, so only an exact path match is kept. No match still returns
  // Ok, with entry empty.
  for (PhoneEntry& e : entries)
    if (e.path == path) entry = std::move(e);
  return Status::Ok();
}

Status PhoneLink::P2kSeemRead(uint16_t seem, uint16_t record, uint16_t offset, uint16_t count,
                              std::vector<uint8_t>& out) {
  uint8_t payload[8];
  // The header is four big-endian 16-bit fields: seem, record, offset and count.
  PutBe16(payload, seem);
  PutBe16(payload + 2, record);
  PutBe16(payload + 4, offset);
  PutBe16(payload + 6, count);
  AnswerBuffer answer;
  answer.fill(0);
  size_t len = 1;
  out.clear();
  if (Status rc = transport_.P2kExchange(kCmdSeemRead, payload, answer, len); !rc.ok())
    return rc;
  // A first byte other than zero is the phone's refusal; out keeps that leading status byte.
  if (len != 0 && answer[0] != 0) return Status::Refused(answer[0]);
  out.assign(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(len));
  if (out.empty()) out.push_back(0);  // an empty answer is a status of 0 and no bytes
  return Status::Ok();
}

Status PhoneLink::P2kSeemWrite(uint16_t seem, uint16_t record, uint16_t offset, size_t count,
                               std::span<const uint8_t> data) {
  // Zero is refused before clamping. The count is then capped by kSeemBufferSize and by the data
  // supplied.
  if (count == 0) {
    LogMsg(123);
    return Status(StatusKind::kBadArgument);
  }
  count = std::min({count, kSeemBufferSize, data.size()});
  std::vector<uint8_t> payload(8);
  PutBe16(payload.data(), seem);
  PutBe16(payload.data() + 2, record);
  PutBe16(payload.data() + 4, offset);
  PutBe16(payload.data() + 6, static_cast<uint16_t>(count));
  payload.insert(payload.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count));
  AnswerBuffer answer;
  answer.fill(0);
  size_t len = 1;
  if (Status rc = transport_.P2kExchange(kCmdSeemWrite, payload, answer, len); !rc.ok()) {
    LogMsg(124);
    return rc;
  }
  if (len != 0 && answer[0] != 0) {
    LogMsg(123);
    // Logs the refusal byte as hexadecimal after the catalogue message.
    Log().LogLine(common::HexDigits8(answer[0], true));
    return Status::Refused(answer[0]);
  }
  return Status::Ok();
}

Status PhoneLink::P2kRestart() {
  AnswerBuffer answer;
  size_t len = 0;
  return transport_.P2kExchange(kCmdRestart, {}, answer, len);
}

Status PhoneLink::P2kSwitchToAt() { return transport_.SendAtModeSwitch(); }

void PhoneLink::DetectCommandSet() {
  auto lock = transport_.LockPhone();
  transport_.SetBatchSize(config_.ListBatchSize());
  transport_.SetFraming(Framing::P2k05);
  // Keeps the probe's failures out of the log unless packet logging is on.
  QuietScope quiet(Log());
  // Probes with a volumes request under a 1000 ms write timeout and lets DecideFraming choose from
  // whether it succeeded. A forced P2k05 setting keeps the framing set above, and the default
  // timeout is restored either way.
  if (!config_.ForceP2k05()) {
    transport_.SetP2k05WriteTimeout(1000);
    AnswerBuffer answer;
    size_t len = 0;
    const bool ok = Fsac(kFsacVolumes, {}, answer, len).ok();
    transport_.SetFraming(DecideFraming(false, ok));
  }
  transport_.SetP2k05WriteTimeout(kDefaultWriteTimeoutMs);
}

Status PhoneLink::ReadPhoneInfo(StatusSink& status) {
  auto lock = transport_.LockPhone();
  // 1. command set
  DetectCommandSet();
  LogMsg(CommandSetMessage(transport_.GetCommandSet()));
  // 2-4. volumes
  std::vector<uint8_t> volumes;
  if (Status rc = P2kVolumes(volumes); !rc.ok()) {
    if (rc.kind() != StatusKind::kCancelled) LogMsg(17);
    return rc;
  }
  const std::string display = VolumeNamesForDisplay(volumes);
  Log().LogLine(Msg(20) + display);
  status.SetStatusText(1, Msg(78) + display);
  status.SetPhoneVolumes(VolumeList(display));
  // 5. the active volume letter
  const std::string slot = status.PhoneSlotText();
  // The status slot text "/b" selects 'b'; any other text falls back to 'a'.
  const char letter = (slot.size() >= 2 && slot[0] == '/') ? slot[1] : 'a';
  config_.SetVolumeLetter(letter);
  // 6. free space
  const std::string volumeText = std::string("/") + letter;
  auto free = P2kFreeSpace(volumeText);
  // Only a free-space failure aborts; a missing model leaves it empty and a failed count shows 0.
  if (!free) {
    LogMsg(19);
    return Status(StatusKind::kMalformed);
  }
  const std::string pattern = config_.SearchPattern();
  Log().LogLine(Msg(99) + pattern);
  // Integer division: 1048575 free bytes show as 1023 Kb.
  const std::string kb = std::to_string(*free / 1024);
  Log().LogLine(Msg(21) + kb + Msg(22));
  status.SetStatusText(0, Msg(80) + kb + " Kb");
  // 7. model
  std::vector<uint8_t> seem;
  std::string model;
  if (P2kSeemRead(0x0117, 1, 0, 0, seem).ok()) model = ModelFromSeemAnswer(seem);
  status.SetStatusText(3, Msg(77) + model);
  // 8. file count
  auto count = P2kSearchFirst(pattern, false);
  status.SetStatusText(2, Msg(79) + std::to_string(count.value_or(0)));
  return Status::Ok();
}

Status PhoneLink::RefreshPhoneStatus(StatusSink& status) {
  auto lock = transport_.LockPhone();
  const char letter = config_.VolumeLetter();
  // "/x" as UTF-16BE with a terminating zero unit, as P2kFreeSpaceByName expects.
  const uint8_t name[] = {0, '/', 0, static_cast<uint8_t>(letter), 0, 0};
  auto free = P2kFreeSpaceByName(name);
  if (!free) {
    LogMsg(18);
    return Status(StatusKind::kMalformed);
  }
  status.SetStatusText(0, Msg(80) + std::to_string(*free / 1024) + " Kb");
  auto count = P2kSearchFirst(config_.SearchPattern(), false);
  status.SetStatusText(2, Msg(79) + std::to_string(count.value_or(0)));
  return Status::Ok();
}

Status PhoneLink::DownloadWhole(std::string_view path, uint32_t mode, std::vector<uint8_t>& data,
                                size_t size) {
  auto lock = transport_.LockPhone();
  data.clear();
  if (size > kMaxPhoneFileSize) {
    Log().LogLine("Not copied: the phone gives " + std::string(path) + " a size of " +
                  std::to_string(size) + " bytes; files above " +
                  std::to_string(kMaxPhoneFileSize) + " bytes are not copied.");
    return Status(StatusKind::kBadArgument);
  }
  // The buffer gets 10 spare bytes during the read and is trimmed to size at the end.
  data.assign(size + 10, 0);
  if (Status opened = P2kFileOpen(path, mode); !opened.ok()) {
    // Reads now would reach whatever file the phone still holds open; the close lets it go.
    (void)P2kFileClose();
    data.clear();
    return opened;
  }
  const Status seeked = P2kFileSeek(0, 0);
  // The range is in thousands of bytes plus one: 2500 bytes give 0 to 3.
  Progress().SetRange(0, static_cast<int>(size / 1000 + 1));
  Progress().SetPosition(0);
  Status rc;
  // An empty file is only opened, rewound and closed, so its result is the seek's.
  if (size == 0) rc = seeked;
  else rc = P2kFileRead(data, size);
  (void)P2kFileClose();  // the data are whole or not whatever the close says
  data.resize(size);
  return rc;
}

Status PhoneLink::UploadWhole(std::string_view path, std::span<const uint8_t> data,
                              uint32_t mode, bool quiet) {
  auto lock = transport_.LockPhone();
  std::optional<QuietScope> q;
  if (quiet) q.emplace(Log());
  // If the open fails, nothing is closed.
  if (Status opened = P2kFileOpen(path, mode); !opened.ok()) return opened;
  Progress().SetRange(0, static_cast<int>(data.size() / 1000 + 1));
  Progress().SetPosition(0);
  const Status wrote = P2kFileWrite(data);
  const Status closed = P2kFileClose();
  // A write error takes precedence; the close result counts only when the write succeeded.
  return wrote.ok() ? closed : wrote;
}

size_t PhoneLink::LoadPhoneFileList(const std::filesystem::path& rawFile,
                                    const std::atomic<bool>* cancel) {
  auto lock = transport_.LockPhone();
  const int64_t start = transport_.GetClock().NowMs();
  PhoneFileList& list = FileList(config_.VolumeLetter());
  list.Clear();
  listed_ = &list;
  lastListingComplete_ = false;
  const std::string pattern = config_.SearchPattern();
  auto announced = P2kSearchFirst(pattern, true);
  // A search answered with a count of 0 leaves announced empty but still counts as complete.
  bool complete = lastSearchAnswered_;
  if (announced) {
    Progress().SetRange(0, static_cast<int>(*announced) + 1);
    Progress().SetPosition(0);
    // The first line stays as a header, the second is overwritten as entries arrive.
    Log().LogLine(std::to_string(*announced) + Msg(23));
    Log().LogLine(std::to_string(*announced) + Msg(23));
    const int limit = config_.FileListLimit();
    size_t counted = 0;
    std::vector<std::string> paths;
    bool stop = false;
    // Quiet hides the log lines of each search exchange; it is lifted just for each path's
    // replace-line.
    Log().SetQuiet(true);
    while (!stop && SearchNext(&paths)) {
      for (const std::string& path : paths) {
        Log().SetQuiet(false);
        Log().LogReplaceLine(path);
        Log().SetQuiet(true);
        ++counted;
        Progress().Step();
        // A negative limit means no limit. Cancellation is checked only between batches.
        if (limit >= 0 && counted > static_cast<size_t>(limit)) {
          stop = true;
          break;
        }
      }
      if (cancel && cancel->load()) stop = true;
    }
    Log().SetQuiet(false);
    // The end of a list is a failing exchange, so a phone that went away looks the same: only
    // the count tells that the listing was cut.
    if (!stop && list.ReceivedEntries() < *announced) complete = false;
  }
  lastListingComplete_ = complete;
  const size_t count = list.ReceivedEntries();
  list.SetLoaded(true);
  const int64_t elapsed = transport_.GetClock().NowMs() - start;
  // Replaces the second header line with the count and the elapsed milliseconds.
  Log().LogReplaceLine(std::to_string(count) + Msg(40) + std::to_string(elapsed) + Msg(41));
  if (announced && !complete)
    Log().LogLine("Listing incomplete: " + std::to_string(count) + " of " +
                  std::to_string(*announced) + " entries arrived.");
  // The raw answers are saved only when a file is given and packet logging is on.
  if (!rawFile.empty() && Log().PacketLogging()) {
    common::WriteFileAtomically(rawFile, list.RawBytes());
  }
  return count;
}

}  // namespace p2k
