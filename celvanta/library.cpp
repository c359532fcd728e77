#include "celvanta/library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

namespace celvanta {
namespace {

constexpr size_t kMaxPath = 1024;
constexpr size_t kMaxListedEntries = 0xFFFF;  // a search announces at most this many
constexpr size_t kLogLinesKept = 2000;

// A zero-terminated path of reasonable length, or nullptr.
const char* CheckedPath(const char* path) {
  if (!path) return nullptr;
  const size_t n = strnlen(path, kMaxPath);
  if (n == 0 || n == kMaxPath) return nullptr;
  return path;
}

}  // namespace

int ResultOf(p2k::Status status) {
  switch (status.kind()) {
    case p2k::StatusKind::kOk: return kOk;
    case p2k::StatusKind::kNoDevice:
    case p2k::StatusKind::kGone: return kNotReady;
    case p2k::StatusKind::kTimedOut: return kTimedOut;
    case p2k::StatusKind::kMalformed: return kMalformed;
    case p2k::StatusKind::kPhoneFull: return kPhoneFull;
    case p2k::StatusKind::kNotFound: return kNotFound;
    case p2k::StatusKind::kBadArgument: return kBadArguments;
    case p2k::StatusKind::kDeviceError: return kDeviceError;
    default: return kPhoneFailed;  // refused, or taken but not done
  }
}

Library::Library(std::unique_ptr<p2k::DeviceBus> bus, std::string busError,
                 p2k::Clock& linkClock, p2k::Clock& watchClock)
    : transport_(log_, messages_, linkClock),
      linkClock_(linkClock),
      bus_(std::move(bus)),
      busError_(std::move(busError)) {
  // Searches go out with the caller's pattern ("/a/*.bin"), never with the whole-volume one.
  config_.useFilter = true;
  const char* mirror = std::getenv("CELVANTA_LOG");
  mirrorLog_ = mirror && *mirror && std::strcmp(mirror, "0") != 0;
  log_.AddObserver([this](const p2k::LogChange& change) {
    if (change.kind != p2k::LogChange::Appended) return;
    if (mirrorLog_) std::fprintf(stderr, "libcelvanta: %s\n", change.text.c_str());
  });
  if (bus_) {
    discovery_ = std::make_unique<p2k::Discovery>(*bus_, link_, watchClock);
    discovery_->AddObserver([this](p2k::AttachEvent event) { OnAttachEvent(event); });
  }
}

Library::~Library() {
  if (discovery_) discovery_->Stop();
}

int Library::Init(std::function<void()> onConnected) {
  {
    std::lock_guard lock(callbackMutex_);
    callback_ = std::move(onConnected);
  }
  std::lock_guard call(callMutex_);
  if (!discovery_) {
    if (!busError_.empty()) std::fprintf(stderr, "libcelvanta: %s\n", busError_.c_str());
    return kNoDevice;
  }
  if (!started_.exchange(true)) discovery_->StartWatch(status_);
  return kOk;
}

void Library::MarkGone() {
  goneAtMs_ = linkClock_.NowMs();
  gone_ = true;
}

int Library::Result(p2k::Status status) {
  if (status.kind() == p2k::StatusKind::kGone || status.kind() == p2k::StatusKind::kNoDevice)
    MarkGone();
  return ResultOf(status);
}

void Library::OnAttachEvent(p2k::AttachEvent event) {
  gone_ = false;
  if (event.kind == p2k::AttachEvent::Detached) {
    ready_ = false;
    return;
  }
  ++attachment_;
  ready_ = true;
  std::function<void()> callback;
  {
    std::lock_guard lock(callbackMutex_);
    callback = callback_;
  }
  if (callback) callback();
}

int Library::Status() const {
  // 2 while the phone's interface is open and its information is being read.
  if (!started_ || !(discovery_->Attached() || discovery_->Opened())) return 0;
  // A phone told to restart, or found gone by a call, is gone until the watch thread has seen
  // it leave and attached it anew; one that is still attached after the grace time never left
  // (the restart did not happen, or was too quick to be seen) and is what the watch thread says.
  if (gone_ && linkClock_.NowMs() - goneAtMs_ < kGoneGraceMs) return 0;
  return ready_ ? 1 : 2;
}

void Library::TrimLog() {
  if (log_.Count() > kLogLinesKept) log_.Clear();
}

int Library::Restart() {
  std::lock_guard call(callMutex_);
  TrimLog();
  // An attached phone whose information is still being read is restarted once that is done:
  // the reading holds the phone.
  if (Status() == 0) return kNotReady;
  auto phone = transport_.LockPhone();
  fileOpen_ = false;
  const int result = Result(link_.P2kRestart());
  // The phone is on its way out: no call may reach it until it has been attached anew.
  if (result == kOk) MarkGone();
  return result;
}

int Library::SeemRead(int seem, int record, int offset, int length, unsigned char* buffer) {
  if (!buffer || seem < 0 || seem > 0xFFFF || record < 0 || record > 0xFFFF || offset < 0 ||
      offset > 0xFFFF || length < 0 || length >= 0xFFFF)
    return kBadArguments;
  std::lock_guard call(callMutex_);
  TrimLog();
  if (!Ready()) return kNotReady;
  const size_t wanted = static_cast<size_t>(length) + 1;
  std::vector<uint8_t> answer;  // the status byte, then the record bytes
  if (const p2k::Status read =
          link_.P2kSeemRead(static_cast<uint16_t>(seem), static_cast<uint16_t>(record),
                            static_cast<uint16_t>(offset), static_cast<uint16_t>(wanted), answer);
      !read.ok())
    return Result(read);
  if (answer.size() < wanted + 1) return kPhoneFailed;
  std::memcpy(buffer, answer.data() + 1, wanted);
  return kOk;
}

bool Library::OpenedByOtherThread() const {
  // A file opened before the phone went away is nobody's any more.
  return fileOpen_ && fileAttachment_ == attachment_ && fileOwner_ != std::this_thread::get_id();
}

int Library::FileCreate(const char* path, int mode) {
  path = CheckedPath(path);
  if (!path) return kBadArguments;
  std::lock_guard call(callMutex_);
  TrimLog();
  if (OpenedByOtherThread()) return kFileBusy;
  if (!Ready()) return kNotReady;
  auto phone = transport_.LockPhone();
  if (fileOpen_ && fileAttachment_ == attachment_) (void)link_.P2kFileClose();
  fileOpen_ = false;
  if (const p2k::Status opened = link_.P2kFileOpen(path, static_cast<uint32_t>(mode)); !opened.ok())
    return Result(opened);
  fileOpen_ = true;
  fileVolume_ = std::string(path, 2);
  fileAttachment_ = attachment_;
  fileOwner_ = std::this_thread::get_id();
  return kOk;
}

int Library::FileRead(unsigned char* buffer, int lastIndex, int count) {
  if (!buffer || lastIndex < 0 || count < 1 || count > kMaxTransfer ||
      int64_t{count} > int64_t{lastIndex} + 1)
    return kBadArguments;
  std::lock_guard call(callMutex_);
  TrimLog();
  if (OpenedByOtherThread()) return kFileBusy;
  if (!Ready()) return kNotReady;
  if (!fileOpen_) return kBadArguments;
  if (fileAttachment_ != attachment_) return kPhoneFailed;  // opened on a phone that has gone
  // Read aside: the caller's buffer changes only when every byte has arrived.
  std::vector<uint8_t> data(static_cast<size_t>(count));
  if (const p2k::Status read = link_.P2kFileRead(data, data.size()); !read.ok()) return Result(read);
  std::memcpy(buffer, data.data(), data.size());
  return kOk;
}

int Library::FileWrite(const unsigned char* buffer, int lastIndex, int count) {
  if (!buffer || lastIndex < 0 || count < -1 || count > lastIndex || count >= kMaxTransfer)
    return kBadArguments;
  std::lock_guard call(callMutex_);
  TrimLog();
  if (OpenedByOtherThread()) return kFileBusy;
  if (!Ready()) return kNotReady;
  if (!fileOpen_) return kBadArguments;
  if (fileAttachment_ != attachment_) return kPhoneFailed;
  const std::span<const uint8_t> data(buffer, static_cast<size_t>(count) + 1);
  const p2k::Status wrote = link_.P2kFileWrite(data);
  if (wrote.kind() == p2k::StatusKind::kRefused) {
    // A phone refuses a write it has no room for; its free space tells that cause apart.
    uint32_t free = 0;
    if (link_.FreeSpace(fileVolume_, free).ok() && free < data.size()) return kPhoneFull;
  }
  return Result(wrote);
}

int Library::FileClose() {
  std::lock_guard call(callMutex_);
  TrimLog();
  if (OpenedByOtherThread()) return kFileBusy;
  if (!fileOpen_) return kBadArguments;
  fileOpen_ = false;
  if (fileAttachment_ != attachment_) return kPhoneFailed;
  if (!Ready()) return kNotReady;
  return Result(link_.P2kFileClose());
}

int Library::FileDelete(const char* path) {
  path = CheckedPath(path);
  if (!path) return kBadArguments;
  std::lock_guard call(callMutex_);
  TrimLog();
  if (!Ready()) return kNotReady;
  return Result(link_.P2kFileDelete(path));
}

int Library::FileCountEx(const char* pattern) {
  pattern = CheckedPath(pattern);
  if (!pattern || pattern[0] != '/') return kBadArguments;
  // The folder up to the last slash, the mask after it: "/a/" and "*.bin".
  const std::string_view text(pattern);
  const size_t slash = text.rfind('/');
  const std::string folder(text.substr(0, slash + 1));
  std::string mask(text.substr(slash + 1));
  if (mask.empty()) mask = "*";
  if (folder.size() < 3) return kBadArguments;
  std::lock_guard call(callMutex_);
  TrimLog();
  listingValid_ = false;
  listing_.clear();
  if (!Ready()) return kNotReady;
  // A listing is whole or it fails: every entry the phone announced must arrive. A failed
  // search-next is the end of a list only after the last announced entry.
  std::vector<p2k::PhoneEntry> entries;
  if (const p2k::Status listed = link_.SearchEntries(folder, mask, entries, kMaxListedEntries);
      !listed.ok())
    return Result(listed);
  for (p2k::PhoneEntry& e : entries)
    listing_.push_back({std::move(e.path), e.size, e.attributes, e.owner});
  listingValid_ = true;
  return static_cast<int>(listing_.size());
}

int Library::FileList(unsigned char* records, int count) {
  if (!records || count < 0 || count > static_cast<int>(kMaxListedEntries)) return -1;
  std::lock_guard call(callMutex_);
  if (!listingValid_) return -1;
  const size_t wanted = static_cast<size_t>(count);
  const size_t filled = std::min(wanted, listing_.size());
  std::memset(records, 0, wanted * kRecordSize);
  for (size_t i = 0; i < filled; ++i) {
    const Listed& f = listing_[i];
    unsigned char* r = records + i * kRecordSize;
    p2k::PutLe32(r, f.size);
    p2k::PutLe16(r + 4, f.attributes);
    r[6] = f.owner;
    std::memcpy(r + kRecordPathOffset, f.path.data(), std::min(f.path.size(), kRecordPathMax));
  }
  return static_cast<int>(filled);
}

}  // namespace celvanta
