// Profile-string INI files and Windows-1251 text.
#include <string>

#include "common/cp1251.h"
#include "common/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  common::IniFile ini;
  ini.Parse(text);
  for (const char* key : {"LNG", "TYPE", "S3", "BACKUPS"}) {
    ini.Get("OPT", key);
    ini.GetInt("opt", key, 7);
    ini.Get("LNG", key);
  }
  ini.Set("OPT", "TYPE", "3");
  // Section, key and value are cut from the input itself, so Set gets names that may hold
  // brackets, equals signs or line breaks.
  ini.Set(text.substr(0, 8), text.substr(0, 5), text.substr(0, 20));
  const std::string out = ini.Text();
  common::IniFile again;
  // The text the writer produced is parsed again, so Set's output also goes through the reader.
  again.Parse(out);
  // The input is decoded and encoded again, running both directions of the code page.
  const std::string utf8 = common::DecodeCp1251(text);
  common::EncodeCp1251(utf8);
  common::EncodeCp1251(text);
  return 0;
}
