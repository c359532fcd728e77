/*
 * Checks how LineIndexedData turns raw bytes into numbered entries. Lines starting with "#" take
 * no index, a CR before LF is dropped, and the first empty line or a NUL byte ends the data. Input
 * with no line feed at all gives no entries, yet a final line without a line feed still counts.
 * Each test parses text through FromText and compares Count and Entry; the last two cover a failed
 * Load and copy assignment.
 */
#include "common/datafile.h"

#include <gtest/gtest.h>

#include <fstream>

namespace common {
namespace {

// Reinterprets the text's chars as the uint8_t span that Parse takes, so the tests can write their
// data as string literals.
LineIndexedData FromText(std::string_view text) {
  LineIndexedData d;
  d.Parse(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  return d;
}

TEST(LineIndexedData, CommentsTakeNoIndex) {
  auto d = FromText("zero\none\ntwo\nthree\n# between three and four\nfour\n");
  ASSERT_EQ(d.Count(), 5u);
  EXPECT_EQ(d.Entry(3), "three");
  EXPECT_EQ(d.Entry(4), "four");
}

TEST(LineIndexedData, CrLfAndLfGiveTheSameEntries) {
  auto lf = FromText("a\n#c\nb b \nc\n");
  auto crlf = FromText("a\r\n#c\r\nb b \r\nc\r\n");
  ASSERT_EQ(lf.Count(), crlf.Count());
  for (size_t i = 0; i < lf.Count(); ++i) EXPECT_EQ(lf.Entry(i), crlf.Entry(i));
  EXPECT_EQ(lf.Entry(1), "b b ");  // no trimming
}

TEST(LineIndexedData, FirstEmptyLineEndsTheData) {
  auto d = FromText("a\nb\n\nc\n");
  EXPECT_EQ(d.Count(), 2u);
  // Asking for the index just past the last entry gives an empty string rather than failing: here
  // Count is 2 and Entry(2) is "".
  EXPECT_EQ(d.Entry(2), "");
  // A line holding only a carriage return is empty too.
  EXPECT_EQ(FromText("a\r\n\r\nb\r\n").Count(), 1u);
}

TEST(LineIndexedData, FileWithoutLineFeedsIsEmpty) {
  EXPECT_EQ(FromText("just one line").Count(), 0u);
  EXPECT_EQ(FromText("").Count(), 0u);
}

TEST(LineIndexedData, LastLineWithoutLineFeedCounts) {
  auto d = FromText("a\nb");
  ASSERT_EQ(d.Count(), 2u);
  EXPECT_EQ(d.Entry(1), "b");
}

TEST(LineIndexedData, NulByteEndsTheData) {
  const uint8_t bytes[] = {'a', '\n', 'b', 0, 'c', '\n', 'd', '\n'};
  LineIndexedData d;
  d.Parse(bytes);
  ASSERT_EQ(d.Count(), 2u);
  EXPECT_EQ(d.Entry(1), "b");
}

TEST(LineIndexedData, MissingFileFailsAndLeavesNothing) {
  LineIndexedData d;
  EXPECT_FALSE(d.Load("/nonexistent/file.lst"));
  EXPECT_EQ(d.Count(), 0u);
}

TEST(LineIndexedData, SurvivesCopy) {
  LineIndexedData copy;
  {
    auto d = FromText("x\ny\n");
    copy = d;
  }
  EXPECT_EQ(copy.Entry(1), "y");
}

}  // namespace
}  // namespace common
