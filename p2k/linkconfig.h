// The settings the phone link reads while it works. Brasspane keeps them in its configuration
// record (and may change them from the options window while the watch thread runs); the tuner's
// library uses the defaults.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace p2k {

class LinkConfig {
 public:
  virtual ~LinkConfig() = default;
  virtual bool ForceP2k05() const = 0;
  virtual int ListBatchSize() const = 0;
  virtual bool UseIfIndex() const = 0;
  virtual int IfIndex() const = 0;
  virtual void StoreIfIndex(int index) = 0;  // discovery keeps the index it found
  virtual bool UseFilenameFilter() const = 0;
  virtual std::string FilenameFilter() const = 0;
  virtual char VolumeLetter() const = 0;
  virtual void SetVolumeLetter(char letter) = 0;
  virtual bool UseComPort() const = 0;
  virtual std::string ComPort() const = 0;
  virtual int FileListLimit() const = 0;  // -1 = unlimited
  virtual void SetFileListLimit(int limit) = 0;

  // "/", the volume letter and the file-name filter ("/*.*" while none is configured).
  std::string SearchPattern() const {
    std::string p = "/";
    p += VolumeLetter();
    p += UseFilenameFilter() ? FilenameFilter() : std::string("/*.*");
    return p;
  }
};

// Defaults of a fresh configuration.
class DefaultLinkConfig final : public LinkConfig {
 public:
  bool ForceP2k05() const override { return forceP2k05; }
  int ListBatchSize() const override { return batchSize; }
  bool UseIfIndex() const override { return useIfIndex; }
  int IfIndex() const override { return ifIndex; }
  void StoreIfIndex(int index) override { ifIndex = index; }
  bool UseFilenameFilter() const override { return useFilter; }
  std::string FilenameFilter() const override {
    std::lock_guard lock(mutex_);
    return filter;
  }
  char VolumeLetter() const override { return letter; }
  void SetVolumeLetter(char l) override { letter = l; }
  bool UseComPort() const override { return useComPort; }
  std::string ComPort() const override {
    std::lock_guard lock(mutex_);
    return comPort;
  }
  int FileListLimit() const override { return limit; }
  void SetFileListLimit(int l) override { limit = l; }

  std::atomic<bool> forceP2k05{false};
  std::atomic<int> batchSize{3};
  std::atomic<bool> useIfIndex{false};
  std::atomic<int> ifIndex{8};
  std::atomic<bool> useFilter{false};
  std::string filter = "/*.*";
  std::atomic<char> letter{'a'};
  std::atomic<bool> useComPort{false};
  std::string comPort;
  std::atomic<int> limit{-1};

 private:
  mutable std::mutex mutex_;
};

}  // namespace p2k
