#include "brasspane/transfers/new_folder.h"

#include "brasspane/transfers/file_transfer.h"

namespace brasspane {

p2k::Status MakePhoneFolder(p2k::PhoneLink& link, std::string_view folder,
                            p2k::StatusSink& status, bool refreshStatus) {
  std::string path(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  auto lock = link.GetTransport().LockPhone();
  // The folder request's answer tells nothing (a phone answers it alike whether or not it made
  // the folder): the placeholder's upload and listing decide.
  if (p2k::Status rc = link.P2kDirCreate(path, 4); !rc.ok() &&
      rc.kind() != p2k::StatusKind::kRefused)
    return rc;
  const std::string placeholder = path + "/" + kFolderPlaceholderName;
  std::optional<p2k::PhoneEntry> present;
  if (p2k::Status rc = link.FindPhoneEntry(placeholder, present); !rc.ok()) return rc;
  if (present) return p2k::Status::Ok();
  const auto* bytes = reinterpret_cast<const uint8_t*>(kFolderPlaceholderBytes.data());
  UploadOptions options;
  options.refreshStatus = refreshStatus;
  return WritePhoneFile(link, placeholder,
                        std::span<const uint8_t>(bytes, kFolderPlaceholderBytes.size()), status,
                        options);
}

}  // namespace brasspane
