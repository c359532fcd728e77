/*
 * Checks the preset package format: a 32-byte signature, a text header up to byte 128, then either
 * a 1000-byte gain table with a param table at 1128, or an audio configuration at 128. Packages
 * are built with WritePackage or BuildPackage and read back with ReadPackageTables and
 * ReadPackageInfo. The file size a reader accepts fixes how much of each table comes back. Header
 * text fields, file names taken from the creation time, the signature from hdr.bin and the example
 * presets kept with the sources are tested too.
 */
#include "orvandel/presets/package.h"

#include <gtest/gtest.h>

#include <numeric>

#include "orvandel/shell/listing.h"
#include "orvandel/tables/error.h"
#include "orvandel/tools/base_presets.h"
#include "temp_folder.h"

namespace orvandel {
namespace {

using namespace std::string_literals;
using testing::TempFolderTest;

// Fills size bytes counting up from start and wrapping past 255, so in Ramp(n, 0) each offset
// holds its own value modulo 256.
std::vector<uint8_t> Ramp(size_t size, uint8_t start) {
  std::vector<uint8_t> v(size);
  std::iota(v.begin(), v.end(), start);
  return v;
}

// Thirty-two counting bytes from 0xA0, unlike the table ramps, so a misplaced signature shows up
// in the comparisons.
std::vector<uint8_t> Signature() {
  std::vector<uint8_t> s(32);
  std::iota(s.begin(), s.end(), uint8_t{0xA0});
  return s;
}

// Copies size bytes starting at offset from; the caller keeps from + size within v.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t size) {
  return {v.begin() + static_cast<std::ptrdiff_t>(from),
          v.begin() + static_cast<std::ptrdiff_t>(from + size)};
}

// Author, model, firmware and info, in the order the info lines report them below.
const PackageTexts kTexts{"Kestrabel/2", "V3i", "R4441D_G_08.02.0FR", "https://x.example/"};

using PackageTest = TempFolderTest;

TEST_F(PackageTest, GainPresetOfAType1PhoneIsPaddedTo4772Bytes) {
  PackageTables tables;
  tables.gain = Ramp(1000, 1);
  tables.param = Ramp(1394, 7);
  const auto file = dir_ / "p.mgp";
  // 1394 bytes is the type 1 param size; the writer pads the package after it with zeros to the
  // 4772-byte layout, 128 + 1000 + 3644.
  WritePackage(file, PackageKind::GainParam, Signature(), kTexts, tables);

  const std::vector<uint8_t> bytes = *common::ReadWholeFile(file);
  ASSERT_EQ(bytes.size(), 4772u);
  EXPECT_EQ(Slice(bytes, 0, 32), Signature());
  // The author field is 16 bytes wide and starts right after the signature.
  EXPECT_EQ(Slice(bytes, 32, 16), HeaderField("Kestrabel/2", 16));
  EXPECT_EQ(Slice(bytes, 128, 1000), tables.gain);
  EXPECT_EQ(Slice(bytes, 1128, 1394), tables.param);
  // 4772 - 2522 = 2250 zero bytes follow the param table.
  EXPECT_EQ(Slice(bytes, 2522, 4772 - 2522), std::vector<uint8_t>(4772 - 2522, 0));

  // Read back: a 4772-byte package always gives a 3644-byte param part.
  const PackageTables read = ReadPackageTables(file, PackageKind::GainParam);
  EXPECT_EQ(read.gain, tables.gain);
  ASSERT_EQ(read.param.size(), 3644u);
  // Only the first 1394 bytes of the read param part are the written table; the rest is the
  // padding.
  EXPECT_EQ(Slice(read.param, 0, 1394), tables.param);

  const auto lines = PackageInfoLines(ReadPackageInfo(file));
  EXPECT_EQ(lines[0], "Author: Kestrabel/2");
  EXPECT_EQ(lines[1], "Model: V3i");
  EXPECT_EQ(lines[2], "FW: R4441D_G_08.02.0FR");
  EXPECT_EQ(lines[3], "Info: https://x.example/");
}

TEST_F(PackageTest, PartsFollowTheFileSize) {
  struct Case {
    PackageKind kind;
    size_t fileSize;
    size_t gain, param, audio;
  };
  // The file size chooses the layout: 2522 = 128 + 1000 + 1394 and 4772 = 128 + 1000 + 3644 for
  // gain/param. Each audio size is its configuration plus the 128-byte header, e.g. 6720 - 128 =
  // 6592.
  for (const Case& c : {Case{PackageKind::GainParam, 2522, 1000, 1394, 0},
                        Case{PackageKind::GainParam, 4772, 1000, 3644, 0},
                        Case{PackageKind::AudioCfg, 5284, 0, 0, 5156},
                        Case{PackageKind::AudioCfg, 6260, 0, 0, 6132},
                        Case{PackageKind::AudioCfg, 7674, 0, 0, 7546},
                        Case{PackageKind::AudioCfg, 6720, 0, 0, 6592}}) {
    const std::vector<uint8_t> bytes = Ramp(c.fileSize, 0);
    const auto file = Write("pkg", bytes);
    const PackageTables t = ReadPackageTables(file, c.kind);
    EXPECT_EQ(t.gain.size(), c.gain) << c.fileSize;
    EXPECT_EQ(t.param.size(), c.param) << c.fileSize;
    EXPECT_EQ(t.audio.size(), c.audio) << c.fileSize;
    if (c.param) {
      // With Ramp(fileSize, 0) the byte at offset 1128 is 1128 & 0xFF = 104, which shows the param
      // part starts right after the gain table.
      EXPECT_EQ(t.param.front(), static_cast<uint8_t>(1128 & 0xFF));
    }
    if (c.audio) {
      EXPECT_EQ(t.audio, Slice(bytes, 128, c.audio));
    }
  }
}

TEST_F(PackageTest, AudioPresetKeepsTheWholeConfiguration) {
  PackageTables tables;
  tables.audio = Ramp(6592, 3);
  const auto file = dir_ / "a.MAC";
  WritePackage(file, PackageKind::AudioCfg, Signature(), kTexts, tables);
  // 6592 audio bytes plus the 128-byte header give 6720, one of the accepted audio sizes.
  EXPECT_EQ(std::filesystem::file_size(file), 6720u);
  EXPECT_EQ(ReadPackageTables(file, PackageKind::AudioCfg).audio, tables.audio);
}

// A package of any size but the layouts' is damaged: one byte cut or added, or a file of
// another kind, would shift or cut the tables on the phone. The message names the sizes that fit.
TEST_F(PackageTest, PackagesOfNoLayoutsSizeAreRefused) {
  const std::string mgp = "a gain/param preset (.MGP) holds 4772 or 2522 bytes";
  const std::string mac = "an audio preset (.MAC) holds 5284, 6260, 7674 or 6720 bytes";
  struct Case { PackageKind kind; size_t size; const std::string& fits; };
  // Sizes one below and one above accepted sizes, empty files, a header-only file and a gain/param
  // size read as audio must all be refused.
  for (const Case& c : {Case{PackageKind::GainParam, 0, mgp}, Case{PackageKind::GainParam, 127, mgp},
                        Case{PackageKind::GainParam, 2521, mgp}, Case{PackageKind::GainParam, 2523, mgp},
                        Case{PackageKind::GainParam, 3000, mgp}, Case{PackageKind::GainParam, 4771, mgp},
                        Case{PackageKind::GainParam, 4773, mgp}, Case{PackageKind::AudioCfg, 0, mac},
                        Case{PackageKind::AudioCfg, 128, mac}, Case{PackageKind::AudioCfg, 6719, mac},
                        Case{PackageKind::AudioCfg, 6721, mac}, Case{PackageKind::AudioCfg, 4772, mac}}) {
    SCOPED_TRACE(c.size);
    const auto file = Write("bad" + std::to_string(c.size), Ramp(c.size, 0));
    try {
      ReadPackageTables(file, c.kind);
      // Reached only if the read returned instead of throwing.
      ADD_FAILURE() << c.size << " bytes accepted";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), file.string() + " holds " + std::to_string(c.size) +
                                           " bytes, but " + c.fits +
                                           ". It is damaged and not used. Nothing was written.");
    }
  }
  // 127 bytes is one short of the 128-byte header, so not even the header texts can be read.
  EXPECT_THROW(ReadPackageInfo(Write("tiny", Ramp(127, 0))), Error);
  EXPECT_THROW(ReadPackageTables(dir_ / "missing.mgp", PackageKind::GainParam), Error);
}

