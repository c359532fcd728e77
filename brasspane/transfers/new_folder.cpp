/*
 * Makes a phone folder: asks the phone to create it, then writes a one-byte placeholder file into
 * it.
 */
#include "brasspane/transfers/new_folder.h"

#include "brasspane/transfers/file_transfer.h"

namespace brasspane {

p2k::Status MakePhoneFolder(p2k::PhoneLink& link, std::string_view folder, p2k::StatusSink& status) {
  // Trailing slashes are cut but a lone "/" is kept, so "/a/" becomes "/a" and the placeholder
  // lands at "/a/brasspane.dir".
  std::string path(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The phone stays locked for both the create request and the placeholder write.
  auto lock = link.GetTransport().LockPhone();
  (void)link.P2kDirCreate(path, 4);
  const uint8_t byte = static_cast<uint8_t>(kFolderPlaceholderByte);
  return WritePhoneFile(link, path + "/" + kFolderPlaceholderName,
                        std::span<const uint8_t>(&byte, 1), status);
}

}  // namespace brasspane
