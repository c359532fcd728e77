// The outcome of a phone operation, as a value that code decides on. Log lines still tell
// people what happened; callers and tests look at the status.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "p2k/device.h"

namespace p2k {

enum class StatusKind : uint8_t {
  kOk,
  kNoDevice,     // no phone is attached
  kTimedOut,     // the phone did not answer within the wait limit
  kGone,         // the phone went away (unplugged, restarting)
  kDeviceError,  // the driver or the bus reported an error
  kRefused,      // the phone answered with a refusal; phoneStatus() holds its status byte
  kMalformed,    // the answer did not parse, or was shorter than it says
  kPhoneFull,    // the phone has no room for the data
  kBadArgument,  // the request cannot be made (empty or too long path, bad length)
  kNotFound,     // the phone does not hold the named file or folder
  kNotDone,      // the phone took the request, but does not hold its result
  kNotEmpty,     // the folder holds files
  kCancelled,    // stopped: the person cancelled, or the program is closing
  kLocalDisk,    // a local file the step depends on could not be written
};

class [[nodiscard]] Status {
 public:
  constexpr Status() = default;
  constexpr explicit Status(StatusKind kind, uint8_t phoneStatus = 0)
      : kind_(kind), phoneStatus_(phoneStatus) {}

  static constexpr Status Ok() { return Status(); }
  static constexpr Status Refused(uint8_t phoneStatus) {
    return Status(StatusKind::kRefused, phoneStatus);
  }

  constexpr StatusKind kind() const { return kind_; }
  constexpr bool ok() const { return kind_ == StatusKind::kOk; }
  // The phone's status byte of a refusal (0 for other kinds).
  constexpr uint8_t phoneStatus() const { return phoneStatus_; }

  constexpr bool operator==(const Status&) const = default;

 private:
  StatusKind kind_ = StatusKind::kOk;
  uint8_t phoneStatus_ = 0;
};

// A short English name of the kind ("timed out", "refused by the phone").
const char* StatusKindName(StatusKind kind);
// The status as a text for a message: the kind's name, and the status byte of a refusal
// ("refused by the phone (status 0x81)").
std::string StatusText(Status status);
// For test output and logs: StatusText.
std::ostream& operator<<(std::ostream& out, Status status);
// The status of a failed driver request (Ok stays Ok).
Status StatusOfRequest(RequestResult::Status request);

}  // namespace p2k
