// The program folder: the folder of the executable, or the folder given with --home.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace common {

// The folder that holds the running executable (from /proc/self/exe).
std::filesystem::path ExecutableFolder();

// Removes "--home DIR" (or "--home=DIR") from the arguments and returns DIR, or the executable's
// folder when the option is absent. The returned folder is absolute.
std::filesystem::path TakeProgramFolder(std::vector<std::string>& args);

// Removes "--NAME VALUE" / "--NAME=VALUE" from the arguments; returns VALUE or an empty text.
// `present` tells whether the option was given.
std::string TakeOption(std::vector<std::string>& args, const std::string& name,
                       bool* present = nullptr);

}  // namespace common
