/*
 * Loads the numbered message texts from the program folder and hands them out by index, with an
 * empty text for a negative index.
 */
#include "brasspane/settings/catalogue.h"

namespace brasspane {

int MessageCatalogue::LoadMessageCatalogue(const std::filesystem::path& programFolder) {
  return data_.Load(programFolder / kCatalogueFileName) ? 0 : -1;
}

std::string MessageCatalogue::MessageText(int index) const {
  if (index < 0) return {};
  return std::string(data_.Entry(static_cast<size_t>(index)));
}

}  // namespace brasspane
