/*
 * Maps a seems-pane row name to a seem and an optional record, and reads either that one record or
 * the records of a whole seem into named files.
 */
#include "brasspane/transfers/seem_transfer.h"

#include "brasspane/seems/seem_lists.h"
#include "brasspane/transfers/file_transfer.h"
#include "common/text.h"

namespace brasspane {

std::optional<SeemItem> SeemItemOf(std::string_view name) {
  // A four-character name is taken as a whole seem, its text read as hexadecimal, with no record
  // set.
  if (name.size() == 4) return SeemItem{static_cast<uint16_t>(common::ReadHexText(name)), {}};
  auto id = ParseSeemFileName(name);
  if (!id) return std::nullopt;
  return SeemItem{static_cast<uint16_t>(id->seem), static_cast<uint16_t>(id->record)};
}

p2k::Status ReadSeemItem(p2k::PhoneLink& link, const SeemItem& item,
                         std::vector<SeemRecordFile>& out) {
  out.clear();
  if (item.record) {
    SeemRecordFile file{SeemFileName(item.seem, *item.record), {}};
    if (p2k::Status rc = ReadSeemRecord(link, item.seem, *item.record, file.bytes); !rc.ok())
      return rc;
    out.push_back(std::move(file));
    return p2k::Status::Ok();
  }
  // The lock covers every read of the seem, and the quiet scope keeps the expected failing probe
  // out of the log.
  auto lock = link.GetTransport().LockPhone();
  p2k::QuietScope quiet(link.Log());
  p2k::Status first;
  for (uint16_t record = 1; record <= kMaxWholeSeemRecords; ++record) {
    SeemRecordFile file{SeemFileName(item.seem, record), {}};
    if (p2k::Status rc = ReadSeemRecord(link, item.seem, record, file.bytes); !rc.ok()) {
      // Only a failure on record 1 is reported; a later failure just ends the seem.
      if (record == 1) first = rc;
      break;
    }
    out.push_back(std::move(file));
    std::vector<uint8_t> probe;
    // Example: records 1 and 2 read, and the probe of record 3 fails, so two files and Ok are
    // returned.
    if (!link.P2kSeemRead(item.seem, static_cast<uint16_t>(record + 1), 0, 1, probe).ok()) break;
  }
  return out.empty() ? first : p2k::Status::Ok();
}

}  // namespace brasspane
