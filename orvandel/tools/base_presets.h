// The data files the tuner ships for presets: hdr.bin (the signature block copied into every
// preset) and the ready-made gain presets of Base/. Made here so they can be rebuilt and checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvandel {

struct ShippedFile {
  std::string path;  // relative to the program folder ("Base/Balanced.MGP")
  std::vector<uint8_t> bytes;
};

// hdr.bin: "KESTRABEL PRESET" and a format line, zero-padded to 32 bytes.
std::vector<uint8_t> MakeSignatureBlock();

// hdr.bin and every Base/ preset.
std::vector<ShippedFile> MakeShippedPresetFiles();

}  // namespace orvandel
