/*
 * Builds the folders and the linked virtual phone that tests stand on. TempDir and MakePhone write
 * real files. PhoneRig opens the phone folder on a manual or system clock, and Attach then hands
 * the phone to the transport before the link detects its command set.
 */
#include "tests/support/phone_rig.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

#include "common/files.h"

namespace testsupport {
namespace fs = std::filesystem;

TempDir::TempDir(const std::string& tag) {
  // The process ID and a shared counter keep names apart across processes and threads; anything
  // already left under the name is removed first.
  static std::atomic<int> counter{0};
  path_ = fs::temp_directory_path() /
          (tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path SourceDir() { return fs::path(P2K_SOURCE_DIR); }

fs::path CopyExamplePhone(const std::string& name, const fs::path& into) {
  const fs::path target = into / name;
  fs::copy(SourceDir() / "examples/phones" / name, target, fs::copy_options::recursive);
  return target;
}

fs::path MakePhone(const fs::path& into, const std::string& framing, const std::string& model) {
  const fs::path dir = into / "phone";
  fs::create_directories(dir / "volumes/a");
  fs::create_directories(dir / "seems");
  common::WriteFileAtomically(dir / "phone.ini", "[phone]\nframing=" + framing +
                                                     "\nvolumes=/a /b\nfree=1048576\n");
  std::vector<uint8_t> rec(32, 0);
  rec[0] = 1;
  // Each model character goes at an odd offset after a leading 1, with a zero between characters:
  // "TEST" gives 01 54 00 45 00 53 00 54, then zeros.
  for (size_t i = 0; i < model.size(); ++i) rec[1 + 2 * i] = static_cast<uint8_t>(model[i]);
  common::WriteFileAtomically(dir / "seems/0117_0001.seem", rec);
  return dir;
}

PhoneRig::PhoneRig(const fs::path& phoneDir, bool realClock)
    : clock(realClock ? p2k::SystemClock() : static_cast<p2k::Clock&>(manualClock)),
      transport(log, messages, clock),
      link(transport, config) {
  std::string error;
  phone = p2k::virt::VirtualPhone::Open(phoneDir, &error, clock);
  if (!phone) throw std::runtime_error(error);
}

void PhoneRig::Attach() {
  transport.SetDevice(phone);
  link.DetectCommandSet();
}

bool PhoneRig::LogHas(const std::string& text) const {
  for (const auto& l : log.Lines())
    if (l == text) return true;
  return false;
}

}  // namespace testsupport
