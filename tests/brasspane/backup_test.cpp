// Whole-phone backup, compare and restore: the manifest and the stored names, the round trip on
// both example phones through brasspane-cli, resuming, and the refusals.
#include "brasspane/backup/backup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "common/files.h"
#include "tests/support/brasspane_cli.h"
#include "tests/support/phone_rig.h"

namespace brasspane::backup {
namespace {

namespace fs = std::filesystem;
using testsupport::Pattern;
using testsupport::TempDir;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// --- Manifest and stored names ----------------------------------------------------------------

TEST(BackupNames, EveryPhoneNameGetsItsOwnLocalName) {
  struct Case {
    std::string phone;
    bool alsoFolder;
    std::optional<std::string> stored;
  } cases[] = {
      {"/a/gain_table.bin", false, "volumes/a/gain_table.bin"},
      {"/a/mobile/skins/x y.gif", false, "volumes/a/mobile/skins/x y.gif"},
      {"/a/100%.txt", false, "volumes/a/100%25.txt"},
      {"/a/..", false, "volumes/a/%2E%2E"},
      {"/a/.", false, "volumes/a/%2E"},
      {"/a//x", false, "volumes/a/%00/x"},
      {std::string("/a/bad\x01\x7F", 8), false, "volumes/a/bad%01%7F"},
      {"/a/x", true, "volumes/a/x%"},
      {"/a", false, std::nullopt},
      {"a/x", false, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(StoredPathOf(c.phone, c.alsoFolder), c.stored) << c.phone;
  // Escaped and plain spellings stay apart.
  EXPECT_NE(LocalComponent("%2E"), LocalComponent("."));
}

TEST(BackupManifest, KeepsEveryPathByteAndRefusesDamage) {
  Manifest m;
  m.model = "V3i";
  m.firmware = "R374_G_0E.30.49R";
  m.framing = "standard";
  m.date = "2026-01-02T03:04:05Z";
  m.volumes = {"/a", "/b"};
  m.seems = {0x0032, 0x0117};
  const std::string hostile("/a/x y\\z\x01\xE9", 11);
  m.files.push_back({hostile, "volumes/a/x y\\z%01\xE9", 3, 0x0021, 0x0E, Sha256Hex(Pattern(3))});
  m.records.push_back({0x32, 1, "seems/0032_0001.seem", 24, Sha256Hex(Pattern(24))});
  const std::string text = ManifestText(m);
  std::string error;
  auto back = ParseManifest(text, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->model, "V3i");
  EXPECT_EQ(back->volumes, m.volumes);
  EXPECT_EQ(back->seems, m.seems);
  ASSERT_EQ(back->files.size(), 1u);
  EXPECT_EQ(back->files[0].phonePath, hostile);
  EXPECT_EQ(back->files[0].stored, m.files[0].stored);
  EXPECT_EQ(back->files[0].attributes, 0x0021);
  EXPECT_EQ(back->files[0].owner, 0x0E);
  ASSERT_EQ(back->records.size(), 1u);
  EXPECT_EQ(back->records[0].size, 24u);

  // The SHA-256 of "abc" (FIPS 180-2).
  const std::string abc = "abc";
  EXPECT_EQ(Sha256Hex({reinterpret_cast<const uint8_t*>(abc.data()), 3}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  const std::string cut = text.substr(0, text.find("end "));
  std::string recountedEnd = text;
  recountedEnd.replace(recountedEnd.find("end 1 1"), 7, "end 2 1");
  std::string escaping = text;
  escaping.replace(escaping.find("seems/0032"), 10, "../../0032");
  for (const std::string& damaged : {cut, recountedEnd, escaping, std::string("# other\n")})
    EXPECT_FALSE(ParseManifest(damaged)) << damaged;
}

// --- Round trip --------------------------------------------------------------------------------

struct PhoneState {
  std::map<std::string, std::vector<uint8_t>> files;  // volumes/... and seems/...
  std::map<std::string, std::pair<std::string, std::string>> attributes;  // path -> word, owner
};

PhoneState StateOf(const fs::path& phone) {
  PhoneState s;
  for (const char* part : {"volumes", "seems"})
    for (auto& e : fs::recursive_directory_iterator(phone / part))
      if (e.is_regular_file())
        s.files[fs::relative(e.path(), phone).generic_string()] = *common::ReadWholeFile(e.path());
  std::ifstream in(phone / "attributes.lst");
  for (std::string line; std::getline(in, line);)
    if (line.size() > 8 && line[0] != '#')
      s.attributes[line.substr(8)] = {line.substr(0, 4), line.substr(5, 2)};
  return s;
}

class BackupRoundTrip : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    home_ = testsupport::MakeBrasspaneHome(dir_.path());
    fs::copy_file(testsupport::SourceDir() / "examples/brasspane-home/Seem.lst", home_ / "Seem.lst");
    phone_ = testsupport::CopyExamplePhone(GetParam(), dir_.path());
  }
  testsupport::CliResult Run(const std::vector<std::string>& args) {
    return testsupport::RunCli(home_, phone_, args);
  }
  TempDir dir_{"backup-roundtrip"};
  fs::path home_, phone_;
};

TEST_P(BackupRoundTrip, CompareListsTheChangesAndRestorePutsThePhoneBack) {
  const bool v3i = std::string(GetParam()) == "v3i";
  const PhoneState original = StateOf(phone_);
  const fs::path backup = dir_ / "backup";
  auto r = Run({"backup", backup.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(backup / "manifest.txt"));
  EXPECT_FALSE(fs::exists(backup / "backup.journal"));
  EXPECT_EQ(*common::ReadWholeFile(backup / "volumes/a/mobile/skins/Ocean/Ocean.skn"),
            original.files.at("volumes/a/mobile/skins/Ocean/Ocean.skn"));
  EXPECT_EQ(*common::ReadWholeFile(backup / "seems/0032_0003.seem"),
            original.files.at("seems/0032_0003.seem"));
  r = Run({"compare", backup.string()});
  EXPECT_EQ(r.code, 0) << r.out << r.err;

  // Change the phone: a package, a seem bit, a deleted folder, a replaced file.
  const fs::path package = dir_ / "pkg";
  fs::create_directories(package);
  ASSERT_TRUE(common::WriteFileAtomically(package / "wall.bin", Pattern(900, 3)));
  ASSERT_TRUE(common::WriteFileAtomically(
      package / "p.brpk",
      std::string_view("md /a/skin\r\ncp wall.bin\r\nto /a/skin/wall.bin\r\n")));
  ASSERT_EQ(Run({"run", (package / "p.brpk").string()}).code, 0);
  ASSERT_EQ(Run({"seem-bit", "toggle", "0032_0001_0005_3"}).code, 0);
  ASSERT_EQ(Run({"rmdir", "-r", "/a/mobile/skins/Ocean"}).code, 0);
  const std::string replaced = v3i ? "/a/gain_table.bin" : "/a/mobile/system/audio_cfg.db";
  const size_t replacedSize = original.files.at("volumes" + replaced).size();
  ASSERT_TRUE(common::WriteFileAtomically(dir_ / "new.bin", Pattern(replacedSize, 9)));
  ASSERT_EQ(Run({"put", (dir_ / "new.bin").string(), replaced}).code, 0);

  std::vector<std::string> expected = {
      "new      /a/skin/brasspane.dir (2 bytes)",
      "new      /a/skin/wall.bin (900 bytes)",
      "changed  " + replaced + " (content, " + std::to_string(replacedSize) + " bytes, " +
          std::to_string(replacedSize) + " in the backup)",
      "changed  seem 0032_0001 at offset 0005",
  };
  for (const auto& [key, bytes] : original.files)
    if (key.rfind("volumes/a/mobile/skins/Ocean/", 0) == 0)
      expected.push_back("missing  " + key.substr(7) + " (" + std::to_string(bytes.size()) +
                         " bytes)");
  r = Run({"compare", backup.string()});
  EXPECT_EQ(r.code, 1);
  auto lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind(std::to_string(expected.size()) + " differences: ", 0), 0u)
      << lines.back();
  lines.pop_back();
  EXPECT_EQ(Sorted(lines), Sorted(expected));

  // The plan first: nothing changes.
  const PhoneState changed = StateOf(phone_);
  r = Run({"restore", backup.string(), "--dry-run"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("delete   /a/skin/wall.bin"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("replace  " + replaced), std::string::npos) << r.out;
  EXPECT_EQ(StateOf(phone_).files, changed.files);

  r = Run({"restore", backup.string()});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  r = Run({"compare", backup.string()});
  EXPECT_EQ(r.code, 0) << r.out << r.err;

  // Files and seems byte for byte, attribute words all; the owner byte only of files the
  // restore did not write (the phone gives a file written over the cable the owner 07).
  const PhoneState after = StateOf(phone_);
  EXPECT_EQ(after.files.size(), original.files.size());
  for (const auto& [key, bytes] : original.files) EXPECT_EQ(after.files.at(key), bytes) << key;
  EXPECT_EQ(after.files, original.files);
  std::set<std::string> paths;
  for (const auto& [p, v] : original.attributes) paths.insert(p);
  for (const auto& [p, v] : after.attributes) paths.insert(p);
  for (const std::string& p : paths) {
    auto word = [&](const PhoneState& s) {
      auto it = s.attributes.find(p);
      return it == s.attributes.end() ? std::pair<std::string, std::string>{"0000", "00"}
                                      : it->second;
    };
    EXPECT_EQ(word(after).first, word(original).first) << p;
    if (p.rfind("/a/mobile/skins/Ocean/", 0) != 0) {
      EXPECT_EQ(word(after).second, word(original).second) << p;
    }
  }
  EXPECT_FALSE(fs::exists(phone_ / "volumes/a/skin"));

  // What the restore took off the phone is kept in the backup folder.
  std::vector<fs::path> kept;
  for (auto& e : fs::directory_iterator(backup))
    if (e.path().filename().string().rfind("replaced-", 0) == 0) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(*common::ReadWholeFile(kept[0] / "volumes/a/skin/wall.bin"), Pattern(900, 3));
  EXPECT_EQ(*common::ReadWholeFile(kept[0] / ("volumes" + replaced)), Pattern(replacedSize, 9));
  EXPECT_EQ(*common::ReadWholeFile(kept[0] / "seems/0032_0001.seem"),
            changed.files.at("seems/0032_0001.seem"));
}

INSTANTIATE_TEST_SUITE_P(ExamplePhones, BackupRoundTrip, ::testing::Values("v3i", "v3x"));

// --- Resuming and refusals ---------------------------------------------------------------------

class NoteCollector final : public RunObserver {
 public:
  void Note(const std::string& line) override { notes.push_back(line); }
  std::vector<std::string> notes;
};

TEST(BackupResume, AnInterruptedBackupIsNotCompleteAndGoesOnWhereItStopped) {
  TempDir dir("backup-resume");
  const fs::path phone = testsupport::MakePhone(dir.path(), "standard");
  for (int i = 0; i < 6; ++i)
    ASSERT_TRUE(common::WriteFileAtomically(phone / "volumes/a" / ("f" + std::to_string(i)),
                                            Pattern(3000, static_cast<uint32_t>(i))));
  testsupport::PhoneRig rig(phone);
  rig.Attach();
  const fs::path backup = dir / "backup";
  BackupOptions options;
  options.seems = {0x0117};

  // The phone goes away at the second file's read.
  p2k::virt::Faults faults;
  faults.unplugOnFsac = 1;
  faults.unplugOnFsacCount = 5;
  rig.phone->SetFaults(faults);
  NoteCollector notes;
  Summary first = RunBackup(rig.link, backup, options, notes);
  EXPECT_FALSE(first.complete);
  EXPECT_FALSE(notes.notes.empty());
  EXPECT_FALSE(fs::exists(backup / "manifest.txt"));
  EXPECT_TRUE(fs::exists(backup / "backup.journal"));
  ASSERT_GE(first.files, 1u);
  ASSERT_LT(first.files, 6u);
  std::string error;
  EXPECT_FALSE(ReadManifest(backup, &error));

  // A compare or restore does not take it for a backup.
  Comparison c = RunCompare(rig.link, backup, Parts::All, notes);
  EXPECT_FALSE(c.summary.complete);

  rig.phone->SetFaults({});
  rig.phone->Plug();
  rig.link.DetectCommandSet();
  NoteCollector quiet;
  Summary second = RunBackup(rig.link, backup, options, quiet);
  EXPECT_TRUE(second.complete) << (quiet.notes.empty() ? "" : quiet.notes[0]);
  EXPECT_EQ(second.files, 6u);
  // The files stored before the interruption were not read again.
  EXPECT_EQ(second.bytes, (6 - first.files) * 3000u + 32u);
  auto m = ReadManifest(backup, &error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->files.size(), 6u);
  EXPECT_EQ(*common::ReadWholeFile(backup / "volumes/a/f5"), Pattern(3000, 5));

  // A complete backup is never written over.
  Summary third = RunBackup(rig.link, backup, options, quiet);
  EXPECT_FALSE(third.complete);
  EXPECT_EQ(third.files, 0u);
}

TEST(BackupRefusals, AnotherModelNeedsForceAndMissingRoomStopsTheRestore) {
  TempDir dir("backup-refusals");
  const fs::path home = testsupport::MakeBrasspaneHome(dir.path());
  const fs::path phone = testsupport::MakePhone(dir.path(), "p2k05", "E398");
  ASSERT_TRUE(common::WriteFileAtomically(phone / "volumes/a/big.bin", Pattern(600000, 1)));
  const fs::path backup = dir / "backup";
  auto run = [&](const std::vector<std::string>& args) { return testsupport::RunCli(home, phone, args); };
  auto r = run({"backup", backup.string(), "--all-seems"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("1 files, 1 records"), std::string::npos) << r.out;
  // Not an empty folder: refused, nothing written there.
  fs::create_directories(dir / "other");
  ASSERT_TRUE(common::WriteFileAtomically(dir / "other/keep.txt", std::string_view("x")));
  r = run({"backup", (dir / "other").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(fs::exists(dir / "other/manifest.txt"));

  // Another model.
  std::vector<uint8_t> model(32, 0);
  model[0] = 1;
  model[1] = 'V';
  model[3] = '3';
  ASSERT_TRUE(common::WriteFileAtomically(phone / "seems/0117_0001.seem", model));
  fs::remove(phone / "volumes/a/big.bin");
  r = run({"restore", backup.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("the backup comes from a E398, the phone is a V3"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(phone / "volumes/a/big.bin"));

  // Forced, but the phone has room for half the file.
  ASSERT_TRUE(common::WriteFileAtomically(
      phone / "phone.ini", std::string_view("[phone]\nframing=p2k05\nvolumes=/a /b\nfree=300000\n")));
  r = run({"restore", backup.string(), "--force"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("need 600000 bytes on /a, and the phone has 300000 bytes free"),
            std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(phone / "volumes/a/big.bin"));

  // A usage error is told before the phone is touched.
  r = run({"restore", backup.string(), "--files", "--seems"});
  EXPECT_EQ(r.code, 2);
}

}  // namespace
}  // namespace brasspane::backup
