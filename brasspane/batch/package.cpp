#include "brasspane/batch/package.h"

#include <sys/wait.h>
#include <unistd.h>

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

void StartShell(const std::string& command, const fs::path& folder) {
  // Runs in the background, in the package's folder, detached from this program.
  const pid_t child = ::fork();
  if (child != 0) {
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
  p.folder = file.has_parent_path() ? file.parent_path() : fs::current_path();
  std::error_code ec;
  p.folder = fs::absolute(p.folder, ec);
  auto bytes = common::ReadWholeFile(file, kMaxPackageBytes, error);
  if (bytes) p.lines = PackageLines(*bytes);
  return p;
}

std::vector<std::string> PackageLines(std::span<const uint8_t> bytes) {
  std::vector<std::string> lines;
  // CR LF ends a line (the character after a CR is dropped, whatever it is); a lone LF too.
  std::string line;
  bool ended = false;
  for (size_t i = 0; i < bytes.size() && !ended; ++i) {
    const char c = static_cast<char>(bytes[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r') ++i;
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

bool IsSkinPack(std::string_view argument) {
  return argument.size() >= 4 && argument.substr(argument.size() - 4) == ".s4m";
}

PackageRunner::PackageRunner(p2k::PhoneLink& link, p2k::StatusSink& status,
                             const p2k::MessageSource& messages, const Package& package,
                             Hooks hooks)
    : link_(link), status_(status), messages_(messages), package_(package), hooks_(std::move(hooks)) {
  if (!hooks_.upload) {
    hooks_.upload = [this](const std::string& path, std::span<const uint8_t> data) {
      return WritePhoneFile(link_, path, data, status_);
    };
  }
  if (!hooks_.shell) hooks_.shell = StartShell;
}

void PackageRunner::Run() {
  for (const std::string& line : package_.lines) RunLine(line);
}

void PackageRunner::RunLine(const std::string& line) {
  if (line.size() < 3 || line[2] != ' ') return;
  const std::string command = line.substr(0, 2);
  const std::string argument = line.substr(3);
  if (command == "cp") {
    Copy(argument);
  } else if (command == "to") {
    UploadTo(argument);
  } else if (command == "md") {
    Log(argument);
    (void)MakePhoneFolder(link_, argument, status_);
  } else if (command == "rd" || command == "rm") {
    Log(messages_.MessageText(33) + argument);
    (void)DeletePhoneEntry(link_, argument, command == "rd", status_);
  } else if (command == "at") {
    attribute_ = common::DecimalToInt(argument);
  } else if (command == "sa") {
    (void)SetPhoneAttributes(link_, argument, attribute_);
    (void)link_.RefreshPhoneStatus(status_);
  } else if (command == "##") {
    hooks_.shell(argument, package_.folder);
  } else if (command == "ss" || command == "rs" || command == "ts") {
    SeemBit(command, argument);
  } else if (command == "ds") {
    SaveSeem(argument);
  }
}

void PackageRunner::Copy(const std::string& argument) {
  loadedState_ = Loaded::Nothing;
  loaded_.clear();
  const fs::path local = (package_.folder / argument).lexically_normal();
  Log(local.string());
  // A package only reads files of its own folder, also where a link points.
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(local, ec);
  const fs::path realFolder = fs::weakly_canonical(package_.folder, ec);
  const fs::path relative = local.lexically_relative(package_.folder);
  const fs::path realRelative = real.lexically_relative(realFolder);
  if (relative.empty() || *relative.begin() == ".." || realRelative.empty() ||
      *realRelative.begin() == "..") {
    Log("Not in the package's folder: " + argument);
    return;
  }
  std::string error;
  auto data = common::ReadWholeFile(local, 64u << 20, &error);
  if (!data) {
    Log(local.string() + ": " + error);
    return;
  }
  loaded_ = std::move(*data);
  loadedState_ = Loaded::Data;
}

void PackageRunner::UploadTo(const std::string& phonePath) {
  if (loadedState_ == Loaded::Nothing) return;  // the last "cp" could not read its file
  if (loadedState_ == Loaded::Uploaded) {
    Log("Skipped " + phonePath + ": its \"cp\" was uploaded already");
    return;
  }
  Log(phonePath);
  (void)hooks_.upload(phonePath, loaded_);
  loaded_.clear();
  loadedState_ = Loaded::Uploaded;
}

void PackageRunner::SeemBit(const std::string& command, const std::string& argument) {
  auto address = ParseSeemBitAddress(argument);
  if (!address) {
    Log("Not a seem bit address: " + argument);
    return;
  }
  const BitChange change = command == "ss" ? BitChange::Set
                           : command == "rs" ? BitChange::Reset
                                             : BitChange::Toggle;
  if (!ChangeSeemBit(link_, *address, change).ok()) Log("Seem bit not changed: " + argument);
}

void PackageRunner::SaveSeem(const std::string& argument) {
  auto address = ParseSeemRecordAddress(argument);
  if (!address) {
    Log("Not a seem record address: " + argument);
    return;
  }
  std::string name = argument.substr(0, 9);
  name[4] = '_';
  name += ".seem";
  if (!SafeLocalName(name) || name.find('\\') != std::string::npos) {
    Log("Not a seem file name: " + name);
    return;
  }
  std::vector<uint8_t> data;
  if (!ReadSeemRecord(link_, address->seem, address->record, data).ok()) return;
  std::string error;
  if (!WriteLocalFile(package_.folder / name, data, &error))
    Log((package_.folder / name).string() + ": " + error);
}

}  // namespace brasspane
