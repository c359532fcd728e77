// The USB backend end to end: the real libusb of the system against the virtual phone presented
// as a USB device by umockdev (emulated sysfs, /dev/bus/usb and usbdevfs ioctls). Every case
// runs in its own process (CTest starts one per case), with its own copy of a phone.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "brasspane/app/cli.h"
#include "common/files.h"
#include "p2k/discovery.h"
#include "p2k/usb/usb_bus.h"
#include "p2k/virtual/usb_emulation.h"
#include "tests/usb/emulated_usb.h"
#include "tests/support/brasspane_cli.h"
#include "tests/support/phone_rig.h"

namespace p2k {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// The emulated bus must exist before the first libusb_init of the process.
using testsupport::Usb;

// Sleeps a tenth of what is asked: the 5-second pause after an AT switch costs half a second,
// while the emulated phone takes its real time to come back.
class ShortClock final : public Clock {
 public:
  int64_t NowMs() override { return SystemClock().NowMs(); }
  void SleepMs(int ms) override { SystemClock().SleepMs(ms / 10); }
  bool SleepMsUnless(int ms, const std::atomic<bool>& stop) override {
    return SystemClock().SleepMsUnless(ms / 10, stop);
  }
};

using StatusBar = testsupport::RecordingStatus;

struct UsbRig {
  explicit UsbRig(const std::string& example, bool plug = true) {
    EXPECT_TRUE(usbReady) << Usb().Error();
    folder = testsupport::CopyExamplePhone(example, dir.path());
    phone = virt::VirtualPhone::Open(folder, nullptr);
    if (plug) Plug();
  }
  ~UsbRig() {
    discovery.Stop();
    transport.SetDevice(nullptr);
    Usb().Unplug();
  }
  void Plug() {
    Usb().Plug(phone);
    EXPECT_TRUE(Usb().WaitSettled(3000));
  }
  bool LogHas(const std::string& text) const {
    for (const auto& line : log.Lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<uint8_t> PhoneFile(const std::string& relative) const {
    return common::ReadWholeFile(folder / "volumes" / relative).value_or(std::vector<uint8_t>{});
  }

  const bool usbReady = Usb().Ok();  // first: the emulated bus exists before `bus` starts libusb
  TempDir dir{"usb"};
  fs::path folder;
  std::shared_ptr<virt::VirtualPhone> phone;
  LogList log;
  NumberedMessages messages;
  Transport transport{log, messages};
  DefaultLinkConfig config;
  PhoneLink link{transport, config};
  usb::UsbBus bus;
  ShortClock watchClock;
  Discovery discovery{bus, link, watchClock};
  StatusBar status;
};

// What every phone operation of the programs rests on: files both ways, listing, seems.
void ExercisePhone(UsbRig& rig, const std::string& tablePath, const std::string& tableFile) {
  ASSERT_EQ(rig.link.ReadPhoneInfo(rig.status), Status::Ok());
  EXPECT_EQ(rig.status.Volumes(), (std::vector<std::string>{"/a", "/b"}));

  const std::vector<uint8_t> expected = rig.PhoneFile(tableFile);
  ASSERT_FALSE(expected.empty());
  std::vector<uint8_t> got;
  ASSERT_EQ(rig.link.DownloadWhole(tablePath, 4, got, expected.size()), Status::Ok());
  EXPECT_EQ(got, expected);

  const std::vector<uint8_t> upload = testsupport::Pattern(5000, 7);  // several chunks
  ASSERT_EQ(rig.link.UploadWhole("/a/usb_upload.bin", upload), Status::Ok());
  EXPECT_EQ(rig.PhoneFile("a/usb_upload.bin"), upload);

  EXPECT_GE(rig.link.LoadPhoneFileList(), 3u);
  EXPECT_TRUE(rig.link.LastListingComplete());

  std::vector<uint8_t> seem;
  ASSERT_EQ(rig.link.P2kSeemRead(0x0117, 1, 0, 0, seem), Status::Ok());
  const std::vector<uint8_t> record =
      common::ReadWholeFile(rig.folder / "seems/0117_0001.seem").value_or(std::vector<uint8_t>{});
  ASSERT_GE(seem.size(), 1u + record.size());
  EXPECT_TRUE(std::equal(record.begin(), record.end(), seem.begin() + 1));

  ASSERT_EQ(rig.link.P2kFileDelete("/a/usb_upload.bin"), Status::Ok());
  EXPECT_FALSE(fs::exists(rig.folder / "volumes/a/usb_upload.bin"));
}

TEST(UsbEndToEnd, EmptyBusFindsNoPhone) {
  ASSERT_TRUE(Usb().Ok());
  usb::UsbBus bus;
  EXPECT_TRUE(bus.Interfaces().empty());
  std::atomic<bool> stop{false};
  EXPECT_TRUE(bus.WaitForRemoval({"usb:1-1:8", 8}, stop));  // not there: gone
  stop = true;
  EXPECT_FALSE(bus.WaitForRemoval({"usb:1-1:8", 8}, stop));  // stopped: not a removal

  TempDir dir("usbcli");
  const fs::path home = testsupport::MakeBrasspaneHome(dir.path());
  std::ostringstream out, err;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(brasspane::RunBrasspaneCli(
                {"--home", home.string(), "--device", "usb", "--wait", "1", "info"}, out, err),
            1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_NE(err.str().find("no phone"), std::string::npos) << err.str();
}

TEST(UsbEndToEnd, StandardFramingPhoneThroughLibusb) {
  UsbRig rig("v3i");
  rig.log.SetPacketLogging(true);
  ASSERT_TRUE(rig.discovery.PhoneAttach());
  // The device has two vendor interfaces; the one named "Motorola Test Command" is number 8,
  // and the phone answers only frames that carry that number.
  EXPECT_EQ(rig.config.IfIndex(), 8);
  EXPECT_TRUE(rig.LogHas("Emulated spare interface"));
  rig.log.SetPacketLogging(false);
  ExercisePhone(rig, "/a/gain_table.bin", "a/gain_table.bin");
  EXPECT_EQ(rig.transport.GetCommandSet().framing, Framing::Standard);
}

TEST(UsbEndToEnd, P2k05PhoneOverBulkEndpoints) {
  UsbRig rig("v3x");
  ASSERT_TRUE(rig.discovery.PhoneAttach());
  ExercisePhone(rig, "/a/mobile/system/audio_cfg.db", "a/mobile/system/audio_cfg.db");
  EXPECT_EQ(rig.transport.GetCommandSet().framing, Framing::P2k05);
}

TEST(UsbEndToEnd, EmptyBulkReadIsAMalformedAnswer) {
  UsbRig rig("v3x");
  ASSERT_TRUE(rig.discovery.PhoneAttach());
  ASSERT_EQ(rig.link.ReadPhoneInfo(rig.status), Status::Ok());
  Usb().SetBulkInZeroLength(true);
  const uint8_t volumes[4] = {0, 0, 0, kFsacVolumes};
  AnswerBuffer answer{};
  size_t length = 0;
  const Status result = rig.transport.P2kExchange(kCmdFsac, volumes, answer, length);
  Usb().SetBulkInZeroLength(false);
  // Malformed: neither a success with no data nor a wait for more.
  EXPECT_EQ(result.kind(), StatusKind::kMalformed);
  EXPECT_EQ(length, 0u);
  // The phone is still usable.
  EXPECT_EQ(rig.transport.P2kExchange(kCmdFsac, volumes, answer, length), Status::Ok());
  EXPECT_GT(length, 0u);
}

TEST(UsbEndToEnd, StandardPhoneRefusesBulkFramesWithoutATransfer) {
  // A phone without bulk endpoints cannot take P2k05 frames: the probe at attachment fails at
  // once and the standard framing is chosen.
  UsbRig rig("v3i");
  ASSERT_TRUE(rig.discovery.PhoneAttach());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(rig.link.ReadPhoneInfo(rig.status), Status::Ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(rig.transport.GetCommandSet().framing, Framing::Standard);
}

TEST(UsbEndToEnd, InterfaceHeldByAnotherProgramIsNamed) {
  UsbRig rig("v3i");
  Usb().SetInterfaceBusy(true);
  rig.discovery.AllowNotAttachedMessage();
  EXPECT_FALSE(rig.discovery.PhoneAttach());
  EXPECT_FALSE(rig.discovery.PhoneAttach());  // a second failure does not repeat it
  Usb().SetInterfaceBusy(false);
  size_t told = 0;
  for (const auto& line : rig.log.Lines())
    told += line.find("held by another program") != std::string::npos;
  EXPECT_EQ(told, 1u);
  EXPECT_TRUE(rig.LogHas("message 38"));
  EXPECT_TRUE(rig.discovery.PhoneAttach());
}

TEST(UsbEndToEnd, HotplugAttachesAtOnceAndRemovalEndsTheTransfer) {
  UsbRig rig("v3i", /*plug=*/false);
  ASSERT_TRUE(rig.bus.HasArrivalEvents());
  std::atomic<int> attachedEvents{0};
  rig.discovery.AddObserver([&](AttachEvent e) {
    if (e.kind == AttachEvent::Attached) ++attachedEvents;
  });
  rig.discovery.StartWatch(rig.status);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the watch is waiting
  EXPECT_FALSE(rig.discovery.Attached());

  // Arrival: attached well before the 5-second retry would have found it.
  const auto plugged = std::chrono::steady_clock::now();
  rig.Plug();
  ASSERT_TRUE(rig.discovery.WaitAttached(3000));
  EXPECT_LT(std::chrono::steady_clock::now() - plugged, std::chrono::milliseconds(3000));

  // Removal in the middle of a download: the download fails, nothing is written, and the
  // phone is taken as gone.
  const std::vector<uint8_t> big = testsupport::Pattern(60000, 3);
  common::WriteFileAtomically(rig.folder / "volumes/a/big.bin", big);
  for (int i = 0; i < 400 && !rig.LogHas("P2k Tci IF up."); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  rig.phone->SetLatency(5);
  auto download = std::async(std::launch::async, [&]() -> Status {
    std::vector<uint8_t> data;
    return rig.link.DownloadWhole("/a/big.bin", 4, data, big.size());
  });
  while (rig.phone->ExchangeCount() < 10) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  Usb().Unplug();
  ASSERT_EQ(download.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const Status ended = download.get();
  EXPECT_FALSE(ended.ok());
  for (int i = 0; i < 300 && !rig.LogHas("P2k Tci IF down."); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(rig.LogHas("P2k Tci IF down."));
  EXPECT_FALSE(rig.discovery.Attached());
  EXPECT_EQ(rig.PhoneFile("a/big.bin"), big);

  // Re-plug: attached again at once (and its information read before it is used).
  rig.phone->SetLatency(0);
  rig.Plug();
  ASSERT_TRUE(rig.discovery.WaitAttached(3000));
  for (int i = 0; i < 300 && attachedEvents < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(attachedEvents.load(), 2);
  std::vector<uint8_t> again;
  EXPECT_EQ(rig.link.DownloadWhole("/a/big.bin", 4, again, big.size()), Status::Ok());
  EXPECT_EQ(again, big);
  rig.discovery.Stop();  // before the counter its observer uses goes
}

TEST(UsbEndToEnd, PlugInEveryModeAttachesWithoutWaitingForTheNextLook) {
  // A modem's tty and a memcard's disk appear a moment after the USB device, as the kernel
  // makes them: the watch waits for them instead of looking again 5 seconds later.
  for (virt::Mode mode : {virt::Mode::At, virt::Mode::Memcard, virt::Mode::At}) {
    SCOPED_TRACE(mode == virt::Mode::At ? "AT mode" : "memcard mode");
    UsbRig rig("v3i", /*plug=*/false);
    rig.discovery.StartWatch(rig.status);
    rig.phone->SetMode(mode);
    Usb().Plug(rig.phone);
    // The AT switch's pause is a tenth here (0.5 s); the next look would come after 5 s.
    EXPECT_TRUE(rig.discovery.WaitAttached(4500));
    EXPECT_EQ(rig.phone->GetMode(), virt::Mode::P2k);
    EXPECT_TRUE(rig.LogHas(mode == virt::Mode::At ? "at+mode=8\r\n --> /dev/ttyACM0"
                                                  : "Memcard mode found"));
  }
}

TEST(UsbEndToEnd, AtModePhoneIsSwitchedThroughItsTtyAndBack) {
  UsbRig rig("v3i", /*plug=*/false);
  rig.phone->SetMode(virt::Mode::At);
  rig.Plug();
  ASSERT_EQ(Usb().TtyNode(), "/dev/ttyACM0");
  EXPECT_TRUE(rig.bus.Interfaces().empty());  // a modem: nothing to attach yet

  ASSERT_TRUE(rig.discovery.PhoneAttach());
  EXPECT_TRUE(rig.LogHas("at+mode=8\r\n --> /dev/ttyACM0"));
  ASSERT_EQ(rig.link.ReadPhoneInfo(rig.status), Status::Ok());

  // The menu's "Switch to AT mode": the phone leaves and comes back as a modem; the next
  // attempt switches it back to P2K mode.
  ASSERT_EQ(rig.link.P2kSwitchToAt(), Status::Ok());
  ASSERT_TRUE(Usb().WaitSettled(3000));
  EXPECT_EQ(rig.phone->GetMode(), virt::Mode::At);
  rig.transport.SetDevice(nullptr);
  rig.discovery.AllowNotAttachedMessage();
  ASSERT_TRUE(rig.discovery.PhoneAttach());
  ASSERT_EQ(rig.link.ReadPhoneInfo(rig.status), Status::Ok());
  std::vector<uint8_t> got;
  EXPECT_EQ(rig.link.DownloadWhole("/a/gain_table.bin", 4, got, 1000), Status::Ok());
}

}  // namespace
}  // namespace p2k
