#include "p2k/virtual/usb_emulation.h"

#include <sys/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <scsi/sg.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <filesystem>
#include <fstream>
#include <vector>

#include "p2k/bus.h"
#include "p2k/codec.h"
#include "p2k/device.h"

namespace p2k::virt {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kVendor = 0x22B8;
// Product ids of the emulation's own choosing; they stand for no real phone's.
constexpr uint16_t kProductP2k = 0x0001;
constexpr uint16_t kProductModem = 0x0002;
constexpr uint16_t kProductDisk = 0x0003;
constexpr const char* kAtCommand = "at+mode=8\r\n";
constexpr int kTickMs = 5;

enum class Shown { None, P2k, Modem, Disk };

uint16_t ProductOf(Shown shown) {
  return shown == Shown::P2k ? kProductP2k : shown == Shown::Modem ? kProductModem : kProductDisk;
}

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
  } else if (shown == Shown::Disk) {
    Interface(c, 0, 2, 0x08, 0x06, 0x50, 0);  // mass storage, SCSI, bulk only
    BulkEndpoint(c, 0x81);
    BulkEndpoint(c, 0x02);
    interfaces = 1;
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

// What one open file of a device node holds, as the kernel keeps it per file: its claimed
// interfaces and the URBs it submitted and has not reaped.
struct ClientState {
  std::deque<Urb> urbs;
};

// One enumeration of the phone: a device node with its handler, its open files and their URBs;
// for a phone in AT mode its tty, for one in memcard mode its disk (each made a moment after the
// USB device, as the kernel makes them).
struct Device {
  Shown shown = Shown::None;
  std::string sysname, syspath, devnode, interfacePath, ttyPath, ttyNode;
  std::string scsiPath, blockPath, diskNode;
  UMockdevIoctlBase* handler = nullptr;
  int ttyMaster = -1, ttySlave = -1;
  std::string ttyReceived;
  bool gone = false;
  std::chrono::steady_clock::time_point portDueAt{};  // when the tty or the disk appears
  std::map<UMockdevIoctlClient*, ClientState> clients;
  std::map<unsigned, UMockdevIoctlClient*> claims;  // interface number -> the file holding it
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
  int disks = 0;
  // One handler serves every disk node.
  UMockdevIoctlBase* diskHandler = nullptr;
  std::set<std::string> diskNodes;  // nodes with the handler attached
  std::unique_ptr<Device> device;
  std::vector<std::unique_ptr<Device>> retired;  // earlier enumerations, gone
  Clock::time_point atSwitchAt{};
  bool atSwitchPending = false;
  Clock::time_point memcardSwitchAt{};
  bool memcardSwitchPending = false;
  Clock::time_point leftAt{};
  std::condition_variable settled;

  Shown Desired() {
    if (!cable || !phone) return Shown::None;
    switch (phone->GetMode()) {
      case Mode::P2k:
        return Shown::P2k;
      case Mode::At:
        return Shown::Modem;
      case Mode::Memcard:
        return Shown::Disk;
      default:
        return Shown::None;
    }
  }
  // Whether the device shows all of itself (its tty or disk included).
  bool Complete() const {
    if (!device) return true;
    if (device->shown == Shown::Modem) return !device->ttyNode.empty();
    if (device->shown == Shown::Disk) return !device->diskNode.empty();
    return true;
  }

  // --- the ioctl handlers (umockdev's thread) --------------------------------------------
  static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    static_cast<Impl*>(self)->HandleIoctl(client);
    return TRUE;
  }
  static void OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    static_cast<Impl*>(self)->Vanished(client);
  }
  static gboolean OnDiskIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    static_cast<Impl*>(self)->HandleDiskIoctl(client);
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

  // A file closed (or its process ended): its URBs and claims go, as the kernel's release does.
  void Vanished(UMockdevIoctlClient* client) {
    std::lock_guard lock(mutex);
    auto forget = [client](Device& dev) {
      auto it = dev.clients.find(client);
      if (it != dev.clients.end()) {
        for (Urb& u : it->second.urbs) u.Release();
        dev.clients.erase(it);
      }
      std::erase_if(dev.claims, [client](const auto& c) { return c.second == client; });
    };
    if (device) forget(*device);
    for (auto& old : retired) forget(*old);
  }

  // Claims an interface for the file; false when another file holds it.
  bool Claim(Device& dev, UMockdevIoctlClient* client, unsigned number) {
    if (busy && dev.shown == Shown::P2k && number == static_cast<unsigned>(phone->InterfaceNumber()))
      return false;
    auto it = dev.claims.find(number);
    if (it != dev.claims.end() && it->second != client) return false;
    dev.claims[number] = client;
    return true;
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
        for (const Urb& u : dev->clients[client].urbs)
          if (u.done) return Reap(dev->clients[client], client, arg);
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
        if (Claim(*dev, client, number)) umockdev_ioctl_client_complete(client, 0, 0);
        else umockdev_ioctl_client_complete(client, -1, EBUSY);
        return;
      }
      case USBDEVFS_RELEASEINTERFACE: {
        unsigned int number = 0;
        if (arg->data_len >= static_cast<int>(sizeof number)) std::memcpy(&number, arg->data, sizeof number);
        auto it = dev->claims.find(number);
        if (it != dev->claims.end() && it->second == client) {
          dev->claims.erase(it);
          umockdev_ioctl_client_complete(client, 0, 0);
        } else {
          umockdev_ioctl_client_complete(client, -1, EINVAL);
        }
        return;
      }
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
        Reap(dev->clients[client], client, arg);
        return;
      case USBDEVFS_DISCARDURB:
        Discard(dev->clients[client], client, arg);
        return;
      default:
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return;
    }
    if (error) g_error_free(error);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
  }

  // Whether an URB goes to the phone's interface (its bulk endpoints, or a control request
  // addressed to an interface or to the vendor): those need the interface, as usbfs checks.
  bool ToInterface(const Device& dev, const Urb& u) const {
    if (dev.shown != Shown::P2k) return false;
    if (u.urb()->type == USBDEVFS_URB_TYPE_BULK) return true;
    if (u.urb()->type != USBDEVFS_URB_TYPE_CONTROL || u.length() < 8) return false;
    const uint8_t type = u.bytes()[0];
    return (type & 0x60) != 0 || (type & 0x1F) == 1;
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
    // A transfer to an interface another file has claimed is refused; an unclaimed one is
    // claimed for the file on the way (as usbfs does).
    if (ToInterface(dev, u) &&
        !Claim(dev, client, static_cast<unsigned>(phone->InterfaceNumber()))) {
      u.Release();
      umockdev_ioctl_client_complete(client, -1, EBUSY);
      return;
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
    dev.clients[client].urbs.push_back(u);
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
        if (kind == 1) d = DeviceDescriptor(ProductOf(dev.shown), dev.shown == Shown::Modem ? 2 : 0);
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

  void Reap(ClientState& state, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    for (auto it = state.urbs.begin(); it != state.urbs.end(); ++it) {
      if (!it->done) continue;
      // The argument points at the host's pointer variable, which gets the URB's address.
      UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
      if (!slot) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
      }
      Urb u = *it;
      state.urbs.erase(it);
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

  void Discard(ClientState& state, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    gulong target = 0;
    if (arg->data_len >= static_cast<int>(sizeof target))
      std::memcpy(&target, arg->data, sizeof target);
    for (Urb& u : state.urbs) {
      if (u.data->client_addr != target || u.done) continue;
      Finish(u, -ENOENT, 0);
      umockdev_ioctl_client_complete(client, 0, 0);
      return;
    }
    umockdev_ioctl_client_complete(client, -1, EINVAL);
  }

  // The disk of a phone in memcard mode: SG_IO with the switch command puts the phone in P2K
  // mode a moment later; every other command is answered "good" without data.
  void HandleDiskIoctl(UMockdevIoctlClient* client) {
    std::unique_lock lock(mutex);
    const gulong request = umockdev_ioctl_client_get_request(client);
    const char* node = umockdev_ioctl_client_get_devnode(client);
    if (!device || device->shown != Shown::Disk || !node || device->diskNode != node) {
      umockdev_ioctl_client_complete(client, -1, ENODEV);
      return;
    }
    if (request != SG_IO) {
      umockdev_ioctl_client_complete(client, -1, ENOTTY);
      return;
    }
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData* hdr = umockdev_ioctl_data_resolve(arg, 0, sizeof(sg_io_hdr_t), nullptr);
    if (!hdr) {
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
    auto* h = reinterpret_cast<sg_io_hdr_t*>(hdr->data);
    if (h->interface_id != 'S' || h->cmd_len < 1 || h->cmd_len > 16) {
      g_object_unref(hdr);
      umockdev_ioctl_client_complete(client, -1, EINVAL);
      return;
    }
    UMockdevIoctlData* cdb =
        umockdev_ioctl_data_resolve(hdr, offsetof(sg_io_hdr_t, cmdp), h->cmd_len, nullptr);
    if (!cdb) {
      g_object_unref(hdr);
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
    const bool isSwitch = h->cmd_len == sizeof kMemcardSwitchCdb &&
                          std::memcmp(cdb->data, kMemcardSwitchCdb, sizeof kMemcardSwitchCdb) == 0;
    g_object_unref(cdb);
    h->status = 0;
    h->masked_status = 0;
    h->host_status = 0;
    h->driver_status = 0;
    h->sb_len_wr = 0;
    h->resid = static_cast<int>(h->dxfer_len);
    h->duration = 1;
    h->info = 0;
    g_object_unref(hdr);
    umockdev_ioctl_client_complete(client, 0, 0);
    if (isSwitch && !memcardSwitchPending) {
      memcardSwitchPending = true;
      memcardSwitchAt = Clock::now() + std::chrono::milliseconds(options.memcardSwitchDelayMs);
      wake.notify_all();
    }
  }

  // --- the supervisor (its own thread) ---------------------------------------------------

  // Bulk IN transfers wait here for the phone's answer.
  void ServeBulkIn(std::unique_lock<std::mutex>& lock) {
    if (!device || device->shown != Shown::P2k) return;
    for (auto& [client, state] : device->clients) {
      for (Urb& u : state.urbs) {
        if (u.done || !(u.urb()->endpoint & 0x80) || u.urb()->type != USBDEVFS_URB_TYPE_BULK)
          continue;
        static const uint8_t kPoll[5] = {0x02, 0x00, 0x10, 0x00, 0x00};
        std::vector<uint8_t> out(4 + static_cast<size_t>(u.length()));
        auto phoneNow = phone;
        const UMockdevIoctlData* key = u.data;
        UMockdevIoctlClient* owner = client;
        Device* asked = device.get();
        lock.unlock();
        const RequestResult r = phoneNow->Request(kRequestP2k05Read, kPoll, out, kTickMs);
        lock.lock();
        if (device.get() != asked) return;
        // The URB may have been discarded and reaped (or its file closed) meanwhile: find it
        // again.
        auto again = device->clients.find(owner);
        if (again == device->clients.end()) return;
        for (Urb& v : again->second.urbs) {
          if (v.data != key || v.done) continue;
          int n = 0;
          if (r.ok()) {
            n = static_cast<int>(std::min<size_t>(r.returned > 4 ? r.returned - 4 : 0,
                                                  static_cast<size_t>(v.length())));
            std::memcpy(v.bytes(), out.data() + 4, static_cast<size_t>(n));
          }
          FinishWith(v, r, n);
        }
        return;  // one at a time; the loop comes back
      }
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
    for (auto& [client, state] : device->clients)
      for (Urb& u : state.urbs)
        if (!u.done) Finish(u, -ENODEV, 0);
    device->claims.clear();
    std::error_code ec;
    for (const std::string* part : {&device->blockPath, &device->scsiPath, &device->ttyPath,
                                    &device->interfacePath, &device->syspath})
      if (!part->empty()) umockdev_testbed_uevent(testbed, part->c_str(), "remove");
    if (!device->ttyPath.empty()) {
      std::filesystem::remove(root + "/sys/class/tty/ttyACM0", ec);
      std::filesystem::remove(root + device->ttyNode, ec);
      if (device->ttyMaster >= 0) ::close(device->ttyMaster);
      if (device->ttySlave >= 0) ::close(device->ttySlave);
      device->ttyMaster = device->ttySlave = -1;
    }
    if (!device->blockPath.empty()) {
      const std::string name = std::filesystem::path(device->diskNode).filename().string();
      std::filesystem::remove(root + "/sys/class/block/" + name, ec);
      std::filesystem::remove(root + "/sys/block/" + name, ec);
      std::filesystem::remove(root + device->diskNode, ec);
    }
    std::filesystem::remove(root + "/sys/bus/usb/devices/" + device->sysname, ec);
    std::filesystem::remove_all(root + device->syspath, ec);
    std::filesystem::remove(root + device->devnode, ec);
    device->shown = Shown::None;
  }

  // The tty of a modem: a pseudo-terminal whose slave side the node links to.
  void AddTty(Device& dev) {
    gchar* tty = umockdev_testbed_add_device(testbed, "tty", "ttyACM0", dev.interfacePath.c_str(),
                                             nullptr, "DEVNAME", "/dev/ttyACM0", nullptr);
    if (!tty) return;
    dev.ttyPath = tty;
    g_free(tty);
    // As in the kernel's sysfs: the tty's "device" is the USB interface it belongs to.
    umockdev_testbed_set_attribute_link(testbed, dev.ttyPath.c_str(), "device", "..");
    char slaveName[128] = {};
    std::error_code ec;
    if (::openpty(&dev.ttyMaster, &dev.ttySlave, slaveName, nullptr, nullptr) == 0) {
      termios t{};
      if (tcgetattr(dev.ttySlave, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(dev.ttySlave, TCSANOW, &t);
      }
      ::fcntl(dev.ttyMaster, F_SETFL, ::fcntl(dev.ttyMaster, F_GETFL) | O_NONBLOCK);
      std::filesystem::remove(root + "/dev/ttyACM0", ec);
      std::filesystem::create_symlink(slaveName, root + "/dev/ttyACM0", ec);
      dev.ttyNode = "/dev/ttyACM0";
    }
  }

  // The disk of a phone in memcard mode: a SCSI device whose vendor is Motorola and its block
  // node, which takes SG_IO.
  void AddDisk(Device& dev) {
    const std::string scsiName = std::to_string(disks) + ":0:0:0";
    gchar* scsi = umockdev_testbed_add_device(testbed, "scsi", scsiName.c_str(),
                                              dev.interfacePath.c_str(), "vendor", "Motorola\n",
                                              "model", "Emulated phone  \n", "type", "0\n",
                                              nullptr, "DEVTYPE", "scsi_device", nullptr);
    if (!scsi) return;
    dev.scsiPath = scsi;
    g_free(scsi);
    // Each disk gets a name and number of its own (sdb ... sdz, sdba ...): umockdev keeps notes
    // of a device node that outlive the device.
    const int n = disks + 1;
    const std::string name = n < 26 ? std::string("sd") + static_cast<char>('a' + n)
                                    : "sd" + std::string(1, static_cast<char>('a' + n / 26 % 26)) +
                                          static_cast<char>('a' + n % 26) +
                                          (n >= 26 * 26 ? std::to_string(n / (26 * 26)) : "");
    const std::string node = "/dev/" + name;
    char majorMinor[16];
    std::snprintf(majorMinor, sizeof majorMinor, "%d:%d", n < 16 ? 8 : 64 + n / 16, 16 * (n % 16));
    ++disks;
    std::error_code ec;
    std::filesystem::create_directories(root + "/dev", ec);
    std::ofstream(root + node).flush();
    if (!diskHandler) {
      diskHandler = umockdev_ioctl_base_new();
      g_signal_connect(diskHandler, "handle-ioctl", G_CALLBACK(&Impl::OnDiskIoctl), this);
    }
    if (diskNodes.insert(node).second) {
      GError* error = nullptr;
      if (!umockdev_testbed_attach_ioctl(testbed, node.c_str(), diskHandler, &error)) {
        std::fprintf(stderr, "usb emulation: %s: %s\n", node.c_str(), error ? error->message : "?");
        if (error) g_error_free(error);
      }
    }
    gchar* block = umockdev_testbed_add_device(testbed, "block", name.c_str(), dev.scsiPath.c_str(),
                                               "dev", majorMinor, "size", "65536\n", nullptr,
                                               "DEVNAME", node.c_str(), "DEVTYPE", "disk", nullptr);
    if (!block) return;
    dev.blockPath = block;
    g_free(block);
    // As in the kernel's sysfs: the block device's "device" is its SCSI device.
    umockdev_testbed_set_attribute_link(testbed, dev.blockPath.c_str(), "device", "..");
    dev.diskNode = node;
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
        DeviceDescriptor(ProductOf(shown), shown == Shown::Modem ? 2 : 0);
    const std::vector<uint8_t> config = ConfigDescriptor(shown, phone->InterfaceNumber(), bulk);
    descriptors.insert(descriptors.end(), config.begin(), config.end());
    char product[8], devnumText[8], majorMinor[16];
    std::snprintf(majorMinor, sizeof majorMinor, "189:%d", num - 1);
    std::snprintf(product, sizeof product, "%04x", ProductOf(shown));
    std::snprintf(devnumText, sizeof devnumText, "%d", num);
    const std::string productLine = std::string(product) + "\n";
    const std::string devnumLine = std::string(devnumText) + "\n";
    // The node and its handler are ready before the device is announced (adding it announces
    // it): umockdev records the node but makes no file for it, and the host's open needs one.
    const std::filesystem::path nodeFile = root + node;
    std::error_code ec;
    std::filesystem::create_directories(nodeFile.parent_path(), ec);
    std::ofstream(nodeFile).flush();
    if (options.nodeMode >= 0)
      std::filesystem::permissions(nodeFile, static_cast<std::filesystem::perms>(options.nodeMode), ec);
    dev->handler = umockdev_ioctl_base_new();
    g_signal_connect(dev->handler, "handle-ioctl", G_CALLBACK(&Impl::OnIoctl), this);
    g_signal_connect(dev->handler, "client-vanished", G_CALLBACK(&Impl::OnVanished), this);
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed, node, dev->handler, &error)) {
      std::fprintf(stderr, "usb emulation: %s: %s\n", node, error ? error->message : "?");
      if (error) g_error_free(error);
    }
    // Other users reach the node's ioctl socket (the node itself keeps its permissions).
    if (options.nodeMode >= 0)
      std::filesystem::permissions(root + "/ioctl" + node, std::filesystem::perms::all, ec);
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
    // The interfaces as sysfs shows them (the doctor reads their class and driver).
    const bool p2k = shown == Shown::P2k;
    const std::string ifaceName = dev->sysname + ":1." + (p2k ? std::to_string(phone->InterfaceNumber()) : "0");
    const char* ifaceClass = p2k ? "ff\n" : shown == Shown::Modem ? "02\n" : "08\n";
    char ifaceNumber[8];
    std::snprintf(ifaceNumber, sizeof ifaceNumber, "%02x\n", p2k ? phone->InterfaceNumber() : 0);
    gchar* iface = umockdev_testbed_add_device(
        testbed, "usb", ifaceName.c_str(), dev->syspath.c_str(), "bInterfaceClass", ifaceClass,
        "bInterfaceNumber", ifaceNumber, nullptr, "DEVTYPE", "usb_interface", nullptr);
    if (iface) {
      dev->interfacePath = iface;
      g_free(iface);
    }
    // The tty and the disk come a moment later, as the kernel's drivers make them.
    dev->portDueAt = Clock::now() + std::chrono::milliseconds(
                                        shown == Shown::Modem ? options.ttyDelayMs : options.diskDelayMs);
    // The old (removed) device keeps its handler: a host that still holds its node gets
    // "no device" from it (a node without a handler would leave the host's ioctl waiting).
    if (device) retired.push_back(std::move(device));
    device = std::move(dev);
    return true;
  }

  // Makes the tty or disk whose time has come.
  void AddPortWhenDue() {
    if (!device || device->interfacePath.empty() || Clock::now() < device->portDueAt) return;
    if (device->shown == Shown::Modem && device->ttyPath.empty()) AddTty(*device);
    if (device->shown == Shown::Disk && device->scsiPath.empty()) AddDisk(*device);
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
  if (options.nodeMode >= 0) {
    // Programs of other users find the testbed and make their event sockets in it.
    std::error_code ec;
    std::filesystem::permissions(impl_->root,
                                 std::filesystem::perms::all | std::filesystem::perms::sticky_bit, ec);
    std::filesystem::permissions(impl_->root + "/ioctl/_default", std::filesystem::perms::all, ec);
  }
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
        for (auto& [client, state] : dev->clients)
          for (Urb& u : state.urbs) u.Release();
        g_object_unref(dev->handler);
      }
      impl_->retired.clear();
      for (const std::string& node : impl_->diskNodes)
        umockdev_testbed_detach_ioctl(impl_->testbed, node.c_str(), nullptr);
      if (impl_->diskHandler) g_object_unref(impl_->diskHandler);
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
  impl_->memcardSwitchPending = false;
  if (impl_->device && impl_->device->shown != Shown::None) impl_->Remove();
}

bool UsbEmulation::WaitSettled(int timeoutMs) {
  std::unique_lock lock(impl_->mutex);
  return impl_->settled.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
    const Shown shown = impl_->device ? impl_->device->shown : Shown::None;
    return !impl_->atSwitchPending && !impl_->memcardSwitchPending &&
           shown == impl_->Desired() && impl_->Complete();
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

std::string UsbEmulation::DiskNode() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->device && impl_->device->shown == Shown::Disk ? impl_->device->diskNode : "";
}

std::string UsbEmulation::DeviceNode() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->device && impl_->device->shown != Shown::None ? impl_->device->devnode : "";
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
    if (m.memcardSwitchPending && Clock::now() >= m.memcardSwitchAt) {
      m.memcardSwitchPending = false;
      if (m.phone && m.phone->GetMode() == Mode::Memcard) m.phone->SetMode(Mode::P2k);
    }
    const Shown desired = m.Desired();
    const Shown shown = m.device ? m.device->shown : Shown::None;
    if (desired != shown) {
      if (shown != Shown::None) {
        m.Remove();
        m.leftAt = Clock::now();
      } else if (desired != Shown::None &&
                 Clock::now() >= m.leftAt + std::chrono::milliseconds(m.options.reenumerateMs)) {
        if (m.Add(desired)) {
          // Announced again once its descriptors and interfaces are in place (the add of the
          // device itself may have been read before them).
          umockdev_testbed_uevent(m.testbed, m.device->syspath.c_str(), "add");
          ++arrivals_;
        }
      }
    }
    m.AddPortWhenDue();
    m.ServeBulkIn(lock);
    m.settled.notify_all();
    m.wake.wait_for(lock, std::chrono::milliseconds(kTickMs));
  }
}

}  // namespace p2k::virt
