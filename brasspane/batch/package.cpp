/*
 * Reads batch packages and runs their lines against the phone. ReadPackage loads at most 1 MiB of
 * a regular file and PackageLines splits it into lines; PackageRunner then walks them in order,
 * each through RunLine, which dispatches on the two-letter command. State carries from line to
 * line: a "cp" fills the loaded bytes for the next "to", and "at" sets the value that later "sa"
 * lines use. Failed steps are counted and logged but do not stop the run; only the cancel flag
 * does, checked before each line.
 */
#include "brasspane/batch/package.h"

#include <sys/wait.h>
#include <cerrno>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "brasspane/commands/file_operations.h"
#include "brasspane/seems/seem_bits.h"
#include "brasspane/seems/seem_lists.h"
#include "brasspane/transfers/file_transfer.h"
#include "brasspane/transfers/new_folder.h"
#include "common/files.h"
#include "common/text.h"

extern char** environ;

namespace brasspane {
namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxPackageBytes = 1u << 20;

// The child forks again and exits at once, so the waitpid below returns quickly and leaves no
// zombie, while the grandchild goes on under the shell; exit code 127 from a failed chdir or exec
// is seen by nobody.
void StartShell(const std::string& command, const fs::path& folder) {
  // Runs in the background, in the package's folder, detached from this program.
  const pid_t child = ::fork();
  if (child != 0) {
    // In the parent: a failed fork (negative) just returns without starting anything.
    if (child > 0) ::waitpid(child, nullptr, 0);
    return;
  }
  if (::fork() != 0) ::_exit(0);  // the grandchild runs on; nobody waits for it
  if (::chdir(folder.c_str()) != 0) ::_exit(127);
  ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
  ::_exit(127);
}

}  // namespace

Package ReadPackage(const fs::path& file, std::string* error) {
  Package p;
  p.path = file;
  // The folder is made absolute, so "cp", "##" and "ds" resolve against it wherever the working
  // folder is later.
  p.folder = file.has_parent_path() ? file.parent_path() : fs::current_path();
  std::error_code ec;
  p.folder = fs::absolute(p.folder, ec);
  const auto type = fs::status(file, ec).type();
  // A file whose status cannot be read at all is left for the read below to fail on.
  if (!ec && type != fs::file_type::regular) {
    if (error) *error = "not a regular file";
    return p;
  }
  auto bytes = common::ReadWholeFile(file, kMaxPackageBytes, error);
  // The reader's EFBIG error is reworded to name the limit.
  if (bytes) p.lines = PackageLines(*bytes);
  else if (error && *error == common::ErrnoText(EFBIG))
    *error = "larger than " + std::to_string(kMaxPackageBytes) + " bytes";
  return p;
}

std::vector<std::string> PackageLines(std::span<const uint8_t> bytes) {
  std::vector<std::string> lines;
  // CR LF ends a line (the character after a CR is dropped, whatever it is); a lone LF too.
  std::string line;
  bool ended = false;
  // For "cp a\r\nto b\r\n\r\nxx" this gives "cp a" and "to b", then stops at the empty line; a NUL
  // byte also ends the text.
  for (size_t i = 0; i < bytes.size() && !ended; ++i) {
    const char c = static_cast<char>(bytes[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r') ++i;
      // An empty line ends the package, even a first one, which leaves no lines at all.
      if (line.empty()) ended = true;
      else lines.push_back(std::move(line));
      line.clear();
      continue;
    }
    if (c == '\0') {
      ended = true;
      break;
    }
    line += c;
  }
  if (!ended && !line.empty()) lines.push_back(std::move(line));  // a last line without CR LF
  return lines;
}

std::vector<std::string> PackageWindowLines(const Package& package) {
  std::vector<std::string> out = {package.path.string(), kPackageSeparator};
  out.insert(out.end(), package.lines.begin(), package.lines.end());
  return out;
}

// The extension test is case-sensitive.
bool IsSkinPack(std::string_view argument) {
  return argument.size() >= 4 && argument.substr(argument.size() - 4) == ".s4m";
}

// Uses the same three-character "## " test as RunLine and keeps only the text after it.
std::vector<std::string> PackageCommandLines(const Package& package) {
  std::vector<std::string> out;
  for (const std::string& line : package.lines)
    if (line.size() >= 3 && line.compare(0, 3, "## ") == 0) out.push_back(line.substr(3));
  return out;
}

// Missing hooks are filled in: upload writes directly without a status refresh per file, since Run
// refreshes once at the end, and shell falls back to StartShell.
PackageRunner::PackageRunner(p2k::PhoneLink& link, p2k::StatusSink& status,
                             const p2k::MessageSource& messages, const Package& package,
                             Hooks hooks)
    : link_(link), status_(status), messages_(messages), package_(package), hooks_(std::move(hooks)) {
  if (!hooks_.upload) {
    hooks_.upload = [this](const std::string& path, std::span<const uint8_t> data) {
      UploadOptions options;
      options.refreshStatus = false;
      return WritePhoneFile(link_, path, data, status_, options);
    };
  }
  if (!hooks_.shell) hooks_.shell = StartShell;
}

void PackageRunner::Run() {
  size_t done = 0;
  for (const std::string& line : package_.lines) {
    // done counts every line handled, skipped ones included.
    if (hooks_.cancel && hooks_.cancel->load()) {
      cancelled_ = true;
      Log("Package cancelled: " + std::to_string(done) + " of " +
          std::to_string(package_.lines.size()) + " lines were run, the others were not.");
      break;
    }
    (void)RunLine(line);
    ++done;
  }
  (void)link_.RefreshPhoneStatus(status_);  // once, for the status bar
}

bool PackageRunner::Fail(const std::string& text) {
  ++failures_;
  Log("Step failed: " + text);
  return false;
}

bool PackageRunner::Judge(const p2k::Status& rc, const std::string& what) {
  if (rc.ok()) return true;
  return Fail(what + ": " + p2k::StatusText(rc));
}

bool PackageRunner::RunLine(const std::string& line) {
  // Too short, or no blank as third character: not a step, and not counted.
  if (line.size() < 3 || line[2] != ' ') return true;
  const std::string command = line.substr(0, 2);
  const std::string argument = line.substr(3);
  static const char* const kCommands[] = {"cp", "to", "md", "rd", "rm", "at", "sa",
                                          "##", "ss", "rs", "ts", "ds"};
  if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands))
    return true;
  // Only known commands count as steps; every failure also counts in failures_.
  ++steps_;
  if (command == "cp") return Copy(argument);
  if (command == "to") return UploadTo(argument);
  if (command == "md") {
    Log(argument);
    return Judge(MakePhoneFolder(link_, argument, status_, false), "md " + argument);
  }
  if (command == "rd" || command == "rm") {
    Log(messages_.MessageText(33) + argument);
    const bool folder = command == "rd";
    const p2k::Status rc =
        DeletePhoneEntry(link_, argument, folder, status_, !folder || hooks_.allowDeletes, false);
    // A folder refused because it holds files gets its own message instead of the status text.
    if (folder && rc.kind() == p2k::StatusKind::kNotEmpty)
      return Fail("rd " + argument + ": the folder holds files, and deleting them was not allowed");
    return Judge(rc, command + " " + argument);
  }
  if (command == "at") {
    // Holds for every later "sa" until the next "at"; it starts at 0.
    attribute_ = common::DecimalToInt(argument);
    return true;
  }
  if (command == "sa") return Judge(SetPhoneAttributes(link_, argument, attribute_), "sa " + argument);
  if (command == "##") {
    if (!hooks_.allowCommands) return Fail("## " + argument + ": commands were not allowed");
    // The step counts as done as soon as the shell is started; its outcome is never seen.
    hooks_.shell(argument, package_.folder);
    return true;
  }
  if (command == "ds") return SaveSeem(argument);
  // Only ss, rs and ts reach here.
  return SeemBit(command, argument);
}

