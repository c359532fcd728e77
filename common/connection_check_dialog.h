// "Check the phone connection" of both windows: the connection check's report (the same text as
// `brasspane-cli doctor`) in a window of its own, with a button that looks again.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

class QWidget;

namespace common {

// Shows the report; returns when the person closes it.
void ShowConnectionCheck(QWidget* parent);

// Why there is no usable phone on the USB bus, for a window's status: the connection check's
// one sentence, looked at on a thread of its own (finding which program holds a node reads
// every process's open files) and handed back on the window's thread.
class NoPhoneLook : public QObject {
 public:
  explicit NoPhoneLook(QObject* parent = nullptr);
  ~NoPhoneLook() override;  // waits for a look in progress (every read it makes is bounded)
  // Starts a look unless one is in progress. `done` gets the sentence ("" when some phone is
  // usable as far as the system goes) and whether a Motorola device is on the bus.
  void Start(std::function<void(const std::string& why, bool deviceSeen)> done);
  bool Running() const { return running_.load(); }

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace common
