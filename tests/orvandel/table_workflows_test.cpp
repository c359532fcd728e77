// The table workflows on the real phone-access library and a virtual phone.
#include "orvandel/workflows/table_workflows.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "celvanta_rig.h"
#include "common/rescue.h"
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

// A 1394-byte table and the same table followed by 2250 zero bytes, written out.
std::vector<uint8_t> NarrowTable() { return testsupport::Pattern(1394, 5); }
std::vector<uint8_t> WideTable() {
  std::vector<uint8_t> wide = testsupport::Pattern(1394, 5);
  wide.insert(wide.end(), 2250, 0);
  return wide;
}

TEST(TableWorkflows, FixOnThePhoneWidensTheParamTable) {
  LibraryRig rig("v3i");
  rig.SetPhoneBytes(kParam, NarrowTable());
  ASSERT_TRUE(rig.Connect());
  const auto said = FixParamOnPhone(*rig.api, 1, {rig.dir.path(), {rig.dir.path()}});
  ASSERT_TRUE(said);
  EXPECT_NE(said->find("read back"), std::string::npos) << *said;
  EXPECT_EQ(rig.PhoneBytes(kParam), WideTable());
}

TEST(TableWorkflows, FixActsOnlyOnA1394ByteTableOfType1) {
  struct Case {
    const char* what;
    size_t phoneSize;
    int type;
    const char* says;
  };
  const Case cases[] = {
      {"an already wide table, default type", 3644, 1, "holds 3644 bytes, but phone type 1"},
      {"an already wide table, its own type", 3644, 2, "phone type 2 (Motorola AAC - GSM 1000 3644)"},
      {"a 972-byte table", 972, 1, "holds 972 bytes, but phone type 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LibraryRig rig("v3i");
    const std::vector<uint8_t> table = testsupport::Pattern(c.phoneSize, 5);
    rig.SetPhoneBytes(kParam, table);
    ASSERT_TRUE(rig.Connect());
    try {
      FixParamOnPhone(*rig.api, c.type, {rig.dir.path(), {rig.dir.path()}});
      ADD_FAILURE() << "fixed";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    EXPECT_EQ(rig.PhoneBytes(kParam), table);
  }
}

TEST(TableWorkflows, FixOfAFileTakesOnlyA1394ByteTable) {
  testsupport::TempDir dir("fix_file");
  const fs::path narrow = dir.path() / "narrow.bin";
  ASSERT_TRUE(common::WriteFileAtomically(narrow, std::span<const uint8_t>(NarrowTable())));
  FixParamFile(narrow);
  EXPECT_EQ(common::ReadWholeFile(narrow), WideTable());
  // Widened once, it is left alone; so is a file of any other size.
  for (size_t size : {3644u, 5000u, 972u, 0u}) {
    SCOPED_TRACE(size);
    const fs::path other = dir.path() / ("other" + std::to_string(size));
    const std::vector<uint8_t> bytes = testsupport::Pattern(size, 6);
    ASSERT_TRUE(common::WriteFileAtomically(other, std::span<const uint8_t>(bytes)));
    EXPECT_THROW(FixParamFile(other), Error);
    EXPECT_EQ(common::ReadWholeFile(other).value_or(std::vector<uint8_t>{1}), bytes);
  }
}

// Every phone type on both example phones, for each table: a get and a put act only where the
// type's size is the size of the phone's table, and otherwise change nothing on the phone.
TEST(TableWorkflows, TablesKeepTheirSizeAndBytesWhateverTheType) {
  struct Fit {
    const char* phone;
    ImageId image;
    std::set<int> types;  // the types whose table fits the phone's
  };
  // v3i: gain 1000, param 3644, no audio configuration. v3x: audio configuration 6132 only.
  const Fit fits[] = {
      {"v3i", ImageId::Gain, {0, 1, 2}}, {"v3i", ImageId::Param, {2}}, {"v3i", ImageId::Cfg, {}},
      {"v3x", ImageId::Gain, {}},        {"v3x", ImageId::Param, {}},  {"v3x", ImageId::Cfg, {4}},
  };
  const std::map<ImageId, std::string> paths = {
      {ImageId::Gain, kGain}, {ImageId::Param, kParam}, {ImageId::Cfg, kCfg}};
  for (const Fit& f : fits) {
    LibraryRig rig(f.phone);
    ASSERT_TRUE(rig.Connect());
    const std::string path = paths.at(f.image);
    for (int type = 0; type < kPhoneTypeCount; ++type) {
      SCOPED_TRACE(std::string(f.phone) + " " + path + " type " + std::to_string(type));
      const bool fits = f.types.count(type) > 0;
      const std::vector<uint8_t> before = rig.PhoneBytes(path);
      const bool existed = fs::exists(rig.PhoneFile(path));

      TableImage got;
      bool read = false;
      try {
        read = GetTableFromPhone(*rig.api, f.image, type, rig.dir.path(), got);
      } catch (const Error&) {
      }
      EXPECT_EQ(read, fits);
      if (fits) EXPECT_EQ(got.Bytes(), before);
      else EXPECT_EQ(got.Size(), 0u);

      const std::optional<int> size = RequestedSize(f.image, type);
      TableImage put;
      put.SetBytes(testsupport::Pattern(static_cast<size_t>(size.value_or(1000)), type + 40));
      std::optional<std::string> written;
      try {
        written = PutTableToPhone(*rig.api, f.image, type, {rig.dir.path(), {rig.dir.path()}}, put);
      } catch (const Error& e) {
        EXPECT_FALSE(fits) << e.what();
        // A refusal names what to do about the type.
        EXPECT_NE(std::string(e.what()).find("Detect"), std::string::npos) << e.what();
      }
      EXPECT_EQ(written.has_value(), fits);
      EXPECT_EQ(fs::exists(rig.PhoneFile(path)), existed);
      EXPECT_EQ(rig.PhoneBytes(path), fits ? put.Bytes() : before);
      EXPECT_TRUE(rig.boxes.shown.empty());
    }
  }
}

TEST(TableWorkflows, ARefusalNamesBothSizesTheTypeAndWhatToDo) {
  LibraryRig rig("v3i");
  ASSERT_TRUE(rig.Connect());
  TableImage param;
  try {
    GetTableFromPhone(*rig.api, ImageId::Param, 1, rig.dir.path(), param);
    ADD_FAILURE() << "read with the wrong type";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "The phone's param table (/a/param_table.bin) holds 3644 bytes, but phone type 1 "
              "(Motorola AAB - GSM 1000 1394) uses 1394 bytes. Nothing was read or written. The "
              "phone's table fits phone type 2 (Motorola AAC - GSM 1000 3644): choose it, or press "
              "Detect (orvandel-cli: --type 2, or detect).");
  }
}

TEST(TableWorkflows, AFileOfAnotherSizeThanTheTablesIsNotWritten) {
  LibraryRig rig("v3i");
  ASSERT_TRUE(rig.Connect());
  const std::vector<uint8_t> before = rig.PhoneBytes(kGain);
  for (size_t size : {500u, 999u, 1001u, 4772u}) {
    SCOPED_TRACE(size);
    TableImage gain;
    gain.SetBytes(testsupport::Pattern(size, 12));
    try {
      PutTableToPhone(*rig.api, ImageId::Gain, 2, {rig.dir.path(), {rig.dir.path()}}, gain);
      ADD_FAILURE() << "written";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(std::to_string(size) + " bytes, but"), std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find("holds 1000 bytes"), std::string::npos) << e.what();
    }
    EXPECT_EQ(rig.PhoneBytes(kGain), before);
  }
  EXPECT_TRUE(rig.boxes.shown.empty());  // not "Phone not connected"
}

