// A new phone folder holds one small file, so that it shows in the phone's listings (a phone
// lists files, not folders). New folder and batch packages both make folders this way.
#pragma once

#include <string>
#include <string_view>

#include "p2k/phone.h"
#include "p2k/sinks.h"

namespace brasspane {

// The file placed in every new phone folder and its bytes. Two bytes: a phone file of one byte
// cannot be read back (its byte looks like the phone's error answer).
inline constexpr const char* kFolderPlaceholderName = "brasspane.dir";
inline constexpr std::string_view kFolderPlaceholderBytes = "5\n";

// Creates the folder (value 4) and writes the placeholder into it (as every upload: it must be
// listed afterwards), unless the phone lists one there already. Ok when the phone lists the
// placeholder: the folder shows. A volume the phone does not have fails.
p2k::Status MakePhoneFolder(p2k::PhoneLink& link, std::string_view folder,
                            p2k::StatusSink& status, bool refreshStatus = true);

}  // namespace brasspane
