/*
 * Ties the program into a freedesktop.org desktop. XdgFromEnvironment resolves the data, config
 * and data-dir folders from the XDG variables, with their usual defaults. RegisterFileTypes writes
 * a desktop entry and a shared-mime-info package under the data folder. It then merges the
 * default-application keys into mimeapps.list through MergeDefaultApplications, which edits the
 * text line by line and refuses text it cannot parse. Writes go through WriteIfChanged, so an
 * unchanged file is not touched and the cache tools run only after a change. ApplyCompanionOption
 * writes or removes the companion's autostart entry.
 */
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
  // A relative or empty value is ignored and the fallback used.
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
    // The child's standard output and error go to /dev/null, so the tool prints nothing into the
    // program's terminal.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execlp(tool.c_str(), tool.c_str(), argument.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The parent waits for the child, so no zombie is left, and returns only after the tool ends; a
  // failed fork runs nothing.
  if (child > 0) ::waitpid(child, nullptr, 0);
}

// A desktop entry argument: quoted when it holds anything but plain characters.
std::string QuoteExecArgument(const std::string& arg) {
  const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  // Plain arguments stay as they are; a path with a space, a quote or a percent sign is quoted
  // instead.
  if (arg.find_first_of(reserved) == std::string::npos && arg.find('%') == std::string::npos)
    return arg;
  std::string out = "\"";
  for (char c : arg) {
    // Inside quotes these four characters get a backslash and a percent sign is doubled. For
    // example, /opt/My App/bp becomes "/opt/My App/bp".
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
  // Splits on colons; empty pieces, as in a::b or after a trailing colon, are skipped.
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
  // Looks in the person's applications folder first, then in each system data folder, and last on
  // PATH.
  if (fs::exists(xdg.dataHome / "applications/skinner4moto.desktop", ec)) return true;
  for (const auto& d : xdg.dataDirs)
    if (fs::exists(d / "applications/skinner4moto.desktop", ec)) return true;
  return OnPath("skinner4moto");
}

std::string DesktopExecLine(const fs::path& programPath) {
  return QuoteExecArgument(programPath.string()) + " %f";
}

namespace {

// Writes a file only when it does not already hold `text`; true when it holds it afterwards.
// `changed` tells whether anything was written.
bool WriteIfChanged(const fs::path& file, std::string_view text, bool& changed,
                    const XdgLog& log) {
  // Only a file holding exactly `text` skips the write; a different, longer or unreadable one is
  // rewritten.
  auto now = common::ReadWholeFile(file, text.size() + 1);
  if (now && std::string_view(reinterpret_cast<const char*>(now->data()), now->size()) == text)
    return true;
  std::string error;
  if (!common::WriteFileAtomically(file, text, &error)) {
    if (log) log("Cannot write " + file.string() + ": " + error);
    return false;
  }
  changed = true;
  return true;
}

// One classified line of a key file. Name and value point into the caller's text, so they live
// only as long as that text does.
struct KeyLine {
  enum Kind { Blank, Comment, Group, Key, Bad } kind;
  std::string_view name;   // group name or key
  std::string_view value;  // a key's value, trimmed
};

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

KeyLine Classify(std::string_view content) {
  const std::string_view t = TrimBlanks(content);
  if (t.empty()) return {KeyLine::Blank, {}, {}};
  if (t.front() == '#') return {KeyLine::Comment, {}, {}};
  if (t.front() == '[') {
    // An empty group "[]" or a missing closing bracket counts as Bad, which makes the merge refuse
    // the whole file.
    if (t.back() != ']' || t.size() < 3) return {KeyLine::Bad, {}, {}};
    return {KeyLine::Group, t.substr(1, t.size() - 2), {}};
  }
  const size_t eq = t.find('=');
  // A line without =, or one starting with it, is Bad too. Name and value are trimmed of blanks
  // and tabs around the =.
  if (eq == std::string_view::npos || eq == 0) return {KeyLine::Bad, {}, {}};
  return {KeyLine::Key, TrimBlanks(t.substr(0, eq)), TrimBlanks(t.substr(eq + 1))};
}

}  // namespace

std::optional<std::string> MergeDefaultApplications(
    std::string_view text, const std::vector<std::pair<std::string, std::string>>& defaults) {
  constexpr std::string_view kGroup = "Default Applications";
  // A NUL byte here, or any Bad line below, returns nullopt, so text this parser does not
  // understand is never rewritten.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // New lines take the file's own line end: CRLF as soon as any line has it, else LF.
  const std::string eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  // Lines with their own line ends, exactly as they are.
  struct Line {
    std::string_view content, end;
  };
  std::vector<Line> lines;
  // Each line keeps its content and its end apart: "a\r\n" gives content "a" and end "\r\n". A
  // last line without a newline has an empty end, and empty text gives no lines.
  for (size_t pos = 0; pos < text.size();) {
    size_t nl = text.find('\n', pos);
    const size_t stop = nl == std::string_view::npos ? text.size() : nl;
    size_t contentEnd = stop;
    if (contentEnd > pos && text[contentEnd - 1] == '\r') --contentEnd;
    lines.push_back({text.substr(pos, contentEnd - pos),
                     text.substr(contentEnd, (nl == std::string_view::npos ? stop : nl + 1) - contentEnd)});
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
  }
  // An empty string means unchanged; a replacement always holds '=' and so is never empty.
  std::vector<std::string> replaced(lines.size());  // new content of a line, when changed
  std::vector<bool> present(defaults.size(), false);
  bool inGroup = false;
  std::optional<size_t> insertAfter;  // last line of the first "[Default Applications]" group
  bool firstGroupSeen = false, inFirstGroup = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const KeyLine k = Classify(lines[i].content);
    switch (k.kind) {
      case KeyLine::Bad:
        return std::nullopt;
      case KeyLine::Group:
        // Keys in every group of this name are checked, but new keys go only into the first such
        // group.
        inGroup = k.name == kGroup;
        inFirstGroup = inGroup && !firstGroupSeen;
        if (inGroup && !firstGroupSeen) insertAfter = i;
        if (inGroup) firstGroupSeen = true;
        break;
      case KeyLine::Key:
        // insertAfter moves to each key of the first group, so comments and blank lines after its
        // last key stay after the added keys.
        if (inFirstGroup) insertAfter = i;
        if (!inGroup) break;
        for (size_t d = 0; d < defaults.size(); ++d) {
          if (k.name != defaults[d].first) continue;
          present[d] = true;
          const std::string& want = defaults[d].second;
          // A value equal to the wanted one, with or without a trailing ;, is left byte for byte.
          // For example, "T = app.desktop;" is kept, while "T=other.desktop" becomes
          // "T=app.desktop" and keeps its own line end.
          if (k.value != want && k.value != want + ";")
            replaced[i] = defaults[d].first + "=" + want;
        }
        break;
      default:
        break;
    }
  }
  std::string added;
  for (size_t d = 0; d < defaults.size(); ++d)
    if (!present[d]) added += defaults[d].first + "=" + defaults[d].second + eol;

  std::string out;
  out.reserve(text.size() + added.size() + 32);
  for (size_t i = 0; i < lines.size(); ++i) {
    out += replaced[i].empty() ? std::string(lines[i].content) : replaced[i];
    std::string_view end = lines[i].end;
    if (insertAfter && *insertAfter == i && !added.empty()) {
      // A last line with no line end gets one before the added keys.
      out += end.empty() ? std::string_view(eol) : end;
      out += added;
      continue;
    }
    out += end;
  }
  // With no group at all, the text is made to end with a line end, a blank line follows non-blank
  // last content, and then the group is appended. For example, "[Added Associations]\nx=y\n" gains
  // "\n[Default Applications]\n" and the new keys; empty text gets just the group.
  if (!insertAfter && !added.empty()) {
    if (!out.empty() && out.back() != '\n') out += eol;
    if (!out.empty() && !lines.empty() && !TrimBlanks(lines.back().content).empty()) out += eol;
    out += "[" + std::string(kGroup) + "]" + eol + added;
  }
  return out;
}

