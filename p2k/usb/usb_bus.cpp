/*
 * Finds Motorola USB interfaces through libusb, opens and claims one as a phone, and watches the
 * bus for phones that come and go. UsbBus holds its libusb context in owner_ and shares it with
 * each opened LibusbOps, so an open phone keeps the context alive after the bus is gone. mutex_
 * serialises device-list walks and the pending open problem; eventsMutex_ guards the departures
 * that the hot-plug callback records. A failed Open leaves an OpenProblem, built from the node's
 * ownership or holders, that TakeOpenProblem hands out once. Serial ports and memcard disks go to
 * the linuxsvc functions and are kept only when their /dev node exists.
 */
#include "p2k/usb/usb_bus.h"

#include <algorithm>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <thread>
#include <utility>

#include "p2k/usb/linux_services.h"
#include "p2k/usb/usb_device.h"

namespace p2k::usb {
namespace {

// libusb calls on an open, claimed interface. Transfers run asynchronously, so that a transfer
// the phone never completes can be ended at once when the program closes.
class LibusbOps final : public UsbOps {
 public:
  // Takes a handle that is already open and whose interface has been claimed; the destructor
  // releases that interface and closes the handle.
  LibusbOps(std::shared_ptr<libusb_context> context, libusb_device_handle* handle,
            int interfaceNumber)
      : context_(std::move(context)), handle_(handle), interface_(interfaceNumber) {}
  ~LibusbOps() override {
    libusb_release_interface(handle_, interface_);
    libusb_close(handle_);
  }
  int Control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
              uint16_t length, unsigned timeoutMs) override {
    // One buffer holds the 8-byte setup packet followed by the data stage, as libusb's
    // asynchronous control transfers need.
    std::vector<uint8_t> buffer(LIBUSB_CONTROL_SETUP_SIZE + length);
    libusb_fill_control_setup(buffer.data(), type, request, value, index, length);
    // Bit 0x80 of the request type marks a device-to-host request, so only host-to-device data is
    // copied in before sending.
    if (!(type & 0x80) && length) std::memcpy(buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, data, length);
    libusb_transfer* t = libusb_alloc_transfer(0);
    if (!t) return LIBUSB_ERROR_NO_MEM;
    // Callback and user data are left empty here; Run fills them in.
    libusb_fill_control_transfer(t, handle_, buffer.data(), nullptr, nullptr, timeoutMs);
    int rc = Run(t);
    if (rc == 0) {
      // On success the result is the number of data-stage bytes moved, as libusb_control_transfer
      // returns; for an IN request those bytes are copied back into the caller's buffer.
      rc = t->actual_length;
      if ((type & 0x80) && rc > 0)
        std::memcpy(data, libusb_control_transfer_get_data(t), static_cast<size_t>(rc));
    }
    libusb_free_transfer(t);
    return rc;
  }
  int Bulk(uint8_t endpoint, uint8_t* data, int length, int* transferred,
           unsigned timeoutMs) override {
    libusb_transfer* t = libusb_alloc_transfer(0);
    if (!t) return LIBUSB_ERROR_NO_MEM;
    libusb_fill_bulk_transfer(t, handle_, endpoint, data, length, nullptr, nullptr, timeoutMs);
    const int rc = Run(t);
    *transferred = t->actual_length;
    libusb_free_transfer(t);
    return rc;
  }
  int StringDescriptor(uint8_t index, uint8_t* data, int length) override {
    uint8_t langs[4] = {};
    uint16_t langid = 0x0409;
    // String descriptor 0 lists the languages; the first language id, little endian at bytes 2 and
    // 3, is used, and 0x0409 (US English) is used when there is none.
    if (libusb_get_string_descriptor(handle_, 0, 0, langs, sizeof langs) >= 4)
      langid = static_cast<uint16_t>(langs[2] | (langs[3] << 8));
    return libusb_get_string_descriptor(handle_, index, langid, data, length);
  }
  // May be called from another thread: Run notices the flag within one 50 ms event slice and
  // cancels its transfer.
  void Interrupt() override { interrupted_ = true; }

 private:
  // Runs inside libusb event handling and sets the flag that Run passes to libusb as its
  // completion condition.
  static void LIBUSB_CALL Done(libusb_transfer* t) { *static_cast<int*>(t->user_data) = 1; }

