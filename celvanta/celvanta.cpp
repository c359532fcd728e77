// The exported C functions: one library per process, made by the first P2K_Init on the device
// named by P2K_DEVICE.
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "celvanta/library.h"
#include "p2k/device_spec.h"

#pragma GCC visibility push(default)
#include "celvanta/celvanta.h"
#pragma GCC visibility pop

namespace {

using celvanta::Library;

std::mutex& SlotMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<Library>& Slot() {
  static std::shared_ptr<Library> library;
  return library;
}

std::shared_ptr<Library> Current() {
  std::lock_guard lock(SlotMutex());
  return Slot();
}

std::shared_ptr<Library> FromEnvironment() {
  const char* device = std::getenv("P2K_DEVICE");
  std::string error;
  std::unique_ptr<p2k::DeviceBus> bus;
  if (auto spec = p2k::ParseDeviceSpec(device ? device : "", &error)) bus = p2k::MakeBus(*spec, &error);
  return std::make_shared<Library>(std::move(bus), "P2K_DEVICE: " + error);
}

}  // namespace

extern "C" {

int P2K_Init(P2kConnectedCallback onConnected) {
  std::function<void()> callback;
  if (onConnected) callback = onConnected;
  std::shared_ptr<Library> library;
  {
    std::lock_guard lock(SlotMutex());
    // A library without a device (P2K_DEVICE was wrong) is made anew: the next attempt may
    // find the environment corrected.
    if (!Slot() || !Slot()->HasDevice()) Slot() = FromEnvironment();
    library = Slot();
  }
  return library->Init(std::move(callback));
}

int P2K_GetStatus(void) {
  auto library = Current();
  return library ? library->Status() : 0;
}

int P2K_Restart(void) {
  auto library = Current();
  return library ? library->Restart() : celvanta::kNotReady;
}

int Seem_Read(int seem, int record, int offset, int length, unsigned char* buffer) {
  auto library = Current();
  return library ? library->SeemRead(seem, record, offset, length, buffer) : celvanta::kNotReady;
}

int File_Create(const char* path, int mode) {
  auto library = Current();
  return library ? library->FileCreate(path, mode) : celvanta::kNotReady;
}

int File_Read(unsigned char* buffer, int lastIndex, int count) {
  auto library = Current();
  return library ? library->FileRead(buffer, lastIndex, count) : celvanta::kNotReady;
}

int File_Write(unsigned char* buffer, int lastIndex, int count) {
  auto library = Current();
  return library ? library->FileWrite(buffer, lastIndex, count) : celvanta::kNotReady;
}

int File_Close(void) {
  auto library = Current();
  return library ? library->FileClose() : celvanta::kNotReady;
}

int File_Delete(const char* path) {
  auto library = Current();
  return library ? library->FileDelete(path) : celvanta::kNotReady;
}

int File_CountEx(const char* pattern) {
  auto library = Current();
  return library ? library->FileCountEx(pattern) : celvanta::kNotReady;
}

int File_List(unsigned char* records, int count) {
  auto library = Current();
  return library ? library->FileList(records, count) : -1;
}

}  // extern "C"
