#include "common/files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "common/datafile.h"
#include "tests/common/scratch.h"

namespace common {
namespace {

namespace fs = std::filesystem;

std::string AsText(const std::optional<std::vector<uint8_t>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(none)");
}

TEST(Files, AtomicWriteReplacesWholeAndKeepsMode) {
  Scratch dir("files_test_atomic");
  const fs::path file = dir / "x.bin";
  ASSERT_TRUE(WriteFileAtomically(file, std::string_view("first version, long")));
  ::chmod(file.c_str(), 0600);
  ASSERT_TRUE(WriteFileAtomically(file, std::string_view("second")));
  EXPECT_EQ(AsText(ReadWholeFile(file)), "second");
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
  std::string error;
  EXPECT_FALSE(WriteFileAtomically("/nonexistent/dir/file", std::string_view("x"), &error));
}

TEST(Files, OnlyRegularFilesOfTheirSizeAreRead) {
  Scratch dir("files_test_read");
  ASSERT_TRUE(WriteFileAtomically(dir / "b", std::string(100, 'x')));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directories(dir / "folder");
  { std::ofstream(dir / "sparse", std::ios::binary); }
  fs::resize_file(dir / "sparse", uintmax_t{3} << 30);
  // A socket in the file's place.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = (dir / "sock").string();
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  struct Case {
    fs::path path;
    size_t limit;
    const char* error;  // nullptr: read
  };
  const Case cases[] = {
      {dir / "b", 100, nullptr},
      {dir / "b", 99, "Larger than 99 bytes"},
      {dir / "missing", 100, "No such file or directory"},
      {dir / "folder", 100, "Is a directory"},
      {dir / "fifo", 100, "Is a FIFO, not a file"},  // at once: no writer is waited for
      {dir / "sock", 100, "Is a socket, not a file"},
      {"/dev/zero", 100, "Is a device, not a file"},
      {dir / "sparse", kMaxDataFileBytes, "Larger than 4194304 bytes"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto t0 = std::chrono::steady_clock::now();
    const auto bytes = ReadWholeFile(c.path, c.limit, &error);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << c.path;
    if (!c.error) {
      EXPECT_EQ(AsText(bytes), std::string(100, 'x')) << c.path;
    } else {
      EXPECT_FALSE(bytes) << c.path;
      EXPECT_EQ(error, c.error) << c.path;
    }
  }
  // The head of a file: a longer file is no error, a shorter one gives what it has.
  EXPECT_EQ(ReadFileHead(dir / "b", 10)->size(), 10u);
  EXPECT_EQ(ReadFileHead(dir / "b", 1000)->size(), 100u);
  EXPECT_EQ(ReadFileHead(dir / "sparse", 1163)->size(), 1163u);
  EXPECT_FALSE(ReadFileHead(dir / "fifo", 10));
  // The data-file reader goes through the same door.
  LineIndexedData data;
  std::string error;
  EXPECT_FALSE(data.Load(dir / "folder", kMaxDataFileBytes, &error));
  EXPECT_EQ(error, "Is a directory");
  EXPECT_EQ(data.Count(), 0u);
  ::close(sock);
}

// A whole-file write replaces regular files only: through a link it reaches the link's target
// (the link stays), and a FIFO, a device, a folder or a dangling link is refused and left as it
// was. A device node of the test's own is made where the machine lets us (root); a link to
// /dev/null stands for a device everywhere.
TEST(Files, AtomicWriteReplacesOnlyRegularFiles) {
  Scratch dir("files_test_targets");
  ASSERT_TRUE(WriteFileAtomically(dir / "target.bin", std::string_view("old")));
  fs::create_directories(dir / "sub");
  fs::create_symlink("target.bin", dir / "link");
  fs::create_symlink(dir / "link", dir / "sub/chain");  // a link to a link
  fs::create_symlink("/dev/null", dir / "devlink");
  fs::create_symlink("nowhere.bin", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const bool ownDevice = ::mknod((dir / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;

  struct Case {
    fs::path path;
    const char* error;  // nullptr: written through to target.bin
  };
  std::vector<Case> cases = {
      {dir / "link", nullptr},
      {dir / "sub/chain", nullptr},
      {dir / "fifo", "Is a FIFO, not a file; it is not replaced"},
      {dir / "devlink", "Is a device, not a file (/dev/null); it is not replaced"},
      {dir / "dangling", "Is a link to a file that does not exist"},
      {dir / "sub", "Is a directory; it is not replaced"},
  };
  if (ownDevice) cases.push_back({dir / "null", "Is a device, not a file; it is not replaced"});
  int version = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const std::string text = "new " + std::to_string(++version);
    std::string error;
    const bool wrote = WriteFileAtomically(c.path, std::string_view(text), &error);
    if (!c.error) {
      ASSERT_TRUE(wrote) << error;
      EXPECT_EQ(AsText(ReadWholeFile(dir / "target.bin")), text);
      EXPECT_TRUE(fs::is_symlink(c.path));
    } else {
      EXPECT_FALSE(wrote);
      EXPECT_EQ(error, c.error);
    }
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_symlink(dir / "devlink"));
  EXPECT_FALSE(fs::exists(dir / "nowhere.bin"));
  if (ownDevice) EXPECT_TRUE(fs::is_character_file(dir / "null"));
  // Nothing but the files made above: no temporary file is left beside any of them.
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) names.insert(e.path().filename());
  std::set<std::string> expected = {"target.bin", "sub", "link", "chain", "devlink", "dangling", "fifo"};
  if (ownDevice) expected.insert("null");
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace common