  // Submits the transfer and handles events until it ends; an interrupt cancels it. The
  // result follows libusb_control_transfer and libusb_bulk_transfer.
  int Run(libusb_transfer* t) {
    // After an interrupt no new transfer is started; the call fails as a timeout.
    if (interrupted_) return LIBUSB_ERROR_TIMEOUT;
    int completed = 0;
    t->callback = &LibusbOps::Done;
    t->user_data = &completed;
    // When submission fails, libusb's error is returned and there is nothing to wait for.
    if (const int rc = libusb_submit_transfer(t); rc != 0) return rc;
    bool cancelled = false;
    // The loop ends only after the callback has run, even after a cancel, so the transfer and the
    // stack flag stay valid as long as libusb uses them.
    while (!completed) {
      if (interrupted_ && !cancelled) {
        libusb_cancel_transfer(t);
        cancelled = true;
      }
      // 50 ms slices bound how late an interrupt is noticed.
      timeval tv{0, 50000};
      const int rc = libusb_handle_events_timeout_completed(context_.get(), &tv, &completed);
      // An event-handling error other than an interruption cancels the transfer once, so that its
      // callback can still end the loop.
      if (rc < 0 && rc != LIBUSB_ERROR_INTERRUPTED && !cancelled) {
        libusb_cancel_transfer(t);
        cancelled = true;
      }
    }
    switch (t->status) {
      case LIBUSB_TRANSFER_COMPLETED: return 0;
      case LIBUSB_TRANSFER_TIMED_OUT: return LIBUSB_ERROR_TIMEOUT;
      case LIBUSB_TRANSFER_STALL: return LIBUSB_ERROR_PIPE;
      case LIBUSB_TRANSFER_NO_DEVICE: return LIBUSB_ERROR_NO_DEVICE;
      case LIBUSB_TRANSFER_OVERFLOW: return LIBUSB_ERROR_OVERFLOW;
      // A cancel caused by Interrupt reads as a timeout, while one caused by an event error reads
      // as an I/O error.
      case LIBUSB_TRANSFER_CANCELLED: return interrupted_ ? LIBUSB_ERROR_TIMEOUT : LIBUSB_ERROR_IO;
      default: return LIBUSB_ERROR_IO;
    }
  }

  // An open phone may outlive the bus it was found on (its owner decides the order in which
  // they go): the libusb context ends only after its last handle is closed.
  std::shared_ptr<libusb_context> context_;
  libusb_device_handle* handle_;
  int interface_;
  // Atomic because Interrupt and Run may run on different threads.
  std::atomic<bool> interrupted_{false};
};

// Builds "bus-port.port", such as "1-2.3" for bus 1 and ports 2 and 3. When no port numbers come
// back, it uses the address instead: "1-0.5" for address 5.
std::string DevicePath(libusb_device* device) {
  uint8_t ports[8];
  const int n = libusb_get_port_numbers(device, ports, sizeof ports);
  std::string path = std::to_string(libusb_get_bus_number(device)) + "-";
  for (int i = 0; i < n; ++i) path += (i ? "." : "") + std::to_string(ports[i]);
  if (n <= 0) path += "0." + std::to_string(libusb_get_device_address(device));
  return path;
}

}  // namespace

// Interface 1 of the device above gives "usb:1-2.3:1"; Open, Present and WaitForRemoval cut the
// interface off at the last colon.
std::string CandidatePath(libusb_device* device, int interfaceNumber) {
  return "usb:" + DevicePath(device) + ":" + std::to_string(interfaceNumber);
}

UsbBus::UsbBus() {
  // When init fails, context_ stays null and the methods that check it return empty results.
  if (libusb_init(&context_) != 0) {
    context_ = nullptr;
    return;
  }
  // The deleter runs libusb_exit only when the last holder lets go, whether that is the bus or an
  // open LibusbOps.
  owner_ = std::shared_ptr<libusb_context>(context_, [](libusb_context* c) { libusb_exit(c); });
  // Registers for both arrivals and departures, for the Motorola vendor only. hotplug_ records
  // whether registration worked, and the wait methods use it to decide whether to handle events.
  hotplug_ = libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) &&
             libusb_hotplug_register_callback(
                 context_,
                 static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                                   LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                 LIBUSB_HOTPLUG_NO_FLAGS, kMotorolaVendor, LIBUSB_HOTPLUG_MATCH_ANY,
                 LIBUSB_HOTPLUG_MATCH_ANY, &UsbBus::OnHotplug, this,
                 &hotplugHandle_) == LIBUSB_SUCCESS;
}

