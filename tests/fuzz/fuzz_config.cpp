// ".config" of any size and content.
#include "brasspane/settings/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  brasspane::ConfigRecord c;
  c.LoadBytes(std::span<const uint8_t>(data, size));
  // Every getter runs on whatever LoadBytes made of the input, and the joined text then goes back
  // in through the setters.
  std::string all = c.FilenameFilter() + c.ComPort() + c.LeftPath() + c.RightPath() +
                    c.FourthVolume() + c.Favourite() + c.VolumePrefix();
  c.StoredWindowRect();
  c.SetComPort(all);
  c.SetFavourite(all);
  // all.size() & 0 is always 0, which keeps all in use while returning the value the fuzzer
  // expects.
  return static_cast<int>(all.size() & 0);
}
