#include "p2k/clock.h"

#include <sys/prctl.h>
#include <time.h>

namespace p2k {
namespace {

class RealClock final : public Clock {
 public:
  int64_t NowMs() override { return NowUs() / 1000; }
  int64_t NowUs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
  }
  void SleepMs(int ms) override { SleepUs(int64_t{ms} * 1000); }
  void SleepUs(int64_t us) override {
    if (us <= 0) return;
    // The default timer slack of 50 us would add 5 % to every 1 ms poll pause.
    thread_local bool slackSet = false;
    if (!slackSet) {
      prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
      slackSet = true;
    }
    timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
};

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

}  // namespace p2k
