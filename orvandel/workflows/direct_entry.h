// Direct entry of single gain-table bytes through an input box (the per-row buttons).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "orvandel/tables/field_map.h"
#include "orvandel/tables/table_image.h"

namespace orvandel {

// Bytes a gain table must exceed before its bytes can be entered directly.
inline constexpr size_t kDirectEntryBound = 777;

// A text as an integer the way the input box reads it: blanks before it, an optional sign,
// then decimal digits, or hexadecimal ones after "$" or "0x"; nothing after them; 32 bits.
std::optional<int32_t> ParseIntegerText(std::string_view text);
// "'<text>' is not a valid integer value".
std::string InvalidIntegerMessage(std::string_view text);

// Edits byte `offset` of `gain`: `ask` is given the byte's value in decimal and returns the
// text entered (the same text when the box is cancelled). The low 8 bits of the number are
// stored (300 -> 44, -1 -> 255), and every spin control bound to that byte is set to the byte,
// so that the next store keeps the value entered. Returns whether the byte now equals the
// number; false without asking when the table holds 777 bytes or fewer. Throws Error for a text
// that is no integer (the byte stays as it was) and for an offset outside the table.
bool EditGainByte(TableImage& gain, int offset,
                  const std::function<std::string(const std::string& current)>& ask,
                  SpinValues* spins);

}  // namespace orvandel
