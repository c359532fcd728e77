#include "brasspane/settings/catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/files.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("catalogue_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(std::string_view text) {
    ASSERT_TRUE(common::WriteFileAtomically(dir_ / kCatalogueFileName, text));
  }
  fs::path dir_;
};

TEST_F(CatalogueTest, CommentsKeepIndicesAndEmptyLineEndsIt) {
  std::string text;
  for (int i = 0; i <= 60; ++i) {
    if (i == 4) text += "# comment between 3 and 4\r\n";
    text += "text " + std::to_string(i) + "\r\n";
    if (i == 50) text += "\r\n";
  }
  Write(text);
  MessageCatalogue c;
  ASSERT_EQ(c.LoadMessageCatalogue(dir_), 0);
  EXPECT_EQ(c.MessageText(3), "text 3");
  EXPECT_EQ(c.MessageText(4), "text 4");
  EXPECT_EQ(c.MessageText(50), "text 50");
  EXPECT_EQ(c.MessageText(51), "");  // unreachable after the empty line
  EXPECT_EQ(c.MessageText(-1), "");
}

TEST_F(CatalogueTest, FileWithoutLineFeedsLoadsEmpty) {
  Write("one single line");
  MessageCatalogue c;
  EXPECT_EQ(c.LoadMessageCatalogue(dir_), 0);
  EXPECT_EQ(c.Count(), 0u);
  EXPECT_EQ(c.MessageText(0), "");
}

TEST_F(CatalogueTest, MissingFileFails) {
  MessageCatalogue c;
  EXPECT_EQ(c.LoadMessageCatalogue(dir_), -1);
  // A folder in its place fails the same way, at once and without throwing.
  std::filesystem::create_directories(dir_ / kCatalogueFileName);
  EXPECT_EQ(c.LoadMessageCatalogue(dir_), -1);
  EXPECT_EQ(c.Count(), 0u);
}

// The shipped catalogue provides every entry the program uses, with the roles it needs.
TEST(ShippedCatalogue, HasEntries0To134) {
  MessageCatalogue c;
  ASSERT_EQ(c.LoadMessageCatalogue(fs::path(P2K_SOURCE_DIR) / "brasspane/resources"),
            0);
  EXPECT_EQ(c.Count(), 135u);
  for (int i = 0; i <= 134; ++i) EXPECT_FALSE(c.MessageText(i).empty()) << i;
  // Volume slot texts begin with "/" and the letter; the filler does not.
  EXPECT_EQ(c.MessageText(116).substr(0, 2), "/a");
  EXPECT_EQ(c.MessageText(117).substr(0, 2), "/b");
  EXPECT_NE(c.MessageText(121).front(), '/');
  EXPECT_EQ(c.MessageText(90), "Re-Read");
  EXPECT_EQ(c.MessageText(95), "SeemFunc");
}

}  // namespace
}  // namespace brasspane