UsbBus::~UsbBus() {
  if (!context_) return;
  // The callback is removed so that libusb cannot call OnHotplug with this object after it is
  // gone; owner_ then drops the bus's share of the context.
  if (hotplug_) libusb_hotplug_deregister_callback(context_, hotplugHandle_);
}

std::vector<DeviceBus::Candidate> UsbBus::Interfaces() {
  std::vector<Candidate> out;
  if (!context_) return out;
  std::lock_guard lock(mutex_);
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context_, &list);
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor desc{};
    if (libusb_get_device_descriptor(list[i], &desc) != 0 || desc.idVendor != kMotorolaVendor)
      continue;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(list[i], &config) != 0 || !config) continue;
    // Only the first alternate setting counts, and only vendor-specific interfaces become
    // candidates; comm and mass-storage interfaces are left to the tty and disk paths.
    for (int k = 0; k < config->bNumInterfaces; ++k) {
      const libusb_interface& iface = config->interface[k];
      if (iface.num_altsetting < 1) continue;
      const libusb_interface_descriptor& alt = iface.altsetting[0];
      if (alt.bInterfaceClass != LIBUSB_CLASS_VENDOR_SPEC) continue;
      out.push_back({CandidatePath(list[i], alt.bInterfaceNumber), alt.bInterfaceNumber});
    }
    libusb_free_config_descriptor(config);
  }
  // The argument 1 unreferences the listed devices; the list stays null when listing failed and
  // count is negative.
  if (list) libusb_free_device_list(list, 1);
  return out;
}

std::string ShippedRulePath() {
  std::error_code ec;
  // A rule file next to the running program wins; otherwise a path relative to the working
  // directory is named.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path beside = self.parent_path() / kUdevRuleName;
    if (std::filesystem::is_regular_file(beside, ec)) return beside.string();
  }
  return std::string("packaging/") + kUdevRuleName;
}

std::string RuleInstallCommands() {
  return "sudo install -m 644 " + ShippedRulePath() +
         " /etc/udev/rules.d/ && sudo udevadm control --reload && sudo udevadm trigger";
}

DeviceBus::OpenProblem OpenProblemOf(int libusbError, const std::string& path,
                                     const std::string& node, bool claiming) {
  using Problem = DeviceBus::OpenProblem;
  // Turns a libusb error into the user's message. Refused access points to the udev rule and names
  // the node's owner, busy names the processes holding the node with this one left out, and a
  // vanished device yields an empty problem.
  switch (libusbError) {
    case LIBUSB_ERROR_ACCESS: {
      const std::string owner = linuxsvc::NodeOwnership(node);
      return {Problem::NotPermitted, {},
              "No permission to open the phone at " + path + ": " + node +
                  (owner.empty() ? "" : " (" + owner + ")") + " is not yours. Install the udev rule " +
                  kUdevRuleName + ": " + RuleInstallCommands() +
                  "; then plug the phone in again (brasspane-cli doctor tells more)."};
    }
    case LIBUSB_ERROR_BUSY: {
      const std::string holders =
          linuxsvc::HolderNames(linuxsvc::FindNodeHolders(node, static_cast<int>(::getpid())));
      return {Problem::Held, {},
              std::string("The phone's test-command interface (") + path + ") is held by " +
                  (holders.empty() ? "another program" : holders) +
                  "; close it and the phone is attached at the next look."};
    }
    case LIBUSB_ERROR_NO_DEVICE:
      return {};  // gone while we looked: nothing to tell
    default:
      return {Problem::Other, {},
              "The phone at " + path + " cannot be " + (claiming ? "claimed" : "opened") + ": " +
                  libusb_strerror(libusbError) + "."};
  }
}

DeviceBus::OpenProblem UsbBus::TakeOpenProblem() {
  std::lock_guard lock(mutex_);
  // Hands out the last problem once and clears it, so the same failure is not reported twice.
  return std::exchange(openProblem_, {});
}

