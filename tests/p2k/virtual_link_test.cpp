// The phone link against the virtual phone, in both framings: whole-file round trips, phone
// information, listings, seems and faults. Every fault at every exchange of whole operations is
// swept in tests/reliability.
#include <gtest/gtest.h>

#include <fstream>

#include "common/files.h"
#include "p2k/phone.h"
#include "tests/support/devices.h"
#include "tests/support/phone_rig.h"

namespace p2k {
namespace {

namespace fs = std::filesystem;
using testsupport::PhoneRig;
using testsupport::TempDir;

using testsupport::RecordingStatus;

// Each parameter is a framing name given to MakePhone, so every test below runs once per framing
// on a fresh phone folder inside its own temporary directory.
class VirtualLink : public ::testing::TestWithParam<const char*> {
 protected:
  // The phone folder must exist before the rig is built on it, and Attach must run before any test
  // touches rig_->link.
  void SetUp() override {
    phoneDir_ = testsupport::MakePhone(dir_.path(), GetParam());
    rig_ = std::make_unique<PhoneRig>(phoneDir_);
    rig_->Attach();
  }
  TempDir dir_;
  fs::path phoneDir_;
  std::unique_ptr<PhoneRig> rig_;
};

// Only the parameter "p2k05" expects the P2k05 framing; any other name expects Standard.
TEST_P(VirtualLink, DetectsTheFraming) {
  const Framing expected =
      std::string(GetParam()) == "p2k05" ? Framing::P2k05 : Framing::Standard;
  EXPECT_EQ(rig_->transport.GetCommandSet().framing, expected);
  EXPECT_TRUE(rig_->log.Lines().empty());  // the probe is quiet
}

TEST_P(VirtualLink, RoundTripIsByteIdentical) {
  // Besides empty and large files, the sizes sit just below, on and just above 1024 and 2048, and
  // each size seeds its own pattern so no two files share bytes.
  for (size_t size : {0, 2, 1000, 1023, 1024, 1025, 2048, 2049, 2500, 100000}) {
    const auto data = testsupport::Pattern(size, static_cast<uint32_t>(size));
    const std::string path = "/a/rt_" + std::to_string(size) + ".bin";
    ASSERT_TRUE(rig_->link.UploadWhole(path, data).ok()) << size;
    // substr(3) drops the "/a/" volume prefix, so "/a/rt_2.bin" is looked for as
    // volumes/a/rt_2.bin in the phone folder.
    auto stored = common::ReadWholeFile(phoneDir_ / "volumes/a" / path.substr(3));
    ASSERT_TRUE(stored) << size;
    EXPECT_EQ(*stored, data) << size;
    std::vector<uint8_t> back;
    ASSERT_TRUE(rig_->link.DownloadWhole(path, 4, back, size).ok()) << size;
    EXPECT_EQ(back, data) << size;
  }
  // A one-byte read is never made: its byte could not be told from the phone's error answer.
  std::vector<uint8_t> none;
  // The file does not exist, yet the status is kBadArgument rather than a lookup failure, so the
  // one-byte size is rejected before the phone is asked.
  EXPECT_EQ(rig_->link.DownloadWhole("/a/no_such_file", 4, none, 1),
            p2k::Status(p2k::StatusKind::kBadArgument));
  // Overwriting with a shorter file leaves only the new bytes.
  const auto small = testsupport::Pattern(10);
  // The old file held 100000 bytes, so a size of 10 afterwards shows that nothing of the old
  // content is kept.
  ASSERT_TRUE(rig_->link.UploadWhole("/a/rt_100000.bin", small).ok());
  EXPECT_EQ(fs::file_size(phoneDir_ / "volumes/a/rt_100000.bin"), 10u);
}

// Five one-byte files are added to volume /a; the Part(2) text expected below ends in 5 here and
// in 0 once /b is chosen.
TEST_P(VirtualLink, PhoneInfoFillsTheStatus) {
  for (int i = 0; i < 5; ++i)
    common::WriteFileAtomically(phoneDir_ / "volumes/a" / ("f" + std::to_string(i)), "x");
  RecordingStatus status;
  ASSERT_TRUE(rig_->link.ReadPhoneInfo(status).ok());
  EXPECT_EQ(status.Part(1), "message 78/a /b");
  EXPECT_EQ(status.Part(0), "message 801024 Kb");
  EXPECT_EQ(status.Part(3), "message 77TEST");
  EXPECT_EQ(status.Part(2), "message 795");
  EXPECT_EQ(status.Volumes(), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_TRUE(rig_->LogHas("message 20/a /b"));
  EXPECT_TRUE(rig_->LogHas("message 99/a/*.*"));
  EXPECT_TRUE(rig_->LogHas("message 211024message 22"));

  // The slot text chooses /b, and the second ReadPhoneInfo carries that choice into the config's
  // volume letter.
  status.SetSlotText("/b  Memory card");
  ASSERT_TRUE(rig_->link.ReadPhoneInfo(status).ok());
  EXPECT_EQ(rig_->config.VolumeLetter(), 'b');
  EXPECT_EQ(status.Part(2), "message 790");
  EXPECT_TRUE(rig_->link.RefreshPhoneStatus(status).ok());
}

// File i holds i bytes and lies in folder d/(i % 4), so all 23 files sit below /a/d/ in four
// subfolders.
TEST_P(VirtualLink, ListsEveryFileInBatches) {
  for (int i = 0; i < 23; ++i)
    fs::create_directories(phoneDir_ / "volumes/a/d" / std::to_string(i % 4));
  for (int i = 0; i < 23; ++i)
    common::WriteFileAtomically(
        phoneDir_ / "volumes/a/d" / std::to_string(i % 4) / ("file" + std::to_string(i)),
        std::string(static_cast<size_t>(i), 'x'));
  // Batch sizes 0, 1 and 3 must each list all 23 entries at the default stride.
  for (int batch : {0, 1, 3}) {
    rig_->config.batchSize = batch;
    EXPECT_EQ(rig_->link.LoadPhoneFileList(), 23u) << batch;
    EXPECT_TRUE(rig_->link.FileList().Loaded());
    EXPECT_EQ(rig_->link.FileList().Stride(), kDefaultStride);
    size_t seen = 0;
    rig_->link.FileList().ForEachEntry([&](const DirEntry& e) {
      ++seen;
      EXPECT_EQ(e.path.substr(0, 5), "/a/d/");
    });
    EXPECT_EQ(seen, 23u);
  }
  // The header line stays, the running line ends with the count.
  const auto lines = rig_->log.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "23message 23");
  EXPECT_EQ(lines.back().substr(0, 11), "23message 4");

  // With a limit of 4 and batches of 3, the first batch brings 3 entries, still under the limit;
  // the second brings the count to 6, past the limit, and the listing stops there.
  rig_->config.limit = 4;
  rig_->config.batchSize = 3;
  EXPECT_EQ(rig_->link.LoadPhoneFileList(), 6u);  // stops in the batch that passed the limit
}

// The raw listing file is written only while packet logging is on, even though the same listing
// runs both times.
TEST_P(VirtualLink, RawListOnlyWithPacketLogging) {
  common::WriteFileAtomically(phoneDir_ / "volumes/a/one", "1");
  const fs::path raw = dir_ / "Received_filelist.raw";
  rig_->link.LoadPhoneFileList(raw);
  EXPECT_FALSE(fs::exists(raw));
  rig_->log.SetPacketLogging(true);
  rig_->link.LoadPhoneFileList(raw);
  ASSERT_TRUE(fs::exists(raw));
  // For one file the raw file holds 4 bytes plus a single entry of kDefaultStride bytes.
  EXPECT_EQ(fs::file_size(raw), 4u + kDefaultStride);
}

// The record holds six bytes, and each read answer starts with an extra 0 byte before the record
// bytes.
TEST_P(VirtualLink, SeemsKeepTheirLength) {
  std::vector<uint8_t> rec = {1, 2, 3, 4, 5, 6};
  common::WriteFileAtomically(phoneDir_ / "seems/0032_0001.seem", rec);
  std::vector<uint8_t> answer;
  ASSERT_TRUE(rig_->link.P2kSeemRead(0x32, 1, 0, 0, answer).ok());
  EXPECT_EQ(answer, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6}));
  // Offset 2 and length 3 return record bytes 3, 4 and 5 behind the leading 0.
  ASSERT_TRUE(rig_->link.P2kSeemRead(0x32, 1, 2, 3, answer).ok());
  EXPECT_EQ(answer, (std::vector<uint8_t>{0, 3, 4, 5}));
  const std::vector<uint8_t> patch = {9, 9};
  // Writing at offset 4 with length 2 replaces the last two bytes, so the record keeps its
  // six-byte length.
  ASSERT_TRUE(rig_->link.P2kSeemWrite(0x32, 1, 4, 2, patch).ok());
  EXPECT_EQ(*common::ReadWholeFile(phoneDir_ / "seems/0032_0001.seem"),
            (std::vector<uint8_t>{1, 2, 3, 4, 9, 9}));
  // Past the end: refused with a status, the record unchanged.
  EXPECT_FALSE(rig_->link.P2kSeemWrite(0x32, 1, 5, 2, patch).ok());
  EXPECT_EQ(fs::file_size(phoneDir_ / "seems/0032_0001.seem"), 6u);
  EXPECT_FALSE(rig_->link.P2kSeemRead(0x32, 9, 0, 0, answer).ok());
}

