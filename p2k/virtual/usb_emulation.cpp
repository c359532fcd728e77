#include "p2k/virtual/usb_emulation.h"

#include <sys/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <vector>

#include "p2k/codec.h"
#include "p2k/device.h"

namespace p2k::virt {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kVendor = 0x22B8;
// Product ids of the emulation's own choosing; they stand for no real phone's.
constexpr uint16_t kProductP2k = 0x0001;
constexpr uint16_t kProductModem = 0x0002;
constexpr const char* kAtCommand = "at+mode=8\r\n";
constexpr int kTickMs = 5;

enum class Shown { None, P2k, Modem };

// String descriptor indices of the emulated devices.
enum : uint8_t { kStrProduct = 1, kStrTestInterface = 2, kStrOtherInterface = 3 };

void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

std::vector<uint8_t> DeviceDescriptor(uint16_t product, uint8_t deviceClass) {
  std::vector<uint8_t> d = {18, 1, 0x00, 0x02, deviceClass, 0, 0, 64};
  Put16(d, kVendor);
  Put16(d, product);
  Put16(d, 0x0001);
  d.insert(d.end(), {0, kStrProduct, 0, 1});
  return d;
}

void Interface(std::vector<uint8_t>& c, uint8_t number, uint8_t endpoints, uint8_t cls,
               uint8_t sub, uint8_t proto, uint8_t name) {
  c.insert(c.end(), {9, 4, number, 0, endpoints, cls, sub, proto, name});
}

void BulkEndpoint(std::vector<uint8_t>& c, uint8_t address) {
  c.insert(c.end(), {7, 5, address, 0x02});
  Put16(c, 512);
  c.push_back(0);
}

std::vector<uint8_t> ConfigDescriptor(Shown shown, int testInterface, bool bulk) {
  std::vector<uint8_t> c = {9, 2, 0, 0, 0, 1, 0, 0x80, 50};
  uint8_t interfaces = 0;
  if (shown == Shown::P2k) {
    // A second vendor interface with another name, so that discovery must pick by name.
    if (testInterface != 0) {
      Interface(c, 0, 0, 0xFF, 0, 0, kStrOtherInterface);
      ++interfaces;
    }
    Interface(c, static_cast<uint8_t>(testInterface), bulk ? 2 : 0, 0xFF, 0, 0,
              kStrTestInterface);
    ++interfaces;
    if (bulk) {
      BulkEndpoint(c, 0x81);
      BulkEndpoint(c, 0x02);
    }
  } else {
    Interface(c, 0, 0, 0x02, 0x02, 0x01, 0);  // CDC ACM, AT commands
    Interface(c, 1, 2, 0x0A, 0, 0, 0);
    BulkEndpoint(c, 0x83);
    BulkEndpoint(c, 0x04);
    interfaces = 2;
  }
  c[2] = static_cast<uint8_t>(c.size());
  c[3] = static_cast<uint8_t>(c.size() >> 8);
  c[4] = interfaces;
  return c;
}

std::vector<uint8_t> StringDescriptor(const std::string& text) {
  std::vector<uint8_t> d = {0, 3};
  for (char ch : text.substr(0, 126)) {
    d.push_back(static_cast<uint8_t>(ch));
    d.push_back(0);
  }
  d[0] = static_cast<uint8_t>(d.size());
  return d;
}

// One URB the host submitted and has not reaped yet.
struct Urb {
  UMockdevIoctlData* data = nullptr;    // the usbdevfs_urb, resolved
  UMockdevIoctlData* buffer = nullptr;  // its buffer, resolved
  bool done = false;
  int status = 0;
  int actual = 0;
  usbdevfs_urb* urb() const { return reinterpret_cast<usbdevfs_urb*>(data->data); }
  uint8_t* bytes() const { return buffer ? buffer->data : nullptr; }
  int length() const { return buffer ? buffer->data_len : 0; }
  void Release() {
    if (buffer) g_object_unref(buffer);
    if (data) g_object_unref(data);
    buffer = data = nullptr;
  }
};

}  // namespace

// One enumeration of the phone: a device node with its handler and its URBs.
struct Device {
  Shown shown = Shown::None;
  std::string sysname, syspath, devnode, interfacePath, ttyPath, ttyNode;
  UMockdevIoctlBase* handler = nullptr;
  int ttyMaster = -1, ttySlave = -1;
  std::string ttyReceived;
  bool gone = false;
  std::deque<Urb> urbs;
};

