// One audio table held in memory as a flat byte image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace orvandel {

class TableImage {
 public:
  // Larger files are refused rather than read into memory (the biggest table is 7546 bytes).
  static constexpr size_t kMaxFileSize = 16u << 20;

  // Replaces the bytes by the whole content of the file and remembers the path.
  // Throws Error("Cannot open <path>.\r\n(<reason>.)") when the file cannot be read; the image
  // is then unchanged.
  void LoadFromFile(const std::filesystem::path& path);
  // Writes all bytes to the file (atomically: the old file or the complete new one, never a
  // part) and remembers the path. Throws Error when the file cannot be written.
  void SaveToFile(const std::filesystem::path& path);

  size_t Size() const { return bytes_.size(); }
  // Throws Error("Data position/length out of data bounds") for an offset outside the image.
  uint8_t GetByte(int64_t offset) const;
  // Stores the low 8 bits of value (300 -> 44, -1 -> 255); same bounds rule as GetByte.
  void SetByte(int64_t offset, int64_t value);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  void SetBytes(std::span<const uint8_t> bytes) { bytes_.assign(bytes.begin(), bytes.end()); }
  const std::filesystem::path& FileName() const { return fileName_; }

 private:
  std::vector<uint8_t> bytes_;
  std::filesystem::path fileName_;
};

inline constexpr const char* kOutOfBoundsMessage = "Data position/length out of data bounds";

}  // namespace orvandel
