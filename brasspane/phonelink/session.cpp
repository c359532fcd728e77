#include "brasspane/phonelink/session.h"

#include <algorithm>
#include <chrono>

#include "p2k/device_spec.h"

namespace brasspane {

PhoneSession::PhoneSession(const MessageCatalogue& catalogue, ConfigRecord& config,
                           std::unique_ptr<p2k::DeviceBus> bus, p2k::Clock& clock,
                           p2k::Clock& watchClock)
    : catalogue_(catalogue),
      config_(config),
      settings_(config),
      transport_(log_, catalogue, clock),
      link_(transport_, settings_),
      bus_(std::move(bus)),
      discovery_(*bus_, link_, watchClock) {
  log_.SetPacketLogging(config.PacketLogging());
  transport_.SetBatchSize(config.ListBatchSize());
}

PhoneSession::~PhoneSession() {
  discovery_.Stop();
  transport_.SetDevice(nullptr);
}

std::unique_ptr<p2k::DeviceBus> PhoneSession::BusFor(const std::string& deviceText,
                                                     std::string* error) {
  auto spec = p2k::ParseDeviceSpec(deviceText, error);
  if (!spec) return nullptr;
  return p2k::MakeBus(*spec, error);
}

bool PhoneSession::AttachWithin(int timeoutMs, p2k::StatusSink& status) {
  // The watch thread does the looking, as in the window; this thread only waits, so the wait
  // ends at its limit whatever the phone does.
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  const int64_t start = now();
  int64_t deadline = start + timeoutMs;
  discovery_.StartWatch(status);
  for (;;) {
    if (discovery_.WaitAttached(static_cast<int>(std::max<int64_t>(0, deadline - now()))))
      return true;
    // A phone switched out of AT or memcard mode within the wait gets the pause it needs to
    // come back in P2K mode, and the reading of its information, on top.
    const int64_t switched = discovery_.LastSwitchMs();
    const int64_t extended = switched + p2k::kAtSwitchPauseMs + 2 * p2k::kAttachPatienceMs;
    if (switched >= start && extended > deadline && now() < extended) {
      deadline = extended;
      continue;
    }
    discovery_.Stop();
    return false;
  }
}

}  // namespace brasspane
