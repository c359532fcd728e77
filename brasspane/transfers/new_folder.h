// A new phone folder holds one small file, so that it shows in the phone's listings (a phone
// lists files, not folders). New folder and batch packages both make folders this way.
#pragma once

#include <string>
#include <string_view>

#include "p2k/phone.h"
#include "p2k/sinks.h"

namespace brasspane {

// The file placed in every new phone folder, and its one byte.
inline constexpr const char* kFolderPlaceholderName = "brasspane.dir";
inline constexpr char kFolderPlaceholderByte = '5';

// Creates the folder (value 4), writes the placeholder into it (mode 4, the single byte "5"),
// refreshes the status and adds the placeholder to the cached list (size 1, owner 0x07,
// attribute 0x04). The folder request's answer is not judged (any answer succeeds); Ok when the
// placeholder was written.
p2k::Status MakePhoneFolder(p2k::PhoneLink& link, std::string_view folder, p2k::StatusSink& status);

}  // namespace brasspane
