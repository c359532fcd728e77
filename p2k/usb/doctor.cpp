/*
 * Examines a Linux host for why a Motorola phone (USB vendor 22b8) can or cannot be used, and
 * renders the findings as text, JSON or a one-line summary. Examine reads everything through the
 * folders in Roots: the group file, the udev rule folders, each process's comm file, and every
 * vendor-22b8 device in the sysfs USB device folder with its interfaces, device node, serial ports
 * and disks. Each device gets a mode from its interface classes, and Judge turns node existence,
 * access, holders and the rules found into problems, fixes and a verdict. Examine fills the Report
 * once; FormatText, FormatJson and Summary only read it, so they come after it.
 */
#include "p2k/usb/doctor.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

#include "common/text.h"
#include "p2k/usb/linux_services.h"

namespace p2k::doctor {
namespace fs = std::filesystem;

namespace {

// Caps on bytes read and entries visited, so no attribute, rule file or folder can make the scan
// unbounded.
constexpr size_t kMaxAttribute = 4096;
constexpr size_t kMaxRuleFile = 256 * 1024;
// Counted across all rule folders together, since the counter in ReadRules is never reset per
// folder.
constexpr size_t kMaxRuleFiles = 1000;
// Per-folder cap, used both for each rule folder and for the sysfs USB device folder.
constexpr size_t kMaxEntries = 4096;
// A vendor-class (0xFF) interface with this name, or with no name at all, makes the device count
// as being in P2K mode.
constexpr const char* kTestInterfaceName = "Motorola Test Command";

// A small file read whole, without following it into a FIFO or device: nullopt when it is
// absent; `why` tells why one that is there could not be read.
std::optional<std::string> ReadSmall(const fs::path& file, size_t limit, std::string* why) {
  // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the regular-file check below
  // then turns it away. ENOENT and ENOTDIR count as absent, so `why` stays empty and callers
  // report nothing.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno != ENOENT && errno != ENOTDIR && why) *why = std::strerror(errno);
    return std::nullopt;
  }
  struct stat st{};
  // fstat on the opened descriptor, not stat on the path, so the file checked is the very one read
  // below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (why) *why = "not a regular file";
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (why) *why = std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    // Reading stops at the cap and the text is cut to exactly `limit` bytes; a longer file yields
    // its first `limit` bytes rather than failing.
    if (text.size() >= limit) {
      text.resize(limit);
      break;
    }
  }
  ::close(fd);
  return text;
}

// Strips trailing newlines, carriage returns and spaces, and leading spaces only; tabs stay.
// Example: "  22b8\n" becomes "22b8".
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  size_t start = 0;
  while (start < s.size() && s[start] == ' ') ++start;
  return s.substr(start);
}

// Routes attribute reads through the report, so a file that exists but cannot be read lands in
// report.unreadable as "path: reason". It holds a reference, so the Report must outlive it.
struct Reader {
  Report& report;
  // An attribute of a sysfs folder; absent is nothing to tell, unreadable is.
  std::optional<std::string> Attr(const fs::path& dir, const char* name) {
    std::string why;
    auto text = ReadSmall(dir / name, kMaxAttribute, &why);
    if (!text) {
      if (!why.empty()) report.unreadable.push_back((dir / name).string() + ": " + why);
      return std::nullopt;
    }
    return Trimmed(*text);
  }
};

// Takes 1 to 4 hex digits in either case, so the result stays within 0..65535; an absent, empty,
// longer or non-hex value gives nullopt. Example: "ff" gives 255, "0A" gives 10.
std::optional<int> HexNumber(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > 4) return std::nullopt;
  int v = 0;
  for (char c : *text) {
    const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                              : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + d;
  }
  return v;
}

// Only 1 to 3 decimal digits pass, so stoi can neither throw nor overflow and the result lies in
// 0..999, which the three-digit node path in Examine relies on.
std::optional<int> DecimalNumber(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > 3 ||
      text->find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoi(*text);
}

// Labels for the interface class codes the report shows; any code not listed reads "other".
const char* ClassName(int cls) {
  switch (cls) {
    case 0x02: return "communications (modem)";
    case 0x0A: return "CDC data";
    case 0x08: return "mass storage";
    case 0xFF: return "vendor-specific";
    case 0x03: return "HID";
    case 0x06: return "still image";
    case 0x01: return "audio";
    default: return "other";
  }
}

// The groups of the group file: name -> (gid, members).
struct GroupEntry {
  std::string name;
  gid_t gid = 0;
  std::vector<std::string> members;
};