TEST(PackageHeader, TextFieldRules) {
  struct Case { std::string text; size_t width; std::vector<uint8_t> field; };
  // A field is always exactly width bytes: shorter text is zero-filled, and longer text is cut
  // with no terminator.
  for (const Case& c : {
           Case{"V3i", 6, {'V', '3', 'i', 0, 0, 0}},
           Case{"V3i\r\n", 6, {'V', '3', 'i', 0, 0, 0}},
           Case{"ab\ncd", 6, {'a', 'b', 0, 'c', 'd', 0}},  // CR/LF inside the width become zero
           Case{"ab\0cd"s, 6, {'a', 'b', 0, 0, 0, 0}},     // the text ends at its first zero
           Case{"abcdefgh", 6, {'a', 'b', 'c', 'd', 'e', 'f'}},  // no terminating zero
           Case{""s, 3, {0, 0, 0}}})
    EXPECT_EQ(HeaderField(c.text, c.width), c.field) << c.text;
}

TEST(PackageHeader, InfoLinesReadFieldsToTheirFirstZero) {
  // The model starts with a zero, the 40-character firmware overflows its field, and the info
  // holds CR/LF, which the header turns into zeros.
  PackageTexts texts{"Kestrabel/2", "\0V3"s, std::string(40, 'F'), "line\r\nnext"};
  const std::vector<uint8_t> bytes = BuildPackage(PackageKind::AudioCfg, Signature(), texts,
                                                  PackageTables{{}, {}, {1, 2, 3}});
  const auto lines = PackageInfoLines(PackageInfoFromBytes(bytes));
  // The model field begins with a zero, so its line shows no text.
  EXPECT_EQ(lines[1], "Model: ");
  EXPECT_EQ(lines[2], "FW: " + std::string(32, 'F'));  // a full field has no zero
  // The CR became a zero in the header, so reading to the first zero stops after "line".
  EXPECT_EQ(lines[3], "Info: line");
}

