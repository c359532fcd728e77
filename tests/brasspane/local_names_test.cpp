// Local names that must survive FAT, exFAT, NTFS and ext4: the portable form of one name, the
// stored paths of a whole phone, and the guard of a plain folder copy against merged names.
#include "brasspane/transfers/local_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "tests/support/phone_rig.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;

TEST(PortableName, KeepsWhatEveryDiskKeepsAndEncodesTheRest) {
  const struct {
    std::string phone, stored;
  } cases[] = {
      {"gain_table.bin", "gain_table.bin"},
      {"x y.gif", "x y.gif"},
      {"100%.txt", "100%25.txt"},
      {"a?b", "a%3Fb"},
      {"q\"*:<>|\\.txt", "q%22%2A%3A%3C%3E%7C%5C.txt"},
      {"name.", "name%2E"},
      {"name ", "name%20"},
      {".", "%2E"},
      {"..", ".%2E"},
      {"", "%00"},
      {"CON", "%43ON"},
      {"com1.txt", "%63om1.txt"},
      {"console.txt", "console.txt"},
      {std::string("bad\x01\x7F", 5), "bad%01%7F"},
      {"\xD0\x9C\xD0\xB5\xD0\xBB.mp3", "\xD0\x9C\xD0\xB5\xD0\xBB.mp3"},  // UTF-8 stays
      {"\xCC\xE5\xEB.mp3", "%CC%E5%EB.mp3"},                               // CP1251 bytes do not
      {"\xED\xA0\x80", "%ED%A0%80"},                                        // a surrogate
      {"\xC0\xAF", "%C0%AF"},                                               // an overlong "/"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PortableName(c.phone), c.stored) << c.phone;
    EXPECT_TRUE(IsPortableName(PortableName(c.phone))) << c.phone;
  }
  for (const auto& name : {"a?b", "x.", "NUL", "a:b", "\xFF", ""}) EXPECT_FALSE(IsPortableName(name)) << name;
  EXPECT_TRUE(IsPortableName("Ocean.skn"));

  // A name near the phone's limit is cut to fit, keeps its start and its extension, and two
  // such names that differ only at their end stay apart.
  const std::string longA = std::string(249, 'x') + "a.mp3", longB = std::string(249, 'x') + "b.mp3";
  const std::string a = PortableName(longA), b = PortableName(longB);
  EXPECT_LE(a.size(), kMaxStoredName);
  EXPECT_EQ(a.substr(0, 10), "xxxxxxxxxx");
  EXPECT_EQ(a.substr(a.size() - 4), ".mp3");
  EXPECT_NE(a, b);
  // Escapes are never cut in half.
  const std::string escaped = PortableName(std::string(200, '?'));
  EXPECT_LE(escaped.size(), kMaxStoredName);
  EXPECT_EQ(escaped.find("%~") % 3, 0u) << escaped;
}

TEST(StoredPaths, NamesThatMeetOnAFoldingDiskAreKeptApart) {
  const std::string nfc = "/a/caf\xC3\xA9.txt", nfd = "/a/cafe\xCC\x81.txt";
  const std::vector<std::string> paths = {
      "/a/Case.txt", "/a/case.txt", "/a/CASE.TXT",   nfc, nfd,
      "/a/Music/x",  "/a/music/y",  "/a/x",          "/a/x/y",  // a file and a folder "x"
      "/b/Case.txt", "/a/d/" + std::string(253, 'n'),
  };
  const auto stored = StoredPaths(paths);
  ASSERT_EQ(stored.size(), paths.size());
  // Every path of the phone keeps its own stored name, and no two meet when case and Unicode
  // forms are folded.
  std::set<std::string> keys;
  for (const auto& [phone, name] : stored) {
    std::string key;
    size_t pos = 0;
    while (pos < name.size()) {
      size_t end = name.find('/', pos);
      if (end == std::string::npos) end = name.size();
      key += FoldKey(name.substr(pos, end - pos)) + "/";
      EXPECT_TRUE(IsPortableName(name.substr(pos, end - pos))) << name;
      pos = end + 1;
    }
    EXPECT_TRUE(keys.insert(key).second) << phone << " -> " << name;
  }
  // The first of a group keeps its name; volumes do not meet one another.
  EXPECT_EQ(stored.at("/a/CASE.TXT"), "volumes/a/CASE.TXT");
  EXPECT_EQ(stored.at("/a/Case.txt"), "volumes/a/%43ase.txt");
  EXPECT_EQ(stored.at("/b/Case.txt"), "volumes/b/Case.txt");
  EXPECT_EQ(stored.at("/a/Music/x"), "volumes/a/Music/x");
  EXPECT_EQ(stored.at("/a/music/y").rfind("volumes/a/music%~", 0), 0u) << stored.at("/a/music/y");
  EXPECT_EQ(stored.at("/a/x/y"), "volumes/a/x/y");
  EXPECT_EQ(stored.at("/a/x").rfind("volumes/a/x%~", 0), 0u) << stored.at("/a/x");
  // The same set in another order gives the same names.
  std::vector<std::string> reversed(paths.rbegin(), paths.rend());
  EXPECT_EQ(StoredPaths(reversed), stored);
}

TEST(MergeGuard, NamesADiskKeepsApartAreNoConflict) {
  // The conflict itself needs a disk that folds case: tests/brasspane/disk_test.cpp.
  testsupport::TempDir dir("merge-guard");
  MergeGuard guard;
  std::ofstream(dir / "Case.txt") << "first";
  guard.Claim(dir / "Case.txt");
  // ext4 keeps both names apart, also when one is a hard link to the other.
  std::ofstream(dir / "case.txt") << "second";
  EXPECT_EQ(guard.Conflict(dir / "case.txt"), std::nullopt);
  fs::remove(dir / "case.txt");
  ASSERT_EQ(::link((dir / "Case.txt").c_str(), (dir / "case.txt").c_str()), 0);
  EXPECT_EQ(guard.Conflict(dir / "case.txt"), std::nullopt);
  EXPECT_EQ(guard.Conflict(dir / "Case.txt"), std::nullopt);
  EXPECT_EQ(guard.Conflict(dir / "CASE.TXT"), std::nullopt);  // not there at all

  EXPECT_NE(LocalNameFailure("a?b", "No such file or directory").find("FAT, exFAT and NTFS"),
            std::string::npos);
  EXPECT_EQ(LocalNameFailure("ab", "No space left on device"), "No space left on device");
}

}  // namespace
}  // namespace brasspane
