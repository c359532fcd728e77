// The --device option of every program (and P2K_DEVICE of the tuner's library):
//   usb            a real phone through libusb (the default)
//   virtual:DIR    the virtual phone stored in DIR
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "p2k/bus.h"
#include "p2k/clock.h"

namespace p2k {

struct DeviceSpec {
  enum Kind { Usb, Virtual } kind = Usb;
  std::filesystem::path folder;  // Virtual only
};

// nullopt (and `error`) for anything else.
std::optional<DeviceSpec> ParseDeviceSpec(std::string_view text, std::string* error = nullptr);

// The bus for a device: the USB bus, or a virtual bus holding the one virtual phone (whose
// answers are timed by `phoneClock`). nullptr (and `error`) when the virtual phone cannot be
// opened.
std::unique_ptr<DeviceBus> MakeBus(const DeviceSpec& spec, std::string* error = nullptr,
                                   Clock& phoneClock = SystemClock());

}  // namespace p2k
