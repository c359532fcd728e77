// The Linux side of discovery on fake sysfs trees, a pseudo-terminal and a captured ioctl; and the
// mapping of driver requests to USB transfers with a stand-in for libusb.
#include "p2k/usb/linux_services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libusb.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <fstream>

#include "p2k/bus.h"
#include "p2k/codec.h"
#include "p2k/usb/usb_bus.h"
#include "p2k/usb/usb_device.h"
#include "tests/support/phone_rig.h"

namespace p2k {
namespace {

namespace fs = std::filesystem;

// Creates any missing parent folders, then writes the text with a trailing newline.
void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text << "\n";
}

// The vendor file sits one level above the interface folder that each tty's device link points to.
// ttyS0 has no device link at all.
TEST(LinuxServices, FindsTheTtysOfMotorolaDevices) {
  testsupport::TempDir sys;
  // ttyACM0 belongs to a Motorola phone, ttyACM1 to another maker, ttyS0 is no USB tty.
  const fs::path phone = sys / "devices/pci0/usb1/1-2";
  Write(phone / "idVendor", "22b8");
  fs::create_directories(phone / "1-2:1.0");
  const fs::path other = sys / "devices/pci0/usb1/1-3";
  Write(other / "idVendor", "1234");
  fs::create_directories(other / "1-3:1.0");
  fs::create_directories(sys / "class/tty/ttyACM0");
  fs::create_symlink(phone / "1-2:1.0", sys / "class/tty/ttyACM0/device");
  fs::create_directories(sys / "class/tty/ttyACM1");
  fs::create_symlink(other / "1-3:1.0", sys / "class/tty/ttyACM1/device");
  fs::create_directories(sys / "class/tty/ttyS0");
  // Each match is reported as the device folder joined with the class entry's name.
  EXPECT_EQ(linuxsvc::FindMotorolaTtys(sys.path(), "/dev"),
            std::vector<std::string>{"/dev/ttyACM0"});
  // A sysfs root that does not exist gives an empty list, not an error.
  EXPECT_TRUE(linuxsvc::FindMotorolaTtys(sys / "missing", "/dev").empty());
}

// Disk `b` matches only through its padded upper-case model, and `c` matches through neither file.
// `sda` leads to the same device as `sg0`, so that disk is reported once, through sg0.
TEST(LinuxServices, FindsMotorolaDisksOnce) {
  testsupport::TempDir sys;
  auto disk = [&](const std::string& id, const std::string& vendor, const std::string& model) {
    const fs::path dev = sys / "devices/scsi" / id;
    Write(dev / "vendor", vendor);
    Write(dev / "model", model);
    return dev;
  };
  const fs::path a = disk("0:0:0:0", "Motorola", "Phone");
  const fs::path b = disk("1:0:0:0", "Generic ", "MOTOROLA V3x   ");
  const fs::path c = disk("2:0:0:0", "ATA", "Samsung SSD");
  auto link = [&](const std::string& cls, const std::string& name, const fs::path& dev) {
    fs::create_directories(sys / "class" / cls / name);
    fs::create_symlink(dev, sys / "class" / cls / name / "device");
  };
  link("scsi_generic", "sg0", a);
  link("scsi_generic", "sg2", c);
  link("block", "sda", a);  // has an sg device already
  link("block", "sdb", b);
  link("block", "sdc", c);
  // Generic SCSI names come before block names, and a block device is listed only when no sg
  // device leads to the same disk.
  EXPECT_EQ(linuxsvc::FindMotorolaDisks(sys.path(), "/dev"),
            (std::vector<std::string>{"/dev/sg0", "/dev/sdb"}));
}

// openpty gives a terminal pair: the function writes to the slave side by name, and the bytes are
// read back on the master.
TEST(LinuxServices, WritesTheAtCommandThroughATerminal) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  const std::string command = "at+mode=8\r\n";
  ASSERT_TRUE(linuxsvc::WriteToSerialPort(
      name, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(command.data()),
                                     command.size())));
  std::string got;
  // Up to 50 polls of 20 ms each, so the test waits at most about one second for the whole
  // command.
  for (int i = 0; i < 50 && got.size() < command.size(); ++i) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buf[64];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
  }
  EXPECT_EQ(got, command);
  close(slave);
  close(master);
  // A path that cannot be opened makes the call fail.
  EXPECT_FALSE(linuxsvc::WriteToSerialPort("/nonexistent/ttyACM9", {}));
}

