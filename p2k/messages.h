// Where the phone link takes the texts of its log lines from: Brasspane's message catalogue, or
// a plain numbered text where no catalogue exists (the tuner's library).
#pragma once

#include <string>

namespace p2k {

class MessageSource {
 public:
  virtual ~MessageSource() = default;
  // The text with that catalogue number; an empty text for a number the source lacks.
  virtual std::string MessageText(int index) const = 0;
};

// "message N" for every N: used when no catalogue is loaded.
class NumberedMessages final : public MessageSource {
 public:
  std::string MessageText(int index) const override {
    return "message " + std::to_string(index);
  }
};

}  // namespace p2k
