// Hostile input: a phone that lists names with "..", "/" or control bytes and sizes of 4 GiB, a
// package that reaches out of its folder, an update server that sends no text. Each gets a clear
// message and has no effect outside its place.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>
#include <set>

#include "brasspane/batch/package.h"
#include "brasspane/desktop/update_check.h"
#include "brasspane/panes/phone_pane.h"
#include "brasspane/transfers/file_transfer.h"
#include "brasspane/transfers/transfer_threads.h"
#include "common/files.h"
#include "tests/reliability/sweep_support.h"
#include "tests/support/brasspane_cli.h"
#include "tests/support/phone_rig.h"

namespace reliability {
namespace {

using testsupport::Pattern;

// Entries a damaged or hostile phone might send, beside its real files.
constexpr std::string_view kHostileEntries =
    "# names and sizes no healthy phone sends\n"
    "12 0000 00 /a/../escape.bin\n"
    "12 0000 00 /a/d/../../up.bin\n"
    "12 0000 00 /a/..\n"
    "12 0000 00 /a/.\n"
    "12 0000 00 /a//twice\n"
    "12 0000 00 /a/esc\\x1B]0;title\\x07name\n"
    "12 0000 00 /a/new\\x0Aline\n"
    "12 0000 00 /a/tab\\x09name\n"
    "4294967295 0004 07 /a/huge.bin\n";

const char* const kControlNames[] = {"/a/esc\x1B]0;title\x07name", "/a/new\nline", "/a/tab\tname"};

fs::path HostilePhone(const fs::path& into) {
  const fs::path phone = testsupport::MakePhone(into, "standard");
  EXPECT_TRUE(common::WriteFileAtomically(phone / "volumes/a/ok.bin", Pattern(20, 1)));
  // The file behind the 4 GiB entry is small: only the listing lies about it.
  EXPECT_TRUE(common::WriteFileAtomically(phone / "volumes/a/huge.bin", Pattern(30, 2)));
  EXPECT_TRUE(common::WriteFileAtomically(phone / "extra_entries.lst", kHostileEntries));
  return phone;
}

bool HasControlBytes(std::string_view text, std::string_view allowed) {
  for (unsigned char c : text)
    if ((c < 0x20 || c == 0x7F) && allowed.find(static_cast<char>(c)) == std::string_view::npos)
      return true;
  return false;
}

TEST(HostileListing, APaneShowsNoNameThatLeavesItsFolder) {
  ScratchDir dir("hostile-pane");
  testsupport::PhoneRig rig(HostilePhone(dir.path()));
  rig.Attach();
  rig.link.LoadPhoneFileList();
  ASSERT_TRUE(rig.link.LastListingComplete());
  std::set<std::string> names;
  for (const auto& item : brasspane::FillPhonePane(rig.link.FileList(), "/a/"))
    names.insert(item.name);
  EXPECT_FALSE(names.count("."));
  EXPECT_FALSE(names.count(""));
  EXPECT_TRUE(names.count("ok.bin"));
  for (const auto& name : names) EXPECT_EQ(name.find('/'), std::string::npos) << name;
  // ".." is only the way up, never an entry of this folder.
  EXPECT_EQ(std::count(names.begin(), names.end(), ".."), 1);
}

TEST(HostileListing, AFourGigabyteSizeIsRefusedBeforeAnyMemoryOrRequest) {
  ScratchDir dir("hostile-size");
  testsupport::PhoneRig rig(HostilePhone(dir.path()));
  rig.Attach();
  const uint64_t exchanges = rig.phone->ExchangeCount();
  std::vector<uint8_t> data;
  EXPECT_FALSE(brasspane::ReadPhoneFile(rig.link, "/a/huge.bin", 4, 0xFFFFFFFFu, data).ok());
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(rig.phone->ExchangeCount(), exchanges);
  EXPECT_TRUE(
      rig.LogHas("Not copied: the phone gives /a/huge.bin a size of 4294967295 bytes; "
                 "files above 268435456 bytes are not copied."));
  // The window's worker goes through the same place.
  brasspane::TransferRequest request;
  request.phonePath = "/a/huge.bin";
  request.size = 0xFFFFFFFFu;
  brasspane::DownloadThread(rig.link, request);
  EXPECT_FALSE(request.result.ok());
  EXPECT_TRUE(request.buffer.empty());
  EXPECT_EQ(rig.phone->ExchangeCount(), exchanges);
  EXPECT_FALSE(rig.link.DownloadWhole("/a/huge.bin", 4, data, p2k::kMaxPhoneFileSize + 1).ok());
  EXPECT_EQ(rig.phone->ExchangeCount(), exchanges);
}

class HostileCli : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = testsupport::MakeBrasspaneHome(dir_.path());
    phone_ = HostilePhone(dir_.path());
    out_ = dir_ / "out";
    fs::create_directories(out_);
  }
  int Run(const std::vector<std::string>& args, std::string* out, std::string* err) {
    testsupport::CliResult r = testsupport::RunCli(home_, phone_, args);
    *out = std::move(r.out);
    *err = std::move(r.err);
    return r.code;
  }
  ScratchDir dir_{"hostile-cli"};
  fs::path home_, phone_, out_;
};

