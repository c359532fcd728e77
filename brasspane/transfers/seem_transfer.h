// Seem records to and from ".seem" files: what a seems-pane row stands for, and the reads that
// fetch one record or every record of a seem.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "p2k/phone.h"

namespace brasspane {

// A row of the seems pane: a seem ("0032", four characters: all its records) or one record
// ("0032_0001.seem").
struct SeemItem {
  uint16_t seem = 0;
  std::optional<uint16_t> record;  // empty: the whole seem
};
// nullopt for a row that names neither (such as "..").
std::optional<SeemItem> SeemItemOf(std::string_view name);

// One record as a local file: its name SSSS_RRRR.seem and the record's bytes without the phone's
// status byte.
struct SeemRecordFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// The most records a whole seem is read for (the records listing stops there too).
inline constexpr uint16_t kMaxWholeSeemRecords = 255;

// Reads what `item` names. One record: that record (-1 when the read fails). A whole seem:
// records 1, 2, ... each read whole, each followed by a one-byte probe of the next record; the
// first failing probe (or read) ends the seem, so the phone's log of those reads is kept quiet.
// 0 when at least the first record was read.
p2k::Status ReadSeemItem(p2k::PhoneLink& link, const SeemItem& item, std::vector<SeemRecordFile>& out);

}  // namespace brasspane
