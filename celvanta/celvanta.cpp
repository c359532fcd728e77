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

// Before the first P2K_Init the calls go to a library without a device: it checks its
// arguments like any other (-2) and has no phone (-3), so the rules do not change with the
// moment of the call.
std::shared_ptr<Library> Current() {
  std::lock_guard lock(SlotMutex());
  if (Slot()) return Slot();
  static const std::shared_ptr<Library> unstarted = std::make_shared<Library>(nullptr);
  return unstarted;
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
  return library->Status();
}

int P2K_Restart(void) {
  auto library = Current();
  return library->Restart();
}

int Seem_Read(int seem, int record, int offset, int length, unsigned char* buffer) {
  auto library = Current();
  return library->SeemRead(seem, record, offset, length, buffer);
}

int File_Create(const char* path, int mode) {
  auto library = Current();
  return library->FileCreate(path, mode);
}

int File_Read(unsigned char* buffer, int lastIndex, int count) {
  auto library = Current();
  return library->FileRead(buffer, lastIndex, count);
}

int File_Write(unsigned char* buffer, int lastIndex, int count) {
  auto library = Current();
  return library->FileWrite(buffer, lastIndex, count);
}

int File_Close(void) {
  auto library = Current();
  return library->FileClose();
}

int File_Delete(const char* path) {
  auto library = Current();
  return library->FileDelete(path);
}

int File_CountEx(const char* pattern) {
  auto library = Current();
  return library->FileCountEx(pattern);
}

int File_List(unsigned char* records, int count) {
  auto library = Current();
  return library->FileList(records, count);
}

}  // extern "C"
