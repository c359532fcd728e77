// The phone-access library's functions as the tuner calls them: those of libcelvanta.so
// (LinkedCelvanta) or a stand-in of a test. Arguments and results as in celvanta/celvanta.h.
#pragma once

#include <functional>

namespace orvandel {

class CelvantaFunctions {
 public:
  virtual ~CelvantaFunctions() = default;
  // `onConnected` may be called from another thread, also after the caller has gone.
  virtual int Init(std::function<void()> onConnected) = 0;
  virtual int GetStatus() = 0;
  virtual int Restart() = 0;
  virtual int SeemRead(int seem, int record, int offset, int length, unsigned char* buffer) = 0;
  virtual int FileCreate(const char* path, int mode) = 0;
  virtual int FileRead(unsigned char* buffer, int lastIndex, int count) = 0;
  virtual int FileWrite(unsigned char* buffer, int lastIndex, int count) = 0;
  virtual int FileClose() = 0;
  virtual int FileDelete(const char* path) = 0;
  virtual int FileCountEx(const char* pattern) = 0;
  virtual int FileList(unsigned char* records, int count) = 0;
};

}  // namespace orvandel
