// Preset actions and the phone report on the real phone-access library and virtual phones.
#include "orvandel/presets/preset_operations.h"

#include <gtest/gtest.h>

#include "celvanta_rig.h"
#include "orvandel/presets/phone_report.h"
#include "orvandel/tables/error.h"

namespace orvandel {
namespace {

namespace fs = std::filesystem;
using testing::kCfg;
using testing::kGain;
using testing::kParam;
using testing::LibraryRig;
using testing::Part;

// A program folder with hdr.bin, its Temp folder and a Backups folder of its own.
struct Program {
  // Builds the program folder tree under the rig's folder and writes a 40-byte hdr.bin of 'H'. Its
  // first 32 bytes become the signature of each created package.
  explicit Program(const fs::path& root) : folders(MakeProgramFolders(root / "prog")) {
    CreateProgramFolders(folders);
    EXPECT_TRUE(common::WriteFileAtomically(folders.hdrBin, std::string(40, 'H')));
    fs::create_directories(backups);
  }
  ProgramFolders folders;
  // This member is initialized after folders because it is declared after it; swapping the two
  // declarations would build this path from folders before folders is set.
  fs::path backups = folders.program / "elsewhere";
};

// 28 February 2007 at 09:05:10, which names created packages 2007-2-28-9510.
std::tm Created() {
  std::tm t{};
  t.tm_year = 107;
  t.tm_mon = 1;
  t.tm_mday = 28;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 10;
  return t;
}

TEST(PresetOperations, CreatedPackagesHoldThePhonesTables) {
  struct Case {
    const char* example;
    int type;
    size_t paramOrCfgSize;  // what the phone holds and the type asks for
    size_t packageSize;
  };
  // Type 0, 1 and 2 phones hold 972, 1394 and 3644 param bytes, and all three are packed into the
  // 4772-byte gain/param layout. Type 6 holds a 6592-byte audio configuration, which with the
  // 128-byte header makes 6720.
  const Case cases[] = {
      {"v3i", 2, 3644, 4772},
      {"v3i", 1, 1394, 4772},  // padded with zeros
      {"v3i", 0, 972, 4772},
      {"v3x", 6, 6592, 6720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    LibraryRig rig(c.example);
    Program program(rig.dir.path());
    // Types up to 2 are gain/param phones; higher types use the audio configuration.
    const bool gainParam = c.type <= 2;
    const std::string table = gainParam ? kParam : kCfg;
    const std::vector<uint8_t> tableBytes = testsupport::Pattern(c.paramOrCfgSize, 7);
    // The phone's table gets exactly the size its type asks for, so CreatePreset accepts it.
    rig.SetPhoneBytes(table, tableBytes);
    ASSERT_TRUE(rig.Connect());

    const auto created = CreatePreset(*rig.api, PresetKindOfType(c.type), c.type, program.folders,
                                      program.backups, Created());
    ASSERT_TRUE(created);
    EXPECT_EQ(created->parent_path(), program.backups);
    EXPECT_EQ(created->filename().string(), gainParam ? "2007-2-28-9510.mgp" : "2007-2-28-9510.MAC");
    const std::vector<uint8_t> package = common::ReadWholeFile(*created).value();
    ASSERT_EQ(package.size(), c.packageSize);
    // The signature is the first 32 bytes of the 'H'-filled hdr.bin.
    EXPECT_EQ(Part(package, 0, 32), std::vector<uint8_t>(32, 'H'));
    const PackageTexts texts = ReadPackageInfo(*created);
    EXPECT_EQ(texts.author, "Kestrabel/2");
    // The model text comes from the phone; the v3x example's model ends in a space.
    EXPECT_EQ(texts.model, gainParam ? "V3i" : "V3x ");
    if (gainParam) {
      EXPECT_EQ(Part(package, 128, 1000), rig.PhoneBytes(kGain));
      EXPECT_EQ(Part(package, 1128, c.paramOrCfgSize), tableBytes);
      // Zeros fill the space after the param table up to 3644 bytes; for type 0 that is 3644 - 972
      // = 2672 bytes.
      EXPECT_EQ(Part(package, 1128 + c.paramOrCfgSize, 3644 - c.paramOrCfgSize),
                std::vector<uint8_t>(3644 - c.paramOrCfgSize, 0));
    } else {
      EXPECT_EQ(Part(package, 128, c.paramOrCfgSize), tableBytes);
    }
  }
}

TEST(PresetOperations, NoPackageFromATableThatDidNotArrive) {
  LibraryRig rig("v3i");
  Program program(rig.dir.path());
  // The phone holds 972 bytes but type 1 needs 1394, so creation must fail and leave no file in
  // the backups folder.
  rig.SetPhoneBytes(kParam, testsupport::Pattern(972, 1));  // type 1 asks for 1394 bytes
  ASSERT_TRUE(rig.Connect());
  EXPECT_THROW(CreatePreset(*rig.api, PackageKind::GainParam, 1, program.folders, program.backups,
                            Created()),
               Error);
  EXPECT_TRUE(fs::is_empty(program.backups));
}

TEST(PresetOperations, WithoutAPhoneNothingHappens) {
  LibraryRig rig("");
  Program program(rig.dir.path());
  // An empty example name gives no phone, so connecting yields 0.
  ASSERT_EQ(rig.api->ConnectPhone(), 0);
  const fs::path package = program.backups / "x.mgp";
  ASSERT_TRUE(common::WriteFileAtomically(package, std::string(4772, 'p')));
  EXPECT_FALSE(CreatePreset(*rig.api, PackageKind::GainParam, 2, program.folders, program.backups,
                            Created()));
  // Restore also returns empty without a phone.
  EXPECT_FALSE(RestorePreset(*rig.api, package, PackageKind::GainParam, {program.folders.temp, {program.backups}}));
  // The only entry in backups is still the package the test wrote, so nothing was created, renamed
  // or removed.
  EXPECT_EQ(fs::directory_iterator(program.backups)->path(), package);
  EXPECT_TRUE(fs::is_empty(program.folders.temp));
}

// A package whose param part holds `dataSize` bytes of pattern, then zeros up to its part.
std::vector<uint8_t> GainParamPackage(size_t packageSize, size_t dataSize) {
  // Pattern bytes fill offsets 0 to 1127, so the gain part at 128 to 1127 is pattern too.
  std::vector<uint8_t> bytes = testsupport::Pattern(1128, 3);
  const std::vector<uint8_t> data = testsupport::Pattern(dataSize, 4);
  bytes.insert(bytes.end(), data.begin(), data.end());
  // Zero-fills up to packageSize; dataSize must stay within packageSize - 1128, or resize cuts off
  // the data.
  bytes.resize(packageSize, 0);
  return bytes;
}

TEST(PresetOperations, RestoreWritesOnlyWhatFitsThePhoneAndTheType) {
  struct Case {
    const char* what;
    const char* example;
    int type;
    size_t phoneSize;  // of the phone's param table or audio configuration
    PackageKind kind;
    std::vector<uint8_t> package;
    size_t written;  // bytes of the param table or audio configuration; 0: refused
  };
  // On a 1394-byte phone, a 4772-byte package is expected to restore with 1394 data bytes but be
  // refused with 3644. So the outcome depends on the bytes past the phone's table, not only on the
  // file size. A package with 900 data bytes and zero padding restores to a 972-byte phone as 972
  // bytes.
  const Case cases[] = {
      {"short package, 1394 phone", "v3i", 1, 1394, PackageKind::GainParam, GainParamPackage(2522, 1394), 1394},
      {"padded package, 1394 phone", "v3i", 1, 1394, PackageKind::GainParam, GainParamPackage(4772, 1394), 1394},
      {"full package, 3644 phone", "v3i", 2, 3644, PackageKind::GainParam, GainParamPackage(4772, 3644), 3644},
      {"padded package, 972 phone", "v3i", 0, 972, PackageKind::GainParam, GainParamPackage(4772, 900), 972},
      {"short package, 3644 phone", "v3i", 2, 3644, PackageKind::GainParam, GainParamPackage(2522, 1394), 0},
      {"full package, 1394 phone", "v3i", 1, 1394, PackageKind::GainParam, GainParamPackage(4772, 3644), 0},
      {"full package, wrong type", "v3i", 1, 3644, PackageKind::GainParam, GainParamPackage(4772, 3644), 0},
      {"audio package of the type", "v3x", 6, 6592, PackageKind::AudioCfg, testsupport::Pattern(6720, 5), 6592},
      {"audio package of another type", "v3x", 4, 6132, PackageKind::AudioCfg, testsupport::Pattern(7674, 5), 0},
      {"cut-short audio package", "v3x", 4, 6132, PackageKind::AudioCfg, testsupport::Pattern(300, 5), 0},
      {"gain package, audio type", "v3x", 4, 6132, PackageKind::GainParam, GainParamPackage(4772, 3644), 0},
      {"audio package, gain type", "v3i", 2, 3644, PackageKind::AudioCfg, testsupport::Pattern(6260, 5), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LibraryRig rig(c.example);
    Program program(rig.dir.path());
    const std::string table = c.type <= 2 ? kParam : kCfg;
    // Seed 9 differs from the package patterns, so any restore that wrote shows up in the table.
    rig.SetPhoneBytes(table, testsupport::Pattern(c.phoneSize, 9));
    // Captured before the restore, so a refused package can be shown to leave both tables as they
    // were.
    const std::vector<uint8_t> gainBefore = rig.PhoneBytes(kGain);
    const std::vector<uint8_t> tableBefore = rig.PhoneBytes(table);
    const fs::path package = program.backups / (c.kind == PackageKind::GainParam ? "p.mgp" : "p.MAC");
    ASSERT_TRUE(common::WriteFileAtomically(package, std::span<const uint8_t>(c.package)));
    ASSERT_TRUE(rig.Connect());
    std::optional<std::string> said;
    try {
      // A refusal arrives as Error and leaves said empty; an accepted package returns a text.
      said = RestorePreset(*rig.api, package, c.kind, c.type,
                           {program.folders.temp, {program.backups}});
    } catch (const Error& e) {
      EXPECT_EQ(c.written, 0u) << e.what();
      // Every refusal message says that nothing was written.
      EXPECT_NE(std::string(e.what()).find("Nothing was written"), std::string::npos) << e.what();
      if (std::string(c.what) == "audio package, gain type") {
        EXPECT_NE(std::string(e.what()).find("p.MAC is an audio preset (.MAC); phone type 2"), std::string::npos)
            << e.what();
      }
      if (std::string(c.what) == "gain package, audio type") {
        EXPECT_NE(std::string(e.what()).find("p.mgp is a gain/param preset (.MGP); phone type 4"), std::string::npos)
            << e.what();
      }
    }
    // This holds both ways: a refused case must throw or return empty, and an accepted case must
    // return a value.
    EXPECT_EQ(said.has_value(), c.written > 0);
    if (c.written == 0) {
      EXPECT_EQ(rig.PhoneBytes(kGain), gainBefore);
      EXPECT_EQ(rig.PhoneBytes(table), tableBefore);
    } else if (c.kind == PackageKind::GainParam) {
      // The gain table is restored from package offsets 128 to 1127, and the param table from 1128
      // on, cut to the phone's size.
      EXPECT_EQ(rig.PhoneBytes(kGain), Part(c.package, 128, 1000));
      EXPECT_EQ(rig.PhoneBytes(kParam), Part(c.package, 1128, c.written));
    } else {
      EXPECT_EQ(rig.PhoneBytes(kCfg), Part(c.package, 128, c.written));
    }
  }
}

TEST(PresetOperations, ATooShortPackageChangesNothingOnThePhone) {
  LibraryRig rig("v3i");
  Program program(rig.dir.path());
  const fs::path package = program.backups / "short.mgp";
  // 2521 is one byte below the smallest gain/param layout of 2522.
  ASSERT_TRUE(common::WriteFileAtomically(package, std::string(2521, 's')));
  const std::vector<uint8_t> gain = rig.PhoneBytes(kGain);
  ASSERT_TRUE(rig.Connect());
  EXPECT_THROW(RestorePreset(*rig.api, package, PackageKind::GainParam, {program.folders.temp, {program.backups}}), Error);
  // The refusal comes before any write, so the gain table stays as it was.
  EXPECT_EQ(rig.PhoneBytes(kGain), gain);
}

TEST(PresetOperations, CreateRefusesATypeThatDoesNotFitThePhone) {
  LibraryRig rig("v3i");  // param table 3644: type 2
  Program program(rig.dir.path());
  ASSERT_TRUE(rig.Connect());
  try {
    CreatePreset(*rig.api, PackageKind::GainParam, 1, program.folders, program.backups, Created());
    ADD_FAILURE() << "created";
  } catch (const Error& e) {
    // The message names the phone's param size and the type that was asked for.
    EXPECT_NE(std::string(e.what()).find("holds 3644 bytes, but phone type 1"), std::string::npos)
        << e.what();
  }
  // No partial package is left behind.
  EXPECT_TRUE(fs::is_empty(program.backups));
}

TEST(PresetOperations, ListsMatchExtensionsInAnyCaseAndSkipFolders) {
  testsupport::TempDir dir("orvandel_presets");
  for (const char* name : {"Loud.MGP", "quiet.mgp", "cfg.MAC", "low.Mac", "notes.txt"})
    ASSERT_TRUE(common::WriteFileAtomically(dir / name, std::string(10, 'x')));
  // A folder whose name ends in .MGP is not itself a preset, but the preset file inside it is
  // still found.
  fs::create_directories(dir / "old.MGP");
  ASSERT_TRUE(common::WriteFileAtomically(dir / "old.MGP/inner.MGP", std::string(10, 'x')));

  auto names = [](const std::vector<PresetEntry>& entries) {
    std::vector<std::string> out;
    for (const PresetEntry& e : entries) out.push_back(e.name);
    return out;
  };
  // Extensions match in any case and the names drop them. "inner" sorts before "Loud", so the sort
  // ignores letter case; plain byte order would put 'L' before 'i'.
  EXPECT_EQ(names(ListPresetsSorted(dir.path(), PackageKind::GainParam)),
            (std::vector<std::string>{"inner", "Loud", "quiet"}));
  EXPECT_EQ(names(ListPresetsSorted(dir.path(), PackageKind::AudioCfg)),
            (std::vector<std::string>{"cfg", "low"}));
  const auto found = FindPreset(dir.path(), "quiet", PackageKind::GainParam);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, dir / "quiet.mgp");
  // Name lookup is case-sensitive: "Quiet" finds nothing, although "quiet" exists.
  EXPECT_FALSE(FindPreset(dir.path(), "Quiet", PackageKind::GainParam));

  DeletePreset(found->path);
  EXPECT_FALSE(fs::exists(dir / "quiet.mgp"));
  // Deleting a file that is already gone is an error.
  EXPECT_THROW(DeletePreset(found->path), Error);
}

std::vector<std::string> Report(LibraryRig& rig) {
  const auto lines = PhoneReport(*rig.api);
  // Turns a missing report into one line, so failed size checks still print something readable.
  return lines ? *lines : std::vector<std::string>{"(no report)"};
}

TEST(PhoneReport, ShowsKnownTableSizesOnly) {
  {
    LibraryRig rig("v3x");
    // 5156 bytes is the type 3 audio size, so its size line is shown.
    rig.SetPhoneBytes(kCfg, testsupport::Pattern(5156, 1));  // a type 3 phone
    ASSERT_TRUE(rig.Connect());
    const std::vector<std::string> lines = Report(rig);
    // Model, firmware, flex version, IMEI and one size line.
    ASSERT_EQ(lines.size(), 5u);
    // Each label is padded to 21 characters, including ": ".
    EXPECT_EQ(lines[0], "Phone Model        : V3x ");
    EXPECT_EQ(lines[1].substr(0, 21), "Phone Firmware     : ");
    EXPECT_EQ(lines[2].substr(0, 21), "Phone Flex Ver.    : ");
    EXPECT_EQ(lines[3].substr(0, 21), "Phone IMEI Code    : ");
    // A 15-digit IMEI follows the 21-character label.
    EXPECT_EQ(lines[3].size(), 21u + 15u);
    EXPECT_EQ(lines[4], "Audio_Cfg Size     : 5156");
  }
  {
    LibraryRig rig("v3i");
    // 1400 is not a known param size, so only the gain table's size is reported.
    rig.SetPhoneBytes(kParam, testsupport::Pattern(1400, 1));
    ASSERT_TRUE(rig.Connect());
    const std::vector<std::string> lines = Report(rig);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4], "Gain_table Size    : 1000");
  }
}

TEST(PhoneReport, AnImeiWithHexDigitsIsShownAsRead) {
  LibraryRig rig("v3i");
  // IMEI record: byte 1 high digit, then low and high digit of bytes 2-8.
  rig.SetSeem("0004_0001.seem", {0x08, 0x3A, 0x5A, 0x02, 0x94, 0x31, 0x58, 0x27, 0x00});
  ASSERT_TRUE(rig.Connect());
  const std::vector<std::string> lines = Report(rig);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[3], "Phone IMEI Code    : 3A5204913857200");
  // Two size lines follow for this phone.
  EXPECT_EQ(lines.size(), 6u);  // the sizes follow
}

TEST(PhoneReport, AnImeiThatCannotBeReadIsSaidToBeUnreadable) {
  LibraryRig rig("v3i");
  // Without the record file, the phone refuses to give the IMEI.
  fs::remove(rig.phoneDir / "seems/0004_0001.seem");  // the phone refuses the record
  ASSERT_TRUE(rig.Connect());
  const std::vector<std::string> lines = Report(rig);
  ASSERT_GE(lines.size(), 4u);
  // The IMEI line still appears, saying unreadable.
  EXPECT_EQ(lines[3], "Phone IMEI Code    : unreadable");
}

TEST(PhoneReport, NothingWithoutAPhone) {
  LibraryRig rig("");
  ASSERT_EQ(rig.api->ConnectPhone(), 0);
  // Without a phone, the report is absent rather than empty.
  EXPECT_FALSE(PhoneReport(*rig.api));
}

}  // namespace
}  // namespace orvandel
