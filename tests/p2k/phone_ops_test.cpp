// Phone operations: the requests they send and how they judge the answers.
#include "p2k/phone.h"

#include <gtest/gtest.h>

#include "tests/support/devices.h"
#include "tests/support/phone_rig.h"

namespace p2k {
namespace {

using testsupport::ScriptedPhone;

// Members are built in order of declaration: the transport needs the log, messages and clock above
// it, and the link needs the transport and config.
struct Scripted {
  ManualClock clock;
  LogList log;
  NumberedMessages messages;
  Transport transport{log, messages, clock};
  DefaultLinkConfig config;
  PhoneLink link{transport, config};
  std::shared_ptr<ScriptedPhone> phone = std::make_shared<ScriptedPhone>();
  Scripted() { transport.SetDevice(phone); }
};

// Keeps the last range maximum, the last position and the number of steps.
class CountingProgress : public ProgressSink {
 public:
  void SetRange(int, int max) override { maximum = max; }
  void SetPosition(int p) override { position = p; }
  void Step() override { ++steps; }
  int steps = 0, maximum = 0, position = 0;
};

TEST(PhoneOps, ALastChunkOfOneByteIsReadAsTheLastTwo) {
  // 1025 bytes: a chunk, then a seek one byte back and a read of two (one byte would look like
  // the phone's error answer).
  Scripted s;
  // Three answers: 1024 data bytes, an empty answer for the seek, and the last two bytes.
  s.phone->PushData(std::vector<uint8_t>(1024, 0x33));
  s.phone->Push({});
  s.phone->PushData({0x33, 0x44});
  std::vector<uint8_t> buffer(1035);
  ASSERT_TRUE(s.link.P2kFileRead(buffer, 1025).ok());
  ASSERT_EQ(s.phone->sent.size(), 3u);
  EXPECT_EQ(s.phone->sent[0].Arg32(), 1024u);
  EXPECT_EQ(s.phone->sent[1].Fsac(), kFsacSeek);
  // The seek goes to 1023, and the two-byte read writes bytes 1023 and 1024 of the buffer; byte
  // 1023 gets the same value again.
  EXPECT_EQ(s.phone->sent[1].Arg32(), 1023u);
  EXPECT_EQ(s.phone->sent[2].Arg32(), 2u);
  EXPECT_EQ(buffer[1023], 0x33);
  EXPECT_EQ(buffer[1024], 0x44);
  // A file of one byte cannot be told from an error: refused without a request.
  Scripted one;
  // With a length of 1, the whole file would be a single byte, so the call is refused before
  // anything is sent.
  EXPECT_EQ(one.link.P2kFileRead(buffer, 1), Status(StatusKind::kBadArgument));
  EXPECT_TRUE(one.phone->sent.empty());
}

TEST(PhoneOps, ReadChunksFollowTheFileLength) {
  struct Case { size_t length; std::vector<uint32_t> requests; };
  // When the length is a whole multiple of 1024, a last read of 0 bytes follows, as in 2048 and
  // 1024. Otherwise the last chunk is the rest: 2500 - 2048 = 452.
  for (const Case& c : {Case{2048, {1024, 1024, 0}}, Case{1000, {1000}}, Case{2500, {1024, 1024, 452}},
                        Case{1024, {1024, 0}}}) {
    Scripted s;
    for (uint32_t r : c.requests) s.phone->PushData(std::vector<uint8_t>(r, 0x33));
    std::vector<uint8_t> buffer(c.length + 10);
    EXPECT_TRUE(s.link.P2kFileRead(buffer, c.length).ok()) << c.length;
    std::vector<uint32_t> asked;
    for (const auto& cmd : s.phone->sent) asked.push_back(cmd.Arg32());
    EXPECT_EQ(asked, c.requests) << c.length;
  }
}

TEST(PhoneOps, StatusNamesSayWhatHappened) {
  EXPECT_EQ(StatusText(Status::Refused(0x81)), "refused by the phone (status 0x81)");
  EXPECT_EQ(StatusText(Status(StatusKind::kGone)), "the phone went away");
  EXPECT_EQ(StatusOfRequest(RequestResult::Gone), Status(StatusKind::kGone));
  EXPECT_EQ(StatusOfRequest(RequestResult::TimedOut), Status(StatusKind::kTimedOut));
  EXPECT_EQ(StatusOfRequest(RequestResult::Failed), Status(StatusKind::kDeviceError));
}

TEST(PhoneOps, ReadFailures) {
  {  // a one-byte answer is the phone's error
    Scripted s;
    s.phone->PushData({0x01});
    std::vector<uint8_t> b(20);
    // A single-byte answer becomes a refusal that carries that byte as its status.
    EXPECT_EQ(s.link.P2kFileRead(b, 10), Status::Refused(0x01));
  }
  {  // a one-byte answer to a larger chunk is the phone's error at once
    Scripted s;
    s.phone->PushData({0x02});
    std::vector<uint8_t> b(20);
    EXPECT_EQ(s.link.P2kFileRead(b, 10), Status::Refused(0x02));
    // Only one request goes out; there is no retry after the refusal.
    EXPECT_EQ(s.phone->sent.size(), 1u);
  }
  {  // length 0 sends nothing
    Scripted s;
    std::vector<uint8_t> b(20);
    EXPECT_EQ(s.link.P2kFileRead(b, 0), Status(StatusKind::kBadArgument));
    EXPECT_TRUE(s.phone->sent.empty());
  }
  {  // the file ends early: never taken as the whole file
    Scripted s;
    s.phone->PushData(std::vector<uint8_t>(1024, 1));
    s.phone->PushData(std::vector<uint8_t>(500, 1));
    std::vector<uint8_t> b(2500);
    // After 1024 + 500 bytes, 976 of the 2500 are still missing, so the read is called malformed.
    EXPECT_EQ(s.link.P2kFileRead(b, 2500), Status(StatusKind::kMalformed));
  }
  {  // more than asked for never overruns the buffer
    Scripted s;
    s.phone->PushData(std::vector<uint8_t>(900, 1));
    std::vector<uint8_t> b(100);
    // 900 bytes answer a 100-byte read. The call fails as malformed without writing past the
    // 100-byte buffer.
    EXPECT_EQ(s.link.P2kFileRead(b, 100), Status(StatusKind::kMalformed));
  }
}

TEST(PhoneOps, WriteChunksAndAcknowledgements) {
  Scripted s;
  CountingProgress progress;
  s.link.SetProgress(&progress);
  // The answers {6}, an empty one and {6, 0} are all taken as success for the three chunks.
  s.phone->PushData({6});
  s.phone->PushData({});
  s.phone->PushData({6, 0});
  const auto data = testsupport::Pattern(2500);
  EXPECT_TRUE(s.link.P2kFileWrite(data).ok());
  ASSERT_EQ(s.phone->sent.size(), 3u);
  EXPECT_EQ(s.phone->sent[0].Arg32(), 1024u);
  EXPECT_EQ(s.phone->sent[2].Arg32(), 452u);
  // Each write payload is an 8-byte header followed by the data; the last chunk is data[2048,
  // 2500).
  EXPECT_EQ(s.phone->sent[2].payload.size(), 8u + 452u);
  // Progress steps once per chunk sent.
  EXPECT_EQ(progress.steps, 3);
  EXPECT_TRUE(std::equal(data.begin() + 2048, data.end(), s.phone->sent[2].payload.begin() + 8));

  Scripted refused;
  refused.phone->PushData({0});
  // A one-byte answer of 0 is still a refusal, and the write stops after the first chunk.
  EXPECT_EQ(refused.link.P2kFileWrite(data), Status::Refused(0));
  EXPECT_EQ(refused.phone->sent.size(), 1u);

  Scripted empty;
  // An empty write sends nothing and succeeds.
  EXPECT_TRUE(empty.link.P2kFileWrite({}).ok());
  EXPECT_TRUE(empty.phone->sent.empty());
}

TEST(PhoneOps, SeekCloseDeleteAnswerRule) {
  struct Case { std::vector<uint8_t> answer; bool done; Status result; };
  // For close, seek and delete, an empty answer succeeds and a single byte is a refusal with that
  // byte. With two bytes, a non-zero first byte is a refusal and a zero first byte is success.
  for (const Case& c : {Case{{}, true, Status::Ok()}, Case{{1}, false, Status::Refused(1)},
                        Case{{0}, false, Status::Refused(0)}, Case{{1, 0}, false, Status::Refused(1)},
                        Case{{0, 1}, false, Status::Ok()}}) {
    Scripted s;
    for (int i = 0; i < 3; ++i) {
      if (c.done) s.phone->Push({});
      else s.phone->PushData(c.answer);
    }
    EXPECT_EQ(s.link.P2kFileClose(), c.result);
    EXPECT_EQ(s.link.P2kFileSeek(0, 0), c.result);
    EXPECT_EQ(s.link.P2kFileDelete("/a/x"), c.result);
  }
}

TEST(PhoneOps, SearchFirstRequestForms) {
  // Reads big-endian 16-bit units from offset `from` to the payload's end.
  auto units = [](const std::vector<uint8_t>& p, size_t from) {
    std::u16string u;
    for (size_t i = from; i + 1 < p.size(); i += 2) u += static_cast<char16_t>(GetBe16(&p[i]));
    return u;
  };
  Scripted s;
  s.config.letter = 'b';
  s.config.useFilter = true;
  s.config.filter = "/*.mp3";
  s.phone->PushData({0, 5, 0, 0});
  auto count = s.link.P2kSearchFirst(s.config.SearchPattern(), false);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 5u);
  ASSERT_EQ(s.phone->sent.size(), 1u);
  EXPECT_EQ(s.phone->sent[0].Fsac(), kFsacSearchFirst);
  // With the filter on, the pattern is "/", the letter, "/", the unit 0xFFFE and the filter
  // without its leading slash, ended by a zero unit.
  EXPECT_EQ(units(s.phone->sent[0].payload, 4), u"/b/\xFFFE*.mp3" + std::u16string(1, u'\0'));

