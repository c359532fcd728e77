// The one-line accounts of a run.
#include <algorithm>
#include <cstdio>

#include "brasspane/backup/backup.h"
#include "common/text.h"

namespace brasspane::backup {

namespace {

// Count(1, "file", "files") gives "1 file"; 0 and 2 take the plural, "0 files", "2 files".
std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// One line per run kind, each but the verify line ending in the failure count and the time, e.g.
// "3 files, 2 records, 4096 bytes read, 0 failures, 1.25 s" for a backup; the "not kept" and
// "left" parts appear only when left is non-empty.
std::string Summary::Text() const {
  char time[32];
  std::snprintf(time, sizeof time, "%.2f s", seconds);
  const std::string failed = Count(failures.size(), "failure", "failures") + ", " + time;
  switch (kind) {
    case RunKind::kBackup:
      return Count(files, "file", "files") + ", " + Count(records, "record", "records") + ", " +
             std::to_string(bytes) + " bytes read, " +
             (left.empty() ? "" : std::to_string(left.size()) + " not kept, ") + failed;
    case RunKind::kVerify:
      return Count(files, "file", "files") + " and " + Count(records, "record", "records") +
             " checked, " + std::to_string(bytes) + " bytes, " +
             Count(failures.size(), "problem", "problems") + ", " + time;
    case RunKind::kCompare:
      return Count(files, "file", "files") + " and " + Count(records, "record", "records") +
             " compared, " + std::to_string(bytes) + " bytes read, " + failed;
    case RunKind::kRestore:
      return Count(files, "file", "files") + " written, " + std::to_string(deleted) +
             " deleted, " + Count(attributes, "attribute word", "attribute words") + " set, " +
             Count(records, "record", "records") + " written, " + std::to_string(bytes) +
             " bytes written, " + (left.empty() ? "" : std::to_string(left.size()) + " left, ") +
             failed;
  }
  // Reached only for a kind value outside the four cases.
  return failed;
}

// Reads the first 8 characters of each entry as hex and keeps the distinct values within
// kFirstSeem..kLastSeem, in first-seen order; empty entries are dropped.
std::vector<uint16_t> SeemNumbers(const std::vector<std::string>& entries) {
  std::vector<uint16_t> seems;
  for (const std::string& text : entries) {
    const uint32_t seem = common::ReadHexText(text.substr(0, 8));
    if (text.empty() || seem < kFirstSeem || seem > kLastSeem) continue;
    if (std::find(seems.begin(), seems.end(), seem) == seems.end())
      seems.push_back(static_cast<uint16_t>(seem));
  }
  return seems;
}

// e.g. "3 seems of the seem list; the phone answered 2: 0105 0106".
std::string Summary::SeemsText() const {
  std::string text = everySeem ? "every seem " + common::HexDigits(kFirstSeem, 4) + "-" +
                                     common::HexDigits(kLastSeem, 4)
                               : Count(seemsAsked.size(), "seem", "seems") + " of the seem list";
  text += "; the phone answered " + std::to_string(seemsAnswered.size());
  for (size_t i = 0; i < seemsAnswered.size(); ++i)
    text += (i ? " " : ": ") + common::HexDigits(seemsAnswered[i], 4);
  return text;
}

}  // namespace brasspane::backup