TEST(TableWorkflows, AnOldTableThatCannotGoBackIsKeptAndNamed) {
  LibraryRig rig("v3i");
  ASSERT_TRUE(rig.Connect());
  const std::vector<uint8_t> before = rig.PhoneBytes(kGain);
  // Every write is refused: the new table cannot go on, nor the old one back.
  p2k::virt::Faults faults = rig.phone->GetFaults();
  faults.refuseFsac = p2k::kFsacWrite;
  rig.phone->SetFaults(faults);
  TableImage gain;
  gain.SetBytes(testsupport::Pattern(1000, 13));
  const fs::path rescue = rig.dir.path() / "rescue";
  try {
    PutTableToPhone(*rig.api, ImageId::Gain, 2, {rig.dir.path(), {rescue}}, gain);
    ADD_FAILURE() << "written";
  } catch (const TableWriteError& e) {
    // Every write refused: the old table cannot go back either, and its copy is kept.
    EXPECT_EQ(e.State(), WriteState::NotRestored) << e.what();
    ASSERT_EQ(e.KeptCopies().size(), 1u);
    const fs::path copy = e.KeptCopies()[0];
    EXPECT_EQ(common::ReadWholeFile(copy), before);
    EXPECT_EQ(copy.parent_path(), rescue);
    // The message names the copy and the command that puts it back on a phone of the type;
    // the phone is still there, so it is not told to come back.
    const std::string said = e.what();
    EXPECT_NE(said.find("Its old bytes are kept in " + copy.string() + "; write them back with: "),
              std::string::npos) << said;
    EXPECT_NE(said.find(" --type 2 put gain " + copy.string()), std::string::npos) << said;
    EXPECT_EQ(said.find("once the phone is back"), std::string::npos) << said;
    // The copy is found by the next start.
    const auto left = common::ListRescueCopies({rescue});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].file, copy);
    EXPECT_EQ(left[0].phonePath, kGain);
  }
}

