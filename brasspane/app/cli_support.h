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


}  // namespace brasspane
