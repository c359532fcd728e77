// Programs killed while they write: the old file or the complete new one survives, never a part.
// The real save functions of settings, downloads and presets run in forked children that save in
// a loop until they are killed (SIGKILL) after a varying delay; then the real programs of the
// dist folder are killed at points spread over a whole download and a whole preset creation on a
// phone that answers slowly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <functional>
#include <thread>

#include "brasspane/settings/config.h"
#include "brasspane/transfers/file_transfer.h"
#include "common/files.h"
#include "common/rescue.h"
#include "orvandel/presets/package.h"
#include "orvandel/presets/preset_operations.h"
#include "orvandel/shell/options.h"
#include "tests/reliability/sweep_support.h"
#include "tests/support/phone_rig.h"

extern char** environ;

namespace reliability {
namespace {

using testsupport::Pattern;
using Clock = std::chrono::steady_clock;

// Kills `pid` with SIGKILL and reaps it; true when it was still running then.
bool KillAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::vector<uint8_t> Bytes(const fs::path& file) {
  return common::ReadWholeFile(file).value_or(std::vector<uint8_t>{});
}

// --- Saved files: the real save functions in children killed at varying moments -----------

struct SavedFile {
  const char* name;
  const char* file;
  // Saves version 0 or 1 of the file's content; false when the save failed.
  std::function<bool(const fs::path& file, int version)> save;
};

bool SaveConfigVersion(const fs::path& file, int version) {
  brasspane::ConfigRecord config;
  config.SetFileListLimit(version ? 1234 : 7);
  config.SetListBatchSize(version ? 9 : 3);
  config.SetFilenameFilter(version ? "/*.mp3" : "/*.*");
  config.SetLeftPath(std::string(200, version ? 'l' : 'k'));
  return config.SaveConfig(file);
}

orvandel::Options OptionsVersion(int version) {
  orvandel::Options o;
  // Long values make a long file, so that a kill finds a write in progress more often.
  o.backups = std::string(1500, version ? 'b' : 'a');
  o.type = version ? 5 : 0;
  o.language = version ? "RUSSIAN" : "ENGLISH";
  o.mainTab = version ? 2 : 1;
  return o;
}

bool SaveDownloadVersion(const fs::path& file, int version) {
  // A megabyte: the longer the write, the more kills find one in progress.
  static const std::vector<uint8_t> versions[2] = {Pattern(1 << 20, 41), Pattern(1 << 20, 42)};
  return brasspane::WriteLocalFile(file, versions[version]);
}

const SavedFile kSavedFiles[] = {
    {"Brasspane download", "ringtone.mp3", SaveDownloadVersion},
    {"Brasspane .config at close", ".config", SaveConfigVersion},
    {"Orvandel Options.Ini at exit", "Options.Ini",
     [](const fs::path& file, int version) {
       return orvandel::SaveOptions(file, OptionsVersion(version));
     }},
    {"Orvandel Options.Ini at Apply", "Options.Ini",
     [](const fs::path& file, int version) {
       const orvandel::Options o = OptionsVersion(version);
       return orvandel::SaveLanguageAndBackups(file, o.language, o.backups);
     }},
};

void PrintTo(const SavedFile& s, std::ostream* os) { *os << s.name; }

class KilledWhileSaving : public ::testing::TestWithParam<SavedFile> {};

TEST_P(KilledWhileSaving, OldOrNewSurvivesNeverAPart) {
  const SavedFile& s = GetParam();
  ScratchDir dir("kill-settings");
  const fs::path file = dir / s.file;
  // What each version looks like on disk (saving over the other version gives the same bytes).
  ASSERT_TRUE(s.save(file, 1));
  ASSERT_TRUE(s.save(file, 0));
  const auto v0 = Bytes(file);
  ASSERT_TRUE(s.save(file, 1));
  const auto v1 = Bytes(file);
  ASSERT_TRUE(s.save(file, 0));
  ASSERT_EQ(Bytes(file), v0);
  ASSERT_NE(v0, v1);

  // How long one save takes: the kills are spread over a few of them.
  const auto t0 = Clock::now();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s.save(file, i & 1));
  const auto save = (Clock::now() - t0) / 4;
  ASSERT_TRUE(s.save(file, 0));

