// Plug to attached: the time from a phone's arrival on the (emulated) USB bus to "Phone
// attached", through the real libusb, hot-plug events and the watch thread, as a person with a
// phone sees it. Medians over repeated plugs:
//   - a phone in P2K mode (goal: under 0.3 s);
//   - a phone that comes up in AT mode and needs the AT switch, with its prescribed pause of
//     5 s (goal: the pause plus under 0.3 s).
//   attach_bench [P2K_PLUGS] [AT_PLUGS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
  const int atPlugs = argc > 2 ? std::atoi(argv[2]) : 3;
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
  auto phone = virt::VirtualPhone::Open(dir / "v3i", nullptr);
  if (!phone) return 1;

  LogList log;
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
    std::vector<double> times;
    for (int i = 0; i < plugs; ++i) {
      phone->SetMode(mode);
      const auto start = std::chrono::steady_clock::now();
      usb.Plug(phone);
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
    return true;
  };
  bool ok = measure(virt::Mode::P2k, p2kPlugs, "P2K mode: plug to attached", 0);
  ok = ok && measure(virt::Mode::At, atPlugs, "AT mode: plug to attached - 5 s", kAtSwitchPauseMs);
  discovery.Stop();
  transport.SetDevice(nullptr);
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