// Splits each line on every colon into name, password, gid and members; lines with fewer than four
// fields or a gid that is not 1 to 9 digits are skipped, so stoul cannot throw. A missing file
// gives an empty list, and at most 10000 groups are kept. Example: "plugdev:x:46:u1,u2" gives gid
// 46 with members u1 and u2.
std::vector<GroupEntry> ReadGroups(const fs::path& file) {
  std::vector<GroupEntry> out;
  auto text = ReadSmall(file, 1 << 20, nullptr);
  if (!text) return out;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line) && out.size() < 10000) {
    std::vector<std::string> f;
    size_t start = 0;
    // i runs up to line.size() inclusive so the text after the last colon is pushed as the final
    // field.
    for (size_t i = 0; i <= line.size(); ++i)
      if (i == line.size() || line[i] == ':') {
        f.push_back(line.substr(start, i - start));
        start = i + 1;
      }
    if (f.size() < 4 || f[2].empty() || f[2].find_first_not_of("0123456789") != std::string::npos ||
        f[2].size() > 9)
      continue;
    GroupEntry g{f[0], static_cast<gid_t>(std::stoul(f[2])), {}};
    std::string member;
    std::istringstream m(f[3]);
    while (std::getline(m, member, ','))
      if (!member.empty()) g.members.push_back(member);
    out.push_back(std::move(g));
  }
  return out;
}

// Whether the judged user may read and write a node.
bool MayOpen(const std::string& path, const Roots& roots, uid_t uid, const std::vector<gid_t>& gids) {
  if (!roots.uid) return ::access(path.c_str(), R_OK | W_OK) == 0;  // with ACLs (uaccess)
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (uid == 0) return true;
  const mode_t m = st.st_mode;
  if (st.st_uid == uid) return (m & S_IRUSR) && (m & S_IWUSR);
  if (std::find(gids.begin(), gids.end(), st.st_gid) != gids.end())
    return (m & S_IRGRP) && (m & S_IWGRP);
  return (m & S_IROTH) && (m & S_IWOTH);
}

// Asks FindNodeHolders for the node's holders, giving it roots.selfPid, or this process's pid when
// that is negative, and the proc folder to search.
std::vector<Holder> HoldersOf(const std::string& node, const Roots& roots) {
  std::vector<Holder> out;
  for (const auto& h : linuxsvc::FindNodeHolders(
           node, roots.selfPid >= 0 ? roots.selfPid : static_cast<int>(::getpid()), roots.proc))
    out.push_back({h.pid, h.name});
  return out;
}

// A node that stat cannot find carries only its path and exists=false; ownership, access and
// holders are filled in only for a node that is there.
Node LookAtNode(const std::string& path, const Roots& roots, uid_t uid,
                const std::vector<gid_t>& gids) {
  Node n;
  n.path = path;
  struct stat st{};
  n.exists = ::stat(path.c_str(), &st) == 0;
  if (!n.exists) return n;
  n.ownership = linuxsvc::NodeOwnership(path);
  n.mayOpen = MayOpen(path, roots, uid, gids);
  n.holders = HoldersOf(path, roots);
  return n;
}

std::string Lower(std::string s) { return common::ToLower(s); }

