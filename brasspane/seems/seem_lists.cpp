/*
 * Loads the two line-indexed list files under one shared mutex and answers lookups from them; it
 * also holds the rules for seem record file names. A load parses into a fresh object outside the
 * lock and moves it in under the lock, so readers wait only for the move. Each accessor copies its
 * text out under the lock, so nothing returned points into data that a reload replaces.
 */
#include "brasspane/seems/seem_lists.h"

#include "common/text.h"

namespace brasspane {

namespace {

int LoadList(common::LineIndexedData& data, std::mutex& mutex, const std::filesystem::path& file,
             const char* missingText, const WarningSink& warn) {
  common::LineIndexedData fresh;
  const bool loaded = fresh.Load(file);
  {
    std::lock_guard lock(mutex);
    // The list is replaced even when loading failed, so readers see an empty list rather than the
    // old one.
    data = std::move(fresh);  // a missing file leaves the list empty
  }
  if (loaded) return 0;
  // Without a sink, a missing file is reported only through the -1 return.
  if (warn) warn(kWarningCaption, missingText);
  return -1;
}

}  // namespace

int SeemLists::LoadSeemList(const std::filesystem::path& programFolder, const WarningSink& warn) {
  return LoadList(list_, mutex_, programFolder / kSeemListFileName, kSeemListMissingText, warn);
}

int SeemLists::LoadSeemCategories(const std::filesystem::path& programFolder,
                                  const WarningSink& warn) {
  return LoadList(categories_, mutex_, programFolder / kSeemCategoriesFileName,
                  kSeemCategoriesMissingText, warn);
}

size_t SeemLists::SeemCount() const {
  std::lock_guard lock(mutex_);
  return list_.Count();
}

std::string SeemLists::SeemListEntry(size_t n) const {
  std::lock_guard lock(mutex_);
  return std::string(list_.Entry(n));
}

std::string SeemLists::SeemCategory(uint32_t seemNumber) const {
  std::lock_guard lock(mutex_);
  return std::string(categories_.Entry(seemNumber));
}

size_t SeemLists::CategoryCount() const {
  std::lock_guard lock(mutex_);
  return categories_.Count();
}

std::string SeemFileName(uint32_t seem, uint32_t record) {
  // Masking keeps each number to four digits: seem 0x12345 is written as 2345.
  return common::HexDigits(seem & 0xFFFF, 4) + "_" + common::HexDigits(record & 0xFFFF, 4) +
         ".seem";
}

std::optional<SeemRecordId> ParseSeemFileName(std::string_view name) {
  if (name.size() < 9) return std::nullopt;
  return SeemRecordId{common::ReadHexText(name.substr(0, 4)),
                      common::ReadHexText(name.substr(5, 4))};
}

bool IsWritableSeemFile(uint32_t seem, uint32_t record) {
  // Excludes seem 0, seems from 0x02FF up, record 0 and records from 0x00FF up; for example,
  // 0032_0001 is writable and 0000_0001 is not.
  return seem >= 1 && seem <= 0x02FE && record >= 1 && record <= 0x00FE;
}

std::optional<SeemRecordId> WritableSeemFile(std::string_view name) {
  auto id = ParseSeemFileName(name);
  if (!id || !IsWritableSeemFile(id->seem, id->record)) return std::nullopt;
  return id;
}

}  // namespace brasspane
