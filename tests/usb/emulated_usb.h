// The emulated USB bus of a USB test program: made at first use (before the program's first
// libusb_init) and ended after the last test, while the test's temporary folder, which holds
// its testbed, still exists.
#pragma once

#include <gtest/gtest.h>

#include "p2k/virtual/usb_emulation.h"

namespace testsupport {

inline p2k::virt::UsbEmulation*& EmulatedUsbSlot() {
  static p2k::virt::UsbEmulation* usb = nullptr;
  return usb;
}

class EmulatedUsbEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    delete EmulatedUsbSlot();
    EmulatedUsbSlot() = nullptr;
  }
};

inline p2k::virt::UsbEmulation& Usb() {
  if (!EmulatedUsbSlot()) {
    EmulatedUsbSlot() = new p2k::virt::UsbEmulation;
    ::testing::AddGlobalTestEnvironment(new EmulatedUsbEnvironment);
  }
  return *EmulatedUsbSlot();
}

}  // namespace testsupport