struct UsbEmulation::Impl {
  Options options;
  UMockdevTestbed* testbed = nullptr;
  std::string root;
  std::mutex mutex;
  std::condition_variable wake;
  std::shared_ptr<VirtualPhone> phone;
  bool cable = false;
  bool stop = false;
  bool busy = false;
  bool zeroLengthIn = false;
  int devnum = 1;
  std::unique_ptr<Device> device;
  std::vector<std::unique_ptr<Device>> retired;  // earlier enumerations, gone
  Clock::time_point atSwitchAt{};
  bool atSwitchPending = false;
  Clock::time_point leftAt{};
  std::condition_variable settled;

  Shown Desired() {
    if (!cable || !phone) return Shown::None;
    switch (phone->GetMode()) {
      case Mode::P2k:
        return Shown::P2k;
      case Mode::At:
        return Shown::Modem;
      default:
        return Shown::None;
    }
  }

  // --- the ioctl handler (umockdev's thread) ---------------------------------------------
  static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    static_cast<Impl*>(self)->HandleIoctl(client);
    return TRUE;
  }

  Device* DeviceOf(UMockdevIoctlClient* client) {
    const char* node = umockdev_ioctl_client_get_devnode(client);
    if (!node) return nullptr;
    if (device && device->devnode == node) return device.get();
    for (auto& old : retired)
      if (old->devnode == node) return old.get();
    return nullptr;
  }

  void HandleIoctl(UMockdevIoctlClient* client) {
    std::unique_lock lock(mutex);
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    Device* dev = DeviceOf(client);
    if (dev && dev->gone) {
      // As the kernel does after a disconnect: the URBs in flight (ended with "no device")
      // can still be reaped, everything else fails with ENODEV.
      if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
        for (const Urb& u : dev->urbs)
          if (u.done) return Reap(*dev, client, arg);
      }
      dev = nullptr;
    }
    if (!dev) {
      umockdev_ioctl_client_complete(client, -1, ENODEV);
      return;
    }
    GError* error = nullptr;
    switch (request) {
      case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), &error);
        if (!caps) break;
        const uint32_t value = USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
        std::memcpy(caps->data, &value, sizeof value);
        g_object_unref(caps);
        umockdev_ioctl_client_complete(client, 0, 0);
        return;
      }
      case USBDEVFS_CLAIMINTERFACE:
      case USBDEVFS_DISCONNECT_CLAIM: {
        // Both begin with the interface number.
        unsigned int number = 0;
        if (UMockdevIoctlData* n = umockdev_ioctl_data_resolve(arg, 0, sizeof number, nullptr)) {
          std::memcpy(&number, n->data, sizeof number);
          g_object_unref(n);
        }
        const bool held = busy && dev->shown == Shown::P2k &&
                          number == static_cast<unsigned>(phone->InterfaceNumber());
        if (held) umockdev_ioctl_client_complete(client, -1, EBUSY);
        else umockdev_ioctl_client_complete(client, 0, 0);
        return;
      }
      case USBDEVFS_RELEASEINTERFACE:
      case USBDEVFS_SETINTERFACE:
      case USBDEVFS_SETCONFIGURATION:
      case USBDEVFS_CLEAR_HALT:
      case USBDEVFS_RESETEP:
      case USBDEVFS_RESET:
        umockdev_ioctl_client_complete(client, 0, 0);
        return;
      case USBDEVFS_GETDRIVER:
      case USBDEVFS_IOCTL:
        umockdev_ioctl_client_complete(client, -1, ENODATA);
        return;
      case USBDEVFS_SUBMITURB:
        Submit(*dev, client, arg);
        return;
      case USBDEVFS_REAPURB:
      case USBDEVFS_REAPURBNDELAY:
        Reap(*dev, client, arg);
        return;
      case USBDEVFS_DISCARDURB:
        Discard(*dev, client, arg);
        return;
      default:
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return;
    }
    if (error) g_error_free(error);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
  }

  void Submit(Device& dev, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    GError* error = nullptr;
    Urb u;
    u.data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
    if (!u.data) {
      if (error) g_error_free(error);
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
    const int length = u.urb()->buffer_length;
    if (length > 0) {
      u.buffer = umockdev_ioctl_data_resolve(u.data, offsetof(usbdevfs_urb, buffer),
                                             static_cast<gsize>(length), &error);
      if (!u.buffer) {
        if (error) g_error_free(error);
        u.Release();
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
      }
    }
    const uint8_t type = u.urb()->type;
    const uint8_t endpoint = u.urb()->endpoint;
    if (type == USBDEVFS_URB_TYPE_CONTROL && u.length() >= 8) {
      Control(dev, u);
    } else if (type == USBDEVFS_URB_TYPE_BULK && dev.shown == Shown::P2k) {
      if (endpoint & 0x80) {
        if (zeroLengthIn) Finish(u, 0, 0);
        // otherwise it waits for the phone's answer (Serve)
      } else {
        const RequestResult r = phone->Request(
            kRequestP2k05Write, std::span<const uint8_t>(u.bytes(), u.length()), {}, 5000);
        FinishWith(u, r, u.length());
      }
    } else {
      Finish(u, -EPIPE, 0);
    }
    dev.urbs.push_back(u);
    umockdev_ioctl_client_complete(client, 0, 0);
    wake.notify_all();
  }

  static void Finish(Urb& u, int status, int actual) {
    u.done = true;
    u.status = status;
    u.actual = actual;
  }

  // A phone request's outcome as the URB's: a refused request stalls, a phone that has gone
  // ends it with "no device", one that did not answer in time leaves it pending.
  static void FinishWith(Urb& u, const RequestResult& r, int actual) {
    switch (r.status) {
      case RequestResult::Ok:
        Finish(u, 0, actual);
        break;
      case RequestResult::Gone:
        Finish(u, -ENODEV, 0);
        break;
      case RequestResult::Failed:
        Finish(u, -EPIPE, 0);
        break;
      case RequestResult::TimedOut:
        break;
    }
  }

  void Control(Device& dev, Urb& u) {
    uint8_t* b = u.bytes();
    const uint8_t type = b[0], req = b[1];
    const uint16_t value = GetLe16(b + 2);
    const uint16_t wLength = GetLe16(b + 6);
    const int room = std::min<int>(wLength, u.length() - 8);
    if ((type & 0x60) == 0) {  // standard requests of the device
      if (type == 0x80 && req == 6) {
        std::vector<uint8_t> d;
        const uint8_t kind = static_cast<uint8_t>(value >> 8), index = value & 0xFF;
        if (kind == 1) d = DeviceDescriptor(dev.shown == Shown::P2k ? kProductP2k : kProductModem,
                                            dev.shown == Shown::P2k ? 0 : 2);
        else if (kind == 2)
          d = ConfigDescriptor(dev.shown, phone->InterfaceNumber(),
                               phone->PhoneFraming() == Framing::P2k05);
        else if (kind == 3 && index == 0) d = {4, 3, 0x09, 0x04};
        else if (kind == 3 && index == kStrProduct) d = StringDescriptor("Emulated P2K phone");
        else if (kind == 3 && index == kStrTestInterface) d = StringDescriptor(phone->InterfaceName());
        else if (kind == 3 && index == kStrOtherInterface)
          d = StringDescriptor("Emulated spare interface");
        if (d.empty()) return Finish(u, -EPIPE, 0);
        const int n = std::min<int>(room, static_cast<int>(d.size()));
        std::memcpy(b + 8, d.data(), static_cast<size_t>(n));
        return Finish(u, 0, n);
      }
      return Finish(u, 0, 0);
    }
    if (dev.shown != Shown::P2k) return Finish(u, -EPIPE, 0);
    if (type & 0x80) {
      std::vector<uint8_t> out(4 + static_cast<size_t>(room));
      const RequestResult r =
          phone->Request(kRequestControl, std::span<const uint8_t>(b, 8), out, 5000);
      int n = 0;
      if (r.ok()) {
        n = static_cast<int>(std::min<size_t>(r.returned > 4 ? r.returned - 4 : 0,
                                              static_cast<size_t>(room)));
        std::memcpy(b + 8, out.data() + 4, static_cast<size_t>(n));
      }
      return FinishWith(u, r, n);
    }
    const RequestResult r = phone->Request(
        kRequestControl, std::span<const uint8_t>(b, 8 + static_cast<size_t>(room)), {}, 5000);
    FinishWith(u, r, room);
  }

  void Reap(Device& dev, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    for (auto it = dev.urbs.begin(); it != dev.urbs.end(); ++it) {
      if (!it->done) continue;
      // The argument points at the host's pointer variable, which gets the URB's address.
      UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
      if (!slot) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
      }
      Urb u = *it;
      dev.urbs.erase(it);
      u.urb()->status = u.status;
      u.urb()->actual_length = u.actual;
      umockdev_ioctl_data_set_ptr(slot, 0, u.data);
      umockdev_ioctl_client_complete(client, 0, 0);
      g_object_unref(slot);
      u.Release();
      return;
    }
    umockdev_ioctl_client_complete(client, -1, EAGAIN);
  }

  void Discard(Device& dev, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    gulong target = 0;
    if (arg->data_len >= static_cast<int>(sizeof target))
      std::memcpy(&target, arg->data, sizeof target);
    for (Urb& u : dev.urbs) {
      if (u.data->client_addr != target || u.done) continue;
      Finish(u, -ENOENT, 0);
      umockdev_ioctl_client_complete(client, 0, 0);
      return;
    }
    umockdev_ioctl_client_complete(client, -1, EINVAL);
  }

  // --- the supervisor (its own thread) ---------------------------------------------------

  // Bulk IN transfers wait here for the phone's answer.
  void ServeBulkIn(std::unique_lock<std::mutex>& lock) {
    if (!device || device->shown != Shown::P2k) return;
    for (Urb& u : device->urbs) {
      if (u.done || !(u.urb()->endpoint & 0x80) || u.urb()->type != USBDEVFS_URB_TYPE_BULK)
        continue;
      static const uint8_t kPoll[5] = {0x02, 0x00, 0x10, 0x00, 0x00};
      std::vector<uint8_t> out(4 + static_cast<size_t>(u.length()));
      auto phoneNow = phone;
      const UMockdevIoctlData* key = u.data;
      Device* asked = device.get();
      lock.unlock();
      const RequestResult r = phoneNow->Request(kRequestP2k05Read, kPoll, out, kTickMs);
      lock.lock();
      if (device.get() != asked) return;
      // The URB may have been discarded and reaped meanwhile: find it again.
      for (Urb& again : device->urbs) {
        if (again.data != key || again.done) continue;
        int n = 0;
        if (r.ok()) {
          n = static_cast<int>(std::min<size_t>(r.returned > 4 ? r.returned - 4 : 0,
                                                static_cast<size_t>(again.length())));
          std::memcpy(again.bytes(), out.data() + 4, static_cast<size_t>(n));
        }
        FinishWith(again, r, n);
      }
      return;  // one at a time; the loop comes back
    }
  }

  void ServeTty() {
    if (!device || device->ttyMaster < 0) return;
    pollfd p{device->ttyMaster, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
    char buf[128];
    const ssize_t n = ::read(device->ttyMaster, buf, sizeof buf);
    if (n <= 0) return;
    device->ttyReceived.append(buf, static_cast<size_t>(n));
    if (!atSwitchPending && device->ttyReceived.find(kAtCommand) != std::string::npos) {
      static const char kOk[] = "\r\nOK\r\n";
      [[maybe_unused]] ssize_t w = ::write(device->ttyMaster, kOk, sizeof kOk - 1);
      atSwitchPending = true;
      atSwitchAt = Clock::now() + std::chrono::milliseconds(options.atSwitchDelayMs);
    }
  }

  // Takes the device off the bus as a pulled cable does: the host hears "remove" for each part
  // and the sysfs entries go. The device stays known to umockdev with its handler attached,
  // which answers "no device" to a host that still holds the node (umockdev_testbed_remove_device
  // would take the handler away under an ioctl in flight and leave the host waiting).
  void Remove() {
    if (!device || device->shown == Shown::None) return;
    device->gone = true;
    // Transfers in flight end as they do when a cable is pulled.
    for (Urb& u : device->urbs)
      if (!u.done) Finish(u, -ENODEV, 0);
    std::error_code ec;
    for (const std::string* part : {&device->ttyPath, &device->interfacePath, &device->syspath})
      if (!part->empty()) umockdev_testbed_uevent(testbed, part->c_str(), "remove");
    if (!device->ttyPath.empty()) {
      std::filesystem::remove(root + "/sys/class/tty/ttyACM0", ec);
      std::filesystem::remove(root + device->ttyNode, ec);
      if (device->ttyMaster >= 0) ::close(device->ttyMaster);
      if (device->ttySlave >= 0) ::close(device->ttySlave);
      device->ttyMaster = device->ttySlave = -1;
    }
    std::filesystem::remove(root + "/sys/bus/usb/devices/" + device->sysname, ec);
    std::filesystem::remove_all(root + device->syspath, ec);
    std::filesystem::remove(root + device->devnode, ec);
    device->shown = Shown::None;
  }

  bool Add(Shown shown) {
    auto dev = std::make_unique<Device>();
    dev->shown = shown;
    const int num = ++devnum;
    // Each enumeration on a port of its own (sysfs names are never used twice).
    dev->sysname = "1-" + std::to_string(num - 1);
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", num);
    dev->devnode = node;
    const bool bulk = shown == Shown::P2k && phone->PhoneFraming() == Framing::P2k05;
    std::vector<uint8_t> descriptors =
        DeviceDescriptor(shown == Shown::P2k ? kProductP2k : kProductModem,
                         shown == Shown::P2k ? 0 : 2);
    const std::vector<uint8_t> config = ConfigDescriptor(shown, phone->InterfaceNumber(), bulk);
    descriptors.insert(descriptors.end(), config.begin(), config.end());
    char product[8], devnumText[8], majorMinor[16];
    std::snprintf(majorMinor, sizeof majorMinor, "189:%d", num - 1);
    std::snprintf(product, sizeof product, "%04x", shown == Shown::P2k ? kProductP2k : kProductModem);
    std::snprintf(devnumText, sizeof devnumText, "%d", num);
    const std::string productLine = std::string(product) + "\n";
    const std::string devnumLine = std::string(devnumText) + "\n";
    // The node and its handler are ready before the device is announced (adding it announces
    // it): umockdev records the node but makes no file for it, and the host's open needs one.
    const std::filesystem::path nodeFile = root + node;
    std::error_code ec;
    std::filesystem::create_directories(nodeFile.parent_path(), ec);
    std::ofstream(nodeFile).flush();
    dev->handler = umockdev_ioctl_base_new();
    g_signal_connect(dev->handler, "handle-ioctl", G_CALLBACK(&Impl::OnIoctl), this);
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed, node, dev->handler, &error)) {
      std::fprintf(stderr, "usb emulation: %s: %s\n", node, error ? error->message : "?");
      if (error) g_error_free(error);
    }
    gchar* path = umockdev_testbed_add_device(
        testbed, "usb", dev->sysname.c_str(), nullptr,
        // attributes
        "idVendor", "22b8\n", "idProduct", productLine.c_str(), "busnum", "1\n", "devnum",
        devnumLine.c_str(), "speed", "480\n", "bConfigurationValue", "1\n", "bNumConfigurations",
        "1\n", "dev", majorMinor, nullptr,
        // properties
        "DEVTYPE", "usb_device", "DEVNAME", node, "BUSNUM", "001", "DEVNUM", devnumText + 0,
        "ID_VENDOR_ID", "22b8", "ID_MODEL_ID", product, nullptr);
    if (!path) return false;
    dev->syspath = path;
    g_free(path);
    umockdev_testbed_set_attribute_binary(testbed, dev->syspath.c_str(), "descriptors",
                                          descriptors.data(),
                                          static_cast<gssize>(descriptors.size()));
    if (shown == Shown::Modem) {
      const std::string ifaceName = dev->sysname + ":1.0";
      gchar* iface = umockdev_testbed_add_device(
          testbed, "usb", ifaceName.c_str(), dev->syspath.c_str(), "bInterfaceClass", "02",
          "bInterfaceNumber", "00", nullptr, "DEVTYPE", "usb_interface", nullptr);
      if (iface) {
        dev->interfacePath = iface;
        g_free(iface);
        gchar* tty = umockdev_testbed_add_device(testbed, "tty", "ttyACM0", dev->interfacePath.c_str(),
                                                 nullptr, "DEVNAME", "/dev/ttyACM0", nullptr);
        if (tty) {
          dev->ttyPath = tty;
          g_free(tty);
          // As in the kernel's sysfs: the tty's "device" is the USB interface it belongs to.
          umockdev_testbed_set_attribute_link(testbed, dev->ttyPath.c_str(), "device", "..");
          // The tty itself is a pseudo-terminal: the node is a link to its slave side.
          char slaveName[128] = {};
          if (::openpty(&dev->ttyMaster, &dev->ttySlave, slaveName, nullptr, nullptr) == 0) {
            termios t{};
            if (tcgetattr(dev->ttySlave, &t) == 0) {
              cfmakeraw(&t);
              tcsetattr(dev->ttySlave, TCSANOW, &t);
            }
            ::fcntl(dev->ttyMaster, F_SETFL, ::fcntl(dev->ttyMaster, F_GETFL) | O_NONBLOCK);
            dev->ttyNode = "/dev/ttyACM0";
            std::filesystem::remove(root + dev->ttyNode, ec);
            std::filesystem::create_symlink(slaveName, root + dev->ttyNode, ec);
          }
        }
      }
    }
    // The old (removed) device keeps its handler: a host that still holds its node gets
    // "no device" from it (a node without a handler would leave the host's ioctl waiting).
    if (device) retired.push_back(std::move(device));
    device = std::move(dev);
    umockdev_testbed_uevent(testbed, device->syspath.c_str(), "add");
    if (!device->interfacePath.empty())
      umockdev_testbed_uevent(testbed, device->interfacePath.c_str(), "add");
    if (!device->ttyPath.empty()) umockdev_testbed_uevent(testbed, device->ttyPath.c_str(), "add");
    return true;
  }
};

