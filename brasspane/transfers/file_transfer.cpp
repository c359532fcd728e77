#include "brasspane/transfers/file_transfer.h"

#include <algorithm>

#include "common/files.h"

namespace brasspane {

std::optional<std::string> SafeLocalName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
    return std::nullopt;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  return std::string(name);
}

std::optional<ListEntry> FindListEntry(const p2k::PhoneFileList& list, std::string_view path) {
  std::optional<ListEntry> found;
  list.ForEachEntry([&](const p2k::DirEntry& e) {
    if (e.path == path) found = ListEntry{std::string(e.path), e.attributes, e.owner, e.size};
  });
  return found;
}

p2k::Status ReadPhoneFile(p2k::PhoneLink& link, std::string_view phonePath, uint16_t mode,
                          uint32_t size, std::vector<uint8_t>& data) {
  return link.DownloadWhole(phonePath, mode, data, size);
}

bool WriteLocalFile(const std::filesystem::path& file, std::span<const uint8_t> data,
                    std::string* error) {
  return common::WriteFileAtomically(file, data, error);
}

std::optional<std::vector<uint8_t>> ReadLocalFile(const std::filesystem::path& file,
                                                  std::string* error) {
  return common::ReadWholeFile(file, p2k::kMaxPhoneFileSize, error);
}

p2k::Status WritePhoneFile(p2k::PhoneLink& link, std::string_view phonePath,
                           std::span<const uint8_t> data, p2k::StatusSink& status, bool quiet) {
  const p2k::Status rc = link.UploadWhole(phonePath, data, p2k::kOpenModeWrite, quiet);
  if (!rc.ok()) return rc;
  (void)link.RefreshPhoneStatus(status);  // the status bar only
  // A file written over an older one replaces its entry.
  p2k::PhoneFileList& list = link.FileListOf(phonePath);
  list.RemoveListEntry(phonePath);
  list.AddListEntry(phonePath, static_cast<uint32_t>(data.size()),
                               p2k::kUploadAttributeValue);
  const int limit = link.Config().FileListLimit();
  if (limit >= 0) link.Config().SetFileListLimit(limit + 1);
  return p2k::Status::Ok();
}

p2k::Status ReadSeemRecord(p2k::PhoneLink& link, uint16_t seem, uint16_t record,
                           std::vector<uint8_t>& data) {
  std::vector<uint8_t> answer;
  if (p2k::Status rc = link.P2kSeemRead(seem, record, 0, 0, answer); !rc.ok()) return rc;
  data.assign(answer.begin() + 1, answer.end());
  return p2k::Status::Ok();
}

p2k::Status WriteSeemRecord(p2k::PhoneLink& link, uint16_t seem, uint16_t record,
                            std::span<const uint8_t> data) {
  std::vector<uint8_t> current;
  if (p2k::Status rc = ReadSeemRecord(link, seem, record, current); !rc.ok()) return rc;
  const size_t length = current.size();
  std::copy_n(data.begin(), std::min(length, data.size()), current.begin());
  return link.P2kSeemWrite(seem, record, 0, length, current);
}

}  // namespace brasspane
