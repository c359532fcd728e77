// Plug to attached: the time from a phone's arrival on the (emulated) USB bus to "Phone
// attached", through the real libusb, hot-plug events and the watch thread, as a person with a
// phone sees it. Medians over repeated plugs:
//   - a phone in P2K mode (goal: under 0.3 s);
//   - a phone that comes up in AT mode and needs the AT switch, with its prescribed pause of
//     5 s; its tty appears after the USB device, as a ttyACM does (goal: the pause plus under
//     0.3 s, in the worst case too);
//   - a phone that restarts (the restart command): from its return on the bus to attached
//     (goal: under 0.3 s);
//   - a phone that comes up in memcard mode: from plug to attached, through the SCSI switch and
//     the return in P2K mode (goal: under 0.3 s plus the emulated disk's and switch's delays).
//   attach_bench [P2K_PLUGS] [AT_PLUGS] [RESTARTS] [MEMCARD_PLUGS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "p2k/discovery.h"
#include "p2k/usb/usb_bus.h"
#include "p2k/virtual/usb_emulation.h"

namespace {

using namespace p2k;
using Ms = std::chrono::duration<double, std::milli>;

using NoStatus = p2k::NullStatus;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int p2kPlugs = argc > 1 ? std::atoi(argv[1]) : 15;
  const int atPlugs = argc > 2 ? std::atoi(argv[2]) : 20;
  const int restarts = argc > 3 ? std::atoi(argv[3]) : 20;
  const int memcardPlugs = argc > 4 ? std::atoi(argv[4]) : 10;
  virt::UsbEmulation usb;
  if (!usb.Ok()) {
    std::fprintf(stderr, "attach_bench: %s\n", usb.Error().c_str());
    return 1;
  }
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("attach_bench." + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy(fs::path(P2K_SOURCE_DIR) / "examples/phones/v3i", dir / "v3i",
           fs::copy_options::recursive);
  {
    std::ofstream ini(dir / "v3i/phone.ini", std::ios::app);
    ini << "\nrestart_ms=300\n";
  }
  auto phone = virt::VirtualPhone::Open(dir / "v3i", nullptr);
  if (!phone) return 1;

  LogList log;
  const auto t0 = std::chrono::steady_clock::now();
  if (std::getenv("ATTACH_BENCH_LOG"))
    log.AddObserver([&](const LogChange& c) {
      std::fprintf(stderr, "%9.1f %s\n", Ms(std::chrono::steady_clock::now() - t0).count(), c.text.c_str());
    });
  NumberedMessages messages;
  Transport transport(log, messages);
  DefaultLinkConfig config;
  PhoneLink link(transport, config);
  usb::UsbBus bus;
  Discovery discovery(bus, link);
  NoStatus status;
  std::printf("hot-plug events: %s\n", bus.HasArrivalEvents() ? "yes" : "no");
  discovery.StartWatch(status);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  auto measure = [&](virt::Mode mode, int plugs, const char* label, double subtractMs) {
    if (plugs <= 0) return true;
    std::vector<double> times;
    for (int i = 0; i < plugs; ++i) {
      phone->SetMode(mode);
      const auto start = std::chrono::steady_clock::now();
      usb.Plug(phone);
      if (std::getenv("ATTACH_BENCH_LOG")) std::fprintf(stderr, "%9.1f PLUG\n", Ms(start - t0).count());
      if (!discovery.WaitAttached(20000)) {
        std::fprintf(stderr, "attach_bench: %s plug %d did not attach\n", label, i + 1);
        return false;
      }
      times.push_back(Ms(std::chrono::steady_clock::now() - start).count() - subtractMs);
      usb.Unplug();
      for (int k = 0; k < 500 && discovery.Attached(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("%-34s median %7.1f ms  min %7.1f  max %7.1f  (%d plugs)\n", label,
                Median(times), *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), plugs);
    std::fflush(stdout);
    return true;
  };
  auto report = [](const char* label, const std::vector<double>& times) {
    std::printf("%-34s median %7.1f ms  min %7.1f  max %7.1f  (%zu)\n", label, Median(times),
                *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), times.size());
  };
  bool ok = measure(virt::Mode::P2k, p2kPlugs, "P2K mode: plug to attached", 0);
  ok = ok && measure(virt::Mode::At, atPlugs, "AT mode: plug to attached - 5 s", kAtSwitchPauseMs);
  ok = ok && measure(virt::Mode::Memcard, memcardPlugs, "memcard mode: plug to attached", 0);
  // Restarts: the phone stays plugged in; it leaves and comes back as a new device.
  if (ok && restarts > 0) {
    phone->SetMode(virt::Mode::P2k);
    usb.Plug(phone);
    ok = discovery.WaitAttached(20000);
    std::vector<double> times;
    for (int i = 0; ok && i < restarts; ++i) {
      const int before = usb.Arrivals();
      if (!link.P2kRestart().ok()) {
        std::fprintf(stderr, "attach_bench: restart %d refused\n", i + 1);
        ok = false;
        break;
      }
      while (usb.Arrivals() == before) std::this_thread::sleep_for(std::chrono::microseconds(200));
      const auto back = std::chrono::steady_clock::now();
      // Attached again: the old attachment ended first.
      for (int k = 0; k < 2000 && discovery.Attached(); ++k)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      if (!discovery.WaitAttached(20000)) {
        std::fprintf(stderr, "attach_bench: restart %d did not attach\n", i + 1);
        ok = false;
        break;
      }
      times.push_back(Ms(std::chrono::steady_clock::now() - back).count());
    }
    if (!times.empty()) report("restart: back on the bus to attached", times);
    usb.Unplug();
  }
  discovery.Stop();
  transport.SetDevice(nullptr);
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