// The old table is on a lasting disk, whole, before the first byte goes to the phone, and
// gone once the phone holds the new table.
TEST(TableWorkflows, TheRescueCopyIsMadeBeforeTheWriteAndRemovedAfterIt) {
  LibraryRig rig("v3i");
  ASSERT_TRUE(rig.Connect());
  const std::vector<uint8_t> before = rig.PhoneBytes(kGain);
  const fs::path rescue = rig.dir.path() / "rescue";
  TableImage gain;
  gain.SetBytes(testsupport::Pattern(1000, 14));
  WriteHooks hooks;
  std::vector<fs::path> kept;
  hooks.onKept = [&](const std::vector<fs::path>& copies) {
    kept = copies;
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(common::ReadWholeFile(copies[0]), before);
    EXPECT_EQ(rig.PhoneBytes(kGain), before);  // nothing written yet
    EXPECT_EQ(common::ListRescueCopies({rescue}).size(), 1u);
  };
  ASSERT_TRUE(PutTableToPhone(*rig.api, ImageId::Gain, 2, {rig.dir.path(), {rescue}}, gain,
                              nullptr, hooks));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(rig.PhoneBytes(kGain), gain.Bytes());
  EXPECT_TRUE(fs::is_empty(rescue));
}

// A Backups folder that cannot take the copy (a file in its place, or a full disk) hands it
// to the next folder; when none takes it, nothing is written and no empty copy is left.
TEST(TableWorkflows, WithoutALastingPlaceForTheOldTableNothingIsWritten) {
  LibraryRig rig("v3i");
  ASSERT_TRUE(rig.Connect());
  const std::vector<uint8_t> before = rig.PhoneBytes(kGain);
  const fs::path notAFolder = rig.dir.path() / "Backups";
  ASSERT_TRUE(common::WriteFileAtomically(notAFolder, "a file where the folder should be"));
  const fs::path full = "/dev/full/Kept";  // a folder that can never be made
  const fs::path second = rig.dir.path() / "data/Kept";
  TableImage gain;
  gain.SetBytes(testsupport::Pattern(1000, 15));

  std::vector<fs::path> kept;
  WriteHooks hooks;
  hooks.onKept = [&](const std::vector<fs::path>& copies) { kept = copies; };
  ASSERT_TRUE(PutTableToPhone(*rig.api, ImageId::Gain, 2, {rig.dir.path(), {notAFolder, second}},
                              gain, nullptr, hooks));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].parent_path(), second);

  gain.SetBytes(testsupport::Pattern(1000, 16));
  const std::vector<uint8_t> now = rig.PhoneBytes(kGain);
  try {
    PutTableToPhone(*rig.api, ImageId::Gain, 2, {rig.dir.path(), {notAFolder, full}}, gain);
    ADD_FAILURE() << "written without a rescue copy";
  } catch (const TableWriteError& e) {
    EXPECT_EQ(e.State(), WriteState::Unchanged);
    const std::string said = e.what();
    EXPECT_NE(said.find("Cannot keep a rescue copy of the gain table (/a/gain_table.bin)"),
              std::string::npos) << said;
    EXPECT_NE(said.find(notAFolder.string() + ": not a folder"), std::string::npos) << said;
    EXPECT_NE(said.find("Nothing was written"), std::string::npos) << said;
  }
  EXPECT_EQ(rig.PhoneBytes(kGain), now);
  EXPECT_NE(now, before);
  EXPECT_TRUE(fs::is_empty(second));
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
    EXPECT_EQ(std::string(e.what()),
              "Cannot read /a/gain_table.bin from the phone: refused by the phone.");
  }
  EXPECT_EQ(gain.Bytes(), testsupport::Pattern(1000, 9));
  EXPECT_EQ(spins.Get("RzSpinner10"), 0);
}

TEST(TableWorkflows, PutStoresTheControlsFirst) {
  LibraryRig rig("v3i");
  ASSERT_TRUE(rig.Connect());
  TableImage gain;
  gain.SetBytes(std::vector<uint8_t>(1000, 0));
  SpinValueMap spins;
  spins.Set("RzSpinner10", 77);
  ASSERT_TRUE(PutTableToPhone(*rig.api, ImageId::Gain, 2, {rig.dir.path(), {rig.dir.path()}}, gain, &spins));
  EXPECT_EQ(rig.PhoneBytes(kGain)[13], 77);
}

// A phone without room refuses the write; the message says that it is full, not that it
// refused.
TEST(TableWorkflows, AFullPhoneIsSaidToBeFull) {
  LibraryRig rig("v3i");
  ASSERT_TRUE(rig.Connect());
  p2k::virt::Faults faults = rig.phone->GetFaults();
  faults.diskFull = true;
  rig.phone->SetFaults(faults);
  TableImage gain;
  gain.SetBytes(testsupport::Pattern(1000, 17));
  try {
    PutTableToPhone(*rig.api, ImageId::Gain, 2, {rig.dir.path(), {rig.dir.path() / "rescue"}}, gain);
    ADD_FAILURE() << "written";
  } catch (const TableWriteError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot write /a/gain_table.bin to the phone: the phone is full.", 0), 0u)
        << e.what();
  }
}

}  // namespace
}  // namespace orvandel