// The rules of every folder udev reads, with what each says about Motorola devices.
std::vector<Rule> ReadRules(const Roots& roots, Report& report) {
  std::vector<Rule> out;
  std::set<std::string> seen;  // file names already found in an earlier folder
  size_t files = 0;
  // Folders are taken in roots.ruleDirs order; a file whose name was seen in an earlier folder is
  // marked masked, stays in the list, and is ignored by RuleFor.
  for (const fs::path& dir : roots.ruleDirs) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::end(it) && entries.size() < kMaxEntries;
         it.increment(ec))
      if (it->path().extension() == ".rules") entries.push_back(it->path());
    // Within one folder, files are read in name order.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& file : entries) {
      // Once the shared count passes kMaxRuleFiles, this folder stops, and each later folder stops
      // at its first file.
      if (++files > kMaxRuleFiles) break;
      const std::string name = file.filename().string();
      // Tested before the insert, so the first file of a name is unmasked; the name is recorded
      // even if the file then fails to read, so a later namesake is still masked.
      const bool masked = seen.count(name) > 0;
      seen.insert(name);
      std::string why;
      auto text = ReadSmall(file, kMaxRuleFile, &why);
      if (!text) {
        if (!why.empty()) report.unreadable.push_back(file.string() + ": " + why);
        continue;
      }
      Rule rule;
      rule.file = file.string();
      rule.masked = masked;
      bool any = false;
      std::istringstream in(*text);
      std::string line, joined;
      while (std::getline(in, line)) {
        // A trailing backslash continues the rule on the next line; the pieces are joined without
        // it before matching.
        if (!line.empty() && line.back() == '\\') {
          joined += line.substr(0, line.size() - 1);
          continue;
        }
        joined += line;
        // Matching runs on a lowercased copy so case does not matter there, while raw keeps the
        // original case for pulling out group names and modes.
        const std::string l = Lower(joined);
        const std::string raw = joined;
        joined.clear();
        const size_t first = l.find_first_not_of(" \t");
        if (first == std::string::npos || l[first] == '#') continue;
        // Only lines with a key ending in idvendor} or id_vendor_id} compared to "22b8" count,
        // written with no spaces around ==, as in ATTRS{idVendor}=="22b8".
        if (l.find("idvendor}==\"22b8\"") == std::string::npos &&
            l.find("id_vendor_id}==\"22b8\"") == std::string::npos)
          continue;
        any = true;
        const bool tty = l.find("subsystem==\"tty\"") != std::string::npos;
        const bool disk = l.find("subsystem==\"block\"") != std::string::npos ||
                          l.find("subsystem==\"scsi_generic\"") != std::string::npos;
        // A line is about the USB device itself when it names neither a tty nor a disk subsystem
        // nor usb_interface; only such lines can set usbDevice, uaccess and mode.
        const bool usb = !tty && !disk && l.find("usb_interface") == std::string::npos;
        rule.tty = rule.tty || tty;
        rule.disk = rule.disk || disk;
        const bool grants = l.find("group=") != std::string::npos || l.find("mode=") != std::string::npos ||
                            l.find("\"uaccess\"") != std::string::npos;
        if (usb && grants) rule.usbDevice = true;
        if (l.find("\"uaccess\"") != std::string::npos && usb) rule.uaccess = true;
        // Needs the assignment form ENV{ID_MM_DEVICE_IGNORE}="1" on a tty line.
        if (tty && l.find("id_mm_device_ignore}=\"1\"") != std::string::npos)
          rule.keepsModemManagerOff = true;
        // Each form is searched only for its first occurrence in the original-case text, and each
        // group name is kept once per rule file.
        for (const char* key : {"GROUP=\"", "GROUP:=\""}) {
          const size_t at = raw.find(key);
          if (at == std::string::npos) continue;
          const size_t start = at + std::strlen(key);
          const size_t end = raw.find('"', start);
          if (end == std::string::npos) continue;
          const std::string g = raw.substr(start, end - start);
          if (!g.empty() && std::find(rule.groups.begin(), rule.groups.end(), g) == rule.groups.end())
            rule.groups.push_back(g);
        }
        // A later usb-device line with a MODE overwrites an earlier one; 6 is the length of the
        // MODE=" prefix.
        if (usb) {
          const size_t at = raw.find("MODE=\"");
          if (at != std::string::npos) {
            const size_t end = raw.find('"', at + 6);
            if (end != std::string::npos) rule.mode = raw.substr(at + 6, end - at - 6);
          }
        }
      }
      // A file with no vendor-22b8 line is left out of the result.
      if (any) out.push_back(std::move(rule));
    }
  }
  return out;
}

// Example: {"a", "b"} with ", " gives "a, b"; the separator is skipped while the output is still
// empty.
std::string Join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : sep) + p;
  return out;
}

// Example: holder 42 named "cat" and an unnamed holder 7 give "cat (pid 42), a program (pid 7)".
std::string HolderText(const std::vector<Holder>& holders) {
  std::vector<std::string> parts;
  for (const Holder& h : holders)
    parts.push_back((h.name.empty() ? std::string("a program") : h.name) + " (pid " +
                    std::to_string(h.pid) + ")");
  return Join(parts, ", ");
}

// What Examine gathers once and Judge and PermissionFixes share: gids are the judged session's
// groups, groups the parsed group file. roots and report are references, so a Context must not
// outlive them; installCommands is set after construction.
struct Context {
  const Roots& roots;
  Report& report;
  uid_t uid;
  std::vector<gid_t> gids;
  std::string user;
  std::vector<GroupEntry> groups;
  std::string installCommands;
};

// Takes a pointer to a bool member of Rule so one function answers for usbDevice, tty, disk or
// keepsModemManagerOff; masked rules never count. It reads c.report.rules, so it finds nothing
// before Examine stores them.
bool RuleFor(const Context& c, bool Rule::*what) {
  for (const Rule& r : c.report.rules)
    if (!r.masked && r.*what) return true;
  return false;
}

