#include "common/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace common {
namespace {

TEST(Files, AtomicWriteReplacesWholeAndKeepsMode) {
  auto dir = std::filesystem::temp_directory_path() / "files_test_atomic";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto file = dir / "x.bin";
  ASSERT_TRUE(WriteFileAtomically(file, std::string_view("first version, long")));
  ::chmod(file.c_str(), 0600);
  ASSERT_TRUE(WriteFileAtomically(file, std::string_view("second")));
  auto back = ReadWholeFile(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::string(back->begin(), back->end()), "second");
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  std::filesystem::remove_all(dir);
}

TEST(Files, ReadRefusesMissingFoldersAndOversizedFiles) {
  std::string error;
  EXPECT_FALSE(ReadWholeFile("/nonexistent/x", SIZE_MAX, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(ReadWholeFile(std::filesystem::temp_directory_path()));
  auto dir = std::filesystem::temp_directory_path() / "files_test_big";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(WriteFileAtomically(dir / "b", std::string(100, 'x')));
  EXPECT_FALSE(ReadWholeFile(dir / "b", 99));
  EXPECT_TRUE(ReadWholeFile(dir / "b", 100));
  EXPECT_FALSE(WriteFileAtomically("/nonexistent/dir/file", std::string_view("x"), &error));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace common
