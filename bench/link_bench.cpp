// Throughput of the phone link against the virtual phone, compared with the floor the protocol
// itself sets: the pauses it prescribes (counted at their nominal length) plus the time the phone
// takes to answer. Everything above that floor is the host's own cost.
//
//   link_bench [--quick]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/files.h"
#include "p2k/phone.h"
#include "p2k/virtual/virtual_phone.h"
#include "bench/floor_rig.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Rig;


fs::path MakePhone(const fs::path& root, const std::string& name, const std::string& framing) {
  const fs::path dir = root / name;
  fs::create_directories(dir / "volumes/a");
  fs::create_directories(dir / "seems");
  common::WriteFileAtomically(dir / "phone.ini", "[phone]\nframing=" + framing +
                                                     "\nvolumes=/a\nfree=1073741824\n");
  return dir;
}

// Wall-clock seconds of one run, its floor (nominal pauses plus the phone's own time, both counted
// since Rig::Reset), and the exchanges the run took, taken as the difference of ExchangeCount.
struct Figures {
  double seconds, floorSeconds;
  uint64_t exchanges;
};

// Throughput is bytes over 1048576, divided by wall time. The ratio is wall time over floor: 4 MiB
// in 2 s gives 2.00 MiB/s, and a 1.6 s floor then gives a ratio of 1.250.
void Report(const char* what, const Figures& f, size_t bytes) {
  const double mib = bytes / 1048576.0;
  std::printf("%-34s %8.2f MiB/s  %8.3f s  floor %8.3f s  ratio %.3f  (%llu exchanges)\n", what,
              mib / f.seconds, f.seconds, f.floorSeconds, f.seconds / f.floorSeconds,
              static_cast<unsigned long long>(f.exchanges));
}

// Resets the rig's counters first, so the floor covers this transfer alone. A download is checked
// byte for byte against data, so it must follow an upload of the same data. Any failure ends the
// process with status 1.
Figures Transfer(Rig& rig, bool upload, const std::vector<uint8_t>& data) {
  rig.Reset();
  const uint64_t before = rig.transport.ExchangeCount();
  const auto t = Clock::now();
  std::vector<uint8_t> back;
  const p2k::Status rc = upload ? rig.link.UploadWhole("/a/bench.bin", data)
                                : rig.link.DownloadWhole("/a/bench.bin", 4, back, data.size());
  const double s = std::chrono::duration<double>(Clock::now() - t).count();
  if (!rc.ok() || (!upload && back != data)) {
    std::fprintf(stderr, "transfer failed\n");
    std::exit(1);
  }
  return {s, (rig.clock.nominalUs + rig.device->deviceUs) / 1e6,
          rig.transport.ExchangeCount() - before};
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const fs::path root = fs::temp_directory_path() / ("link_bench_" + std::to_string(getpid()));
  fs::remove_all(root);
  const size_t size = quick ? (256u << 10) : (4u << 20);
  std::vector<uint8_t> data(size);
  // Each byte is i*131 + (i>>9), cut to 8 bits, so i=1 gives 131 and i=2 gives 6. The i>>9 term
  // shifts the pattern every 512 bytes: i=512 gives 1 where i=0 gave 0.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 9));

  std::printf("Transfers of %zu KiB (floor = prescribed pauses + the phone's own time)\n",
              size >> 10);
  for (int latency : {0, 2}) {
    for (const char* framing : {"standard", "p2k05"}) {
      const fs::path phone = MakePhone(root, std::string(framing) + std::to_string(latency), framing);
      Rig rig(phone, latency);
      char label[80];
      std::snprintf(label, sizeof label, "upload   %-8s latency %d ms", framing, latency);
      // The upload comes first because the download that follows reads the same /a/bench.bin back
      // and compares it with data.
      Report(label, Transfer(rig, true, data), size);
      std::snprintf(label, sizeof label, "download %-8s latency %d ms", framing, latency);
      Report(label, Transfer(rig, false, data), size);
    }
  }

  // Listing
  const size_t count = quick ? 2000 : 20000;
  // One-byte files, 500 to a folder named d0, d1 and so on, so 20000 files fill 40 folders.
  const fs::path phone = MakePhone(root, "listing", "standard");
  for (size_t i = 0; i < count; ++i) {
    const fs::path f = phone / "volumes/a" / ("d" + std::to_string(i / 500)) /
                       ("file" + std::to_string(i) + ".mp3");
    fs::create_directories(f.parent_path());
    std::ofstream(f) << "x";
  }
  std::printf("\nListing %zu entries (batch size 3)\n", count);
  for (const char* framing : {"standard", "p2k05"}) {
    // Rewrites phone.ini for each framing, so both runs list the same files. The Rig made next
    // reads it.
    std::ofstream(phone / "phone.ini") << "[phone]\nframing=" << framing
                                       << "\nvolumes=/a\nfree=1073741824\n";
    Rig rig(phone, 0);
    rig.Reset();
    const uint64_t before = rig.transport.ExchangeCount();
    const auto t = Clock::now();
    const size_t got = rig.link.LoadPhoneFileList();
    const double s = std::chrono::duration<double>(Clock::now() - t).count();
    const uint64_t exchanges = rig.transport.ExchangeCount() - before;
    const double floor = (rig.clock.nominalUs + rig.device->deviceUs) / 1e6;
    const size_t allocated = rig.link.FileList().AllocatedBytes();
    // The budget allows count plus two entries of kEntryAllocation bytes each. A printed fraction
    // of 1.000 means the list used exactly that much.
    const size_t budget = (count + 2) * p2k::kEntryAllocation;
    std::printf("%-9s %zu entries  %8.0f exchanges/s  floor %8.0f/s  ratio %.3f  memory %zu bytes = %.3f of (count+2)x272\n",
                framing, got, exchanges / s, exchanges / floor, s / floor, allocated,
                static_cast<double>(allocated) / budget);
  }
  fs::remove_all(root);
  return 0;
}