// What to do when a node of the phone is not the user's.
void PermissionFixes(const Context& c, const Node& node, bool Rule::*kind, DeviceReport& d) {
  d.problems.push_back(node.path + " (" + node.ownership + ") may not be opened by " + c.user);
  // With no unmasked rule of this kind, installing the rule is the only fix offered.
  if (!RuleFor(c, kind)) {
    d.fixes.push_back("install the udev rule " + std::string(kRuleName) + ": " + c.installCommands +
                      "; then unplug the phone and plug it in again");
    return;
  }
  // A rule is there: the user must qualify, and the node must have been made under it.
  std::vector<std::string> named;
  bool uaccess = false;
  for (const Rule& r : c.report.rules) {
    if (r.masked || !(r.*kind)) continue;
    uaccess = uaccess || r.uaccess;
    for (const auto& g : r.groups)
      if (std::find(named.begin(), named.end(), g) == named.end()) named.push_back(g);
  }
  // inFile means the group file lists the user under a group a rule names; inSession means the
  // judged gids already hold that group's gid.
  bool inFile = false, inSession = false;
  for (const std::string& g : named) {
    for (const GroupEntry& e : c.groups) {
      if (e.name != g) continue;
      if (std::find(e.members.begin(), e.members.end(), c.user) != e.members.end()) inFile = true;
      if (std::find(c.gids.begin(), c.gids.end(), e.gid) != c.gids.end()) inSession = true;
    }
  }
  // Three cases: the user is in none of the named groups; in the file but not the session, so a
  // new login is needed; otherwise, including rules that name no group, the node is taken to
  // predate the rule. Example: a rule names plugdev and the file lists the user, but the session
  // gids lack its gid: second branch.
  if (!named.empty() && !inFile && !inSession) {
    d.problems.push_back(c.user + " is not in the group " + Join(named, " or ") +
                         " that the rule names" + (uaccess ? " (and is not the user at the seat)" : ""));
    d.fixes.push_back("sudo usermod -aG " + named.front() + " " + c.user +
                      ", then log out and in again");
  } else if (inFile && !inSession) {
    d.problems.push_back(c.user + " was added to " + Join(named, " or ") +
                         " after this session began");
    d.fixes.push_back("log out and in again");
  } else {
    d.problems.push_back("the node was made before the rule was in force");
    d.fixes.push_back("sudo udevadm control --reload && sudo udevadm trigger; then unplug the "
                      "phone and plug it in again");
  }
}

// One problem line for the node, then one close-or-kill fix per holder.
void HeldFix(const std::vector<Holder>& holders, const std::string& what, DeviceReport& d) {
  d.problems.push_back(what + " is held by " + HolderText(holders));
  for (const Holder& h : holders)
    d.fixes.push_back("close " + (h.name.empty() ? std::string("the program") : h.name) +
                      " (pid " + std::to_string(h.pid) + "), or: kill " + std::to_string(h.pid));
}

// Picks checks by d.mode, adds to d.problems and d.fixes, then removes repeated fixes and sets
// usable and verdict. It needs report.rules and report.modemManager filled first.
void Judge(const Context& c, DeviceReport& d) {
  const bool mmRuns = !c.report.modemManager.empty();
  // In P2K mode only the USB device node matters; holders are reported whether or not the user may
  // open it.
  if (d.mode == "P2K") {
    if (!d.node.exists) d.problems.push_back("its device node " + d.node.path + " is missing");
    else if (!d.node.mayOpen) PermissionFixes(c, d.node, &Rule::usbDevice, d);
    if (!d.node.holders.empty()) HeldFix(d.node.holders, "its test-command interface (" + d.node.path + ")", d);
  } else if (d.mode == "AT") {
    bool driver = false;
    // A class-02 interface bound to cdc_acm shows the driver is loaded, so modprobe is suggested
    // only when none is.
    for (const Interface& i : d.interfaces) driver = driver || (i.cls == 0x02 && i.driver == "cdc_acm");
    if (d.ttys.empty()) {
      d.problems.push_back("its serial port (ttyACM) has not appeared");
      if (!driver) d.fixes.push_back("sudo modprobe cdc_acm; then unplug the phone and plug it in again");
    }
    for (const Node& t : d.ttys) {
      if (!t.mayOpen) PermissionFixes(c, t, &Rule::tty, d);
      if (!t.holders.empty()) {
        bool mm = false;
        for (const Holder& h : t.holders) mm = mm || h.name == "ModemManager";
        HeldFix(t.holders, "its serial port " + t.path, d);
        // A holding ModemManager gets an extra fix only when no unmasked rule already keeps it
        // off.
        if (mm && !RuleFor(c, &Rule::keepsModemManagerOff))
          d.fixes.push_back("keep ModemManager off the phone: install the udev rule " +
                            std::string(kRuleName) + ": " + c.installCommands +
                            " (or: sudo systemctl stop ModemManager)");
      }
    }
    // The warning is for a ModemManager that runs but holds none of this phone's ports; one that
    // holds a port was already reported above.
    if (mmRuns && !d.ttys.empty() && !RuleFor(c, &Rule::keepsModemManagerOff)) {
      bool holding = false;
      for (const Node& t : d.ttys)
        for (const Holder& h : t.holders) holding = holding || h.name == "ModemManager";
      if (!holding) {
        d.problems.push_back("ModemManager runs and no rule keeps it off the phone's serial port: "
                             "it may take the port while the switch command is sent");
        d.fixes.push_back("install the udev rule " + std::string(kRuleName) + ": " + c.installCommands);
      }
    }
  } else if (d.mode == "memcard") {
    if (d.disks.empty()) {
      d.problems.push_back("its disk has not appeared");
      bool driver = false;
      // Any driver bound to a class-08 interface counts; modprobe is suggested only when none is.
      for (const Interface& i : d.interfaces) driver = driver || (i.cls == 0x08 && !i.driver.empty());
      if (!driver) d.fixes.push_back("sudo modprobe usb-storage; then unplug the phone and plug it in again");
    }
    for (const Node& k : d.disks) {
      if (!k.mayOpen) PermissionFixes(c, k, &Rule::disk, d);
      if (!k.holders.empty()) HeldFix(k.holders, "its disk " + k.path, d);
    }
  } else {
    d.problems.push_back("it shows none of the interfaces these programs use (" + d.modeDetail +
                         "): a phone in a mode they cannot use (flash mode, for one), or a "
                         "connection that carries no data");
    d.fixes.push_back("unplug the phone, switch it off and on, and plug it in again with a data cable");
  }
  // Fixes said once each, in order.
  std::vector<std::string> fixes;
  for (const auto& f : d.fixes)
    if (std::find(fixes.begin(), fixes.end(), f) == fixes.end()) fixes.push_back(f);
  d.fixes = std::move(fixes);
  // Usable with no problems, or in AT mode when the only problem is the ModemManager warning,
  // found by its prefix (rfind at 0 is a starts-with test); FormatText then shows that problem as
  // a warning.
  d.usable = d.problems.empty() ||
             (d.mode == "AT" && d.problems.size() == 1 &&
              d.problems.front().rfind("ModemManager runs", 0) == 0);
  if (d.usable) {
    d.verdict = d.mode == "P2K" ? "usable"
                : d.mode == "AT" ? "usable: in AT mode, the programs switch it to P2K mode"
                                 : "usable: in memcard mode, the programs switch it to P2K mode";
    if (!d.problems.empty()) d.verdict += " (see the warning)";
  } else {
    // The verdict quotes the first problem, so the order in which problems were added decides what
    // it says.
    d.verdict = "not usable: " + d.problems.front();
  }
}

}  // namespace

