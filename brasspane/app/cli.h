// brasspane-cli: the file manager's phone operations from a shell.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace brasspane {

// Runs one command line (without the program name). Exit status: 0 success, 1 the phone or a
// file failed (the reason on `err`), 2 usage error.
int RunBrasspaneCli(std::vector<std::string> args, std::ostream& out, std::ostream& err);

}  // namespace brasspane
