#include "p2k/log.h"

#include <cstdio>

#include "common/files.h"

namespace p2k {

void LogList::Notify(const LogChange& change) {
  std::vector<Observer> copy;
  {
    std::lock_guard lock(observerMutex_);
    for (auto& [id, obs] : observers_) copy.push_back(obs);
  }
  for (auto& obs : copy) obs(change);
}

void LogList::LogLine(std::string text) {
  if (Skipped()) return;
  LogChange change;
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(text);
    selected_ = static_cast<int>(lines_.size()) - 1;
    change = {LogChange::Appended, lines_.size() - 1, std::move(text)};
  }
  Notify(change);
}

void LogList::LogReplaceLine(std::string text) {
  if (Skipped()) return;
  LogChange change;
  {
    std::lock_guard lock(mutex_);
    if (selected_ < 0 || selected_ >= static_cast<int>(lines_.size())) {
      lines_.push_back(text);
      selected_ = static_cast<int>(lines_.size()) - 1;
      change = {LogChange::Appended, lines_.size() - 1, std::move(text)};
    } else {
      lines_[static_cast<size_t>(selected_)] = text;
      change = {LogChange::Replaced, static_cast<size_t>(selected_), std::move(text)};
    }
  }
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
  {
    std::lock_guard lock(mutex_);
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
    for (const auto& line : lines_) {
      text += line;
      text += "\r\n";
    }
  }
  return common::WriteFileAtomically(file, text, error);
}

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
