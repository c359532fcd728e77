// Brasspane and the desktop around it, through the freedesktop.org conventions: the file types of
// batch packages (and of skin packs while the outside skin tool is missing) opened with
// Brasspane, and the companion program Plugsentry started with the session or told to quit.
// Written at every start; nothing here ever fails the start-up.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

using XdgLog = std::function<void(const std::string& line)>;

// Writes the desktop entry that opens Brasspane with a file ("program" "%f"), the MIME package
// for ".brpk" (and ".s4m" unless the skin tool is installed), and makes Brasspane the default
// application for them in mimeapps.list. A file that already holds what it should is not written
// again, and the desktop's caches are refreshed only after a change. Returns false when something
// could not be written or read (the reason goes to `log`; the caller goes on regardless).
bool RegisterFileTypes(const XdgFolders& xdg, const std::filesystem::path& programPath,
                       const std::filesystem::path& iconPath = {}, const XdgLog& log = {});

// mimeapps.list, merged rather than rewritten: the text with `defaults` (MIME type, desktop
// entry) set in its "[Default Applications]" group. Every other line, group, comment and line
// end stays byte for byte; a key that already has the value is not touched; new keys go after the
// group's last entry (the group is added at the end when missing). nullopt when the text is no
// key file this can safely edit (a NUL byte, or a line that is neither a group, a key, a comment
// nor blank).
std::optional<std::string> MergeDefaultApplications(
    std::string_view text, const std::vector<std::pair<std::string, std::string>>& defaults);

// The largest mimeapps.list that is read; a larger one is left alone.
inline constexpr size_t kMaxMimeAppsBytes = 4u << 20;

// The desktop entry's command line for a program path (quoted by the desktop entry rules).
std::string DesktopExecLine(const std::filesystem::path& programPath);

// The companion program: with the option on and the program present in the program folder
// ("Plugsentry"), its autostart entry runs it and `start` is called to start it now. Without the
// program, or with the option off, no autostart entry of it is left behind; with the option off
// the "KillPlgs" signal is also raised for `holdMs` milliseconds.
void ApplyCompanionOption(const XdgFolders& xdg, const std::filesystem::path& programFolder,
                          bool useCompanion, int holdMs,
                          const std::function<void(const std::filesystem::path&)>& start,
                          const XdgLog& log = {});

}  // namespace brasspane
