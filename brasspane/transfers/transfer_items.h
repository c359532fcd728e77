// How the transfers read a pane row: the phone path of an item, the open mode kept in its third
// column, whether it is a folder, and the name of a local file given by its path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brasspane {

// Column 1 of a folder or a seem ("< DIR >", "< SEEM >") begins with "<": nothing to copy.
bool IsFolderSizeText(std::string_view sizeText);

// The attribute word of a phone row's third column ("07    0004"): the text from its fourth
// character read as hexadecimal, blanks counting as zero digits. A download opens the file with
// it.
uint32_t AttributeWordOfColumn2(std::string_view column2);

// A pane's path text ("P2k:/a/mobile/") from its first "/" on, followed by `name`. A folder text
// that lacks its final "/" gets one, so the name never runs into the folder's last name.
std::string PhonePathOf(std::string_view pathText, std::string_view name);

// The name after the last "/" of a local path ("" for a path that ends in "/").
std::string LocalNameOf(std::string_view localPath);

}  // namespace brasspane