bool PackageRunner::Copy(const std::string& argument) {
  // The previous load is dropped first, so a failed "cp" leaves nothing for the next "to".
  loadedState_ = Loaded::Nothing;
  loaded_.clear();
  const fs::path local = (package_.folder / argument).lexically_normal();
  Log(local.string());
  // A package only reads files of its own folder, also where a link points.
  std::error_code ec;
  // Both the normalized path and the path with links resolved must lie inside the package's
  // folder: "../x" fails the first test, a link inside the folder that points outside fails the
  // second.
  const fs::path real = fs::weakly_canonical(local, ec);
  const fs::path realFolder = fs::weakly_canonical(package_.folder, ec);
  const fs::path relative = local.lexically_relative(package_.folder);
  const fs::path realRelative = real.lexically_relative(realFolder);
  // An empty relative path means the path cannot be expressed from the folder, and is refused too.
  if (relative.empty() || *relative.begin() == ".." || realRelative.empty() ||
      *realRelative.begin() == "..") {
    ++failures_;
    Log("Not in the package's folder: " + argument);
    return false;
  }
  std::string error;
  auto data = ReadLocalFile(local, &error);
  if (!data) return Fail("cp " + local.string() + ": " + error);
  loaded_ = std::move(*data);
  loadedState_ = Loaded::Data;
  return true;
}

// Each "cp" allows exactly one "to"; the loaded bytes are freed after the upload whether it worked
// or not.
bool PackageRunner::UploadTo(const std::string& phonePath) {
  if (loadedState_ == Loaded::Nothing)
    return Fail("to " + phonePath + ": no file was loaded by a \"cp\" before it");
  if (loadedState_ == Loaded::Uploaded)
    return Fail("to " + phonePath + ": its \"cp\" was uploaded already");
  Log(phonePath);
  const p2k::Status rc = hooks_.upload(phonePath, loaded_);
  loaded_.clear();
  loadedState_ = Loaded::Uploaded;
  return Judge(rc, "to " + phonePath);
}

bool PackageRunner::SeemBit(const std::string& command, const std::string& argument) {
  auto address = ParseSeemBitAddress(argument);
  if (!address) return Fail(command + " " + argument + ": not a seem bit address");
  // Anything other than ss or rs toggles.
  const BitChange change = command == "ss" ? BitChange::Set
                           : command == "rs" ? BitChange::Reset
                                             : BitChange::Toggle;
  return Judge(ChangeSeemBit(link_, *address, change), command + " " + argument);
}

bool PackageRunner::SaveSeem(const std::string& argument) {
  auto address = ParseSeemRecordAddress(argument);
  if (!address) return Fail("ds " + argument + ": not a seem record address");
  // The first 9 characters with the fifth made '_', plus ".seem": "0102_0003" gives
  // "0102_0003.seem".
  std::string name = argument.substr(0, 9);
  name[4] = '_';
  name += ".seem";
  // The name is checked before anything is read from the phone.
  if (!SafeLocalName(name) || name.find('\\') != std::string::npos)
    return Fail("ds " + argument + ": not a seem file name: " + name);
  std::vector<uint8_t> data;
  if (!Judge(ReadSeemRecord(link_, address->seem, address->record, data), "ds " + argument))
    return false;
  std::string error;
  // Written beside the package, in its folder.
  if (!WriteLocalFile(package_.folder / name, data, &error))
    return Fail("ds " + (package_.folder / name).string() + ": " + error);
  return true;
}

}  // namespace brasspane
