// The two seem lists of the program folder and the seem file-name rule.
//
//  "Seem.lst"            the seems of the phone model, one hexadecimal seem number per entry
//  "SeemCategories.lst"  a description per seem number: entry k describes seem k
//
// Both are line-indexed data files (common/datafile.h): "#" lines are comments, the first empty
// line ends the data.
//
// A seem record kept as a local file is named SSSS_RRRR.seem: the seem number and the record
// number as four hexadecimal digits each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/datafile.h"

namespace brasspane {

inline constexpr const char* kSeemListFileName = "Seem.lst";
inline constexpr const char* kSeemCategoriesFileName = "SeemCategories.lst";

// Texts of the message boxes (caption kWarningCaption).
inline constexpr const char* kWarningCaption = "Warning";
inline constexpr const char* kSeemListMissingText = "Seem list file not found";
inline constexpr const char* kSeemCategoriesMissingText = "Seem categories file not found";
inline constexpr const char* kInvalidSeemFileNameText =
    "Invalid seem filename Must be: xxxx_yyyy.seem";

// Receives a warning for a message box: caption and text.
using WarningSink = std::function<void(const std::string& caption, const std::string& text)>;

// The seem list and the seem categories, as loaded at start-up. Safe to read from one thread while
// another reloads (a reload after "Discover numbers" may run beside the window).
class SeemLists {
 public:
  // Reads "Seem.lst" from the program folder: 0, or -1 when the file cannot be opened; the list is
  // then empty and `warn` gets kSeemListMissingText.
  int LoadSeemList(const std::filesystem::path& programFolder, const WarningSink& warn = {});
  // Reads "SeemCategories.lst" the same way (kSeemCategoriesMissingText).
  int LoadSeemCategories(const std::filesystem::path& programFolder,
                         const WarningSink& warn = {});

  // Number of entries of "Seem.lst".
  size_t SeemCount() const;
  // Text of entry n of "Seem.lst"; empty for an entry the list lacks.
  std::string SeemListEntry(size_t n) const;
  // Entry `seemNumber` of "SeemCategories.lst"; empty for a number the list lacks.
  std::string SeemCategory(uint32_t seemNumber) const;
  size_t CategoryCount() const;

 private:
  mutable std::mutex mutex_;
  common::LineIndexedData list_;
  common::LineIndexedData categories_;
};

struct SeemRecordId {
  uint32_t seem = 0;
  uint32_t record = 0;
  bool operator==(const SeemRecordId&) const = default;
};

// "SSSS_RRRR.seem" with upper-case digits (the low 16 bits of each number).
std::string SeemFileName(uint32_t seem, uint32_t record);

// Seem from the characters at positions 0-3, record from positions 5-8, each read as hexadecimal
// text (common::ReadHexText, which rejects no character). Position 4 and everything from position 9
// on are not examined. A name shorter than 9 characters holds no record number and is refused
// (nullopt).
std::optional<SeemRecordId> ParseSeemFileName(std::string_view name);

// 1 <= seem <= 0x02FE and 1 <= record <= 0x00FE.
bool IsWritableSeemFile(uint32_t seem, uint32_t record);

// Both rules in one: the numbers of a file that may be written to the phone, or nullopt; the
// caller then shows kInvalidSeemFileNameText (caption kWarningCaption) and writes nothing.
std::optional<SeemRecordId> WritableSeemFile(std::string_view name);

}  // namespace brasspane