// Uses the overrides in Roots where given and the calling process's uid, gids and passwd name
// otherwise, so another user or other root folders can be judged.
Report Examine(const Roots& roots) {
  Report report;
  Reader reader{report};
  const uid_t uid = roots.uid.value_or(::getuid());
  std::vector<gid_t> gids;
  if (roots.gids) {
    gids = *roots.gids;
  } else {
    // The primary gid comes first; if getgroups fails, as it does when there are more than 256
    // groups, n is -1 and only the primary gid is kept.
    gids.push_back(::getgid());
    gid_t list[256];
    const int n = ::getgroups(256, list);
    for (int i = 0; i < n; ++i) gids.push_back(list[i]);
  }
  std::string user = roots.userName;
  if (user.empty()) {
    // Without a passwd entry the name becomes e.g. "uid 1000", which matches no group-file member.
    if (const passwd* pw = ::getpwuid(uid)) user = pw->pw_name;
    else user = "uid " + std::to_string(uid);
  }
  report.user = user;
  Context c{roots, report, uid, gids, user, ReadGroups(roots.groupFile), {}};
  // With no ruleSource, the rule file is taken from packaging/ relative to the working folder.
  const std::string source =
      roots.ruleSource.empty() ? "packaging/" + std::string(kRuleName) : roots.ruleSource;
  c.installCommands = "sudo install -m 644 " + source +
                      " /etc/udev/rules.d/ && sudo udevadm control --reload && sudo udevadm trigger";
  // Names of group-file entries whose gid the session holds, each once, in the order of the gids.
  for (gid_t g : gids)
    for (const GroupEntry& e : c.groups)
      if (e.gid == g && std::find(report.sessionGroups.begin(), report.sessionGroups.end(), e.name) ==
                            report.sessionGroups.end())
        report.sessionGroups.push_back(e.name);
  // Must precede any Judge call, since RuleFor and PermissionFixes read the rules from the report.
  report.rules = ReadRules(roots, report);

  // ModemManager, by its command name.
  {
    std::error_code ec;
    size_t n = 0;
    // Only all-digit names are processes; n counts every entry visited, processes or not, up to
    // 32768, and comm is read with a 64-byte cap.
    for (auto it = fs::directory_iterator(roots.proc, ec); !ec && it != fs::end(it) && n < 32768;
         it.increment(ec), ++n) {
      const std::string name = it->path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      auto comm = ReadSmall(it->path() / "comm", 64, nullptr);
      if (comm && Trimmed(*comm) == "ModemManager")
        report.modemManager.push_back({std::atoi(name.c_str()), "ModemManager"});
    }
  }

  // Every USB device of vendor 22b8, from the bus's device folder.
  const fs::path devices = roots.sys / "bus/usb/devices";
  // This error code is reused by weakly_canonical below.
  std::error_code ec;
  std::vector<fs::path> entries;
  for (auto it = fs::directory_iterator(devices, ec); !ec && it != fs::end(it) && entries.size() < kMaxEntries;
       it.increment(ec))
    entries.push_back(it->path());
  std::sort(entries.begin(), entries.end());
  const std::vector<std::string> allTtys = linuxsvc::FindMotorolaTtys(roots.sys, roots.dev);
  const std::vector<std::string> allDisks = linuxsvc::FindMotorolaDisks(roots.sys, roots.dev);
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().string();
    // Names with ':' are interfaces such as 1-2:1.0, and names starting with "usb" are root hubs
    // such as usb1; devices such as 1-2 remain.
    if (name.find(':') != std::string::npos || name.rfind("usb", 0) == 0) continue;
    auto vendor = reader.Attr(entry, "idVendor");
    // Compared lowercased, so "22B8" matches too.
    if (!vendor || Lower(*vendor) != "22b8") continue;
    DeviceReport d;
    d.path = "usb:" + name;
    const auto bus = DecimalNumber(reader.Attr(entry, "busnum"));
    const auto num = DecimalNumber(reader.Attr(entry, "devnum"));
    if (bus && num) {
      char node[40];
      // Example: busnum 1 and devnum 7 give <dev>/bus/usb/001/007; DecimalNumber caps both at
      // three digits, so the 40-byte buffer always holds the result.
      std::snprintf(node, sizeof node, "/bus/usb/%03d/%03d", *bus, *num);
      d.node = LookAtNode((roots.dev.string() + node), roots, uid, gids);
    } else {
      d.node.path = "(unknown: busnum or devnum unreadable)";
    }
    // Interfaces are the entries whose name starts with the device name and a colon: 1-2:1.0
    // belongs to 1-2, while 1-2.1:1.0 does not.
    for (const fs::path& other : entries) {
      const std::string oname = other.filename().string();
      if (oname.rfind(name + ":", 0) != 0) continue;
      Interface i;
      // An unreadable number or class becomes -1, shown as unreadable by the formatters.
      i.number = HexNumber(reader.Attr(other, "bInterfaceNumber")).value_or(-1);
      i.cls = HexNumber(reader.Attr(other, "bInterfaceClass")).value_or(-1);
      i.name = reader.Attr(other, "interface").value_or("");
      std::error_code e2;
      // The driver is the last component of the interface's driver symlink; with no link the name
      // stays empty.
      const fs::path driver = fs::read_symlink(other / "driver", e2);
      if (!e2) i.driver = driver.filename().string();
      d.interfaces.push_back(i);
    }
    bool vendorIf = false, modem = false, storage = false;
    std::vector<std::string> shown;
    for (const Interface& i : d.interfaces) {
      // Flags are set across all interfaces before the mode is chosen, so order among interfaces
      // does not matter.
      if (i.cls == 0xFF && (i.name.empty() || i.name == kTestInterfaceName)) vendorIf = true;
      modem = modem || i.cls == 0x02;
      storage = storage || i.cls == 0x08;
      char cls[8];
      // The class is clamped to 0 for formatting only; a negative class is reported in words
      // instead.
      std::snprintf(cls, sizeof cls, "%02x", i.cls < 0 ? 0 : i.cls);
      shown.push_back(i.cls < 0 ? "interface " + std::to_string(i.number) + " of unreadable class"
                                : "interface " + std::to_string(i.number) + ": " + cls + " " +
                                      ClassName(i.cls));
    }
    // P2K wins over AT, AT over memcard: a device with both a test interface and a modem interface
    // is P2K.
    d.mode = vendorIf ? "P2K" : modem ? "AT" : storage ? "memcard" : "unknown";
    d.modeDetail = shown.empty() ? "no interfaces" : Join(shown, ", ");
    // Its tty and disks: those whose sysfs device lies below this USB device.
    const std::string below = "/" + name + ":";
    // The resolved device folder, matched as a prefix with a trailing "/" so 1-2 does not claim
    // 1-2.1.
    const fs::path canonicalDevice = fs::weakly_canonical(entry, ec);
    auto belongs = [&](const fs::path& classEntry) {
      std::error_code e3;
      const fs::path real = fs::canonical(classEntry / "device", e3);
      if (e3) return false;
      const std::string r = real.string();
      return r.find(below) != std::string::npos ||
             (!canonicalDevice.empty() && r.rfind(canonicalDevice.string() + "/", 0) == 0);
    };
    for (const std::string& t : allTtys)
      if (belongs(roots.sys / "class/tty" / fs::path(t).filename()))
        d.ttys.push_back(LookAtNode(t, roots, uid, gids));
    for (const std::string& k : allDisks) {
      const std::string base = fs::path(k).filename().string();
      // Names starting with sg are looked up under scsi_generic, others under block.
      const fs::path cls = roots.sys / (base.rfind("sg", 0) == 0 ? "class/scsi_generic" : "class/block") / base;
      if (belongs(cls)) d.disks.push_back(LookAtNode(k, roots, uid, gids));
    }
    Judge(c, d);
    // The report is usable when any one device is.
    report.usable = report.usable || d.usable;
    report.devices.push_back(std::move(d));
  }
  return report;
}

