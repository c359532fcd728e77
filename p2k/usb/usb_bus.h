// The machine's USB bus through libusb: Motorola devices (vendor 0x22B8) and their
// vendor-specific interfaces, the serial ports and disks of phones in AT and memcard mode, and
// removal by hot-plug events or a 1-second presence check.
#pragma once

#include <libusb.h>

#include <memory>
#include <mutex>
#include <string>

#include "p2k/bus.h"

namespace p2k::usb {

inline constexpr uint16_t kMotorolaVendor = 0x22B8;

class UsbBus final : public DeviceBus {
 public:
  UsbBus();
  ~UsbBus() override;
  // False when libusb could not start (no USB on this machine): the bus then finds nothing.
  bool Available() const { return context_ != nullptr; }

  std::vector<Candidate> Interfaces() override;
  std::shared_ptr<P2kDevice> Open(const Candidate& candidate) override;
  std::vector<std::string> PhoneTtys() override;
  bool WriteTty(const std::string& port, std::span<const uint8_t> bytes) override;
  std::vector<std::string> MemcardDisks() override;
  void SendScsiSwitch(const std::string& disk) override;
  bool WaitForRemoval(const Candidate& candidate, const std::atomic<bool>& stop) override;
  std::string Describe() const override { return "usb"; }

 private:
  bool Present(const std::string& devicePath);
  libusb_context* context_ = nullptr;
  std::mutex mutex_;
};

// "usb:BUS-PORT.PORT:IF" of a device and interface.
std::string CandidatePath(libusb_device* device, int interfaceNumber);

}  // namespace p2k::usb
