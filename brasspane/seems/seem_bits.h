// Single bits of seem records, addressed as text: "SSSS_RRRR_OOOO_B" (seem, record, byte offset
// in the record's data, bit 0-7), and whole records as "SSSS_RRRR". Used by batch packages and the
// command-line program.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "p2k/phone.h"

namespace brasspane {

struct SeemBitAddress {
  uint16_t seem = 0, record = 0, offset = 0;
  uint8_t bit = 0;  // 0 = value 0x01 ... 7 = value 0x80
  bool operator==(const SeemBitAddress&) const = default;
};
struct SeemRecordAddress {
  uint16_t seem = 0, record = 0;
  bool operator==(const SeemRecordAddress&) const = default;
};

// Fixed columns counted from 1: seem 1-4, record 6-9, offset 11-14, bit from 16 to the end;
// columns 5, 10 and 15 separate (any character). Every field is hexadecimal in either case, read
// by the program's hexadecimal rule. nullopt when the text is too short for its fields or the bit
// is not 0-7.
std::optional<SeemBitAddress> ParseSeemBitAddress(std::string_view text);
// Seem 1-4, record 6-9.
std::optional<SeemRecordAddress> ParseSeemRecordAddress(std::string_view text);

enum class BitChange { Set, Reset, Toggle };

// Reads the first offset + 1 bytes of the record, changes the bit in the last of them and writes
// those bytes back. 0 on success; a failed read writes nothing.
p2k::Status ChangeSeemBit(p2k::PhoneLink& link, const SeemBitAddress& address, BitChange change);

}  // namespace brasspane
