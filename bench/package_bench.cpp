// A batch package of many steps against the virtual phone, compared with the floor its
// transfers set: the same uploads made directly, one open-write-close each. What lies above the
// floor is the package's own cost per step (the checks that make each upload safe: the phone's
// entry before and after, its free space). Then the package runs again over the files it put,
// where every upload reads the file it replaces and keeps a copy of it on disk first.
//
//   package_bench [--quick]     (3000 steps; --quick: 300)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "brasspane/batch/package.h"
#include "common/files.h"
#include "p2k/phone.h"
#include "p2k/virtual/virtual_phone.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using NoStatus = p2k::NullStatus;

struct Rig {
  p2k::LogList log;
  p2k::NumberedMessages messages;
  p2k::Transport transport{log, messages};
  p2k::DefaultLinkConfig config;
  p2k::PhoneLink link{transport, config};
  explicit Rig(const fs::path& dir) {
    std::string error;
    auto phone = p2k::virt::VirtualPhone::Open(dir, &error);
    if (!phone) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    transport.SetDevice(phone);
    link.DetectCommandSet();
  }
};

fs::path MakePhone(const fs::path& root, const std::string& name) {
  const fs::path dir = root / name;
  fs::create_directories(dir / "volumes/a/skin");
  fs::create_directories(dir / "seems");
  common::WriteFileAtomically(dir / "phone.ini",
                              "[phone]\nframing=standard\nvolumes=/a\nfree=1073741824\n");
  return dir;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const size_t uploads = quick ? 150 : 1500;  // each a "cp" and a "to": two steps
  char pattern[] = "/tmp/package-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  // Copies of replaced files go to this run's own data folder, not the user's.
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  const fs::path folder = root / "package";
  fs::create_directories(folder);
  std::string text;
  const std::vector<uint8_t> bytes(600, 0x5A);
  for (size_t i = 0; i < uploads; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    common::WriteFileAtomically(folder / name, bytes);
    text += "cp " + name + "\r\nto /a/skin/" + name + "\r\n";
  }
  common::WriteFileAtomically(folder / "skin.brpk", text);

  // The floor: the same uploads, directly.
  double floor = 0;
  {
    Rig rig(MakePhone(root, "floor"));
    const auto t = Clock::now();
    for (size_t i = 0; i < uploads; ++i) {
      if (!rig.link.UploadWhole("/a/skin/f" + std::to_string(i) + ".bin", bytes).ok()) {
        std::fprintf(stderr, "upload failed\n");
        return 1;
      }
    }
    floor = Seconds(t);
  }
  // The package.
  double run = 0, rerun = 0;
  size_t steps = 0, failures = 0;
  {
    Rig rig(MakePhone(root, "package"));
    NoStatus status;
    const brasspane::Package package = brasspane::ReadPackage(folder / "skin.brpk");
    brasspane::PackageRunner runner(rig.link, status, rig.messages, package);
    const auto t = Clock::now();
    runner.Run();
    run = Seconds(t);
    steps = runner.Steps();
    failures = runner.Failures();
    // Again, over the files it put: each upload now reads the file it replaces and keeps it
    // on disk first.
    brasspane::PackageRunner again(rig.link, status, rig.messages, package);
    const auto t2 = Clock::now();
    again.Run();
    rerun = Seconds(t2);
    failures += again.Failures();
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  std::printf("package of %zu steps (%zu uploads of %zu bytes): %.2f s, %zu failed\n", steps,
              uploads, bytes.size(), run, failures);
  std::printf("its transfers alone (the floor):                 %.2f s\n", floor);
  std::printf("ratio %.2f, %.2f ms per step\n", run / floor, 1000.0 * run / steps);
  std::printf("the package again, replacing each file:          %.2f s, %.2f ms per step\n", rerun,
              1000.0 * rerun / steps);
  return failures == 0 ? 0 : 1;
}
