/*
 * Loads the seem functions database into rows and builds a table of distinct (seem, record) pairs
 * for the rows that address a bit. ReadCopies fills each pair with an original and an editable
 * copy from the phone. TestSeemBit and ToggleSeemBit work only on the copies, Changes compares
 * each copy with its original, and WriteCopies sends only the differing ones. LoadDatabase clears
 * the loaded flag, so ReadCopies must run again before any row can be toggled.
 */
#include "brasspane/seems/seem_functions.h"

#include "brasspane/transfers/file_transfer.h"
#include "common/datafile.h"
#include "common/text.h"
#include "p2k/phone.h"

namespace brasspane {

namespace {

// Seem goes in the high 16 bits and record in the low 16: seem 0x0032 with record 0x0001 gives
// 0x00320001, one key per pair.
uint32_t PairKey(uint16_t seem, uint16_t record) {
  return (static_cast<uint32_t>(seem) << 16) | record;
}

}  // namespace

const char* SeemFunctionsFileName(p2k::Framing framing) {
  return framing == p2k::Framing::P2k05 ? kSeemFunctionsP2k05File : kSeemFunctionsP2kFile;
}

std::optional<SeemFunctionRow> ParseSeemFunctionLine(std::string_view line) {
  std::string_view fields[4];
  std::string_view rest = line;
  // Each pass cuts one field up to the next ";", so "32;1;5;3;Menu; extra" gives the fields 32, 1,
  // 5 and 3, and the description "Menu; extra".
  for (std::string_view& field : fields) {
    const size_t semicolon = rest.find(';');
    if (semicolon == std::string_view::npos) return std::nullopt;
    field = rest.substr(0, semicolon);
    rest.remove_prefix(semicolon + 1);
  }
  SeemFunctionRow row;
  row.seemText = fields[0];
  row.recordText = fields[1];
  row.offsetText = fields[2];
  row.bitText = fields[3];
  row.description = rest;
  // Seem and record travel as 16-bit numbers, as the pair key holds them.
  row.seem = static_cast<uint16_t>(common::ReadHexText(row.seemText));
  row.record = static_cast<uint16_t>(common::ReadHexText(row.recordText));
  // Offset and bit keep their full values, so a bit written as 8 or more stays above 7 and HasBit
  // rejects it instead of wrapping.
  row.offset = common::ReadHexText(row.offsetText);
  row.bit = common::ReadHexText(row.bitText);
  row.heading = !row.offsetText.empty() && row.offsetText[0] == '-';
  return row;
}

std::optional<size_t> FindSeemFunction(const std::vector<SeemFunctionRow>& rows,
                                       std::string_view text, int lastMatch) {
  // Search text longer than 254 characters is cut before lowering, so only its first 254
  // characters are matched.
  const std::string needle = common::ToLower(text.substr(0, kMaxSearchText));
  // Starts one past the previous match; lastMatch -1 starts at row 0, and after a match on the
  // last row the next search returns nullopt.
  for (size_t i = lastMatch < 0 ? 0 : static_cast<size_t>(lastMatch) + 1; i < rows.size(); ++i) {
    if (common::ToLower(rows[i].description).find(needle) != std::string::npos) return i;
  }
  return std::nullopt;
}

bool SeemFunctions::LoadDatabase(const std::filesystem::path& file) {
  // Everything is cleared first, so a failed load leaves no rows, no pairs and no loaded records.
  rows_.clear();
  pairs_.clear();
  recordsLoaded_ = false;
  actualByte_.reset();
  common::LineIndexedData data;
  if (!data.Load(file)) return false;
  for (size_t i = 0; i < data.Count(); ++i) {
    auto row = ParseSeemFunctionLine(data.Entry(i));
    if (!row) continue;
    // Rows without a bit address no record: they take no copy and no phone read.
    if (row->HasBit() && !FindPair(row->seem, row->record) && pairs_.size() < kMaxSeemCopies)
      pairs_.push_back(Pair{PairKey(row->seem, row->record), row->seem, row->record, {}});
    // Every parsed row is kept, including headings and rows past the 64-pair limit; the latter
    // find no pair and show no state.
    rows_.push_back(std::move(*row));
  }
  return true;
}

void SeemFunctions::ReadCopies(p2k::PhoneLink& link) {
  for (Pair& pair : pairs_) {
    std::vector<uint8_t> data;
    // On success the original and the copy start equal; on failure the copy is dropped, so Changes
    // and WriteCopies skip the pair.
    if (ReadSeemRecord(link, pair.seem, pair.record, data).ok()) {
      pair.original = data;
      pair.copy = std::move(data);
    } else {
      pair.copy.reset();
      pair.original.clear();
    }
  }
  // Set even when every read failed, so rows of unread records still show NoState through the
  // missing copy.
  recordsLoaded_ = true;
}

std::vector<SeemRecordChange> SeemFunctions::Changes() const {
  std::vector<SeemRecordChange> out;
  for (const Pair& pair : pairs_) {
    if (!pair.copy) continue;
    SeemRecordChange change{pair.seem, pair.record, {}};
    // Only the shared length is compared. Both vectors come from the same read and toggles never
    // resize them, so the lengths match unless a pair was never read.
    for (size_t i = 0; i < pair.copy->size() && i < pair.original.size(); ++i)
      if ((*pair.copy)[i] != pair.original[i])
        change.bytes.push_back({static_cast<uint32_t>(i), pair.original[i], (*pair.copy)[i]});
    if (!change.bytes.empty()) out.push_back(std::move(change));
  }
  return out;
}

std::string DescribeSeemChanges(const std::vector<SeemRecordChange>& changes) {
  std::string text;
  for (const SeemRecordChange& c : changes) {
    text += "Seem " + common::HexDigits(c.seem, 4) + " record " + common::HexDigits(c.record, 4) +
            ": byte ";
    for (size_t i = 0; i < c.bytes.size(); ++i) {
      if (i) text += ", byte ";
      text += common::HexDigits(c.bytes[i].offset, 2) + " " + common::HexDigits(c.bytes[i].before, 2) +
              " -> " + common::HexDigits(c.bytes[i].after, 2);
    }
    text += "\n";
  }
  return text;
}

SeemRecordChange PlanSeemRecordWrite(uint16_t seem, uint16_t record,
                                     const std::vector<uint8_t>& current,
                                     const std::vector<uint8_t>& data) {
  SeemRecordChange change{seem, record, {}};
  // Bytes of data beyond current's end, and bytes of current beyond data's end, never appear as
  // changes.
  for (size_t i = 0; i < current.size() && i < data.size(); ++i)
    if (current[i] != data[i]) change.bytes.push_back({static_cast<uint32_t>(i), current[i], data[i]});
  return change;
}

int SeemFunctions::WriteCopies(p2k::PhoneLink& link) {
  int failed = 0;
  for (const Pair& pair : pairs_) {
    // A record that could not be read, or an empty one, has nothing to send; one that is as the
    // phone gave it is left alone.
    if (!pair.copy || pair.copy->empty() || *pair.copy == pair.original) continue;
    // A failed write is counted and the loop goes on with the remaining pairs.
    if (!WriteSeemRecord(link, pair.seem, pair.record, *pair.copy).ok()) ++failed;
  }
  return failed;
}

void SeemFunctions::FreeSeemCopies() {
  for (Pair& pair : pairs_) {
    pair.copy.reset();
    pair.original.clear();
  }
  recordsLoaded_ = false;
}

SeemFunctions::Pair* SeemFunctions::FindPair(uint16_t seem, uint16_t record) {
  const uint32_t key = PairKey(seem, record);
  for (Pair& pair : pairs_)
    if (pair.key == key) return &pair;
  return nullptr;
}

const SeemFunctions::Pair* SeemFunctions::FindPair(uint16_t seem, uint16_t record) const {
  // The const overload reuses the non-const search; the pointer is made const again on return.
  return const_cast<SeemFunctions*>(this)->FindPair(seem, record);
}

const std::vector<uint8_t>* SeemFunctions::CopyOf(uint16_t seem, uint16_t record) const {
  const Pair* pair = FindPair(seem, record);
  return pair && pair->copy ? &*pair->copy : nullptr;
}

size_t SeemFunctions::CopyCount() const {
  size_t n = 0;
  for (const Pair& pair : pairs_) n += pair.copy ? 1 : 0;
  return n;
}

std::optional<bool> SeemFunctions::TestSeemBit(uint16_t seem, uint16_t record, uint32_t offset,
                                               uint32_t bit) {
  const Pair* pair = FindPair(seem, record);
  // Returns before touching actualByte_ when there is no copy or the offset lies beyond it. A bit
  // above 7 still records the byte.
  if (!pair || !pair->copy || offset >= pair->copy->size()) return std::nullopt;
  const uint8_t byte = (*pair->copy)[offset];
  actualByte_ = byte;
  if (bit > 7) return std::nullopt;
  // Example: byte 0x08 with bit 3 gives mask 0x08, so the result is true.
  return (byte & (1u << bit)) != 0;
}

bool SeemFunctions::ToggleSeemBit(uint16_t seem, uint16_t record, uint32_t offset, uint32_t bit) {
  // A successful TestSeemBit guarantees the pair, its copy and the offset exist, so the pointer
  // below needs no further check; it also records the byte as it was before the flip.
  if (!TestSeemBit(seem, record, offset, bit)) return false;
  Pair* pair = FindPair(seem, record);
  (*pair->copy)[offset] ^= static_cast<uint8_t>(1u << bit);
  return true;
}

std::optional<bool> SeemFunctions::TestRow(size_t row) {
  if (row >= rows_.size() || !rows_[row].HasBit()) return std::nullopt;
  const SeemFunctionRow& r = rows_[row];
  return TestSeemBit(r.seem, r.record, r.offset, r.bit);
}

bool SeemFunctions::ToggleRow(size_t row) {
  // Unlike TestRow, toggling also requires the records-loaded flag.
  if (row >= rows_.size() || !rows_[row].HasBit() || !recordsLoaded_) return false;
  const SeemFunctionRow& r = rows_[row];
  return ToggleSeemBit(r.seem, r.record, r.offset, r.bit);
}

// The checks run in order: an out-of-range row or unloaded records give NoState, and a heading or
// a bit above 7 gives NoBit. An offset past the copy's end also gives NoBit.
SeemRowImage SeemFunctions::ImageOf(size_t row) {
  if (row >= rows_.size()) return SeemRowImage::NoState;
  const SeemFunctionRow& r = rows_[row];
  if (!r.HasBit()) return SeemRowImage::NoBit;
  if (!recordsLoaded_) return SeemRowImage::NoState;
  const Pair* pair = FindPair(r.seem, r.record);
  if (!pair || !pair->copy) return SeemRowImage::NoState;  // beyond 64 pairs, or not read
  // TestRow also updates actualByte_ as a side effect.
  const auto set = TestRow(row);
  if (!set) return SeemRowImage::NoBit;  // the offset lies beyond the record
  return *set ? SeemRowImage::Set : SeemRowImage::Clear;
}

}  // namespace brasspane
