// Whole-phone backup and restore against the virtual phone, compared with the floor the protocol
// itself sets: the pauses it prescribes (counted at their nominal length) plus the time the phone
// takes to answer, for the exchanges the run makes. Everything above that floor is the host's own
// cost (hashing, local files, bookkeeping).
//
//   backup_bench [--quick]     1000 files (200 with --quick) and every seem 0001-02FE, then a
//                              restore of 10 % of the files and of a few records
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "brasspane/backup/backup.h"
#include "common/files.h"
#include "common/text.h"
#include "p2k/phone.h"
#include "p2k/virtual/virtual_phone.h"
#include "bench/floor_rig.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Rig;

using p2k::virt::PatternBytes;

// The ratio to the floor, and the same without the time the system woke the transport's pauses
// late (on a busy machine its scheduler, not the program).
void Report(const char* what, double seconds, const Rig& rig, uint64_t exchanges, uint64_t bytes) {
  const double floor = rig.FloorSeconds(), late = rig.LateSeconds();
  std::printf("%-44s %8.3f s  floor %8.3f s  ratio %.3f  pauses late %6.3f s  ratio without %.3f"
              "  %6llu exchanges  %8llu bytes\n",
              what, seconds, floor, seconds / floor, late, (seconds - late) / floor,
              static_cast<unsigned long long>(exchanges), static_cast<unsigned long long>(bytes));
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const size_t count = quick ? 200 : 1000;
  const fs::path root = fs::temp_directory_path() / ("backup_bench_" + std::to_string(getpid()));
  fs::remove_all(root);
  std::printf("Backup of %zu files and every seem 0001-02FE, restore of 10 %%\n", count);
  for (int latency : {0, 2}) {
    for (const char* framing : {"standard", "p2k05"}) {
      const fs::path phone = root / (std::string(framing) + std::to_string(latency));
      fs::create_directories(phone / "seems");
      common::WriteFileAtomically(phone / "phone.ini", "[phone]\nframing=" + std::string(framing) +
                                                          "\nvolumes=/a /b\nfree=1073741824\n");
      for (size_t i = 0; i < count; ++i) {
        const fs::path f = phone / "volumes" / (i % 10 == 9 ? "b" : "a") /
                           ("d" + std::to_string(i / 100)) / ("file" + std::to_string(i) + ".bin");
        fs::create_directories(f.parent_path());
        common::WriteFileAtomically(f, PatternBytes(100 + (i * 397) % 4000, static_cast<uint32_t>(i)));
      }
      for (uint16_t s : {0x0004, 0x0032, 0x0033, 0x0051, 0x0078, 0x010E, 0x0117, 0x02D2, 0x02D3})
        for (int r = 1; r <= 3; ++r)
          common::WriteFileAtomically(
              phone / "seems" / (common::HexDigits(s, 4) + "_" + common::HexDigits(r, 4) + ".seem"),
              PatternBytes(64, s * 4u + static_cast<uint32_t>(r)));

      Rig rig(phone, latency);
      brasspane::backup::RunObserver quiet;
      const fs::path dir = root / (std::string("backup_") + framing + std::to_string(latency));
      brasspane::backup::BackupOptions options;
      rig.Reset();
      uint64_t before = rig.transport.ExchangeCount();
      auto t = Clock::now();
      const auto b = brasspane::backup::RunBackup(rig.link, dir, options, quiet);
      double s = std::chrono::duration<double>(Clock::now() - t).count();
      if (!b.complete) {
        std::fprintf(stderr, "backup failed: %s\n",
                     b.failures.empty() ? "" : b.failures.front().c_str());
        return 1;
      }
      char label[80];
      std::snprintf(label, sizeof label, "backup   %-8s latency %d ms", framing, latency);
      Report(label, s, rig, rig.transport.ExchangeCount() - before, b.bytes);

      // 10 % of the files change: half are replaced, half deleted; two records change.
      for (size_t i = 0; i < count; i += 10) {
        const fs::path f = phone / "volumes/a" / ("d" + std::to_string(i / 100)) /
                           ("file" + std::to_string(i) + ".bin");
        if ((i / 10) % 2) fs::remove(f);
        else common::WriteFileAtomically(f, PatternBytes(fs::file_size(f), 7));
      }
      common::WriteFileAtomically(phone / "seems/0032_0001.seem", PatternBytes(64, 1));
      common::WriteFileAtomically(phone / "seems/0117_0002.seem", PatternBytes(64, 2));
      rig.Reset();
      before = rig.transport.ExchangeCount();
      t = Clock::now();
      const auto c = brasspane::backup::RunCompare(rig.link, dir, brasspane::backup::Parts::All, quiet);
      const auto plan = brasspane::backup::PlanRestore(rig.link, dir, c, false);
      const auto r = brasspane::backup::RunRestore(rig.link, dir, c, plan, quiet);
      s = std::chrono::duration<double>(Clock::now() - t).count();
      if (!r.complete) {
        std::fprintf(stderr, "restore failed: %s %s\n", plan.refusal.c_str(),
                     r.failures.empty() ? "" : r.failures.front().c_str());
        return 1;
      }
      std::snprintf(label, sizeof label, "restore  %-8s latency %d ms (%zu steps)", framing,
                    latency, plan.steps.size());
      Report(label, s, rig, rig.transport.ExchangeCount() - before, c.summary.bytes + r.bytes);
    }
  }
  fs::remove_all(root);
  return 0;
}
