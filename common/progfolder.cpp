/*
 * Finds the folder a program keeps its files in: the running executable's folder, or the --home
 * option. When the executable's folder is not writable, it uses a per-user data folder filled with
 * links to the installed data files. TakeOption removes what it reads from the argument list, so
 * later parsing never sees it.
 */
#include "common/progfolder.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace common {

std::filesystem::path ExecutableFolder() {
  char buf[PATH_MAX];
  // One byte is kept back for the terminating NUL, which readlink does not write; a failed read
  // falls back to the working folder.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::filesystem::current_path();
  buf[n] = 0;
  return std::filesystem::path(buf).parent_path();
}

std::string TakeOption(std::vector<std::string>& args, const std::string& name, bool* present) {
  const std::string flag = "--" + name;
  if (present) *present = false;
  for (size_t i = 0; i < args.size(); ++i) {
    // Options after "--" are left alone.
    if (args[i] == "--") break;
    if (args[i] == flag) {
      // A bare "--name" as the last argument gives an empty value but still counts as present.
      std::string value = i + 1 < args.size() ? args[i + 1] : std::string();
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(std::min(i + 2, args.size())));
      if (present) *present = true;
      return value;
    }
    if (args[i].rfind(flag + "=", 0) == 0) {
      std::string value = args[i].substr(flag.size() + 1);
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      if (present) *present = true;
      return value;
    }
  }
  return {};
}

std::filesystem::path UserDataFolder(const std::string& app) {
  namespace fs = std::filesystem;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // A relative or empty XDG_DATA_HOME is ignored; without HOME the temporary folder is used.
  fs::path base = dataHome && *dataHome && fs::path(dataHome).is_absolute() ? fs::path(dataHome)
                  : home && *home ? fs::path(home) / ".local/share"
                                  : fs::temp_directory_path();
  return base / app;
}

std::filesystem::path UserProgramFolder(const std::filesystem::path& installed,
                                        const std::string& app) {
  namespace fs = std::filesystem;
  const fs::path folder = UserDataFolder(app);
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (auto it = fs::directory_iterator(installed, ec); !ec && it != fs::end(it); it.increment(ec)) {
    const fs::path& source = it->path();
    const std::string name = source.filename().string();
    std::error_code e2;
    const bool file = it->is_regular_file(e2);
    // Executables, names containing ".so" anywhere and names starting with a dot are not linked;
    // folders are linked like files.
    const bool program = file && (::access(source.c_str(), X_OK) == 0 ||
                                  name.find(".so") != std::string::npos);
    if (program || name.empty() || name[0] == '.') continue;
    const fs::path target = folder / name;
    const auto status = fs::symlink_status(target, e2);
    if (fs::exists(status)) {
      // A link of ours pointing elsewhere (the program moved) is renewed; the user's own files stay.
      if (!fs::is_symlink(status) || fs::read_symlink(target, e2) == source) continue;
      fs::remove(target, e2);
    }
    fs::create_symlink(source, target, e2);
  }
  return folder;
}

std::filesystem::path TakeProgramFolder(std::vector<std::string>& args, const std::string& app) {
  bool present = false;
  std::string home = TakeOption(args, "home", &present);
  if (!present || home.empty()) {
    const std::filesystem::path folder = ExecutableFolder();
    // Without an app name the executable's folder is used even when it is not writable.
    if (app.empty() || ::access(folder.c_str(), W_OK) == 0) return folder;
    return UserProgramFolder(folder, app);
  }
  std::error_code ec;
  auto abs = std::filesystem::absolute(home, ec);
  // A --home path that cannot be made absolute is returned as given.
  return ec ? std::filesystem::path(home) : abs.lexically_normal();
}

}  // namespace common
