// A clock for threads that a test paces: sleepers wait until the test advances time past their
// wake-up point. The test can wait until a thread has gone to sleep.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "p2k/clock.h"

namespace testsupport {

class SteppedClock final : public p2k::Clock {
 public:
  int64_t NowMs() override {
    std::lock_guard lock(mutex_);
    return nowMs_;
  }
  void SleepMs(int ms) override {
    std::atomic<bool> never{false};
    SleepMsUnless(ms, never);
  }
  bool SleepMsUnless(int ms, const std::atomic<bool>& stop) override {
    std::unique_lock lock(mutex_);
    const int64_t wake = nowMs_ + ms;
    ++sleepers_;
    lastSleepMs_ = ms;
    cv_.notify_all();
    while (nowMs_ < wake && !stop) cv_.wait_for(lock, std::chrono::milliseconds(5));
    --sleepers_;
    return !stop;
  }
  void Advance(int64_t ms) {
    std::lock_guard lock(mutex_);
    nowMs_ += ms;
    cv_.notify_all();
  }
  // Waits (real time, up to `timeoutMs`) until some thread sleeps on this clock.
  bool WaitForSleeper(int timeoutMs = 5000) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return sleepers_ > 0; });
  }
  int LastSleepMs() {
    std::lock_guard lock(mutex_);
    return lastSleepMs_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int64_t nowMs_ = 0;
  int sleepers_ = 0;
  int lastSleepMs_ = 0;
};

}  // namespace testsupport
