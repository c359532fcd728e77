// A phone's test-command interface over libusb. The four driver requests map to USB transfers:
//   interface name  -> the interface's string descriptor
//   control frames  -> control transfers, the setup packet taken from the frame (writes send the
//                      data stage that follows it; reads return the answer after 4 driver bytes)
//   P2k05 write     -> a bulk OUT transfer of the frame
//   P2k05 read      -> a bulk IN transfer, returned after 4 driver bytes
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "p2k/device.h"

namespace p2k::usb {

// The libusb calls the device makes, so that tests can stand in for the bus. Results follow
// libusb: a byte count or 0 on success, a negative LIBUSB_ERROR_* code on failure.
class UsbOps {
 public:
  virtual ~UsbOps() = default;
  virtual int Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                      uint8_t* data, uint16_t length, unsigned timeoutMs) = 0;
  virtual int Bulk(uint8_t endpoint, uint8_t* data, int length, int* transferred,
                   unsigned timeoutMs) = 0;
  virtual int StringDescriptor(uint8_t index, uint8_t* data, int length) = 0;
};

class UsbDevice final : public P2kDevice {
 public:
  UsbDevice(std::unique_ptr<UsbOps> ops, uint8_t interfaceString, uint8_t bulkIn,
            uint8_t bulkOut, std::string description);
  RequestResult Request(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output,
                        int waitMs) override;
  std::string Describe() const override { return description_; }

 private:
  static RequestResult::Status StatusOf(int libusbError);
  std::mutex mutex_;
  std::unique_ptr<UsbOps> ops_;
  const uint8_t interfaceString_, bulkIn_, bulkOut_;
  const std::string description_;
};

}  // namespace p2k::usb
