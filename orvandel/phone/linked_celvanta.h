// The functions of libcelvanta.so. The library is one per process, and so is the callback given
// to Init: a later Init replaces it.
#pragma once

#include "orvandel/phone/celvanta_functions.h"

namespace orvandel {

class LinkedCelvanta final : public CelvantaFunctions {
 public:
  int Init(std::function<void()> onConnected) override;
  int GetStatus() override;
  int Restart() override;
  int SeemRead(int seem, int record, int offset, int length, unsigned char* buffer) override;
  int FileCreate(const char* path, int mode) override;
  int FileRead(unsigned char* buffer, int lastIndex, int count) override;
  int FileWrite(unsigned char* buffer, int lastIndex, int count) override;
  int FileClose() override;
  int FileDelete(const char* path) override;
  int FileCountEx(const char* pattern) override;
  int FileList(unsigned char* records, int count) override;
};

}  // namespace orvandel
