// The table workflows on the real phone-access library and a virtual phone.
#include "orvandel/workflows/table_workflows.h"

#include <gtest/gtest.h>

#include "celvanta_rig.h"
#include "orvandel/tables/error.h"
#include "p2k/codec.h"

namespace orvandel {
namespace {

namespace fs = std::filesystem;
using testing::kCfg;
using testing::kGain;
using testing::kParam;
using testing::LibraryRig;

const std::string kNotConnectedBox = "ERROR|Phone not connected\rТелефон не подключен";
const std::string kNoCompatibleBox =
    "ERROR|Not connected or no-compatible phone\rНет подключения или несовместимый тип";

TEST(TableWorkflows, WideningKeepsTheFirst1394BytesAndZeroesTheRest) {
  for (size_t size : {5000u, 3644u, 1394u, 972u, 0u}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> source = testsupport::Pattern(size, 3);
    const std::vector<uint8_t> wide = WidenParamTable(source);
    ASSERT_EQ(wide.size(), 3644u);
    const size_t kept = std::min<size_t>(size, 1394);
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(kept),
                           wide.begin()));
    EXPECT_TRUE(std::all_of(wide.begin() + static_cast<std::ptrdiff_t>(kept), wide.end(),
                            [](uint8_t b) { return b == 0; }));
  }
}

TEST(TableWorkflows, FixOnThePhoneWidensTheParamTable) {
  LibraryRig rig("v3i");
  const std::vector<uint8_t> narrow = testsupport::Pattern(1394, 5);
  rig.SetPhoneBytes(kParam, narrow);
  ASSERT_TRUE(rig.Connect());
  ASSERT_TRUE(FixParamOnPhone(*rig.api, rig.dir.path()));
  EXPECT_EQ(rig.PhoneBytes(kParam), WidenParamTable(narrow));
}

TEST(TableWorkflows, FixNeverWritesATableThatDidNotArrive) {
  LibraryRig rig("v3i");
  const std::vector<uint8_t> shorter = testsupport::Pattern(972, 5);
  rig.SetPhoneBytes(kParam, shorter);
  ASSERT_TRUE(rig.Connect());
  EXPECT_THROW(FixParamOnPhone(*rig.api, rig.dir.path()), Error);
  EXPECT_EQ(rig.PhoneBytes(kParam), shorter);
}

TEST(TableWorkflows, GetLoadsTheTableAndFillsTheControls) {
  LibraryRig rig("v3i");
  ASSERT_TRUE(rig.Connect());
  TableImage gain;
  SpinValueMap spins;
  ASSERT_TRUE(GetTableFromPhone(*rig.api, ImageId::Gain, 2, rig.dir.path(), gain, &spins));
  const std::vector<uint8_t> phone = rig.PhoneBytes(kGain);
  EXPECT_EQ(gain.Bytes(), phone);
  EXPECT_EQ(spins.Get("RzSpinner10"), phone[13]);
  EXPECT_TRUE(rig.boxes.shown.empty());
}

TEST(TableWorkflows, GetStopsWithItsBox) {
  struct Case {
    const char* what;
    const char* example;
    ImageId image;
    int type;
    std::string box;
  };
  const Case cases[] = {
      {"no phone, gain", "", ImageId::Gain, 2, kNotConnectedBox},
      {"no phone, param", "", ImageId::Param, 1, kNotConnectedBox},
      {"no phone, audio configuration", "", ImageId::Cfg, 4, kNoCompatibleBox},
      {"a type without an audio configuration", "v3x", ImageId::Cfg, 1, kNoCompatibleBox},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LibraryRig rig(c.example);
    if (*c.example) ASSERT_TRUE(rig.Connect());
    else ASSERT_EQ(rig.api->ConnectPhone(), 0);
    TableImage image;
    EXPECT_FALSE(GetTableFromPhone(*rig.api, c.image, c.type, rig.dir.path(), image));
    EXPECT_EQ(rig.boxes.shown, std::vector<std::string>{c.box});
    EXPECT_EQ(image.Size(), 0u);
  }
}

TEST(TableWorkflows, AFailedGetLoadsNeitherZerosNorAnEarlierDownload) {
  LibraryRig rig("v3i");
  ASSERT_TRUE(rig.Connect());
  const std::vector<uint8_t> earlier(1000, 0x55);
  ASSERT_TRUE(common::WriteFileAtomically(rig.dir / "gain_table.bin", std::span<const uint8_t>(earlier)));
  p2k::virt::Faults faults = rig.phone->GetFaults();
  faults.refuseFsac = p2k::kFsacRead;
  rig.phone->SetFaults(faults);

  TableImage gain;
  gain.SetBytes(testsupport::Pattern(1000, 9));
  SpinValueMap spins;
  try {
    GetTableFromPhone(*rig.api, ImageId::Gain, 2, rig.dir.path(), gain, &spins);
    ADD_FAILURE() << "the failed read passed";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read /a/gain_table.bin from the phone.");
  }
  EXPECT_EQ(gain.Bytes(), testsupport::Pattern(1000, 9));
  EXPECT_EQ(spins.Get("RzSpinner10"), 0);
}

TEST(TableWorkflows, PutWritesOnlyImagesAboveThePhoneBound) {
  struct Case {
    ImageId image;
    std::string phonePath;
    size_t size;
    std::string box;  // "" when written
  };
  const Case cases[] = {
      {ImageId::Gain, kGain, 778, ""},
      {ImageId::Gain, kGain, 777, kNotConnectedBox},
      {ImageId::Param, kParam, 971, ""},
      {ImageId::Param, kParam, 970, kNotConnectedBox},
      {ImageId::Cfg, kCfg, 4001, ""},
      {ImageId::Cfg, kCfg, 4000, kNoCompatibleBox},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phonePath + " " + std::to_string(c.size));
    LibraryRig rig("v3i");
    ASSERT_TRUE(rig.Connect());
    const std::vector<uint8_t> before = rig.PhoneBytes(c.phonePath);
    TableImage image;
    image.SetBytes(testsupport::Pattern(c.size, 11));
    const bool written = PutTableToPhone(*rig.api, c.image, rig.dir.path(), image);
    EXPECT_EQ(written, c.box.empty());
    if (c.box.empty()) {
      EXPECT_TRUE(rig.boxes.shown.empty());
      EXPECT_EQ(rig.PhoneBytes(c.phonePath), image.Bytes());
    } else {
      EXPECT_EQ(rig.boxes.shown, std::vector<std::string>{c.box});
      EXPECT_EQ(rig.PhoneBytes(c.phonePath), before);
    }
  }
}

TEST(TableWorkflows, PutStoresTheControlsFirst) {
  LibraryRig rig("v3i");
  ASSERT_TRUE(rig.Connect());
  TableImage gain;
  gain.SetBytes(std::vector<uint8_t>(1000, 0));
  SpinValueMap spins;
  spins.Set("RzSpinner10", 77);
  ASSERT_TRUE(PutTableToPhone(*rig.api, ImageId::Gain, rig.dir.path(), gain, &spins));
  EXPECT_EQ(rig.PhoneBytes(kGain)[13], 77);
}

}  // namespace
}  // namespace orvandel
