// A phone's test-command interface as the driver exposes it: four requests with wait limits.
// Backends: the USB backend (libusb) and the virtual phone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace p2k {

enum RequestCode : uint32_t {
  kRequestInterfaceName = 0x80002010,  // input: selector 0x0102 LE; output: count + UTF-16 units
  kRequestControl = 0x80002014,        // a setup packet frame (write or read by its direction bit)
  kRequestP2k05Write = 0x80002018,     // a P2k05 request frame
  kRequestP2k05Read = 0x8000201C,      // the P2k05 poll frame; answers with the queued answer
};

struct RequestResult {
  enum Status {
    Ok,        // completed; `returned` bytes of output were filled
    TimedOut,  // did not complete within the wait limit
    Failed,    // completed with an error
    Gone,      // the device is no longer there (unplugged, restarting)
  };
  Status status = Failed;
  size_t returned = 0;
  bool ok() const { return status == Ok; }
};

class P2kDevice {
 public:
  virtual ~P2kDevice() = default;
  // One driver request. For reading requests the output begins with the driver's own 4 bytes.
  virtual RequestResult Request(uint32_t code, std::span<const uint8_t> input,
                                std::span<uint8_t> output, int waitMs) = 0;
  // A short description for logs ("usb 1-2 if 8", "virtual /path").
  virtual std::string Describe() const = 0;
  // Ends a request in flight soon (as timed out) and makes every later request fail at once:
  // the device is being let go (the program closes). Any thread may call it.
  virtual void Interrupt() {}
};

}  // namespace p2k