namespace {

// Example: "/dev/ttyACM0 (root:dialout 0660): u1 may not open it; open in ModemManager (pid 900)".
std::string NodeLine(const Node& n, const std::string& user) {
  if (!n.exists) return n.path + ": missing";
  std::string line = n.path + " (" + n.ownership + "): " + user + (n.mayOpen ? " may open it" : " may not open it");
  if (!n.holders.empty()) line += "; open in " + HolderText(n.holders);
  return line;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char ch : s) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (ch < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", ch);
          out += buf;
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  return out + "\"";
}

std::string JsonStrings(const std::vector<std::string>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + JsonString(v[i]);
  return out + "]";
}

std::string JsonHolders(const std::vector<Holder>& holders) {
  std::string out = "[";
  for (size_t i = 0; i < holders.size(); ++i)
    out += std::string(i ? "," : "") + "{\"pid\":" + std::to_string(holders[i].pid) +
           ",\"name\":" + JsonString(holders[i].name) + "}";
  return out + "]";
}

// Every node renders the same keys, a missing one included, with exists false and holders empty.
std::string JsonNode(const Node& n) {
  return "{\"path\":" + JsonString(n.path) + ",\"exists\":" + (n.exists ? "true" : "false") +
         ",\"may_open\":" + (n.mayOpen ? "true" : "false") + ",\"ownership\":" +
         JsonString(n.ownership) + ",\"holders\":" + JsonHolders(n.holders) + "}";
}

std::string JsonNodes(const std::vector<Node>& nodes) {
  std::string out = "[";
  for (size_t i = 0; i < nodes.size(); ++i) out += (i ? "," : "") + JsonNode(nodes[i]);
  return out + "]";
}

}  // namespace

