// A fresh temporary folder per test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"

namespace orvandel::testing {

// Each test deriving from it gets an empty folder in dir_, made in SetUp and deleted with
// everything in it in TearDown.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps the same test run by two processes at once apart; a '/' in a
    // parameterized test name would make a nested path, so it becomes '_'.
    std::string name = "orvandel_" + std::string(info->test_suite_name()) + "_" + info->name() +
                       "_" + std::to_string(::getpid());
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path p = dir_ / name;
    // Parent folders are made first, so names like "sub/x.bin" work; a failed write only marks the
    // test failed, and the path is still returned.
    std::filesystem::create_directories(p.parent_path());
    EXPECT_TRUE(common::WriteFileAtomically(p, std::span<const uint8_t>(bytes)));
    return p;
  }
  std::filesystem::path Write(const std::string& name, std::string_view text) {
    return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }

  std::filesystem::path dir_;
};

}  // namespace orvandel::testing
