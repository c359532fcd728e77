/*
 * Wraps the phone-access library behind CelvantaApi: file transfer, file listing, seem reads for
 * the model, versions and IMEI, and connection state. Free helpers decode raw library records and
 * turn the library's negative result codes into status kinds or readable causes, which the methods
 * fold into their error texts. Connection state is a shared atomic flag: the Init callback and
 * OnPhoneConnected set it, and IsPhoneConnected overwrites it from GetStatus. Phone paths pass
 * through LibraryPath before reaching the library, and failures are reported through an optional
 * error string.
 */
#include "orvandel/phone/celvanta_api.h"

#include <algorithm>
#include <cstring>

#include "common/files.h"
#include "common/text.h"
#include "orvandel/tables/error.h"
#include "p2k/codec.h"
#include "p2k/status.h"

namespace orvandel {
namespace {

// Seem numbers handed to SeemRead; each Read method below names the one it reads.
constexpr int kSeemModel = 279;
constexpr int kSeemFirmware = 722;
constexpr int kSeemFlex = 723;
constexpr int kSeemImei = 4;

// Indexed by one nibble (0–15), so a nibble above 9 becomes a letter that ImeiFromRecord rejects.
constexpr char kHex[] = "0123456789ABCDEF";

// A null pointer means the caller does not want the text, and the message is dropped.
void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// A phone path for the library: zero bytes inside would cut it short.
std::optional<std::string> LibraryPath(std::string_view path) {
  // An empty path is refused too; the copy returned is what c_str() hands to the library.
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(path);
}

}  // namespace

// A record shorter than kPhoneFileRecordSize gives a default record. Layout: a little-endian size
// at byte 0, `second` at byte 4, then the path from byte 8, kRecordPathWidth bytes wide.
PhoneFileRecord DecodePhoneFileRecord(std::span<const uint8_t> record) {
  PhoneFileRecord out;
  if (record.size() < kPhoneFileRecordSize) return out;
  out.size = p2k::GetLe32(record.data());
  out.second = p2k::GetLe32(record.data() + 4);
  out.path = common::FieldText(record.data() + 8, kRecordPathWidth);
  return out;
}

// Byte 0 is skipped; the high nibble of byte 1 is the first digit, then bytes 2 to 8 each give
// their low nibble and then their high nibble, 1 + 7 × 2 = 15 digits. For example, byte 0x21 gives
// "12".
std::string ImeiDigitsFromRecord(std::span<const uint8_t> record) {
  std::string digits;
  if (record.size() < 9) return digits;
  digits += kHex[record[1] >> 4];
  for (size_t i = 2; i <= 8; ++i) {
    digits += kHex[record[i] & 0x0F];
    digits += kHex[record[i] >> 4];
  }
  return digits;
}

// Digits at odd indices are doubled, and a doubled value above 9 becomes its digit sum (7 → 14 →
// 5). The result brings the sum to a multiple of ten: a sum of 67 gives 3, and 70 gives 0. Every
// character is assumed to be '0'–'9'.
int LuhnCheckDigit(std::string_view digits14) {
  int sum = 0;
  for (size_t i = 0; i < digits14.size(); ++i) {
    int v = digits14[i] - '0';
    if (i % 2 == 1) {  // positions 2, 4, ..., 14 counted from 1
      v *= 2;
      v = v / 10 + v % 10;
    }
    sum += v;
  }
  return (10 - sum % 10) % 10;
}

ImeiReading ImeiFromRecord(std::span<const uint8_t> record) {
  ImeiReading out;
  out.digits = ImeiDigitsFromRecord(record);
  // A short record gives empty digits, so the function returns with imei and error left as they
  // were.
  if (out.digits.size() != 15) return out;
  const std::string_view first14 = std::string_view(out.digits).substr(0, 14);
  for (char c : first14) {
    if (c < '0' || c > '9') {
      out.error = std::string("'") + c + "' is not a valid integer value";
      return out;
    }
  }
  // The 15th digit read from the phone is dropped and replaced by the computed check digit.
  out.imei = std::string(first14) + static_cast<char>('0' + LuhnCheckDigit(first14));
  return out;
}

// Only these eight negative codes name a status kind; -4, -5, other values and non-negatives give
// nullopt.
std::optional<p2k::Status> StatusOfLibraryResult(int result) {
  using p2k::StatusKind;
  switch (result) {
    case -1: return p2k::Status(StatusKind::kRefused);
    case -2: return p2k::Status(StatusKind::kBadArgument);
    case -3: return p2k::Status(StatusKind::kNoDevice);
    case -6: return p2k::Status(StatusKind::kTimedOut);
    case -7: return p2k::Status(StatusKind::kMalformed);
    case -8: return p2k::Status(StatusKind::kPhoneFull);
    case -9: return p2k::Status(StatusKind::kNotFound);
    case -10: return p2k::Status(StatusKind::kDeviceError);
    default: return std::nullopt;
  }
}

std::string LibraryFailureCause(int result) {
  // The library does not pass the phone's status byte on: a refusal is named without one.
  if (const std::optional<p2k::Status> status = StatusOfLibraryResult(result))
    return p2k::StatusKindName(status->kind());
  // Codes without a status kind: -4 and -5 have their own text, and any other value, positive ones
  // included, is shown as a number.
  switch (result) {
    case -4: return "the phone's device cannot be used";
    case -5: return "another part of the program has a phone file open";
    default: return "the phone-access library failed (" + std::to_string(result) + ")";
  }
}

std::optional<std::string_view> ErrorMessageText(int code) {
  // Each message holds two texts joined by '\r'; any other code has none, so ShowErrorMessage
  // shows nothing for it.
  switch (code) {
    case 0: return "Phone not connected\rТелефон не подключен";
    case 2: return "No data to save or file corrupt\rНет данных для сохранения или неверный файл";
    case 5: return "Not connected or no-compatible phone\rНет подключения или несовместимый тип";
    default: return std::nullopt;
  }
}

CelvantaApi::CelvantaApi(CelvantaFunctions& library, MessageBoxes& boxes)
    : library_(library), boxes_(boxes) {}

int CelvantaApi::ConnectPhone() {
  // The callback holds its own shared_ptr to the flag, so the flag outlives this object if the
  // library calls back late.
  std::shared_ptr<std::atomic<bool>> flag = connected_;
  return library_.Init([flag] { *flag = true; });
}

void CelvantaApi::OnPhoneConnected() { *connected_ = true; }

bool CelvantaApi::IsPhoneConnected() {
  *connected_ = library_.GetStatus() != 0;
  return *connected_;
}

bool CelvantaApi::IsPhoneReady() { return library_.GetStatus() == 1; }

void CelvantaApi::RestartPhone() {
  if (library_.GetStatus() > 0) library_.Restart();
}

bool CelvantaApi::GetPhoneFile(std::string_view phonePath, const std::filesystem::path& localPath,
                               int size, std::string* error) {
  // Only status 1 lets a read start; other non-zero statuses still count as connected.
  if (library_.GetStatus() != 1) {
    SetError(error, std::string(kNotReadyMessage));
    return false;
  }
  const auto path = LibraryPath(phonePath);
  // The size is bounded to 1..kMaxPhoneFileSize, so the buffer and size - 1 stay in range.
  if (!path || size < 1 || size > kMaxPhoneFileSize) {
    SetError(error, "Cannot read " + std::string(phonePath) + " from the phone.");
    return false;
  }
  if (const int opened = library_.FileCreate(path->c_str(), kPhoneOpenMode); opened < 0) {
    SetError(error, "Cannot open " + *path + " on the phone: " + LibraryFailureCause(opened) + ".");
    return false;
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(size), 0);
  const int read = library_.FileRead(buffer.data(), size - 1, size);
  // Closed whether or not the read succeeded, so a failed read never leaves the phone file open.
  library_.FileClose();
  // Nothing is written from a read that failed: zeros or a part would pass for the table.
  if (read < 0) {
    SetError(error, "Cannot read " + *path + " from the phone: " + LibraryFailureCause(read) + ".");
    return false;
  }
  std::string reason;
  if (!common::WriteFileAtomically(localPath, std::span<const uint8_t>(buffer), &reason)) {
    SetError(error, CannotCreateMessage(localPath.string(), reason));
    return false;
  }
  return true;
}

bool CelvantaApi::PutPhoneFile(const std::filesystem::path& localPath, std::string_view phonePath,
                               std::string* error) {
  // The local file first: a file that cannot be read must not cost the phone its own.
  std::string reason;
  auto bytes = common::ReadWholeFile(localPath, kMaxPhoneFileSize, &reason);
  if (!bytes) {
    SetError(error, CannotOpenMessage(localPath.string(), reason));
    return false;
  }
  const auto path = LibraryPath(phonePath);
  if (!path) {
    SetError(error, "Cannot write " + std::string(phonePath) + " to the phone.");
    return false;
  }
  const int size = static_cast<int>(bytes->size());
  bytes->push_back(0);  // the library's buffers hold one byte more than the count says
  library_.FileDelete(path->c_str());  // a file that is not there is no failure
  if (const int opened = library_.FileCreate(path->c_str(), kPhoneOpenMode); opened < 0) {
    SetError(error, "Cannot open " + *path + " on the phone: " + LibraryFailureCause(opened) + ".");
    return false;
  }
  // The close result is checked as well; when both fail, the write's code is the one reported.
  const int written = library_.FileWrite(bytes->data(), size, size - 1);
  const int closed = library_.FileClose();
  if (written < 0 || closed < 0) {
    SetError(error, "Cannot write " + *path + " to the phone: " +
                        LibraryFailureCause(written < 0 ? written : closed) + ".");
    return false;
  }
  return true;
}

bool CelvantaApi::DeletePhoneFile(std::string_view phonePath, std::string* error) {
  const auto path = LibraryPath(phonePath);
  if (!path) {
    SetError(error, "Cannot delete " + std::string(phonePath) + " on the phone.");
    return false;
  }
  if (const int deleted = library_.FileDelete(path->c_str()); deleted < 0) {
    SetError(error, "Cannot delete " + *path + " on the phone: " + LibraryFailureCause(deleted) + ".");
    return false;
  }
  return true;
}

std::string CelvantaApi::ReadPhoneModel() {
  if (library_.GetStatus() < 1) return std::string(kNotAvailable);
  uint8_t buffer[18] = {};
  library_.SeemRead(kSeemModel, 1, 1, 17, buffer);
  std::string text;
  // Only the even bytes 0, 2, …, 16 are kept, giving nine characters; the odd bytes are skipped.
  for (size_t i = 0; i <= 16; i += 2) text += static_cast<char>(buffer[i]);
  return text;
}

std::string CelvantaApi::ReadFirmwareVersion() { return ReadVersionSeem(kSeemFirmware); }

std::string CelvantaApi::ReadFlexVersion() { return ReadVersionSeem(kSeemFlex); }

std::string CelvantaApi::ReadVersionSeem(int seem) {
  if (library_.GetStatus() < 1) return std::string(kNotAvailable);
  uint8_t buffer[25] = {};
  library_.SeemRead(seem, 1, 0, 24, buffer);
  // Always 21 bytes from offset 4, zero bytes included, so the text length never varies.
  return std::string(reinterpret_cast<const char*>(buffer) + 4, 21);
}

ImeiReading CelvantaApi::ReadImeiDigits() {
  uint8_t buffer[9] = {};
  // `read` records only whether SeemRead succeeded. The buffer is decoded either way, and an
  // untouched zero buffer decodes to fifteen zero digits and an imei of fifteen zeros.
  const bool read = library_.SeemRead(kSeemImei, 1, 0, 8, buffer) >= 0;
  ImeiReading out = ImeiFromRecord(buffer);
  out.read = read;
  return out;
}

std::string CelvantaApi::ReadImei() {
  ImeiReading reading = ReadImeiDigits();
  // Throws only for a non-decimal digit; a short reading returns an empty imei.
  if (!reading.error.empty()) throw Error(reading.error);
  return reading.imei;
}

int CelvantaApi::CountPhoneFiles(std::string_view folder, std::string_view mask) {
  const auto pattern = LibraryPath("/" + std::string(folder) + "/" + std::string(mask));
  if (!pattern) return -1;
  return library_.FileCountEx(pattern->c_str());
}

int CelvantaApi::ListPhoneFiles(std::vector<PhoneFileRecord>& records, int count) {
  records.clear();
  if (count < 0 || count > kMaxPhoneFileRecords) return -1;
  // Zeroed first: records the library leaves alone read as empty.
  std::vector<uint8_t> raw(std::max<size_t>(static_cast<size_t>(count) * kPhoneFileRecordSize, 1), 0);
  const int result = library_.FileList(raw.data(), count);
  // Only -1 counts as failure; the records are still decoded from `count`, and any other result is
  // returned as is.
  if (result == -1) return -1;
  records.reserve(static_cast<size_t>(count));
  for (size_t i = 0; i < static_cast<size_t>(count); ++i)
    records.push_back(DecodePhoneFileRecord(
        std::span<const uint8_t>(raw).subspan(i * kPhoneFileRecordSize, kPhoneFileRecordSize)));
  return result;
}

std::optional<int64_t> CelvantaApi::ListedFileSize(std::string_view fullPath,
                                                   std::string_view extension, std::string* error) {
  if (!IsPhoneConnected()) {
    SetError(error, "no phone is connected");
    return std::nullopt;
  }
  const int count = CountPhoneFiles("a", "*." + std::string(extension));
  if (count < 0) {
    SetError(error, "the phone's files cannot be listed: " + LibraryFailureCause(count));
    return std::nullopt;
  }
  // Nothing to list, so no FileList call; a file never listed also gives 0.
  if (count == 0) return 0;
  std::vector<PhoneFileRecord> records;
  if (ListPhoneFiles(records, count) == -1) {
    SetError(error, "the phone's files cannot be listed");
    return std::nullopt;
  }
  int64_t size = 0;
  // The last record whose path matches wins; no match leaves the size at 0.
  for (const PhoneFileRecord& record : records)
    if (record.path == fullPath) size = record.size;
  return size;
}

// Same lookup as ListedFileSize, but every failure, including no phone, collapses to 0.
int64_t CelvantaApi::PhoneFileSize(std::string_view fullPath, std::string_view extension) {
  if (!IsPhoneConnected()) return 0;
  const int count = CountPhoneFiles("a", "*." + std::string(extension));
  if (count <= 0) return 0;
  std::vector<PhoneFileRecord> records;
  if (ListPhoneFiles(records, count) == -1) return 0;
  int64_t size = 0;
  for (const PhoneFileRecord& record : records)
    if (record.path == fullPath) size = record.size;
  return size;
}

void CelvantaApi::ShowErrorMessage(int code) {
  if (auto text = ErrorMessageText(code)) boxes_.ShowInformation("ERROR", std::string(*text));
}

}  // namespace orvandel
