/*
 * Tests for ConfigRecord, a fixed block of kSize bytes that loads from and saves to a file, and
 * for FitWindowRect, which places a stored window rectangle on a screen. DefaultBytes builds the
 * expected default block by hand, so a new record, a failed load or an empty file can be compared
 * with it byte for byte. Each fixture test works in its own temporary folder. Loads copy at most
 * kSize bytes over the current record, leaving the bytes after a short file unchanged. Text
 * accessors never read past the end of their field.
 */
#include "brasspane/settings/config.h"
#include "brasspane/window/layout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include <filesystem>

#include "common/files.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;

// Builds the whole default record. Every byte not set here stays zero from the value-initialised
// array, so the comparison also checks that the record leaves every other byte zero.
std::array<uint8_t, ConfigRecord::kSize> DefaultBytes() {
  std::array<uint8_t, ConfigRecord::kSize> b{};
  // Writes v as a 32-bit little-endian word, low byte first, at off..off+3. For example 624
  // (0x270) becomes 0x70, 0x02, 0x00, 0x00. Offsets such as 0x142 need no alignment because b is a
  // plain byte array.
  auto le = [&](size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  le(0x000, 0xFFFFFFFF);
  le(0x008, 3);
  le(0x00C, 0);
  le(0x010, 624);
  le(0x014, 0);
  le(0x018, 446);
  le(0x01C, 1);
  le(0x02C, 1);
  le(0x030, 1);
  le(0x034, 1);
  // Text is laid down one character at a time with no terminator written, so the zero bytes that
  // follow come from the array's initial value.
  b[0x03C] = '/';
  b[0x03D] = 'a';
  b[0x03E] = '/';
  b[0x03F] = '*';
  b[0x040] = '.';
  b[0x041] = '*';
  le(0x142, 2);
  le(0x146, 2);
  le(0x36C, 8);
  return b;
}

class ConfigTest : public ::testing::Test {
 protected:
  // The folder name carries the process id and the test name, so parallel runs and separate tests
  // each get their own folder. Any leftover from an earlier run is removed before the folder is
  // made again.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("config_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// A new record needs no load to hold the defaults, and its accessors must return the typed values
// encoded in those bytes.
TEST_F(ConfigTest, DefaultsByteForByte) {
  ConfigRecord c;
  EXPECT_EQ(c.Bytes(), DefaultBytes());
  EXPECT_EQ(c.FileListLimit(), -1);
  EXPECT_EQ(c.StoredWindowRect(), (WindowRect{0, 624, 0, 446}));
  EXPECT_EQ(c.VolumePrefix(), "/a");
  EXPECT_EQ(c.FilenameFilter(), "/*.*");
  EXPECT_EQ(c.IfIndex(), 8);
  EXPECT_EQ(c.ListBatchSize(), 3);
}

// A 100-byte file of 0x07 replaces only the first 100 bytes of the record. Saving always writes
// the full kSize bytes, so the file grows from 100 to kSize.
TEST_F(ConfigTest, ShortFileReplacesOnlyItsBytes) {
  std::vector<uint8_t> file(100, 0x07);
  ASSERT_TRUE(common::WriteFileAtomically(dir_ / ".config", file));
  ConfigRecord c;
  ASSERT_EQ(c.LoadConfig(dir_ / ".config"), ConfigRecord::LoadResult::Loaded);
  auto expected = DefaultBytes();
  // The expected block is the defaults with only the file's 100 bytes overwritten.
  std::fill(expected.begin(), expected.begin() + 100, uint8_t{7});
  EXPECT_EQ(c.Bytes(), expected);
  ASSERT_TRUE(c.SaveConfig(dir_ / ".config"));
  EXPECT_EQ(fs::file_size(dir_ / ".config"), ConfigRecord::kSize);
}

// Checks that FitWindowRect keeps at least 320 by 240 and moves the window back onto a 1024 by 768
// screen.
TEST(WindowRectFit, AnyStoredNumbersGiveAWindowOnTheScreen) {
  const WindowRect screen{0, 1024, 0, 768};
  struct Case {
    WindowRect stored, fitted;
  };
  // Worked cases: {900,1524,700,1146} is 624 by 446, so pushing it against the right and bottom
  // edges gives left 1024-624=400 and top 768-446=322. {10,5,10,20} has width -5 and height 10, so
  // both are raised to the minimum: right 10+320=330 and bottom 10+240=250.
  // {INT32_MAX,INT32_MIN,7,7} also gets width 320, and it is pulled back so its left edge is
  // 1024-320=704.
  const Case cases[] = {
      {{0, 624, 0, 446}, {0, 624, 0, 446}},                // the default stays
      {{100, 724, 50, 496}, {100, 724, 50, 496}},          // on the screen: unchanged
      {{900, 1524, 700, 1146}, {400, 1024, 322, 768}},     // hanging off: moved back
      {{-500, 124, -300, 146}, {0, 624, 0, 446}},
      {{10, 5, 10, 20}, {10, 330, 10, 250}},               // too small: the minimum
      {{INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX}, {0, 1024, 0, 768}},  // no overflow
      {{INT32_MAX, INT32_MIN, 7, 7}, {704, 1024, 7, 247}},
  };
  for (const Case& c : cases) {
    // The stored edges are passed as left, right, top, bottom. The screen is passed as origin plus
    // width and height, and the last argument is the minimum size.
    const ScreenRect fit = FitWindowRect(c.stored.left, c.stored.right, c.stored.top, c.stored.bottom,
                                         {screen.left, screen.top, screen.right - screen.left,
                                          screen.bottom - screen.top},
                                         {320, 240});
    // The ScreenRect (origin plus size) is turned back into edges so it can be compared with the
    // expected WindowRect.
    const WindowRect r{fit.x, fit.x + fit.width, fit.y, fit.y + fit.height};
    EXPECT_EQ(r, c.fitted) << c.stored.left << "," << c.stored.right << "," << c.stored.top << ","
                           << c.stored.bottom << " -> " << r.left << "," << r.right << "," << r.top
                           << "," << r.bottom;
  }
}

// Neither a folder nor a FIFO counts as a config. The failed loads leave the defaults in place. A
// sparse 3 GiB file of zeros loads, but only its first kSize bytes reach the record.
TEST_F(ConfigTest, AFolderOrFifoIsNoConfigAndAHugeFileIsReadOnlyToTheRecord) {
  fs::create_directories(dir_ / "folder");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  ConfigRecord c;
  EXPECT_EQ(c.LoadConfig(dir_ / "folder"), ConfigRecord::LoadResult::Unreadable);
  // The FIFO has no writer, so a load that opened and read it would block the test instead of
  // returning.
  EXPECT_EQ(c.LoadConfig(dir_ / "fifo"), ConfigRecord::LoadResult::Unreadable);  // no wait
  EXPECT_EQ(c.Bytes(), DefaultBytes());
  { std::ofstream(dir_ / "huge", std::ios::binary); }
  // resize_file extends the file without writing data, so the 3 GiB reads back as zeros without
  // being stored on disk.
  fs::resize_file(dir_ / "huge", uintmax_t{3} << 30);
  EXPECT_EQ(c.LoadConfig(dir_ / "huge"), ConfigRecord::LoadResult::Loaded);
  EXPECT_EQ(c.Bytes(), (std::array<uint8_t, ConfigRecord::kSize>{}));  // its 1163 zero bytes
}

// A 2000-byte file fills the whole record from its start. An empty file counts as Loaded yet
// changes nothing. A path that does not exist returns Missing, which is a separate result from
// Unreadable.
TEST_F(ConfigTest, LongerFileIsReadTo1163BytesAndEmptyFileKeepsDefaults) {
  std::vector<uint8_t> file(2000);
  // The byte at i is (i*7) mod 256, so nearby positions hold different values and any shifted or
  // skipped byte fails the comparison.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(common::WriteFileAtomically(dir_ / ".config", file));
  ConfigRecord c;
  c.LoadConfig(dir_ / ".config");
  // Compares only the record's kSize bytes with the start of the longer file.
  EXPECT_TRUE(std::equal(c.Bytes().begin(), c.Bytes().end(), file.begin()));

  // The empty string_view writes a zero-length file over the earlier one.
  ASSERT_TRUE(common::WriteFileAtomically(dir_ / ".config", std::string_view()));
  ConfigRecord d;
  EXPECT_EQ(d.LoadConfig(dir_ / ".config"), ConfigRecord::LoadResult::Loaded);
  EXPECT_EQ(d.Bytes(), DefaultBytes());
  EXPECT_EQ(d.LoadConfig(dir_ / "missing"), ConfigRecord::LoadResult::Missing);
}

// Sets several fields, saves, and checks that the file is exactly the record's bytes. A second
// record loaded from that file must then match byte for byte and read the same path back.
TEST_F(ConfigTest, RoundTripIsByteIdentical) {
  ConfigRecord c;
  c.SetLeftPath("/home/user/ringtones");
  c.SetComPort("/dev/ttyACM0");
  c.SetIfIndex(1);
  c.SetFavourite("/tmp/fav");
  c.SetStoredWindowRect({10, 700, 20, 500});
  ASSERT_TRUE(c.SaveConfig(dir_ / ".config"));
  auto bytes = common::ReadWholeFile(dir_ / ".config");
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), ConfigRecord::kSize);
  EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), c.Bytes().begin()));
  ConfigRecord d;
  d.LoadConfig(dir_ / ".config");
  EXPECT_EQ(d.Bytes(), c.Bytes());
  EXPECT_EQ(d.LeftPath(), "/home/user/ringtones");
}

