// The outside programs the file commands start: a hex editor (Edit of phone files and seem
// records, waited for), a viewer and a text editor (View, not waited for).
//
// Each is chosen in this order:
//   1. an environment variable: BRASSPANE_HEX_EDITOR, BRASSPANE_VIEWER, BRASSPANE_EDITOR;
//   2. the file "Programs.ini" in the program folder, section [Programs], keys HexEditor,
//      Viewer, TextEditor;
//   3. the first of a list of common programs found on PATH.
// A setting is a command line: the program and any leading arguments, separated by blanks, with
// double or single quotes around a word that holds blanks ("xterm -e hexedit",
// "'/opt/My Editor/run'"). The file is added as the last argument, as one word whatever it
// holds. An empty setting counts as none.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brasspane {

enum class OutsideProgram { HexEditor, Viewer, TextEditor };

inline constexpr const char* kOutsideProgramsFile = "Programs.ini";
inline constexpr const char* kOutsideProgramsSection = "Programs";

// The environment variable and the Programs.ini key of a program.
const char* OutsideProgramVariable(OutsideProgram program);
const char* OutsideProgramKey(OutsideProgram program);

// Splits a command line into words: blanks and tabs separate words, and a pair of double or
// single quotes keeps what it holds in one word (the quotes themselves are dropped).
std::vector<std::string> SplitCommandLine(std::string_view text);

// The executable `name` on the search path `pathVariable` (":"-separated, as $PATH); a name that
// holds "/" is taken as it stands. nullopt when there is no such executable file.
std::optional<std::string> FindOnPath(std::string_view name, std::string_view pathVariable);

// Looks up an environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
EnvironmentLookup ProcessEnvironment();

// The command (program and leading arguments) for `program`, or empty when none is set and none
// of the common programs is installed.
std::vector<std::string> OutsideCommand(OutsideProgram program,
                                        const std::filesystem::path& programFolder,
                                        const EnvironmentLookup& environment);

}  // namespace brasspane
