// Uploads over existing phone files, with one fault at every exchange of the upload in turn:
// afterwards the phone holds the old file or the new one, whole, and the status says which
// (success: the new one; failure: the old one, untouched or written back).
#include <gtest/gtest.h>

#include "brasspane/transfers/file_transfer.h"
#include "common/files.h"
#include "common/rescue.h"
#include "tests/reliability/sweep_support.h"
#include "tests/support/phone_rig.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;
using p2k::virt::FaultKind;

using QuietStatus = p2k::NullStatus;

struct Upload {
  p2k::Status status;
  OldFile old = OldFile::kUntouched;
  std::vector<uint8_t> held;  // the phone file's bytes afterwards
};

// A fresh copy of the phone with /a/d/keep.bin holding `old`; the upload of `data` over it with
// a fault of `kind` at the `k`-th exchange after attachment (none for k < 0).
Upload RunUpload(const fs::path& root, const std::string& framing, std::span<const uint8_t> old,
                 std::span<const uint8_t> data, FaultKind kind, int64_t k,
                 uint64_t* exchanges = nullptr) {
  std::error_code ec;
  fs::remove_all(root, ec);
  const fs::path phoneDir = testsupport::MakePhone(root, framing);
  fs::create_directories(phoneDir / "volumes/a/d");
  EXPECT_TRUE(common::WriteFileAtomically(phoneDir / "volumes/a/d/keep.bin", old));
  testsupport::PhoneRig rig(phoneDir);
  rig.Attach();
  const uint64_t start = rig.phone->ExchangeCount();
  if (k >= 0) {
    p2k::virt::Faults f = rig.phone->GetFaults();
    f.at = static_cast<int64_t>(start) + k;
    f.atKind = kind;
    rig.phone->SetFaults(f);
  }
  QuietStatus status;
  Upload u;
  u.status = WritePhoneFile(rig.link, "/a/d/keep.bin", data, status, {}, &u.old);
  if (exchanges) *exchanges = rig.phone->ExchangeCount() - start;
  auto held = common::ReadWholeFile(phoneDir / "volumes/a/d/keep.bin");
  if (held) u.held = std::move(*held);
  return u;
}

TEST(FaultSweepUpload, EveryFaultLeavesTheOldFileOrTheNewOne) {
  reliability::ScratchDir scratch("brasspane-upload-sweep");
  ASSERT_FALSE(scratch.path().empty());
  struct Case {
    const char* framing;
    size_t oldSize, newSize;
  };
  // A new file longer than the old one, and a shorter one: both cross chunk edges.
  for (const Case& c : {Case{"standard", 2500, 3100}, Case{"p2k05", 3100, 1500}}) {
    const auto old = testsupport::Pattern(c.oldSize, 7);
    const auto data = testsupport::Pattern(c.newSize, 11);
    uint64_t exchanges = 0;
    const Upload healthy =
        RunUpload(scratch.path() / "healthy", c.framing, old, data, FaultKind::None, -1, &exchanges);
    ASSERT_TRUE(healthy.status.ok()) << healthy.status;
    ASSERT_EQ(healthy.held, data);
    ASSERT_GT(exchanges, 8u);
    for (FaultKind kind :
         {FaultKind::Refused, FaultKind::Malformed, FaultKind::Short, FaultKind::NoAnswer}) {
      for (int64_t k = 0; k < static_cast<int64_t>(exchanges); ++k) {
        SCOPED_TRACE(std::string(c.framing) + " fault " + std::to_string(static_cast<int>(kind)) +
                     " at exchange " + std::to_string(k));
        const Upload u = RunUpload(scratch.path() / "case", c.framing, old, data, kind, k);
        if (u.status.ok()) {
          EXPECT_EQ(u.held, data);
        } else {
          EXPECT_EQ(u.held, old) << "status " << u.status;
          EXPECT_TRUE(u.old == OldFile::kUntouched || u.old == OldFile::kWrittenBack)
              << static_cast<int>(u.old);
        }
      }
    }
  }
}

// The phone goes away at every exchange in turn: whatever the phone is left holding, the old
// bytes are never lost. Either they are still (or again) on the phone, or the upload says they
// are lost there and a local copy of them is kept.
TEST(FaultSweepUpload, UnpluggedMidwayTheOldBytesAreOnThePhoneOrKeptLocally) {
  reliability::ScratchDir scratch("brasspane-upload-unplug");
  ASSERT_FALSE(scratch.path().empty());
  const auto old = testsupport::Pattern(2500, 5);
  const auto data = testsupport::Pattern(3000, 13);
  uint64_t exchanges = 0;
  RunUpload(scratch.path() / "healthy", "standard", old, data, FaultKind::None, -1, &exchanges);
  ASSERT_GT(exchanges, 8u);
  size_t lostOnPhone = 0;
  for (int64_t k = 0; k < static_cast<int64_t>(exchanges); ++k) {
    SCOPED_TRACE("unplugged at exchange " + std::to_string(k));
    std::error_code ec;
    fs::remove_all(KeptCopyFolder(), ec);
    const Upload u = RunUpload(scratch.path() / "case", "standard", old, data, FaultKind::Unplug, k);
    if (u.status.ok()) continue;  // gone after its last exchange: the phone holds the new file
    if (u.held == old) continue;
    ++lostOnPhone;
    EXPECT_EQ(u.old, OldFile::kLost);
    // One rescue copy, announced with the command that puts it back.
    const auto kept = common::ListRescueCopies({KeptCopyFolder()});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(common::ReadWholeFile(kept[0].file), old);
    EXPECT_EQ(kept[0].phonePath, "/a/d/keep.bin");
    EXPECT_NE(kept[0].command.find(" put " + kept[0].file.string() + " /a/d/keep.bin"), std::string::npos)
        << kept[0].command;
  }
  EXPECT_GT(lostOnPhone, 0u);  // the sweep reached the writes that cut the phone's file
}

}  // namespace
}  // namespace brasspane