UsbEmulation::UsbEmulation() : UsbEmulation(Options{}) {}

UsbEmulation::UsbEmulation(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  impl_->testbed = umockdev_testbed_new();
  if (!impl_->testbed) {
    error_ = "umockdev could not make its testbed";
    return;
  }
  impl_->root = RootDir();
  supervisor_ = std::thread([this] { Supervise(); });
}

UsbEmulation::~UsbEmulation() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stop = true;
  }
  impl_->wake.notify_all();
  if (supervisor_.joinable()) supervisor_.join();
  if (impl_->testbed) {
    {
      std::lock_guard lock(impl_->mutex);
      impl_->Remove();
      if (impl_->device) impl_->retired.push_back(std::move(impl_->device));
      for (auto& dev : impl_->retired) {
        umockdev_testbed_detach_ioctl(impl_->testbed, dev->devnode.c_str(), nullptr);
        for (Urb& u : dev->urbs) u.Release();
        g_object_unref(dev->handler);
      }
      impl_->retired.clear();
    }
    g_object_unref(impl_->testbed);
  }
}

bool UsbEmulation::Ok() const { return impl_->testbed != nullptr; }

std::string UsbEmulation::RootDir() const {
  if (!impl_->testbed) return {};
  gchar* root = umockdev_testbed_get_root_dir(impl_->testbed);
  std::string out = root ? root : "";
  g_free(root);
  return out;
}

