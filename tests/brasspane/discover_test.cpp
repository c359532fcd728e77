/*
 * Tests DiscoverSeems, which asks the linked phone for record 1 of every one of 768 seems, writes
 * the numbers it finds to the seem list file in the program folder and reloads the given SeemLists
 * from it. PhoneRig serves a copy of an example phone folder. ExpectedList derives the correct
 * answer from that folder's seems/XXXX_0001.seem files, so the results never depend on a fixed
 * list. ScanProgress records every progress call and the transport's write time-out at each step,
 * which shows that the scan lowers the time-out throughout and restores it afterwards. Each test
 * starts with an old one-entry list, so reloading, or keeping it after a failed write, is visible
 * in SeemCount.
 */
#include "brasspane/seems/discover.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/text.h"
#include "p2k/transport.h"
#include "tests/support/phone_rig.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;
using testsupport::PhoneRig;
using testsupport::TempDir;

// Notes the progress calls and the write time-out in force at each step.
struct ScanProgress : p2k::ProgressSink {
  // Keeps a reference to the transport so each Step can read the time-out in force at that moment.
  explicit ScanProgress(p2k::Transport& t) : transport(t) {}
  void SetRange(int lo, int hi) override { range = {lo, hi}; }
  void SetPosition(int p) override { position = p; }
  // A set collects the time-out values, so a single element means the same time-out held for every
  // step.
  void Step() override {
    ++steps;
    timeouts.insert(transport.StandardWriteTimeout());
  }
  p2k::Transport& transport;
  std::pair<int, int> range{-1, -1};
  int position = -1;
  int steps = 0;
  std::set<int> timeouts;
};

