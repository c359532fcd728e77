// The message catalogue "Messages.lng": every user-visible text of Brasspane but a few fixed
// English messages, by number.
#pragma once

#include <filesystem>
#include <string>

#include "common/datafile.h"
#include "p2k/messages.h"

namespace brasspane {

inline constexpr const char* kCatalogueFileName = "Messages.lng";

class MessageCatalogue final : public p2k::MessageSource {
 public:
  // Reads "Messages.lng" from the program folder: 0 on success (also for a file without line
  // feeds, which leaves the catalogue empty), -1 when the file cannot be opened.
  int LoadMessageCatalogue(const std::filesystem::path& programFolder);
  // Entry `index`; an empty text for an index the catalogue lacks.
  std::string MessageText(int index) const override;
  size_t Count() const { return data_.Count(); }

 private:
  common::LineIndexedData data_;
};

}  // namespace brasspane
