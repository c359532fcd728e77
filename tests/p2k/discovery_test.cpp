// Discovery and attachment on the virtual bus, paced by a stepped clock.
#include "p2k/discovery.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <thread>

#include "p2k/virtual/virtual_bus.h"
#include "tests/support/phone_rig.h"
#include "tests/support/stepped_clock.h"

namespace p2k {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

using Status = testsupport::RecordingStatus;

// Discovery sleeps on watchClock, a stepped clock whose sleeps end only when the test advances it.
// The phones and the transport run on phoneClock. Members are built in declaration order, so each
// one's dependencies must stay declared above it.
struct BusRig {
  TempDir dir;
  ManualClock phoneClock;
  testsupport::SteppedClock watchClock;
  LogList log;
  NumberedMessages messages;
  Transport transport{log, messages, phoneClock};
  DefaultLinkConfig config;
  PhoneLink link{transport, config};
  virt::VirtualBus bus{0};
  Discovery discovery{bus, link, watchClock};

  // Each phone gets its own folder under dir and its mode before it joins the bus.
  std::shared_ptr<virt::VirtualPhone> AddPhone(const std::string& name, virt::Mode mode) {
    fs::create_directories(dir / name);
    auto phone = virt::VirtualPhone::Open(testsupport::MakePhone(dir / name, "standard"), nullptr,
                                          phoneClock);
    phone->SetMode(mode);
    bus.AddPhone(phone);
    return phone;
  }
  // Lines are written by other threads, so the log is polled in real time every 5 ms, timeoutMs /
  // 5 times (1000 for the default).
  bool WaitForLine(const std::string& line, int timeoutMs = 5000) {
    for (int i = 0; i < timeoutMs / 5; ++i) {
      for (const auto& l : log.Lines())
        if (l == line) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  size_t CountLines(const std::string& line) {
    size_t n = 0;
    for (const auto& l : log.Lines()) n += l == line;
    return n;
  }
};

// A phone whose interface is not the test command one is not attached. Once renamed, it attaches
// and its reported index, 8, replaces the configured 3.
TEST(Discovery, AttachesOnlyTheTestCommandInterface) {
  BusRig rig;
  auto phone = rig.AddPhone("p", virt::Mode::P2k);
  phone->SetInterfaceName("Motorola Data Interface");
  rig.config.ifIndex = 3;
  rig.discovery.AllowNotAttachedMessage();
  EXPECT_FALSE(rig.discovery.PhoneAttach());
  EXPECT_FALSE(rig.discovery.Attached());
  EXPECT_FALSE(rig.transport.HasDevice());
  EXPECT_EQ(rig.config.IfIndex(), 3);  // the other interface's number is not taken
  EXPECT_EQ(phone->ExchangeCount(), 0u);  // and no command was sent to it
  // The person is told once per attempt that the window starts, not at every silent retry.
  EXPECT_EQ(rig.log.Lines(), std::vector<std::string>{"message 38"});
  EXPECT_FALSE(rig.discovery.PhoneAttach());
  EXPECT_EQ(rig.log.Count(), 1u);

  phone->SetInterfaceName(kTestCommandInterfaceName);
  EXPECT_TRUE(rig.discovery.PhoneAttach());
  EXPECT_EQ(rig.log.Lines().back(), "message 37");
  EXPECT_EQ(rig.config.IfIndex(), 8);
}

// With useIfIndex set, the configured 5 reaches the command set although the phone reports 08,
// which the packet log shows.
TEST(Discovery, ConfiguredInterfaceIndexStays) {
  BusRig rig;
  rig.AddPhone("p", virt::Mode::P2k);
  rig.config.useIfIndex = true;
  rig.config.ifIndex = 5;
  rig.log.SetPacketLogging(true);
  ASSERT_TRUE(rig.discovery.PhoneAttach());
  EXPECT_EQ(rig.config.IfIndex(), 5);
  EXPECT_EQ(rig.transport.GetCommandSet().interfaceIndex, 5);
  const auto lines = rig.log.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Motorola Test Command");
  EXPECT_EQ(lines[1], "InterfaceNumber is: 08 ");
}

// The AT command is logged as sent to the missing port, then the memcard switch takes over. The
// watch clock stays at 0, so no AT pause was spent.
TEST(Discovery, MissingConfiguredPortGoesOnWithTheMemcardStep) {
  BusRig rig;
  auto phone = rig.AddPhone("p", virt::Mode::Memcard);
  rig.config.useComPort = true;
  rig.config.comPort = (rig.dir / "no-such-tty").string();
  EXPECT_TRUE(rig.discovery.PhoneAttach());
  EXPECT_EQ(rig.watchClock.NowMs(), 0);  // no pause after a failed switch
  EXPECT_EQ(rig.log.Lines(),
            (std::vector<std::string>{"at+mode=8\r\n --> " + rig.config.comPort,
                                      "Memcard mode found, swithcing to P2k mode...",
                                      "message 37"}));
}

// Each of the two memcard disks gets its own SCSI switch, so both phones change mode.
TEST(Discovery, EveryMemcardDiskGetsTheSwitch) {
  BusRig rig;
  auto a = rig.AddPhone("a", virt::Mode::Memcard);
  auto b = rig.AddPhone("b", virt::Mode::Memcard);
  EXPECT_TRUE(rig.discovery.PhoneAttach());
  EXPECT_EQ(rig.bus.ScsiLog().size(), 2u);
  EXPECT_EQ(a->GetMode(), virt::Mode::P2k);
  EXPECT_EQ(b->GetMode(), virt::Mode::P2k);
}

// PhoneAttach runs on a thread because it blocks in the stepped clock's kAtSwitchPauseMs sleep
// until the test advances it. The phone must already be in P2k mode before that pause ends; it is
// polled for up to 2 s (400 × 5 ms).
TEST(Discovery, AtModePhoneIsSwitchedThroughItsTerminal) {
  BusRig rig;
  auto phone = rig.AddPhone("p", virt::Mode::At);
  std::thread attach([&] { EXPECT_TRUE(rig.discovery.PhoneAttach()); });
  ASSERT_TRUE(rig.watchClock.WaitForSleeper());
  EXPECT_EQ(rig.watchClock.LastSleepMs(), kAtSwitchPauseMs);
  for (int i = 0; i < 400 && phone->GetMode() != virt::Mode::P2k; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(phone->GetMode(), virt::Mode::P2k);
  rig.watchClock.Advance(kAtSwitchPauseMs);
  attach.join();
  // The first 16 characters are the command and the arrow; the port name follows.
  EXPECT_EQ(rig.log.Lines().front().substr(0, 16), "at+mode=8\r\n --> ");
}

// With the phone absent, the watch thread sleeps kRetryPauseMs. Plugging it in and advancing
// brings the link up and fills status part 3. Unplugging brings it down at once, drops the device
// and sleeps again. Plugging it in again gives a second "up".
TEST(Discovery, WatchThreadFollowsThePhone) {
  BusRig rig;
  auto phone = rig.AddPhone("p", virt::Mode::Absent);
  Status status;
  std::vector<AttachEvent::Kind> events;
  std::mutex em;
  // The observer is called from the watch thread, so em guards events.
  rig.discovery.AddObserver([&](AttachEvent e) {
    std::lock_guard lock(em);
    events.push_back(e.kind);
  });
  rig.discovery.StartWatch(status);
  ASSERT_TRUE(rig.watchClock.WaitForSleeper());
  EXPECT_EQ(rig.watchClock.LastSleepMs(), kRetryPauseMs);
  EXPECT_FALSE(rig.discovery.Attached());

  rig.bus.SetMode(phone, virt::Mode::P2k);
  rig.watchClock.Advance(kRetryPauseMs);
  ASSERT_TRUE(rig.WaitForLine("P2k Tci IF up."));
  for (int i = 0; i < 400 && status.Part(3) != "message 77TEST"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(status.Part(3), "message 77TEST");  // the phone information was read

  const int64_t unpluggedAt = rig.watchClock.NowMs();
  rig.bus.SetMode(phone, virt::Mode::Absent);
  ASSERT_TRUE(rig.WaitForLine("P2k Tci IF down."));
  EXPECT_EQ(rig.watchClock.NowMs(), unpluggedAt);  // at once, not after a pause
  ASSERT_TRUE(rig.watchClock.WaitForSleeper());
  EXPECT_EQ(rig.watchClock.LastSleepMs(), kRetryPauseMs);
  EXPECT_EQ(status.Part(0), "message 80");
  EXPECT_FALSE(rig.transport.HasDevice());

  rig.bus.SetMode(phone, virt::Mode::P2k);
  rig.watchClock.Advance(kRetryPauseMs);
  for (int i = 0; i < 400 && rig.CountLines("P2k Tci IF up.") < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(rig.CountLines("P2k Tci IF up."), 2u);
  rig.discovery.Stop();
  std::lock_guard lock(em);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0], AttachEvent::Attached);
  EXPECT_EQ(events[1], AttachEvent::Detached);
  EXPECT_EQ(events[2], AttachEvent::Attached);
}

// Only AT mode needs its switch pause advanced. The memcard switch takes no pause on the watch
// clock.
TEST(Discovery, PhonesInEveryModeEndAttachedWithTheirInformation) {
  for (virt::Mode mode : {virt::Mode::At, virt::Mode::Memcard}) {
    BusRig rig;
    auto phone = rig.AddPhone("p", mode);
    Status status;
    rig.discovery.StartWatch(status);
    if (mode == virt::Mode::At) {
      ASSERT_TRUE(rig.watchClock.WaitForSleeper());
      for (int i = 0; i < 400 && phone->GetMode() != virt::Mode::P2k; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      rig.watchClock.Advance(kAtSwitchPauseMs);
    }
    ASSERT_TRUE(rig.WaitForLine("P2k Tci IF up.")) << static_cast<int>(mode);
    for (int i = 0; i < 400 && status.Part(2).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(status.Part(2), "message 790");
    rig.discovery.Stop();
  }
}

// After the link sends the phone to AT mode, the watch thread goes down and waits kRetryPauseMs.
// It then sends the AT command and pauses kAtSwitchPauseMs, so the second "up" waits for that
// advance.
TEST(Discovery, PhoneSentToAtModeIsSwitchedBack) {
  BusRig rig;
  auto phone = rig.AddPhone("p", virt::Mode::P2k);
  Status status;
  rig.discovery.StartWatch(status);
  ASSERT_TRUE(rig.WaitForLine("P2k Tci IF up."));
  ASSERT_EQ(rig.link.P2kSwitchToAt(), p2k::Status::Ok());  // the menu's "Switch to AT mode"
  ASSERT_TRUE(rig.WaitForLine("P2k Tci IF down."));
  EXPECT_EQ(phone->GetMode(), virt::Mode::At);
  // The retry finds the phone's terminal (it has one now), sends the AT command and pauses.
  ASSERT_TRUE(rig.watchClock.WaitForSleeper());
  rig.watchClock.Advance(kRetryPauseMs);
  for (int i = 0; i < 400 && phone->GetMode() != virt::Mode::P2k; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(phone->GetMode(), virt::Mode::P2k);
  ASSERT_TRUE(rig.watchClock.WaitForSleeper());  // the pause after the switch
  EXPECT_EQ(rig.CountLines("P2k Tci IF up."), 1u);
  rig.watchClock.Advance(kAtSwitchPauseMs);
  for (int i = 0; i < 400 && rig.CountLines("P2k Tci IF up.") < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(rig.CountLines("P2k Tci IF up."), 2u);
  EXPECT_TRUE(rig.discovery.Attached());
  rig.discovery.Stop();
}

// The virtual bus with serial ports of its own put around the phones' ones.
class PortsBus final : public DeviceBus {
 public:
  // Interfaces, opening, terminal writes and removal are forwarded to inner. With no memcard disks
  // reported, only the AT path can switch the phone.
  PortsBus(DeviceBus& inner, std::vector<std::string> before, std::vector<std::string> after)
      : inner_(inner), before_(std::move(before)), after_(std::move(after)) {}
  std::vector<Candidate> Interfaces() override { return inner_.Interfaces(); }
  std::shared_ptr<P2kDevice> Open(const Candidate& c) override { return inner_.Open(c); }
  // The order is before_, then the phone's ports, then after_, so the phone's terminal is neither
  // first nor last.
  std::vector<std::string> PhoneTtys() override {
    auto ports = before_;
    for (auto& p : inner_.PhoneTtys()) ports.push_back(p);
    ports.insert(ports.end(), after_.begin(), after_.end());
    return ports;
  }
  bool WriteTty(const std::string& port, std::span<const uint8_t> bytes) override {
    return inner_.WriteTty(port, bytes);
  }
  TtyOutcome SendAtCommand(const std::string& port, std::span<const uint8_t> command,
                           int listenMs) override {
    return inner_.SendAtCommand(port, command, listenMs);
  }
  std::vector<std::string> MemcardDisks() override { return {}; }
  void SendScsiSwitch(const std::string&) override {}
  bool WaitForRemoval(const Candidate& c, const std::atomic<bool>& stop) override {
    return inner_.WaitForRemoval(c, stop);
  }
  std::string Describe() const override { return "ports"; }

 private:
  DeviceBus& inner_;
  std::vector<std::string> before_, after_;
};

// A serial port that takes everything and never answers.
struct SilentPort {
  // openpty makes a pseudo-terminal pair whose slave name becomes path. Nothing reads the master,
  // so commands sent to path get no answer. If openpty fails, the test is marked failed and both
  // descriptors stay -1.
  SilentPort() {
    char name[128] = {};
    EXPECT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    path = name;
  }
  ~SilentPort() {
    ::close(master);
    ::close(slave);
  }
  int master = -1, slave = -1;
  std::string path;
};

// The silent first port is tried and given up. The phone's own terminal answers, so the last port
// is never tried.
TEST(Discovery, AtCommandGoesToEachPortUntilOneAnswers) {
  BusRig rig;
  auto phone = rig.AddPhone("p", virt::Mode::At);
  SilentPort first, last;
  PortsBus bus(rig.bus, {first.path}, {last.path});
  Discovery discovery(bus, rig.link, rig.watchClock);
  std::thread attach([&] { EXPECT_TRUE(discovery.PhoneAttach()); });
  // The wait is longer than usual because the silent port is tried before the phone's.
  ASSERT_TRUE(rig.watchClock.WaitForSleeper(10000));
  for (int i = 0; i < 400 && phone->GetMode() != virt::Mode::P2k; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  rig.watchClock.Advance(kAtSwitchPauseMs);
  attach.join();
  const auto lines = rig.log.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "at+mode=8\r\n --> " + first.path);  // silent: the next port gets it
  // The phone's port is a pseudo-terminal as well, but not one of the added ones.
  EXPECT_NE(lines[1].find("at+mode=8\r\n --> /dev/pts/"), std::string::npos);
  EXPECT_NE(lines[1], "at+mode=8\r\n --> " + last.path);
  EXPECT_EQ(rig.CountLines("at+mode=8\r\n --> " + last.path), 0u);  // the phone answered first
  EXPECT_EQ(lines.back(), "message 37");
}

// The virtual bus whose phone's serial port or disk the kernel makes a moment after the device:
// it shows up exactly while discovery asks whether one is still to come (a phone in memcard mode:
// at the second question; the first is about a serial port).
class LatePortBus final : public DeviceBus {
 public:
  // Until AwaitedPorts has been called madeAtQuestion times, PhoneTtys and MemcardDisks report
  // nothing.
  LatePortBus(DeviceBus& inner, int madeAtQuestion) : inner_(inner), madeAt_(madeAtQuestion) {}
  std::vector<Candidate> Interfaces() override { return inner_.Interfaces(); }
  std::shared_ptr<P2kDevice> Open(const Candidate& c) override { return inner_.Open(c); }
  std::vector<std::string> PhoneTtys() override {
    return made_ ? inner_.PhoneTtys() : std::vector<std::string>{};
  }
  std::vector<std::string> MemcardDisks() override {
    return made_ ? inner_.MemcardDisks() : std::vector<std::string>{};
  }
  // Every call is counted in asked_, and each returns an empty Awaited. The madeAt_-th and later
  // calls set made_, so the ports exist from then on.
  Awaited AwaitedPorts() override {
    if (++asked_ < madeAt_) return {};  // asked about the other kind: not awaited
    made_ = true;  // made now: nothing is awaited any more
    return {};
  }
  bool WriteTty(const std::string& port, std::span<const uint8_t> bytes) override {
    return inner_.WriteTty(port, bytes);
  }
  TtyOutcome SendAtCommand(const std::string& port, std::span<const uint8_t> command,
                           int listenMs) override {
    return inner_.SendAtCommand(port, command, listenMs);
  }
  void SendScsiSwitch(const std::string& disk) override { inner_.SendScsiSwitch(disk); }
  bool WaitForRemoval(const Candidate& c, const std::atomic<bool>& stop) override {
    return inner_.WaitForRemoval(c, stop);
  }
  std::string Describe() const override { return "late ports"; }
  // Public so the test can read the count once the attaching thread has been joined.
  int asked_ = 0;

 private:
  DeviceBus& inner_;
  const int madeAt_;
  std::atomic<bool> made_{false};
};

TEST(Discovery, PortThatAppearsWhileAwaitedGetsTheSwitchInTheSameAttempt) {
  for (virt::Mode mode : {virt::Mode::At, virt::Mode::Memcard}) {
    SCOPED_TRACE(mode == virt::Mode::At ? "AT mode" : "memcard mode");
    BusRig rig;
    auto phone = rig.AddPhone("p", mode);
    // For AT mode the first question, about a serial port, makes the port. For memcard mode it is
    // the second question.
    LatePortBus bus(rig.bus, mode == virt::Mode::At ? 1 : 2);
    Discovery discovery(bus, rig.link, rig.watchClock);
    std::atomic<bool> attached{false};
    std::thread attach([&] { attached = discovery.PhoneAttach(); });
    if (mode == virt::Mode::At) {
      // A sent AT command is followed by a pause on the stepped clock; if none starts within 5 s,
      // no command went out.
      if (rig.watchClock.WaitForSleeper(5000)) {  // the pause after the command
        for (int i = 0; i < 400 && phone->GetMode() != virt::Mode::P2k; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        rig.watchClock.Advance(kAtSwitchPauseMs);
      } else {
        ADD_FAILURE() << "no AT command was sent";
      }
    }
    attach.join();
    EXPECT_TRUE(attached);  // not left to the next look, 5 seconds later
    // At least madeAt questions were asked, so the port appeared inside the same attempt.
    EXPECT_GE(bus.asked_, mode == virt::Mode::At ? 1 : 2);
    EXPECT_EQ(rig.log.Lines().back(), "message 37");
  }
}

}  // namespace
}  // namespace p2k