// Returns "<missing>" for an absent file, so a missing list can never equal the expected empty
// text.
std::string ReadText(const fs::path& file) {
  auto bytes = common::ReadWholeFile(file);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

// The seems of a phone folder that have a record 1, as the list should name them.
std::string ExpectedList(const fs::path& phone, std::vector<uint32_t>* numbers) {
  // A set sorts the seem numbers and drops duplicates, so the text lists them in ascending order.
  std::set<uint32_t> seems;
  for (const auto& e : fs::directory_iterator(phone / "seems")) {
    const std::string name = e.path().filename().string();
    // Only names of 4 hex digits plus "_0001.seem" (14 characters) count. For example
    // "0032_0001.seem" gives seem 0x32.
    if (name.size() == 14 && name.substr(4) == "_0001.seem") seems.insert(common::ReadHexText(name.substr(0, 4)));
  }
  std::string text;
  for (uint32_t s : seems) {
    // Each number is written as 4 hex digits followed by CRLF, e.g. 0x32 becomes "0032\r\n", and
    // is also appended to *numbers in the same order.
    text += common::HexDigits(s, 4) + "\r\n";
    numbers->push_back(s);
  }
  return text;
}

class DiscoverSeemsTest : public ::testing::Test {
 protected:
  TempDir dir{"discover"};
  fs::path phoneDir = testsupport::CopyExamplePhone("v3i", dir.path());
  fs::path program = dir.path() / "program";
  PhoneRig rig{phoneDir};
  SeemLists lists;
  void SetUp() override {
    fs::create_directories(program);
    // The old list has a comment line and one entry, so the loaded SeemCount is 1 until a
    // successful scan reloads it.
    ASSERT_TRUE(common::WriteFileAtomically(program / kSeemListFileName, "# old list\nFFFF\n"));
    ASSERT_EQ(lists.LoadSeemList(program), 0);
  }
};

TEST_F(DiscoverSeemsTest, FindsExactlyThePhonesSeemsAndRewritesTheList) {
  rig.Attach();
  ScanProgress progress(rig.transport);
  rig.link.SetProgress(&progress);
  std::vector<uint32_t> expected;
  const std::string expectedText = ExpectedList(phoneDir, &expected);
  ASSERT_FALSE(expected.empty());

  // Runs with the phone attached, so the scan should find exactly the seems that have a record 1.
  const DiscoverResult r = DiscoverSeems(rig.link, program, &lists);

  EXPECT_EQ(r.found, expected);
  EXPECT_TRUE(r.written) << r.error;
  EXPECT_EQ(ReadText(program / kSeemListFileName), expectedText);
  ASSERT_EQ(lists.SeemCount(), expected.size());  // reloaded
  EXPECT_EQ(lists.SeemListEntry(0), common::HexDigits(expected[0], 4));

  // The log: message 125, then one line per seem found.
  const auto lines = rig.log.Lines();
  std::vector<std::string> afterHeader;
  bool header = false;
  // The line is pushed before the header flag is set, so the "message 125" line itself is left out
  // and only the lines after it are collected.
  for (const auto& l : lines) {
    if (header) afterHeader.push_back(l);
    if (l == "message 125") header = true;
  }
  ASSERT_TRUE(header);
  ASSERT_EQ(afterHeader.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(afterHeader[i], common::HexDigits(expected[i], 4));

  EXPECT_EQ(progress.range, std::make_pair(0, 768));
  EXPECT_EQ(progress.position, 0);
  EXPECT_EQ(progress.steps, 768);
  // The transport's normal write time-out is 5000. Every step saw 100, and the 5000 is back once
  // the call returns.
  EXPECT_EQ(progress.timeouts, std::set<int>{100});  // lowered for the whole scan
  EXPECT_EQ(rig.transport.StandardWriteTimeout(), 5000);
  EXPECT_FALSE(rig.log.Quiet());
  rig.link.SetProgress(nullptr);
}

TEST_F(DiscoverSeemsTest, PacketLoggingDoesNotLeakIntoTheList) {
  rig.Attach();
  rig.log.SetPacketLogging(true);  // every exchange is now logged, quiet or not
  std::vector<uint32_t> expected;
  const std::string expectedText = ExpectedList(phoneDir, &expected);
  DiscoverSeems(rig.link, program, &lists);
  EXPECT_EQ(ReadText(program / kSeemListFileName), expectedText);
  EXPECT_EQ(lists.SeemCount(), expected.size());
}

// Without Attach every read fails. The scan still runs all 768 steps, writes an empty list and
// reloads it, and the log gains only the heading line.
TEST_F(DiscoverSeemsTest, WithoutAPhoneWritesAListWithoutNumbers) {
  ScanProgress progress(rig.transport);
  rig.link.SetProgress(&progress);
  const size_t before = rig.log.Count();
  const uint64_t exchanges = rig.transport.ExchangeCount();
  // The exchange count before and after shows that one exchange was made for each seem, including
  // those that failed.
  const DiscoverResult r = DiscoverSeems(rig.link, program, &lists);
  rig.link.SetProgress(nullptr);
  EXPECT_TRUE(r.found.empty());
  EXPECT_TRUE(r.written);
  EXPECT_EQ(ReadText(program / kSeemListFileName), "");
  EXPECT_EQ(lists.SeemCount(), 0u);  // reloaded from the empty list
  // Every seem was asked for and the scan ran to its end, each failure kept quiet: the person
  // sees the scan's heading and not 768 failed reads.
  EXPECT_EQ(rig.transport.ExchangeCount() - exchanges, 768u);
  EXPECT_EQ(progress.steps, 768);
  const auto lines = rig.log.Lines();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
            std::vector<std::string>{"message 125"});
  EXPECT_EQ(rig.transport.StandardWriteTimeout(), 5000);
}

// The program folder does not exist, so the write fails, an error text is returned and the old
// one-entry list stays loaded.
TEST_F(DiscoverSeemsTest, UnwritableFolderKeepsTheOldList) {
  const fs::path missing = dir.path() / "no-such-folder";
  const DiscoverResult r = DiscoverSeems(rig.link, missing, &lists);
  EXPECT_FALSE(r.written);
  EXPECT_FALSE(r.error.empty());
  EXPECT_EQ(lists.SeemCount(), 1u);  // not reloaded
}

}  // namespace
}  // namespace brasspane
