// CelvantaApi on a phone-access library of its own per test: the real library on a virtual
// phone (whose requests a test may hold back at a gate), or a scripted stand-in for what no
// phone produces.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "celvanta/library.h"
#include "common/files.h"
#include "orvandel/phone/celvanta_api.h"
#include "p2k/virtual/virtual_bus.h"
#include "tests/support/phone_rig.h"

namespace orvandel::testing {

namespace fs = std::filesystem;

// The three tables' files on the example phones.
inline const std::string kGain = "/a/gain_table.bin";
inline const std::string kParam = "/a/param_table.bin";
inline const std::string kCfg = "/a/mobile/system/audio_cfg.db";

// `size` bytes of `v` from `from` on.
inline std::vector<uint8_t> Part(const std::vector<uint8_t>& v, size_t from, size_t size) {
  // Copies the half-open range [from, from + size). The caller must keep from + size no greater
  // than v.size(), because nothing here checks it.
  return {v.begin() + static_cast<std::ptrdiff_t>(from),
          v.begin() + static_cast<std::ptrdiff_t>(from + size)};
}

// Stands in for the message boxes. Each information box is recorded in order as its caption and
// text joined by '|', so a test can compare what the user would have been shown.
class RecordingBoxes final : public MessageBoxes {
 public:
  void ShowInformation(const std::string& caption, const std::string& text) override {
    shown.push_back(caption + "|" + text);
  }
  std::vector<std::string> shown;
};

// Holds back every request but the interface name while closed: the phone is then attached but
// its information cannot be read.
class Gate {
 public:
  void Close() { Set(false); }
  void Open() { Set(true); }
  // Runs on the request's own thread. It counts itself as waiting, blocks while the gate is
  // closed, and leaves the count once the gate opens, so Waiting() lets a test see that a request
  // has reached the gate. An open gate lets a request straight through.
  void Pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    cv_.wait(lock, [this] { return open_; });
    --waiting_;
  }
  // Requests held back at the gate now.
  int Waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  // The flag changes under the lock, and all waiters are woken afterwards, so Open releases every
  // held request at once.
  void Set(bool open) {
    {
      std::lock_guard lock(mutex_);
      open_ = open;
    }
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  // The gate starts open, so a rig holds requests back only after Close is called.
  bool open_ = true;
  int waiting_ = 0;
};

// A thread of its own that runs what it is given, one call at a time, and waits for it: two of
// them are two threads that stay apart for a whole test.
class Worker {
 public:
  // thread_ is the last member, so the mutex, condition variable and flags that Loop uses are
  // built before the thread starts.
  Worker() : thread_([this] { Loop(); }) {}
  // Setting stop_ ends Loop at its next wake-up, and a job handed over but not yet taken is then
  // dropped. join still waits for a job that is already running.
  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  // Blocks the caller until the worker thread has run job, then returns its result. Calls made
  // through two workers therefore run on two fixed threads but still happen one after another in
  // the test's order.
  int Run(std::function<int()> job) {
    std::unique_lock lock(mutex_);
    job_ = std::move(job);
    done_ = false;
    cv_.notify_all();
    cv_.wait(lock, [this] { return done_; });
    return result_;
  }

