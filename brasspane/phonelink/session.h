// Everything Brasspane needs to talk to a phone, wired together once: the log list, the
// transport, the phone operations, the bus chosen by --device and discovery.
#pragma once

#include <memory>
#include <string>

#include "brasspane/phonelink/config_link.h"
#include "brasspane/settings/catalogue.h"
#include "brasspane/settings/config.h"
#include "p2k/bus.h"
#include "p2k/discovery.h"
#include "p2k/log.h"
#include "p2k/phone.h"
#include "p2k/transport.h"

namespace brasspane {

class PhoneSession {
 public:
  PhoneSession(const MessageCatalogue& catalogue, ConfigRecord& config,
               std::unique_ptr<p2k::DeviceBus> bus, p2k::Clock& clock = p2k::SystemClock(),
               p2k::Clock& watchClock = p2k::SystemClock());
  ~PhoneSession();

  // Builds the bus of a --device text; nullptr and `error` when it is not usable.
  static std::unique_ptr<p2k::DeviceBus> BusFor(const std::string& deviceText,
                                                std::string* error);

  p2k::LogList& Log() { return log_; }
  p2k::Transport& Transport() { return transport_; }
  p2k::PhoneLink& Link() { return link_; }
  p2k::Discovery& Discovery() { return discovery_; }
  p2k::DeviceBus& Bus() { return *bus_; }
  ConfigRecord& Config() { return config_; }
  const MessageCatalogue& Catalogue() const { return catalogue_; }

  // Starts the watch thread and waits until a phone is attached with its information read into
  // `status`, at most `timeoutMs` (real time; a phone switched out of AT or memcard mode in that
  // time gets its pause on top). On failure the watch is stopped and Discovery().WhyNoPhone()
  // tells why. For the command-line program.
  bool AttachWithin(int timeoutMs, p2k::StatusSink& status);

 private:
  const MessageCatalogue& catalogue_;
  ConfigRecord& config_;
  ConfigLinkSettings settings_;
  p2k::LogList log_;
  p2k::Transport transport_;
  p2k::PhoneLink link_;
  std::unique_ptr<p2k::DeviceBus> bus_;
  p2k::Discovery discovery_;
};

}  // namespace brasspane
