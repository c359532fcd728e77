// Brasspane and the desktop around it, through the freedesktop.org conventions: the file types of
// batch packages (and of skin packs while the outside skin tool is missing) opened with
// Brasspane, and the companion program Plugsentry started with the session or told to quit.
// Written at every start; nothing here ever fails the start-up.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace brasspane {

inline constexpr const char* kPackageMimeType = "application/x-brasspane-package";
inline constexpr const char* kSkinPackMimeType = "application/x-skinner4moto-pack";
inline constexpr const char* kDesktopFileName = "brasspane.desktop";
inline constexpr const char* kCompanionName = "Plugsentry";

struct XdgFolders {
  std::filesystem::path dataHome;    // $XDG_DATA_HOME or ~/.local/share
  std::filesystem::path configHome;  // $XDG_CONFIG_HOME or ~/.config
  std::vector<std::filesystem::path> dataDirs;  // $XDG_DATA_DIRS or /usr/local/share:/usr/share
};
XdgFolders XdgFromEnvironment();

// Whether the skin tool "skinner4moto" is installed (a desktop entry of that name, or the program
// on PATH).
bool SkinToolInstalled(const XdgFolders& xdg);

// Writes the desktop entry that opens Brasspane with a file ("program" "%f"), the MIME package
// for ".brpk" (and ".s4m" unless the skin tool is installed), and makes Brasspane the default
// application for them. Refreshes the desktop's caches when their tools exist. Returns false when
// something could not be written (the caller goes on regardless).
bool RegisterFileTypes(const XdgFolders& xdg, const std::filesystem::path& programPath,
                       const std::filesystem::path& iconPath = {});

// The desktop entry's command line for a program path (quoted by the desktop entry rules).
std::string DesktopExecLine(const std::filesystem::path& programPath);

// The companion program: with the option on, its autostart entry runs program folder +
// "/Plugsentry" and `start` is called to start it now, when it exists; with the option off the
// "KillPlgs" signal is raised for `holdMs` milliseconds and the autostart entry is disabled.
void ApplyCompanionOption(const XdgFolders& xdg, const std::filesystem::path& programFolder,
                          bool useCompanion, int holdMs,
                          const std::function<void(const std::filesystem::path&)>& start);

}  // namespace brasspane