// The file must exist with content so the open succeeds. The ioctl is passed in as a callback,
// which captures the request and a copy of the SG_IO header.
TEST(LinuxServices, ScsiSwitchRequest) {
  testsupport::TempDir dir;
  const fs::path disk = dir / "sg0";
  std::ofstream(disk) << "x";
  sg_io_hdr_t seen{};
  std::vector<uint8_t> cdb;
  unsigned long request = 0;
  ASSERT_TRUE(linuxsvc::SendScsiSwitchCommand(disk.string(), [&](int, unsigned long r, void* arg) {
    request = r;
    seen = *static_cast<sg_io_hdr_t*>(arg);
    cdb.assign(seen.cmdp, seen.cmdp + seen.cmd_len);
    return 0;
  }));
  EXPECT_EQ(request, static_cast<unsigned long>(SG_IO));
  EXPECT_EQ(seen.interface_id, 'S');
  // The header asks for no data and no sense bytes, and waits up to 25 seconds. Its command block
  // must match kMemcardSwitchCdb byte for byte.
  EXPECT_EQ(seen.dxfer_direction, SG_DXFER_FROM_DEV);
  EXPECT_EQ(seen.dxfer_len, 0u);
  EXPECT_EQ(seen.mx_sb_len, 0);
  EXPECT_EQ(seen.timeout, 25000u);
  EXPECT_EQ(cdb, std::vector<uint8_t>(std::begin(kMemcardSwitchCdb), std::end(kMemcardSwitchCdb)));
  EXPECT_FALSE(linuxsvc::SendScsiSwitchCommand((dir / "missing").string()));
}

// Stands in for libusb and notes every transfer.
class FakeOps : public usb::UsbOps {
 public:
  // One transfer as seen by the class. `endpoint` is set only for bulk calls, and `data` holds the
  // bytes the caller passed in.
  struct Call {
    char kind;  // 'c' control, 'b' bulk, 's' string
    uint8_t type = 0, request = 0;
    uint16_t value = 0, index = 0;
    std::vector<uint8_t> data;
    uint8_t endpoint = 0;
    unsigned timeout = 0;
  };
  // Records the buffer as passed, then returns `error` if one is set. With bit 0x80 of the request
  // type set, the transfer goes to the host: it copies up to `length` bytes of `answer` and
  // returns the count. Otherwise it reports all `length` bytes as sent.
  int Control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
              uint16_t length, unsigned timeoutMs) override {
    calls.push_back({'c', type, request, value, index, std::vector<uint8_t>(data, data + length), 0,
                     timeoutMs});
    if (error) return error;
    if (type & 0x80) {
      const size_t n = std::min<size_t>(length, answer.size());
      std::copy(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(n), data);
      return static_cast<int>(n);
    }
    return length;
  }
  // Records outgoing data only: for an endpoint with bit 0x80 set, an empty copy is noted. Success
  // returns 0 and puts the byte count in `*transferred`. IN endpoints get at most `length` bytes
  // of `answer`.
  int Bulk(uint8_t endpoint, uint8_t* data, int length, int* transferred,
           unsigned timeoutMs) override {
    calls.push_back({'b', 0, 0, 0, 0, std::vector<uint8_t>(data, data + (endpoint & 0x80 ? 0 : length)),
                     endpoint, timeoutMs});
    if (error) return error;
    if (endpoint & 0x80) {
      const size_t n = std::min<size_t>(static_cast<size_t>(length), answer.size());
      std::copy(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(n), data);
      *transferred = static_cast<int>(n);
    } else {
      *transferred = length;
    }
    return 0;
  }
  // Builds a string descriptor. Byte 0 holds the total length, 2 + 2 * 21 = 44, and byte 1 the
  // type, 3. The 21 UTF-16 units follow low byte first.
  int StringDescriptor(uint8_t, uint8_t* data, int) override {
    const std::u16string name = u"Motorola Test Command";
    data[0] = static_cast<uint8_t>(2 + 2 * name.size());
    data[1] = 3;
    for (size_t i = 0; i < name.size(); ++i) {
      data[2 + 2 * i] = static_cast<uint8_t>(name[i]);
      data[3 + 2 * i] = 0;
    }
    return data[0];
  }
  std::vector<Call> calls;
  std::vector<uint8_t> answer;
  int error = 0;
};

