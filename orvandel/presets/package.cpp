/*
 * Turns audio tables into preset package files and back. BuildPackage lays out the 32-byte
 * signature, the four header texts (each passed through HeaderField) and then the tables.
 * PackageInfoFromBytes and PackageTablesFromBytes read them back from the same offsets; the tables
 * are read only after the byte count matches one of PackageSizes. CreatePackageFile writes the
 * bytes under a temporary name in the target folder, then renames that file to a time-based name
 * that no entry already in the folder has in any letter case.
 */
#include "orvandel/presets/package.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <set>

#include "common/files.h"
#include "common/text.h"
#include "orvandel/tables/error.h"

namespace orvandel {
namespace {

namespace fs = std::filesystem;

// Each field starts where the previous one ends: 32+16=48, 48+16=64, 64+32=96, 96+32=128, which is
// kHeaderSize.
constexpr size_t kAuthorOffset = 32, kAuthorWidth = 16;
constexpr size_t kModelOffset = 48, kModelWidth = 16;
constexpr size_t kFirmwareOffset = 64, kFirmwareWidth = 32;
constexpr size_t kInfoOffset = 96, kInfoWidth = 32;

// The output always grows by exactly `width`: a 1200-byte part is cut to 1000, and a 1394-byte
// part given width 3644 gets 2250 zeros after it.
void AppendPadded(std::vector<uint8_t>& out, std::span<const uint8_t> part, size_t width) {
  const size_t n = std::min(part.size(), width);
  out.insert(out.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(n));
  out.insert(out.end(), width - n, 0);
}

// The caller must make sure offset+width lies within `bytes`; PackageInfoFromBytes checks for the
// 128-byte header first.
std::string FieldAt(std::span<const uint8_t> bytes, size_t offset, size_t width) {
  return common::FieldText(bytes.data() + offset, width);
}

}  // namespace

std::vector<uint8_t> HeaderField(std::string_view text, size_t width) {
  const size_t zero = text.find('\0');
  // The text is cut at its first zero byte before the width is applied, so "ab\0cd" is written as
  // "ab".
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  if (text.size() > width) text = text.substr(0, width);
  // The field starts all zero, so the unused tail is padding; a text exactly `width` long fills
  // the field with no terminating zero.
  std::vector<uint8_t> field(width, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A carriage return or line feed becomes a zero in place, so "a\rb" is stored as 'a', 0, 'b'
    // and reads back as "a".
    field[i] = (c == '\r' || c == '\n') ? 0 : static_cast<uint8_t>(c);
  }
  return field;
}

std::vector<uint8_t> ReadSignature(const fs::path& hdrBin) {
  std::vector<uint8_t> bytes = ReadFileOrThrow(hdrBin, kMaxPackageSize);
  if (bytes.size() < kSignatureSize)
    throw Error("The signature file " + hdrBin.string() + " holds " +
                std::to_string(bytes.size()) + " bytes; a preset needs its first " +
                std::to_string(kSignatureSize) + ".");
  // Only the first 32 bytes are kept; the rest of a longer file is dropped.
  bytes.resize(kSignatureSize);
  return bytes;
}

std::vector<uint8_t> BuildPackage(PackageKind kind, std::span<const uint8_t> signature,
                                  const PackageTexts& texts, const PackageTables& tables) {
  // Only the first 32 bytes of a longer signature are used.
  if (signature.size() < kSignatureSize)
    throw Error("The preset signature must hold " + std::to_string(kSignatureSize) + " bytes.");
  std::vector<uint8_t> out;
  // A .MGP package is always exactly kMgpSize bytes, because both of its parts are padded to their
  // full widths.
  out.reserve(kind == PackageKind::GainParam ? kMgpSize : kHeaderSize + tables.audio.size());
  out.insert(out.end(), signature.begin(),
             signature.begin() + static_cast<std::ptrdiff_t>(kSignatureSize));
  // The order of this list sets the field offsets 32, 48, 64 and 96.
  for (const auto& [text, width] : {std::pair{&texts.author, kAuthorWidth},
                                    std::pair{&texts.model, kModelWidth},
                                    std::pair{&texts.firmware, kFirmwareWidth},
                                    std::pair{&texts.info, kInfoWidth}}) {
    const std::vector<uint8_t> field = HeaderField(*text, width);
    out.insert(out.end(), field.begin(), field.end());
  }
  if (kind == PackageKind::GainParam) {
    AppendPadded(out, tables.gain, kGainPartSize);
    AppendPadded(out, tables.param, kParamPartSize);
  } else {
    // The audio table is appended as it is, so the package holds 128 bytes plus its length.
    // PackageTablesFromBytes accepts it back only when that sum is one of PackageSizes.
    out.insert(out.end(), tables.audio.begin(), tables.audio.end());
  }
  return out;
}

void WritePackage(const fs::path& file, PackageKind kind, std::span<const uint8_t> signature,
                  const PackageTexts& texts, const PackageTables& tables) {
  WriteFileOrThrow(file, BuildPackage(kind, signature, texts, tables));
}

PackageTexts PackageInfoFromBytes(std::span<const uint8_t> bytes) {
  // With fewer than 128 bytes, FieldAt would read past the data.
  if (bytes.size() < kHeaderSize)
    throw Error("This preset holds " + std::to_string(bytes.size()) +
                " bytes, too few for its 128-byte header.");
  return PackageTexts{FieldAt(bytes, kAuthorOffset, kAuthorWidth),
                      FieldAt(bytes, kModelOffset, kModelWidth),
                      FieldAt(bytes, kFirmwareOffset, kFirmwareWidth),
                      FieldAt(bytes, kInfoOffset, kInfoWidth)};
}

PackageTexts ReadPackageInfo(const fs::path& file) {
  const std::vector<uint8_t> bytes = ReadFileOrThrow(file, kMaxPackageSize);
  try {
    return PackageInfoFromBytes(bytes);
  } catch (const Error& e) {
    // The error is thrown again with the file name in front of it.
    throw Error(file.string() + ": " + e.what());
  }
}

std::array<std::string, 4> PackageInfoLines(const PackageTexts& texts) {
  return {"Author: " + texts.author, "Model: " + texts.model, "FW: " + texts.firmware,
          "Info: " + texts.info};
}

std::vector<size_t> PackageSizes(PackageKind kind) {
  // This order sets the order in the size message: "4772 or 2522".
  if (kind == PackageKind::GainParam) return {kMgpSize, kShortMgpSize};
  std::vector<size_t> sizes;
  for (size_t audio : kAudioPartSizes) sizes.push_back(kHeaderSize + audio);
  return sizes;
}

PackageTables PackageTablesFromBytes(std::span<const uint8_t> bytes, PackageKind kind,
                                     std::string_view name) {
  // Only a package of one of the layouts is taken: a byte more or less is a damaged file, and
  // its tables would land shifted or cut on the phone.
  const std::vector<size_t> sizes = PackageSizes(kind);
  if (std::find(sizes.begin(), sizes.end(), bytes.size()) == sizes.end()) {
    std::string fitting;
    for (size_t i = 0; i < sizes.size(); ++i)
      fitting += (i == 0 ? "" : i + 1 == sizes.size() ? " or " : ", ") + std::to_string(sizes[i]);
    throw Error(std::string(name) + " holds " + std::to_string(bytes.size()) + " bytes, but " +
                (kind == PackageKind::GainParam ? "a gain/param preset (.MGP)" : "an audio preset (.MAC)") +
                " holds " + fitting + " bytes. It is damaged and not used. Nothing was written.");
  }
  PackageTables tables;
  auto part = [&](size_t offset, size_t size) {
    return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
  };
  if (kind == PackageKind::GainParam) {
    // The size has already matched one of the two, so any size but 4772 is 2522. Its 1394-byte
    // param part runs from 1128 to the end of the file.
    const size_t paramSize = bytes.size() == kMgpSize ? kParamPartSize : kShortParamPartSize;
    tables.gain = part(kHeaderSize, kGainPartSize);
    tables.param = part(kHeaderSize + kGainPartSize, paramSize);
  } else {
    // The audio part is every byte after the header, for example 7674 - 128 = 7546.
    tables.audio = part(kHeaderSize, bytes.size() - kHeaderSize);
  }
  return tables;
}

PackageTables ReadPackageTables(const fs::path& file, PackageKind kind) {
  const std::vector<uint8_t> bytes = ReadFileOrThrow(file, kMaxPackageSize);
  return PackageTablesFromBytes(bytes, kind, file.string());
}

std::string_view PackageExtension(PackageKind kind) {
  return kind == PackageKind::GainParam ? ".mgp" : ".MAC";
}

std::string_view PackageMask(PackageKind kind) {
  return kind == PackageKind::GainParam ? "*.MGP" : "*.MAC";
}

std::string PackageFileName(const std::tm& t, PackageKind kind) {
  return std::to_string(t.tm_year + 1900) + "-" + std::to_string(t.tm_mon + 1) + "-" +
         std::to_string(t.tm_mday) + "-" + std::to_string(t.tm_hour) + std::to_string(t.tm_min) +
         std::to_string(t.tm_sec) + std::string(PackageExtension(kind));
}

fs::path CreatePackageFile(const fs::path& folder, const std::tm& created, PackageKind kind,
                           std::span<const uint8_t> bytes) {
  const std::string ext(PackageExtension(kind));
  std::string stem = PackageFileName(created, kind);
  // The extension is removed to leave the stem, because the "-n" suffixes go between the stem and
  // the extension.
  stem.resize(stem.size() - ext.size());

  // The complete file is written under a private name first, then renamed into place without
  // replacing anything.
  static std::atomic<unsigned> counter{0};
  // The process id and a per-process counter keep temporary names apart between threads and
  // processes writing into the same folder.
  const fs::path temp = folder / (".kestrabel-new-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(counter++) + ".tmp");
  std::string reason;
  // The temporary file is in the target folder, so the rename stays on one file system.
  if (!common::WriteFileAtomically(temp, bytes, &reason))
    throw Error(CannotCreateMessage((folder / (stem + ext)).string(), reason));

  std::set<std::string> taken;  // lower-case names present in the folder
  std::error_code ec;
  // When the folder cannot be listed, `ec` is set and `taken` stays empty, which leaves only the
  // no-replace rename to avoid existing names.
  for (const auto& entry : fs::directory_iterator(folder, ec))
    taken.insert(common::ToLower(entry.path().filename().string()));

  // n = 1 tries the plain stem; after that come "-2" through "-9999".
  for (int n = 1; n < 10000; ++n) {
    const std::string name = (n == 1 ? stem : stem + "-" + std::to_string(n)) + ext;
    if (taken.count(common::ToLower(name))) continue;
    const fs::path target = folder / name;
    // With RENAME_NOREPLACE the rename fails with EEXIST instead of overwriting, which also covers
    // a file created after the listing.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
      return target;
    const int err = errno;
    if (err == EEXIST) continue;
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
      // A file system without no-replace renames: check, then rename.
      if (fs::exists(target, ec)) continue;
      if (::rename(temp.c_str(), target.c_str()) == 0) return target;
    }
    // Holds the errno of the last failure, from renameat2 or from the fallback rename; the
    // temporary file is removed before the error is thrown.
    const int last = errno;
    ::unlink(temp.c_str());
    throw Error(CannotCreateMessage(target.string(), common::ErrnoText(last)));
  }
  ::unlink(temp.c_str());
  // Reached only when every one of the 9999 names is taken.
  throw Error(CannotCreateMessage((folder / (stem + ext)).string(),
                                  "Too many presets of this second"));
}

}  // namespace orvandel
