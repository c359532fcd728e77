// orvandel-cli as a person runs it: the program of the dist folder with a temporary --home seeded
// from there, on temporary copies of the example phones.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "common/files.h"
#include "tests/support/phone_rig.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

const fs::path kDist = fs::path(P2K_DIST_DIR) / "orvandel";

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class OrvandelCli : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_ / "home";
    fs::create_directories(home_);
    // The program folder's data files (the programs and the library stay in the dist folder).
    for (const auto& entry : fs::directory_iterator(kDist)) {
      const bool program = entry.is_regular_file() &&
                           ((entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none);
      if (!program) fs::copy(entry.path(), home_ / entry.path().filename(), fs::copy_options::recursive);
    }
  }

  fs::path Phone(const std::string& example) {
    const fs::path target = dir_ / "phones";
    fs::create_directories(target);
    return testsupport::CopyExamplePhone(example, target);
  }

  CliRun Cli(const std::vector<std::string>& args) {
    std::string command = Quoted((kDist / "orvandel-cli").string()) + " --home " + Quoted(home_.string());
    for (const std::string& a : args) command += " " + Quoted(a);
    command += " > " + Quoted((dir_ / "out").string()) + " 2> " + Quoted((dir_ / "err").string());
    const int raw = std::system(command.c_str());
    CliRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = Slurp(dir_ / "out");
    run.err = Slurp(dir_ / "err");
    return run;
  }
  CliRun Cli(const fs::path& phone, std::vector<std::string> args) {
    args.insert(args.begin(), "--device=virtual:" + phone.string());
    return Cli(args);
  }

  TempDir dir_{"orvandel_cli"};
  fs::path home_;
};

std::vector<uint8_t> Bytes(const fs::path& file) {
  return common::ReadWholeFile(file).value_or(std::vector<uint8_t>{});
}