  int seen[2] = {0, 0};
  constexpr int kKills = 40;
  for (int k = 0; k < kKills; ++k) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child says when each save is done (the first is version 1), and saves on until it
      // is killed.
      ::close(ready[0]);
      if (!s.save(file, 1) || ::write(ready[1], "x", 1) != 1) ::_exit(3);
      for (int version = 0;; version ^= 1) {
        if (!s.save(file, version)) ::_exit(3);
        (void)!::write(ready[1], "x", 1);
      }
    }
    ::close(ready[1]);
    char byte = 0;
    bool started = ::read(ready[0], &byte, 1) == 1;
    // One or two more saves done (so the last whole one is version 0 or 1, whatever the speed
    // of the machine), then the kill at an uneven point of the save that follows.
    for (int done = 0; started && done <= k % 2; ++done) started = ::read(ready[0], &byte, 1) == 1;
    ASSERT_TRUE(started) << "the saving child failed";
    std::this_thread::sleep_for(save * ((k * 1543) % 1000) / 1000);
    ASSERT_TRUE(KillAndReap(child)) << "the saving child ended on its own";
    ::close(ready[0]);
    const auto now = Bytes(file);
    ASSERT_TRUE(now == v0 || now == v1)
        << s.name << ": after a kill the file holds " << now.size() << " bytes, neither version";
    ++seen[now == v1 ? 1 : 0];
  }
  // The children saved, and the kills fell at different moments of their work.
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  // The file is all there is, apart from the hidden temporary files of killed saves.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == s.file || name.rfind("." + std::string(s.file) + ".", 0) == 0) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, KilledWhileSaving, ::testing::ValuesIn(kSavedFiles),
                         [](const ::testing::TestParamInfo<SavedFile>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Presets are never replaced: every save makes a new file, which must appear whole or not at all.
TEST(KilledWhileSavingPresets, EveryPresetIsWhole) {
  ScratchDir dir("kill-presets");
  orvandel::PackageTables tables;
  tables.gain = Pattern(1000, 43);
  tables.param = Pattern(3644, 44);
  const auto bytes = orvandel::BuildPackage(orvandel::PackageKind::GainParam, Pattern(32, 45),
                                            {"Kestrabel/2", "V3i", "R4441D", "info"}, tables);
  std::tm created{};
  created.tm_year = 107;
  created.tm_mon = 1;
  created.tm_mday = 28;
  auto save = [&](const fs::path& folder) {
    orvandel::CreatePackageFile(folder, created, orvandel::PackageKind::GainParam, bytes);
  };
  // How long one save takes (elsewhere): the kills are spread over a few of them.
  ScratchDir timing("kill-presets-timing");
  const auto t0 = Clock::now();
  for (int i = 0; i < 4; ++i) save(timing.path());
  const auto once = (Clock::now() - t0) / 4;

  size_t made = 0;
  for (int k = 0; k < 30; ++k) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The first preset made, the child says so, then makes more until it is killed.
      ::close(ready[0]);
      try {
        save(dir.path());
        if (::write(ready[1], "x", 1) != 1) ::_exit(3);
        for (;;) save(dir.path());
      } catch (...) {
        ::_exit(3);
      }
    }
    ::close(ready[1]);
    char byte = 0;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ASSERT_TRUE(started) << "the saving child failed";
    // Somewhere in the next three saves, at uneven points.
    std::this_thread::sleep_for(once * ((k * 1543) % 3000) / 1000);
    ASSERT_TRUE(KillAndReap(child)) << "the saving child ended on its own";
    const auto presets = orvandel::ListPresets(dir.path(), orvandel::PackageKind::GainParam);
    for (const auto& preset : presets)
      ASSERT_EQ(Bytes(preset.path), bytes) << "kill " << k << ": " << preset.path;
    made = presets.size();
  }
  EXPECT_GT(made, 0u);
}

// --- The real programs, killed at points spread over a run -----------------------------------

const fs::path kDist = fs::path(P2K_DIST_DIR);

