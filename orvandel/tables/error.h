// The tuner core's one error type: it carries the text shown to the person.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace orvandel {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "Cannot open <path>.\r\n(<reason>.)", the message of a file that cannot be read.
std::string CannotOpenMessage(std::string_view path, std::string_view reason);

}  // namespace orvandel
