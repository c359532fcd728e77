// Whole-file and seem-record transfers between the phone and local files. Every caller (the
// window's transfer threads, the command-line program, batch packages) goes through these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "p2k/phone.h"
#include "p2k/sinks.h"

namespace brasspane {

// A phone entry's name as a local file name: nullopt for names that must never become one
// (empty, ".", "..", or holding "/", a NUL byte or another control byte; a phone's own file
// system has no such names, so only a damaged or hostile phone sends them).
std::optional<std::string> SafeLocalName(std::string_view phoneName);

struct ListEntry {
  std::string path;
  uint16_t attributes = 0;
  uint8_t owner = 0;
  uint32_t size = 0;
};
// The phone file's entry in the loaded file list (the last one of that path).
std::optional<ListEntry> FindListEntry(const p2k::PhoneFileList& list, std::string_view path);

// Reads a phone file whole (open with `mode`, seek to 0, read, close).
p2k::Status ReadPhoneFile(p2k::PhoneLink& link, std::string_view phonePath, uint16_t mode, uint32_t size,
                  std::vector<uint8_t>& data);
// Writes a downloaded file: atomically, so a failure leaves the old file as it was.
bool WriteLocalFile(const std::filesystem::path& file, std::span<const uint8_t> data,
                    std::string* error = nullptr);
// Reads a local file whole for an upload; nullopt (and `error`) when it cannot be read or holds
// more than a phone file may (p2k::kMaxPhoneFileSize).
std::optional<std::vector<uint8_t>> ReadLocalFile(const std::filesystem::path& file,
                                                  std::string* error = nullptr);

// Writes `data` to the phone file with open mode 4. On success the status bar is refreshed and
// the file enters the cached list with owner 0x07 and attribute word 0x0004; a failed upload
// adds nothing.
p2k::Status WritePhoneFile(p2k::PhoneLink& link, std::string_view phonePath,
                           std::span<const uint8_t> data, p2k::StatusSink& status,
                           bool quiet = false);

// Seem records: the record's bytes without the phone's status byte.
p2k::Status ReadSeemRecord(p2k::PhoneLink& link, uint16_t seem, uint16_t record,
                           std::vector<uint8_t>& data);
// Writes a record at its current length: a longer file is cut, a shorter one keeps the record's
// own bytes after its end.
p2k::Status WriteSeemRecord(p2k::PhoneLink& link, uint16_t seem, uint16_t record,
                            std::span<const uint8_t> data);

}  // namespace brasspane
