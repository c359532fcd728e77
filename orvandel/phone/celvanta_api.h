// The tuner's phone access: connection state, restart, whole-file copies to and from the phone,
// the identity texts, phone file lists and the error boxes, over the phone-access library.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvandel/phone/celvanta_functions.h"
#include "orvandel/phone/message_boxes.h"
#include "p2k/status.h"

namespace orvandel {

// Every phone file is opened with this mode, for reading as well as for writing.
inline constexpr int kPhoneOpenMode = 4;
inline constexpr size_t kPhoneFileRecordSize = 512;
inline constexpr size_t kRecordPathWidth = 504;
// Larger copies are refused (the biggest table is 7546 bytes).
inline constexpr int kMaxPhoneFileSize = 16 << 20;
// Larger lists are refused.
inline constexpr int kMaxPhoneFileRecords = 0xFFFF;

// The text of a seem field that could not be read because no phone is there.
inline constexpr std::string_view kNotAvailable = "N/A";
inline constexpr std::string_view kNotReadyMessage =
    "The phone is not ready for file transfers yet.";

// One record of a phone file list: bytes 0-3 the size (little-endian), 4-7 a word the tuner does
// not use, 8-511 the full path up to its first zero byte.
struct PhoneFileRecord {
  uint32_t size = 0;
  uint32_t second = 0;
  std::string path;
};
PhoneFileRecord DecodePhoneFileRecord(std::span<const uint8_t> record);

// The IMEI as the phone keeps it in seem 0004: the high digit of byte 1, then the low and the high
// digit of each of bytes 2-8 (15 upper-case hexadecimal digits).
std::string ImeiDigitsFromRecord(std::span<const uint8_t> record);
// The Luhn check digit of 14 decimal digits: the digits at even positions (counted from 1 at the
// left) doubled and their decimal digits summed, the odd ones added; (10 - sum mod 10) mod 10.
int LuhnCheckDigit(std::string_view digits14);

struct ImeiReading {
  bool read = false;    // the library delivered the record (else the digits come from zeros)
  std::string digits;   // the 15 digits as read, hexadecimal ones included
  std::string imei;     // the first 14 digits and their check digit; empty when `error` is set
  std::string error;    // "'A' is not a valid integer value": a hexadecimal digit among the 14
};
ImeiReading ImeiFromRecord(std::span<const uint8_t> record);

// The phone-link status a result of the phone-access library stands for (celvanta.h lists the
// codes); nullopt for the codes that are the library's own (-4, -5) and unknown ones.
std::optional<p2k::Status> StatusOfLibraryResult(int result);
// Why a call of the phone-access library failed, for a message, in the phone link's words
// ("refused by the phone", "the phone did not answer in time", "the phone is full", ...).
std::string LibraryFailureCause(int result);

// The text of an error box code (0, 2, 5): English line, "\r", Russian line; nullopt otherwise.
std::optional<std::string_view> ErrorMessageText(int code);

class CelvantaApi {
 public:
  CelvantaApi(CelvantaFunctions& library, MessageBoxes& boxes);

  // Starts the library with OnPhoneConnected as its callback; the library's result.
  int ConnectPhone();
  // Sets the connected flag (called by the library, from any thread).
  void OnPhoneConnected();
  // flag := status != 0; the flag. Status 2 (attached, not yet ready) counts as connected.
  bool IsPhoneConnected();
  // Status 1: ready for file transfers.
  bool IsPhoneReady();
  // The flag as last set, without asking the library.
  bool ConnectedFlag() const { return connected_->load(); }
  // Restarts the phone when the status is above 0.
  void RestartPhone();

  // Copies `size` bytes of a phone file into a local file. False when the status is not 1 (the
  // local file is then untouched), and when the phone cannot deliver every byte or the local
  // file cannot be written: the local file then keeps what it held before; a new one is
  // written whole or not at all. `error` receives the reason.
  bool GetPhoneFile(std::string_view phonePath, const std::filesystem::path& localPath, int size,
                    std::string* error = nullptr);
  // Replaces a phone file by a local file. The local file is read first: when it cannot be, the
  // phone file stays as it is. False (and `error`) when the local file cannot be read or the
  // phone refuses the new file. No status check: callers check first.
  bool PutPhoneFile(const std::filesystem::path& localPath, std::string_view phonePath,
                    std::string* error = nullptr);

  // Removes a phone file. False (and `error`) when the phone refuses; a file that is not there
  // may be refused too.
  bool DeletePhoneFile(std::string_view phonePath, std::string* error = nullptr);

  // "N/A" when the status is below 1. Model: 9 characters, firmware and flex: 21; zero bytes
  // inside them are kept.
  std::string ReadPhoneModel();
  std::string ReadFirmwareVersion();
  std::string ReadFlexVersion();
  // The IMEI with its check digit, read whatever the status. Throws Error("'A' is not a valid
  // integer value") when a hexadecimal digit stands among the first 14.
  std::string ReadImei();
  // The same reading with the digits as the phone holds them, for a report that shows them.
  ImeiReading ReadImeiDigits();

  // Phone files matching "/" + folder + "/" + mask, sub-folders included; negative on failure.
  int CountPhoneFiles(std::string_view folder, std::string_view mask);
  // `count` records of the preceding count; -1 on failure (records then empty).
  int ListPhoneFiles(std::vector<PhoneFileRecord>& records, int count);
  // The size of a phone file among the files of folder a with that extension; the last record
  // of that path wins; 0 when not connected or not found.
  int64_t PhoneFileSize(std::string_view fullPath, std::string_view extension);
  // The same, telling a file the phone does not have (0) from a listing that failed (nullopt,
  // with the cause in `error`).
  std::optional<int64_t> ListedFileSize(std::string_view fullPath, std::string_view extension,
                                        std::string* error = nullptr);

  // The "ERROR" box of a code (0, 2 or 5); any other code shows nothing.
  void ShowErrorMessage(int code);
  MessageBoxes& Boxes() { return boxes_; }

 private:
  // Firmware and flex: the 21 characters from byte 4 of the seem, or "N/A" when the status
  // is below 1.
  std::string ReadVersionSeem(int seem);

  CelvantaFunctions& library_;
  MessageBoxes& boxes_;
  // Shared with the library's callback, which may outlive this object.
  std::shared_ptr<std::atomic<bool>> connected_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace orvandel