TEST_P(VirtualLink, FoldersDeleteAndFreeSpace) {
  ASSERT_TRUE(rig_->link.P2kDirCreate("/a/new/deeper").ok());
  EXPECT_TRUE(fs::is_directory(phoneDir_ / "volumes/a/new/deeper"));
  ASSERT_TRUE(rig_->link.UploadWhole("/a/new/deeper/f", testsupport::Pattern(3000)).ok());
  // The volume's free space drops by exactly the 3000 uploaded bytes from its 1048576 total.
  EXPECT_EQ(*rig_->link.P2kFreeSpace("/a"), 1048576u - 3000u);
  EXPECT_TRUE(rig_->link.P2kFileDelete("/a/new/deeper/f").ok());
  EXPECT_FALSE(rig_->link.P2kFileDelete("/a/new/deeper/f").ok());
  // The name is "/a" in two-byte characters, high byte first, ending in a zero pair; with the file
  // deleted, the full 1048576 is free again.
  const uint8_t name[] = {0, '/', 0, 'a', 0, 0};
  EXPECT_EQ(*rig_->link.P2kFreeSpaceByName(name), 1048576u);
  // A folder goes with its files, unless a read-only file holds it.
  ASSERT_TRUE(rig_->link.UploadWhole("/a/new/deeper/g", testsupport::Pattern(10)).ok());
  ASSERT_TRUE(rig_->link.UploadWhole("/a/new/keep", testsupport::Pattern(10)).ok());
  // Opening with mode 0x0001 makes keep read-only, so the folder removal below cannot take it.
  ASSERT_TRUE(rig_->link.P2kFileOpen("/a/new/keep", 0x0001).ok());
  ASSERT_TRUE(rig_->link.P2kFileClose().ok());
  EXPECT_TRUE(rig_->link.P2kDirRemove("/a/new").ok());  // any answer succeeds
  EXPECT_TRUE(fs::exists(phoneDir_ / "volumes/a/new/keep"));
  EXPECT_TRUE(rig_->link.P2kDirRemove("/a/new/deeper").ok());
  EXPECT_FALSE(fs::exists(phoneDir_ / "volumes/a/new/deeper"));
  // Paths that leave the phone's volumes are refused.
  EXPECT_FALSE(rig_->link.UploadWhole("/a/../../escape", testsupport::Pattern(5)).ok());
  EXPECT_FALSE(fs::exists(phoneDir_ / "escape"));
  EXPECT_FALSE(rig_->link.UploadWhole("/z/x", testsupport::Pattern(5)).ok());
  (void)rig_->link.P2kDirRemove("/a/..");
  EXPECT_TRUE(fs::exists(phoneDir_ / "phone.ini"));
}