TEST_F(PackageTest, SignatureComesFromTheFirst32BytesOfHdrBin) {
  // Only the first 32 of the 40 bytes become the signature; 31 bytes are too few.
  EXPECT_EQ(ReadSignature(Write("hdr.bin", Ramp(40, 5))), Ramp(32, 5));
  EXPECT_THROW(ReadSignature(Write("short.bin", Ramp(31, 5))), Error);
  try {
    ReadSignature(dir_ / "hdr2.bin");
    ADD_FAILURE();
  } catch (const Error& e) {
    // A missing file gives this message, with the system's reason in parentheses after CR/LF.
    EXPECT_EQ(std::string(e.what()),
              "Cannot open " + (dir_ / "hdr2.bin").string() + ".\r\n(No such file or directory.)");
  }
}

TEST(PackageNames, CreationTimeWithoutLeadingZeros) {
  std::tm t{};
  t.tm_year = 2007 - 1900;
  t.tm_mon = 1;
  t.tm_mday = 28;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 10;
  // tm_mon counts from zero, so 1 gives month 2. Hour 9, minute 5 and second 10 are joined with no
  // separator and no leading zeros into 9510. The extension's letter case depends on the kind.
  EXPECT_EQ(PackageFileName(t, PackageKind::GainParam), "2007-2-28-9510.mgp");
  EXPECT_EQ(PackageFileName(t, PackageKind::AudioCfg), "2007-2-28-9510.MAC");
  t.tm_hour = 0;
  t.tm_min = 0;
  t.tm_sec = 0;
  // Midnight gives three single zeros.
  EXPECT_EQ(PackageFileName(t, PackageKind::GainParam), "2007-2-28-000.mgp");
}

