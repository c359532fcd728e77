/*
 * Keeps, finds, lists and retires rescue copies. Each copy is a file with a note beside it (the
 * copy's name + ".txt"); the note's "[rescue]" lines hold the escaped phone path, the description,
 * the time it was made, the size and the put-back command. KeepRescueCopy tries each folder in
 * turn through KeepIn, which writes the copy under a new name, reads it back and only then writes
 * the note. ListRescueCopies and FindRescueCopy start from the notes and go through ReadNote,
 * which accepts a note only while its copy is present with the stated size. The put-back command
 * uses the shared context from SetCommandContext, else the request's own program.
 */
#include "common/rescue.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <system_error>

#include "common/files.h"
#include "common/progfolder.h"

namespace common {
namespace {

namespace fs = std::filesystem;

// The marker that IsNoteName, FindRescueCopy and MarkRescueCopyPutBack look for; turning it into
// kPutBack takes a copy off the list but keeps its files.
constexpr std::string_view kKept = "-kept-";
constexpr std::string_view kPutBack = "-put-back-";
constexpr std::string_view kNoteSuffix = ".txt";
// The most characters SafeName keeps of a stem or extension; a longer text keeps its last kMaxStem
// characters.
constexpr size_t kMaxStem = 100;
// Larger notes are no notes of ours.
constexpr size_t kMaxNoteBytes = 64 * 1024;
// A rescue copy is a phone file: larger ones are not read back into memory when listed.
constexpr size_t kMaxCopyBytes = size_t{256} << 20;

// Function-local statics, made on first use; the mutex is held by SetCommandContext and
// GetCommandContext while they touch the context.
std::mutex& ContextMutex() {
  static std::mutex mutex;
  return mutex;
}

CommandContext& Context() {
  static CommandContext context;
  return context;
}

// Names that every disk takes: letters, digits, ".", "-" and "_" (anything else becomes "_").
std::string SafeName(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    out += safe ? c : '_';
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  // Trailing dots are dropped first; then an overlong name keeps its end.
  if (out.size() > kMaxStem) out = out.substr(out.size() - kMaxStem);
  // A text that leaves nothing, such as "" or "...", becomes "file"; "gain table?" becomes
  // "gain_table_".
  return out.empty() ? std::string("file") : out;
}

// A note's values live on one line each: backslashes, line feeds and carriage returns escaped.
std::string EscapeValue(std::string_view value) {
  // A line feed becomes a backslash and "n", and a backslash becomes two, so no value can start a
  // line of its own and UnescapeValue gives the text back.
  std::string out;
  for (char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string UnescapeValue(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash that ends the value has nothing after it to escape and is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[++i];
    // Any other escaped character stands for itself, so a doubled backslash gives one.
    out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

// ReadNote skips lines that start with ";", and each value goes through EscapeValue so that it
// stays on its key's line.
std::string NoteText(const RescueCopy& c) {
  std::string text =
      "; A rescue copy: what the phone file held before a write replaced it, kept until the\n"
      "; phone holds the old file or the new one again. Put it back with the command below.\n"
      "[rescue]\n";
  auto add = [&](const char* key, const std::string& value) {
    text += std::string(key) + "=" + EscapeValue(value) + "\n";
  };
  add("phone", c.phonePath);
  add("what", c.what);
  add("made", c.made);
  add("size", std::to_string(c.size));
  add("command", c.command);
  return text;
}

// Lines before "[rescue]", empty lines, ";" comments, other "[" lines and lines without "=" are
// skipped; a key given twice keeps its last value. The copy's path is the note's path without its
// last four characters, so callers pass names that end in ".txt".
std::optional<RescueCopy> ReadNote(const fs::path& note) {
  const auto bytes = ReadWholeFile(note, kMaxNoteBytes);
  // No bytes from ReadWholeFile (limited to kMaxNoteBytes) means no note.
  if (!bytes) return std::nullopt;
  const std::string text(bytes->begin(), bytes->end());
  RescueCopy c;
  c.note = note;
  std::string noteName = note.filename().string();
  c.file = note.parent_path() / noteName.substr(0, noteName.size() - kNoteSuffix.size());
  bool section = false, sized = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(pos, end - pos);
    pos = end + 1;
    if (line == "[rescue]") section = true;
    if (!section || line.empty() || line[0] == ';' || line[0] == '[') continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    const std::string value = UnescapeValue(line.substr(eq + 1));
    if (key == "phone") c.phonePath = value;
    else if (key == "what") c.what = value;
    else if (key == "made") c.made = value;
    else if (key == "command") c.command = value;
    else if (key == "size") {
      c.size = 0;
      // Only 1 to 19 decimal digits count as a size, and 19 digits always fit in uint64_t, so
      // stoull cannot throw; "12a" or "-1" leave the note unsized, and it is rejected.
      sized = !value.empty() && value.size() < 20 &&
              std::all_of(value.begin(), value.end(), [](char d) { return d >= '0' && d <= '9'; });
      if (sized) c.size = std::stoull(value);
    }
  }
  // A note without its section, a valid size, a phone path or a command is not a rescue note.
  if (!section || !sized || c.phonePath.empty() || c.command.empty()) return std::nullopt;
  // The copy must be there with the size its note gives.
  std::error_code ec;
  // symlink_status, so a link in the copy's place is not taken for the copy; ec also catches a
  // file_size that failed.
  if (!fs::is_regular_file(fs::symlink_status(c.file, ec)) || fs::file_size(c.file, ec) != c.size || ec)
    return std::nullopt;
  return c;
}

// A note name ends in ".txt" after at least one other character, holds "-kept-" and is not hidden;
// notes renamed to "-put-back-" no longer match.
bool IsNoteName(const std::string& name) {
  return name.size() > kNoteSuffix.size() &&
         name.compare(name.size() - kNoteSuffix.size(), kNoteSuffix.size(), kNoteSuffix) == 0 &&
         name.find(kKept) != std::string::npos && name[0] != '.';
}

// Local time in `format`; 40 bytes hold each format used in this file.
std::string Now(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[40];
  std::strftime(text, sizeof text, format, &t);
  return text;
}

// Keeps the copy in one folder; nullopt with the reason.
std::optional<RescueCopy> KeepIn(const fs::path& folder, const RescueRequest& request,
                                 std::span<const uint8_t> bytes, std::string* reason) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // create_directories with ec accepts a folder that is already there; a path held by a file fails
  // here as "not a folder".
  if (!fs::is_directory(folder, ec)) {
    *reason = ec ? ec.message() : "not a folder";
    return std::nullopt;
  }
  // The stem, the marker, then the local date and time to the second.
  const std::string stem = SafeName(request.stem) + std::string(kKept) + Now("%Y%m%d-%H%M%S");
  const std::string extension = SafeName(request.extension);
  for (int n = 1; n < 1000; ++n) {
    RescueCopy c;
    // The first try has no number and the second adds "-2", as in "gain_table-kept-<time>-2.bin".
    // An empty extension adds nothing, because SafeName("") would give "file".
    c.file = folder / (stem + (n > 1 ? "-" + std::to_string(n) : "") +
                       (request.extension.empty() ? "" : extension));
    c.note = c.file.string() + std::string(kNoteSuffix);
    // A number whose note already exists is skipped even when its copy is gone, so a new copy is
    // never paired with an old note.
    if (fs::exists(fs::symlink_status(c.note, ec))) continue;
    bool taken = false;
    if (!WriteNewFile(c.file, bytes, reason, &taken)) {
      // Another file holds this name: the next number is tried, so nothing is replaced.
      if (taken) continue;
      return std::nullopt;
    }
    // Read back: the copy is only a copy when the disk gives back what it was given.
    const auto back = ReadWholeFile(c.file, bytes.size() + 1, reason);
    // Reading one byte more than was written lets a longer file show up as different instead of
    // being cut to size.
    if (!back || !std::equal(back->begin(), back->end(), bytes.begin(), bytes.end())) {
      if (back) *reason = "the copy read back differs";
      // Removed, so a folder that fails leaves no copy behind.
      fs::remove(c.file, ec);
      return std::nullopt;
    }
    c.phonePath = request.phonePath;
    c.what = request.what;
    c.made = Now("%Y-%m-%d %H:%M:%S");
    c.size = bytes.size();
    const std::string& program = GetCommandContext().program;
    // The context's program, else the request's; then the context's options and the put-back
    // arguments for the copy's path.
    std::vector<std::string> argv = {program.empty() ? request.program : program};
    for (const std::string& option : GetCommandContext().options) argv.push_back(option);
    for (const std::string& arg : request.putBack(c.file.string())) argv.push_back(arg);
    // Each argument is shell-quoted, so a copy path with blanks or quotes still pastes as one
    // argument.
    c.command = ShellCommand(argv);
    // The note comes last: until it is written the copy is not listed, and when writing fails the
    // copy is removed, so no copy stays unannounced.
    if (!WriteFileAtomically(c.note, NoteText(c), reason)) {
      fs::remove(c.file, ec);
      return std::nullopt;
    }
    return c;
  }
  *reason = "too many copies of this second";
  return std::nullopt;
}

}  // namespace

void SetCommandContext(CommandContext context) {
  std::lock_guard lock(ContextMutex());
  Context() = std::move(context);
}

const CommandContext& GetCommandContext() {
  std::lock_guard lock(ContextMutex());
  return Context();
}

std::string CommandBesideExecutable(const std::string& cliName) {
  const fs::path beside = ExecutableFolder() / cliName;
  // With X_OK, only an executable file beside the program is named by its full path; otherwise the
  // bare name is left to the shell's PATH.
  return ::access(beside.c_str(), X_OK) == 0 ? beside.string() : cliName;
}

std::string ShellQuote(std::string_view argument) {
  // An empty argument is never safe, so it becomes ''; "a b" becomes 'a b'.
  const bool safe = !argument.empty() && std::all_of(argument.begin(), argument.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/._-+:=,@%").find(c) != std::string_view::npos;
  });
  if (safe) return std::string(argument);
  std::string out = "'";
  for (char c : argument) {
    // A quote inside ends the quoted run, adds an escaped quote and opens a new run.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string ShellCommand(const std::vector<std::string>& argv) {
  std::string out;
  for (const std::string& a : argv) out += (out.empty() ? "" : " ") + ShellQuote(a);
  return out;
}

std::optional<RescueCopy> KeepRescueCopy(const std::vector<fs::path>& folders,
                                         const RescueRequest& request,
                                         std::span<const uint8_t> bytes, std::string* error) {
  std::string reasons;
  for (const fs::path& folder : folders) {
    std::string reason;
    if (auto copy = KeepIn(folder, request, bytes, &reason)) return copy;
    // The reasons are joined as "DIR: reason; DIR2: reason".
    reasons += (reasons.empty() ? "" : "; ") + folder.string() + ": " + reason;
  }
  // With no folders there is no reason to report, so a fixed text is used; `error` may be null.
  if (error) *error = reasons.empty() ? std::string("no folder to keep it in") : reasons;
  return std::nullopt;
}

void DropRescueCopy(const RescueCopy& copy) {
  std::error_code ec;
  // Errors are ignored. The copy goes first; a note left without its copy is rejected by ReadNote
  // and so is not listed.
  fs::remove(copy.file, ec);
  fs::remove(copy.note, ec);
}

std::vector<RescueCopy> ListRescueCopies(const std::vector<fs::path>& folders) {
  std::vector<RescueCopy> copies;
  std::set<fs::path> seen;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(folder, ec);
    // Folders that name the same place through a link or ".." are read once; when weakly_canonical
    // fails, the path as given is the key.
    if (!seen.insert(ec ? folder : canonical).second) continue;
    // An error while listing ends this folder only.
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::end(it); it.increment(ec)) {
      std::error_code e2;
      if (!it->is_regular_file(e2) || !IsNoteName(it->path().filename().string())) continue;
      if (auto copy = ReadNote(it->path())) copies.push_back(std::move(*copy));
    }
  }
  std::sort(copies.begin(), copies.end(), [](const RescueCopy& a, const RescueCopy& b) {
    // The "made" texts sort in time order as text; copies made in the same second fall back to
    // their paths.
    return a.made != b.made ? a.made < b.made : a.file < b.file;
  });
  return copies;
}

