/*
 * Turns the seem dialog's typed texts into a record address and default file name, adds a default
 * suffix to a chosen file name, and reads a local record file up to a size limit, telling a
 * too-large file apart from other read failures.
 */
#include "brasspane/seems/seem_manager.h"

#include <cerrno>

#include "common/files.h"
#include "common/text.h"

namespace brasspane {

SeemAddress ReadSeemAddress(std::string_view numberText, std::string_view recordText) {
  SeemAddress a;
  a.seem = static_cast<uint16_t>(common::ReadHexText(numberText));
  a.record = static_cast<uint16_t>(common::ReadHexText(recordText));
  a.defaultName.assign(numberText);
  a.defaultName += '_';
  a.defaultName += recordText;
  return a;
}

std::filesystem::path WithDefaultSuffix(const std::filesystem::path& path,
                                        std::string_view suffix) {
  const std::string name = path.filename().string();
  // A name with a dot anywhere, even a leading one as in ".seem", is returned unchanged, and so is
  // a path whose file name is empty.
  if (name.empty() || name.find('.') != std::string::npos) return path;
  std::filesystem::path out = path;
  out += ".";
  out += std::string(suffix);
  return out;
}

BoundedFile ReadFileUpTo(const std::filesystem::path& file, size_t maxBytes) {
  BoundedFile f;
  f.bytes = common::ReadWholeFile(file, maxBytes, &f.error);
  // The file counts as too large only when no bytes came back and the error text starts with
  // common::kTooLargeText; rfind from 0 is a prefix test.
  f.tooLarge = !f.bytes && f.error.rfind(common::kTooLargeText, 0) == 0;
  return f;
}

}  // namespace brasspane
