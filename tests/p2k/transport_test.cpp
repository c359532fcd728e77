// The transport against scripted and virtual phones: polling, judgement, failures and the log.
#include "p2k/transport.h"

#include <gtest/gtest.h>

#include "common/files.h"
#include "p2k/phone.h"
#include "tests/support/devices.h"
#include "tests/support/phone_rig.h"

namespace p2k {
namespace {

using testsupport::ScriptedPhone;

struct ScriptedRig {
  ManualClock clock;
  LogList log;
  NumberedMessages messages;
  Transport transport{log, messages, clock};
  std::shared_ptr<ScriptedPhone> phone = std::make_shared<ScriptedPhone>();
  ScriptedRig() { transport.SetDevice(phone); }
  // Sends one kCmdFsac request with a 4-byte payload. It gives back the length the transport left
  // and keeps the answer in `last`.
  Status Exchange(size_t* len = nullptr) {
    AnswerBuffer answer{};
    // The preset 77 shows whether the transport wrote a length at all.
    size_t n = 77;
    const uint8_t payload[4] = {0, 0, 0, 4};
    const Status rc = transport.P2kExchange(kCmdFsac, payload, answer, n);
    if (len) *len = n;
    last = answer;
    return rc;
  }
  AnswerBuffer last{};
  std::vector<std::string> Lines() const { return log.Lines(); }
};

TEST(Transport, JudgesAnswers) {
  struct Case {
    const char* name;
    ScriptedPhone::Reply reply;
    Status result;
    size_t length;  // 77 = left as preset
    std::vector<std::string> log;
  };
  // The refusal class goes into the high nibble of the status: 9 becomes 0x90. A done answer with
  // no data leaves the length at 77.
  const std::vector<Case> cases = {
      {"data", {ScriptedPhone::Reply::Data, {1, 2, 3}, 0}, Status::Ok(), 3, {}},
      {"done without data", {ScriptedPhone::Reply::Done, {}, 0}, Status::Ok(), 77, {}},
      {"refused class 9", {ScriptedPhone::Reply::Refused, {}, 9}, Status::Refused(0x90), 77,
       {"message 9"}},
      {"refused class 0", {ScriptedPhone::Reply::Refused, {}, 0}, Status::Refused(0x00), 77,
       {"message 0"}},
      {"foreign sequence", {ScriptedPhone::Reply::WrongSequence, {1}, 0},
       Status(StatusKind::kMalformed), 77, {"message 26"}},
  };
  for (const auto& c : cases) {
    ScriptedRig rig;
    rig.phone->Push(c.reply);
    size_t len = 0;
    EXPECT_EQ(rig.Exchange(&len), c.result) << c.name;
    EXPECT_EQ(len, c.length) << c.name;
    EXPECT_EQ(rig.Lines(), c.log) << c.name;
  }
}

TEST(Transport, KeepsPollingUntilTheAnswerIsQueued) {
  ScriptedRig rig;
  rig.phone->PushData({9});
  // The clock is advanced only by the transport, so the answer becomes ready once 39000 ms have
  // passed.
  rig.phone->readyWhen = [&] { return rig.clock.NowMs() >= 39000; };
  EXPECT_TRUE(rig.Exchange().ok());
  // Polling keeps going until the answer is ready, which is still inside the 40-second limit, and
  // nothing is logged.
  EXPECT_GE(rig.phone->polls, 39000);
  EXPECT_TRUE(rig.Lines().empty());
}

TEST(Transport, GivesUpAfterFortySecondsWithoutAnswer) {
  ScriptedRig rig;
  rig.phone->Push({ScriptedPhone::Reply::NoAnswer, {}, 0});
  EXPECT_EQ(rig.Exchange(), Status(StatusKind::kTimedOut));
  // The time given up at lies within 100 ms past 40000 ms.
  EXPECT_GE(rig.clock.NowMs(), 40000);
  EXPECT_LT(rig.clock.NowMs(), 40100);
  EXPECT_EQ(rig.Lines(), std::vector<std::string>{"message 25"});
}

TEST(Transport, FourByteReadLeavesThePollFrameNotReady) {
  ScriptedRig rig;
  rig.phone->PushData({1});
  // Although the phone says it is ready, a poll that returns only the driver's 4 bytes never
  // counts as an answer, so the exchange times out.
  rig.phone->pollReturnBytes = 4;  // only the driver's bytes
  rig.phone->readyWhen = [] { return true; };
  EXPECT_EQ(rig.Exchange(), Status(StatusKind::kTimedOut));
  EXPECT_EQ(rig.Lines().back(), "message 25");
}

TEST(Transport, UnpluggedDeviceFailsAtOnce) {
  ScriptedRig rig;
  rig.phone->gone = true;
  // An unplugged device fails before any poll and without advancing the clock. Two messages are
  // logged, 31 and then 24.
  EXPECT_EQ(rig.Exchange(), Status(StatusKind::kGone));
  EXPECT_EQ(rig.Lines(), (std::vector<std::string>{"message 31", "message 24"}));
  EXPECT_EQ(rig.phone->polls, 0);
  EXPECT_EQ(rig.clock.NowMs(), 0);

  // With no device at all, the status is kNoDevice and only message 24 is logged.
  rig.transport.SetDevice(nullptr);
  rig.log.Clear();
  EXPECT_EQ(rig.Exchange(), Status(StatusKind::kNoDevice));
  EXPECT_EQ(rig.Lines(), std::vector<std::string>{"message 24"});
}

TEST(Transport, QuietHidesFailuresUnlessPacketLogging) {
  ScriptedRig rig;
  rig.phone->Push({ScriptedPhone::Reply::Refused, {}, 5});
  rig.log.SetQuiet(true);
  // A quiet log drops the failure line, but the status is still returned; packet logging brings
  // the line back.
  EXPECT_EQ(rig.Exchange(), Status::Refused(0x50));
  EXPECT_TRUE(rig.Lines().empty());
  rig.log.SetPacketLogging(true);
  rig.phone->Push({ScriptedPhone::Reply::Refused, {}, 5});
  EXPECT_EQ(rig.Exchange(), Status::Refused(0x50));
  EXPECT_EQ(rig.Lines().back(), "message 5");
}

TEST(Transport, PacketLogShowsEveryFrame) {
  ScriptedRig rig;
  rig.log.SetPacketLogging(true);
  rig.phone->PushData({0xAB});
  int calls = 0;
  rig.phone->readyWhen = [&] { return ++calls > 1; };  // the first poll is not ready
  ASSERT_TRUE(rig.Exchange().ok());
  const auto lines = rig.Lines();
  // The lines are: the request, a poll that is not ready, a poll that is ready, the data read,
  // then the answer, with messages and separators between them.
  ASSERT_EQ(lines.size(), 11u);
  // request: 4-byte payload -> 22 bytes -> 5 words
  EXPECT_EQ(lines[0], "4102000008000C000001004A0004000000000004H");
  EXPECT_EQ(lines[1], "message 104");
  EXPECT_EQ(lines[2], "-------------");
  // The zeros in this poll line go with the 24-byte poll in the request comment.
  EXPECT_EQ(lines[3], "C100000008000800" + std::string(32, '0') + "H");  // poll, 24 bytes
  EXPECT_EQ(lines[4], "message 105");
  // The second poll is the same frame as the first, sent again after the not-ready answer.
  EXPECT_EQ(lines[5], lines[3]);
  EXPECT_EQ(lines[6], "message 105");
  EXPECT_EQ(lines[7].substr(0, 4), "C101");  // data read
  EXPECT_EQ(lines[8], "message 105");
  // 36 bytes in hex plus the trailing 'H'.
  EXPECT_EQ(lines[9].size(), 36u * 2 + 1);
  EXPECT_EQ(lines[10], "-------------");
}

TEST(Transport, InterfaceNameAndRawRequests) {
  testsupport::TempDir dir;
  // Uses a virtual phone built from a temp folder instead of a scripted one.
  testsupport::PhoneRig rig(testsupport::MakePhone(dir.path(), "standard"));
  rig.transport.SetDevice(rig.phone);
  std::string name;
  ASSERT_TRUE(rig.transport.ReadInterfaceName(name).ok());
  EXPECT_EQ(name, "Motorola Test Command");
  rig.phone->SetInterfaceName("");
  ASSERT_TRUE(rig.transport.ReadInterfaceName(name).ok());
  EXPECT_EQ(name, "");
  std::array<uint8_t, kDriverAnswerMax> out{};
  const uint8_t selector[2] = {0x02, 0x01};
  size_t got = 0;
  ASSERT_TRUE(rig.transport.UsbRequest(kRequestInterfaceName, selector, out, &got).ok());
  // An empty name leaves only the driver's 4-byte count in the raw answer.
  EXPECT_EQ(got, 4u);
  const uint8_t bad[1] = {0};
  // An unknown request code fails, and message 31 is logged.
  EXPECT_FALSE(rig.transport.UsbRequest(0x12345678, bad, out, &got).ok());
  EXPECT_EQ(rig.log.Lines().back(), "message 31");
}

// The text of a file, "" when it cannot be read.
std::string FileText(const std::filesystem::path& file) {
  const auto bytes = common::ReadWholeFile(file);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Ends each line with CRLF, the form the log files take in these tests.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

TEST(LogList, KeepsABoundedNumberOfLinesAndTheOlderOnesInItsFile) {
  testsupport::TempDir dir;
  const auto file = dir / ".log";
  LogList log;
  // What a view that follows the changes shows.
  std::vector<std::string> view;
  // The view mirrors the list only through change events; it must end up equal to Lines().
  log.AddObserver([&](const LogChange& c) {
    switch (c.kind) {
      case LogChange::Appended: view.resize(std::max(view.size(), c.index + 1)); view[c.index] = c.text; break;
      case LogChange::Replaced: view.at(c.index) = c.text; break;
      case LogChange::Trimmed: view.erase(view.begin(), view.begin() + static_cast<std::ptrdiff_t>(c.index)); break;
      case LogChange::Cleared: view.clear(); break;
    }
  });
  log.LogLine("before the bound");
  // The bound of 8 applies after "before the bound" is already logged, and older lines go into
  // `file`.
  log.KeepAtMost(8, file);
  std::vector<std::string> all = {"before the bound"};
  for (int i = 0; i < 30; ++i) {
    log.LogLine("line " + std::to_string(i));
    all.push_back("line " + std::to_string(i));
    EXPECT_LE(log.Count(), 8u) << "after line " << i;
  }
  log.LogReplaceLine("line 29, replaced");
  all.back() = "line 29, replaced";

  // Every line is either in the file (the oldest, in order) or in the list, once.
  EXPECT_EQ(FileText(file) + Joined(log.Lines()), Joined(all));
  // 31 lines in all: whatever is not in the list has gone to the file.
  EXPECT_EQ(log.Spilled() + log.Count(), all.size());
  EXPECT_EQ(view, log.Lines());
  // A whole save writes the spilled lines first; lines spilled after it follow them.
  ASSERT_TRUE(log.SaveLogFile(dir / "saved.log"));
  EXPECT_EQ(FileText(dir / "saved.log"), Joined(all));
  // Saving over the spill file itself leaves the spill file and the list still covering every line
  // once, as the next check shows.
  ASSERT_TRUE(log.SaveLogFile(file));
  for (int i = 30; i < 45; ++i) {
    log.LogLine("line " + std::to_string(i));
    all.push_back("line " + std::to_string(i));
  }
  EXPECT_EQ(FileText(file) + Joined(log.Lines()), Joined(all));
  EXPECT_EQ(view, log.Lines());

  // A file that cannot be written keeps the lines in the list.
  LogList kept;
  // The folder does not exist, so nothing can spill, and the list grows past its bound of 4 to 10.
  kept.KeepAtMost(4, dir / "no such folder" / ".log");
  for (int i = 0; i < 10; ++i) kept.LogLine("kept " + std::to_string(i));
  EXPECT_EQ(kept.Count(), 10u);
  EXPECT_EQ(kept.Spilled(), 0u);
}

TEST(LogList, SaveReplaceAndObservers) {
  testsupport::TempDir dir;
  LogList log;
  // Saving an empty log still creates the file, with 0 bytes.
  ASSERT_TRUE(log.SaveLogFile(dir / ".log"));
  EXPECT_EQ(std::filesystem::file_size(dir / ".log"), 0u);
  std::vector<LogChange> seen;
  int id = log.AddObserver([&](const LogChange& c) { seen.push_back(c); });
  log.LogReplaceLine("first");  // nothing selected: appended
  log.LogLine("a");
  // The replace changes the selected line, "a" at index 1, and sends a Replaced event.
  log.LogReplaceLine("b");
  log.RemoveObserver(id);
  // After RemoveObserver, this line sends no event, so only three events are seen.
  log.LogLine("c");
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"first", "b", "c"}));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].kind, LogChange::Replaced);
  EXPECT_EQ(seen[2].index, 1u);
  ASSERT_TRUE(log.SaveLogFile(dir / ".log"));
  // "first\r\n" is 7 bytes and "b\r\n" and "c\r\n" are 3 each, so the file must be 13 bytes.
  EXPECT_EQ(std::filesystem::file_size(dir / ".log"), std::string("first\r\nb\r\nc\r\n").size());
  // A count of one word shows only the first 4 of the 5 bytes.
  EXPECT_EQ(HexDumpWords(std::vector<uint8_t>{0x41, 0x02, 0x00, 0x00, 0x08}, 1), "41020000H");
}

}  // namespace
}  // namespace p2k
