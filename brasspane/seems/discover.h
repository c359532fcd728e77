// "Discover numbers": finds the seems the attached phone has and rewrites "Seem.lst" with them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "brasspane/seems/seem_lists.h"
#include "p2k/phone.h"

namespace brasspane {

inline constexpr uint32_t kSeemScanCount = 0x0300;  // seems 0x0000 to 0x02FF
inline constexpr int kSeemScanWriteTimeoutMs = 100;
inline constexpr int kDiscoverLogMessage = 125;

struct DiscoverResult {
  std::vector<uint32_t> found;  // the seem numbers that answered, increasing
  bool written = false;         // "Seem.lst" was rewritten
  std::string error;            // why it was not
};

// Logs message 125, then reads one byte of record 1 of every seem 0x0000-0x02FF (quietly, with the
// standard write time-out lowered to 100 ms and the phone held for the whole scan) and logs each
// seem that answers as four upper-case hexadecimal digits. The progress runs from 0 to 768, one
// step per seem. Afterwards the time-out is 5000 ms again, "Seem.lst" in the program folder is
// replaced (atomically) by one line per found seem, each followed by CR LF, and `lists` (when
// given) loads it again. Without a phone no seem answers and the file holds no numbers.
//
// The file is written from the numbers found, not read back from the log: with packet logging on,
// or with another thread logging meanwhile, the log holds lines that are not seem numbers.
DiscoverResult DiscoverSeems(p2k::PhoneLink& link, const std::filesystem::path& programFolder,
                             SeemLists* lists = nullptr);

// The same scan, with the list written to `listFile` (the command-line program's choice).
DiscoverResult DiscoverSeemsInto(p2k::PhoneLink& link, const std::filesystem::path& listFile);

}  // namespace brasspane