 private:
  // Wakes for a job or for stop; if both are set, stop wins.
  void Loop() {
    std::unique_lock lock(mutex_);
    while (true) {
      cv_.wait(lock, [this] { return stop_ || job_; });
      if (stop_) return;
      auto job = std::move(job_);
      job_ = nullptr;
      // The lock is not held while the job runs. A long or blocking job, such as a request held at
      // a Gate, therefore does not keep the destructor from taking the mutex.
      lock.unlock();
      const int result = job();
      lock.lock();
      result_ = result;
      done_ = true;
      cv_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::function<int()> job_;
  int result_ = 0;
  // True when no job is pending. Run clears it, and Loop sets it back after storing the result.
  bool done_ = true;
  bool stop_ = false;
  std::thread thread_;
};

class GatedDevice final : public p2k::P2kDevice {
 public:
  GatedDevice(std::shared_ptr<p2k::P2kDevice> inner, std::shared_ptr<Gate> gate)
      : inner_(std::move(inner)), gate_(std::move(gate)) {}
  p2k::RequestResult Request(uint32_t code, std::span<const uint8_t> input,
                             std::span<uint8_t> output, int waitMs) override {
    // Every request except the interface-name request stops at the gate. The bus can therefore
    // still list and attach the phone while all its other requests are held.
    if (code != p2k::kRequestInterfaceName) gate_->Pass();
    return inner_->Request(code, input, output, waitMs);
  }
  std::string Describe() const override { return "gated " + inner_->Describe(); }

 private:
  std::shared_ptr<p2k::P2kDevice> inner_;
  std::shared_ptr<Gate> gate_;
};

class GatedBus final : public p2k::DeviceBus {
 public:
  GatedBus(std::unique_ptr<p2k::DeviceBus> inner, std::shared_ptr<Gate> gate)
      : inner_(std::move(inner)), gate_(std::move(gate)) {}
  std::vector<Candidate> Interfaces() override { return inner_->Interfaces(); }
  std::shared_ptr<p2k::P2kDevice> Open(const Candidate& c) override {
    auto device = inner_->Open(c);
    // A device the inner bus cannot open stays null. Each opened device is wrapped, and all
    // wrapped devices share the one gate.
    return device ? std::make_shared<GatedDevice>(device, gate_) : nullptr;
  }
  // No serial ports, memory cards or mode switch are offered, so the library sees only the gated
  // P2k interfaces.
  std::vector<std::string> PhoneTtys() override { return {}; }
  bool WriteTty(const std::string&, std::span<const uint8_t>) override { return false; }
  std::vector<std::string> MemcardDisks() override { return {}; }
  void SendScsiSwitch(const std::string&) override {}
  bool WaitForRemoval(const Candidate& c, const std::atomic<bool>& stop) override {
    return inner_->WaitForRemoval(c, stop);
  }
  std::string Describe() const override { return "gated bus"; }

 private:
  std::unique_ptr<p2k::DeviceBus> inner_;
  std::shared_ptr<Gate> gate_;
};

// The functions of a library instance, counting the callbacks that arrive.
class InProcessCelvanta final : public CelvantaFunctions {
 public:
  explicit InProcessCelvanta(celvanta::Library& library) : library_(library) {}
  int Init(std::function<void()> onConnected) override {
    // The counter is captured through a shared pointer, so it outlives this object. Each
    // connection callback increments it before forwarding to onConnected, if one was given.
    auto calls = callbacks;
    return library_.Init([calls, onConnected] {
      ++*calls;
      if (onConnected) onConnected();
    });
  }
  int GetStatus() override { return library_.Status(); }
  int Restart() override { return library_.Restart(); }
  int SeemRead(int seem, int record, int offset, int length, unsigned char* buffer) override {
    return library_.SeemRead(seem, record, offset, length, buffer);
  }
  int FileCreate(const char* path, int mode) override { return library_.FileCreate(path, mode); }
  int FileRead(unsigned char* buffer, int lastIndex, int count) override {
    return library_.FileRead(buffer, lastIndex, count);
  }
  int FileWrite(unsigned char* buffer, int lastIndex, int count) override {
    return library_.FileWrite(buffer, lastIndex, count);
  }
  int FileClose() override { return library_.FileClose(); }
  int FileDelete(const char* path) override { return library_.FileDelete(path); }
  int FileCountEx(const char* pattern) override { return library_.FileCountEx(pattern); }
  int FileList(unsigned char* records, int count) override {
    return library_.FileList(records, count);
  }

  // Counts the connection callbacks received. It is shared so that a test may keep it after the
  // rig is gone.
  std::shared_ptr<std::atomic<int>> callbacks = std::make_shared<std::atomic<int>>(0);

 private:
  celvanta::Library& library_;
};

// The real library on a copy of an example phone ("" for a bus without any phone).
struct LibraryRig {
  // example names a folder of example phones, which is copied into this rig's temporary folder.
  // With gateClosed, the phone is found but cannot be read until gate->Open() is called.
  explicit LibraryRig(const std::string& example = "v3i", bool gateClosed = false) {
    auto bus = std::make_unique<p2k::virt::VirtualBus>(0);
    if (!example.empty()) {
      phoneDir = testsupport::CopyExamplePhone(example, dir.path());
      phone = p2k::virt::VirtualPhone::Open(phoneDir, nullptr);
      bus->AddPhone(phone);
    }
    // The gate is closed before the library exists, so none of the library's requests can slip
    // past.
    if (gateClosed) gate->Close();
    // The library owns the gated bus and, through it, the virtual bus and phone. The rig keeps its
    // own pointer to the phone.
    library = std::make_unique<celvanta::Library>(std::make_unique<GatedBus>(std::move(bus), gate));
    functions = std::make_unique<InProcessCelvanta>(*library);
    api = std::make_unique<CelvantaApi>(*functions, boxes);
  }
  // The gate opens first so that any library request waiting in Pass can return. The library is
  // then destroyed explicitly, ahead of the other members.
  ~LibraryRig() {
    gate->Open();
    library.reset();
  }

  // Starts the library and waits until the phone is ready.
  bool Connect() {
    // A nonzero code from ConnectPhone fails at once, without waiting.
    if (api->ConnectPhone() != 0) return false;
    return WaitFor([&] { return api->IsPhoneReady(); });
  }
  // Polls every 5 ms. With the default 10000 ms that is 2000 checks in the loop plus one final
  // check, so a condition that turns true right at the end still counts.
  static bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
    for (int waited = 0; waited < timeoutMs; waited += 5) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
  }

  fs::path PhoneFile(const std::string& phonePath) const {
    // Phone paths are absolute, so substr(1) drops the leading '/'. For example,
    // "/a/gain_table.bin" maps to phoneDir/volumes/a/gain_table.bin.
    return phoneDir / "volumes" / phonePath.substr(1);
  }
  std::vector<uint8_t> PhoneBytes(const std::string& phonePath) const {
    // A missing or unreadable file reads as an empty vector.
    return common::ReadWholeFile(PhoneFile(phonePath)).value_or(std::vector<uint8_t>{});
  }
  void SetPhoneBytes(const std::string& phonePath, const std::vector<uint8_t>& bytes) const {
    // On failure, ASSERT_TRUE returns only from this helper, not from the calling test, though the
    // failure is still recorded.
    ASSERT_TRUE(common::WriteFileAtomically(PhoneFile(phonePath), std::span<const uint8_t>(bytes)));
  }
  void SetSeem(const std::string& name, const std::vector<uint8_t>& bytes) const {
    // Seem records are plain files named by the caller in the phone's seems folder.
    ASSERT_TRUE(common::WriteFileAtomically(phoneDir / "seems" / name, std::span<const uint8_t>(bytes)));
  }

  // dir is declared first, so it exists when the constructor body copies the phone into
  // dir.path().
  testsupport::TempDir dir{"orvandel_phone"};
  fs::path phoneDir;
  std::shared_ptr<p2k::virt::VirtualPhone> phone;
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::unique_ptr<celvanta::Library> library;
  std::unique_ptr<InProcessCelvanta> functions;
  // boxes is declared before api, which is built with a reference to it.
  RecordingBoxes boxes;
  std::unique_ptr<CelvantaApi> api;
};

}  // namespace orvandel::testing
