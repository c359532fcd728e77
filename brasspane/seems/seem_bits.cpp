/*
 * Parses fixed-column text addresses of seem bits and seem records. It also sets, clears or flips
 * one bit of a record on the phone by reading the record's leading bytes and writing them back
 * under a single phone lock.
 */
#include "brasspane/seems/seem_bits.h"

#include "brasspane/seems/seem_lists.h"
#include "common/text.h"

namespace brasspane {

std::optional<SeemBitAddress> ParseSeemBitAddress(std::string_view text) {
  // Sixteen characters is the shortest text that holds a bit digit. The bit field runs from index
  // 15 to at most index 22, so "0032_0001_0005_3" gives seem 0x32, record 1, offset 5 and bit 3.
  if (text.size() < 16) return std::nullopt;
  const uint32_t bit = common::ReadHexText(text.substr(15, 8));
  if (text.size() > 23 || bit > 7) return std::nullopt;
  SeemBitAddress a;
  a.seem = static_cast<uint16_t>(common::ReadHexText(text.substr(0, 4)));
  a.record = static_cast<uint16_t>(common::ReadHexText(text.substr(5, 4)));
  a.offset = static_cast<uint16_t>(common::ReadHexText(text.substr(10, 4)));
  a.bit = static_cast<uint8_t>(bit);
  return a;
}

std::optional<SeemRecordAddress> ParseSeemRecordAddress(std::string_view text) {
  // The positions of a seem file name; four hexadecimal digits always fit 16 bits.
  const std::optional<SeemRecordId> id = ParseSeemFileName(text);
  if (!id) return std::nullopt;
  return SeemRecordAddress{static_cast<uint16_t>(id->seem), static_cast<uint16_t>(id->record)};
}

p2k::Status ChangeSeemBit(p2k::PhoneLink& link, const SeemBitAddress& a, BitChange change) {
  // Offset 0xFFFF would make count wrap to 0 in 16 bits.
  if (a.offset == 0xFFFF) return p2k::Status(p2k::StatusKind::kBadArgument);
  const uint16_t count = static_cast<uint16_t>(a.offset + 1);
  auto lock = link.GetTransport().LockPhone();
  std::vector<uint8_t> answer;
  if (p2k::Status rc = link.P2kSeemRead(a.seem, a.record, 0, count, answer); !rc.ok()) return rc;
  // The answer carries one leading byte before the data, hence count + 1; the copy below skips
  // that byte.
  if (answer.size() < size_t{count} + 1)  // the record is shorter than the offset
    return p2k::Status(p2k::StatusKind::kBadArgument);
  std::vector<uint8_t> data(answer.begin() + 1, answer.begin() + 1 + count);
  const uint8_t mask = static_cast<uint8_t>(1u << a.bit);
  uint8_t& byte = data[a.offset];
  switch (change) {
    case BitChange::Set: byte = static_cast<uint8_t>(byte | mask); break;
    case BitChange::Reset: byte = static_cast<uint8_t>(byte & ~mask); break;
    case BitChange::Toggle: byte = static_cast<uint8_t>(byte ^ mask); break;
  }
  // Writes from position 0 with the same count, so record bytes after the offset are not sent.
  return link.P2kSeemWrite(a.seem, a.record, 0, count, data);
}

}  // namespace brasspane