TEST_F(HostileCli, AListingPrintsNoControlBytes) {
  std::string out, err;
  ASSERT_EQ(Run({"ls", "/a/"}, &out, &err), 0) << err;
  EXPECT_FALSE(HasControlBytes(out, "\t\n")) << out;
  // A name with control bytes shows them escaped.
  EXPECT_NE(out.find("esc\\x1B]0;title\\x07name\t12\t"), std::string::npos) << out;
  EXPECT_NE(out.find("new\\x0Aline\t12\t"), std::string::npos) << out;
}

TEST_F(HostileCli, DownloadsStayInTheirFolderAndTakeNoHostileName) {
  const auto before = TakeSnapshot(dir_.path());
  std::string out, err;
  // Names that cannot be local file names are refused with a message.
  for (const std::string path : {"/a/..", "/a/."}) {
    EXPECT_EQ(Run({"get", path, out_.string()}, &out, &err), 1) << path;
    EXPECT_NE(err.find("its name cannot be a local file name"), std::string::npos) << err;
  }
  for (const char* path : kControlNames) {
    EXPECT_EQ(Run({"get", path, out_.string()}, &out, &err), 1) << path;
    EXPECT_NE(err.find("its name cannot be a local file name"), std::string::npos) << err;
  }
  // A 4 GiB entry is refused, and the reason is shown.
  EXPECT_EQ(Run({"get", "/a/huge.bin", out_.string()}, &out, &err), 1);
  EXPECT_NE(err.find("files above 268435456 bytes are not copied"), std::string::npos) << err;
  // A path that climbs out of its folder on the phone is the phone's business; the local file
  // gets the last name only, in the folder asked for, and only when the phone sends it.
  EXPECT_EQ(Run({"get", "/a/../escape.bin", out_.string()}, &out, &err), 1);
  EXPECT_EQ(Run({"get", "/a/d/../../up.bin", out_.string()}, &out, &err), 1);
  // A good file still comes.
  ASSERT_EQ(Run({"get", "/a/ok.bin", out_.string()}, &out, &err), 0) << err;

  auto after = TakeSnapshot(dir_.path());
  EXPECT_EQ(after["out/ok.bin"], Pattern(20, 1));
  after.erase("out/ok.bin");
  for (auto it = after.begin(); it != after.end();) {
    // The command-line program's own list of the phone may come and go.
    if (it->first.rfind("home/", 0) == 0)
      it = after.erase(it);
    else
      ++it;
  }
  auto expected = before;
  for (auto it = expected.begin(); it != expected.end();) {
    if (it->first.rfind("home/", 0) == 0)
      it = expected.erase(it);
    else
      ++it;
  }
  EXPECT_EQ(after, expected);
}

TEST_F(HostileCli, ALocalFileTooLargeForAPhoneIsNotRead) {
  // Sparse: 300 MiB that take no room, refused from their size before anything is read.
  const fs::path big = dir_ / "big.bin";
  { std::ofstream(big, std::ios::binary); }
  fs::resize_file(big, (size_t{300} << 20));
  std::string out, err;
  EXPECT_EQ(Run({"put", big.string(), "/a/big.bin"}, &out, &err), 1);
  EXPECT_NE(err.find("cannot read " + big.string() + ": Larger than 268435456 bytes"), std::string::npos) << err;
  EXPECT_EQ(common::ReadWholeFile(phone_ / "volumes/a/big.bin"), std::nullopt);
}

