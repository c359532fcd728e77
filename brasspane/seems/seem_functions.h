// The seem functions database and the record copies that the seem functions window edits.
//
// Database: "SeemFunctionsP2k05.csv" when the link uses the P2k05 framing, otherwise
// "SeemFunctionsP2k.csv", read with the line rules of the catalogue (common/datafile.h). A data
// line is split at its first four ";":
//
//     seem;record;offset;bit;description
//
// The first four are hexadecimal texts (common::ReadHexText); the description is the rest of the
// line and may hold ";". An offset text starting with "-" marks a row without a bit (a heading).
// Lines with fewer than four ";" are skipped.
//
// Record copies: one buffer per distinct (seem, record) pair, at most 64 pairs, in order of first
// appearance. Toggles change only the copies; Write sends the records whose copy differs from what
// the phone gave back at the record's length, after the person has seen which bytes change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "p2k/codec.h"

namespace p2k {
class PhoneLink;
}

namespace brasspane {

inline constexpr const char* kSeemFunctionsP2kFile = "SeemFunctionsP2k.csv";
inline constexpr const char* kSeemFunctionsP2k05File = "SeemFunctionsP2k05.csv";
inline constexpr const char* kSeemFunctionsMissingText = "Functions excel file not found";
inline constexpr const char* kSeemFunctionNotFoundText = "Seem function not found";
inline constexpr size_t kMaxSeemCopies = 64;
inline constexpr size_t kMaxSearchText = 254;

const char* SeemFunctionsFileName(p2k::Framing framing);

struct SeemFunctionRow {
  // The texts as written in the file.
  std::string seemText, recordText, offsetText, bitText, description;
  // Their values.
  uint16_t seem = 0;
  uint16_t record = 0;
  uint32_t offset = 0;
  uint32_t bit = 0;
  // A heading or comment row: the offset text starts with "-".
  bool heading = false;
  // A row with a bit that can be tested: not a heading and a bit number of 0-7. Whether the
  // offset lies inside the record is known only once the record has been read.
  bool HasBit() const { return !heading && bit <= 7; }
};

// One data line, or nullopt for a line with fewer than four ";".
std::optional<SeemFunctionRow> ParseSeemFunctionLine(std::string_view line);

// The search rule: the first row after `lastMatch` (-1: from row 0) whose description contains
// `text`, both compared in lower case; no wrap-around. nullopt when none does.
std::optional<size_t> FindSeemFunction(const std::vector<SeemFunctionRow>& rows,
                                       std::string_view text, int lastMatch);

// One byte of a record that a write would change.
struct SeemByteChange {
  uint32_t offset = 0;
  uint8_t before = 0, after = 0;
};
struct SeemRecordChange {
  uint16_t seem = 0, record = 0;
  std::vector<SeemByteChange> bytes;
};
// The changes as the person reads them: one line per record, "Seem 0032 record 0001: byte 05
// 08 -> 00", further bytes of the record after commas.
std::string DescribeSeemChanges(const std::vector<SeemRecordChange>& changes);
// What writing `data` over a record that holds `current` changes. A record keeps its length: a
// longer file is cut, a shorter one keeps the record's own bytes after its end (as
// WriteSeemRecord writes it).
SeemRecordChange PlanSeemRecordWrite(uint16_t seem, uint16_t record,
                                     const std::vector<uint8_t>& current,
                                     const std::vector<uint8_t>& data);

// Row images.
enum class SeemRowImage : int { NoState = 0, Clear = 1, Set = 2, NoBit = 3 };

class SeemFunctions {
 public:
  // Reads the database and builds the pair table (without copies). False when the file cannot
  // be opened; the rows are then empty.
  bool LoadDatabase(const std::filesystem::path& file);

  // Reads every pair's record from the phone into its copy and marks the records as loaded. A
  // record that cannot be read gets no copy: its rows show no state and Write leaves it out.
  // Touches no widget; may run in a worker thread.
  void ReadCopies(p2k::PhoneLink& link);

  // The bytes that differ between the copies and the records as read, in pair order.
  std::vector<SeemRecordChange> Changes() const;

  // Writes every changed copy back at the record's current length (a record that grew keeps its
  // own later bytes); a record whose copy is as read is not written. Returns the number of
  // records that failed (each has logged its failure).
  int WriteCopies(p2k::PhoneLink& link);

  // Releases all copies and clears the records-loaded flag.
  void FreeSeemCopies();

  // The bit of a record copy; nullopt when there is no copy of that record, the offset lies
  // beyond it or the bit number is above 7. Sets the actual byte when the byte exists.
  std::optional<bool> TestSeemBit(uint16_t seem, uint16_t record, uint32_t offset, uint32_t bit);
  // Flips the bit in the copy; false (and nothing changed) when TestSeemBit could not test it.
  bool ToggleSeemBit(uint16_t seem, uint16_t record, uint32_t offset, uint32_t bit);

  // Row helpers over the two above.
  std::optional<bool> TestRow(size_t row);
  bool ToggleRow(size_t row);
  SeemRowImage ImageOf(size_t row);

  const std::vector<SeemFunctionRow>& Rows() const { return rows_; }
  bool RecordsLoaded() const { return recordsLoaded_; }
  // The data byte most recently tested.
  std::optional<uint8_t> ActualByte() const { return actualByte_; }
  size_t PairCount() const { return pairs_.size(); }
  // Pairs that hold a copy.
  size_t CopyCount() const;
  // The copy of a record, or nullptr.
  const std::vector<uint8_t>* CopyOf(uint16_t seem, uint16_t record) const;

 private:
  struct Pair {
    uint32_t key = 0;  // seem * 65536 + record
    uint16_t seem = 0;
    uint16_t record = 0;
    std::optional<std::vector<uint8_t>> copy;
    std::vector<uint8_t> original;  // the record as read, beside its copy
  };
  Pair* FindPair(uint16_t seem, uint16_t record);
  const Pair* FindPair(uint16_t seem, uint16_t record) const;

  std::vector<SeemFunctionRow> rows_;
  std::vector<Pair> pairs_;
  bool recordsLoaded_ = false;
  std::optional<uint8_t> actualByte_;
};

}  // namespace brasspane