// Says which kinds of node to wait for: the phone shows a comm or mass-storage interface, but no
// tty or disk node exists for it yet.
DeviceBus::Awaited UsbBus::AwaitedPorts() {
  Awaited awaited;
  if (!context_) return awaited;
  bool modem = false, storage = false;
  {
    std::lock_guard lock(mutex_);
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &list);
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device_descriptor desc{};
      if (libusb_get_device_descriptor(list[i], &desc) != 0 || desc.idVendor != kMotorolaVendor)
        continue;
      libusb_config_descriptor* config = nullptr;
      if (libusb_get_active_config_descriptor(list[i], &config) != 0 || !config) continue;
      for (int k = 0; k < config->bNumInterfaces; ++k) {
        if (config->interface[k].num_altsetting < 1) continue;
        const uint8_t cls = config->interface[k].altsetting[0].bInterfaceClass;
        modem = modem || cls == LIBUSB_CLASS_COMM;
        storage = storage || cls == LIBUSB_CLASS_MASS_STORAGE;
      }
      libusb_free_config_descriptor(config);
    }
    if (list) libusb_free_device_list(list, 1);
  }
  // PhoneTtys and MemcardDisks run after the lock is released, since they read only sysfs and
  // /dev.
  awaited.tty = modem && PhoneTtys().empty();
  awaited.disk = storage && MemcardDisks().empty();
  return awaited;
}

std::shared_ptr<P2kDevice> UsbBus::Open(const Candidate& candidate) {
  if (!context_) return nullptr;
  std::lock_guard lock(mutex_);
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context_, &list);
  std::shared_ptr<P2kDevice> result;
  // Stops at the first device whose path matches. A failed config read, open or claim ends the
  // search, because the path names one device.
  for (ssize_t i = 0; i < count && !result; ++i) {
    if (CandidatePath(list[i], candidate.interfaceNumber) != candidate.path) continue;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(list[i], &config) != 0 || !config) break;
    uint8_t iString = 0, in = 0, out = 0;
    // Finds the candidate's interface and keeps its string index and its bulk IN and OUT endpoint
    // addresses; each stays 0 when there is none.
    for (int k = 0; k < config->bNumInterfaces; ++k) {
      const libusb_interface& iface = config->interface[k];
      if (iface.num_altsetting < 1) continue;
      const libusb_interface_descriptor& alt = iface.altsetting[0];
      if (alt.bInterfaceNumber != candidate.interfaceNumber) continue;
      iString = alt.iInterface;
      for (int e = 0; e < alt.bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& ep = alt.endpoint[e];
        if ((ep.bmAttributes & 0x03) != LIBUSB_TRANSFER_TYPE_BULK) continue;
        if (ep.bEndpointAddress & 0x80) in = ep.bEndpointAddress;
        else out = ep.bEndpointAddress;
      }
    }
    libusb_free_config_descriptor(config);
    libusb_device_handle* handle = nullptr;
    char node[32];
    // Bus 1 and address 7 give "/dev/bus/usb/001/007", the node that the problem messages name.
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u",
                  static_cast<unsigned>(libusb_get_bus_number(list[i])),
                  static_cast<unsigned>(libusb_get_device_address(list[i])));
    // Cuts ":interface" off, leaving "usb:1-2.3".
    const std::string device = candidate.path.substr(0, candidate.path.rfind(':'));
    // The address is added to the port path, so that a phone that gets a new address at the same
    // port yields a different key.
    const std::string key =
        device + "@" + std::to_string(static_cast<unsigned>(libusb_get_device_address(list[i])));
    const int opened = libusb_open(list[i], &handle);
    if (opened != 0) {
      openProblem_ = OpenProblemOf(opened, device, node, false);
      openProblem_.device = key;
      break;
    }
    // Kernel drivers bound to the interface are detached when it is claimed and reattached when it
    // is released.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    const int claimed = libusb_claim_interface(handle, candidate.interfaceNumber);
    if (claimed != 0) {
      // The handle is closed here because no LibusbOps owns it yet.
      libusb_close(handle);
      openProblem_ = OpenProblemOf(claimed, device, node, true);
      openProblem_.device = key;
      break;
    }
    // From here LibusbOps owns the handle and a share of the context, and the UsbDevice owns
    // LibusbOps.
    result = std::make_shared<UsbDevice>(
        std::make_unique<LibusbOps>(owner_, handle, candidate.interfaceNumber), iString, in, out,
        candidate.path);
  }
  if (list) libusb_free_device_list(list, 1);
  return result;
}

