// The line-indexed data files: catalogue, seem lists, seem function databases.
#include "brasspane/seems/seem_functions.h"
#include "common/datafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  common::LineIndexedData d;
  d.Parse(std::span<const uint8_t>(data, size));
  std::vector<brasspane::SeemFunctionRow> rows;
  // The loop runs up to and including Count(), so the index one past the last entry also reaches
  // the line parser.
  for (size_t i = 0; i <= d.Count(); ++i) {
    if (auto row = brasspane::ParseSeemFunctionLine(d.Entry(i))) rows.push_back(*row);
  }
  brasspane::FindSeemFunction(rows, "office", -1);
  // The last row's own description is a key that certainly exists, so the lookup is exercised on a
  // match.
  if (!rows.empty()) brasspane::FindSeemFunction(rows, rows.back().description, 0);
  return 0;
}
