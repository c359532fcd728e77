// brasspane-cli against copies of the example phones.
#include "brasspane/app/cli.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "common/files.h"
#include "tests/support/brasspane_cli.h"
#include "tests/support/phone_rig.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

using Result = testsupport::CliResult;

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = testsupport::MakeBrasspaneHome(dir_.path());
    fs::copy_file(testsupport::SourceDir() / "examples/brasspane-home/Seem.lst", home_ / "Seem.lst");
    v3i_ = testsupport::CopyExamplePhone("v3i", dir_.path());
    v3x_ = testsupport::CopyExamplePhone("v3x", dir_.path());
  }
  Result Run(const fs::path& phone, const std::vector<std::string>& args) {
    return testsupport::RunCli(home_, phone, args);
  }
  TempDir dir_;
  fs::path home_, v3i_, v3x_;
};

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
  for (const fs::path& phone : {v3i_, v3x_}) {
    for (size_t size : {0, 1000, 1024, 2048, 2500, 100000}) {
      const auto data = testsupport::Pattern(size, static_cast<uint32_t>(size + 1));
      const fs::path local = dir_ / ("in_" + std::to_string(size));
      common::WriteFileAtomically(local, data);
      const std::string phonePath = "/a/mobile/rt" + std::to_string(size) + ".bin";
      Result r = Run(phone, {"put", local.string(), phonePath});
      ASSERT_EQ(r.code, 0) << size << r.err;
      const fs::path back = dir_ / ("out_" + std::to_string(size));
      r = Run(phone, {"get", phonePath, back.string()});
      ASSERT_EQ(r.code, 0) << size << r.err;
      EXPECT_EQ(*common::ReadWholeFile(back), data) << phone << " " << size;
    }
  }
}

TEST_F(CliTest, FileCommands) {
  ASSERT_EQ(Run(v3i_, {"mkdir", "/a/new"}).code, 0);
  EXPECT_TRUE(fs::is_directory(v3i_ / "volumes/a/new"));
  const fs::path local = dir_ / "x.txt";
  common::WriteFileAtomically(local, std::string_view("hello"));
  ASSERT_EQ(Run(v3i_, {"put", local.string(), "/a/new/x.txt"}).code, 0);
  ASSERT_EQ(Run(v3i_, {"attr", "/a/new/x.txt", "0025"}).code, 0);
  Result r = Run(v3i_, {"ls", "/a/new/"});
  EXPECT_EQ(r.out, "x.txt\t5\t07    0025\n");
  EXPECT_EQ(Run(v3i_, {"rm", "/a/new/x.txt"}).code, 1);  // read-only now
  ASSERT_EQ(Run(v3i_, {"attr", "/a/new/x.txt", "4"}).code, 0);
  ASSERT_EQ(Run(v3i_, {"rm", "/a/new/x.txt"}).code, 0);
  EXPECT_FALSE(fs::exists(v3i_ / "volumes/a/new/x.txt"));
  ASSERT_EQ(Run(v3i_, {"rmdir", "/a/new"}).code, 0);
  EXPECT_FALSE(fs::exists(v3i_ / "volumes/a/new"));
}

TEST_F(CliTest, SeemRecords) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_.path());
  Result r = Run(v3i_, {"seem-get", "32", "1"});
  fs::current_path(cwd);
  ASSERT_EQ(r.code, 0) << r.err;
  const auto record = *common::ReadWholeFile(dir_ / "0032_0001.seem");
  EXPECT_EQ(record, *common::ReadWholeFile(v3i_ / "seems/0032_0001.seem"));
  // A longer file is cut to the record's length; a shorter one keeps the record's own bytes.
  std::vector<uint8_t> longer(40, 0xAA);
  const fs::path file = dir_ / "0032_0001.seem";
  common::WriteFileAtomically(file, longer);
  ASSERT_EQ(Run(v3i_, {"seem-put", file.string()}).code, 0);
  auto stored = *common::ReadWholeFile(v3i_ / "seems/0032_0001.seem");
  EXPECT_EQ(stored, std::vector<uint8_t>(record.size(), 0xAA));
  common::WriteFileAtomically(file, std::vector<uint8_t>(3, 0x11));
  ASSERT_EQ(Run(v3i_, {"seem-put", file.string()}).code, 0);
  stored = *common::ReadWholeFile(v3i_ / "seems/0032_0001.seem");
  EXPECT_EQ(stored[2], 0x11);
  EXPECT_EQ(stored[3], 0xAA);
  EXPECT_EQ(stored.size(), record.size());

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
  Result r = Run(v3i_, {"get", "/a/nothing.bin", local.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("no such file"), std::string::npos);
  // The phone goes away in the middle of the read.
  std::ofstream(v3i_ / "phone.ini", std::ios::app) << "[faults]\nunplug_on_fsac=1\nunplug_on_fsac_count=2\n";
  r = Run(v3i_, {"get", "/a/param_table.bin", local.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(*common::ReadWholeFile(local), std::vector<uint8_t>({'o', 'l', 'd', ' ', 'c', 'o',
                                                                 'n', 't', 'e', 'n', 't'}));
  EXPECT_NE(r.err.find("unchanged"), std::string::npos);
}

TEST_F(CliTest, UsageErrors) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, {"frobnicate"}, {"get"}, {"info", "extra"}, {"--bogus", "info"},
        {"--wait", "x", "info"}, {"attr", "/a/x", "zz"}, {"seem-get", "12345", "1"}}) {
    Result r = Run(v3i_, args);
    EXPECT_EQ(r.code, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
  }
  std::ostringstream out, err;
  EXPECT_EQ(RunBrasspaneCli({"--device", "bluetooth", "info"}, out, err), 2);
}

TEST_F(CliTest, PacketLogAndRestart) {
  const fs::path log = dir_ / "packets.log";
  Result r = Run(v3i_, {"--packet-log", log.string(), "restart"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto text = *common::ReadWholeFile(log);
  const std::string s(text.begin(), text.end());
  EXPECT_NE(s.find("41020000"), std::string::npos);  // a request frame
  EXPECT_NE(s.find("-------------\r\n"), std::string::npos);
}

TEST_F(CliTest, DiscoversTheSeemsOfThePhone) {
  Result r = Run(v3i_, {"discover-seems"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "0004\n0032\n0033\n0051\n0078\n010E\n0117\n02D2\n02D3\n");
  const auto list = *common::ReadWholeFile(home_ / "Seem.lst");
  EXPECT_EQ(std::string(list.begin(), list.end()).substr(0, 12), "0004\r\n0032\r\n");
  const fs::path other = dir_ / "other.lst";
  ASSERT_EQ(Run(v3x_, {"discover-seems", other.string()}).code, 0);
  EXPECT_TRUE(fs::exists(other));
}

}  // namespace
}  // namespace brasspane
