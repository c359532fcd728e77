/*
 * Scans seem numbers on the attached phone by reading one byte of each, then writes the numbers
 * that answered to a list file. DiscoverSeems wraps DiscoverSeemsInto with the program folder's
 * list file, and reloads the seem lists only after a successful write. The scan holds the phone
 * lock and a lowered write time-out for its whole length; the file is written after both are
 * released.
 */
#include "brasspane/seems/discover.h"

#include "common/files.h"
#include "common/text.h"
#include "p2k/log.h"
#include "p2k/transport.h"

namespace brasspane {

namespace {

// Lowers the standard write time-out for the scan and sets it back to the default at the end,
// whatever way the scan ends.
class ScanTimeout {
 public:
  // Declared after the phone lock in the scan, so its destructor restores the default time-out
  // before the lock is released (locals are destroyed in reverse order).
  explicit ScanTimeout(p2k::Transport& transport) : transport_(transport) {
    transport_.SetStandardWriteTimeout(kSeemScanWriteTimeoutMs);
  }
  ~ScanTimeout() { transport_.SetStandardWriteTimeout(p2k::kDefaultWriteTimeoutMs); }
  ScanTimeout(const ScanTimeout&) = delete;
  ScanTimeout& operator=(const ScanTimeout&) = delete;

 private:
  p2k::Transport& transport_;
};

}  // namespace

DiscoverResult DiscoverSeems(p2k::PhoneLink& link, const std::filesystem::path& programFolder,
                             SeemLists* lists) {
  DiscoverResult result = DiscoverSeemsInto(link, programFolder / kSeemListFileName);
  if (result.written && lists) lists->LoadSeemList(programFolder);
  return result;
}

DiscoverResult DiscoverSeemsInto(p2k::PhoneLink& link, const std::filesystem::path& listFile) {
  DiscoverResult result;
  p2k::Transport& transport = link.GetTransport();
  p2k::LogList& log = link.Log();
  p2k::ProgressSink& progress = link.Progress();

  progress.SetRange(0, static_cast<int>(kSeemScanCount));
  progress.SetPosition(0);
  log.LogLine(transport.Messages().MessageText(kDiscoverLogMessage));
  {
    auto phone = transport.LockPhone();
    ScanTimeout timeout(transport);
    std::vector<uint8_t> answer;
    // Numbers are pushed in scan order, which keeps result.found increasing.
    for (uint32_t seem = 0; seem < kSeemScanCount; ++seem) {
      p2k::Status rc;
      {
        p2k::QuietScope quiet(log);
        rc = link.P2kSeemRead(static_cast<uint16_t>(seem), 1, 0, 1, answer);
      }
      if (rc.ok()) {
        result.found.push_back(seem);
        log.LogLine(common::HexDigits(seem, 4));
      }
      progress.Step();
    }
  }

  std::string text;
  for (uint32_t seem : result.found) text += common::HexDigits(seem, 4) + "\r\n";
  // The file is rewritten even when no seem answered; a failed write leaves written false with the
  // reason in result.error.
  result.written = common::WriteFileAtomically(listFile, text, &result.error);
  return result;
}

}  // namespace brasspane