void UsbEmulation::Plug(std::shared_ptr<VirtualPhone> phone) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->phone = std::move(phone);
    impl_->cable = true;
  }
  impl_->wake.notify_all();
}

void UsbEmulation::Unplug() {
  std::lock_guard lock(impl_->mutex);
  impl_->cable = false;
  impl_->atSwitchPending = false;
  if (impl_->device && impl_->device->shown != Shown::None) impl_->Remove();
}

bool UsbEmulation::WaitSettled(int timeoutMs) {
  std::unique_lock lock(impl_->mutex);
  return impl_->settled.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
    const Shown shown = impl_->device ? impl_->device->shown : Shown::None;
    return !impl_->atSwitchPending && shown == impl_->Desired();
  });
}

void UsbEmulation::SetInterfaceBusy(bool busy) {
  std::lock_guard lock(impl_->mutex);
  impl_->busy = busy;
}

void UsbEmulation::SetBulkInZeroLength(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->zeroLengthIn = on;
}

std::string UsbEmulation::TtyNode() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->device && impl_->device->shown == Shown::Modem ? impl_->device->ttyNode : "";
}

void UsbEmulation::Supervise() {
  Impl& m = *impl_;
  std::unique_lock lock(m.mutex);
  while (!m.stop) {
    m.ServeTty();
    if (m.atSwitchPending && Clock::now() >= m.atSwitchAt) {
      m.atSwitchPending = false;
      if (m.phone && m.phone->GetMode() == Mode::At) m.phone->SetMode(Mode::P2k);
    }
    const Shown desired = m.Desired();
    const Shown shown = m.device ? m.device->shown : Shown::None;
    if (desired != shown) {
      if (shown != Shown::None) {
        m.Remove();
        m.leftAt = Clock::now();
      } else if (desired != Shown::None &&
                 Clock::now() >= m.leftAt + std::chrono::milliseconds(m.options.reenumerateMs)) {
        if (m.Add(desired)) ++arrivals_;
      }
    }
    m.ServeBulkIn(lock);
    m.settled.notify_all();
    m.wake.wait_for(lock, std::chrono::milliseconds(kTickMs));
  }
}

}  // namespace p2k::virt
