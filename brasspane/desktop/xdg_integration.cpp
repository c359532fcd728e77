#include "brasspane/desktop/xdg_integration.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "brasspane/commands/outside_programs.h"
#include "common/files.h"
#include "common/ini.h"
#include "p2k/phone.h"

namespace brasspane {
namespace fs = std::filesystem;

namespace {

fs::path Home() {
  const char* home = std::getenv("HOME");
  return home && *home ? fs::path(home) : fs::path("/tmp");
}

fs::path EnvFolder(const char* name, const fs::path& fallback) {
  const char* v = std::getenv(name);
  return v && *v && fs::path(v).is_absolute() ? fs::path(v) : fallback;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  return FindOnPath(program, path ? path : "").has_value();
}

// Runs a tool in the background when it is installed; its result does not matter.
void RunIfInstalled(const std::string& tool, const std::string& argument) {
  if (!OnPath(tool)) return;
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execlp(tool.c_str(), tool.c_str(), argument.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (child > 0) ::waitpid(child, nullptr, 0);
}

// A desktop entry argument: quoted when it holds anything but plain characters.
std::string QuoteExecArgument(const std::string& arg) {
  const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  if (arg.find_first_of(reserved) == std::string::npos && arg.find('%') == std::string::npos)
    return arg;
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

}  // namespace

XdgFolders XdgFromEnvironment() {
  XdgFolders x;
  x.dataHome = EnvFolder("XDG_DATA_HOME", Home() / ".local/share");
  x.configHome = EnvFolder("XDG_CONFIG_HOME", Home() / ".config");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string all = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  size_t pos = 0;
  while (pos <= all.size()) {
    size_t end = all.find(':', pos);
    if (end == std::string::npos) end = all.size();
    if (end > pos) x.dataDirs.emplace_back(all.substr(pos, end - pos));
    pos = end + 1;
  }
  return x;
}

bool SkinToolInstalled(const XdgFolders& xdg) {
  std::error_code ec;
  if (fs::exists(xdg.dataHome / "applications/skinner4moto.desktop", ec)) return true;
  for (const auto& d : xdg.dataDirs)
    if (fs::exists(d / "applications/skinner4moto.desktop", ec)) return true;
  return OnPath("skinner4moto");
}

std::string DesktopExecLine(const fs::path& programPath) {
  return QuoteExecArgument(programPath.string()) + " %f";
}

bool RegisterFileTypes(const XdgFolders& xdg, const fs::path& programPath,
                       const fs::path& iconPath) {
  std::error_code ec;
  const bool skinPacks = !SkinToolInstalled(xdg);
  const fs::path apps = xdg.dataHome / "applications";
  const fs::path mime = xdg.dataHome / "mime";
  fs::create_directories(apps, ec);
  fs::create_directories(mime / "packages", ec);
  bool ok = true;

  std::string mimeTypes = std::string(kPackageMimeType) + ";";
  if (skinPacks) mimeTypes += std::string(kSkinPackMimeType) + ";";
  std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Brasspane\n"
      "GenericName=Phone file manager\n"
      "Comment=Files, seems and skins of Motorola P2K phones\n"
      "Exec=" + DesktopExecLine(programPath) + "\n"
      "Terminal=false\n"
      "Categories=Utility;FileManager;\n"
      "MimeType=" + mimeTypes + "\n";
  if (!iconPath.empty()) entry += "Icon=" + iconPath.string() + "\n";
  ok &= common::WriteFileAtomically(apps / kDesktopFileName, entry);

  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"" + std::string(kPackageMimeType) + "\">\n"
      "    <comment>Brasspane batch package</comment>\n"
      "    <glob pattern=\"*.brpk\"/>\n"
      "  </mime-type>\n";
  if (skinPacks)
    xml += "  <mime-type type=\"" + std::string(kSkinPackMimeType) + "\">\n"
           "    <comment>Phone skin pack</comment>\n"
           "    <glob pattern=\"*.s4m\"/>\n"
           "  </mime-type>\n";
  xml += "</mime-info>\n";
  ok &= common::WriteFileAtomically(mime / "packages/brasspane.xml", xml);

  // Brasspane opens its packages by default; other associations of the person stay as they are.
  common::IniFile defaults;
  defaults.Load(xdg.configHome / "mimeapps.list");
  defaults.Set("Default Applications", kPackageMimeType, kDesktopFileName);
  if (skinPacks) defaults.Set("Default Applications", kSkinPackMimeType, kDesktopFileName);
  fs::create_directories(xdg.configHome, ec);
  ok &= defaults.Save(xdg.configHome / "mimeapps.list");

  RunIfInstalled("update-mime-database", mime.string());
  RunIfInstalled("update-desktop-database", apps.string());
  return ok;
}

void ApplyCompanionOption(const XdgFolders& xdg, const fs::path& programFolder, bool use,
                          int holdMs, const std::function<void(const fs::path&)>& start) {
  std::error_code ec;
  const fs::path autostart = xdg.configHome / "autostart";
  fs::create_directories(autostart, ec);
  const fs::path companion = programFolder / kCompanionName;
  std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Plugsentry\n"
      "Comment=Companion of Brasspane\n"
      "Exec=" + (use ? QuoteExecArgument(companion.string()) : std::string()) + "\n";
  if (!use) entry += "Hidden=true\n";
  common::WriteFileAtomically(autostart / "plugsentry.desktop", entry);
  if (use) {
    if (::access(companion.c_str(), X_OK) == 0 && start) start(companion);
    return;
  }
  // Tell a running companion to quit: the signal exists for a moment.
  const p2k::SuspendSignal quit("KillPlgs");
  std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
}

}  // namespace brasspane