// A fresh upload is listed with attributes 0x0004, owner 0x07 and its 20-byte size; opening it
// with 0x0025 changes the listed attributes and blocks the delete.
TEST_P(VirtualLink, AttributesFollowTheOpenMode) {
  ASSERT_TRUE(rig_->link.UploadWhole("/a/f.txt", testsupport::Pattern(20)).ok());
  rig_->link.LoadPhoneFileList();
  DirEntry got;
  rig_->link.FileList().ForEachEntry([&](const DirEntry& e) { got = e; });
  EXPECT_EQ(got.attributes, 0x0004);
  EXPECT_EQ(got.owner, 0x07);
  EXPECT_EQ(got.size, 20u);
  ASSERT_TRUE(rig_->link.P2kFileOpen("/a/f.txt", 0x0025).ok());
  ASSERT_TRUE(rig_->link.P2kFileClose().ok());
  rig_->link.LoadPhoneFileList();
  rig_->link.FileList().ForEachEntry([&](const DirEntry& e) { got = e; });
  EXPECT_EQ(got.attributes, 0x0025);
  EXPECT_FALSE(rig_->link.P2kFileDelete("/a/f.txt").ok());  // read-only now
}

// After a restart the phone stays absent and refuses requests until the manual clock has moved
// 2500 ms.
TEST_P(VirtualLink, RestartTakesThePhoneAwayForAWhile) {
  ASSERT_TRUE(rig_->link.P2kRestart().ok());
  EXPECT_EQ(rig_->phone->GetMode(), virt::Mode::Absent);
  std::vector<uint8_t> v;
  EXPECT_FALSE(rig_->link.P2kVolumes(v).ok());
  rig_->manualClock.Advance(2500);
  EXPECT_EQ(rig_->phone->GetMode(), virt::Mode::P2k);
  EXPECT_TRUE(rig_->link.P2kVolumes(v).ok());
}

