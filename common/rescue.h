// Rescue copies: the bytes a phone file held before a write replaced them, kept in a lasting
// folder until the phone holds the old file or the new one again. Each copy has a note beside
// it (the copy's name + ".txt") that says which phone file it holds and the command that puts
// it back, so that a copy left by a run that failed or was killed is found and announced by the
// next start of the program. Both programs keep and list their copies here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// How a command of this program is typed in a shell: the command-line program (its full path
// beside the running executable when it is there) and the options that choose the program
// folder and the phone. Each program sets it once at start.
struct CommandContext {
  std::string program;               // "orvandel-cli"
  std::vector<std::string> options;  // "--home", DIR, "--device", SPEC: the ones given
};
void SetCommandContext(CommandContext context);
const CommandContext& GetCommandContext();
// The program of `cliName` beside the running executable, or `cliName` alone.
std::string CommandBesideExecutable(const std::string& cliName);

// One argument for a POSIX shell: as it is when it holds only safe characters, else in single
// quotes ("it's" becomes 'it'\''s').
std::string ShellQuote(std::string_view argument);
// The arguments quoted and joined by blanks.
std::string ShellCommand(const std::vector<std::string>& argv);

struct RescueCopy {
  std::filesystem::path file;  // the copy
  std::filesystem::path note;  // file + ".txt"
  std::string phonePath;       // "/a/gain_table.bin"
  std::string what;            // "the gain table (/a/gain_table.bin)"
  std::string made;            // "2026-03-01 14:05:09", local time
  std::string command;         // the command that puts it back, as it is typed
  uint64_t size = 0;
};

struct RescueRequest {
  std::string program;    // the command-line program that puts it back, where no command
                          // context was set ("orvandel-cli")
  std::string stem;       // the start of the copy's name ("gain_table")
  std::string extension;  // ".bin"
  std::string phonePath;
  std::string what;
  // The arguments after the command context that put the copy (its path given) back.
  std::function<std::vector<std::string>(const std::string& copy)> putBack;
};

// Keeps `bytes` as a rescue copy "<stem>-kept-YYYYMMDD-HHMMSS[-N]<extension>" in the first of
// `folders` that takes it (made when missing): the copy is written under a name of its own
// (nothing is replaced), flushed to disk and read back equal, then its note is written. A folder
// that fails keeps nothing, not even an empty file. nullopt (and each folder's reason in
// `error`) when no folder takes it.
std::optional<RescueCopy> KeepRescueCopy(const std::vector<std::filesystem::path>& folders,
                                         const RescueRequest& request,
                                         std::span<const uint8_t> bytes, std::string* error);
// Removes a copy and its note, once the phone holds the old file or the new one whole.
void DropRescueCopy(const RescueCopy& copy);

// The rescue copies left in the folders (each folder once), oldest first. A note whose copy is
// gone or damaged is not listed.
std::vector<RescueCopy> ListRescueCopies(const std::vector<std::filesystem::path>& folders);
// The rescue copy of a file, when `file` is one that is listed.
std::optional<RescueCopy> FindRescueCopy(const std::filesystem::path& file);
// A copy that is back on the phone: copy and note are renamed from "-kept-" to "-put-back-",
// so that they are kept but no longer listed. The copy's new path, or nullopt.
std::optional<std::filesystem::path> MarkRescueCopyPutBack(const RescueCopy& copy);

// What a person reads about left copies: a heading line, then for each copy a line on what it
// holds and a line with its command. Empty for no copies.
std::vector<std::string> RescueCopyLines(const std::vector<RescueCopy>& copies);

}  // namespace common
