#include <gtest/gtest.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "common/ini.h"
#include "orvandel/shell/folders.h"
#include "orvandel/shell/language.h"
#include "orvandel/shell/listing.h"
#include "orvandel/shell/options.h"
#include "temp_folder.h"

namespace orvandel {
namespace {

namespace fs = std::filesystem;
using testing::TempFolderTest;

using ShellTest = TempFolderTest;

TEST_F(ShellTest, FoldersHangBelowTheProgramFolder) {
  const ProgramFolders f = MakeProgramFolders(dir_);
  EXPECT_EQ(f.temp.string(), dir_.string() + "/Temp/");
  EXPECT_EQ(f.language.string(), dir_.string() + "/Language/");
  EXPECT_EQ(MakeProgramFolders(dir_.string() + "/").base.string(), dir_.string() + "/Base/");

  Write("Temp/left-over.bin", "x");  // an existing Temp folder stays as it is
  CreateProgramFolders(f);
  for (const fs::path& p : {f.base, f.backups, f.temp}) EXPECT_TRUE(fs::is_directory(p)) << p;
  EXPECT_TRUE(fs::exists(f.temp / "left-over.bin"));
  EXPECT_FALSE(fs::exists(f.language));
}

TEST_F(ShellTest, FirstRunWritesTheDefaults) {
  const ProgramFolders f = MakeProgramFolders(dir_);
  const Options o = LoadOptions(f.options);
  EXPECT_EQ(o.backups, "Default");
  EXPECT_EQ(o.type, 1);
  EXPECT_EQ(o.model, 0);
  EXPECT_EQ(o.language, "ENGLISH");
  EXPECT_EQ(o.mainTab, 0);
  EXPECT_EQ(o.gainTab, 0);
  ASSERT_TRUE(SaveOptions(f.options, o));
  const std::vector<uint8_t> written = *common::ReadWholeFile(f.options);
  EXPECT_EQ(std::string(written.begin(), written.end()),
            "[OPT]\nLNG=ENGLISH\nBACKUPS=Default\nTYPE=1\nTYPECHOSEN=0\nMODEL=0\nMI=0\nGI=0\n");
}

TEST_F(ShellTest, OptionsRoundTripAndKeepOtherLines) {
  const fs::path file = Write("Options.Ini", "; my notes\r\n[OPT]\r\nTYPE=5\r\nEXTRA=1\r\n"
                                             "[Window]\r\nX=4\r\n");
  Options o = LoadOptions(file);
  EXPECT_EQ(o.type, 5);
  o.model = -1;  // no model selected
  o.backups = "/media/card/presets/";
  o.language = "RUSSIAN";
  ASSERT_TRUE(SaveOptions(file, o));
  const Options back = LoadOptions(file);
  EXPECT_EQ(back.model, -1);
  EXPECT_EQ(back.backups, "/media/card/presets/");
  EXPECT_EQ(back.language, "RUSSIAN");
  common::IniFile ini;
  ini.Load(file);
  EXPECT_EQ(ini.GetString("OPT", "EXTRA", ""), "1");
  EXPECT_EQ(ini.GetString("Window", "X", ""), "4");

  // Apply settings writes the language and the Backups choice only.
  ASSERT_TRUE(SaveLanguageAndBackups(file, "ENGLISH", "Default"));
  const Options applied = LoadOptions(file);
  EXPECT_EQ(applied.language, "ENGLISH");
  EXPECT_EQ(applied.backups, "Default");
  EXPECT_EQ(applied.model, -1);
  EXPECT_EQ(applied.type, 5);
}

// A stored type counts only when it is a whole number of the list; anything else is no type,
// and the person is told which file holds it. A type counts as chosen by hand only with
// TYPECHOSEN=1 (a type stored by an exit or by detection is found anew).
TEST_F(ShellTest, StoredTypesAreReadStrictly) {
  struct Case {
    std::string lines;
    int type;
    bool chosen;
    bool problem;
  };
  const Case cases[] = {
      {"", 1, false, false},                    // never stored: the default, not chosen
      {"TYPE=2\n", 2, false, false},            // stored by an older exit
      {"TYPE=2\nTYPECHOSEN=1\n", 2, true, false},
      {"TYPE= 4 \nTYPECHOSEN=1\n", 4, true, false},
      {"TYPE=-1\nTYPECHOSEN=1\n", -1, true, false},
      {"TYPE=abc\nTYPECHOSEN=1\n", -1, false, true},
      {"TYPE=\n", -1, false, true},
      {"TYPE=1x\n", -1, false, true},
      {"TYPE=7\n", -1, false, true},
      {"TYPE=2\nTYPECHOSEN=yes\n", 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const fs::path file = Write("Options.Ini", "[OPT]\n" + c.lines);
    const Options o = LoadOptions(file);
    EXPECT_EQ(o.type, c.type);
    EXPECT_EQ(o.typeChosen, c.chosen);
    if (c.problem) EXPECT_EQ(o.problem.rfind(file.string() + ": TYPE=", 0), 0u) << o.problem;
    else EXPECT_EQ(o.problem, "");
  }
}

TEST(Options, OnlyTheExactWordDefaultChoosesTheProgramsBackups) {
  const ProgramFolders f = MakeProgramFolders("/opt/kestrabel");
  struct Case { std::string text; std::string folder; };
  for (const Case& c : {Case{"Default", "/opt/kestrabel/Backups/"}, Case{"default", "default"},
                        Case{"DEFAULT", "DEFAULT"}, Case{"/media/x/", "/media/x/"}}) {
    EXPECT_EQ(IsDefaultBackups(c.text), c.text == "Default");
    EXPECT_EQ(BackupsFolder(c.text, f).string(), c.folder) << c.text;
  }
}

TEST_F(ShellTest, LanguageLookup) {
  // "s19" in the file serves "S19"; values are Windows-1251.
  const fs::path file = Write("Language/TEST.INI", "[lng]\ns19=get\nS3=\xD2\xE5\xEB\xE5\xF4\xEE\xED\n"
                                                   "S4=\"quoted\"\n[other]\nS20=kept\n");
  LanguageFile lang;
  EXPECT_EQ(lang.GetLangText("S19"), "ERROR #74");  // nothing open yet
  ASSERT_TRUE(lang.Open(LanguageFilePath(MakeProgramFolders(dir_), "TEST")));
  struct Case { const char* key; const char* text; };
  for (const Case& c : {Case{"S19", "get"}, Case{"s19", "get"}, Case{"S3", "Телефон"},
                        Case{"S4", "quoted"}, Case{"S20", "ERROR #74"}, Case{"S1", "ERROR #74"}})
    EXPECT_EQ(lang.GetLangText(c.key), c.text) << c.key;

  EXPECT_FALSE(lang.Open(dir_ / "Language/NONE.INI"));
  EXPECT_EQ(lang.GetLangText("S19"), "ERROR #74");
}

TEST(Language, StoredNameSelectsTheLastExactEntry) {
  using Entries = std::vector<std::string>;
  struct Case { Entries entries; std::string name; std::optional<size_t> selected; };
  for (const Case& c : {Case{{"GERMAN", "ENGLISH"}, "ENGLISH", 1},
                        Case{{"english"}, "ENGLISH", std::nullopt},  // letter case counts
                        Case{{"ENGLISH", "X", "ENGLISH"}, "ENGLISH", 2},
                        Case{{}, "ENGLISH", std::nullopt}})
    EXPECT_EQ(SelectLanguageEntry(c.entries, c.name), c.selected) << c.name;
}

TEST_F(ShellTest, ListFilesMatchesLikeADesktopFileSystem) {
  for (const char* name : {"Loud.MGP", "quiet.mgp", "Mixed.MgP", "a.MAC", "notes.txt",
                           "x.MGPX", "old.mgp/inner.MGP", "old.mgp/inner.txt",
                           "sub/deep.MGP"})
    Write(std::string("B/") + name, "p");
  const std::string b = (dir_ / "B").string() + "/";

  struct Case { std::string mask; std::vector<std::string> found; };
  for (const Case& c : {
           // Matching folders are listed with a final "/" and searched with the same mask.
           Case{"*.MGP", {"Loud.MGP", "Mixed.MgP", "old.mgp/", "old.mgp/inner.MGP", "quiet.mgp"}},
           Case{"*.mac", {"a.MAC"}},
           Case{"q????.*", {"quiet.mgp"}},
           Case{"", {"a.MAC", "Loud.MGP", "Mixed.MgP", "notes.txt", "old.mgp/", "old.mgp/inner.MGP",
                     "old.mgp/inner.txt", "quiet.mgp", "sub/", "sub/deep.MGP", "x.MGPX"}}}) {
    std::vector<std::string> list{"kept"};
    ListFiles(dir_ / "B", c.mask, list);  // no final "/": one is added
    std::vector<std::string> expected{"kept"};
    for (const std::string& f : c.found) expected.push_back(b + f);
    EXPECT_EQ(list, expected) << c.mask;
  }
  std::vector<std::string> none;
  ListFiles(dir_ / "missing", "*.*", none);
  EXPECT_TRUE(none.empty());
}

TEST_F(ShellTest, ListFilesSearchesALinkedFolderOnce) {
  Write("L/a.INI", "x");
  fs::create_directory_symlink(dir_ / "L", dir_ / "L" / "loop.INI");
  std::vector<std::string> list;
  ListFiles(dir_ / "L", "*.INI", list);
  EXPECT_EQ(list.size(), 2u);  // a.INI and loop.INI/, which is not searched again
}

TEST(Listing, DisplayNames) {
  struct Case { std::string entry, name; };
  for (const Case& c : {Case{"/p/Language/ENGLISH.INI", "ENGLISH"}, Case{"/b/Loud.MGP", "Loud"},
                        Case{"/b/2007-2-28-9510.mgp", "2007-2-28-9510"}, Case{"/b/.mgp", ""},
                        Case{"/b/abc", ""}, Case{"/b/old.mgp/", ""}, Case{"x.MAC", "x"}})
    EXPECT_EQ(DisplayName(c.entry), c.name) << c.entry;
}

TEST_F(ShellTest, DeleteFolderTreeRemovesEverythingBelowButNotLinkTargets) {
  Write("keep/precious.bin", "keep");
  Write("Temp/hgo.binary", "x");
  Write("Temp/a/b/c.bin", "x");
  Write("Temp/.hidden", "x");
  fs::create_directory_symlink(dir_ / "keep", dir_ / "Temp" / "link");
  DeleteFolderTree(dir_.string() + "/Temp/");
  EXPECT_FALSE(fs::exists(dir_ / "Temp"));
  EXPECT_TRUE(fs::exists(dir_ / "keep" / "precious.bin"));
  DeleteFolderTree(dir_ / "Temp");  // already gone: nothing happens
}

// Runs `work` in a child process with `dir` as its working folder. Root ignores file
// permissions, so a child of root first gives the test's files to the unprivileged user
// "nobody" and becomes that user: a folder without write permission then binds it as it binds
// any person. False when the child could not be made or did not end normally.
bool RunWithoutRootRights(const fs::path& dir, void (*work)()) {
  constexpr uid_t kNobody = 65534;
  if (::geteuid() == 0)
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (::lchown(e.path().c_str(), kNobody, kNobody) != 0) return false;
  if (::geteuid() == 0 && ::chown(dir.c_str(), kNobody, kNobody) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(2);
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 ||
                             ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                             ::setresuid(kNobody, kNobody, kNobody) != 0))
      ::_exit(3);
    work();
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(ShellTest, DeleteFolderTreeLeavesWhatCannotBeDeleted) {
  Write("Temp/locked/f.bin", "x");
  Write("Temp/loose.bin", "x");
  Write("Temp/open/g.bin", "x");
  fs::permissions(dir_ / "Temp" / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  // Relative to the working folder: the child need not pass the folders above the test's.
  ASSERT_TRUE(RunWithoutRootRights(dir_, [] { DeleteFolderTree("Temp"); }));
  EXPECT_TRUE(fs::exists(dir_ / "Temp" / "locked" / "f.bin"));
  EXPECT_FALSE(fs::exists(dir_ / "Temp" / "loose.bin"));
  EXPECT_FALSE(fs::exists(dir_ / "Temp" / "open"));
  fs::permissions(dir_ / "Temp" / "locked", fs::perms::owner_all);
}

// Every key the tuner reads, in both shipped language files.
TEST(ShippedLanguages, HaveEveryKey) {
  std::vector<std::string> keys{"S1", "S2", "S3", "S4", "S19", "S20", "S21", "S23", "S28", "S29",
                                "S40", "S53", "S61", "S63", "S82", "S84", "S85", "SB", "SD", "SG",
                                "SX", "S146"};
  auto range = [&](const char* prefix, int from, int to) {
    for (int i = from; i <= to; ++i) keys.push_back(prefix + std::to_string(i));
  };
  range("S", 35, 37);
  range("S", 42, 50);
  range("S", 55, 59);
  range("S", 65, 73);
  range("S", 75, 80);
  range("S", 87, 90);
  range("S", 100, 102);
  range("G", 1, 9);
  range("S", 123, 138);
  range("S", 140, 143);
  ASSERT_EQ(keys.size(), 90u);

  const ProgramFolders f = MakeProgramFolders(fs::path(P2K_SOURCE_DIR) / "orvandel/resources");
  std::vector<std::string> files;
  ListFiles(f.language, "*.INI", files);
  ToDisplayNames(files);
  EXPECT_NE(std::find(files.begin(), files.end(), "ENGLISH"), files.end());
  EXPECT_NE(std::find(files.begin(), files.end(), "RUSSIAN"), files.end());
  for (const char* name : {"ENGLISH", "RUSSIAN"}) {
    LanguageFile lang;
    ASSERT_TRUE(lang.Open(LanguageFilePath(f, name))) << name;
    for (const std::string& key : keys) {
      const std::string text = lang.GetLangText(key);
      EXPECT_NE(text, "ERROR #74") << name << " " << key;
      EXPECT_FALSE(text.empty()) << name << " " << key;
    }
  }
  LanguageFile russian;
  russian.Open(LanguageFilePath(f, "RUSSIAN"));
  EXPECT_EQ(russian.GetLangText("S3"), "Телефон подключён");
}

}  // namespace
}  // namespace orvandel
