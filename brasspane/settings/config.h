// The configuration record: 1163 bytes that are both Brasspane's options in memory and, byte for
// byte, the file ".config". Integers are 32-bit little-endian; flags are integers 1/0; text fields
// are fixed byte arrays holding a NUL-terminated single-byte text.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace brasspane {

struct WindowRect {
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const WindowRect&) const = default;
};

class ConfigRecord {
 public:
  static constexpr size_t kSize = 1163;

  // Field offsets.
  enum Offset : size_t {
    kFileListLimit = 0x000,
    kFadeIn = 0x004,
    kListBatchSize = 0x008,
    kWindowRect = 0x00C,
    kReserved = 0x01C,
    kBeginnerAlerts = 0x02C,
    kCheckNewRelease = 0x030,
    kUsePlugsentry = 0x034,
    kUseFilenameFilter = 0x038,
    kVolumePrefix = 0x03C,   // 2 bytes: "/" and the volume letter
    kFilenameFilter = 0x03E, // 260
    kLeftSource = 0x142,
    kRightSource = 0x146,
    kUseComPort = 0x14A,
    kComPort = 0x14E,        // 20
    kLeftPath = 0x162,       // 255
    kRightPath = 0x261,      // 255
    kForceP2k05 = 0x360,
    kPacketLogging = 0x364,
    kUseIfIndex = 0x368,
    kIfIndex = 0x36C,
    kOverrideUploadPath = 0x370,
    kUseFourthVolume = 0x374,
    kFourthVolume = 0x378,   // 20
    kFavourite = 0x38C,      // 255
  };
  static constexpr size_t kFilenameFilterSize = 260;
  static constexpr size_t kComPortSize = 20;
  static constexpr size_t kPathSize = 255;
  static constexpr size_t kFourthVolumeSize = 20;
  static constexpr size_t kFavouriteSize = 255;

  ConfigRecord();  // the defaults

  // Raw bytes (the file image).
  const std::array<uint8_t, kSize>& Bytes() const { return bytes_; }

  // Missing: no file of that name (a first start); Unreadable: something is there that cannot be
  // read as the record (a folder, a FIFO, no permission).
  enum class LoadResult { Loaded, Missing, Unreadable };
  // Reads up to 1163 bytes of the file over the start of the record: a shorter file replaces only
  // the bytes it has, a longer one is read to 1163 bytes. Nothing is validated. A missing or
  // unreadable file leaves the record as it is (`error`: why it could not be read).
  LoadResult LoadConfig(const std::filesystem::path& file, std::string* error = nullptr);
  // The same for bytes already read.
  void LoadBytes(std::span<const uint8_t> bytes);
  // Writes the 1163 bytes atomically.
  bool SaveConfig(const std::filesystem::path& file, std::string* error = nullptr) const;

  // Integer fields.
  int32_t FileListLimit() const { return Int(kFileListLimit); }
  void SetFileListLimit(int32_t v) { SetInt(kFileListLimit, v); }
  bool FadeIn() const { return Int(kFadeIn) == 1; }
  void SetFadeIn(bool on) { SetInt(kFadeIn, on); }
  int32_t ListBatchSize() const { return Int(kListBatchSize); }
  void SetListBatchSize(int32_t v) { SetInt(kListBatchSize, v); }
  WindowRect StoredWindowRect() const;
  void SetStoredWindowRect(const WindowRect& r);
  bool BeginnerAlerts() const { return Int(kBeginnerAlerts) == 1; }
  void SetBeginnerAlerts(bool on) { SetInt(kBeginnerAlerts, on); }
  bool CheckNewRelease() const { return Int(kCheckNewRelease) == 1; }
  void SetCheckNewRelease(bool on) { SetInt(kCheckNewRelease, on); }
  bool UsePlugsentry() const { return Int(kUsePlugsentry) == 1; }
  void SetUsePlugsentry(bool on) { SetInt(kUsePlugsentry, on); }
  bool UseFilenameFilter() const { return Int(kUseFilenameFilter) == 1; }
  void SetUseFilenameFilter(bool on) { SetInt(kUseFilenameFilter, on); }
  std::string VolumePrefix() const;       // 2 characters, e.g. "/a"
  char VolumeLetter() const;
  void SetVolumeLetter(char letter);
  std::string FilenameFilter() const { return Text(kFilenameFilter, kFilenameFilterSize); }
  void SetFilenameFilter(std::string_view t) { SetText(kFilenameFilter, kFilenameFilterSize, t); }
  int32_t LeftSource() const { return Int(kLeftSource); }
  void SetLeftSource(int32_t v) { SetInt(kLeftSource, v); }
  int32_t RightSource() const { return Int(kRightSource); }
  void SetRightSource(int32_t v) { SetInt(kRightSource, v); }
  bool UseComPort() const { return Int(kUseComPort) == 1; }
  void SetUseComPort(bool on) { SetInt(kUseComPort, on); }
  std::string ComPort() const { return Text(kComPort, kComPortSize); }
  void SetComPort(std::string_view t) { SetText(kComPort, kComPortSize, t); }
  std::string LeftPath() const { return Text(kLeftPath, kPathSize); }
  void SetLeftPath(std::string_view t) { SetText(kLeftPath, kPathSize, t); }
  std::string RightPath() const { return Text(kRightPath, kPathSize); }
  void SetRightPath(std::string_view t) { SetText(kRightPath, kPathSize, t); }
  bool ForceP2k05() const { return Int(kForceP2k05) == 1; }
  void SetForceP2k05(bool on) { SetInt(kForceP2k05, on); }
  bool PacketLogging() const { return Int(kPacketLogging) == 1; }
  void SetPacketLogging(bool on) { SetInt(kPacketLogging, on); }
  bool UseIfIndex() const { return Int(kUseIfIndex) == 1; }
  void SetUseIfIndex(bool on) { SetInt(kUseIfIndex, on); }
  int32_t IfIndex() const { return Int(kIfIndex); }
  void SetIfIndex(int32_t v) { SetInt(kIfIndex, v); }
  bool OverrideUploadPath() const { return Int(kOverrideUploadPath) == 1; }
  void SetOverrideUploadPath(bool on) { SetInt(kOverrideUploadPath, on); }
  bool UseFourthVolume() const { return Int(kUseFourthVolume) == 1; }
  void SetUseFourthVolume(bool on) { SetInt(kUseFourthVolume, on); }
  std::string FourthVolume() const { return Text(kFourthVolume, kFourthVolumeSize); }
  void SetFourthVolume(std::string_view t) { SetText(kFourthVolume, kFourthVolumeSize, t); }
  std::string Favourite() const { return Text(kFavourite, kFavouriteSize); }
  void SetFavourite(std::string_view t) { SetText(kFavourite, kFavouriteSize, t); }

  // Generic access, for the fields above and for tests.
  int32_t Int(size_t offset) const;
  void SetInt(size_t offset, int32_t value);
  // A text field is always read as terminated within its field.
  std::string Text(size_t offset, size_t size) const;
  // Stores at most size - 1 bytes and a terminating NUL; the rest of the field is zeroed.
  void SetText(size_t offset, size_t size, std::string_view text);

 private:
  mutable std::mutex mutex_;  // the watch thread reads flags while the options window writes
  std::array<uint8_t, kSize> bytes_{};
};

}  // namespace brasspane
