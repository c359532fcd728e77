/*
 * Turns a Status into text for people and maps driver results onto statuses. StatusKindName gives
 * each kind a short English name. StatusText adds the phone's status byte, as two hex digits, to a
 * refusal, and operator<< writes that same text to a stream. StatusOfRequest turns the result of
 * one driver request into a Status kind.
 */
#include "p2k/status.h"

#include <ostream>

namespace p2k {

const char* StatusKindName(StatusKind kind) {
  switch (kind) {
    case StatusKind::kOk: return "done";
    case StatusKind::kNoDevice: return "no phone attached";
    case StatusKind::kTimedOut: return "the phone did not answer in time";
    case StatusKind::kGone: return "the phone went away";
    case StatusKind::kDeviceError: return "the USB request failed";
    case StatusKind::kRefused: return "refused by the phone";
    case StatusKind::kMalformed: return "the phone's answer was malformed";
    case StatusKind::kPhoneFull: return "the phone is full";
    case StatusKind::kBadArgument: return "invalid request";
    case StatusKind::kNotFound: return "not found on the phone";
    case StatusKind::kNotDone: return "the phone does not hold the result";
    case StatusKind::kNotEmpty: return "the folder is not empty";
    case StatusKind::kCancelled: return "cancelled";
    case StatusKind::kLocalDisk: return "a local file could not be written";
  }
  // Reached only for a value outside the named kinds, since every enumerator above returns.
  return "unknown status";
}

std::string StatusText(Status status) {
  std::string text = StatusKindName(status.kind());
  if (status.kind() == StatusKind::kRefused) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    text += " (status 0x";
    // Each nibble indexes kHex (0..15). Example: status byte 0x81 gives 8 then 1, so "refused by
    // the phone (status 0x81)".
    text += kHex[status.phoneStatus() >> 4];
    text += kHex[status.phoneStatus() & 0x0F];
    text += ")";
  }
  return text;
}

std::ostream& operator<<(std::ostream& out, Status status) { return out << StatusText(status); }

Status StatusOfRequest(RequestResult::Status request) {
  switch (request) {
    case RequestResult::Ok: return Status::Ok();
    case RequestResult::TimedOut: return Status(StatusKind::kTimedOut);
    case RequestResult::Gone: return Status(StatusKind::kGone);
    // Failed breaks out to the device-error status below, as does any value not named here.
    case RequestResult::Failed: break;
  }
  return Status(StatusKind::kDeviceError);
}

}  // namespace p2k