namespace {

// The kernel shows a tty or disk in sysfs a moment before its node exists: only those whose
// node is there can be used yet.
std::vector<std::string> WithNodes(std::vector<std::string> nodes) {
  std::erase_if(nodes, [](const std::string& node) {
    std::error_code ec;
    // exists with an error code: a failed check counts as absent instead of throwing.
    return !std::filesystem::exists(node, ec);
  });
  return nodes;
}

}  // namespace

std::vector<std::string> UsbBus::PhoneTtys() { return WithNodes(linuxsvc::FindMotorolaTtys()); }

bool UsbBus::WriteTty(const std::string& port, std::span<const uint8_t> bytes) {
  return linuxsvc::WriteToSerialPort(port, bytes);
}

DeviceBus::TtyOutcome UsbBus::SendAtCommand(const std::string& port,
                                           std::span<const uint8_t> command, int listenMs) {
  return linuxsvc::SendAtCommand(port, command, listenMs);
}

std::vector<std::string> UsbBus::MemcardDisks() { return WithNodes(linuxsvc::FindMotorolaDisks()); }

void UsbBus::SendScsiSwitch(const std::string& disk) { linuxsvc::SendScsiSwitchCommand(disk); }

bool UsbBus::Present(const std::string& candidatePath) {
  // Only the device part is compared, so the phone counts as present while it is on the bus,
  // whatever its interfaces are.
  const std::string device = candidatePath.substr(0, candidatePath.rfind(':'));
  std::lock_guard lock(mutex_);
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context_, &list);
  bool found = false;
  for (ssize_t i = 0; i < count && !found; ++i) found = "usb:" + DevicePath(list[i]) == device;
  if (list) libusb_free_device_list(list, 1);
  return found;
}

int LIBUSB_CALL UsbBus::OnHotplug(libusb_context*, libusb_device* device,
                                  libusb_hotplug_event event, void* data) {
  auto* bus = static_cast<UsbBus*>(data);
  if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED) {
    // Arrivals are only counted; WaitForArrival compares the count with the one its caller last
    // saw.
    ++bus->arrivals_;
  } else {
    std::lock_guard lock(bus->eventsMutex_);
    // The callback runs inside event handling on the thread that handles events; the departed path
    // lets WaitForRemoval tell whether its own phone left.
    bus->departed_.push_back("usb:" + DevicePath(device));
  }
  return 0;  // stay registered
}

// seen is the arrival count the caller last knew, and the result is true as soon as that count
// changes. Without hot-plug it returns false at once.
bool UsbBus::WaitForArrival(uint64_t seen, int ms, const std::atomic<bool>& stop) {
  if (!hotplug_) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stop && arrivals_ == seen && std::chrono::steady_clock::now() < deadline) {
    // No phone is open while we wait, so this blocks until a USB event or the time slice ends.
    timeval tv{0, 100000};
    // Event handling here is what runs OnHotplug and moves arrivals_.
    libusb_handle_events_timeout_completed(context_, &tv, nullptr);
  }
  return arrivals_ != seen;
}

bool UsbBus::WaitForRemoval(const Candidate& candidate, const std::atomic<bool>& stop) {
  if (!context_) return true;
  const std::string device = candidate.path.substr(0, candidate.path.rfind(':'));
  auto departed = [&] {
    std::lock_guard lock(eventsMutex_);
    const bool gone = std::find(departed_.begin(), departed_.end(), device) != departed_.end();
    departed_.clear();
    return gone;
  };
  departed();  // departures before this phone was attached are not its own
  // Hot-plug events where the system has them, and a presence check every second in any case.
  // Events are taken without blocking: the open phone's device node may always look ready (it
  // does under emulation), and a blocking wait would then spin.
  for (int tick = 1;; ++tick) {
    if (stop) return false;
    if (hotplug_) {
      timeval zero{0, 0};
      libusb_handle_events_timeout_completed(context_, &zero, nullptr);
      if (departed()) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kRemovalTickMs));
    // 1000 / kRemovalTickMs ticks make about a second, for example every tenth tick of 100 ms.
    // That presence check finds a removal even when hot-plug is missing or no departure was seen.
    if (tick % (1000 / kRemovalTickMs) == 0 && !Present(candidate.path)) return true;
  }
}

}  // namespace p2k::usb