// Lists each device with interfaces, nodes, verdict, extra problems and fixes, then the rules,
// user, groups, ModemManager and unreadable files, ending with the overall result.
std::string FormatText(const Report& report) {
  std::ostringstream out;
  if (report.devices.empty()) {
    out << "No Motorola phone (USB vendor 22b8) is on the USB bus.\n"
        << "Things to check:\n"
        << "  - the cable: a charging cable carries no data; try another cable, plugged straight\n"
        << "    into the computer rather than into a hub;\n"
        << "  - the phone: switched on and showing its normal screen (a phone in a flash or boot\n"
        << "    mode is a device these programs cannot use);\n"
        << "  - the kernel's log (sudo dmesg | tail) right after plugging in: it names every device\n"
        << "    that arrives.\n";
  }
  for (const DeviceReport& d : report.devices) {
    out << "Phone " << d.path << ": " << d.mode << " mode";
    if (d.mode == "unknown") out << " (" << d.modeDetail << ")";
    out << "\n";
    for (const Interface& i : d.interfaces) {
      char cls[8];
      std::snprintf(cls, sizeof cls, "%02x", i.cls < 0 ? 0 : i.cls);
      out << "  interface " << i.number << ": class " << (i.cls < 0 ? "unreadable" : cls) << " ("
          << (i.cls < 0 ? "?" : ClassName(i.cls)) << ")";
      if (!i.name.empty()) out << " \"" << i.name << "\"";
      out << ", kernel driver: " << (i.driver.empty() ? "none" : i.driver) << "\n";
    }
    out << "  device node " << NodeLine(d.node, report.user) << "\n";
    for (const Node& t : d.ttys) out << "  serial port " << NodeLine(t, report.user) << "\n";
    for (const Node& k : d.disks) out << "  disk " << NodeLine(k, report.user) << "\n";
    out << "  verdict: " << d.verdict << "\n";
    // The first problem is already in the verdict of an unusable device, so only later ones go on
    // "also" lines.
    for (size_t i = 1; i < d.problems.size(); ++i) out << "  also: " << d.problems[i] << "\n";
    // For a usable device the first problem is the ModemManager warning Judge allowed.
    if (d.usable && !d.problems.empty()) out << "  warning: " << d.problems.front() << "\n";
    if (!d.fixes.empty()) {
      out << "  to fix:\n";
      for (const std::string& f : d.fixes) out << "    " << f << "\n";
    }
  }
  out << "udev rules for Motorola phones (vendor 22b8):";
  bool any = false;
  for (const Rule& r : report.rules) {
    any = true;
    out << "\n  " << r.file << (r.masked ? " (masked by a file of the same name before it)" : "");
    std::vector<std::string> what;
    if (r.usbDevice) what.push_back("USB device" + (r.mode.empty() ? "" : " mode " + r.mode));
    if (r.tty) what.push_back("serial port");
    if (r.disk) what.push_back("disk");
    if (!r.groups.empty()) what.push_back("group " + Join(r.groups, ", "));
    if (r.uaccess) what.push_back("the user at the seat (uaccess)");
    if (r.keepsModemManagerOff) what.push_back("keeps ModemManager off");
    if (!what.empty()) out << ": " << Join(what, "; ");
  }
  // any stays false only when no file mentioned vendor 22b8, masked files included.
  if (!any) out << " none installed (" << kRuleName << " is not in any folder udev reads)";
  out << "\n";
  out << "user " << report.user << ", groups of this session: "
      << (report.sessionGroups.empty() ? "none" : Join(report.sessionGroups, ", ")) << "\n";
  out << "ModemManager: " << (report.modemManager.empty() ? "not running" : "running, " + HolderText(report.modemManager)) << "\n";
  for (const std::string& u : report.unreadable) out << "could not read " << u << "\n";
  out << (report.usable ? "A phone is usable.\n" : "No usable phone.\n");
  return out.str();
}

