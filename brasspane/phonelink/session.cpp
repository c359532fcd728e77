#include "brasspane/phonelink/session.h"

#include <chrono>
#include <thread>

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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (discovery_.PhoneAttach()) return link_.ReadPhoneInfo(status).ok();
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

}  // namespace brasspane