TEST_F(PackageTest, PresetsOfTheSameSecondAreAllKept) {
  std::tm t{};
  // 124 and 4 mean 2024 and May, so the base name is 2024-5-3-1207.
  t.tm_year = 124;
  t.tm_mon = 4;
  t.tm_mday = 3;
  t.tm_hour = 12;
  t.tm_min = 0;
  t.tm_sec = 7;
  Write("2024-5-3-1207.MGP", std::vector<uint8_t>{9});  // a copy in other letter case
  std::vector<std::filesystem::path> made;
  for (uint8_t n = 1; n <= 3; ++n)
    made.push_back(CreatePackageFile(dir_, t, PackageKind::GainParam, std::vector<uint8_t>{n}));
  for (size_t i = 0; i < made.size(); ++i)
    EXPECT_EQ(*common::ReadWholeFile(made[i]), std::vector<uint8_t>{static_cast<uint8_t>(i + 1)});
  // The file that already existed is not overwritten.
  EXPECT_EQ(*common::ReadWholeFile(dir_ / "2024-5-3-1207.MGP"), std::vector<uint8_t>{9});

  std::vector<std::string> listed;
  ListFiles(dir_, "*.MGP", listed);
  ToDisplayNames(listed);
  std::sort(listed.begin(), listed.end());
  // The base name is already taken in another letter case, so the three new packages are expected
  // under the suffixes -2, -3 and -4.
  EXPECT_EQ(listed, (std::vector<std::string>{"2024-5-3-1207", "2024-5-3-1207-2",
                                              "2024-5-3-1207-3", "2024-5-3-1207-4"}));

  const auto mac = CreatePackageFile(dir_, t, PackageKind::AudioCfg, std::vector<uint8_t>{7});
  // No .MAC file exists yet, so the audio package takes the base name without a suffix.
  EXPECT_EQ(mac.filename(), "2024-5-3-1207.MAC");
  // A target folder that does not exist gives an error.
  EXPECT_THROW(CreatePackageFile(dir_ / "missing", t, PackageKind::AudioCfg, {}), Error);
}

TEST(ShippedPresets, MatchTheirGeneratorAndRead) {
  // P2K_SOURCE_DIR is the root of the source tree, handed in by the build.
  const std::filesystem::path root = P2K_SOURCE_DIR;
  for (const ShippedFile& f : MakeShippedPresetFiles()) {
    const auto onDisk = common::ReadWholeFile(root / f.path);
    // The preset files on disk must be byte-identical to what MakeShippedPresetFiles generates
    // now.
    ASSERT_TRUE(onDisk) << f.path << ": run orvandel_make_presets with the source folder";
    EXPECT_EQ(*onDisk, f.bytes) << f.path << ": run orvandel_make_presets with the source folder";
    // hdr.bin is a signature source, not a package, so the package checks skip it.
    if (f.path == "orvandel/resources/hdr.bin") continue;
    // Invented presets are example data and say so in their header.
    EXPECT_EQ(f.path.rfind("examples/presets/", 0), 0u) << f.path;
    // Every other shipped file must read as a gain/param package with a 1000-byte gain table.
    const PackageTables t = ReadPackageTables(root / f.path, PackageKind::GainParam);
    EXPECT_EQ(t.gain.size(), 1000u);
    const auto lines = PackageInfoLines(ReadPackageInfo(root / f.path));
    EXPECT_EQ(lines[0], "Author: Kestrabel/2");
    EXPECT_EQ(lines[1], "Model: example phones");
    EXPECT_EQ(lines[3], "Info: Example only, no real phone");
  }
  // The program ships no ready-made presets of its own.
  std::error_code ec;
  EXPECT_FALSE(std::filesystem::exists(root / "orvandel/resources/Base", ec));
}

}  // namespace
}  // namespace orvandel