  s.config.useFilter = false;
  s.phone->PushData({0xFF, 0xFF});
  // With the filter off, the pattern argument is unused and "*" follows the 0xFFFE unit; the
  // payload is 256 bytes.
  EXPECT_FALSE(s.link.P2kSearchFirst("ignored", false));
  ASSERT_EQ(s.phone->sent[1].payload.size(), 256u);
  EXPECT_EQ(units(s.phone->sent[1].payload, 4).substr(0, 5), u"/b/\xFFFE*");
  EXPECT_EQ(s.log.Lines().back(), "message 34");
  // Besides the 0xFFFF answer, a zero count and a one-byte answer also fail.
  for (auto answer : {std::vector<uint8_t>{0, 0}, std::vector<uint8_t>{7}}) {
    s.phone->PushData(answer);
    EXPECT_FALSE(s.link.P2kSearchFirst("x", false));
  }
}

TEST(PhoneOps, SeemWriteLimits) {
  Scripted s;
  EXPECT_EQ(s.link.P2kSeemWrite(0x32, 1, 0, 0, {}), Status(StatusKind::kBadArgument));
  EXPECT_TRUE(s.phone->sent.empty());
  // 10001 bytes clamp to 10000, which still does not fit one request.
  const auto big = testsupport::Pattern(10001);
  // Clamped to 10000 bytes, the data is still refused before any request is sent.
  EXPECT_EQ(s.link.P2kSeemWrite(0x32, 1, 0, big.size(), big), Status(StatusKind::kBadArgument));
  EXPECT_TRUE(s.phone->sent.empty());
  s.phone->PushData({0x02});
  const auto small = testsupport::Pattern(6);
  EXPECT_EQ(s.link.P2kSeemWrite(0x32, 1, 0, 6, small), Status::Refused(0x02));
  EXPECT_EQ(s.log.Lines().back(), "00000002H");  // the phone's status byte, for people
  ASSERT_EQ(s.phone->sent.size(), 1u);
  // The payload holds four big-endian 16-bit values (0x32, 1, 0, 6) and then the 6 data bytes.
  EXPECT_EQ(s.phone->sent[0].payload,
            (std::vector<uint8_t>{0, 0x32, 0, 1, 0, 0, 0, 6, small[0], small[1], small[2],
                                  small[3], small[4], small[5]}));
}

TEST(PhoneOps, VolumeNamesAndModelText) {
  const std::vector<uint8_t> volumes = {0, '/', 0, 'a', 0xFF, 0xFE, 0, '/', 0, 'b', 0xFF, 0xFE,
                                        0, '/', 0, 'c', 0, 0, 0, 'x'};
  // Names are UTF-16BE units split by 0xFFFE, and a zero unit ends the list, so the 'x' after it
  // is dropped.
  EXPECT_EQ(VolumeNamesForDisplay(volumes), "/a /b /c");
  // Runs of spaces are collapsed, so no empty name appears.
  EXPECT_EQ(VolumeList("/a /b  /c"), (std::vector<std::string>{"/a", "/b", "/c"}));
  const std::vector<uint8_t> seem = {0, 1, 'V', 0, '3', 0, 'i', 0, 0, 0xFF, 'z', 0};
  // The text starts after two leading bytes and stops at its first zero character, so 'z' is never
  // reached; an answer too short for that gives "".
  EXPECT_EQ(ModelFromSeemAnswer(seem), "V3i");
  EXPECT_EQ(ModelFromSeemAnswer(std::vector<uint8_t>{0}), "");
}

}  // namespace
}  // namespace p2k