TEST_F(OrvandelCli, DetectsTheExamplePhones) {
  struct Case {
    const char* example;
    const char* modelText;  // written into the phone's model seem; nullptr keeps the example's
    const char* out;
  };
  const Case cases[] = {
      {"v3i", nullptr, "type 2 Motorola AAC - GSM 1000 3644\nmodel 22 V3i\n"},
      {"v3x", nullptr, "type 4 Motorola BB0 -  3G 6132 0\nmodel 23 V3x \n"},
      // "V3x" followed by zero bytes holds "V3", not the list's "V3x " with its blank
      {"v3x", "V3x", "type 4 Motorola BB0 -  3G 6132 0\nmodel 19 V3\n"},
      {"v3x", "C380", "type 4 Motorola BB0 -  3G 6132 0\nmodel -\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.example) + " " + (c.modelText ? c.modelText : ""));
    const fs::path phone = Phone(c.example);
    if (c.modelText) {
      std::vector<uint8_t> record(32, 0);
      record[0] = 1;
      for (size_t i = 0; c.modelText[i]; ++i) record[1 + 2 * i] = static_cast<uint8_t>(c.modelText[i]);
      ASSERT_TRUE(common::WriteFileAtomically(phone / "seems/0117_0001.seem",
                                              std::span<const uint8_t>(record)));
    }
    const CliRun run = Cli(phone, {"detect"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    fs::remove_all(phone);
  }
}

TEST_F(OrvandelCli, TablesRoundTripByteForByte) {
  struct Case {
    const char* example;
    const char* table;
    const char* phonePath;
    std::vector<std::string> typeOption;  // empty: TYPE of Options.Ini
    const char* optionsType;
  };
  const Case cases[] = {
      {"v3i", "gain", "a/gain_table.bin", {"--type", "2"}, nullptr},
      {"v3i", "param", "a/param_table.bin", {"--type=2"}, nullptr},
      {"v3x", "cfg", "a/mobile/system/audio_cfg.db", {}, "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    if (c.optionsType) {
      ASSERT_TRUE(common::WriteFileAtomically(home_ / "Options.Ini",
                                              std::string("[OPT]\r\nTYPE=") + c.optionsType + "\r\n"));
    }
    const fs::path phone = Phone(c.example);
    const fs::path onPhone = phone / "volumes" / c.phonePath;
    const std::vector<uint8_t> original = Bytes(onPhone);
    ASSERT_FALSE(original.empty());
    const fs::path local = dir_ / (std::string(c.table) + ".local");

    std::vector<std::string> get = c.typeOption;
    get.insert(get.end(), {"get", c.table, local.string()});
    CliRun run = Cli(phone, get);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Bytes(local), original);

    // The phone's table is spoilt, then the downloaded one goes back.
    ASSERT_TRUE(common::WriteFileAtomically(onPhone, std::string(original.size(), '\0')));
    run = Cli(phone, {"put", c.table, local.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Bytes(onPhone), original);
    fs::remove_all(phone);
    fs::remove(home_ / "Options.Ini");
  }
}

TEST_F(OrvandelCli, FixParamWidensAFile) {
  const std::vector<uint8_t> source = testsupport::Pattern(5000, 4);
  const fs::path file = dir_ / "param_table.bin";
  ASSERT_TRUE(common::WriteFileAtomically(file, std::span<const uint8_t>(source)));
  const CliRun run = Cli({"fix-param", file.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<uint8_t> expected(source.begin(), source.begin() + 1394);
  expected.resize(3644, 0);
  EXPECT_EQ(Bytes(file), expected);
}

TEST_F(OrvandelCli, ExitStatusTellsUsageFromFailure) {
  const fs::path v3i = Phone("v3i");
  const fs::path small = dir_ / "small.bin";
  ASSERT_TRUE(common::WriteFileAtomically(small, std::string(777, 'x')));
  const fs::path hidden = Phone("v3x");  // a phone whose test-command interface is not there
  ASSERT_TRUE(common::WriteFileAtomically(
      hidden / "phone.ini", "[phone]\nframing=p2k05\nvolumes=/a\ninterface=Motorola Data\n"));
  const std::string device = "--device=virtual:" + v3i.string();
  const std::string got = (dir_ / "got.bin").string();

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;  // a part of stderr
  };
  const std::vector<Case> cases = {
      {{}, 2, "no command"},
      {{"dance"}, 2, "unknown command"},
      {{"get", "volume", got}, 2, "unknown table"},
      {{"get", "gain"}, 2, "wrong number of arguments"},
      {{"--type", "7", "detect"}, 2, "--type"},
      {{"--wait", "soon", "detect"}, 2, "--wait"},
      {{"--device", "serial", "detect"}, 2, "--device"},
      {{"--frobnicate", "detect"}, 2, "unknown option"},
      {{"--device=virtual:" + (dir_ / "nowhere").string(), "detect"}, 1, "cannot use the device"},
      {{"--device=virtual:" + hidden.string(), "--wait", "1", "detect"}, 1, "no phone found"},
      {{device, "put", "gain", small.string()}, 1, "Phone not connected"},
      {{device, "put", "gain", (dir_ / "absent.bin").string()}, 1, "Cannot open"},
      {{device, "--type", "4", "get", "gain", got}, 1, "no-compatible phone"},
      {{device, "--type", "2", "fix-param"}, 1, "fix-param is for phone type 1"},
      {{"preset", "info", (dir_ / "absent.MGP").string()}, 1, "absent.MGP"},
      {{"preset", "info", (home_ / "Base/Loud.MGP").string()}, 0, ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    if (c.status == 2) {
      EXPECT_NE(run.err.find("usage: orvandel-cli"), std::string::npos);
    }
  }
  EXPECT_FALSE(fs::exists(got));
  EXPECT_EQ(Bytes(v3i / "volumes/a/gain_table.bin").size(), 1000u);
}

TEST_F(OrvandelCli, AFailedReadWritesNoFile) {
  const fs::path phone = Phone("v3i");
  {
    std::ofstream ini(phone / "phone.ini", std::ios::app);
    ini << "[faults]\nrefuse_fsac=1\n";  // every file read refused
  }
  const fs::path got = dir_ / "got.bin";
  const CliRun run = Cli(phone, {"--type", "2", "get", "gain", got.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Cannot read /a/gain_table.bin from the phone."), std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(got));
}

TEST_F(OrvandelCli, PresetsAndReportOnTheWindowsOperations) {
  const fs::path phone = Phone("v3i");
  const fs::path gainOnPhone = phone / "volumes/a/gain_table.bin";
  const std::vector<uint8_t> original = Bytes(gainOnPhone);

  CliRun run = Cli(phone, {"--type", "2", "preset", "create"});
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path created = run.out.substr(0, run.out.find('\n'));
  EXPECT_EQ(created.parent_path(), home_ / "Backups");
  EXPECT_EQ(fs::file_size(created), 4772u);
  const std::string name = created.stem().string();

  run = Cli({"preset", "list"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("gain\t" + name + "\t" + created.string() + "\n"), std::string::npos);
  EXPECT_NE(run.out.find("base\tLoud\t"), std::string::npos);

  // The phone's gain table is spoilt; the preset brings it back.
  ASSERT_TRUE(common::WriteFileAtomically(gainOnPhone, std::string(1000, '\0')));
  run = Cli(phone, {"--type", "2", "preset", "restore", name});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Bytes(gainOnPhone), original);
  // A ready-made preset is found by its name too.
  run = Cli(phone, {"--type", "2", "preset", "restore", "Loud"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Bytes(phone / "volumes/a/param_table.bin").size(), 3644u);

  run = Cli({"preset", "delete", name});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(created));
  run = Cli({"preset", "delete", name});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no preset"), std::string::npos);
  run = Cli(phone, {"--type", "4", "preset", "restore", "Loud"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no audio preset"), std::string::npos);

  run = Cli(phone, {"report"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "Phone Model        : V3i");
  EXPECT_NE(run.out.find("\nParam_table Size   : 3644\n"), std::string::npos);
}

}  // namespace
