// orvandel-cli as a person runs it: the program of the dist folder with a temporary --home seeded
// from there, on temporary copies of the example phones.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "common/files.h"
#include "tests/support/phone_rig.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// The built program folder. Executables are run from here and are never copied.
const fs::path kDist = fs::path(P2K_DIST_DIR) / "orvandel";
const std::string kExamplePresets = (fs::path(P2K_SOURCE_DIR) / "examples/presets").string();
const fs::path kExamplePhones = fs::path(P2K_SOURCE_DIR) / "examples/phones";

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Wraps text in single quotes for the shell, turning each quote inside into '\''. For example,
// it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Reads the whole file in binary; a missing file gives an empty string.
std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class OrvandelCli : public ::testing::Test {
 protected:
  // home_ receives every entry except owner-executable regular files. Data folders and files from
  // the dist folder therefore seed it, while orvandel-cli stays in kDist.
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

  // Each example phone is copied under dir_/phones, so a test may spoil it without touching the
  // examples.
  fs::path Phone(const std::string& example) {
    const fs::path target = dir_ / "phones";
    fs::create_directories(target);
    return testsupport::CopyExamplePhone(example, target);
  }

  // Runs the program through the shell with stdout and stderr redirected to dir_/out and dir_/err,
  // which each run overwrites. --home is added unless some argument is exactly "--home". status is
  // -1 when the program did not exit normally.
  CliRun Cli(const std::vector<std::string>& args) {
    std::string command = Quoted((kDist / "orvandel-cli").string());
    if (std::find(args.begin(), args.end(), "--home") == args.end())
      command += " --home " + Quoted(home_.string());
    for (const std::string& a : args) command += " " + Quoted(a);
    command += " > " + Quoted((dir_ / "out").string()) + " 2> " + Quoted((dir_ / "err").string());
    const int raw = std::system(command.c_str());
    CliRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = Slurp(dir_ / "out");
    run.err = Slurp(dir_ / "err");
    return run;
  }
  // Puts the virtual device option for that phone folder in front of the other arguments.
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
    std::string out;
  };
  const Case cases[] = {
      {"v3i", nullptr, std::string("type 2 Motorola AAC - GSM 1000 3644\nmodel 22 V3i\n")},
      {"v3x", nullptr, "type 4 Motorola BB0 -  3G 6132 0\nmodel 23 V3x \n"},
      // "V3x" followed by zero bytes holds "V3", not the list's "V3x " with its blank
      {"v3x", "V3x", "type 4 Motorola BB0 -  3G 6132 0\nmodel 19 V3\n"},
      {"v3x", "C380", "type 4 Motorola BB0 -  3G 6132 0\nmodel -\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.example) + " " + (c.modelText ? c.modelText : ""));
    const fs::path phone = Phone(c.example);
    if (c.modelText) {
      // Builds a 32-byte record with 1 in byte 0 and each character in every second byte from byte
      // 1 on. For example, "V3x" fills bytes 1, 3 and 5 and leaves the rest zero.
      std::vector<uint8_t> record(32, 0);
      record[0] = 1;
      for (size_t i = 0; c.modelText[i]; ++i) record[1 + 2 * i] = static_cast<uint8_t>(c.modelText[i]);
      ASSERT_TRUE(common::WriteFileAtomically(phone / "seems/0117_0001.seem",
                                              std::span<const uint8_t>(record)));
    }
    const CliRun run = Cli(phone, {"detect"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Besides type and model, detection prints where it kept what it found.
    EXPECT_EQ(run.out, c.out + ("kept in " + (home_ / "Options.Ini").string() + "\n"));
    // The phone is removed so the next case copies the example afresh.
    fs::remove_all(phone);
  }
}

TEST_F(OrvandelCli, DetectKeepsWhatItFound) {
  const fs::path phone = Phone("v3x");
  ASSERT_EQ(Cli(phone, {"detect"}).status, 0);
  const std::string options = Slurp(home_ / "Options.Ini");
  // detect stores type and model in Options.Ini, and the following get reads the type from there
  // without --type.
  EXPECT_NE(options.find("TYPE=4"), std::string::npos) << options;
  EXPECT_NE(options.find("MODEL=23"), std::string::npos) << options;
  // The next command uses the type found.
  const fs::path got = dir_ / "cfg.bin";
  const CliRun run = Cli(phone, {"get", "cfg", got.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  // 6132 is the cfg size of type 4 in the sizes of PutOfEveryTypeOnBothPhones.
  EXPECT_EQ(Bytes(got).size(), 6132u);
}

// A type nobody chose by hand does not stop detection: none stored, the one a window's exit
// stores for a V3i (1), one stored by detection, and one that cannot be read.
TEST_F(OrvandelCli, WithoutAChosenTypeTheTypeFollowsThePhone) {
  struct Case {
    const char* options;  // nullptr: no Options.Ini
    const char* note;     // a part of stderr about the options, "" for none
  };
  const Case cases[] = {
      {nullptr, ""},
      {"[OPT]\nTYPE=1\nMODEL=0\n", ""},
      {"[OPT]\nTYPE=0\nTYPECHOSEN=0\n", ""},
      {"[OPT]\nTYPE=abc\nTYPECHOSEN=1\n", "Options.Ini: TYPE=abc is no phone type (0 to 6)"},
      {"[OPT]\nTYPE=\n", "Options.Ini: TYPE= is no phone type"},
  };
  // All cases share one phone; only Options.Ini changes between them.
  const fs::path phone = Phone("v3i");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options ? c.options : "(none)");
    // The file is removed first, so each case starts from its own file or from none.
    fs::remove(home_ / "Options.Ini");
    if (c.options) ASSERT_TRUE(common::WriteFileAtomically(home_ / "Options.Ini", std::string(c.options)));
    const fs::path got = dir_ / "param.bin";
    const CliRun run = Cli(phone, {"get", "param", got.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Bytes(got), Bytes(phone / "volumes/a/param_table.bin"));
    EXPECT_EQ(Bytes(got).size(), 3644u);
    EXPECT_NE(run.err.find("no phone type chosen by hand; using phone type 2 (Motorola AAC - GSM 1000 3644)"),
              std::string::npos)
        << run.err;
    // An empty note is found at position 0, so this check only constrains cases that have a note.
    EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
  }
}

// A type chosen by hand that does not fit the phone (1 on a V3i): every command refuses and
// names both sizes, and the phone's tables stay as they are.
TEST_F(OrvandelCli, AWrongStoredTypeNeverChangesTheTables) {
  // The file uses CRLF line endings, and TYPECHOSEN=1 marks type 1 as chosen by hand.
  ASSERT_TRUE(common::WriteFileAtomically(home_ / "Options.Ini",
                                          std::string("[OPT]\r\nTYPE=1\r\nTYPECHOSEN=1\r\n")));
  const fs::path phone = Phone("v3i");
  const fs::path param = phone / "volumes/a/param_table.bin";
  const std::vector<uint8_t> before = Bytes(param);
  const fs::path narrow = dir_ / "narrow.bin";
  // The file has type 1's param size, so a refused put is due to the phone's 3644-byte table, not
  // to the file.
  ASSERT_TRUE(common::WriteFileAtomically(narrow, std::string(1394, 'n')));
  const std::vector<std::vector<std::string>> commands = {
      {"get", "param", (dir_ / "p.bin").string()},
      {"put", "param", narrow.string()},
      {"fix-param"},
      {"preset", "create"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    const CliRun run = Cli(phone, command);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("holds 3644 bytes, but phone type 1 (Motorola AAB - GSM 1000 1394) uses "
                           "1394 bytes"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("--type 2"), std::string::npos) << run.err;
    EXPECT_EQ(Bytes(param), before);
  }
  // The refused get created no file, and no backup was taken.
  EXPECT_FALSE(fs::exists(dir_ / "p.bin"));
  EXPECT_TRUE(fs::is_empty(home_ / "Backups") || !fs::exists(home_ / "Backups"));
}

// Every type on both example phones, for each table, through the program: a put of a table of
// the type's size is written only where that is the size of the phone's table.
TEST_F(OrvandelCli, PutOfEveryTypeOnBothPhones) {
  struct Fit {
    const char* phone;
    const char* table;
    const char* path;
    std::set<int> types;
  };
  const Fit fits[] = {
      {"v3i", "gain", "a/gain_table.bin", {0, 1, 2}},
      {"v3i", "param", "a/param_table.bin", {2}},
      {"v3i", "cfg", "a/mobile/system/audio_cfg.db", {}},
      {"v3x", "gain", "a/gain_table.bin", {}},
      {"v3x", "param", "a/param_table.bin", {}},
      {"v3x", "cfg", "a/mobile/system/audio_cfg.db", {4}},
  };
  // Table sizes indexed by type, 0 to 6.
  const std::map<std::string, std::vector<size_t>> sizes = {
      {"gain", {1000, 1000, 1000, 1000, 1000, 1000, 1000}},
      {"param", {972, 1394, 3644, 3644, 3644, 3644, 3644}},
      {"cfg", {6132, 6132, 6132, 5156, 6132, 7546, 6592}}};
  for (const Fit& f : fits) {
    const fs::path phone = Phone(f.phone);
    const fs::path onPhone = phone / "volumes" / f.path;
    for (int type = 0; type < 7; ++type) {
      SCOPED_TRACE(std::string(f.phone) + " " + f.table + " type " + std::to_string(type));
      // Only the listed types fit. For example, type 1's 1394-byte param on the v3i, whose table
      // holds 3644 bytes, is refused.
      const bool fits = f.types.count(type) > 0;
      // A put must leave the file's existence as it was, whichever way that is.
      const bool existed = fs::exists(onPhone);
      const std::vector<uint8_t> before = Bytes(onPhone);
      // A pattern of the type's size, seeded by the type.
      const std::vector<uint8_t> table = testsupport::Pattern(sizes.at(f.table)[static_cast<size_t>(type)], type + 60);
      const fs::path file = dir_ / "table.bin";
      ASSERT_TRUE(common::WriteFileAtomically(file, std::span<const uint8_t>(table)));
      const CliRun run = Cli(phone, {"--type", std::to_string(type), "put", f.table, file.string()});
      // The status is 0 when the table fits and 1 when it is refused; a refused put leaves the
      // phone's bytes as before.
      EXPECT_EQ(run.status, fits ? 0 : 1) << run.err;
      EXPECT_EQ(fs::exists(onPhone), existed);
      EXPECT_EQ(Bytes(onPhone), fits ? table : before);
      if (fits) {
        EXPECT_NE(run.out.find("read back, the phone holds the new table"), std::string::npos) << run.out;
      } else {
        EXPECT_NE(run.err.find("Nothing was written"), std::string::npos) << run.err;
      }
    }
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
  // Three ways to give the type: two spellings of --type, and TYPE in Options.Ini without
  // TYPECHOSEN.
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
    // The phone's table is zeroed at the same size so that a put which changed nothing would show.
    // The put itself carries no type option.
    run = Cli(phone, {"put", c.table, local.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Bytes(onPhone), original);
    fs::remove_all(phone);
    // Options.Ini is removed so the next case does not inherit TYPE.
    fs::remove(home_ / "Options.Ini");
  }
}

TEST_F(OrvandelCli, FixParamWidensA1394ByteFileOfAnyType) {
  // A name that starts with "-" is an operand after "--".
  const fs::path file = dir_ / "-param_table.bin";
  // 1394 bytes of pattern seeded with 4.
  const std::vector<uint8_t> source = testsupport::Pattern(1394, 4);
  for (const char* type : {"0", "2", "5"}) {
    SCOPED_TRACE(type);
    // The file is rewritten before each type, so each run widens a fresh 1394-byte copy.
    ASSERT_TRUE(common::WriteFileAtomically(file, std::span<const uint8_t>(source)));
    const CliRun run = Cli({"--type", type, "fix-param", "--", file.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<uint8_t> expected = source;
    // Widening appends 2250 zero bytes: 1394 + 2250 = 3644, the param size of types 2 to 6.
    expected.insert(expected.end(), 2250, 0);
    EXPECT_EQ(Bytes(file), expected);
  }
  // Widened once, it is not widened again.
  const CliRun again = Cli({"fix-param", "--", file.string()});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("holds 3644 bytes; fix widens only a 1394-byte param table"),
            std::string::npos)
      << again.err;
  EXPECT_EQ(Bytes(file).size(), 3644u);
}

TEST_F(OrvandelCli, ExitStatusTellsUsageFromFailure) {
  const fs::path v3i = Phone("v3i");
  const fs::path small = dir_ / "small.bin";
  ASSERT_TRUE(common::WriteFileAtomically(small, std::string(777, 'x')));
  const fs::path big = dir_ / "big.bin";
  ASSERT_TRUE(common::WriteFileAtomically(big, std::string(4772, 'x')));
  const fs::path hidden = Phone("v3x");  // a phone whose test-command interface is not there
  // phone.ini is replaced so the phone offers only this interface. With --wait 1, detection then
  // gives up with no phone found.
  ASSERT_TRUE(common::WriteFileAtomically(
      hidden / "phone.ini", "[phone]\nframing=p2k05\nvolumes=/a\ninterface=Motorola Data\n"));
  const std::string device = "--device=virtual:" + v3i.string();
  const std::string got = (dir_ / "got.bin").string();

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;  // a part of stderr
  };
  // Status 2 marks usage errors, and each of these also prints the usage line. Status 1 marks
  // failures of a file, the device or the phone. Status 0 marks a command that worked, and its
  // empty expected text matches any stderr.
  const std::vector<Case> cases = {
      {{}, 2, "no command"},
      {{"dance"}, 2, "unknown command"},
      {{"get", "volume", got}, 2, "unknown table"},
      {{"get", "gain"}, 2, "wrong number of arguments"},
      {{"--type", "7", "detect"}, 2, "--type"},
      {{"--wait", "soon", "detect"}, 2, "--wait"},
      {{"--device", "serial", "detect"}, 2, "--device"},
      {{"--frobnicate", "detect"}, 2, "unknown option"},
      {{"--type", "2", "--type=2", "detect"}, 2, "--type is given more than once"},
      {{device, "--device", "usb", "detect"}, 2, "--device is given more than once"},
      {{"--device=virtual:" + (dir_ / "nowhere").string(), "detect"}, 1, "cannot use the device"},
      {{"--device=virtual:" + hidden.string(), "--wait", "1", "detect"}, 1, "no phone found"},
      {{"--home", (dir_ / "nohome").string(), "preset", "list"}, 2, "--home: no folder"},
      {{device, "--type", "2", "put", "gain", small.string()}, 1,
       "holds 777 bytes, but the gain table (/a/gain_table.bin) of phone type 2"},
      {{device, "--type", "2", "put", "gain", big.string()}, 1, "holds 4772 bytes, but"},
      {{device, "put", "gain", (dir_ / "absent.bin").string()}, 1, "Cannot open"},
      {{device, "--type", "4", "get", "gain", got}, 1, "phone type 4 (Motorola BB0 -  3G 6132 0) has no gain table"},
      {{device, "--type", "2", "fix-param"}, 1, "fix widens the param table of phone type 1"},
      {{"preset", "info", (dir_ / "absent.MGP").string()}, 1, "absent.MGP"},
      {{"preset", "info", kExamplePresets + "/Loud.MGP"}, 0, ""},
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
  // None of the commands created the output file or the missing home, and none changed the v3i
  // gain table.
  EXPECT_FALSE(fs::exists(got));
  EXPECT_FALSE(fs::exists(dir_ / "nohome"));
  EXPECT_EQ(Bytes(v3i / "volumes/a/gain_table.bin"), Bytes(kExamplePhones / "v3i/volumes/a/gain_table.bin"));
}

TEST_F(OrvandelCli, AFailedReadWritesNoFile) {
  const fs::path phone = Phone("v3i");
  {
    // The faults section is appended to the copy's phone.ini.
    std::ofstream ini(phone / "phone.ini", std::ios::app);
    ini << "[faults]\nrefuse_fsac=1\n";  // every file read refused
  }
  const fs::path got = dir_ / "got.bin";
  const CliRun run = Cli(phone, {"--type", "2", "get", "gain", got.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Cannot read /a/gain_table.bin from the phone: refused by the phone."),
            std::string::npos)
      << run.err;
  // A refused read leaves no output file, empty or partial.
  EXPECT_FALSE(fs::exists(got));
}

TEST_F(OrvandelCli, PresetsAndReportOnTheWindowsOperations) {
  const fs::path phone = Phone("v3i");
  const fs::path gainOnPhone = phone / "volumes/a/gain_table.bin";
  const fs::path paramOnPhone = phone / "volumes/a/param_table.bin";
  const std::vector<uint8_t> original = Bytes(gainOnPhone);
  fs::create_directories(home_ / "Base");
  // A ready-made preset is placed in the Base folder of home.
  fs::copy_file(fs::path(kExamplePresets) / "Loud.MGP", home_ / "Base/Loud.MGP");

  CliRun run = Cli(phone, {"--type", "2", "preset", "create"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The first line of stdout is the path of the created preset.
  const fs::path created = run.out.substr(0, run.out.find('\n'));
  EXPECT_EQ(created.parent_path(), home_ / "Backups");
  // 4772 = 128 header bytes + 1000 gain bytes + 3644 param bytes, the same slices taken from
  // Loud.MGP below.
  EXPECT_EQ(fs::file_size(created), 4772u);
  // The stem is the preset's name in later commands.
  const std::string name = created.stem().string();

  run = Cli({"preset", "list"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Each listing line holds kind, name and path, separated by tabs.
  EXPECT_NE(run.out.find("gain\t" + name + "\t" + created.string() + "\n"), std::string::npos);
  EXPECT_NE(run.out.find("base\tLoud\t"), std::string::npos);

  // The phone's gain table is spoilt; the preset brings it back.
  ASSERT_TRUE(common::WriteFileAtomically(gainOnPhone, std::string(1000, '\0')));
  run = Cli(phone, {"--type", "2", "preset", "restore", name});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Bytes(gainOnPhone), original);
  // A ready-made preset is found by its name too, and by its path; the tables it holds go on.
  const std::vector<uint8_t> loud = Bytes(home_ / "Base/Loud.MGP");
  ASSERT_EQ(loud.size(), 4772u);
  // Bytes 128 to 1128 are the gain table, and the rest is the param table.
  const std::vector<uint8_t> loudGain(loud.begin() + 128, loud.begin() + 1128);
  const std::vector<uint8_t> loudParam(loud.begin() + 1128, loud.end());
  // Loud's param must differ from the phone's, or the restore would show no effect.
  ASSERT_NE(Bytes(paramOnPhone), loudParam);
  run = Cli(phone, {"--type", "2", "preset", "restore", "Loud"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Bytes(gainOnPhone), loudGain);
  EXPECT_EQ(Bytes(paramOnPhone), loudParam);
  // The created preset is restored by its full path.
  run = Cli(phone, {"--type", "2", "preset", "restore", created.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Bytes(gainOnPhone), original);
  run = Cli({"preset", "info", name});
  ASSERT_EQ(run.status, 0) << run.err;
  // The first line of info gives the preset's author.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "Author: Kestrabel/2");

  run = Cli({"preset", "delete", name});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(created));
  // A second delete of the same name finds nothing and fails.
  run = Cli({"preset", "delete", name});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no preset"), std::string::npos);
  // A gain/param preset is refused for type 4, which has no gain table, and the phone's gain stays
  // as restored.
  run = Cli(phone, {"--type", "4", "preset", "restore", "Loud"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Loud.MGP is a gain/param preset (.MGP); phone type 4"), std::string::npos)
      << run.err;
  EXPECT_EQ(Bytes(gainOnPhone), original);

  run = Cli(phone, {"report"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "Phone Model        : V3i");
  EXPECT_NE(run.out.find("\nParam_table Size   : 3644\n"), std::string::npos);
}

// A preset of no layout's size (cut, padded, or of another kind) is refused, naming the sizes
// that fit, and the phone's tables stay whole; an intact short one is written.
TEST_F(OrvandelCli, PresetsOfNoLayoutsSizeAreRefused) {
  const fs::path v3i = Phone("v3i");
  const fs::path param = v3i / "volumes/a/param_table.bin";
  // A 1394-byte param table makes the v3i a type 1 phone for these cases.
  ASSERT_TRUE(common::WriteFileAtomically(param, testsupport::Pattern(1394, 3)));  // a type 1 phone
  const fs::path gain = v3i / "volumes/a/gain_table.bin";
  const fs::path v3x = Phone("v3x");
  const fs::path cfg = v3x / "volumes/a/mobile/system/audio_cfg.db";
  struct Case {
    // Refers to the v3i or v3x path above, both of which outlive the cases.
    const fs::path& phone;
    const char* type;
    const char* name;
    size_t size;
    const char* fits;  // nullptr: written
  };
  // 2522 = 128 + 1000 + 1394, the type 1 layout; 4772 holds the 3644-byte param instead.
  const char* mgp = "a gain/param preset (.MGP) holds 4772 or 2522 bytes";
  // Each size is 128 more than one of the distinct cfg sizes 5156, 6132, 7546 and 6592.
  const char* mac = "an audio preset (.MAC) holds 5284, 6260, 7674 or 6720 bytes";
  const Case cases[] = {
      {v3i, "1", "cut.MGP", 4771, mgp},   {v3i, "1", "long.MGP", 4773, mgp},
      {v3i, "1", "odd.MGP", 3000, mgp},   {v3i, "1", "short.MGP", 2521, mgp},
      {v3x, "4", "cut.MAC", 6259, mac},   {v3x, "4", "tiny.MAC", 300, mac},
      {v3i, "1", "intact.MGP", 2522, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> gainBefore = Bytes(gain), paramBefore = Bytes(param), cfgBefore = Bytes(cfg);
    const std::vector<uint8_t> bytes = testsupport::Pattern(c.size, 70);
    const fs::path preset = dir_ / c.name;
    ASSERT_TRUE(common::WriteFileAtomically(preset, std::span<const uint8_t>(bytes)));
    const CliRun run = Cli(c.phone, {"--type", c.type, "preset", "restore", preset.string()});
    if (c.fits) {
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find(preset.string() + " holds " + std::to_string(c.size) + " bytes, but " + c.fits),
                std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("Nothing was written"), std::string::npos) << run.err;
      EXPECT_EQ(Bytes(gain), gainBefore);
      EXPECT_EQ(Bytes(param), paramBefore);
      EXPECT_EQ(Bytes(cfg), cfgBefore);
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      // The 2522-byte preset goes on: bytes 128 to 1128 become the gain table, and the last 1394
      // become the param table.
      EXPECT_EQ(Bytes(gain), std::vector<uint8_t>(bytes.begin() + 128, bytes.begin() + 1128));
      EXPECT_EQ(Bytes(param), std::vector<uint8_t>(bytes.begin() + 1128, bytes.end()));
    }
  }
}

// A table is written to a file, never over anything else: a FIFO, a device node (made in the
// test's own folder where the machine lets us) or a link to a device is refused and left as it
// is; a link to a file is written through to its target.
TEST_F(OrvandelCli, GetWritesOnlyFilesAndThroughLinks) {
  const fs::path phone = Phone("v3i");
  const std::vector<uint8_t> table = Bytes(phone / "volumes/a/gain_table.bin");
  // The FIFO must be created. The device node may fail without privileges, so its case is added
  // only when mknod succeeded.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const bool ownDevice = ::mknod((dir_ / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  fs::create_symlink("/dev/null", dir_ / "devlink");
  ASSERT_TRUE(common::WriteFileAtomically(dir_ / "target.bin", std::string("old")));
  // link.bin points at a regular file that holds "old".
  fs::create_symlink(dir_ / "target.bin", dir_ / "link.bin");
  struct Case {
    std::string name;
    const char* error;  // nullptr: written through to target.bin
  };
  std::vector<Case> cases = {{"fifo", "Is a FIFO, not a file; it is not replaced"},
                             {"devlink", "Is a device, not a file (/dev/null); it is not replaced"},
                             {"link.bin", nullptr}};
  if (ownDevice) cases.push_back({"null", "Is a device, not a file; it is not replaced"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = dir_ / c.name;
    const CliRun run = Cli(phone, {"--type", "2", "get", "gain", target.string()});
    if (c.error) {
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find("Cannot create file " + target.string()), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      // The link itself remains, and its target now holds the table.
      EXPECT_TRUE(fs::is_symlink(target));
      EXPECT_EQ(Bytes(dir_ / "target.bin"), table);
    }
  }
  // Afterwards the FIFO and device nodes are still what they were.
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  if (ownDevice) EXPECT_TRUE(fs::is_character_file(dir_ / "null"));
}

// Texts of a preset reach the terminal escaped: a header that tries to retitle and clear the
// terminal, and a preset whose file name holds a control byte.
TEST_F(OrvandelCli, PresetTextsReachTheTerminalEscaped) {
  std::vector<uint8_t> preset = testsupport::Pattern(4772, 9);
  // Escape sequences are written into the header as text: the author at offset 32 and the model at
  // 48, in a header zeroed from 32 to 128.
  const std::string author = "\x1b]0;owned\x07";
  const std::string model = "V3\x1b[2J\r";
  std::fill(preset.begin() + 32, preset.begin() + 128, 0);
  std::copy(author.begin(), author.end(), preset.begin() + 32);
  std::copy(model.begin(), model.end(), preset.begin() + 48);
  fs::create_directories(home_ / "Backups");
  // The BEL byte in the file name must also be escaped in the listing.
  const fs::path file = home_ / "Backups" / "bell\x07.MGP";
  ASSERT_TRUE(common::WriteFileAtomically(file, std::span<const uint8_t>(preset)));

  CliRun run = Cli({"preset", "info", file.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // Each control byte prints as \x followed by two upper-case hex digits.
  EXPECT_EQ(run.out, "Author: \\x1B]0;owned\\x07\nModel: V3\\x1B[2J\\x0D\nFW: \nInfo: \n");
  run = Cli({"preset", "list"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("gain\tbell\\x07\t"), std::string::npos) << run.out;
  // Neither stream may carry a raw control byte other than newline and tab.
  for (const std::string* text : {&run.out, &run.err})
    EXPECT_EQ(std::count_if(text->begin(), text->end(),
                            [](char ch) { return static_cast<unsigned char>(ch) < 0x20 && ch != '\n' && ch != '\t'; }),
              0);
}

// An old table that cannot go back (the phone gone in the middle of the write) stays in the
// Backups folder after the program has ended; the next run names it with a command that works
// as it is printed, and once that has put it back it is no longer announced.
TEST_F(OrvandelCli, ARescueCopyOutlivesTheRunAndItsCommandPutsItBack) {
  const fs::path phone = Phone("v3i");
  const fs::path gain = phone / "volumes/a/gain_table.bin";
  const std::vector<uint8_t> old = Bytes(gain);
  const std::string ini = Slurp(phone / "phone.ini");
  ASSERT_TRUE(common::WriteFileAtomically(phone / "phone.ini",
                                          ini + "[faults]\nunplug_on_fsac=2\n"));  // at the first write
  const fs::path table = dir_ / "new.bin";
  ASSERT_TRUE(common::WriteFileAtomically(table, testsupport::Pattern(1000, 77)));
  // No type stored: the program finds it, and the command it prints must name it.
  CliRun run = Cli(phone, {"--wait", "2", "put", "gain", table.string()});
  ASSERT_EQ(run.status, 1) << run.err;
  // The interrupted write has already changed the phone's table.
  ASSERT_NE(Bytes(gain), old);
  const size_t keptAt = run.err.find("Its old bytes are kept in ");
  ASSERT_NE(keptAt, std::string::npos) << run.err;
  // The rescue path runs from the end of the marker to the next ';'.
  const size_t from = keptAt + std::string("Its old bytes are kept in ").size();
  const fs::path copy = run.err.substr(from, run.err.find(';', from) - from);
  EXPECT_EQ(copy.parent_path(), home_ / "Backups");
  EXPECT_EQ(Bytes(copy), old);
  EXPECT_NE(run.err.find("once the phone is back, with: "), std::string::npos) << run.err;
  // The phone went away: said so, with what it may hold, not "no phone attached" alone.
  EXPECT_NE(run.err.find("The phone went away during the write ("), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("The phone may now hold the old gain table, the new one, a part of it, or none"),
            std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("damaged or not at all"), std::string::npos) << run.err;

  // The next run, whatever its command, names the copy and how to put it back.
  ASSERT_TRUE(common::WriteFileAtomically(phone / "phone.ini", ini));
  // With the faults gone from phone.ini, any command of the next run announces the copy, and the
  // printed command can reach the phone.
  run = Cli({"preset", "list"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("A rescue copy of phone data is left from an earlier run:"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(copy.string() + ": the gain table (/a/gain_table.bin) as it was on "),
            std::string::npos) << run.err;
  const std::string marker = "put it back with: ";
  const size_t at = run.err.find(marker);
  ASSERT_NE(at, std::string::npos) << run.err;
  // The command runs to the end of its line.
  const std::string command = run.err.substr(at + marker.size(), run.err.find('\n', at) - at - marker.size());
  // The type found by the failed run must appear in the printed command.
  EXPECT_NE(command.find("--type 2 put gain"), std::string::npos) << command;

  // As printed, in a shell.
  const int raw = std::system((command + " > /dev/null 2> " + Quoted((dir_ / "put.err").string())).c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0) << Slurp(dir_ / "put.err");
  EXPECT_EQ(Bytes(gain), old);
  run = Cli({"preset", "list"});
  EXPECT_EQ(run.err.find("rescue cop"), std::string::npos) << run.err;
  // Once put back, the copy no longer exists under its old name and is not announced again.
  EXPECT_FALSE(fs::exists(copy));
  bool kept = false;
  // Backups must still hold a file whose name contains -put-back- and whose bytes are the old
  // table.
  for (const auto& e : fs::directory_iterator(home_ / "Backups"))
    kept |= e.path().filename().string().find("-put-back-") != std::string::npos &&
            Bytes(e.path()) == old;
  EXPECT_TRUE(kept) << "the copy put back is still there, marked";
}

}  // namespace
