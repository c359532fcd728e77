// Small pieces the command-line program shares with its tests: progress on a terminal and a
// status sink that keeps the four status texts.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "p2k/sinks.h"

namespace brasspane {

// Shows a transfer's progress on stderr once it has lasted more than a second, when stderr is a
// terminal.
class TerminalProgress final : public p2k::ProgressSink {
 public:
  explicit TerminalProgress(bool terminal) : terminal_(terminal) {}
  void SetRange(int minimum, int maximum) override;
  void SetPosition(int position) override;
  void Step() override;
  void Finish();

 private:
  void Show();
  bool terminal_;
  int min_ = 0, max_ = 100, pos_ = 0;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_{};
};

class KeptStatus final : public p2k::StatusSink {
 public:
  void SetStatusText(int part, const std::string& text) override {
    std::lock_guard lock(mutex_);
    if (part >= 0 && part < 4) parts_[part] = text;
  }
  void SetPhoneVolumes(const std::vector<std::string>& volumes) override {
    std::lock_guard lock(mutex_);
    volumes_ = volumes;
  }
  std::string PhoneSlotText() override { return slot_; }
  void SetSlotText(std::string text) { slot_ = std::move(text); }
  std::string Part(int part) const {
    std::lock_guard lock(mutex_);
    return part >= 0 && part < 4 ? parts_[part] : std::string();
  }
  std::vector<std::string> Volumes() const {
    std::lock_guard lock(mutex_);
    return volumes_;
  }

 private:
  mutable std::mutex mutex_;
  std::string parts_[4];
  std::vector<std::string> volumes_;
  std::string slot_ = "/a";
};

}  // namespace brasspane