// A program folder seeded with the data files of a dist folder (not its programs).
fs::path SeedHome(const fs::path& dist, const fs::path& home) {
  fs::create_directories(home);
  for (const auto& entry : fs::directory_iterator(dist)) {
    const bool program = entry.is_regular_file() &&
                         (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
    if (!program)
      fs::copy(entry.path(), home / entry.path().filename(), fs::copy_options::recursive);
  }
  return home;
}

// Starts a program with its output thrown away (its stderr kept in `errFile` when given) and
// TMPDIR in `tmp`.
pid_t Start(const std::vector<std::string>& argv, const fs::path& tmp, const fs::path& errFile = {}) {
  return reliability::SpawnQuietly(argv, {"TMPDIR=" + tmp.string()}, errFile);
}

// Runs a program to its end; its exit status, and how long it took.
int RunToEnd(const std::vector<std::string>& argv, const fs::path& tmp, Clock::duration* took) {
  const auto t0 = Clock::now();
  const pid_t pid = Start(argv, tmp);
  if (pid < 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  *took = Clock::now() - t0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program `kills` times, killing it after 1/kills, 2/kills, ... of `span`; `check`
// looks at what it left each time.
void KillAtSpreadPoints(const std::vector<std::string>& argv, const fs::path& tmp,
                        Clock::duration span, int kills, const std::function<void(int)>& check,
                        const fs::path& errFile = {}) {
  for (int k = 0; k < kills; ++k) {
    const pid_t pid = Start(argv, tmp, errFile);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(span * (k + 1) / kills);
    KillAndReap(pid);
    check(k);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A phone that answers every exchange after `latencyMs`.
fs::path SlowPhone(const fs::path& into, int latencyMs) {
  const fs::path phone = testsupport::MakePhone(into, "standard");
  std::ofstream(phone / "phone.ini", std::ios::app) << "latency_ms=" << latencyMs << "\n";
  return phone;
}

TEST(KilledWhileWriting, DownloadLeavesTheOldFileOrTheWholeNewOne) {
  ScratchDir dir("kill-get");
  const fs::path home = SeedHome(kDist / "brasspane", dir / "home");
  const fs::path phone = SlowPhone(dir.path(), 1);
  const auto big = Pattern(120000, 31);
  ASSERT_TRUE(common::WriteFileAtomically(phone / "volumes/a/big.bin", big));
  ASSERT_TRUE(common::WriteFileAtomically(phone / "volumes/a/other.bin", Pattern(50, 32)));
  const fs::path local = dir / "big.bin";
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  const std::vector<std::string> argv = {(kDist / "brasspane/brasspane-cli").string(),
                                         "--home",
                                         home.string(),
                                         "--device",
                                         "virtual:" + phone.string(),
                                         "get",
                                         "/a/big.bin",
                                         local.string()};
  const auto phoneBefore = TakeSnapshot(phone);

  // A whole run first: it works, and it tells how long one takes.
  ASSERT_TRUE(common::WriteFileAtomically(local, old));
  Clock::duration took{};
  ASSERT_EQ(RunToEnd(argv, dir.path(), &took), 0);
  ASSERT_EQ(Bytes(local), big);

  int complete = 0;
  ASSERT_TRUE(common::WriteFileAtomically(local, old));
  KillAtSpreadPoints(argv, dir.path(), took, 12, [&](int k) {
    const auto now = Bytes(local);
    ASSERT_TRUE(now == old || now == big)
        << "kill " << k << ": the local file holds " << now.size() << " bytes";
    if (now == big) {
      ++complete;
      ASSERT_TRUE(common::WriteFileAtomically(local, old));
    }
  });
  EXPECT_LT(complete, 12) << "no kill fell before the download ended";
  EXPECT_EQ(TakeSnapshot(phone), phoneBefore);
}

// An upload over a phone file killed anywhere: the phone holds the old file or the new one, and
// where it holds neither, a rescue copy of the old bytes was kept on disk before the first byte
// went out, and the next run names it with the command that puts it back.
TEST(KilledWhileWriting, UploadLeavesTheOldFileTheNewOneOrARescueCopy) {
  ScratchDir dir("kill-put");
  const fs::path home = SeedHome(kDist / "brasspane", dir / "home");
  const fs::path phone = SlowPhone(dir.path(), 1);
  const fs::path onPhone = phone / "volumes/a/big.bin";
  const auto old = Pattern(90000, 33);
  const auto fresh = Pattern(110000, 34);
  const fs::path local = dir / "new.bin";
  ASSERT_TRUE(common::WriteFileAtomically(local, fresh));
  const std::vector<std::string> cli = {(kDist / "brasspane/brasspane-cli").string(), "--home",
                                        home.string(), "--device", "virtual:" + phone.string()};
  std::vector<std::string> argv = cli;
  for (const char* arg : {"put", local.c_str(), "/a/big.bin"}) argv.push_back(arg);
  std::vector<std::string> info = cli;
  info.push_back("info");
  const fs::path kept = brasspane::KeptCopyFolder();  // the children share this process's data folder
  auto reset = [&] {
    ASSERT_TRUE(common::WriteFileAtomically(onPhone, old));
    for (const common::RescueCopy& c : common::ListRescueCopies({kept})) common::DropRescueCopy(c);
  };

  reset();
  Clock::duration took{};
  ASSERT_EQ(RunToEnd(argv, dir.path(), &took), 0);
  ASSERT_EQ(Bytes(onPhone), fresh);
  EXPECT_TRUE(common::ListRescueCopies({kept}).empty());  // whole: nothing is left
  reset();

  int cut = 0;
  KillAtSpreadPoints(argv, dir.path(), took, 12, [&](int k) {
    const auto now = Bytes(onPhone);
    if (now != old && now != fresh) {
      ++cut;
      const auto copies = common::ListRescueCopies({kept});
      ASSERT_EQ(copies.size(), 1u) << "kill " << k << ": the phone holds " << now.size()
                                   << " bytes and no rescue copy is left";
      EXPECT_EQ(copies[0].phonePath, "/a/big.bin");
      EXPECT_EQ(Bytes(copies[0].file), old) << "kill " << k;
      const fs::path said = dir / "info.txt";
      const pid_t pid = reliability::SpawnQuietly(info, {"TMPDIR=" + dir.path().string()}, said);
      ASSERT_GT(pid, 0);
      int status = 0;
      ::waitpid(pid, &status, 0);
      std::ifstream in(said);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NE(text.find(" put " + copies[0].file.string() + " /a/big.bin"), std::string::npos)
          << "kill " << k << ": " << text;
    }
    reset();
  });
  EXPECT_GT(cut, 0) << "no kill fell while the file was written";
}

TEST(KilledWhileWriting, PresetCreateLeavesNoPartialPreset) {
  ScratchDir dir("kill-preset");
  const fs::path home = SeedHome(kDist / "orvandel", dir / "home");
  const fs::path phone = SlowPhone(dir.path(), 2);
  const auto gain = Pattern(1000, 33);
  const auto param = Pattern(3644, 34);
  ASSERT_TRUE(common::WriteFileAtomically(phone / "volumes/a/gain_table.bin", gain));
  ASSERT_TRUE(common::WriteFileAtomically(phone / "volumes/a/param_table.bin", param));
  const fs::path backups = home / "Backups";
  const std::vector<std::string> argv = {(kDist / "orvandel/orvandel-cli").string(),
                                         "--home",
                                         home.string(),
                                         "--device=virtual:" + phone.string(),
                                         "--type",
                                         "2",
                                         "preset",
                                         "create"};
  // Every preset in the folder is whole and holds the phone's tables.
  auto checkPresets = [&](int k) {
    for (const auto& entry : orvandel::ListPresets(backups, orvandel::PackageKind::GainParam)) {
      const auto bytes = Bytes(entry.path);
      ASSERT_EQ(bytes.size(), orvandel::kMgpSize) << "kill " << k << ": " << entry.path;
      const auto tables = orvandel::ReadPackageTables(entry.path, orvandel::PackageKind::GainParam);
      ASSERT_EQ(tables.gain, gain) << entry.path;
      ASSERT_EQ(tables.param, param) << entry.path;
    }
  };

  Clock::duration took{};
  ASSERT_EQ(RunToEnd(argv, dir.path(), &took), 0);
  ASSERT_EQ(orvandel::ListPresets(backups, orvandel::PackageKind::GainParam).size(), 1u);
  checkPresets(-1);
  const size_t before = orvandel::ListPresets(backups, orvandel::PackageKind::GainParam).size();
  KillAtSpreadPoints(argv, dir.path(), took, 12, checkPresets);
  // Some kills fell before the preset was there.
  EXPECT_LT(orvandel::ListPresets(backups, orvandel::PackageKind::GainParam).size(), before + 12);
}

// A preset restore killed anywhere leaves each table old or new; where one is neither, the
// program named, before it wrote anything, a rescue copy that holds the old table, in the
// Backups folder, and the next run announces it with the command that puts it back.
TEST(KilledWhileWriting, PresetRestoreLeavesEachTableOldNewOrNamed) {
  ScratchDir dir("kill-restore");
  const fs::path home = SeedHome(kDist / "orvandel", dir / "home");
  const fs::path phone = SlowPhone(dir.path(), 2);
  const std::map<std::string, std::vector<uint8_t>> oldTables = {
      {"gain_table", Pattern(1000, 41)}, {"param_table", Pattern(3644, 42)}};
  orvandel::PackageTables tables;
  tables.gain = Pattern(1000, 43);
  tables.param = Pattern(3644, 44);
  const std::map<std::string, std::vector<uint8_t>> newTables = {{"gain_table", tables.gain},
                                                                  {"param_table", tables.param}};
  auto setOld = [&] {
    for (const auto& [stem, bytes] : oldTables)
      ASSERT_TRUE(common::WriteFileAtomically(phone / "volumes/a" / (stem + ".bin"), bytes));
  };
  setOld();
  const fs::path package = dir / "new.mgp";
  ASSERT_TRUE(common::WriteFileAtomically(
      package, orvandel::BuildPackage(orvandel::PackageKind::GainParam, Pattern(32, 45),
                                      {"Kestrabel/2", "V3i", "fw", "info"}, tables)));
  const fs::path err = dir / "err.txt";
  const std::vector<std::string> argv = {(kDist / "orvandel/orvandel-cli").string(),
                                         "--home",
                                         home.string(),
                                         "--device=virtual:" + phone.string(),
                                         "--type",
                                         "2",
                                         "preset",
                                         "restore",
                                         package.string()};
  const std::vector<std::string> list = {(kDist / "orvandel/orvandel-cli").string(), "--home",
                                         home.string(), "preset", "list"};

  Clock::duration took{};
  ASSERT_EQ(RunToEnd(argv, dir.path(), &took), 0);
  for (const auto& [stem, bytes] : newTables)
    ASSERT_EQ(Bytes(phone / "volumes/a" / (stem + ".bin")), bytes) << stem;
  EXPECT_TRUE(common::ListRescueCopies({home / "Backups"}).empty());  // whole: nothing is left
  setOld();

  int touched = 0;
  KillAtSpreadPoints(
      argv, dir.path(), took, 12,
      [&](int k) {
        std::ifstream in(err);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const auto& [stem, old] : oldTables) {
          const auto now = Bytes(phone / "volumes/a" / (stem + ".bin"));
          if (now == old) continue;
          ++touched;
          if (now == newTables.at(stem)) continue;
          // Neither: a copy named on stderr holds the old table, and it lasts.
          const size_t from = said.find(" kept in ");
          ASSERT_NE(from, std::string::npos) << "kill " << k << ": " << stem << " is cut, nothing named";
          const size_t to = said.find(" until", from);
          std::string named = said.substr(from + 9, to - from - 9);
          fs::path copy;
          for (size_t pos = 0; pos <= named.size();) {
            size_t end = named.find(", ", pos);
            if (end == std::string::npos) end = named.size();
            const fs::path p = named.substr(pos, end - pos);
            if (p.filename().string().rfind(stem + "-kept-", 0) == 0) copy = p;
            pos = end + 2;
          }
          ASSERT_FALSE(copy.empty()) << "kill " << k << ": no copy of " << stem << " named in: " << said;
          EXPECT_EQ(copy.parent_path(), home / "Backups");
          EXPECT_EQ(Bytes(copy), old) << "kill " << k << ": " << copy;
          // The next run, whatever its command, announces it with its command.
          const fs::path listed = dir / "list.txt";
          const pid_t pid = reliability::SpawnQuietly(list, {"TMPDIR=" + dir.path().string()}, listed);
          ASSERT_GT(pid, 0);
          int status = 0;
          ::waitpid(pid, &status, 0);
          std::ifstream next(listed);
          const std::string announced((std::istreambuf_iterator<char>(next)), std::istreambuf_iterator<char>());
          EXPECT_NE(announced.find(copy.string() + ": the " +
                                   std::string(stem == "gain_table" ? "gain" : "param") + " table"),
                    std::string::npos) << announced;
          EXPECT_NE(announced.find("--type 2 put " + std::string(stem == "gain_table" ? "gain" : "param") +
                                   " " + copy.string()),
                    std::string::npos) << announced;
        }
        setOld();
      },
      err);
  EXPECT_GT(touched, 0) << "no kill fell while the tables were written";
  // Every copy left lasts, whole, with its note.
  for (const common::RescueCopy& copy : common::ListRescueCopies({home / "Backups"}))
    EXPECT_EQ(fs::file_size(copy.file), copy.size);
}

}  // namespace
}  // namespace reliability
