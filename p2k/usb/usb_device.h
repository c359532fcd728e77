// A phone's test-command interface over libusb. The four driver requests map to USB transfers:
//   interface name  -> the interface's string descriptor (in the device's first language)
//   control frames  -> control transfers, the setup packet taken from the frame (writes send the
//                      data stage that follows it; reads return the answer after 4 driver bytes)
//   P2k05 write     -> a bulk OUT transfer of the frame
//   P2k05 read      -> a bulk IN transfer, returned after 4 driver bytes
//
// What the P2k05 mapping assumes, and what happens when a phone does otherwise:
//   - Each frame is one bulk transfer: a request goes out whole on the interface's bulk OUT
//     endpoint (libusb splits it into packets; a short last packet ends it), and an answer is
//     whatever one bulk IN transfer of up to 4097 bytes brings. A write that sends fewer bytes
//     than the frame fails the request.
//   - The poll frame (02 00 10 00 00) is not sent to the phone: it stands for the driver's read
//     request, which here is the bulk IN transfer itself. It waits for the phone's answer up to
//     the request's wait limit; no answer by then is a timeout, as with the driver.
//   - An empty read (a zero-length packet) is an answer of no bytes: it is handed on, and the
//     transport judges it malformed (its first byte is not 0x80 or 0x82) instead of waiting on.
//   - An interface without bulk endpoints is not a P2k05 phone: P2k05 requests fail at once,
//     without a transfer, so the command-set probe at attachment falls back to the standard
//     framing without delay.
//   - A stalled endpoint fails the request; a device gone fails it with "gone".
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
  // Ends the transfer in flight (LIBUSB_ERROR_TIMEOUT) and every later one at once.
  virtual void Interrupt() {}
};

class UsbDevice final : public P2kDevice {
 public:
  UsbDevice(std::unique_ptr<UsbOps> ops, uint8_t interfaceString, uint8_t bulkIn,
            uint8_t bulkOut, std::string description);
  RequestResult Request(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output,
                        int waitMs) override;
  std::string Describe() const override { return description_; }
  void Interrupt() override { ops_->Interrupt(); }

 private:
  static RequestResult::Status StatusOf(int libusbError);
  std::mutex mutex_;
  std::unique_ptr<UsbOps> ops_;
  const uint8_t interfaceString_, bulkIn_, bulkOut_;
  const std::string description_;
};

}  // namespace p2k::usb
