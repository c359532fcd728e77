// Windows-1251 (Cyrillic) text, as the tuner's language files are written.
#pragma once

#include <string>
#include <string_view>

namespace common {

// CP1251 bytes to UTF-8. Bytes the code page leaves undefined (0x98) become U+FFFD.
std::string DecodeCp1251(std::string_view bytes);
// UTF-8 to CP1251; characters the code page lacks become "?". Invalid UTF-8 bytes become "?".
std::string EncodeCp1251(std::string_view utf8);

}  // namespace common
