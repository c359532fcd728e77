// Test support: temporary folders, copies of the example phones, and a ready phone link.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "p2k/clock.h"
#include "p2k/linkconfig.h"
#include "p2k/log.h"
#include "p2k/messages.h"
#include "p2k/phone.h"
#include "p2k/transport.h"
#include "p2k/virtual/virtual_phone.h"

namespace testsupport {

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  explicit TempDir(const std::string& tag = "p2k");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The repository's source folder (for shipped data and example phones).
std::filesystem::path SourceDir();

// Copies examples/phones/NAME into `into` and returns the copy's folder.
std::filesystem::path CopyExamplePhone(const std::string& name, const std::filesystem::path& into);

// Writes a minimal phone folder (phone.ini and the identity seems) for tests that make their own.
std::filesystem::path MakePhone(const std::filesystem::path& into, const std::string& framing,
                                const std::string& model = "TEST");

inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed = 1) {
  return p2k::virt::PatternBytes(size, seed);
}

using RecordingStatus = p2k::KeptStatus;

// Phone link over a virtual phone, on a manual clock unless told otherwise.
struct PhoneRig {
  explicit PhoneRig(const std::filesystem::path& phoneDir, bool realClock = false);
  p2k::ManualClock manualClock;
  p2k::Clock& clock;
  p2k::LogList log;
  p2k::NumberedMessages messages;
  p2k::Transport transport;
  p2k::DefaultLinkConfig config;
  p2k::PhoneLink link;
  std::shared_ptr<p2k::virt::VirtualPhone> phone;
  // Attaches: sets the device and chooses the command set.
  void Attach();
  bool LogHas(const std::string& text) const;
};

}  // namespace testsupport
