/*
 * Turns the driver's request codes into libusb transfers made through a UsbOps object, so the bus
 * can be stood in for by tests. Request holds the mutex for the whole transfer, so only one
 * request runs on a device at a time. Answers that return data begin with a 4-byte little-endian
 * count of the bytes that follow. StatusOf converts negative libusb codes into request statuses.
 */
#include "p2k/usb/usb_device.h"

#include <libusb.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "p2k/codec.h"

namespace p2k::usb {

UsbDevice::UsbDevice(std::unique_ptr<UsbOps> ops, uint8_t interfaceString, uint8_t bulkIn,
                     uint8_t bulkOut, std::string description)
    : ops_(std::move(ops)),
      interfaceString_(interfaceString),
      bulkIn_(bulkIn),
      bulkOut_(bulkOut),
      description_(std::move(description)) {}

// A timeout becomes TimedOut and a vanished device becomes Gone; any other negative code, such as
// a stall, becomes Failed.
RequestResult::Status UsbDevice::StatusOf(int error) {
  switch (error) {
    case LIBUSB_ERROR_TIMEOUT:
      return RequestResult::TimedOut;
    case LIBUSB_ERROR_NO_DEVICE:
      return RequestResult::Gone;
    default:
      return RequestResult::Failed;
  }
}

RequestResult UsbDevice::Request(uint32_t code, std::span<const uint8_t> input,
                                 std::span<uint8_t> output, int waitMs) {
  std::lock_guard lock(mutex_);
  // libusb waits without limit on a timeout of 0, so a wait of 0 or less becomes 1 ms.
  const unsigned timeout = static_cast<unsigned>(std::max(waitMs, 1));
  switch (code) {
    case kRequestInterfaceName: {
      if (output.size() < 4) return {RequestResult::Failed, 0};
      uint8_t desc[256] = {};
      const int n = interfaceString_ ? ops_->StringDescriptor(interfaceString_, desc, sizeof desc)
                                     : 0;
      if (n < 0) return {StatusOf(n), 0};
      // Byte 0 of a string descriptor is its length and UTF-16LE units start at byte 2. For
      // example, n = 20 and desc[0] = 20 give (20 - 2) / 2 = 9 units.
      size_t units = n >= 2 ? static_cast<size_t>(std::min<int>(n, desc[0]) - 2) / 2 : 0;
      // Clipped to the room after the count: a 12-byte output holds (12 - 4) / 2 = 4 units.
      units = std::min(units, (output.size() - 4) / 2);
      PutLe32(output.data(), static_cast<uint32_t>(units));
      std::memcpy(output.data() + 4, desc + 2, units * 2);
      return {RequestResult::Ok, 4 + units * 2};
    }
    case kRequestControl: {
      // The frame starts with the 8-byte setup packet: type, request, then little-endian value,
      // index and length.
      if (input.size() < 8) return {RequestResult::Failed, 0};
      const uint8_t type = input[0], request = input[1];
      const uint16_t value = GetLe16(input.data() + 2);
      const uint16_t index = GetLe16(input.data() + 4);
      const uint16_t length = GetLe16(input.data() + 6);
      if (type & 0x80) {  // device to host: the answer follows the driver's 4 bytes
        if (output.size() < 4u + length) return {RequestResult::Failed, 0};
        const int n = ops_->Control(type, request, value, index, output.data() + 4, length,
                                    timeout);
        if (n < 0) return {StatusOf(n), 0};
        PutLe32(output.data(), static_cast<uint32_t>(n));
        return {RequestResult::Ok, 4 + static_cast<size_t>(n)};
      }
      // A host-to-device frame must carry its wLength data bytes after the setup packet.
      if (input.size() < 8u + length) return {RequestResult::Failed, 0};
      // Copied because Control takes a writable buffer while the input is const.
      std::vector<uint8_t> data(input.begin() + 8, input.begin() + 8 + length);
      const int n = ops_->Control(type, request, value, index, data.data(), length, timeout);
      if (n < 0) return {StatusOf(n), 0};
      return {RequestResult::Ok, 0};
    }
    case kRequestP2k05Write: {
      if (!bulkOut_) return {RequestResult::Failed, 0};  // no bulk endpoints: not a P2k05 phone
      std::vector<uint8_t> frame(input.begin(), input.end());
      int sent = 0;
      const int rc = ops_->Bulk(bulkOut_, frame.data(), static_cast<int>(frame.size()), &sent,
                                timeout);
      if (rc < 0) return {StatusOf(rc), 0};
      // A partial write fails the request instead of leaving the phone with a cut frame.
      if (sent != static_cast<int>(frame.size())) return {RequestResult::Failed, 0};
      return {RequestResult::Ok, 0};
    }
    case kRequestP2k05Read: {
      if (!bulkIn_ || output.size() < 4) return {RequestResult::Failed, 0};
      int got = 0;
      // The read never asks for more than fits after the count and within kDriverAnswerMax.
      const int room = static_cast<int>(std::min<size_t>(output.size() - 4, kDriverAnswerMax - 4));
      const int rc = ops_->Bulk(bulkIn_, output.data() + 4, room, &got, timeout);
      if (rc < 0) return {StatusOf(rc), 0};
      PutLe32(output.data(), static_cast<uint32_t>(got));
      return {RequestResult::Ok, 4 + static_cast<size_t>(got)};
    }
    default:
      return {RequestResult::Failed, 0};
  }
}

}  // namespace p2k::usb
