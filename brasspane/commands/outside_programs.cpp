/*
 * Decides which command starts a hex editor, a viewer or a text editor. OutsideCommand tries the
 * environment variable first, then the Programs.ini key in the program folder, then the built-in
 * candidates. Settings are split with SplitCommandLine, and candidates are checked with
 * FindOnPath. The environment comes in as a lookup function, so a caller can pass its own in place
 * of ProcessEnvironment.
 */
#include "brasspane/commands/outside_programs.h"

#include <unistd.h>

#include <cstdlib>

#include "common/ini.h"

namespace brasspane {
namespace fs = std::filesystem;

namespace {

// Common programs, each a command whose every word that names a program must be on PATH.
struct Candidate {
  std::vector<std::string> command;
  // These are indexes into command: a terminal candidate checks both the terminal and the tool,
  // never the "-e" flag.
  std::vector<size_t> programs;  // the words that must be found
};

std::vector<Candidate> Candidates(OutsideProgram program) {
  // A graphical candidate is just its program name, which must be found.
  auto gui = [](const char* name) { return Candidate{{name}, {0}}; };
  auto inTerminal = [](const char* terminal, const char* tool) {
    return Candidate{{terminal, "-e", tool}, {0, 2}};
  };
  // Candidates are tried in list order, so the graphical programs come before the terminal ones.
  switch (program) {
    case OutsideProgram::HexEditor:
      return {gui("ghex"), gui("okteta"), gui("bless"), gui("wxHexEditor"),
              inTerminal("x-terminal-emulator", "hexedit"), inTerminal("xterm", "hexedit")};
    case OutsideProgram::Viewer:
      return {inTerminal("x-terminal-emulator", "less"), inTerminal("xterm", "less")};
    case OutsideProgram::TextEditor:
      return {gui("gnome-text-editor"), gui("gedit"), gui("kate"), gui("kwrite"),
              gui("mousepad"), gui("xed"), gui("pluma"), gui("featherpad"),
              inTerminal("x-terminal-emulator", "editor"), inTerminal("xterm", "nano")};
  }
  // Reached only for a value outside the enum, which gives no candidates.
  return {};
}

}  // namespace

const char* OutsideProgramVariable(OutsideProgram program) {
  switch (program) {
    case OutsideProgram::HexEditor: return "BRASSPANE_HEX_EDITOR";
    case OutsideProgram::Viewer: return "BRASSPANE_VIEWER";
    case OutsideProgram::TextEditor: return "BRASSPANE_EDITOR";
  }
  return "";
}

const char* OutsideProgramKey(OutsideProgram program) {
  switch (program) {
    case OutsideProgram::HexEditor: return "HexEditor";
    case OutsideProgram::Viewer: return "Viewer";
    case OutsideProgram::TextEditor: return "TextEditor";
  }
  return "";
}

std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : text) {
    // Inside quotes, everything except the matching quote is kept, blanks included; the other kind
    // of quote is taken literally.
    if (quote) {
      if (c == quote) quote = 0;
      else word += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      // An opening quote starts a word even if nothing follows it, so "''" yields one empty word.
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  // An unclosed quote keeps the rest of the text in the last word.
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::optional<std::string> FindOnPath(std::string_view name, std::string_view pathVariable) {
  auto executable = [](const fs::path& p) {
    std::error_code ec;
    // An executable is a regular file the process may execute, so a folder with execute bits does
    // not count.
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.empty()) return std::nullopt;
  // A name with a slash is checked as given, relative to the working directory when it is
  // relative.
  if (name.find('/') != std::string_view::npos) {
    if (executable(fs::path(name))) return std::string(name);
    return std::nullopt;
  }
  size_t start = 0;
  // The <= bound lets the last element be visited even when it is empty. Empty elements are
  // skipped rather than searched, so "/bin::/usr/bin" searches only the two folders.
  while (start <= pathVariable.size()) {
    size_t end = pathVariable.find(':', start);
    if (end == std::string_view::npos) end = pathVariable.size();
    const std::string_view dir = pathVariable.substr(start, end - start);
    if (!dir.empty()) {
      const fs::path candidate = fs::path(dir) / name;
      if (executable(candidate)) return candidate.string();
    }
    start = end + 1;
  }
  return std::nullopt;
}

EnvironmentLookup ProcessEnvironment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

std::vector<std::string> OutsideCommand(OutsideProgram program, const fs::path& programFolder,
                                        const EnvironmentLookup& environment) {
  // A variable that is set but holds only blanks splits into no words and falls through to the
  // next source.
  if (auto value = environment(OutsideProgramVariable(program))) {
    auto words = SplitCommandLine(*value);
    if (!words.empty()) return words;
  }
  common::IniFile ini;
  // A file that does not load, or a missing key, also falls through to the candidates.
  if (ini.Load(programFolder / kOutsideProgramsFile)) {
    if (auto value = ini.Get(kOutsideProgramsSection, OutsideProgramKey(program))) {
      auto words = SplitCommandLine(*value);
      if (!words.empty()) return words;
    }
  }
  // An unset PATH falls back to a fixed default search path.
  const std::string path = environment("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  for (Candidate& c : Candidates(program)) {
    bool found = true;
    // Every listed word must be found; the first one missing rejects the candidate.
    for (size_t word : c.programs) {
      auto where = FindOnPath(c.command[word], path);
      if (!where) {
        found = false;
        break;
      }
    }
    // The command is returned with the names as written, not the paths FindOnPath resolved.
    if (found) return std::move(c.command);
  }
  // Empty means no setting was given and no candidate was found.
  return {};
}

}  // namespace brasspane