TEST(HostilePackage, CopyFollowsNoLinkOutOfItsFolder) {
  ScratchDir dir("hostile-package");
  const fs::path phone = testsupport::MakePhone(dir.path(), "standard");
  testsupport::PhoneRig rig(phone);
  rig.Attach();
  const fs::path folder = dir / "skin";
  fs::create_directories(folder / "inner");
  ASSERT_TRUE(common::WriteFileAtomically(dir / "secret.txt", std::string_view("secret")));
  ASSERT_TRUE(common::WriteFileAtomically(folder / "inner/wall.bin", std::string_view("wall")));
  fs::create_symlink(dir / "secret.txt", folder / "link.txt");
  fs::create_symlink("../secret.txt", folder / "relative.txt");
  fs::create_directory_symlink(dir.path(), folder / "up");
  fs::create_symlink("inner/wall.bin", folder / "inside.bin");  // stays in the folder
  ASSERT_TRUE(common::WriteFileAtomically(
      folder / "p.brpk",
      "cp link.txt\r\nto /a/l1\r\ncp relative.txt\r\nto /a/l2\r\ncp up/secret.txt\r\nto /a/l3\r\n"
      "cp " +
          (dir / "secret.txt").string() +
          "\r\nto /a/l4\r\ncp inner\r\nto /a/l5\r\n"
          "cp inside.bin\r\nto /a/l6\r\n"));
  p2k::NullStatus status;
  brasspane::PackageRunner runner(rig.link, status, rig.messages,
                                  brasspane::ReadPackage(folder / "p.brpk"));
  runner.Run();
  for (const char* name : {"l1", "l2", "l3", "l4", "l5"})
    EXPECT_FALSE(fs::exists(phone / "volumes/a" / name)) << name;
  EXPECT_EQ(common::ReadWholeFile(phone / "volumes/a/l6").value_or(std::vector<uint8_t>{}),
            (std::vector<uint8_t>{'w', 'a', 'l', 'l'}));
  for (const char* argument : {"link.txt", "relative.txt", "up/secret.txt"})
    EXPECT_TRUE(rig.LogHas(std::string("Not in the package's folder: ") + argument)) << argument;
}

TEST(HostileUpdateServer, FilesThatAreNotTextShowAndLogOnlyText) {
  // A tag of control bytes, an address full of them, and a message of binary bytes.
  static constexpr char kLatest[] = "\x00\x1B[2J\xFF\x01https://x.invalid/\x1B]0;t\x07\x00z\r\n";
  const std::string latest(kLatest, sizeof kLatest - 1);
  std::string message(200, '\0');
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>(i * 37);
  std::vector<std::string> log;
  std::string asked, opened;
  brasspane::UpdateCheckHooks hooks;
  hooks.fetch = [&](const std::string& url, std::function<void(brasspane::FetchResult)> done) {
    done({url.find("LatestBeta") != std::string::npos ? latest : message, {}});
  };
  hooks.log = [&](const std::string& line) { log.push_back(line); };
  hooks.ask = [&](const std::string& text) {
    asked = text;
    return true;
  };
  hooks.open = [&](const std::string& address) { opened = address; };
  std::optional<brasspane::UpdateResult> result;
  brasspane::RunUpdateCheck("https://updates.invalid", hooks,
                            [&](brasspane::UpdateResult r) { result = r; });
  EXPECT_EQ(result, brasspane::UpdateResult::BadAddress);
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(HasControlBytes(asked, "\r\n\t"));
  for (const auto& line : log) EXPECT_FALSE(HasControlBytes(line, "")) << line;
}

}  // namespace
}  // namespace reliability

// --- Hostile data and user files, given to the shipped programs ------------------------------

