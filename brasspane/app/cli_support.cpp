/*
 * Shows transfer progress as a percentage that stderr rewrites in place. SetRange resets the range
 * and the clock. SetPosition and Step move the position and redraw through Show, which waits a
 * second after SetRange and then redraws at most every 100 ms. Finish blanks the line.
 */
#include "brasspane/app/cli_support.h"

namespace brasspane {

void TerminalProgress::SetRange(int minimum, int maximum) {
  min_ = minimum;
  // A range of zero or negative width becomes one unit wide, so Show never divides by zero.
  max_ = maximum > minimum ? maximum : minimum + 1;
  pos_ = minimum;
  start_ = std::chrono::steady_clock::now();
}

void TerminalProgress::SetPosition(int position) {
  pos_ = position;
  Show();
}

void TerminalProgress::Step() {
  ++pos_;
  Show();
}

void TerminalProgress::Show() {
  if (!terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < std::chrono::seconds(1)) return;
  if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  shown_ = true;
  const int percent = static_cast<int>(100.0 * (pos_ - min_) / (max_ - min_));
  std::fprintf(stderr, "\r%3d%%", percent > 100 ? 100 : percent);
  std::fflush(stderr);
}

void TerminalProgress::Finish() {
  if (shown_) std::fprintf(stderr, "\r    \r");
  shown_ = false;
}

}  // namespace brasspane