namespace {

// Sets Brasspane's defaults in mimeapps.list, keeping everything else of the person's file.
bool MergeMimeApps(const fs::path& configHome,
                   const std::vector<std::pair<std::string, std::string>>& defaults, bool& changed,
                   const XdgLog& log) {
  fs::path file = configHome / "mimeapps.list";
  std::error_code ec;
  // A link (a dotfiles folder, say) keeps pointing where it did: its target is what changes.
  if (fs::is_symlink(file, ec)) {
    // canonical follows the whole chain of links; if that fails, nothing is written.
    const fs::path target = fs::canonical(file, ec);
    if (ec) {
      if (log) log("Left " + file.string() + " as it is: its link leads nowhere.");
      return false;
    }
    file = target;
  }
  std::string text;
  // A missing file is treated as empty text, which the merge turns into a new group.
  if (fs::exists(fs::symlink_status(file, ec))) {
    std::string error;
    auto bytes = common::ReadWholeFile(file, kMaxMimeAppsBytes, &error);
    // A failed read leaves the file as it is, with the error in the log.
    if (!bytes) {
      if (log) log("Left " + file.string() + " as it is: " + error + ".");
      return false;
    }
    text.assign(bytes->begin(), bytes->end());
  }
  auto merged = MergeDefaultApplications(text, defaults);
  if (!merged) {
    if (log) log("Left " + file.string() + " as it is: it is not a file of the form it should have.");
    return false;
  }
  // Unchanged text needs no write; empty text still goes on, so a missing file gets created.
  if (*merged == text && !text.empty()) return true;
  fs::create_directories(file.parent_path(), ec);
  return WriteIfChanged(file, *merged, changed, log);
}

}  // namespace

