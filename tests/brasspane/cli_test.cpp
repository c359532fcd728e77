// brasspane-cli against copies of the example phones.
#include "brasspane/app/cli.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "brasspane/transfers/file_transfer.h"
#include "common/files.h"
#include "common/rescue.h"
#include "p2k/codec.h"
#include "tests/support/brasspane_cli.h"
#include "tests/support/phone_rig.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

using Result = testsupport::CliResult;

// Reads a file whole into a string, or returns "<missing>" when ReadWholeFile yields nothing, so a
// comparison against expected text fails with a readable value instead of dereferencing an empty
// result.
std::string Text(const fs::path& file) {
  auto bytes = common::ReadWholeFile(file);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

// Each test gets its own temporary folder holding a brasspane home and fresh copies of the v3i and
// v3x example phones, so a test may change, fault or break its phones without touching any other
// test.
class CliTest : public ::testing::Test {
 protected:
  // The home is made first because the Seem.lst copy goes into it; the discover-seems test later
  // reads that same file back. Both phones are copied beside the home in the same temporary
  // folder.
  void SetUp() override {
    home_ = testsupport::MakeBrasspaneHome(dir_.path());
    fs::copy_file(testsupport::SourceDir() / "examples/brasspane-home/Seem.lst", home_ / "Seem.lst");
    v3i_ = testsupport::CopyExamplePhone("v3i", dir_.path());
    v3x_ = testsupport::CopyExamplePhone("v3x", dir_.path());
  }
  // Runs brasspane-cli against the given phone folder with this fixture's home; the result carries
  // the exit code and the captured stdout and stderr.
  Result Run(const fs::path& phone, const std::vector<std::string>& args) {
    return testsupport::RunCli(home_, phone, args);
  }
  // Same as Run; the table cases in ExitStatusFollowsWhatThePhoneHolds call it from inside their
  // lambdas.
  Result RunCli(const fs::path& phone, const std::vector<std::string>& args) {
    return Run(phone, args);
  }
  // Appends to the virtual phone's phone.ini. Tests use it to add a [faults] section that changes
  // how the phone answers; tests that need the phone whole again afterwards save the ini text
  // first and write it back.
  void AddToIni(const fs::path& phone, const std::string& text) {
    std::ofstream(phone / "phone.ini", std::ios::app) << text;
  }
  TempDir dir_;
  fs::path home_, v3i_, v3x_;
};

// The v3i report is checked in full: model, volumes, free space, file count and command set. For
// the v3x only two lines are checked, and its model is expected with a trailing space, as the
// phone reports it.
TEST_F(CliTest, InfoOnBothPhones) {
  Result r = Run(v3i_, {"info"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "model: V3i\nvolumes: /a /b\nfree: 9216 Kb\nfiles: 260\n"
            "command set: standard framing, list batch size 3\n");
  r = Run(v3x_, {"info"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("model: V3x \n"), std::string::npos);
  EXPECT_NE(r.out.find("command set: P2k05 framing"), std::string::npos);
}

// With no path, ls lists the v3i's top folder: one line per entry with name, size (or "< DIR >")
// and two attribute columns, separated by tabs. For the v3x only the first entry of an explicit
// folder is checked.
TEST_F(CliTest, ListsAFolderAsAPaneShowsIt) {
  Result r = Run(v3i_, {"ls"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "mobile\t< DIR >\t00    0000\n"
            "gain_table.bin\t1000\t07    0004\n"
            "param_table.bin\t3644\t07    0004\n");
  r = Run(v3x_, {"ls", "/a/mobile"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 6), "audio\t");
}

TEST_F(CliTest, RoundTripsInBothFramings) {
  // Both framings get the same sizes: empty, tiny, and sizes just below, at and above 1024 and
  // 2048, so the last chunk is full, one byte, or partly filled.
  for (const fs::path& phone : {v3i_, v3x_}) {
    // 1025 and 2049 end with a chunk of one byte.
    for (size_t size : {0, 2, 1000, 1023, 1024, 1025, 2048, 2049, 2500, 100000}) {
      // Seeding the pattern with size + 1 gives each size its own bytes, so a read that returned
      // another round trip's file would not pass.
      const auto data = testsupport::Pattern(size, static_cast<uint32_t>(size + 1));
      const fs::path local = dir_ / ("in_" + std::to_string(size));
      common::WriteFileAtomically(local, data);
      const std::string phonePath = "/a/mobile/rt" + std::to_string(size) + ".bin";
      Result r = Run(phone, {"put", local.string(), phonePath});
      ASSERT_EQ(r.code, 0) << size << r.err;
      const fs::path back = dir_ / ("out_" + std::to_string(size));
      r = Run(phone, {"get", phonePath, back.string()});
      ASSERT_EQ(r.code, 0) << size << r.err;
      // The bytes read back must equal the bytes uploaded; the phone and size are printed on
      // failure.
      EXPECT_EQ(*common::ReadWholeFile(back), data) << phone << " " << size;
    }
    // One byte cannot be told from the phone's error answer: said so, nothing written.
    const fs::path one = dir_ / "one";
    common::WriteFileAtomically(one, std::string_view("x"));
    // A one-byte upload is accepted. The download that follows must fail with code 1 and an
    // explanation, and create no local file at all.
    ASSERT_EQ(Run(phone, {"put", one.string(), "/a/one.bin"}).code, 0);
    const Result r = Run(phone, {"get", "/a/one.bin", (dir_ / "one_back").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("one byte cannot be read"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "one_back"));
  }
}

TEST_F(CliTest, FileCommands) {
  // mkdir must produce a real folder in the virtual phone's volume tree.
  ASSERT_EQ(Run(v3i_, {"mkdir", "/a/new"}).code, 0);
  EXPECT_TRUE(fs::is_directory(v3i_ / "volumes/a/new"));
  const fs::path local = dir_ / "x.txt";
  common::WriteFileAtomically(local, std::string_view("hello"));
  ASSERT_EQ(Run(v3i_, {"put", local.string(), "/a/new/x.txt"}).code, 0);
  // Attribute 0025 is set here; the failing rm below depends on it, and attribute 4 undoes that
  // before the successful rm.
  ASSERT_EQ(Run(v3i_, {"attr", "/a/new/x.txt", "0025"}).code, 0);
  Result r = Run(v3i_, {"ls", "/a/new/"});
  // The listing shows the two-byte brasspane.dir that mkdir leaves in a new folder, and x.txt with
  // the attribute just set.
  EXPECT_EQ(r.out, "brasspane.dir\t2\t07    0004\nx.txt\t5\t07    0025\n");
  EXPECT_EQ(Run(v3i_, {"rm", "/a/new/x.txt"}).code, 1);  // read-only now
  ASSERT_EQ(Run(v3i_, {"attr", "/a/new/x.txt", "4"}).code, 0);
  ASSERT_EQ(Run(v3i_, {"rm", "/a/new/x.txt"}).code, 0);
  EXPECT_FALSE(fs::exists(v3i_ / "volumes/a/new/x.txt"));
  ASSERT_EQ(Run(v3i_, {"rmdir", "/a/new"}).code, 0);
  EXPECT_FALSE(fs::exists(v3i_ / "volumes/a/new"));
}

// mv: the phone has no rename, so the new name is written and checked before the old one goes;
// a failure keeps the old file and says which names exist.
TEST_F(CliTest, MvRenamesAndMovesOnThePhone) {
  // The virtual phone keeps volume /a as an ordinary local folder, so the test reads results
  // straight from disk.
  const fs::path a = v3i_ / "volumes/a";
  // The original bytes are kept so each later step can show that the same content ended up under
  // the new name.
  const std::string gain = Text(a / "gain_table.bin");
  Result r = Run(v3i_, {"mv", "/a/gain_table.bin", "/a/gain_old.bin"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Renamed /a/gain_table.bin to /a/gain_old.bin.\n");
  EXPECT_EQ(Text(a / "gain_old.bin"), gain);
  EXPECT_FALSE(fs::exists(a / "gain_table.bin"));

  // Into a folder the phone has (or a path ending in "/"), keeping the name; a folder with
  // everything below it.
  ASSERT_EQ(Run(v3i_, {"mv", "/a/gain_old.bin", "/a/mobile"}).code, 0);
  // Moving into an existing folder keeps the file's own name.
  EXPECT_EQ(Text(a / "mobile/gain_old.bin"), gain);
  const std::string skin = Text(a / "mobile/skins/Brass/Brass.skn");
  // The trailing "/" marks the destination as a folder. The whole Brass folder goes from /a to /b,
  // the skin file arrives with the same content, and the source folder is gone.
  r = Run(v3i_, {"mv", "/a/mobile/skins/Brass", "/b/"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Text(v3i_ / "volumes/b/Brass/Brass.skn"), skin);
  EXPECT_FALSE(fs::exists(a / "mobile/skins/Brass"));

  // A file of the new name is kept unless -f is given.
  const std::string param = Text(a / "param_table.bin");
  // The destination already exists, so mv fails with code 1, the destination keeps its bytes, and
  // the message tells how to replace it.
  r = Run(v3i_, {"mv", "/a/mobile/gain_old.bin", "/a/param_table.bin"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("/a/param_table.bin exists already and is kept"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("-f replaces it"), std::string::npos) << r.err;
  EXPECT_EQ(Text(a / "param_table.bin"), param);
  // With -f the destination is replaced, so param_table.bin now holds the gain table's bytes.
  ASSERT_EQ(Run(v3i_, {"mv", "-f", "/a/mobile/gain_old.bin", "/a/param_table.bin"}).code, 0);
  EXPECT_EQ(Text(a / "param_table.bin"), gain);

  // A read-only file is refused before anything is written.
  r = Run(v3i_, {"mv", "/a/mobile/system/readme.txt", "/a/readme.txt"});
  // A read-only source is refused with code 1, and no new file appears at the destination.
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("is read-only"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(a / "readme.txt"));

  // A phone that refuses deletes keeps the old name; the message says which names exist.
  AddToIni(v3i_, "[faults]\nrefuse_fsac=" + std::to_string(p2k::kFsacDelete) + "\n");
  // With deletes refused, the new name is written but the old name cannot be removed. mv fails,
  // reports that both names exist, and the old file still holds its bytes.
  r = Run(v3i_, {"mv", "/a/param_table.bin", "/a/param2.bin"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("both names exist"), std::string::npos) << r.err;
  EXPECT_EQ(Text(a / "param_table.bin"), gain);
  // A missing source fails with code 1; a destination without a leading "/" is a usage error, code
  // 2.
  EXPECT_EQ(Run(v3i_, {"mv", "/a/nothing.bin", "/a/x.bin"}).code, 1);
  EXPECT_EQ(Run(v3i_, {"mv", "/a/x.bin", "relative"}).code, 2);
}

// seem-get writes its file into the current working directory, so the test moves there and moves
// back before any assertion can end the test early.
TEST_F(CliTest, SeemRecords) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_.path());
  Result r = Run(v3i_, {"seem-get", "32", "1"});
  fs::current_path(cwd);
  ASSERT_EQ(r.code, 0) << r.err;
  // Arguments "32" and "1" give the file name 0032_0001.seem: four hex digits each, joined by "_".
  // The file must match the virtual phone's stored record byte for byte.
  const auto record = *common::ReadWholeFile(dir_ / "0032_0001.seem");
  EXPECT_EQ(record, *common::ReadWholeFile(v3i_ / "seems/0032_0001.seem"));
  // A longer file is refused (it would be cut); a shorter one keeps the record's own bytes.
  const fs::path file = dir_ / "0032_0001.seem";
  // A file one byte longer than the record is refused with code 1, and the stored record keeps its
  // bytes.
  common::WriteFileAtomically(file, std::vector<uint8_t>(record.size() + 1, 0xBB));
  EXPECT_EQ(Run(v3i_, {"seem-put", file.string()}).code, 1);
  EXPECT_EQ(*common::ReadWholeFile(v3i_ / "seems/0032_0001.seem"), record);
  // A file of exactly the record's size replaces every byte.
  common::WriteFileAtomically(file, std::vector<uint8_t>(record.size(), 0xAA));
  ASSERT_EQ(Run(v3i_, {"seem-put", file.string()}).code, 0);
  auto stored = *common::ReadWholeFile(v3i_ / "seems/0032_0001.seem");
  EXPECT_EQ(stored, std::vector<uint8_t>(record.size(), 0xAA));
  // A three-byte file replaces only the first three bytes. Stored byte 2 becomes 0x11 and byte 3
  // keeps the 0xAA from the previous put, so the size stays the record's.
  common::WriteFileAtomically(file, std::vector<uint8_t>(3, 0x11));
  ASSERT_EQ(Run(v3i_, {"seem-put", file.string()}).code, 0);
  stored = *common::ReadWholeFile(v3i_ / "seems/0032_0001.seem");
  EXPECT_EQ(stored[2], 0x11);
  EXPECT_EQ(stored[3], 0xAA);
  EXPECT_EQ(stored.size(), record.size());

  // Each of these names is refused with code 1 and the same message, before the four-byte content
  // matters.
  for (const char* name : {"02FF_0001.seem", "0032_00FF.seem", "0000_0001.seem"}) {
    common::WriteFileAtomically(dir_ / name, std::vector<uint8_t>(4, 1));
    r = Run(v3i_, {"seem-put", (dir_ / name).string()});
    EXPECT_EQ(r.code, 1) << name;
    EXPECT_NE(r.err.find("Invalid seem filename Must be: xxxx_yyyy.seem"), std::string::npos);
  }
}

TEST_F(CliTest, FailuresLeaveLocalFilesAlone) {
  const fs::path local = dir_ / "keep.bin";
  common::WriteFileAtomically(local, std::string_view("old content"));
  // Downloading a missing phone file fails with code 1 and "no such file".
  Result r = Run(v3i_, {"get", "/a/nothing.bin", local.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("no such file"), std::string::npos);
  // The phone goes away in the middle of the read.
  std::ofstream(v3i_ / "phone.ini", std::ios::app) << "[faults]\nunplug_on_fsac=1\nunplug_on_fsac_count=2\n";
  // The ini now makes the phone disappear partway through the read. The download fails, the
  // existing local file keeps its eleven bytes exactly, and the message says it is unchanged.
  r = Run(v3i_, {"get", "/a/param_table.bin", local.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(*common::ReadWholeFile(local), std::vector<uint8_t>({'o', 'l', 'd', ' ', 'c', 'o',
                                                                 'n', 't', 'e', 'n', 't'}));
  EXPECT_NE(r.err.find("unchanged"), std::string::npos);
}

// What the phone holds after a command decides its exit status: each case on its own phone.
TEST_F(CliTest, ExitStatusFollowsWhatThePhoneHolds) {
  // A table case: prepare runs on the fresh phone before the command and check runs after it; an
  // empty std::function is skipped.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::function<void(const fs::path& phone)> prepare;
    std::function<void(const fs::path& phone)> check;
  };
  // A zero-byte local file, used by the cases that upload an empty file.
  const fs::path empty = dir_ / "empty.bin";
  common::WriteFileAtomically(empty, std::string_view(""));
  const std::vector<Case> cases = {
      {"rmdir of a folder the phone lists nothing in", {"rmdir", "/a/nothing"}, 1, {}, {}},
      {"rmdir of a folder holding a read-only file",
       {"rmdir", "-r", "/a/locked"},
       1,
       [&](const fs::path& phone) {
         // The prepare step builds a folder holding one file with attribute 0001, so rmdir -r
         // meets a file it must not delete; the check then expects that file to remain.
         ASSERT_EQ(RunCli(phone, {"mkdir", "/a/locked"}).code, 0);
         ASSERT_EQ(RunCli(phone, {"put", empty.string(), "/a/locked/ro.bin"}).code, 0);
         ASSERT_EQ(RunCli(phone, {"attr", "/a/locked/ro.bin", "0001"}).code, 0);
       },
       [](const fs::path& phone) { EXPECT_TRUE(fs::exists(phone / "volumes/a/locked/ro.bin")); }},
      {"rmdir of a folder with files, without -r",
       {"rmdir", "/b/Music"},
       1,
       {},
       [](const fs::path& phone) { EXPECT_TRUE(fs::is_directory(phone / "volumes/b/Music")); }},
      {"rmdir -r of a folder with files",
       {"rmdir", "-r", "/b/Music"},
       0,
       {},
       [](const fs::path& phone) { EXPECT_FALSE(fs::exists(phone / "volumes/b/Music")); }},
      {"rmdir of an empty folder",
       {"rmdir", "/b/empty"},
       0,
       [](const fs::path& phone) { fs::create_directories(phone / "volumes/b/empty"); },
       [](const fs::path& phone) { EXPECT_FALSE(fs::exists(phone / "volumes/b/empty")); }},
      {"mkdir on a volume the phone does not have", {"mkdir", "/z/x"}, 1, {}, {}},
      {"mkdir makes a folder that lists",
       {"mkdir", "/b/new"},
       0,
       {},
       [&](const fs::path& phone) {
         // A new folder lists only the two-byte brasspane.dir that mkdir writes into it.
         EXPECT_EQ(RunCli(phone, {"ls", "/b/new/"}).out, "brasspane.dir\t2\t07    0004\n");
       }},
      {"attr of a missing file",
       {"attr", "/a/nothere.bin", "0004"},
       1,
       {},
       [](const fs::path& phone) { EXPECT_FALSE(fs::exists(phone / "volumes/a/nothere.bin")); }},
      {"rm of a missing file", {"rm", "/a/nothere.bin"}, 1, {}, {}},
      {"ls of a folder that does not exist", {"ls", "/a/nonexist/"}, 1, {}, {}},
      {"ls of a volume that does not exist", {"ls", "/z/"}, 1, {}, {}},
      {"put of an empty file over a full one",
       {"put", empty.string(), "/a/gain_table.bin"},
       0,
       {},
       [](const fs::path& phone) { EXPECT_EQ(fs::file_size(phone / "volumes/a/gain_table.bin"), 0u); }},
      {"put into a folder takes the file's name",
       {"put", empty.string(), "/a/mobile/"},
       0,
       {},
       [](const fs::path& phone) { EXPECT_TRUE(fs::exists(phone / "volumes/a/mobile/empty.bin")); }},
      {"run of a package that does not exist", {"run", "nosuch.brpk"}, 1, {}, {}},
  };
  // Each case gets its own copy of the v3i in a folder named after the case, so no case sees
  // another's changes; SCOPED_TRACE puts the case name on any failure inside the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(dir_ / c.name);
    const fs::path phone = testsupport::CopyExamplePhone("v3i", dir_ / c.name);
    if (c.prepare) c.prepare(phone);
    const Result r = RunCli(phone, c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    // Every failing case must report its error with the program's "brasspane-cli: " prefix.
    if (c.code != 0) EXPECT_NE(r.err.find("brasspane-cli: "), std::string::npos);
    if (c.check) c.check(phone);
  }
}

TEST_F(CliTest, UploadsNeverDestroyWhatTheyReplace) {
  const std::string ini = Text(v3i_ / "phone.ini");
  // 10 MB with 9 MB free: refused before anything is written.
  const fs::path big = dir_ / "big.bin";
  // 10u << 20 is 10485760 bytes, more than the 9216 Kb the v3i reports free, so the upload over
  // keep.bin must be refused before anything is written.
  common::WriteFileAtomically(big, std::vector<uint8_t>(10u << 20, 0x5A));
  common::WriteFileAtomically(v3i_ / "volumes/b/keep.bin", std::string_view("kept safe"));
  Result r = Run(v3i_, {"put", big.string(), "/b/keep.bin"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("the phone is full"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/b/keep.bin is unchanged"), std::string::npos) << r.err;
  EXPECT_EQ(Text(v3i_ / "volumes/b/keep.bin"), "kept safe");
  // A phone that refuses every write: the upload fails, and the old file is still whole.
  const fs::path data = dir_ / "data.bin";
  common::WriteFileAtomically(data, testsupport::Pattern(5000));
  // With every write refused, the upload fails; keep.bin keeps its text and no rescue copy is
  // left, because the old bytes were never changed.
  AddToIni(v3i_, "[faults]\nrefuse_fsac=" + std::to_string(p2k::kFsacWrite) + "\n");
  r = Run(v3i_, {"put", data.string(), "/b/keep.bin"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("/b/keep.bin is unchanged"), std::string::npos) << r.err;
  EXPECT_EQ(Text(v3i_ / "volumes/b/keep.bin"), "kept safe");
  EXPECT_TRUE(common::ListRescueCopies({KeptCopyFolder()}).empty());  // the old file is whole
  // The saved ini text is written back, dropping the faults section so the later uploads can
  // succeed.
  std::ofstream(v3i_ / "phone.ini", std::ios::trunc) << ini;
  // No folder can take a copy of the old bytes: nothing is replaced.
  const char* data_home = ::getenv("XDG_DATA_HOME");
  // XDG_DATA_HOME is pointed at a regular file, so no folder for a kept copy can be made there;
  // the saved value goes back right after the run, before any assertion can end the test early.
  const std::string saved = data_home ? data_home : "";
  common::WriteFileAtomically(dir_ / "not-a-folder", std::string_view("x"));
  ::setenv("XDG_DATA_HOME", (dir_ / "not-a-folder").c_str(), 1);
  r = Run(v3i_, {"put", data.string(), "/b/keep.bin"});
  ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  EXPECT_EQ(r.code, 1);
  // With nowhere to keep the old bytes, the upload refuses to replace the file and says the phone
  // file is unchanged.
  EXPECT_NE(r.err.find("the old bytes of /b/keep.bin cannot be kept in a local file before they are "
                       "replaced"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/b/keep.bin is unchanged"), std::string::npos) << r.err;
  EXPECT_EQ(Text(v3i_ / "volumes/b/keep.bin"), "kept safe");
  // A whole upload leaves no copy behind.
  r = Run(v3i_, {"put", data.string(), "/b/keep.bin"});
  ASSERT_EQ(r.code, 0) << r.err;
  // A whole upload leaves exactly the new bytes on the phone and no rescue copy behind.
  EXPECT_EQ(common::ReadWholeFile(v3i_ / "volumes/b/keep.bin"), testsupport::Pattern(5000));
  EXPECT_TRUE(common::ListRescueCopies({KeptCopyFolder()}).empty());
}

// The phone gone in the middle of an upload over a file: the old bytes are kept as a rescue
// copy, the next run names it with the command that puts it back on that phone, and that command
// marks it as back.
TEST_F(CliTest, TheNextRunAnnouncesTheOldBytesOfAnUploadItCouldNotPutBack) {
  // The old and new contents use different seeds, so a partly overwritten file can be told from
  // the old one.
  const std::vector<uint8_t> old = testsupport::Pattern(3000, 5);
  common::WriteFileAtomically(v3i_ / "volumes/b/keep.bin", old);
  const fs::path data = dir_ / "data.bin";
  common::WriteFileAtomically(data, testsupport::Pattern(2000, 6));
  const std::string ini = Text(v3i_ / "phone.ini");
  // Gone once the second chunk has gone out: the first one is on the phone.
  AddToIni(v3i_, "[faults]\nunplug_on_fsac=" + std::to_string(p2k::kFsacWrite) +
                     "\nunplug_on_fsac_count=2\n");
  // The phone is unplugged on the second write request, after the first chunk has reached it; the
  // command must fail with code 1.
  Result r = Run(v3i_, {"--wait", "1", "put", data.string(), "/b/keep.bin"});
  ASSERT_EQ(r.code, 1) << r.err;
  // The phone file must differ from the old bytes, or the rescue copy checked below would never
  // have been needed.
  ASSERT_TRUE(common::ReadWholeFile(v3i_ / "volumes/b/keep.bin") != old) << "the old file is whole";
  // Writing the saved ini back gives the phone back without faults for the next run.
  common::WriteFileAtomically(v3i_ / "phone.ini", ini);
  r = Run(v3i_, {"info"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("brasspane-cli: A rescue copy of phone data is left from an earlier run:"),
            std::string::npos) << r.err;
  // The rescue copy's path is cut out of the announcement: it starts after the two spaces before
  // it and ends at ": /b/keep.bin". The file at that path must hold the old bytes.
  const size_t at = r.err.find("/b/keep.bin as it was on ");
  ASSERT_NE(at, std::string::npos) << r.err;
  const size_t start = r.err.rfind("  ", at) + 2;
  const fs::path copy = r.err.substr(start, r.err.find(": /b/keep.bin", start) - start);
  EXPECT_EQ(common::ReadWholeFile(copy), old);
  // The announcement names the command that puts the copy back, including the virtual device path
  // of this phone.
  EXPECT_NE(r.err.find(" --device virtual:" + v3i_.string() + " put " + copy.string() + " /b/keep.bin\n"),
            std::string::npos) << r.err;
  // Its command puts it back; it is kept under another name and no longer announced.
  r = Run(v3i_, {"put", copy.string(), "/b/keep.bin"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(common::ReadWholeFile(v3i_ / "volumes/b/keep.bin"), old);
  // After the put-back, the copy is renamed by swapping its "-kept-" part (six characters) for
  // "-put-back-". For example, "keep-kept-1" would become "keep-put-back-1". The renamed file must
  // still hold the old bytes.
  const size_t kept = copy.filename().string().find("-kept-");
  ASSERT_NE(kept, std::string::npos);
  std::string back = copy.filename().string();
  back.replace(kept, 6, "-put-back-");
  EXPECT_EQ(r.out, "The rescue copy is back on the phone; it stays as " +
                       (copy.parent_path() / back).string() + "\n");
  EXPECT_EQ(common::ReadWholeFile(copy.parent_path() / back), old);
  // Once the copy is back on the phone, the next run no longer announces any rescue copy.
  r = Run(v3i_, {"info"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("rescue cop"), std::string::npos) << r.err;
  // The other tests of this program share its data folder: the copy goes with the test.
  fs::remove_all(KeptCopyFolder());
}

TEST_F(CliTest, AFullPhoneIsAPhone) {
  // With the disk_full fault, info reports 0 Kb free and ls and get still work. An upload fails
  // with code 1, while rm still succeeds and removes the file.
  AddToIni(v3i_, "[faults]\ndisk_full=1\n");
  Result r = Run(v3i_, {"info"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("free: 0 Kb\n"), std::string::npos) << r.out;
  r = Run(v3i_, {"ls", "/a/"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("gain_table.bin\t1000"), std::string::npos);
  ASSERT_EQ(Run(v3i_, {"get", "/a/gain_table.bin", (dir_ / "g.bin").string()}).code, 0);
  const fs::path small = dir_ / "small.bin";
  common::WriteFileAtomically(small, std::string_view("12345"));
  EXPECT_EQ(Run(v3i_, {"put", small.string(), "/a/new.bin"}).code, 1);
  EXPECT_EQ(Run(v3i_, {"rm", "/a/gain_table.bin"}).code, 0);
  EXPECT_FALSE(fs::exists(v3i_ / "volumes/a/gain_table.bin"));
}

TEST_F(CliTest, LocalFilesThatAreNoFilesAndLongPhoneNames) {
  const fs::path fifo = dir_ / "fifo";
  // A FIFO with no writer is not a regular file: put must refuse it with code 1 within the
  // 20-second bound instead of waiting on it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  Result r = Run(v3i_, {"put", fifo.string(), "/a/fifo.bin"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // A phone name of 250 characters downloads under its own name.
  const std::string name(250, 'n');
  // A 250-character phone name, fetched into an existing local folder, must arrive under that same
  // name and be the only entry there.
  std::ofstream(v3i_ / "volumes/a" / name, std::ios::binary) << "long";
  const fs::path into = dir_ / "into";
  fs::create_directories(into);
  r = Run(v3i_, {"get", "/a/" + name, into.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Text(into / name), "long");
  for (const auto& e : fs::directory_iterator(into)) EXPECT_EQ(e.path().filename(), name);
}

TEST_F(CliTest, PhoneTextsReachTheTerminalEscaped) {
  // A model name with an escape sequence in it (seem 0117: characters at every other byte).
  const std::vector<uint8_t> model = {0, 'V', 0, 0x1B, 0, '[', 0, '2', 0, 'J', 0, 0, 0, 0};
  common::WriteFileAtomically(v3i_ / "seems/0117_0001.seem", model);
  const Result r = Run(v3i_, {"info"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("model: V\\x1B[2J\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1B'), std::string::npos);
}

TEST_F(CliTest, PackagesReportWhatHappened) {
  const fs::path folder = dir_ / "pkg";
  fs::create_directories(folder);
  // Writes a package file into the pkg folder and returns its path as a string for the run
  // command.
  auto write = [&](const std::string& name, const std::string& text) {
    common::WriteFileAtomically(folder / name, text);
    return (folder / name).string();
  };
  // Every step fails: exit 1, and the phone is as it was.
  Result r = Run(v3i_, {"run", write("fail.brpk", "rm /a/none.bin\r\nmd /z/x\r\n")});
  // Both steps fail, so the run exits with code 1 and reports "2 of 2" failed steps.
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("2 of 2 steps of the package failed"), std::string::npos) << r.err;
  // Larger than 1 MiB: refused before any step.
  r = Run(v3i_, {"run", write("big.brpk", "md /a/big\r\n" + std::string(1u << 20, 'x'))});
  // The package is 1u << 20 x's plus its first line, just over 1 MiB, so it is refused before its
  // md step runs.
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(fs::exists(v3i_ / "volumes/a/big"));
  // Shell commands: refused before any step without --allow-commands.
  const std::string shell = write("shell.brpk", "md /a/first\r\n## touch ran.txt\r\n");
  // Without --allow-commands, a package holding a "##" shell line is refused with code 1. The
  // message quotes the command, and the md step before it does not run either.
  r = Run(v3i_, {"run", shell});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("touch ran.txt"), std::string::npos);
  EXPECT_FALSE(fs::exists(v3i_ / "volumes/a/first"));
  // With --allow-commands, every step runs and the new folder gets its brasspane.dir.
  r = Run(v3i_, {"run", "--allow-commands", shell});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(v3i_ / "volumes/a/first/brasspane.dir"));
  // The command runs in the background: a bounded wait for what it makes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The shell command runs in the background, so the test checks for its file every 20 ms until it
  // appears or 20 seconds pass.
  while (!fs::exists(folder / "ran.txt") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::exists(folder / "ran.txt"));
}

TEST_F(CliTest, UsageErrors) {
  // Each argument list is a usage error: exit code 2 with "usage:" on stderr.
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, {"frobnicate"}, {"get"}, {"info", "extra"}, {"--bogus", "info"},
        {"--wait", "x", "info"}, {"--wait", "2147484", "info"}, {"--wait", "3601", "info"},
        {"attr", "/a/x", "zz"}, {"seem-get", "12345", "1"}, {"rm", "-r", "/a/x"},
        {"ls", "a"}}) {
    Result r = Run(v3i_, args);
    EXPECT_EQ(r.code, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
  }
  std::ostringstream out, err;
  // An unknown --device kind is also a usage error.
  EXPECT_EQ(RunBrasspaneCli({"--device", "bluetooth", "info"}, out, err), 2);
  // Help and version: on stdout, success, no phone needed.
  for (const char* help : {"--help", "-h"}) {
    std::ostringstream o, e;
    // Both help flags print usage to stdout, exit 0 and need no phone; stderr stays empty.
    EXPECT_EQ(RunBrasspaneCli({help}, o, e), 0);
    EXPECT_EQ(o.str().substr(0, 21), "usage: brasspane-cli ");
    EXPECT_NE(o.str().find("  rmdir [-r] PHONE_FOLDER"), std::string::npos);
    EXPECT_TRUE(e.str().empty());
  }
  std::ostringstream o, e;
  // --version prints a single line to stdout and exits 0.
  EXPECT_EQ(RunBrasspaneCli({"--version"}, o, e), 0);
  EXPECT_EQ(o.str(), "brasspane-cli 4.9.E\n");
}

TEST_F(CliTest, PacketLogAndRestart) {
  const fs::path log = dir_ / "packets.log";
  // restart is run with a packet log. The virtual phone records one restart in restarts.log, and
  // the log must hold a request frame and a line of dashes ending in CRLF.
  Result r = Run(v3i_, {"--packet-log", log.string(), "restart"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The phone's own record: it restarted once.
  EXPECT_EQ(Text(v3i_ / "restarts.log"), "restart\n");
  const auto text = *common::ReadWholeFile(log);
  const std::string s(text.begin(), text.end());
  EXPECT_NE(s.find("41020000"), std::string::npos);  // a request frame
  EXPECT_NE(s.find("-------------\r\n"), std::string::npos);
}

TEST_F(CliTest, DiscoversTheSeemsOfThePhone) {
  Result r = Run(v3i_, {"discover-seems"});
  ASSERT_EQ(r.code, 0) << r.err;
  // discover-seems prints each seem number the v3i answers, as four hex digits per line, and
  // rewrites the home's Seem.lst with CRLF line ends.
  EXPECT_EQ(r.out, "0004\n0032\n0033\n0051\n0078\n010E\n0117\n02D2\n02D3\n");
  const auto list = *common::ReadWholeFile(home_ / "Seem.lst");
  EXPECT_EQ(std::string(list.begin(), list.end()).substr(0, 12), "0004\r\n0032\r\n");
  const fs::path other = dir_ / "other.lst";
  // Given a path, discover-seems writes its list there instead.
  ASSERT_EQ(Run(v3x_, {"discover-seems", other.string()}).code, 0);
  EXPECT_TRUE(fs::exists(other));
}

}  // namespace
}  // namespace brasspane
