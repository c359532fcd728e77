// Support of the reliability tests: snapshots of folders, a watchdog that ends the test program
// when one case hangs, and a clock for watch threads whose pauses should not cost real seconds.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "p2k/clock.h"

namespace reliability {

namespace fs = std::filesystem;

// Starts a program with stdin and stdout on /dev/null and stderr in `errFile` (thrown away when
// empty). `environment` entries ("NAME=value") replace those of the test's own environment.
// The process ID, or -1 when it could not start.
inline pid_t SpawnQuietly(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment,
                          const fs::path& errFile = {}) {
  std::vector<std::string> env;
  for (char** e = ::environ; *e; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const std::string& mine : environment)
      if (entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1)) replaced = true;
    if (!replaced) env.emplace_back(entry);
  }
  env.insert(env.end(), environment.begin(), environment.end());
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const std::string err = errFile.empty() ? std::string("/dev/null") : errFile.string();
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The files below a folder by relative path, with their bytes. The virtual phone's attribute
// list is taken apart: "attributes.lst /a/x" holds the line of the phone file /a/x, so that the
// attributes of the file being written may differ while those of the others may not.
using Snapshot = std::map<std::string, std::vector<uint8_t>>;

inline Snapshot TakeSnapshot(const fs::path& root) {
  Snapshot s;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return s;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string key = fs::relative(it->path(), root, ec).generic_string();
    auto bytes = common::ReadWholeFile(it->path());
    if (!bytes) continue;  // gone while we looked (the phone's own temporary files)
    if (key == "attributes.lst") {
      std::string text(bytes->begin(), bytes->end());
      size_t pos = 0;
      while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        if (line.size() > 8 && line[0] != '#')
          s["attributes.lst " + line.substr(8)] = std::vector<uint8_t>(line.begin(), line.end());
        pos = end + 1;
      }
      continue;
    }
    s[key] = std::move(*bytes);
  }
  return s;
}

// The snapshot keys of a phone file: its bytes and its attribute line.
inline std::vector<std::string> PhoneFileKeys(const std::string& phonePath) {
  return {"volumes" + phonePath, "attributes.lst " + phonePath};
}

// A fresh folder for the cases, removed with the object: in /dev/shm when the machine has it
// (the sweeps write thousands of small files, each flushed to disk), else in the temporary
// folder.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag) {
    std::error_code ec;
    fs::path base = "/dev/shm";
    if (!fs::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0)
      base = fs::temp_directory_path();
    std::string pattern = (base / (tag + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Ends the program with a message when a case runs longer than its real-time limit: a hang
// must fail the run, not stall it.
class Watchdog {
 public:
  Watchdog(std::chrono::milliseconds limit, std::string what)
      : what_(std::move(what)), thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "HANG: %s did not end within %lld ms\n", what_.c_str(),
                         static_cast<long long>(limit.count()));
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// Real time, with every pause a hundredth as long: a phone-access library's watch thread, which
// pauses 5 seconds between attachment attempts, attaches a phone that came back within
// milliseconds, while its waits still take real time (a manual clock would let it spin).
class HastyClock final : public p2k::Clock {
 public:
  int64_t NowMs() override { return p2k::SystemClock().NowMs(); }
  void SleepMs(int ms) override {
    std::this_thread::sleep_for(std::chrono::microseconds(int64_t{ms} * 10 + 100));
  }
};

}  // namespace reliability
