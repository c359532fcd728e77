// The virtual phone's request parser: any sequence of driver requests with any bytes.
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "p2k/virtual/virtual_phone.h"

namespace {

// A fresh phone for every input (in memory when /dev/shm exists), so that runs do not pile up
// files and every input starts from the same phone.
std::shared_ptr<p2k::virt::VirtualPhone> Phone(p2k::ManualClock& clock) {
  namespace fs = std::filesystem;
  static const fs::path dir =
      (fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
      ("fuzz_phone_" + std::to_string(getpid()));
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir / "volumes/a/mobile");
  fs::create_directories(dir / "seems");
  std::ofstream(dir / "phone.ini") << "[phone]\nframing=standard\nvolumes=/a /b\nfree=65536\n";
  std::ofstream(dir / "seems/0032_0001.seem") << "0123456789";
  std::ofstream(dir / "volumes/a/gain_table.bin") << std::string(1000, 'g');
  return p2k::virt::VirtualPhone::Open(dir, nullptr, clock);
}

constexpr uint32_t kCodes[] = {p2k::kRequestInterfaceName, p2k::kRequestControl,
                               p2k::kRequestP2k05Write, p2k::kRequestP2k05Read};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  p2k::ManualClock clock;
  auto phone = Phone(clock);
  if (!phone) return 0;
  std::array<uint8_t, p2k::kDriverAnswerMax> out{};
  size_t pos = 0;
  while (pos + 3 <= size) {
    const uint32_t code = kCodes[data[pos] & 3];
    const size_t len = std::min<size_t>(data[pos + 1] | (data[pos + 2] << 8), size - pos - 3);
    pos += 3;
    const auto r = phone->Request(code, std::span<const uint8_t>(data + pos, len), out, 5);
    if (r.returned > out.size()) __builtin_trap();
    pos += len;
  }
  return 0;
}
