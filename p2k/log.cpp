/*
 * Holds the log lines in memory, tracks the selected line, and tells observers of each append,
 * replacement, trim and clear. Once a limit is set, the oldest lines spill to a file in chunks,
 * and a save puts that file's text in front of the lines still held. orderMutex_ is held across
 * each change and its notifications, so observers see changes in the order they happened. mutex_
 * guards the lines and spill state, and observers are called with no lock but orderMutex_.
 */
#include "p2k/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/files.h"

namespace p2k {

// Observers are copied under the lock and called outside it, so a callback may add or remove
// observers without deadlocking.
void LogList::Notify(const LogChange& change) {
  std::vector<Observer> copy;
  {
    std::lock_guard lock(observerMutex_);
    for (auto& [id, obs] : observers_) copy.push_back(obs);
  }
  for (auto& obs : copy) obs(change);
}

size_t LogList::SpillLocked() {
  if (keepAtMost_ == 0 || lines_.size() <= keepAtMost_) return 0;
  // A quarter at a time, so that the file is not written at every line.
  const size_t n = lines_.size() - keepAtMost_ * 3 / 4;
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    text += lines_[i];
    text += "\r\n";
  }
  // Written after the lines spilled before; whatever an earlier whole save put after them goes.
  const int fd = ::open(spillFile_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  // Cutting the file back to the spilled length drops anything a whole save left past it.
  bool ok = ::ftruncate(fd, static_cast<off_t>(spilledBytes_)) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t w = ::pwrite(fd, text.data() + done, text.size() - done,
                               static_cast<off_t>(spilledBytes_ + done));
    // An interrupted write is retried, and a write of zero bytes counts as failure so the loop
    // cannot spin.
    if (w < 0 && errno == EINTR) continue;
    ok = w > 0;
    if (ok) done += static_cast<size_t>(w);
  }
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    // Nothing is lost: the lines stay in the list, and the file as it was.
    if (int undo = ::open(spillFile_.c_str(), O_WRONLY | O_CLOEXEC); undo >= 0) {
      (void)::ftruncate(undo, static_cast<off_t>(spilledBytes_));
      ::close(undo);
    }
    return 0;
  }
  spilledBytes_ += text.size();
  spilled_ += n;
  lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(n));
  // The selection moves down with the lines, and a selected line that was spilled leaves no
  // selection (-1).
  selected_ = selected_ >= static_cast<int>(n) ? selected_ - static_cast<int>(n) : -1;
  return n;
}

void LogList::KeepAtMost(size_t lines, std::filesystem::path spillFile) {
  // The trim notification is sent under orderMutex_ so no other change's notification can come
  // before it.
  std::lock_guard order(orderMutex_);
  size_t trimmed;
  {
    std::lock_guard lock(mutex_);
    keepAtMost_ = lines;
    spillFile_ = std::move(spillFile);
    trimmed = SpillLocked();
  }
  if (trimmed) Notify({LogChange::Trimmed, trimmed, {}});
}

size_t LogList::Spilled() const {
  std::lock_guard lock(mutex_);
  return spilled_;
}

std::filesystem::path LogList::SpillFile() const {
  std::lock_guard lock(mutex_);
  return spillFile_;
}

void LogList::LogLine(std::string text) {
  if (Skipped()) return;
  std::lock_guard order(orderMutex_);
  LogChange change;
  size_t trimmed;
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(text);
    trimmed = SpillLocked();
    // The new line becomes the selected one, so a following LogReplaceLine rewrites it.
    selected_ = static_cast<int>(lines_.size()) - 1;
    change = {LogChange::Appended, lines_.size() - 1, std::move(text)};
  }
  // Observers hear of the trim first, since the appended index was taken after the older lines had
  // gone.
  if (trimmed) Notify({LogChange::Trimmed, trimmed, {}});
  Notify(change);
}

void LogList::LogReplaceLine(std::string text) {
  if (Skipped()) return;
  std::lock_guard order(orderMutex_);
  LogChange change;
  size_t trimmed = 0;
  {
    std::lock_guard lock(mutex_);
    // With no valid selection the text is appended as a new line instead, which may spill like any
    // append.
    if (selected_ < 0 || selected_ >= static_cast<int>(lines_.size())) {
      lines_.push_back(text);
      trimmed = SpillLocked();
      selected_ = static_cast<int>(lines_.size()) - 1;
      change = {LogChange::Appended, lines_.size() - 1, std::move(text)};
    } else {
      lines_[static_cast<size_t>(selected_)] = text;
      change = {LogChange::Replaced, static_cast<size_t>(selected_), std::move(text)};
    }
  }
  if (trimmed) Notify({LogChange::Trimmed, trimmed, {}});
  Notify(change);
}

std::vector<std::string> LogList::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string LogList::Line(size_t index) const {
  std::lock_guard lock(mutex_);
  return index < lines_.size() ? lines_[index] : std::string();
}

size_t LogList::Count() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

int LogList::Selected() const {
  std::lock_guard lock(mutex_);
  return selected_;
}

void LogList::Clear() {
  std::lock_guard order(orderMutex_);
  {
    std::lock_guard lock(mutex_);
    // Only the lines in memory go: the spill file and its counts stay, so a later save still
    // begins with the spilled text.
    lines_.clear();
    selected_ = -1;
  }
  Notify({LogChange::Cleared, 0, {}});
}

int LogList::AddObserver(Observer observer) {
  std::lock_guard lock(observerMutex_);
  const int id = nextObserver_++;
  observers_.emplace_back(id, std::move(observer));
  return id;
}

void LogList::RemoveObserver(int id) {
  std::lock_guard lock(observerMutex_);
  std::erase_if(observers_, [id](const auto& p) { return p.first == id; });
}

bool LogList::SaveLogFile(const std::filesystem::path& file, std::string* error) const {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    if (spilledBytes_ > 0) {
      // The spilled lines, as far as the file still holds them.
      if (const int fd = ::open(spillFile_.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        // Reads at most the spilled length, and a shorter or failing file gives only the bytes it
        // yielded.
        text.resize(spilledBytes_);
        size_t got = 0;
        while (got < text.size()) {
          const ssize_t r = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
          if (r < 0 && errno == EINTR) continue;
          if (r <= 0) break;
          got += static_cast<size_t>(r);
        }
        text.resize(got);
        ::close(fd);
      }
    }
    for (const auto& line : lines_) {
      text += line;
      text += "\r\n";
    }
  }
  return common::WriteFileAtomically(file, text, error);
}

// Formats exactly words * 4 bytes as upper-case hex, padding missing bytes with zeros, then adds
// 'H': bytes 12 AB with one word give "12AB0000H".
std::string HexDumpWords(std::span<const uint8_t> bytes, size_t words) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  const size_t n = std::min(bytes.size(), words * 4);
  out.reserve(n * 2 + 1);
  for (size_t i = 0; i < words * 4; ++i) {
    const uint8_t b = i < n ? bytes[i] : 0;
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  out += 'H';
  return out;
}

}  // namespace p2k
