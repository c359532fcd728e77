// The measuring rig of the link benchmarks: a virtual phone behind a device that times its
// requests, and a clock that adds up the transport's prescribed pauses. Together they give the
// protocol's floor for a run: the pauses plus the phone's own time.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "p2k/phone.h"
#include "p2k/virtual/virtual_phone.h"

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Counts the prescribed pauses of the transport.
class CountingClock final : public p2k::Clock {
 public:
  int64_t NowMs() override { return p2k::SystemClock().NowMs(); }
  int64_t NowUs() override { return p2k::SystemClock().NowUs(); }
  void SleepMs(int ms) override {
    nominalUs += int64_t{ms} * 1000;
    const int64_t start = NowUs();
    p2k::SystemClock().SleepMs(ms);
    lateUs += NowUs() - start - int64_t{ms} * 1000;
  }
  void SleepUs(int64_t us) override { p2k::SystemClock().SleepUs(us); }
  int64_t nominalUs = 0;
  // How much later than asked the system woke the pauses up (its timers and its scheduler,
  // not the program).
  int64_t lateUs = 0;
};

// Measures the time the phone spends in its requests.
class TimedDevice final : public p2k::P2kDevice {
 public:
  explicit TimedDevice(std::shared_ptr<p2k::P2kDevice> inner) : inner_(std::move(inner)) {}
  p2k::RequestResult Request(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out,
                             int wait) override {
    const auto t = Clock::now();
    auto r = inner_->Request(code, in, out, wait);
    deviceUs += std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count();
    return r;
  }
  std::string Describe() const override { return inner_->Describe(); }
  int64_t deviceUs = 0;

 private:
  std::shared_ptr<p2k::P2kDevice> inner_;
};

struct Rig {
  CountingClock clock;
  p2k::LogList log;
  p2k::NumberedMessages messages;
  p2k::Transport transport{log, messages, clock};
  p2k::DefaultLinkConfig config;
  p2k::PhoneLink link{transport, config};
  std::shared_ptr<TimedDevice> device;
  Rig(const fs::path& dir, int latencyMs) {
    std::string error;
    auto phone = p2k::virt::VirtualPhone::Open(dir, &error);
    if (!phone) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    phone->SetLatency(latencyMs);
    device = std::make_shared<TimedDevice>(phone);
    transport.SetDevice(device);
    link.DetectCommandSet();
  }
  // The floor of what ran since Reset(): prescribed pauses plus the phone's own time.
  double FloorSeconds() const { return (clock.nominalUs + device->deviceUs) / 1e6; }
  double LateSeconds() const { return clock.lateUs / 1e6; }
  void Reset() {
    clock.nominalUs = 0;
    clock.lateUs = 0;
    device->deviceUs = 0;
  }
};

}  // namespace bench
