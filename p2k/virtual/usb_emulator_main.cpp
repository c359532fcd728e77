// p2k-usb-emulator: runs a command with a virtual phone plugged in as a USB device.
//
//   p2k-usb-emulator [--plug-after-ms N] [--unplug-after-ms N] [--replug-after-ms N]
//                    [--node-mode OCTAL] PHONE_DIR -- COMMAND [ARGS...]
//
// The command runs with umockdev's preload library and testbed (LD_PRELOAD, UMOCKDEV_DIR), so
// that the real libusb in it sees the phone on an emulated USB bus. The phone is plugged in at
// once or after --plug-after-ms, pulled after --unplug-after-ms (counted from the start), and
// plugged in again --replug-after-ms after that. --node-mode gives the USB device nodes those
// permissions (they stay root's) and lets programs of every user use the emulated bus, so that
// a program run as another user meets a node that is not theirs. The exit status is the
// command's.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "p2k/virtual/usb_emulation.h"
#include "p2k/virtual/virtual_phone.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: p2k-usb-emulator [--plug-after-ms N] [--unplug-after-ms N] "
               "[--replug-after-ms N] [--node-mode OCTAL] PHONE_DIR -- COMMAND [ARGS...]\n");
  return 2;
}

bool ParseMs(const char* text, long* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno || !end || *end || v < 0 || v > 24L * 3600 * 1000) return false;
  *out = v;
  return true;
}

volatile sig_atomic_t gChild = 0;
void Forward(int sig) {
  if (gChild > 0) ::kill(gChild, sig);
}

}  // namespace

int main(int argc, char** argv) {
  long plugAfter = 0, unplugAfter = -1, replugAfter = -1, nodeMode = -1;
  std::string phoneDir;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    long* target = a == "--plug-after-ms"     ? &plugAfter
                   : a == "--unplug-after-ms" ? &unplugAfter
                   : a == "--replug-after-ms" ? &replugAfter
                                              : nullptr;
    if (target) {
      if (i + 1 >= argc || !ParseMs(argv[i + 1], target)) return Usage();
      ++i;
    } else if (a == "--node-mode") {
      char* end = nullptr;
      if (i + 1 >= argc) return Usage();
      nodeMode = std::strtol(argv[i + 1], &end, 8);
      if (!end || *end || nodeMode < 0 || nodeMode > 0777) return Usage();
      ++i;
    } else if (a.rfind("--", 0) == 0 || !phoneDir.empty()) {
      return Usage();
    } else {
      phoneDir = a;
    }
  }
  if (phoneDir.empty() || i >= argc) return Usage();

  std::string error;
  auto phone = p2k::virt::VirtualPhone::Open(phoneDir, &error);
  if (!phone) {
    std::fprintf(stderr, "p2k-usb-emulator: %s\n", error.c_str());
    return 1;
  }
  p2k::virt::UsbEmulation::Options options;
  options.nodeMode = static_cast<int>(nodeMode);
  p2k::virt::UsbEmulation usb(options);
  if (!usb.Ok()) {
    std::fprintf(stderr, "p2k-usb-emulator: %s\n", usb.Error().c_str());
    return 1;
  }
  // The testbed has set UMOCKDEV_DIR in our environment; the child inherits it.
  std::string preload = p2k::virt::UsbEmulation::PreloadLibrary();
  if (const char* old = std::getenv("LD_PRELOAD"); old && *old) preload += std::string(":") + old;
  ::setenv("LD_PRELOAD", preload.c_str(), 1);

  const auto start = std::chrono::steady_clock::now();
  if (plugAfter == 0) {
    usb.Plug(phone);
    usb.WaitSettled(2000);
  }

  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("p2k-usb-emulator: fork");
    return 1;
  }
  if (child == 0) {
    ::execvp(argv[i], argv + i);
    std::fprintf(stderr, "p2k-usb-emulator: cannot run %s: %s\n", argv[i], std::strerror(errno));
    _exit(127);
  }
  gChild = child;
  ::signal(SIGINT, Forward);
  ::signal(SIGTERM, Forward);

  bool plugged = plugAfter == 0, unplugged = false, replugged = false;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    const long now = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count());
    if (!plugged && now >= plugAfter) {
      usb.Plug(phone);
      plugged = true;
    }
    if (plugged && !unplugged && unplugAfter >= 0 && now >= unplugAfter) {
      usb.Unplug();
      unplugged = true;
    }
    if (unplugged && !replugged && replugAfter >= 0 && now >= unplugAfter + replugAfter) {
      usb.Plug(phone);
      replugged = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}
