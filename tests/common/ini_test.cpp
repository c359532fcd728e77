/*
 * Checks IniFile reading and writing. Section and key names match ignoring case, and the first of
 * two equal keys wins. Values are trimmed and lose one pair of matching quotes, while an unmatched
 * quote stays. Long values are cut to kMaxValue. Set rewrites a key in place, or appends it to its
 * section or to a new section, and leaves comments and other lines as they were.
 */
#include "common/ini.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/files.h"
#include "tests/common/scratch.h"

namespace common {
namespace {

TEST(IniFile, ReadingRules) {
  IniFile ini;
  ini.Parse("; comment\r\n[OPT]\r\nTYPE=3\r\n  Lng = \"ENGLISH\" \r\nBACKUPS='c:\\Backups\\'\r\n"
            "TYPE=9\r\nneg=-1\r\nbad=x7\r\nquote=\"half\r\n[lng]\r\ns19=get\r\n");
  struct Case { const char* section; const char* key; const char* value; };
  for (const Case& c : {Case{"OPT", "TYPE", "3"}, Case{"opt", "type", "3"},
                        Case{"OPT", "LNG", "ENGLISH"}, Case{"OPT", "BACKUPS", "c:\\Backups\\"},
                        Case{"OPT", "quote", "\"half"}, Case{"LNG", "S19", "get"}}) {
    auto v = ini.Get(c.section, c.key);
    ASSERT_TRUE(v) << c.section << "/" << c.key;
    EXPECT_EQ(*v, c.value) << c.section << "/" << c.key;
  }
  EXPECT_FALSE(ini.Get("OPT", "S19"));
  EXPECT_FALSE(ini.Get("NONE", "TYPE"));
  // "-1" reads as -1. "x7" has no leading number and gives 0, not the default; only a missing key
  // gives the default 5.
  EXPECT_EQ(ini.GetInt("OPT", "neg", 5), -1);
  EXPECT_EQ(ini.GetInt("OPT", "bad", 5), 0);
  EXPECT_EQ(ini.GetInt("OPT", "missing", 5), 5);
  EXPECT_EQ(ini.GetString("OPT", "missing", "Default"), "Default");
}

TEST(IniFile, LongValuesAreCut) {
  IniFile ini;
  ini.Parse("[a]\nk=" + std::string(3000, 'x') + "\n");
  EXPECT_EQ(ini.Get("a", "k")->size(), IniFile::kMaxValue);
}

TEST(IniFile, WritingKeepsOtherLines) {
  IniFile ini;
  ini.Parse("; mine\n[OPT]\nTYPE=1\n; note\nMODEL=4\n\n[Other]\nx=1\n");
  // The differently cased names still find TYPE and replace that line, writing the key as given.
  // MI goes after MODEL=4, ahead of the blank line. NEW is added at the end after a blank line.
  ini.Set("opt", "type", "2");
  ini.Set("OPT", "MI", "0");
  ini.Set("NEW", "k", "v");
  EXPECT_EQ(ini.Text(), "; mine\n[OPT]\ntype=2\n; note\nMODEL=4\nMI=0\n\n[Other]\nx=1\n\n[NEW]\nk=v\n");
}

TEST(IniFile, FirstWriteCreatesTheFile) {
  Scratch scratch("ini_test_first_write");
  const std::filesystem::path dir = scratch.path();
  IniFile ini;
  // Load fails on a missing file but leaves the object usable, so Set and Save then create the
  // file.
  EXPECT_FALSE(ini.Load(dir / "Options.Ini"));
  ini.Set("OPT", "LNG", "ENGLISH");
  ini.SetInt("OPT", "TYPE", -1);
  ASSERT_TRUE(ini.Save(dir / "Options.Ini"));
  IniFile back;
  ASSERT_TRUE(back.Load(dir / "Options.Ini"));
  EXPECT_EQ(back.GetInt("OPT", "TYPE", 0), -1);
  EXPECT_EQ(back.GetString("OPT", "LNG", ""), "ENGLISH");
}

}  // namespace
}  // namespace common