TEST(UsbDevice, MapsFramesToTransfers) {
  auto ops = std::make_unique<FakeOps>();
  FakeOps* fake = ops.get();
  // The test later finds 0x82 used as the bulk-in endpoint and 0x01 as the bulk-out endpoint.
  usb::UsbDevice device(std::move(ops), 5, 0x82, 0x01, "usb:1-2:8");
  std::array<uint8_t, kDriverAnswerMax> out{};

  // Interface name: count then UTF-16 units.
  const uint8_t selector[2] = {0x02, 0x01};
  auto r = device.Request(kRequestInterfaceName, selector, std::span(out.data(), 261), 5000);
  ASSERT_TRUE(r.ok());
  // The driver's answer begins with a little-endian count of 21 units, with the units from offset
  // 4. That makes 4 + 21 * 2 = 46 bytes returned.
  EXPECT_EQ(GetLe32(out.data()), 21u);
  EXPECT_EQ(out[4], 'M');
  EXPECT_EQ(r.returned, 4u + 42u);

  // A standard request frame: the setup packet from the frame, the data stage after it, and the
  // two trailing zero bytes not sent.
  SequenceCounter seq;
  std::array<uint8_t, kFrameSize> frame{};
  const uint8_t payload[4] = {0, 0, 0, 4};
  // A 4-byte payload gives a 22-byte frame: an 8-byte setup packet, a 12-byte data stage and two
  // trailing zero bytes.
  const size_t n = EncodeRequest(Framing::Standard, 0x4A, payload, 8, seq, frame);
  r = device.Request(kRequestControl, std::span(frame.data(), n), std::span(out.data(), 5), 5000);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(fake->calls.back().kind, 'c');
  // Type 0x41 is a vendor request to an interface, host to device. The index 8 comes from the
  // encoder's argument.
  EXPECT_EQ(fake->calls.back().type, 0x41);
  EXPECT_EQ(fake->calls.back().request, 0x02);
  EXPECT_EQ(fake->calls.back().index, 8);
  EXPECT_EQ(fake->calls.back().data.size(), 12u);
  EXPECT_EQ(fake->calls.back().timeout, 5000u);

  // A poll: the answer after the driver's 4 bytes.
  fake->answer = {0, 1, 0, 12};
  const size_t pn = EncodePoll(Framing::Standard, 8, frame);
  r = device.Request(kRequestControl, std::span(frame.data(), pn), out, 40000);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.returned, 8u);
  EXPECT_EQ(out[5], 1);
  // Type 0xC1 is the same request in the device-to-host direction, for 8 bytes.
  EXPECT_EQ(fake->calls.back().type, 0xC1);
  EXPECT_EQ(fake->calls.back().data.size(), 8u);

  // P2k05: bulk out of the frame, bulk in of the answer.
  const size_t pn05 = EncodeRequest(Framing::P2k05, 0x4A, payload, 8, seq, frame);
  r = device.Request(kRequestP2k05Write, std::span(frame.data(), pn05), {}, 5000);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(fake->calls.back().endpoint, 0x01);
  // The whole P2k05 frame goes out on endpoint 0x01.
  EXPECT_EQ(fake->calls.back().data.size(), pn05);
  fake->answer = std::vector<uint8_t>(30, 0x82);
  r = device.Request(kRequestP2k05Read, std::span(frame.data(), 5), out, 40000);
  ASSERT_TRUE(r.ok());
  // 30 answer bytes plus the driver's 4 make 34, read from endpoint 0x82.
  EXPECT_EQ(r.returned, 34u);
  EXPECT_EQ(fake->calls.back().endpoint, 0x82);

  // libusb failures become the transport's failures.
  EncodePoll(Framing::Standard, 8, frame);
  struct Case { int error; RequestResult::Status status; };
  // Timeout and unplugging get their own statuses; any other libusb error, such as a stall,
  // becomes Failed.
  for (const Case& c : {Case{LIBUSB_ERROR_TIMEOUT, RequestResult::TimedOut},
                        Case{LIBUSB_ERROR_NO_DEVICE, RequestResult::Gone},
                        Case{LIBUSB_ERROR_PIPE, RequestResult::Failed}}) {
    fake->error = c.error;
    EXPECT_EQ(device.Request(kRequestControl, std::span(frame.data(), 9), out, 100).status,
              c.status);
  }
}

}  // namespace
}  // namespace p2k
