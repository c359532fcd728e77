// Whole-phone backup, verify, compare and restore: the manifest, the round trip on both example
// phones through brasspane-cli with the program folder as shipped, resuming, damaged and hostile
// backup folders, files the protocol cannot read, and a restore that tells the truth.
#include "brasspane/backup/backup.h"

#include <gtest/gtest.h>
#include <unistd.h>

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

// Splits text at newlines, dropping the newline characters; a final newline adds no empty last
// line, because getline fails at end of input, and an empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Takes the lines by value and sorts that copy, so output lines can be matched against expected
// lines whatever order the CLI prints them in.
std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A missing or unreadable file gives an empty string instead of failing, so a later find on it
// simply misses.
std::string Text(const fs::path& file) {
  auto bytes = common::ReadWholeFile(file);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Makes the parent folders of root/key first, because the key may name folders that do not exist
// yet; a failed ASSERT here only returns from this helper, and the calling test goes on.
void Put(const fs::path& root, const std::string& key, const std::vector<uint8_t>& bytes) {
  fs::create_directories((root / key).parent_path());
  ASSERT_TRUE(common::WriteFileAtomically(root / key, bytes));
}

// A program folder as shipped: the catalogue and the shipped seem list (identity seems only).
fs::path ShippedHome(const fs::path& into) {
  const fs::path home = testsupport::MakeBrasspaneHome(into);
  // copy_file with default options reports an error when the target already exists, so ShippedHome
  // needs a fresh program folder.
  fs::copy_file(testsupport::SourceDir() / "brasspane/resources/Seem.lst", home / "Seem.lst");
  return home;
}

// Records each line a backup, compare or restore run passes to Note, in order; the tests check
// whether any came and print the first one on failure.
class Notes final : public RunObserver {
 public:
  void Note(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

// --- Manifest --------------------------------------------------------------------------------

TEST(BackupManifest, KeepsEveryPathByteAndRefusesDamage) {
  // Every field is filled, a partial scope and a record scope included, so the round trip through
  // ManifestText and ParseManifest covers each one.
  Manifest m;
  m.model = "V3i";
  m.firmware = "R374_G_0E.30.49R";
  m.framing = "standard";
  m.date = "2026-01-02T03:04:05Z";
  m.volumes = {"/a", "/b"};
  m.partial = true;
  m.scope = {"/a/", "/b/skin/"};
  m.recordScope = {{0x0032, 1}};
  m.package = "/home/me/skins/copper.brpk";
  // The length 9 is given explicitly so the string holds exactly its nine bytes: a space, a
  // backslash and the single byte 0xE9 among them.
  const std::string hostile("/a/x y\\z\xE9", 9);
  // Phone path, then stored name with the backslash and 0xE9 written as %5C and %E9, then size 3,
  // attribute word 0x0021, owner 0x0E, and the hash of the three pattern bytes.
  m.files.push_back({hostile, "volumes/a/x y%5Cz%E9", 3, 0x0021, 0x0E, Sha256Hex(Pattern(3))});
  // A one-byte entry has no stored name and no hash; marked kOneByte, it must come back from
  // parsing as not Kept.
  FileEntry one{"/a/one.bin", "", 1, 0x0004, 0x07, ""};
  one.unread = Unread::kOneByte;
  m.files.push_back(one);
  // Seem 0x32 record 1, stored under the SSSS_RRRR name with 24 bytes and their hash; several
  // damage cases below edit this stored name.
  m.records.push_back({0x32, 1, "seems/0032_0001.seem", 24, Sha256Hex(Pattern(24))});
  const std::string text = ManifestText(m);
  std::string error;
  auto back = ParseManifest(text, &error);
  // On failure, prints the parse error and the whole manifest text, so the refused line can be
  // seen.
  ASSERT_TRUE(back) << error << "\n" << text;
  EXPECT_EQ(back->model, "V3i");
  EXPECT_EQ(back->volumes, m.volumes);
  EXPECT_TRUE(back->partial);
  EXPECT_EQ(back->scope, m.scope);
  EXPECT_EQ(back->recordScope, m.recordScope);
  EXPECT_EQ(back->package, m.package);
  ASSERT_EQ(back->files.size(), 2u);
  EXPECT_EQ(back->files[0].phonePath, hostile);
  EXPECT_EQ(back->files[0].stored, m.files[0].stored);
  EXPECT_EQ(back->files[0].attributes, 0x0021);
  EXPECT_EQ(back->files[0].owner, 0x0E);
  EXPECT_EQ(back->files[1].unread, Unread::kOneByte);
  EXPECT_FALSE(back->files[1].Kept());
  ASSERT_EQ(back->records.size(), 1u);
  EXPECT_EQ(back->records[0].size, 24u);
  // Scope entries match by prefix: "/b/skin/x" lies under "/b/skin/", while "/b/other" lies under
  // neither "/a/" nor "/b/skin/".
  EXPECT_TRUE(back->InScope("/b/skin/x"));
  EXPECT_FALSE(back->InScope("/b/other"));

  // The SHA-256 of "abc" (FIPS 180-2).
  const std::string abc = "abc";
  EXPECT_EQ(Sha256Hex({reinterpret_cast<const uint8_t*>(abc.data()), 3}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // Damage, and phone paths that must never reach the phone.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    const size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? t : t.replace(at, from.size(), to);
  };
  // The hostile path as the manifest writes it, with the space, the backslash and 0xE9 as
  // lower-case \xHH escapes; the damage cases find this text to put other paths in its place.
  const std::string file = "/a/x\\x20y\\x5cz\\xe9";
  // Each variant must be refused: text cut before its "end" line, an end count of 3 files where 2
  // are listed, a record name that climbs out of the folder or names another seem, and phone paths
  // with "..", ".", an empty segment, a control byte, an unknown volume or a 257-byte name.
  const std::string damaged[] = {
      text.substr(0, text.find("end ")),
      with("end 2 1", "end 3 1"),
      with("seems/0032_0001.seem", "../../0032_0001.seem"),
      with("seems/0032_0001.seem", "seems/0033_0001.seem"),
      with(file, "/a/../etc/passwd"),
      with(file, "/a/./x"),
      with(file, "/a//x"),
      with(file, "/a/x\\x01"),
      with(file, "/c/x"),
      with(file, "/a/" + std::string(257, 'n')),
      with(file, "/a/one.bin"),                 // listed twice
      with("scope /b/skin/", "scope /b/../"),
      with("scope-record 0032 0001", "scope-record 0033 0001"),  // its record outside the scope
      with("partial\n", ""),                   // a scope without a part of the phone
      "# other\n",
  };
  // Only an empty result is checked; the text that was accepted wrongly is printed.
  for (const std::string& d : damaged) EXPECT_FALSE(ParseManifest(d)) << d;
}

// --- Round trip with the program folder as shipped -----------------------------------------

struct PhoneState {
  // Keys are paths relative to the phone folder with forward slashes, e.g. "seems/0032_0001.seem",
  // so two states compare the whole phone content file by file.
  std::map<std::string, std::vector<uint8_t>> files;  // volumes/... and seems/...
  std::map<std::string, std::pair<std::string, std::string>> attributes;  // path -> word, owner
};

// Records regular files only, never folders, so a folder left behind does not show in the state;
// the tests check folders with fs::exists instead.
PhoneState StateOf(const fs::path& phone) {
  PhoneState s;
  // recursive_directory_iterator throws when volumes or seems is missing, so StateOf needs a phone
  // folder that has both.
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

// The parameter names an example phone, "v3i" or "v3x"; each test copies that phone into its own
// temporary folder beside a shipped program folder.
class BackupRoundTrip : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    home_ = ShippedHome(dir_.path());
    phone_ = testsupport::CopyExamplePhone(GetParam(), dir_.path());
  }
  testsupport::CliResult Run(const std::vector<std::string>& args) {
    // Runs brasspane-cli on this program folder and phone folder; the result carries the exit
    // code, the standard output and the standard error.
    return testsupport::RunCli(home_, phone_, args);
  }
  TempDir dir_{"backup-roundtrip"};
  fs::path home_, phone_;
};

TEST_P(BackupRoundTrip, EverySeemIsKeptAndRestorePutsThePhoneBack) {
  // The two example phones hold different files, so this flag picks which file is replaced below.
  const bool v3i = std::string(GetParam()) == "v3i";
  const PhoneState original = StateOf(phone_);
  const fs::path backup = dir_ / "backup";
  // A backup without options asks for every seem in 0001-02FE and keeps those the phone answers;
  // the expected line names the nine seems that answer.
  auto r = Run({"backup", backup.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("seems: every seem 0001-02FE; the phone answered 9: 0004 0032 0033 0051 "
                       "0078 010E 0117 02D2 02D3"),
            std::string::npos)
      << r.out;
  EXPECT_NE(Text(backup / "manifest.txt").find("\nseems all\n"), std::string::npos);
  // A finished backup leaves no backup.journal; the resume test shows that the journal is what
  // marks an unfinished one.
  EXPECT_FALSE(fs::exists(backup / "backup.journal"));
  EXPECT_EQ(*common::ReadWholeFile(backup / "volumes/a/mobile/skins/Ocean/Ocean.skn"),
            original.files.at("volumes/a/mobile/skins/Ocean/Ocean.skn"));
  // Seem 0032 is not in the shipped seem list, and is kept all the same.
  EXPECT_EQ(*common::ReadWholeFile(backup / "seems/0032_0003.seem"),
            original.files.at("seems/0032_0003.seem"));
  // Straight after the backup, compare must find no difference and exit with 0.
  r = Run({"compare", backup.string()});
  EXPECT_EQ(r.code, 0) << r.out << r.err;

  // Change the phone: a package, a seem bit, a deleted folder, a replaced file.
  const fs::path package = dir_ / "pkg";
  fs::create_directories(package);
  ASSERT_TRUE(common::WriteFileAtomically(package / "wall.bin", Pattern(900, 3)));
  ASSERT_TRUE(common::WriteFileAtomically(
      package / "p.brpk",
      std::string_view("md /a/skin\r\ncp wall.bin\r\nto /a/skin/wall.bin\r\nss 0032_0001_0005_3\r\n")));
  ASSERT_EQ(Run({"run", (package / "p.brpk").string()}).code, 0);
  // Flips bit 0 of byte 1 of seem 0032 record 2, which compare reports as offset 0001 of that
  // record.
  ASSERT_EQ(Run({"seem-bit", "toggle", "0032_0002_0001_0"}).code, 0);
  ASSERT_EQ(Run({"rmdir", "-r", "/a/mobile/skins/Ocean"}).code, 0);
  const std::string replaced = v3i ? "/a/gain_table.bin" : "/a/mobile/system/audio_cfg.db";
  const size_t replacedSize = original.files.at("volumes" + replaced).size();
  // The new content has the original's size but different pattern bytes, so compare must see a
  // change of content, not of size; the expected line names the same size twice.
  ASSERT_TRUE(common::WriteFileAtomically(dir_ / "new.bin", Pattern(replacedSize, 9)));
  ASSERT_EQ(Run({"put", (dir_ / "new.bin").string(), replaced}).code, 0);

  // The lines compare must print; Ocean's missing files, and the record 1 line when the bit was
  // clear, are added below.
  std::vector<std::string> expected = {
      "new      /a/skin/brasspane.dir (2 bytes)",
      "new      /a/skin/wall.bin (900 bytes)",
      "changed  " + replaced + " (content, " + std::to_string(replacedSize) + " bytes, " +
          std::to_string(replacedSize) + " in the backup)",
      "changed  seem 0032_0002 at offset 0001",
  };
  // The package set bit 3 of byte 5; where it was set already, nothing changed there.
  const bool bitWasSet = original.files.at("seems/0032_0001.seem")[5] & 0x08;
  if (!bitWasSet) expected.push_back("changed  seem 0032_0001 at offset 0005");
  size_t oceanFiles = 0, oceanBytes = 0;
  for (const auto& [key, bytes] : original.files)
    if (key.rfind("volumes/a/mobile/skins/Ocean/", 0) == 0) {
      // substr(7) drops "volumes" but keeps the slash, so "volumes/a/mobile/skins/Ocean/x" becomes
      // the phone path "/a/mobile/skins/Ocean/x".
      expected.push_back("missing  " + key.substr(7) + " (" + std::to_string(bytes.size()) +
                         " bytes)");
      ++oceanFiles;
      oceanBytes += bytes.size();
    }
  r = Run({"compare", backup.string()});
  // Compare exits 1 when the phone differs from the backup and 0 when they are equal.
  EXPECT_EQ(r.code, 1);
  auto lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  // The last line must begin with the count, e.g. "6 differences: "; it is checked and then
  // dropped, so the remaining lines can be compared as a set.
  EXPECT_EQ(lines.back().rfind(std::to_string(expected.size()) + " differences: ", 0), 0u)
      << lines.back();
  lines.pop_back();
  EXPECT_EQ(Sorted(lines), Sorted(expected));

  // The plan first: nothing changes. Its bytes are what the restore then reports, once each.
  const PhoneState changed = StateOf(phone_);
  // Bytes the restore must write: whole seem records, record 2 always, and record 1 only when the
  // package changed it (its size times 0 or 1). New phone files are deleted, not written, so they
  // add nothing to the total.
  const size_t recordBytes = original.files.at("seems/0032_0001.seem").size() * (bitWasSet ? 0 : 1) +
                             original.files.at("seems/0032_0002.seem").size();
  const std::string bytes = std::to_string(oceanBytes + replacedSize + recordBytes);
  // A dry run prints the plan (deletes, replaces and the byte total) and must leave every phone
  // file as it was.
  r = Run({"restore", backup.string(), "--dry-run"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("delete   /a/skin/wall.bin"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("replace  " + replaced), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" steps, " + bytes + " bytes to write (dry run"), std::string::npos) << r.out;
  EXPECT_EQ(StateOf(phone_).files, changed.files);

  r = Run({"restore", backup.string()});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // Files written are the Ocean files plus the replaced file; 2 deleted matches the two new files
  // compare listed; records written are 1 or 2, depending on the bit, as in the expected lines.
  EXPECT_NE(r.out.find("restore complete: " + std::to_string(oceanFiles + 1) + " files written, 2 "
                       "deleted, 0 attribute words set, " + std::to_string(bitWasSet ? 1 : 2) +
                       (bitWasSet ? " record" : " records") + " written, " + bytes + " bytes written"),
            std::string::npos)
      << r.out;
  r = Run({"compare", backup.string()});
  EXPECT_EQ(r.code, 0) << r.out << r.err;

  // Files and seems byte for byte, attribute words all; the owner byte only of files the
  // restore did not write (the phone gives a file written over the cable the owner 07).
  const PhoneState after = StateOf(phone_);
  // After the restore, files and seem records must equal the original byte for byte.
  EXPECT_EQ(after.files, original.files);
  std::set<std::string> paths;
  for (const auto& [p, v] : original.attributes) paths.insert(p);
  for (const auto& [p, v] : after.attributes) paths.insert(p);
  // Goes over the union of the paths in both attribute lists, so a path that gained or lost a line
  // is checked too; a missing line counts as word 0000 and owner 00.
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
  // The folder /a/skin that the package made must be gone too, not only the files in it.
  EXPECT_FALSE(fs::exists(phone_ / "volumes/a/skin"));

  // What the restore took off the phone is kept in the backup folder.
  std::vector<fs::path> kept;
  // The restore keeps what it removed or overwrote in a backup subfolder whose name begins with
  // "replaced-"; one restore must make exactly one.
  for (auto& e : fs::directory_iterator(backup))
    if (e.path().filename().string().rfind("replaced-", 0) == 0) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(*common::ReadWholeFile(kept[0] / "volumes/a/skin/wall.bin"), Pattern(900, 3));
  EXPECT_EQ(*common::ReadWholeFile(kept[0] / ("volumes" + replaced)), Pattern(replacedSize, 9));
  // The kept record is record 2 as it stood on the phone before the restore, the toggled bit
  // included.
  EXPECT_EQ(*common::ReadWholeFile(kept[0] / "seems/0032_0002.seem"),
            changed.files.at("seems/0032_0002.seem"));
}

INSTANTIATE_TEST_SUITE_P(ExamplePhones, BackupRoundTrip, ::testing::Values("v3i", "v3x"));

// --- Resuming, refusals and what the CLI says -------------------------------------------------

TEST(BackupResume, AnInterruptedBackupIsNotCompleteAndGoesOnWhereItStopped) {
  TempDir dir("backup-resume");
  const fs::path phone = testsupport::MakePhone(dir.path(), "standard");
  // Six files of 3000 bytes each, with seeds 0 to 5, so no two files have the same content.
  for (int i = 0; i < 6; ++i)
    ASSERT_TRUE(common::WriteFileAtomically(phone / "volumes/a" / ("f" + std::to_string(i)),
                                            Pattern(3000, static_cast<uint32_t>(i))));
  testsupport::PhoneRig rig(phone);
  rig.Attach();
  const fs::path backup = dir / "backup";
  BackupOptions options;
  // Reading only seem 0117 keeps the run short.
  options.seems = std::vector<uint16_t>{0x0117};

  // The phone goes away at the second file's read.
  p2k::virt::Faults faults;
  // With sub-command 1 and count 5, the phone goes once the fifth FSAC request of sub-command 1
  // has been sent.
  faults.unplugOnFsac = 1;
  faults.unplugOnFsacCount = 5;
  rig.phone->SetFaults(faults);
  Notes notes;
  Summary first = RunBackup(rig.link, backup, options, notes);
  // The interrupted run is not complete, reports through the observer, writes no manifest, and
  // leaves the journal that the next run resumes from.
  EXPECT_FALSE(first.complete);
  EXPECT_FALSE(notes.lines.empty());
  EXPECT_FALSE(fs::exists(backup / "manifest.txt"));
  EXPECT_TRUE(fs::exists(backup / "backup.journal"));
  // At least one file, but not all six, was stored before the phone went; the byte count below
  // depends on this.
  ASSERT_GE(first.files, 1u);
  ASSERT_LT(first.files, 6u);

  // A compare or restore does not take it for a backup.
  Comparison c = RunCompare(rig.link, backup, Parts::All, notes);
  EXPECT_FALSE(c.summary.complete);
  EXPECT_NE(c.summary.refusal.find("holds an unfinished backup"), std::string::npos)
      << c.summary.refusal;

  // Clears the faults, brings the phone back in P2K mode, and lets the link detect the command set
  // again before the second run.
  rig.phone->SetFaults({});
  rig.phone->Plug();
  rig.link.DetectCommandSet();
  Notes quiet;
  Summary second = RunBackup(rig.link, backup, options, quiet);
  EXPECT_TRUE(second.complete) << (quiet.lines.empty() ? "" : quiet.lines[0]);
  EXPECT_EQ(second.files, 6u);
  // The files stored before the interruption were not read again.
  EXPECT_EQ(second.bytes, (6 - first.files) * 3000u + 32u);
  EXPECT_EQ(*common::ReadWholeFile(backup / "volumes/a/f5"), Pattern(3000, 5));

  // A complete backup is never written over.
  Summary third = RunBackup(rig.link, backup, options, quiet);
  // A third run on the finished folder is refused before any file is read.
  EXPECT_FALSE(third.complete);
  EXPECT_EQ(third.refusal, backup.string() + " already holds a complete backup; choose an empty folder");
  EXPECT_EQ(third.files, 0u);
}

TEST(BackupRefusals, AnotherModelNeedsForceAndMissingRoomStopsTheRestore) {
  TempDir dir("backup-refusals");
  const fs::path home = testsupport::MakeBrasspaneHome(dir.path());
  const fs::path phone = testsupport::MakePhone(dir.path(), "p2k05", "E398");
  ASSERT_TRUE(common::WriteFileAtomically(phone / "volumes/a/big.bin", Pattern(600000, 1)));
  const fs::path backup = dir / "backup";
  auto run = [&](const std::vector<std::string>& args) { return testsupport::RunCli(home, phone, args); };
  auto r = run({"backup", backup.string(), "--seems-from-list"});
  // Exit 1 and no manifest: the refused backup leaves nothing behind that could pass for a
  // finished one.
  EXPECT_EQ(r.code, 1);  // no seem list in this program folder
  EXPECT_FALSE(fs::exists(backup / "manifest.txt"));
  r = run({"backup", backup.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("1 file, 1 record"), std::string::npos) << r.out;
  // A finished backup is refused with one reason, and nothing else is said.
  r = run({"backup", backup.string()});
  EXPECT_EQ(r.code, 1);
  // The whole standard error is compared, so no other line may be printed beside the single
  // reason.
  EXPECT_EQ(r.err, "brasspane-cli: not backed up: " + backup.string() +
                       " already holds a complete backup; choose an empty folder\n");
  // Not an empty folder: refused, nothing written there.
  fs::create_directories(dir / "other");
  ASSERT_TRUE(common::WriteFileAtomically(dir / "other/keep.txt", std::string_view("x")));
  r = run({"backup", (dir / "other").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(fs::exists(dir / "other/manifest.txt"));

  // Another model.
  std::vector<uint8_t> model(32, 0);
  // Writes seem 0117 record 1 with these bytes, so the phone reports itself as a V3 and not as the
  // E398 the backup came from.
  model[0] = 1;
  model[1] = 'V';
  model[3] = '3';
  ASSERT_TRUE(common::WriteFileAtomically(phone / "seems/0117_0001.seem", model));
  // With big.bin gone, a restore would have to write it; its absence after each refused restore
  // shows that nothing was written.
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
  // Asking for --files and --seems together is a usage error with exit code 2, which differs from
  // the 1 of a refusal.
  EXPECT_EQ(r.code, 2);
}

// --- Damaged and hostile backup folders --------------------------------------------------------

class DamagedBackup : public ::testing::Test {
 protected:
  // Backs up two files, then changes table.bin so that a restore would have work to do; before_
  // keeps the changed phone, and every refusal must leave it as it is.
  void SetUp() override {
    home_ = testsupport::MakeBrasspaneHome(dir_.path());
    phone_ = testsupport::MakePhone(dir_.path(), "p2k05");
    Put(phone_, "volumes/a/d/table.bin", Pattern(3000, 1));
    Put(phone_, "volumes/a/keep.txt", Pattern(40, 2));
    backup_ = dir_ / "backup";
    auto r = Run({"backup", backup_.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    // The phone changes, so that a restore would write the table.
    Put(phone_, "volumes/a/d/table.bin", Pattern(3000, 7));
    before_ = StateOf(phone_);
  }
  testsupport::CliResult Run(const std::vector<std::string>& args) {
    return testsupport::RunCli(home_, phone_, args);
  }
  // Verify names the fault; compare and restore refuse and the phone stays as it is.
  void ExpectRefused(const std::string& fault) {
    auto r = Run({"verify", backup_.string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find(fault), std::string::npos) << r.out;
    r = Run({"compare", backup_.string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("not compared: the backup in " + backup_.string() + " is damaged"),
              std::string::npos)
        << r.err;
    r = Run({"restore", backup_.string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("not restored"), std::string::npos) << r.err;
    EXPECT_EQ(StateOf(phone_).files, before_.files);
  }
  TempDir dir_{"backup-damaged"};
  fs::path home_, phone_, backup_;
  PhoneState before_;
};

TEST_F(DamagedBackup, VerifyFindsEveryFaultOfAStoredCopyAndNothingReachesThePhone) {
  auto r = Run({"verify", backup_.string()});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // The form verify uses to name a copy: its local path followed by the phone path in parentheses.
  const fs::path copy = backup_ / "volumes/a/d/table.bin";
  const std::string name = copy.string() + " (/a/d/table.bin)";
  const auto original = *common::ReadWholeFile(copy);
  // An outside file of the very bytes kept: a link to it is still refused.
  ASSERT_TRUE(common::WriteFileAtomically(dir_ / "outside.bin", original));
  const struct {
    const char* what;
    std::function<void()> damage;
    std::string fault;
  } cases[] = {
      {"missing", [&] { fs::remove(copy); }, "missing: " + name},
      {"shortened", [&] { ::truncate(copy.c_str(), 1000); },
       "wrong size: " + name + " holds 1000 bytes, the backup kept 3000"},
      {"replaced", [&] { ASSERT_TRUE(common::WriteFileAtomically(copy, Pattern(3000, 5))); },
       "other bytes: " + name + " is not what the backup kept"},
      {"linked", [&] { fs::remove(copy); fs::create_symlink(dir_ / "outside.bin", copy); },
       "a symbolic link: " + copy.string()},
      {"linked folder", [&] {
         // Moves the whole folder outside and puts a link in its place, so the copy's own path
         // holds no link; only a folder above it is a link.
         fs::rename(backup_ / "volumes/a/d", dir_ / "d");
         fs::create_symlink(dir_ / "d", backup_ / "volumes/a/d");
       }, "a symbolic link: " + (backup_ / "volumes/a/d").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    ExpectRefused(c.fault);
    // Whole again for the next case.
    std::error_code ec;
    // remove drops a link or an empty folder without following it, and remove_all then clears a
    // real folder; the error_code forms ignore paths that are not there, so one cleanup serves
    // every case.
    fs::remove(backup_ / "volumes/a/d", ec);
    fs::remove_all(backup_ / "volumes/a/d", ec);
    if (fs::exists(dir_ / "d")) fs::rename(dir_ / "d", backup_ / "volumes/a/d");
    fs::create_directories(copy.parent_path());
    ASSERT_TRUE(common::WriteFileAtomically(copy, original));
    // Verify must pass again before the next case, so each case starts from an intact backup.
    ASSERT_EQ(Run({"verify", backup_.string()}).code, 0) << c.what;
  }
}

TEST_F(DamagedBackup, PhonePathsOfTheManifestAreCheckedBeforeAnyPlan) {
  const std::string manifest = Text(backup_ / "manifest.txt");
  for (const std::string path :
       {"/a/../etc/passwd", "/a/./d/table.bin", "/a//table.bin", "/a/d/table\\x01.bin", "/c/table.bin"}) {
    SCOPED_TRACE(path);
    std::string edited = manifest;
    // Replaces " /a/d/table.bin" (15 bytes: a space and the 14-byte path) with the tested path, at
    // its first occurrence only.
    edited.replace(edited.find(" /a/d/table.bin"), 15, " " + path);
    ASSERT_TRUE(common::WriteFileAtomically(backup_ / "manifest.txt", edited));
    ExpectRefused("manifest.txt: the phone path");
  }
}

TEST(BackupLinks, AResumedBackupDoesNotWriteThroughALink) {
  TempDir dir("backup-link-resume");
  const fs::path phone = testsupport::MakePhone(dir.path(), "p2k05");
  Put(phone, "volumes/a/x/f.bin", Pattern(500, 1));
  const fs::path backup = dir / "backup", outside = dir / "outside";
  fs::create_directories(backup);
  fs::create_directories(outside);
  // An unfinished backup whose "volumes" is a link to another folder.
  ASSERT_TRUE(common::WriteFileAtomically(backup / "backup.journal", std::string_view("")));
  fs::create_symlink(outside, backup / "volumes");
  testsupport::PhoneRig rig(phone);
  rig.Attach();
  Notes notes;
  const Summary s = RunBackup(rig.link, backup, {}, notes);
  EXPECT_FALSE(s.complete);
  EXPECT_NE(s.refusal.find((backup / "volumes").string() + ": a symbolic link"), std::string::npos)
      << s.refusal;
  // The outside folder stays empty: nothing was written through the link.
  EXPECT_TRUE(fs::is_empty(outside));
}

// --- Files the protocol cannot read ----------------------------------------------------------

TEST(BackupOneByteFiles, AreListedAsUnreadAndLeftAloneByRestore) {
  TempDir dir("backup-one-byte");
  const fs::path phone = testsupport::MakePhone(dir.path(), "standard");
  Put(phone, "volumes/a/one.bin", {0x2A});
  Put(phone, "volumes/a/two.bin", {1, 2});
  testsupport::PhoneRig rig(phone);
  rig.Attach();
  BackupOptions options;
  options.seems = std::vector<uint16_t>{0x0117};
  Notes notes;
  const Summary s = RunBackup(rig.link, dir / "backup", options, notes);
  ASSERT_TRUE(s.complete) << (notes.lines.empty() ? "" : notes.lines[0]);
  ASSERT_EQ(s.left.size(), 1u);
  // rfind(prefix, 0) == 0 checks that the message begins with the prefix.
  EXPECT_EQ(s.left[0].rfind("/a/one.bin (1 byte): a phone file of one byte cannot be read", 0), 0u)
      << s.left[0];
  // Size 1, word 0000, owner 00, the reason "one-byte", then the phone path.
  EXPECT_NE(Text(dir / "backup/manifest.txt").find("\nunread 1 0000 00 one-byte /a/one.bin\n"),
            std::string::npos);
  EXPECT_EQ(*common::ReadWholeFile(dir / "backup/volumes/a/two.bin"), std::vector<uint8_t>({1, 2}));

  // Told, not counted: the phone equals its backup.
  Comparison c = RunCompare(rig.link, dir / "backup", Parts::All, notes);
  // Equal despite the NotCompared difference: such a difference is reported but not counted.
  EXPECT_TRUE(c.Equal());
  ASSERT_EQ(c.differences.size(), 1u);
  EXPECT_EQ(c.differences[0].kind, Difference::NotCompared);

  // Gone from the phone, and another one-byte file there instead: neither can be put right.
  fs::remove(phone / "volumes/a/one.bin");
  Put(phone, "volumes/a/new.bin", {0x2B});
  c = RunCompare(rig.link, dir / "backup", Parts::All, notes);
  const RestorePlan plan = PlanRestore(rig.link, dir / "backup", c, false);
  ASSERT_TRUE(plan.refusal.empty()) << plan.refusal;
  EXPECT_TRUE(plan.steps.empty());
  // Both one-byte differences, the missing file and the new file, count as left, and neither gives
  // a step.
  EXPECT_EQ(plan.LeftCounting(), 2u);
  const Summary restored = RunRestore(rig.link, dir / "backup", c, plan, notes);
  // A restore with no steps is still not complete while differences stay; new.bin stays on the
  // phone.
  EXPECT_FALSE(restored.complete);
  EXPECT_EQ(restored.left.size(), 2u);
  EXPECT_TRUE(fs::exists(phone / "volumes/a/new.bin"));
}

// --- A restore that tells the truth ----------------------------------------------------------

class RestoreTruth : public ::testing::Test {
 protected:
  void SetUp() override {
    phone_ = testsupport::MakePhone(dir_.path(), "p2k05");
    // Two records of seem 0032, of 20 and 10 bytes, which the backup below keeps with seem 0117.
    Put(phone_, "seems/0032_0001.seem", Pattern(20, 1));
    Put(phone_, "seems/0032_0002.seem", Pattern(10, 2));
  }
  Summary Backup() {
    testsupport::PhoneRig rig(phone_);
    rig.Attach();
    Notes notes;
    BackupOptions options;
    options.seems = std::vector<uint16_t>{0x0032, 0x0117};
    return RunBackup(rig.link, dir_ / "backup", options, notes);
  }
  // Compare, plan and restore; the plan and the summary.
  std::pair<RestorePlan, Summary> Restore(p2k::virt::Faults faults = {}) {
    // Each helper attaches a new rig to the same phone folder, so only what is on disk carries
    // over between backup, restore and compare.
    testsupport::PhoneRig rig(phone_);
    rig.Attach();
    Notes notes;
    const Comparison c = RunCompare(rig.link, dir_ / "backup", Parts::All, notes);
    RestorePlan plan = PlanRestore(rig.link, dir_ / "backup", c, false);
    // The faults are set only after compare and plan, so they affect only the restore's exchanges.
    rig.phone->SetFaults(faults);
    Summary s = RunRestore(rig.link, dir_ / "backup", c, plan, notes);
    return {plan, s};
  }
  bool Equal() {
    testsupport::PhoneRig rig(phone_);
    rig.Attach();
    Notes notes;
    return RunCompare(rig.link, dir_ / "backup", Parts::All, notes).Equal();
  }
  TempDir dir_{"restore-truth"};
  fs::path phone_;
};

TEST_F(RestoreTruth, RecordsItCannotMakeLeaveTheRestoreIncomplete) {
  ASSERT_TRUE(Backup().complete);
  // Record 1 gets other bytes and record 2 is removed: the first can be written back, but the
  // second cannot be made.
  Put(phone_, "seems/0032_0001.seem", Pattern(20, 9));
  fs::remove(phone_ / "seems/0032_0002.seem");
  const fs::path home = testsupport::MakeBrasspaneHome(dir_.path());
  auto r = testsupport::RunCli(home, phone_, {"restore", (dir_ / "backup").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("left     seem 0032_0002 (10 bytes): a phone record cannot be made"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("restore incomplete (0 files written, 0 deleted, 0 attribute words set, "
                       "1 record written, 20 bytes written, 1 left"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("1 difference cannot be put back"), std::string::npos) << r.err;
  // Record 1 holds the backed-up bytes again, although the run as a whole failed.
  EXPECT_EQ(*common::ReadWholeFile(phone_ / "seems/0032_0001.seem"), Pattern(20, 1));
  // Nothing more to write, and still not equal: still not a success.
  r = testsupport::RunCli(home, phone_, {"restore", (dir_ / "backup").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("nothing restored: 1 difference cannot be put back"), std::string::npos) << r.err;
}

TEST_F(RestoreTruth, AFolderWhereAFileBelongsIsResolvedInOneRun) {
  // x is a file in the backup; below it becomes a folder holding two files, so the restore must
  // delete both of them (2 deleted) before it writes x (1 file).
  Put(phone_, "volumes/a/x", Pattern(300, 1));
  ASSERT_TRUE(Backup().complete);
  fs::remove(phone_ / "volumes/a/x");
  Put(phone_, "volumes/a/x/inner.bin", Pattern(50, 2));
  Put(phone_, "volumes/a/x/deeper/more.bin", Pattern(60, 3));
  const auto [plan, s] = Restore();
  EXPECT_TRUE(s.complete) << (s.failures.empty() ? "" : s.failures[0]);
  EXPECT_EQ(s.deleted, 2u);
  EXPECT_EQ(s.files, 1u);
  EXPECT_EQ(*common::ReadWholeFile(phone_ / "volumes/a/x"), Pattern(300, 1));
  EXPECT_TRUE(Equal());
}

TEST_F(RestoreTruth, TheFreeSpaceCheckCountsWhatTheDeletesFree) {
  Put(phone_, "volumes/a/big.bin", Pattern(600000, 1));
  ASSERT_TRUE(Backup().complete);
  fs::remove(phone_ / "volumes/a/big.bin");
  // other.bin is new on the phone, so the plan deletes it; with free=100000 only, the 600000 bytes
  // of big.bin fit just when the 700000 freed bytes are counted as well.
  Put(phone_, "volumes/a/other.bin", Pattern(700000, 2));
  ASSERT_TRUE(common::WriteFileAtomically(
      phone_ / "phone.ini", std::string_view("[phone]\nframing=p2k05\nvolumes=/a /b\nfree=100000\n")));
  const auto [plan, s] = Restore();
  EXPECT_TRUE(plan.refusal.empty()) << plan.refusal;
  EXPECT_TRUE(s.complete) << (s.failures.empty() ? "" : s.failures[0]);
  EXPECT_TRUE(Equal());
}

TEST_F(RestoreTruth, AStoppedRestoreTakesAwayTheFoldersItMadeForNothing) {
  Put(phone_, "volumes/a/new/deeper/f.bin", Pattern(3000, 1));
  ASSERT_TRUE(Backup().complete);
  fs::remove_all(phone_ / "volumes/a/new");
  // Every write of a file is refused.
  p2k::virt::Faults faults;
  // With sub-command 2 refused, the restore makes /a/new and /a/new/deeper, then fails on f.bin,
  // and must remove both folders again.
  faults.refuseFsac = 2;
  const auto [plan, s] = Restore(faults);
  EXPECT_FALSE(s.complete);
  EXPECT_FALSE(s.failures.empty());
  EXPECT_FALSE(fs::exists(phone_ / "volumes/a/new"));
}

}  // namespace
}  // namespace brasspane::backup
