// The connection check: on small sysfs, /dev and /proc trees of the test's own (a node that is
// not the user's, rules absent and present, groups, an unreadable attribute, no phone, a phone
// in a mode the programs cannot use), and on the emulated USB bus (a usable phone, AT and
// memcard mode, an interface and a tty held by another process). Each case asserts the verdict
// and the fix.
#include "p2k/usb/doctor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "p2k/virtual/usb_emulation.h"
#include "tests/support/phone_rig.h"
#include "tests/usb/emulated_usb.h"

namespace p2k::doctor {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::Usb;

// kAlice serves as both alice's uid and her own group's gid; kPlugdev matches the plugdev line
// that Machine writes into the group file.
constexpr uid_t kAlice = 1000;
constexpr gid_t kPlugdev = 46;

// Makes missing parent folders first, since the sysfs and rule trees start empty.
void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A machine of files: one phone at usb:1-2 in P2K mode, its node root's with mode 0644 unless a
// case changes it; the judged user is alice (uid 1000), in no group but her own.
struct Machine {
  TempDir dir{"doctor"};
  Roots roots;
  fs::path node;
  Machine() {
    const fs::path root = dir.path();
    roots.sys = root / "sys";
    roots.dev = root / "dev";
    roots.proc = root / "proc";
    roots.groupFile = root / "group";
    // ruleDirs[0] comes first: a file there masks a file of the same name in ruleDirs[1], as the
    // masking case checks.
    roots.ruleDirs = {root / "etc-rules", root / "lib-rules"};
    roots.uid = kAlice;
    roots.gids = std::vector<gid_t>{kAlice};
    roots.userName = "alice";
    roots.ruleSource = "/opt/brasspane/51-motorola-p2k.rules";
    fs::create_directories(roots.proc);
    Write(roots.groupFile, "root:x:0:\nplugdev:x:46:\nalice:x:1000:\n");
    Device("1-2", "22b8", "5", {{"1-2:1.8", "ff"}});
    // The path bus/usb/001/005 follows from busnum 1 and devnum 5 of device 1-2, so a case that
    // changes those numbers has to change the node too.
    node = roots.dev / "bus/usb/001/005";
    Write(node, "");
    fs::permissions(node, fs::perms(0644));
  }
  void Device(const std::string& name, const std::string& vendor, const std::string& devnum,
              const std::vector<std::pair<std::string, std::string>>& interfaces) {
    const fs::path d = roots.sys / "bus/usb/devices" / name;
    Write(d / "idVendor", vendor + "\n");
    Write(d / "busnum", "1\n");
    Write(d / "devnum", devnum + "\n");
    // An interface named 1-2:1.8 gets bInterfaceNumber 8, the text after its last dot.
    for (const auto& [iface, cls] : interfaces) {
      Write(roots.sys / "bus/usb/devices" / iface / "bInterfaceClass", cls + "\n");
      Write(roots.sys / "bus/usb/devices" / iface / "bInterfaceNumber",
            iface.substr(iface.rfind('.') + 1) + "\n");
    }
  }
  void InstallShippedRule(const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(fs::path(P2K_SOURCE_DIR) / "packaging/51-motorola-p2k.rules",
                  folder / "51-motorola-p2k.rules");
  }
  // Examine reads only under `roots`, so a case changes the machine by editing files before
  // calling this.
  Report Run() const { return Examine(roots); }
};

// Matches a substring of any fix, for fixes whose full wording a case does not pin down.
bool HasFix(const DeviceReport& d, const std::string& text) {
  for (const auto& f : d.fixes)
    if (f.find(text) != std::string::npos) return true;
  return false;
}

// With no rule installed, a 0644 node and alice in no other group, the only fix offered is
// installing the rule.
TEST(Doctor, NodeThatIsNotTheUsersWithoutARuleGetsTheRuleInstalled) {
  Machine m;
  const Report r = m.Run();
  ASSERT_EQ(r.devices.size(), 1u);
  const DeviceReport& d = r.devices[0];
  EXPECT_EQ(d.path, "usb:1-2");
  EXPECT_EQ(d.mode, "P2K");
  EXPECT_FALSE(d.usable);
  EXPECT_FALSE(r.usable);
  EXPECT_EQ(d.verdict, "not usable: " + m.node.string() +
                           " (owner root, group root, mode 0644) may not be opened by alice");
  ASSERT_EQ(d.fixes.size(), 1u);
  EXPECT_EQ(d.fixes[0],
            "install the udev rule 51-motorola-p2k.rules: sudo install -m 644 "
            "/opt/brasspane/51-motorola-p2k.rules /etc/udev/rules.d/ && sudo udevadm control "
            "--reload && sudo udevadm trigger; then unplug the phone and plug it in again");
  EXPECT_TRUE(r.rules.empty());
  EXPECT_NE(FormatText(r).find("none installed"), std::string::npos);
  EXPECT_NE(Summary(r).find("The phone at usb:1-2 is not usable"), std::string::npos);
}

TEST(Doctor, RulePresentTellsWhatTheUserLacks) {
  struct Case {
    const char* what;
    std::string groupFile;
    std::vector<gid_t> session;
    bool nodeUnderRule;  // the node is group plugdev, mode 0664, as the rule makes it
    bool usable;
    const char* fix;
  };
  // The group file and the session's group list vary apart. Membership on file without plugdev in
  // the session calls for logging out and in again. Both in place, with the node still 0644, calls
  // for reloading udev.
  const Case cases[] = {
      {"not in the group", "plugdev:x:46:\n", {kAlice}, true, false,
       "sudo usermod -aG plugdev alice, then log out and in again"},
      {"added after the session began", "plugdev:x:46:alice\n", {kAlice}, true, false,
       "log out and in again"},
      {"node made before the rule", "plugdev:x:46:alice\n", {kAlice, kPlugdev}, false, false,
       "sudo udevadm control --reload && sudo udevadm trigger; then unplug the phone and plug it "
       "in again"},
      {"everything in place", "plugdev:x:46:alice\n", {kAlice, kPlugdev}, true, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    m.InstallShippedRule(m.roots.ruleDirs[1]);
    // The case's plugdev line sits between the root and alice lines of a rewritten group file.
    Write(m.roots.groupFile, "root:x:0:\n" + c.groupFile + "alice:x:1000:\n");
    m.roots.gids = c.session;
    if (c.nodeUnderRule) {
      // Gives the node the owner, group and mode that the rule is said to give it.
      ASSERT_EQ(::chown(m.node.c_str(), 0, kPlugdev), 0);
      fs::permissions(m.node, fs::perms(0664));
    }
    const Report r = m.Run();
    ASSERT_EQ(r.rules.size(), 1u);
    EXPECT_TRUE(r.rules[0].usbDevice);
    // The shipped rule is expected to cover the USB device and its tty, keep ModemManager off, and
    // name plugdev as its only group.
    EXPECT_TRUE(r.rules[0].tty);
    EXPECT_TRUE(r.rules[0].keepsModemManagerOff);
    EXPECT_EQ(r.rules[0].groups, std::vector<std::string>{"plugdev"});
    ASSERT_EQ(r.devices.size(), 1u);
    EXPECT_EQ(r.devices[0].usable, c.usable);
    if (c.fix) {
      ASSERT_EQ(r.devices[0].fixes.size(), 1u);
      EXPECT_EQ(r.devices[0].fixes[0], c.fix);
    } else {
      EXPECT_EQ(r.devices[0].verdict, "usable");
      EXPECT_TRUE(r.devices[0].fixes.empty());
    }
  }
}

TEST(Doctor, RuleMaskedByAFileOfTheSameNameDoesNotCount) {
  Machine m;
  m.InstallShippedRule(m.roots.ruleDirs[1]);
  Write(m.roots.ruleDirs[0] / "51-motorola-p2k.rules", "# emptied on purpose\n");
  const Report r = m.Run();
  // The empty file in the first folder says nothing of Motorola devices; the shipped one is
  // masked by it.
  ASSERT_EQ(r.rules.size(), 1u);
  EXPECT_TRUE(r.rules[0].masked);
  EXPECT_TRUE(HasFix(r.devices[0], "install the udev rule"));
}

TEST(Doctor, UnreadableAttributeIsNamedAndNothingHangs) {
  Machine m;
  const fs::path busnum = m.roots.sys / "bus/usb/devices/1-2/busnum";
  fs::remove(busnum);
  // A FIFO in place of busnum: the check is expected to name it as not a regular file instead of
  // reading from it.
  ASSERT_EQ(::mkfifo(busnum.c_str(), 0644), 0);  // a read that would block forever
  const Report r = m.Run();
  ASSERT_EQ(r.devices.size(), 1u);
  EXPECT_EQ(r.devices[0].node.path, "(unknown: busnum or devnum unreadable)");
  ASSERT_EQ(r.unreadable.size(), 1u);
  EXPECT_EQ(r.unreadable[0], busnum.string() + ": not a regular file");
  EXPECT_FALSE(r.usable);
  EXPECT_NE(FormatText(r).find("could not read " + busnum.string()), std::string::npos);
}

TEST(Doctor, NoMotorolaDeviceListsTheChecks) {
  Machine m;
  fs::remove_all(m.roots.sys / "bus/usb/devices");
  // Vendor 046d is not 22b8, so this device is left out of the report.
  m.Device("1-3", "046d", "7", {{"1-3:1.0", "03"}});  // a mouse
  const Report r = m.Run();
  EXPECT_TRUE(r.devices.empty());
  EXPECT_FALSE(r.usable);
  const std::string text = FormatText(r);
  // rfind with start position 0 returns 0 only when the text begins with the sentence.
  EXPECT_EQ(text.rfind("No Motorola phone (USB vendor 22b8) is on the USB bus.\n", 0), 0u) << text;
  EXPECT_NE(text.find("a charging cable carries no data"), std::string::npos);
  EXPECT_EQ(Summary(r), "No Motorola phone (USB vendor 22b8) is on the USB bus.");
  EXPECT_EQ(FormatJson(r).rfind("{\"usable\":false,\"devices\":[]", 0), 0u);
}

TEST(Doctor, PhoneInAModeTheProgramsCannotUse) {
  Machine m;
  fs::remove_all(m.roots.sys / "bus/usb/devices");
  // A Motorola vendor with only a class-03 interface 0 and no class-ff one gives mode unknown.
  m.Device("1-2", "22b8", "5", {{"1-2:1.0", "03"}});
  const Report r = m.Run();
  ASSERT_EQ(r.devices.size(), 1u);
  EXPECT_EQ(r.devices[0].mode, "unknown");
  // modeDetail gives the interface number, its class in hex and the class name.
  EXPECT_EQ(r.devices[0].modeDetail, "interface 0: 03 HID");
  EXPECT_FALSE(r.devices[0].usable);
  EXPECT_TRUE(HasFix(r.devices[0], "switch it off and on, and plug it in again with a data cable"));
}

// --- on the emulated bus -------------------------------------------------------------------------

struct EmulatedPhone {
  // Each case copies the v3i example phone, sets its mode, plugs it into the shared emulated bus
  // and waits for the bus to settle.
  explicit EmulatedPhone(virt::Mode mode) {
    EXPECT_TRUE(Usb().Ok()) << Usb().Error();
    phone = virt::VirtualPhone::Open(testsupport::CopyExamplePhone("v3i", dir.path()), nullptr);
    phone->SetMode(mode);
    Usb().Plug(phone);
    EXPECT_TRUE(Usb().WaitSettled(10000));  // the tty or disk included
  }
  ~EmulatedPhone() {
    // Holders are killed and reaped before the phone is unplugged, so no open handle of a holder
    // outlives the case.
    for (pid_t p : children) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
    Usb().Unplug();
  }
  // A process that holds `node` open until the test ends; it has opened it when this returns.
  pid_t Hold(const std::string& node) {
    // The pipe is a handshake: the child writes '1' when its open succeeded and '0' when not, and
    // the parent's blocking read makes Hold return only after that open.
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
      // O_NOCTTY keeps a tty from becoming the child's controlling terminal, and O_NONBLOCK keeps
      // the open from waiting on the line.
      const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      const char ok = fd >= 0 ? '1' : '0';
      (void)!::write(ready[1], &ok, 1);
      // The child sleeps until the destructor's SIGKILL, keeping the node open.
      for (;;) ::pause();
    }
    char ok = 0;
    (void)!::read(ready[0], &ok, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    children.push_back(child);
    EXPECT_EQ(ok, '1') << node;
    return child;
  }
  TempDir dir{"doctor-usb"};
  std::shared_ptr<virt::VirtualPhone> phone;
  std::vector<pid_t> children;
};

TEST(DoctorOnTheBus, UsablePhoneInEachMode) {
  struct Case {
    virt::Mode mode;
    const char* shown;
    const char* verdict;
  };
  // AT and memcard modes count as usable; the verdict says the programs switch the phone to P2K
  // mode.
  for (const Case& c : {Case{virt::Mode::P2k, "P2K", "usable"},
                        Case{virt::Mode::At, "AT", "usable: in AT mode, the programs switch it to P2K mode"},
                        Case{virt::Mode::Memcard, "memcard",
                             "usable: in memcard mode, the programs switch it to P2K mode"}}) {
    SCOPED_TRACE(c.shown);
    EmulatedPhone phone(c.mode);
    // Examine without arguments sees the emulated bus, unlike the file machine above.
    const Report r = Examine();
    ASSERT_EQ(r.devices.size(), 1u);
    const DeviceReport& d = r.devices[0];
    EXPECT_EQ(d.mode, c.shown);
    EXPECT_EQ(d.verdict, c.verdict);
    EXPECT_TRUE(r.usable);
    EXPECT_EQ(d.node.path, Usb().DeviceNode());
    if (c.mode == virt::Mode::At) {
      ASSERT_EQ(d.ttys.size(), 1u);
      EXPECT_EQ(d.ttys[0].path, "/dev/ttyACM0");
    }
    if (c.mode == virt::Mode::Memcard) {
      ASSERT_EQ(d.disks.size(), 1u);
      EXPECT_EQ(d.disks[0].path, Usb().DiskNode());
    }
  }
}

TEST(DoctorOnTheBus, InterfaceHeldByAnotherProcessNamesIt) {
  EmulatedPhone phone(virt::Mode::P2k);
  const pid_t holder = phone.Hold(Usb().DeviceNode());
  const Report r = Examine();
  ASSERT_EQ(r.devices.size(), 1u);
  const DeviceReport& d = r.devices[0];
  ASSERT_EQ(d.node.holders.size(), 1u);
  EXPECT_EQ(d.node.holders[0].pid, holder);
  EXPECT_FALSE(d.usable);
  const std::string pid = std::to_string(holder);
  EXPECT_EQ(d.verdict, "not usable: its test-command interface (" + Usb().DeviceNode() +
                           ") is held by " + d.node.holders[0].name + " (pid " + pid + ")");
  EXPECT_TRUE(HasFix(d, "kill " + pid));
}

TEST(DoctorOnTheBus, TtyHeldByAnotherProcessNamesIt) {
  EmulatedPhone phone(virt::Mode::At);
  const pid_t holder = phone.Hold("/dev/ttyACM0");
  const Report r = Examine();
  ASSERT_EQ(r.devices.size(), 1u);
  const DeviceReport& d = r.devices[0];
  ASSERT_EQ(d.ttys.size(), 1u);
  ASSERT_EQ(d.ttys[0].holders.size(), 1u);
  EXPECT_EQ(d.ttys[0].holders[0].pid, holder);
  EXPECT_FALSE(d.usable);
  // Only the start of the verdict is checked, since the holder's name follows it.
  EXPECT_NE(d.verdict.find("its serial port /dev/ttyACM0 is held by"), std::string::npos) << d.verdict;
  EXPECT_TRUE(HasFix(d, "kill " + std::to_string(holder)));
}

}  // namespace
}  // namespace p2k::doctor
