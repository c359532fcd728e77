// The phone-access library behind the C functions of celvanta.h: a phone link with its own
// watch thread, and the file, seem and listing calls of the tuner on top of it. The exported
// functions use one instance per process; tests make their own on a bus of their choice.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "p2k/bus.h"
#include "p2k/discovery.h"
#include "p2k/linkconfig.h"
#include "p2k/log.h"
#include "p2k/messages.h"
#include "p2k/phone.h"
#include "p2k/sinks.h"
#include "p2k/transport.h"

namespace celvanta {

// Results of the calls (see celvanta.h).
enum Result : int {
  kOk = 0,
  kPhoneFailed = -1,
  kBadArguments = -2,
  kNotReady = -3,
  kNoDevice = -4,
  kFileBusy = -5,  // another thread has the phone file open
  kTimedOut = -6,  // the phone did not answer
  kMalformed = -7,  // the phone's answer did not parse
  kPhoneFull = -8,  // the phone has no room for the data
  kNotFound = -9,  // the phone has no such file
  kDeviceError = -10,  // the USB device or its driver failed
};

// The result of a call for the status of its phone operation.
int ResultOf(p2k::Status status);

inline constexpr size_t kRecordSize = 512;
inline constexpr size_t kRecordPathOffset = 8;
// Paths longer than this are cut so that a record always ends in a zero byte.
inline constexpr size_t kRecordPathMax = kRecordSize - kRecordPathOffset - 1;
// How long after a restart, or a call that found the phone gone, the phone counts as gone while
// the watch thread still sees it.
inline constexpr int64_t kGoneGraceMs = 10000;
// Largest transfer a single call accepts (the biggest table is a few kilobytes).
inline constexpr int kMaxTransfer = 16 << 20;

class Library {
 public:
  // `bus` is where the phone is looked for; nullptr stands for a device that could not be
  // opened: Init then fails with kNoDevice and `busError` goes to stderr. `linkClock` times the
  // exchanges with the phone (tests give a manual clock, so that a phone that never answers
  // costs no real time). `watchClock` times the watch thread's pauses between attachment
  // attempts: the machine's clock, or in tests one whose pauses are short, so that a phone that
  // comes back is attached again soon.
  explicit Library(std::unique_ptr<p2k::DeviceBus> bus, std::string busError = {},
                   p2k::Clock& linkClock = p2k::SystemClock(),
                   p2k::Clock& watchClock = p2k::SystemClock());
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Starts the watch thread the first time; later calls only replace the callback.
  int Init(std::function<void()> onConnected);
  int Status() const;
  int Restart();
  int SeemRead(int seem, int record, int offset, int length, unsigned char* buffer);
  int FileCreate(const char* path, int mode);
  int FileRead(unsigned char* buffer, int lastIndex, int count);
  int FileWrite(const unsigned char* buffer, int lastIndex, int count);
  int FileClose();
  int FileDelete(const char* path);
  int FileCountEx(const char* pattern);
  int FileList(unsigned char* records, int count);

  // Whether a device was given (false: Init fails and a later P2K_Init may try again).
  bool HasDevice() const { return bus_ != nullptr; }
  // For tests: whether the watch thread holds the phone as attached (it sees a removal in its
  // own time, after a call may have found the phone gone).
  bool WatchSeesPhone() const { return discovery_ && discovery_->Attached(); }
  // For tests: the link's transport and log.
  p2k::Transport& GetTransport() { return transport_; }
  p2k::LogList& Log() { return log_; }

 private:
  struct Listed {
    std::string path;
    uint32_t size = 0;
    uint16_t attributes = 0;
    uint8_t owner = 0;
  };

  bool Ready() const { return Status() == 1; }
  // The phone has gone (a restart, or a call that found it gone): status 0 until it is back.
  void MarkGone();
  // The result of a call for the status of its phone operation; notes a phone found gone.
  int Result(p2k::Status status);
  void OnAttachEvent(p2k::AttachEvent event);
  void TrimLog();

  p2k::LogList log_;
  p2k::NumberedMessages messages_;
  p2k::Transport transport_{log_, messages_};
  p2k::Clock& linkClock_;
  p2k::DefaultLinkConfig config_;
  p2k::PhoneLink link_{transport_, config_};
  p2k::NullStatus status_;
  std::unique_ptr<p2k::DeviceBus> bus_;
  std::string busError_;
  std::unique_ptr<p2k::Discovery> discovery_;  // made with the library when there is a bus
  std::atomic<bool> started_{false};
  bool mirrorLog_ = false;

  std::mutex callMutex_;  // one call at a time
  std::mutex callbackMutex_;
  std::function<void()> callback_;
  std::atomic<bool> ready_{false};
  // Told to restart, or found gone by a call: no phone until the watch thread has seen it go or
  // come back, or the grace time has passed.
  std::atomic<bool> gone_{false};
  std::atomic<int64_t> goneAtMs_{0};
  // Counts attachments, so that a file opened before the phone went away is not used after.
  std::atomic<uint64_t> attachment_{0};
  // Lines logged so far: a failed exchange always logs one.

  // An open file of another thread than the caller's (the caller must not touch it).
  bool OpenedByOtherThread() const;

  bool fileOpen_ = false;
  std::string fileVolume_;  // "/a": the volume of the open file
  uint64_t fileAttachment_ = 0;
  std::thread::id fileOwner_;
  bool listingValid_ = false;
  std::vector<Listed> listing_;
};

}  // namespace celvanta
