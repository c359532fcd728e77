// The small interfaces through which the phone link reports to a window, a command-line program
// or a test.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace p2k {

// The transfer and scan progress bar.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void SetRange(int minimum, int maximum) = 0;
  virtual void SetPosition(int position) = 0;
  virtual void Step() = 0;
};

class NullProgress final : public ProgressSink {
 public:
  void SetRange(int, int) override {}
  void SetPosition(int) override {}
  void Step() override {}
};

// The status bar and the phone part of the source lists.
class StatusSink {
 public:
  virtual ~StatusSink() = default;
  // Status bar sections: 0 free space, 1 volumes, 2 file count, 3 model.
  virtual void SetStatusText(int part, const std::string& text) = 0;
  // The phone volumes, e.g. {"/a", "/b"}: the phone items of the source lists are rebuilt.
  virtual void SetPhoneVolumes(const std::vector<std::string>& volumes) = 0;
  // Text of the source-list item at the phone volume slot (the phone entry chosen last).
  virtual std::string PhoneSlotText() = 0;
};

class NullStatus final : public StatusSink {
 public:
  void SetStatusText(int, const std::string&) override {}
  void SetPhoneVolumes(const std::vector<std::string>&) override {}
  std::string PhoneSlotText() override { return "/a"; }
};

// Keeps what it is told, for a command-line program or a test to read; any thread may report.
class KeptStatus final : public StatusSink {
 public:
  void SetStatusText(int part, const std::string& text) override {
    std::lock_guard lock(mutex_);
    if (part >= 0 && part < 4) parts_[part] = text;
  }
  void SetPhoneVolumes(const std::vector<std::string>& volumes) override {
    std::lock_guard lock(mutex_);
    volumes_ = volumes;
  }
  std::string PhoneSlotText() override {
    std::lock_guard lock(mutex_);
    return slot_;
  }
  // The chosen phone slot's text ("/a" until set).
  void SetSlotText(std::string text) {
    std::lock_guard lock(mutex_);
    slot_ = std::move(text);
  }
  std::string Part(int part) const {
    std::lock_guard lock(mutex_);
    return part >= 0 && part < 4 ? parts_[part] : std::string();
  }
  std::vector<std::string> Volumes() const {
    std::lock_guard lock(mutex_);
    return volumes_;
  }

 private:
  mutable std::mutex mutex_;
  std::string parts_[4];
  std::vector<std::string> volumes_;
  std::string slot_ = "/a";
};

}  // namespace p2k