// Builds JSON by hand in a fixed key order; every string goes through JsonString, and an
// unreadable interface number or class appears as -1.
std::string FormatJson(const Report& report) {
  std::string out = "{\"usable\":" + std::string(report.usable ? "true" : "false") + ",\"devices\":[";
  for (size_t k = 0; k < report.devices.size(); ++k) {
    const DeviceReport& d = report.devices[k];
    out += std::string(k ? "," : "") + "{\"path\":" + JsonString(d.path) + ",\"mode\":" +
           JsonString(d.mode) + ",\"mode_detail\":" + JsonString(d.modeDetail) + ",\"interfaces\":[";
    for (size_t i = 0; i < d.interfaces.size(); ++i) {
      const Interface& f = d.interfaces[i];
      out += std::string(i ? "," : "") + "{\"number\":" + std::to_string(f.number) +
             ",\"class\":" + std::to_string(f.cls) + ",\"name\":" + JsonString(f.name) +
             ",\"driver\":" + JsonString(f.driver) + "}";
    }
    out += "],\"node\":" + JsonNode(d.node) + ",\"ttys\":" + JsonNodes(d.ttys) +
           ",\"disks\":" + JsonNodes(d.disks) + ",\"usable\":" + (d.usable ? "true" : "false") +
           ",\"verdict\":" + JsonString(d.verdict) + ",\"problems\":" + JsonStrings(d.problems) +
           ",\"fixes\":" + JsonStrings(d.fixes) + "}";
  }
  out += "],\"rules\":[";
  for (size_t i = 0; i < report.rules.size(); ++i) {
    const Rule& r = report.rules[i];
    out += std::string(i ? "," : "") + "{\"file\":" + JsonString(r.file) + ",\"masked\":" +
           (r.masked ? "true" : "false") + ",\"usb_device\":" + (r.usbDevice ? "true" : "false") +
           ",\"tty\":" + (r.tty ? "true" : "false") + ",\"disk\":" + (r.disk ? "true" : "false") +
           ",\"uaccess\":" + (r.uaccess ? "true" : "false") + ",\"keeps_modemmanager_off\":" +
           (r.keepsModemManagerOff ? "true" : "false") + ",\"groups\":" + JsonStrings(r.groups) + "}";
  }
  out += "],\"user\":" + JsonString(report.user) + ",\"session_groups\":" +
         JsonStrings(report.sessionGroups) + ",\"modemmanager\":" + JsonHolders(report.modemManager) +
         ",\"unreadable\":" + JsonStrings(report.unreadable) + "}\n";
  return out;
}

// Empty when any phone is usable, so a caller can print it only on failure. Otherwise one sentence
// per device, e.g. "The phone at usb:1-2 is not usable: ...; to fix: ....".
std::string Summary(const Report& report) {
  if (report.usable) return {};
  if (report.devices.empty()) return "No Motorola phone (USB vendor 22b8) is on the USB bus.";
  std::string out;
  for (const DeviceReport& d : report.devices) {
    out += (out.empty() ? "" : " ") + std::string("The phone at ") + d.path + " is " + d.verdict;
    if (!d.fixes.empty()) out += "; to fix: " + Join(d.fixes, "; ");
    out += ".";
  }
  return out;
}

}  // namespace p2k::doctor
