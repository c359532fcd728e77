// The program folder: the folder of the executable, or the folder given with --home.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace common {

// The folder that holds the running executable (from /proc/self/exe).
std::filesystem::path ExecutableFolder();

// Removes "--home DIR" (or "--home=DIR") from the arguments and returns DIR. Without the option:
// the executable's folder when the program may write there, otherwise the user's own program
// folder for `app` (see UserProgramFolder). The returned folder is absolute.
std::filesystem::path TakeProgramFolder(std::vector<std::string>& args, const std::string& app = "");

// The user's data folder of a program: $XDG_DATA_HOME/APP, else ~/.local/share/APP (not made).
std::filesystem::path UserDataFolder(const std::string& app);

// The program folder of a user whose program is installed where it cannot write:
// $XDG_DATA_HOME/APP (~/.local/share/APP). It holds the user's own files (settings, logs, Temp,
// Backups) and links to every data file of `installed` that it does not hold itself; executables
// and libraries are left out. Created when missing; the links are renewed at every start.
std::filesystem::path UserProgramFolder(const std::filesystem::path& installed, const std::string& app);

// Removes "--NAME VALUE" / "--NAME=VALUE" from the arguments; returns VALUE or an empty text.
// `present` tells whether the option was given.
std::string TakeOption(std::vector<std::string>& args, const std::string& name,
                       bool* present = nullptr);

}  // namespace common
