// The tuner's modal message boxes, as the core asks for them: the window shows real boxes, the
// command-line program prints them, tests record them.
#pragma once

#include <string>

namespace orvandel {

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // A box with an information icon and an OK button; returns when it is closed. Lines of the
  // text are separated by "\r".
  virtual void ShowInformation(const std::string& caption, const std::string& text) = 0;
};

}  // namespace orvandel