namespace reliability {
namespace hostile_files {

const fs::path kDist = fs::path(P2K_DIST_DIR);

enum class Kind { Folder, Fifo, Huge, Random };
const char* Name(Kind k) {
  switch (k) {
    case Kind::Folder: return "a folder";
    case Kind::Fifo: return "a FIFO";
    case Kind::Huge: return "a 3 GiB sparse file";
    case Kind::Random: return "random bytes";
  }
  return "";
}

// Puts the hostile thing at `path` (replacing whatever is there).
void Plant(const fs::path& path, Kind kind) {
  fs::remove_all(path);
  fs::create_directories(path.parent_path());
  switch (kind) {
    case Kind::Folder:
      fs::create_directories(path / "inside");
      break;
    case Kind::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
    case Kind::Huge:
      { std::ofstream(path, std::ios::binary); }
      fs::resize_file(path, uintmax_t{3} << 30);
      break;
    case Kind::Random: {
      std::vector<uint8_t> bytes(65536);
      uint32_t x = 0x2545F491u;
      for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
      }
      ASSERT_TRUE(common::WriteFileAtomically(path, bytes));
      break;
    }
  }
}

struct Ran {
  bool ended = false;      // within the time limit
  int exitCode = -1;       // -1: ended by a signal
  int signal = 0;
  long maxRssKiB = 0;
  std::string err;
};

// Runs a program with stdin closed and stderr kept, ending it when it takes longer than `limit`.
Ran RunBounded(const std::vector<std::string>& argv, const fs::path& errFile,
               std::chrono::seconds limit = std::chrono::seconds(60)) {
  Ran ran;
  const pid_t pid = reliability::SpawnQuietly(argv, {"QT_QPA_PLATFORM=offscreen"}, errFile);
  if (pid < 0) {
    ran.err = "cannot start " + argv[0];
    return ran;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  struct rusage usage {};
  for (;;) {
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) {
      ran.ended = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ran.maxRssKiB = usage.ru_maxrss;
  if (WIFEXITED(status)) ran.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ran.signal = WTERMSIG(status);
  auto text = common::ReadWholeFile(errFile, 1 << 20);
  if (text) ran.err.assign(text->begin(), text->end());
  return ran;
}

// One file a program reads, and what the program does when that file is hostile.
struct Target {
  const char* what;
  const char* program;      // below the dist folder
  const char* file;         // the hostile file, below the case's folder ("home/..." or "in/...")
  std::vector<std::string> args;  // "{home}", "{phone}", "{file}" and "{shot}" are filled in
  int refusedExit;          // exit status for a folder, FIFO or huge file
  const char* refusedSays;  // what stderr says then ("{file}": the file's path)
  int randomExit;           // exit status for random bytes (-1: 0 or 1, as the bytes decide)
  // A file the program itself rewrites at its end (its settings): it may be replaced then, and
  // a huge one is read only as far as the record goes, without a word.
  bool ownSettings = false;
};

std::string Fill(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values)
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

void RunTargets(const std::vector<Target>& targets, const char* scratch) {
  for (const Target& t : targets)
    for (Kind kind : {Kind::Folder, Kind::Fifo, Kind::Huge, Kind::Random}) {
      ScratchDir dir(scratch);
      const fs::path programDist = kDist / fs::path(t.program).parent_path();
      const fs::path home = dir / "home";
      fs::create_directories(home);
      for (const auto& entry : fs::directory_iterator(programDist)) {
        const bool program = entry.is_regular_file() &&
                             (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
        if (!program) fs::copy(entry.path(), home / entry.path().filename(), fs::copy_options::recursive);
      }
      fs::create_directories(dir / "phone");
      const fs::path phone = testsupport::CopyExamplePhone("v3i", dir / "phone");
      const fs::path file = dir / t.file;
      Plant(file, kind);
      const std::map<std::string, std::string> values = {
          {"{home}", home.string()}, {"{phone}", phone.string()}, {"{file}", file.string()},
          {"{shot}", (dir / "shot.png").string()}};
      std::vector<std::string> argv = {(kDist / t.program).string()};
      for (const auto& a : t.args) argv.push_back(Fill(a, values));
      setenv("XDG_DATA_HOME", (dir / "xdg/data").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (dir / "xdg/config").c_str(), 1);
      setenv("BRASSPANE_UPDATE_SERVER", "", 1);
      const Ran ran = RunBounded(argv, dir / "stderr.txt");
      const std::string label = std::string(t.what) + " as " + Name(kind);
      ASSERT_TRUE(ran.ended) << label << ": still running after 60 s";
      EXPECT_EQ(ran.signal, 0) << label << ": ended by signal " << ran.signal << "\n" << ran.err;
      // Nothing is read whole that should not be: far below the 3 GiB a whole read would take.
      EXPECT_LT(ran.maxRssKiB, 400 * 1024) << label;
      if (kind == Kind::Random) {
        if (t.randomExit >= 0) EXPECT_EQ(ran.exitCode, t.randomExit) << label << "\n" << ran.err;
        else EXPECT_TRUE(ran.exitCode == 0 || ran.exitCode == 1) << label << "\n" << ran.err;
      } else {
        EXPECT_EQ(ran.exitCode, t.refusedExit) << label << "\n" << ran.err;
        const std::string says = t.ownSettings && kind == Kind::Huge ? "" : Fill(t.refusedSays, values);
        EXPECT_NE(ran.err.find(says), std::string::npos) << label << ": no \"" << says << "\" in\n"
                                                         << ran.err;
      }
      // The hostile thing is still what it was: nothing replaced or emptied it.
      if (t.ownSettings && kind != Kind::Folder) continue;
      std::error_code ec;
      const auto status = fs::symlink_status(file, ec);
      if (kind == Kind::Folder) EXPECT_TRUE(fs::is_directory(status)) << label;
      if (kind == Kind::Fifo) EXPECT_TRUE(fs::is_fifo(status)) << label;
      if (kind == Kind::Huge) EXPECT_EQ(fs::file_size(file, ec), uintmax_t{3} << 30) << label;
    }
}

const std::vector<std::string> kBrasspaneWindow = {"--home", "{home}", "--device", "virtual:{phone}",
                                                   "--screenshot", "{shot}"};

TEST(HostileFiles, BrasspaneDataFiles) {
  RunTargets(
      {
          {"Messages.lng", "brasspane/brasspane", "home/Messages.lng", kBrasspaneWindow, 1,
           "Message file not found Will exit now.", 0},
          {"Seem.lst", "brasspane/brasspane", "home/Seem.lst", kBrasspaneWindow, 0,
           "Seem list file not found", 0},
          {"SeemCategories.lst", "brasspane/brasspane", "home/SeemCategories.lst", kBrasspaneWindow,
           0, "Seem categories file not found", 0},
          {".config", "brasspane/brasspane", "home/.config", kBrasspaneWindow, 0,
           "Config file not found Defaults loaded.", 0, true},
      },
      "hostile-brasspane-data");
}

TEST(HostileFiles, BrasspaneUserFiles) {
  const std::vector<std::string> cli = {"--home", "{home}", "--device", "virtual:{phone}"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = cli;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  RunTargets(
      {
          {"a put source", "brasspane/brasspane-cli", "in/song.mp3", with({"put", "{file}", "/a/song.mp3"}),
           1, "{file}", 0},
          {"a package", "brasspane/brasspane-cli", "in/skin.brpk", with({"run", "{file}"}), 1, "{file}", -1},
          {"a seem file", "brasspane/brasspane-cli", "in/0032_0001.seem", with({"seem-put", "{file}"}),
           1, "{file}", -1},
      },
      "hostile-brasspane-user");
}

TEST(HostileFiles, OrvandelFiles) {
  const std::vector<std::string> cli = {"--home", "{home}", "--device", "virtual:{phone}", "--type", "2"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = cli;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  RunTargets(
      {
          {"a table to put", "orvandel/orvandel-cli", "in/gain.bin", with({"put", "gain", "{file}"}), 1,
           "{file}", -1},
          {"a preset", "orvandel/orvandel-cli", "in/mine.MGP", with({"preset", "info", "{file}"}), 1,
           "{file}", -1},
          {"Options.Ini", "orvandel/orvandel-cli", "home/Options.Ini", with({"report"}), 0, "", 0},
          {"a language file", "orvandel/orvandel", "home/Language/ENGLISH.INI",
           {"--home", "{home}", "--device", "virtual:{phone}", "--screenshot", "{shot}"}, 0, "", 0},
          {"a ready-made preset", "orvandel/orvandel-cli", "home/Base/Loud.MGP",
           with({"preset", "list"}), 0, "", 0},
      },
      "hostile-orvandel");
}

}  // namespace hostile_files
}  // namespace reliability
