// Time as the phone link sees it. Tests and the virtual phone share a manual clock so that waits
// of seconds take no real time.
#pragma once

#include <atomic>
#include <cstdint>

namespace p2k {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowMs() = 0;  // monotonic milliseconds
  virtual int64_t NowUs() { return NowMs() * 1000; }
  virtual void SleepMs(int ms) = 0;
  virtual void SleepUs(int64_t us) { SleepMs(static_cast<int>((us + 999) / 1000)); }
  // Sleeps unless `stop` is set before the time is up; false when stopped.
  virtual bool SleepMsUnless(int ms, const std::atomic<bool>& stop) {
    int left = ms;
    while (left > 0) {
      if (stop.load()) return false;
      const int slice = left < 50 ? left : 50;
      SleepMs(slice);
      left -= slice;
    }
    return !stop.load();
  }
};

// The machine's monotonic clock; sleeps are real and as exact as the kernel allows.
Clock& SystemClock();

// Time moves only when somebody sleeps or advances it.
class ManualClock final : public Clock {
 public:
  int64_t NowMs() override { return nowUs_.load() / 1000; }
  int64_t NowUs() override { return nowUs_.load(); }
  void SleepMs(int ms) override { nowUs_ += int64_t{ms} * 1000; }
  void SleepUs(int64_t us) override { nowUs_ += us; }
  void Advance(int64_t ms) { nowUs_ += ms * 1000; }

 private:
  std::atomic<int64_t> nowUs_{0};
};

}  // namespace p2k
