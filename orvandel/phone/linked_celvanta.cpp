/*
 * Forwards each CelvantaFunctions call unchanged to the matching C function of the phone-access
 * library. The library takes only a plain function, so Init stores the caller's std::function in
 * one process-wide slot under a mutex and hands the library OnConnected. OnConnected copies the
 * stored callback under the lock and calls the copy after the lock is released. The slot is
 * written before P2K_Init is called.
 */
#include "orvandel/phone/linked_celvanta.h"

#include <mutex>

#include "celvanta/celvanta.h"

namespace orvandel {
namespace {

// The library may call back at any moment until the process ends, so the slot is never
// destroyed.
struct CallbackSlot {
  std::mutex mutex;
  std::function<void()> callback;
};

CallbackSlot& Slot() {
  static CallbackSlot* slot = new CallbackSlot;
  return *slot;
}

void OnConnected() {
  std::function<void()> callback;
  {
    std::lock_guard lock(Slot().mutex);
    // Copying keeps this call's callback alive even if a concurrent Init replaces the slot, and
    // the lock is released before the call runs.
    callback = Slot().callback;
  }
  // The slot is empty until Init has stored a callback, so an early call does nothing.
  if (callback) callback();
}

}  // namespace

int LinkedCelvanta::Init(std::function<void()> onConnected) {
  {
    std::lock_guard lock(Slot().mutex);
    Slot().callback = std::move(onConnected);
  }
  // The slot is filled before the library starts, so a callback that arrives at once finds it set.
  return P2K_Init(OnConnected);
}

int LinkedCelvanta::GetStatus() { return P2K_GetStatus(); }
int LinkedCelvanta::Restart() { return P2K_Restart(); }
int LinkedCelvanta::SeemRead(int seem, int record, int offset, int length, unsigned char* buffer) {
  return Seem_Read(seem, record, offset, length, buffer);
}
int LinkedCelvanta::FileCreate(const char* path, int mode) { return File_Create(path, mode); }
int LinkedCelvanta::FileRead(unsigned char* buffer, int lastIndex, int count) {
  return File_Read(buffer, lastIndex, count);
}
int LinkedCelvanta::FileWrite(unsigned char* buffer, int lastIndex, int count) {
  return File_Write(buffer, lastIndex, count);
}
int LinkedCelvanta::FileClose() { return File_Close(); }
int LinkedCelvanta::FileDelete(const char* path) { return File_Delete(path); }
int LinkedCelvanta::FileCountEx(const char* pattern) { return File_CountEx(pattern); }
int LinkedCelvanta::FileList(unsigned char* records, int count) { return File_List(records, count); }

}  // namespace orvandel