std::optional<RescueCopy> FindRescueCopy(const fs::path& file) {
  // Only a name with "-kept-" can be a listed copy, so a "-put-back-" copy that is put back again
  // is neither found nor marked twice.
  if (file.filename().string().find(kKept) == std::string::npos) return std::nullopt;
  std::error_code ec;
  const fs::path note = file.string() + std::string(kNoteSuffix);
  if (!fs::is_regular_file(note, ec)) return std::nullopt;
  return ReadNote(note);
}

std::optional<fs::path> MarkRescueCopyPutBack(const RescueCopy& copy) {
  std::string name = copy.file.filename().string();
  // rfind takes the last marker, so a stem that holds the same text is left as it is.
  const size_t at = name.rfind(kKept);
  if (at == std::string::npos) return std::nullopt;
  // "gain_table-kept-<time>.bin" becomes "gain_table-put-back-<time>.bin".
  name.replace(at, kKept.size(), kPutBack);
  const fs::path file = copy.file.parent_path() / name;
  const fs::path note = file.string() + std::string(kNoteSuffix);
  std::error_code ec;
  // Nothing that is already there is replaced.
  if (fs::exists(fs::symlink_status(file, ec)) || fs::exists(fs::symlink_status(note, ec)))
    return std::nullopt;
  // The note first: once it is gone from its "-kept-" name, the copy is no longer listed.
  fs::rename(copy.note, note, ec);
  if (ec) return std::nullopt;
  fs::rename(copy.file, file, ec);
  if (ec) {
    // The note gets its "-kept-" name back so the copy stays listed; nullopt is returned even when
    // this rename fails too.
    fs::rename(note, copy.note, ec);
    return std::nullopt;
  }
  return file;
}

std::vector<std::string> RescueCopyLines(const std::vector<RescueCopy>& copies) {
  std::vector<std::string> lines;
  if (copies.empty()) return lines;
  lines.push_back(copies.size() == 1
                      ? "A rescue copy of phone data is left from an earlier run:"
                      : std::to_string(copies.size()) + " rescue copies of phone data are left from earlier runs:");
  for (const RescueCopy& c : copies) {
    // The description, else the phone path, with the time and the size from the note.
    lines.push_back("  " + c.file.string() + ": " + (c.what.empty() ? c.phonePath : c.what) +
                    " as it was on " + c.made + " (" + std::to_string(c.size) + " bytes)");
    lines.push_back("    put it back with: " + c.command);
  }
  return lines;
}

}  // namespace common
