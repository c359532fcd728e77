/*
 * Turns the device option text into a DeviceSpec and builds the bus for it: the USB bus, or a
 * virtual bus holding the one virtual phone opened from the spec's folder.
 */
#include "p2k/device_spec.h"

#include "p2k/usb/usb_bus.h"
#include "p2k/virtual/virtual_bus.h"

namespace p2k {

std::optional<DeviceSpec> ParseDeviceSpec(std::string_view text, std::string* error) {
  if (text.empty() || text == "usb") return DeviceSpec{DeviceSpec::Usb, {}};
  constexpr std::string_view kVirtual = "virtual:";
  // At least one character must follow the prefix, so "virtual:" alone falls through to the error.
  if (text.substr(0, kVirtual.size()) == kVirtual && text.size() > kVirtual.size()) {
    std::error_code ec;
    auto folder = std::filesystem::absolute(std::filesystem::path(text.substr(kVirtual.size())), ec);
    // When the folder cannot be made absolute, the text after the prefix is kept as given.
    return DeviceSpec{DeviceSpec::Virtual, ec ? std::filesystem::path(text.substr(kVirtual.size()))
                                              : folder.lexically_normal()};
  }
  if (error) *error = "unknown device \"" + std::string(text) + "\" (use usb or virtual:DIR)";
  return std::nullopt;
}

std::unique_ptr<DeviceBus> MakeBus(const DeviceSpec& spec, std::string* error, Clock& phoneClock) {
  if (spec.kind == DeviceSpec::Usb) return std::make_unique<usb::UsbBus>();
  auto phone = virt::VirtualPhone::Open(spec.folder, error, phoneClock);
  if (!phone) return nullptr;
  auto bus = std::make_unique<virt::VirtualBus>();
  bus->AddPhone(phone);
  return bus;
}

}  // namespace p2k
