// The log list: every part of the phone link reports progress and failures here. Thread-safe;
// observers (the window, the command-line programs) are told of every change.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace p2k {

struct LogChange {
  enum Kind { Appended, Replaced, Cleared };
  Kind kind = Appended;
  size_t index = 0;  // the line appended or replaced
  std::string text;
};

class LogList {
 public:
  using Observer = std::function<void(const LogChange&)>;

  // Appends a line and selects it. Skipped while quiet, unless packet logging is on.
  void LogLine(std::string text);
  // Replaces the selected line (appends when none is selected) and selects it. Same skip rule.
  void LogReplaceLine(std::string text);

  void SetQuiet(bool on) { quiet_ = on; }
  bool Quiet() const { return quiet_; }
  void SetPacketLogging(bool on) { packetLogging_ = on; }
  bool PacketLogging() const { return packetLogging_; }

  std::vector<std::string> Lines() const;
  std::string Line(size_t index) const;
  size_t Count() const;
  int Selected() const;
  void Clear();

  int AddObserver(Observer observer);
  void RemoveObserver(int id);

  // Writes every line, each followed by "\r\n" (atomically; an empty list gives an empty file).
  bool SaveLogFile(const std::filesystem::path& file, std::string* error = nullptr) const;

 private:
  bool Skipped() const { return quiet_ && !packetLogging_; }
  void Notify(const LogChange& change);

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  int selected_ = -1;
  std::atomic<bool> quiet_{false};
  std::atomic<bool> packetLogging_{false};
  std::mutex observerMutex_;
  std::vector<std::pair<int, Observer>> observers_;
  int nextObserver_ = 1;
};

// A run of 32-bit words as the packet log shows them: each word's four bytes in memory order,
// two upper-case hexadecimal digits per byte, all run together, then "H".
std::string HexDumpWords(std::span<const uint8_t> bytes, size_t words);

// Sets the quiet flag for the lifetime of the object and clears it afterwards.
class QuietScope {
 public:
  explicit QuietScope(LogList& log) : log_(log) { log_.SetQuiet(true); }
  ~QuietScope() { log_.SetQuiet(false); }
  QuietScope(const QuietScope&) = delete;
  QuietScope& operator=(const QuietScope&) = delete;

 private:
  LogList& log_;
};

}  // namespace p2k
