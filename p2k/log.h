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
  enum Kind { Appended, Replaced, Cleared, Trimmed };
  Kind kind = Appended;
  size_t index = 0;  // the line appended or replaced; for Trimmed: how many of the first lines
                     // went to the spill file (the lines after them move up)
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

  // Keeps at most `lines` lines: when there are more, the oldest go to `spillFile` (the log
  // file), so that nothing is lost and a long session holds a bounded list. The file is
  // replaced at the first spill and appended to afterwards; SaveLogFile writes the spilled lines
  // before the kept ones. A spill that cannot be written keeps the lines.
  void KeepAtMost(size_t lines, std::filesystem::path spillFile);
  // Lines that went to the spill file so far, and the file.
  size_t Spilled() const;
  std::filesystem::path SpillFile() const;

  // The lines kept (after those spilled).
  std::vector<std::string> Lines() const;
  std::string Line(size_t index) const;
  size_t Count() const;
  int Selected() const;
  void Clear();

  int AddObserver(Observer observer);
  void RemoveObserver(int id);

  // Writes every line, each followed by "\r\n" (atomically; an empty list gives an empty file);
  // spilled lines first.
  bool SaveLogFile(const std::filesystem::path& file, std::string* error = nullptr) const;

 private:
  bool Skipped() const { return quiet_ && !packetLogging_; }
  void Notify(const LogChange& change);
  // Under mutex_: moves the oldest lines to the spill file when there are too many; how many.
  size_t SpillLocked();

  // Held from a change until its observers are told, so that they see the changes in the order
  // they were made, also from several threads (a trim moves every later index).
  std::recursive_mutex orderMutex_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  int selected_ = -1;
  size_t keepAtMost_ = 0;  // 0: every line is kept
  std::filesystem::path spillFile_;
  size_t spilled_ = 0;        // lines in the spill file
  uint64_t spilledBytes_ = 0;  // their length there (what follows is an earlier save's)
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
