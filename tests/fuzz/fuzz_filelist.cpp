// A stream of search-next answers into the file list, then the phone pane of a few folders and
// the list operations that keep it in step.
#include <string>

#include "brasspane/panes/phone_pane.h"
#include "p2k/filelist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  p2k::PhoneFileList list;
  list.Reset(size / 64);
  size_t pos = 0;
  while (pos + 2 <= size) {
    const size_t len = std::min<size_t>(data[pos] | (data[pos + 1] << 8), size - pos - 2);
    pos += 2;
    if (list.AppendAnswer(std::span<const uint8_t>(data + pos, len)) == 0) break;
    pos += len;
  }
  for (const char* folder : {"/", "/a/", "/a/mobile/"}) brasspane::FillPhonePane(list, folder);
  const std::string path(reinterpret_cast<const char*>(data), std::min<size_t>(size, 40));
  list.RemoveListEntry(path);
  list.SetListEntryAttributes(path, 0x21);
  list.AddListEntry(path, 7, 0x07000400);
  brasspane::FillPhonePane(list, "/a/");
  return 0;
}