INSTANTIATE_TEST_SUITE_P(BothFramings, VirtualLink, ::testing::Values("standard", "p2k05"));

// Thirty files ensure that the listing needs more exchanges than the four allowed before the
// unplug; with batches of three, those four exchanges keep 9 entries, and the list still counts as
// loaded.
TEST(VirtualLinkFaults, UnplugInTheMiddleOfAListingKeepsWhatArrived) {
  TempDir dir;
  const fs::path phoneDir = testsupport::MakePhone(dir.path(), "standard");
  for (int i = 0; i < 30; ++i)
    common::WriteFileAtomically(phoneDir / "volumes/a" / ("f" + std::to_string(i)), "x");
  PhoneRig rig(phoneDir);
  rig.Attach();
  virt::Faults f;
  f.unplugAfter = static_cast<int64_t>(rig.phone->ExchangeCount()) + 4;  // search first + 3 next
  rig.phone->SetFaults(f);
  rig.config.batchSize = 3;
  EXPECT_EQ(rig.link.LoadPhoneFileList(), 9u);
  EXPECT_TRUE(rig.link.FileList().Loaded());
}

// A full disk only refuses writes: the free space reads as a plain 0, while phone info and status
// still succeed.
TEST(VirtualLinkFaults, AFullPhoneRefusesWritesButAttaches) {
  TempDir dir;
  const fs::path phoneDir = testsupport::MakePhone(dir.path(), "standard");
  PhoneRig rig(phoneDir);
  rig.Attach();
  virt::Faults f;
  f.diskFull = true;
  rig.phone->SetFaults(f);
  EXPECT_FALSE(rig.link.UploadWhole("/a/x", testsupport::Pattern(100)).ok());
  EXPECT_EQ(rig.link.P2kFreeSpace("/a"), 0u);  // a free space like any other
  RecordingStatus status;
  EXPECT_TRUE(rig.link.ReadPhoneInfo(status).ok());
  EXPECT_TRUE(rig.link.RefreshPhoneStatus(status).ok());
}

}  // namespace
}  // namespace p2k
