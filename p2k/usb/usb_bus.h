// The machine's USB bus through libusb: Motorola devices (vendor 0x22B8) and their
// vendor-specific interfaces, the serial ports and disks of phones in AT and memcard mode, and
// removal by hot-plug events or a 1-second presence check.
#pragma once

#include <libusb.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
  TtyOutcome SendAtCommand(const std::string& port, std::span<const uint8_t> command,
                           int listenMs) override;
  std::vector<std::string> MemcardDisks() override;
  void SendScsiSwitch(const std::string& disk) override;
  bool WaitForRemoval(const Candidate& candidate, const std::atomic<bool>& stop) override;
  OpenProblem TakeOpenProblem() override;
  Awaited AwaitedPorts() override;
  uint64_t ArrivalCount() const override { return arrivals_.load(); }
  bool WaitForArrival(uint64_t seen, int ms, const std::atomic<bool>& stop) override;
  std::string Describe() const override { return "usb"; }
  // Whether libusb tells us of arrivals and removals (otherwise: retries and presence checks).
  bool HasArrivalEvents() const override { return hotplug_; }

 private:
  static constexpr int kRemovalTickMs = 20;
  static int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device* device,
                                   libusb_hotplug_event event, void* data);
  bool Present(const std::string& devicePath);
  libusb_context* context_ = nullptr;
  std::shared_ptr<libusb_context> owner_;  // shared with the open phones; exits libusb last
  bool hotplug_ = false;
  libusb_hotplug_callback_handle hotplugHandle_ = 0;
  std::mutex mutex_;
  OpenProblem openProblem_;  // why the last Open failed, for the person
  std::atomic<uint64_t> arrivals_{0};
  std::mutex eventsMutex_;
  std::vector<std::string> departed_;  // "usb:BUS-PORT" of devices that left
};

// What to tell the person when libusb_open or libusb_claim_interface of the device at `path`
// ("usb:1-2"), whose node is `node`, fails; kind None for nothing to tell (the device left).
inline constexpr const char* kUdevRuleName = "51-motorola-p2k.rules";
DeviceBus::OpenProblem OpenProblemOf(int libusbError, const std::string& path,
                                     const std::string& node, bool claiming);
// The udev rule as shipped: beside the program when it is there, else in the source tree.
std::string ShippedRulePath();
// The commands that install the rule.
std::string RuleInstallCommands();

// "usb:BUS-PORT.PORT:IF" of a device and interface.
std::string CandidatePath(libusb_device* device, int interfaceNumber);

}  // namespace p2k::usb
