// The project's own addresses, as the build was given them; an empty one is not shown.
#pragma once

#include <string>

namespace brasspane {

struct ProjectLinks {
  std::string homepage;     // web address of the project
  std::string forum;        // web address where users talk
  std::string contactMail;  // e-mail address of the developers
};
ProjectLinks BuildProjectLinks();

}  // namespace brasspane