bool RegisterFileTypes(const XdgFolders& xdg, const fs::path& programPath, const fs::path& iconPath,
                       const XdgLog& log) {
  std::error_code ec;
  // This one flag decides the MimeType list, the XML package and the defaults below, so all three
  // agree.
  const bool skinPacks = !SkinToolInstalled(xdg);
  const fs::path apps = xdg.dataHome / "applications";
  const fs::path mime = xdg.dataHome / "mime";
  // Errors here are not checked; a missing folder shows up as a failed write below.
  fs::create_directories(apps, ec);
  fs::create_directories(mime / "packages", ec);
  // Steps are combined with &=, so one failed step does not stop the others and the result is
  // false if any failed.
  bool ok = true;
  bool appsChanged = false, mimeChanged = false, defaultsChanged = false;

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
      "Categories=System;FileTools;FileManager;\n"
      "MimeType=" + mimeTypes + "\n";
  if (!iconPath.empty()) entry += "Icon=" + iconPath.string() + "\n";
  ok &= WriteIfChanged(apps / kDesktopFileName, entry, appsChanged, log);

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
  ok &= WriteIfChanged(mime / "packages/brasspane.xml", xml, mimeChanged, log);

  // Brasspane opens its packages by default; other associations of the person stay as they are.
  std::vector<std::pair<std::string, std::string>> defaults = {{kPackageMimeType, kDesktopFileName}};
  if (skinPacks) defaults.emplace_back(kSkinPackMimeType, kDesktopFileName);
  ok &= MergeMimeApps(xdg.configHome, defaults, defaultsChanged, log);

  // Each cache tool runs only when its folder's file was rewritten; on an unchanged start neither
  // runs.
  if (mimeChanged) RunIfInstalled("update-mime-database", mime.string());
  if (appsChanged) RunIfInstalled("update-desktop-database", apps.string());
  return ok;
}

void ApplyCompanionOption(const XdgFolders& xdg, const fs::path& programFolder, bool use,
                          int holdMs, const std::function<void(const fs::path&)>& start,
                          const XdgLog& log) {
  std::error_code ec;
  const fs::path entryFile = xdg.configHome / "autostart" / "plugsentry.desktop";
  const fs::path companion = programFolder / kCompanionName;
  // Present means an executable regular file; a folder or a file without execute permission counts
  // as missing.
  const bool present = ::access(companion.c_str(), X_OK) == 0 && fs::is_regular_file(companion, ec);
  if (use && present) {
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Plugsentry\n"
        "Comment=Companion of Brasspane\n"
        "Exec=" + QuoteExecArgument(companion.string()) + "\n"
        "Terminal=false\n";
    fs::create_directories(entryFile.parent_path(), ec);
    bool changed = false;
    // A failed write is only logged; start is still called.
    WriteIfChanged(entryFile, entry, changed, log);
    if (start) start(companion);
    return;
  }
  // No companion to start at login: an entry of ours would only fail there.
  if (fs::exists(fs::symlink_status(entryFile, ec)) && !fs::remove(entryFile, ec) && log)
    log("Cannot remove " + entryFile.string() + ": " + ec.message());
  // With the option on but no program, the entry is gone and there is nothing to stop.
  if (use) return;
  // Tell a running companion to quit: the signal exists for a moment.
  const p2k::SuspendSignal quit("KillPlgs");
  std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
}

}  // namespace brasspane
