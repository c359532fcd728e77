// Preset packages of any size and content, of both kinds.
#include "orvandel/presets/package.h"
#include "orvandel/tables/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  // Parse failures arrive as orvandel::Error and are caught here; any other exception or crash
  // still stops the fuzzer.
  try {
    orvandel::PackageInfoLines(orvandel::PackageInfoFromBytes(bytes));
  } catch (const orvandel::Error&) {
  }
  // The same bytes are parsed as each of the two package kinds in turn.
  for (auto kind : {orvandel::PackageKind::GainParam, orvandel::PackageKind::AudioCfg}) {
    try {
      orvandel::PackageTablesFromBytes(bytes, kind, "fuzz");
    } catch (const orvandel::Error&) {
    }
  }
  return 0;
}
