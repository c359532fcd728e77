// Writes orvandel/resources/hdr.bin and examples/presets/*.MGP:  orvandel_make_presets SOURCE_ROOT
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/files.h"
#include "orvandel/tools/base_presets.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  // Files are written in the order MakeShippedPresetFiles lists them. The first failure stops the
  // run with status 1, and the files already written stay in place.
  for (const orvandel::ShippedFile& f : orvandel::MakeShippedPresetFiles()) {
    const std::filesystem::path path = folder / f.path;
    std::error_code ec;
    // A failure here is not reported on its own; it shows up as the write error below.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::string error;
    if (!common::WriteFileAtomically(path, std::span<const uint8_t>(f.bytes), &error)) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
    std::printf("%s (%zu bytes)\n", path.c_str(), f.bytes.size());
  }
  return 0;
}
