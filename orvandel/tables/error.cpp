/*
 * Builds the file error texts shown to the person and wraps the common whole-file read and atomic
 * write, so that a failure becomes an Error carrying that text with the path and the reason the
 * helper reported.
 */
#include "orvandel/tables/error.h"

#include "common/files.h"

namespace orvandel {
namespace {

std::string FileMessage(std::string_view head, std::string_view path, std::string_view reason) {
  std::string text(head);
  text += path;
  text += ".\r\n(";
  text += reason;
  text += ".)";
  return text;
}

}  // namespace

std::string CannotOpenMessage(std::string_view path, std::string_view reason) {
  return FileMessage("Cannot open ", path, reason);
}

std::string CannotCreateMessage(std::string_view path, std::string_view reason) {
  return FileMessage("Cannot create file ", path, reason);
}

std::string ToLineFeeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
      out += '\n';
    }
  }
  return out;
}

std::vector<uint8_t> ReadFileOrThrow(const std::filesystem::path& path, size_t maxBytes) {
  std::string reason;
  auto bytes = common::ReadWholeFile(path, maxBytes, &reason);
  if (!bytes) throw Error(CannotOpenMessage(path.string(), reason));
  return std::move(*bytes);
}

void WriteFileOrThrow(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::string reason;
  if (!common::WriteFileAtomically(path, bytes, &reason))
    throw Error(CannotCreateMessage(path.string(), reason));
}

}  // namespace orvandel
