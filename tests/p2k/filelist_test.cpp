/*
 * Checks how PhoneFileList turns directory-listing answers into entries of a fixed stride, and how
 * it edits them later. Answer builds such an answer: a 4-byte header whose first two bytes hold a
 * big-endian count, then one zero-filled record per path of `stride` bytes. Each record has the
 * path at its start, two marker bytes near its end and a big-endian size in its last four bytes.
 * Paths reads the entries back through ForEachEntry, in list order. The tests cover learning the
 * stride, refusing bad answers, and removing, adding and changing single entries.
 */
#include "p2k/filelist.h"

#include <gtest/gtest.h>

#include <cstring>

#include "p2k/codec.h"

namespace p2k {
namespace {

std::vector<uint8_t> Answer(const std::vector<std::string>& paths, size_t stride = kDefaultStride,
                            int announced = -1) {
  // Zero-filling ends each shorter path with a zero byte. Two paths at stride 100 give 4 + 2 * 100
  // = 204 bytes.
  std::vector<uint8_t> out(4 + paths.size() * stride, 0);
  // With a non-negative `announced`, the header can claim a count that the length does not hold;
  // -1 writes the true count.
  PutBe16(out.data(), static_cast<uint16_t>(announced < 0 ? paths.size() : announced));
  for (size_t i = 0; i < paths.size(); ++i) {
    uint8_t* e = out.data() + 4 + i * stride;
    std::memcpy(e, paths[i].data(), paths[i].size());
    // The SetListEntryAttributes test below expects an owner of 0x07 on an entry built here.
    e[stride - 7] = 0x04;
    e[stride - 5] = 0x07;
    // Sizes 100, 101, ... make each record distinct.
    PutBe32(e + stride - 4, static_cast<uint32_t>(100 + i));
  }
  return out;
}

std::vector<std::string> Paths(const PhoneFileList& l) {
  std::vector<std::string> out;
  l.ForEachEntry([&](const DirEntry& e) { out.emplace_back(e.path); });
  return out;
}

// The first answer is 204 bytes with a count of 2, and the list reports a stride of 100.
TEST(PhoneFileList, StrideComesFromTheFirstAnswer) {
  PhoneFileList l;
  // Only two entries are announced, yet six are taken in the end.
  l.Reset(2);
  EXPECT_EQ(l.AppendAnswer(Answer({"/a/x", "/a/y"}, 100)), 2u);
  EXPECT_EQ(l.Stride(), 100u);
  EXPECT_EQ(l.AppendAnswer(Answer({"/a/z"}, 100)), 1u);
  // More entries than announced: the buffer grows.
  EXPECT_EQ(l.AppendAnswer(Answer({"/a/1", "/a/2", "/a/3"}, 100)), 3u);
  EXPECT_EQ(Paths(l), (std::vector<std::string>{"/a/x", "/a/y", "/a/z", "/a/1", "/a/2", "/a/3"}));
}

TEST(PhoneFileList, BadAnswersEndTheListing) {
  PhoneFileList l;
  l.Reset(5);
  // An empty answer has not even the 4-byte header.
  EXPECT_EQ(l.AppendAnswer({}), 0u);
  EXPECT_EQ(l.AppendAnswer(Answer({})), 0u);                      // no entries
  // One 268-byte record cannot hold the three entries the header claims.
  EXPECT_EQ(l.AppendAnswer(Answer({"/a/x"}, 268, 3)), 0u);        // count and length disagree
  EXPECT_EQ(l.AppendAnswer(Answer({"/a/x"}, 8)), 0u);             // too small to be an entry
  // This answer fixes the stride, so the 200-byte answer after it is refused.
  EXPECT_EQ(l.AppendAnswer(Answer({"/a/x"})), 1u);
  EXPECT_EQ(l.AppendAnswer(Answer({"/a/y"}, 200)), 0u);           // stride changed
  EXPECT_EQ(l.ReceivedEntries(), 1u);
  // A path that fills its field without a terminator stays inside it.
  PhoneFileList m;
  // A list that was never Reset still takes an answer. The 260 characters come back whole with
  // nothing from the bytes after the field.
  EXPECT_EQ(m.AppendAnswer(Answer({std::string(260, 'p')})), 1u);
  EXPECT_EQ(Paths(m)[0].size(), 260u);
}

TEST(PhoneFileList, KeepsInStepWithWholePaths) {
  PhoneFileList l;
  l.Reset(3);
  l.AppendAnswer(Answer({"/a/skin/x.gif", "/a/skin", "/a/skin2"}));
  // Only the whole path matches: the longer entries that begin with it stay.
  EXPECT_TRUE(l.RemoveListEntry("/a/skin"));
  EXPECT_FALSE(l.RemoveListEntry("/a/skin"));
  auto paths = Paths(l);
  EXPECT_EQ(paths[0], "/a/skin/x.gif");
  // The removed entry stays in its slot with 0xFF as its first byte, so the later entries keep
  // their indexes.
  EXPECT_EQ(static_cast<uint8_t>(paths[1][0]), 0xFF);
  EXPECT_EQ(paths[2], "/a/skin2");

  // The packed value 0x07000400 comes back as owner 0x07 and attributes 0x0004.
  l.AddListEntry("/a/new.mp3", 1234, 0x07000400);
  DirEntry last;
  l.ForEachEntry([&](const DirEntry& e) { last = e; });
  EXPECT_EQ(last.path, "/a/new.mp3");
  EXPECT_EQ(last.attributes, 0x0004);
  EXPECT_EQ(last.owner, 0x07);
  EXPECT_EQ(last.size, 1234u);
  // Three listed entries plus the added one make four; the marked entry still counts.
  EXPECT_EQ(l.ReceivedEntries(), 4u);

  // Changing the attributes leaves the owner byte as it was.
  EXPECT_TRUE(l.SetListEntryAttributes("/a/skin2", 0x21));
  l.ForEachEntry([&](const DirEntry& e) {
    if (e.path == "/a/skin2") {
      EXPECT_EQ(e.attributes, 0x0021);
      EXPECT_EQ(e.owner, 0x07);
    }
  });
  EXPECT_FALSE(l.SetListEntryAttributes("/a/sk", 1));

  PhoneFileList folders;
  folders.Reset(4);
  folders.AppendAnswer(Answer({"/a/skin/x.gif", "/a/skin/sub/y.gif", "/a/skin2/z", "/a/skin"}));
  // The folder prefix with its slash removes both files under it and the bare folder entry
  // "/a/skin" as well: 3 in all. "/a/skin2/z" stays, still at index 2.
  EXPECT_EQ(folders.RemoveFolderEntries("/a/skin/"), 3u);
  EXPECT_EQ(Paths(folders)[2], "/a/skin2/z");

  // Adding to an empty list sets the stride to kDefaultStride.
  PhoneFileList empty;  // an entry added before any listing takes the default stride
  empty.AddListEntry("/a/f", 1, 0x07000400);
  EXPECT_EQ(empty.Stride(), kDefaultStride);
  EXPECT_EQ(Paths(empty), std::vector<std::string>{"/a/f"});
}

}  // namespace
}  // namespace p2k
