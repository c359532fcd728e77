// Why a phone is or is not usable on this Linux machine: every Motorola USB device (vendor 22b8)
// as sysfs shows it, its mode, the kernel drivers on its interfaces, whether the user may open
// its nodes, which udev rules apply to it and the groups they name, ModemManager, and the
// processes that hold its nodes; a verdict per device and the commands that fix each problem.
//
// It only reads: sysfs, /dev, /proc, the udev rule folders and the group file, each under a root
// that tests replace by a tree of their own. Every read is bounded and may find nothing.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace p2k::doctor {

struct Roots {
  std::filesystem::path sys = "/sys";
  std::filesystem::path dev = "/dev";
  std::filesystem::path proc = "/proc";
  std::filesystem::path groupFile = "/etc/group";
  // Where udev reads rules from, in the order in which a file of one name masks the others.
  std::vector<std::filesystem::path> ruleDirs = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                                 "/usr/local/lib/udev/rules.d",
                                                 "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
  // Whose access is judged: by default the process's own user and the groups of this session.
  std::optional<uid_t> uid;
  std::optional<std::vector<gid_t>> gids;
  std::string userName;  // "" for the process's user
  int selfPid = -1;      // left out of the holders (-1: this process)
  std::string ruleSource;  // the shipped rule file, for the fix commands ("" for the default)
};

struct Holder {
  int pid = 0;
  std::string name;
};

struct Node {
  std::string path;          // "/dev/ttyACM0"
  bool exists = false;
  bool mayOpen = false;      // read and write, for the user judged
  std::string ownership;     // "owner root, group plugdev, mode 0660"
  std::vector<Holder> holders;
};

struct Interface {
  int number = -1;
  int cls = -1;              // bInterfaceClass, -1 when unreadable
  std::string name;          // its string ("Motorola Test Command"), "" when none
  std::string driver;        // the kernel driver bound to it, "" for none
};

struct Rule {
  std::string file;          // full path
  bool masked = false;       // a file of the same name in an earlier folder wins
  bool usbDevice = false;    // gives the phone's USB device node to someone
  bool tty = false;          // covers its tty
  bool disk = false;         // covers its disk
  bool uaccess = false;      // TAG+="uaccess"
  bool keepsModemManagerOff = false;
  std::vector<std::string> groups;
  std::string mode;          // MODE of the USB device line
};

struct DeviceReport {
  std::string path;          // "usb:1-2"
  std::string mode;          // "P2K", "AT", "memcard" or "unknown"
  std::string modeDetail;    // what its interfaces show, for the unknown mode
  Node node;                 // /dev/bus/usb/BBB/DDD
  std::vector<Interface> interfaces;
  std::vector<Node> ttys;
  std::vector<Node> disks;
  bool usable = false;
  std::string verdict;       // "usable", or what is wrong
  std::vector<std::string> problems;
  std::vector<std::string> fixes;  // commands, in order
};

struct Report {
  std::vector<DeviceReport> devices;
  std::vector<Rule> rules;
  std::string user;
  std::vector<std::string> sessionGroups;
  std::vector<Holder> modemManager;  // running ModemManager processes
  std::vector<std::string> unreadable;  // what could not be read (path: why)
  bool usable = false;       // some device is usable
};

Report Examine(const Roots& roots = {});
std::string FormatText(const Report& report);
std::string FormatJson(const Report& report);
// One sentence per device that is not usable ("" when one is usable or none is there), for a
// program that found no phone.
std::string Summary(const Report& report);

// The file name of the project's udev rule.
inline constexpr const char* kRuleName = "51-motorola-p2k.rules";

}  // namespace p2k::doctor
