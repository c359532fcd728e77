// The preset data files of the repository: hdr.bin (the signature block the tuner copies into
// every preset) and the example presets of examples/presets/, invented for the example phones
// (the tuner's Base/ folder ships empty: no preset we could make fits a real phone). Made here
// so they can be rebuilt and checked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvandel {

struct ShippedFile {
  std::string path;  // relative to the repository ("examples/presets/Balanced.MGP")
  std::vector<uint8_t> bytes;
};

// hdr.bin: "KESTRABEL PRESET" and a format line, zero-padded to 32 bytes.
std::vector<uint8_t> MakeSignatureBlock();

// The model and info texts of the example presets' headers.
inline constexpr std::string_view kExampleModel = "example phones";
inline constexpr std::string_view kExampleInfo = "Example only, no real phone";

// hdr.bin and every example preset.
std::vector<ShippedFile> MakeShippedPresetFiles();

}  // namespace orvandel