// A file with no zero byte must still give texts cut at their field sizes: 20 for ComPort, 260 for
// FilenameFilter and 255 for Favourite.
TEST_F(ConfigTest, UnterminatedTextFieldsStayInsideTheirField) {
  std::vector<uint8_t> file(ConfigRecord::kSize, 'x');  // no terminator anywhere
  ASSERT_TRUE(common::WriteFileAtomically(dir_ / ".config", file));
  ConfigRecord c;
  c.LoadConfig(dir_ / ".config");
  EXPECT_EQ(c.ComPort(), std::string(20, 'x'));
  EXPECT_EQ(c.FilenameFilter().size(), 260u);
  EXPECT_EQ(c.Favourite().size(), 255u);
  // Setting a text longer than its field keeps the terminator.
  c.SetComPort(std::string(50, 'y'));
  // A 20-byte field holds at most 19 characters, so the 50-character text is cut to 19 and the
  // last byte stays the terminator.
  EXPECT_EQ(c.ComPort(), std::string(19, 'y'));
  EXPECT_EQ(c.Bytes()[ConfigRecord::kComPort + 19], 0);
  EXPECT_EQ(c.Bytes()[ConfigRecord::kLeftPath], 'x');  // the next field untouched
}

}  // namespace
}  // namespace brasspane
