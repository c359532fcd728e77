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
    // Short pauses (the 1 ms poll pauses) are kept exact: the kernel wakes a sleeper some tens
    // of microseconds late, which would add several percent to every exchange, so the last
    // stretch is spent waiting actively.
    constexpr int64_t kActiveUs = 150;
    const int64_t target = NowUs() + us;
    const int64_t passive = us <= 5000 ? us - kActiveUs : us;
    if (passive > 0) {
      timespec ts{static_cast<time_t>(passive / 1000000),
                  static_cast<long>((passive % 1000000) * 1000)};
      while (nanosleep(&ts, &ts) != 0) {
      }
    }
    while (us <= 5000 && NowUs() < target) {
    }
  }
};

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

}  // namespace p2k
