#include "common/progfolder.h"

#include <unistd.h>

#include <climits>

namespace common {

std::filesystem::path ExecutableFolder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::filesystem::current_path();
  buf[n] = 0;
  return std::filesystem::path(buf).parent_path();
}

std::string TakeOption(std::vector<std::string>& args, const std::string& name, bool* present) {
  const std::string flag = "--" + name;
  if (present) *present = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") break;
    if (args[i] == flag) {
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

std::filesystem::path TakeProgramFolder(std::vector<std::string>& args) {
  bool present = false;
  std::string home = TakeOption(args, "home", &present);
  if (!present || home.empty()) return ExecutableFolder();
  std::error_code ec;
  auto abs = std::filesystem::absolute(home, ec);
  return ec ? std::filesystem::path(home) : abs.lexically_normal();
}

}  // namespace common
