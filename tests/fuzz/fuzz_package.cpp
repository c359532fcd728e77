// Batch packages: their lines and the seem addresses of their steps.
#include "brasspane/batch/package.h"
#include "brasspane/seems/seem_bits.h"
#include "brasspane/seems/seem_lists.h"
#include "common/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const std::string& line : brasspane::PackageLines(std::span<const uint8_t>(data, size))) {
    // Each argument starts after the line's first three characters; a line of three characters or
    // fewer gives an empty argument.
    const std::string_view argument = line.size() > 3 ? std::string_view(line).substr(3) : "";
    brasspane::ParseSeemBitAddress(argument);
    brasspane::ParseSeemRecordAddress(argument);
    brasspane::ParseSeemFileName(argument);
    brasspane::WritableSeemFile(argument);
    common::DecimalToInt(argument);
    common::ReadHexText(argument);
  }
  // The whole input, not a single line, is checked as a skin pack.
  brasspane::IsSkinPack(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
