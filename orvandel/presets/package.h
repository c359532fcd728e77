// Preset packages: one flat file holding a phone's audio tables behind a 128-byte header.
//
//   0   32  signature block (the first 32 bytes of "hdr.bin" in the program folder)
//   32  16  author text        48  16  model text
//   64  32  firmware text      96  32  info text
// .MGP (gain/param phones): 1000 bytes gain table at 128, 3644 bytes param table at 1128 (a
// shorter table padded with zeros); 4772 bytes in all. Packages of 2522 bytes (1394-byte param
// table, no padding) are read as well; no other size is.
// .MAC (audio-configuration phones): the audio configuration at 128, to the end of the file,
// of one of the sizes the audio-configuration phones use.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvandel {

enum class PackageKind { GainParam, AudioCfg };  // .MGP, .MAC

inline constexpr size_t kHeaderSize = 128;
inline constexpr size_t kSignatureSize = 32;
inline constexpr size_t kGainPartSize = 1000;
inline constexpr size_t kParamPartSize = 3644;
inline constexpr size_t kShortParamPartSize = 1394;
inline constexpr size_t kMgpSize = kHeaderSize + kGainPartSize + kParamPartSize;          // 4772
inline constexpr size_t kShortMgpSize = kHeaderSize + kGainPartSize + kShortParamPartSize;  // 2522
// The audio configurations of the audio-configuration phone types (3-6).
inline constexpr size_t kAudioPartSizes[] = {5156, 6132, 7546, 6592};
// Bigger files are refused instead of being read into memory.
inline constexpr size_t kMaxPackageSize = 1u << 20;

// The author text written into every package and the text of its info field (the program has
// no web address of its own to put there).
inline constexpr std::string_view kPackageAuthor = "Kestrabel/2";
inline constexpr std::string_view kPackageInfoText = "made with Kestrabel";

// A header text field: the text up to its first zero byte, cut to the width; carriage returns
// and line feeds within the width become zero; the rest is zero. A text may fill the field
// without a terminating zero.
std::vector<uint8_t> HeaderField(std::string_view text, size_t width);

struct PackageTexts {
  std::string author;
  std::string model;
  std::string firmware;
  std::string info;
};

struct PackageTables {
  std::vector<uint8_t> gain;   // .MGP
  std::vector<uint8_t> param;  // .MGP
  std::vector<uint8_t> audio;  // .MAC
};

// The first 32 bytes of "hdr.bin". Throws Error when the file is missing or shorter.
std::vector<uint8_t> ReadSignature(const std::filesystem::path& hdrBin);

// The bytes of a package. A gain table is cut or zero-padded to 1000 bytes and a param table to
// 3644; the audio configuration is taken whole. `signature` must hold at least 32 bytes.
std::vector<uint8_t> BuildPackage(PackageKind kind, std::span<const uint8_t> signature,
                                  const PackageTexts& texts, const PackageTables& tables);

// Writes a package to `file` (created or replaced atomically). Throws Error.
void WritePackage(const std::filesystem::path& file, PackageKind kind,
                  std::span<const uint8_t> signature, const PackageTexts& texts,
                  const PackageTables& tables);

// The four header texts, each up to its first zero byte (the whole field when it has none).
// Throws Error for a file that cannot be read or holds less than the 128-byte header.
PackageTexts ReadPackageInfo(const std::filesystem::path& file);
PackageTexts PackageInfoFromBytes(std::span<const uint8_t> bytes);  // same rules, in memory
// "Author: ...", "Model: ...", "FW: ...", "Info: ..." in this order.
std::array<std::string, 4> PackageInfoLines(const PackageTexts& texts);

// The sizes a package of the kind may have: 4772 and 2522 for .MGP, the header plus one of the
// audio configurations for .MAC (5284, 6260, 7674, 6720).
std::vector<size_t> PackageSizes(PackageKind kind);

// The tables of a package. .MGP: the gain part (1000 bytes from 128) and the param part (from
// 1128: 3644 bytes in a 4772-byte package, 1394 in a 2522-byte one). .MAC: every byte after the
// header. A file of any other size is damaged and refused with Error, naming the sizes that
// would fit; nothing is read past the data.
PackageTables ReadPackageTables(const std::filesystem::path& file, PackageKind kind);
PackageTables PackageTablesFromBytes(std::span<const uint8_t> bytes, PackageKind kind,
                                     std::string_view name);

// ".mgp" or ".MAC": the extensions packages are created with.
std::string_view PackageExtension(PackageKind kind);
// "*.MGP" or "*.MAC": the masks packages are listed with.
std::string_view PackageMask(PackageKind kind);

// The name of a package created at local time `t`: year-month-day-hourminutesecond, every
// number without leading zeros, plus the extension ("2007-2-28-9510.mgp" for 2007-02-28 09:05:10).
std::string PackageFileName(const std::tm& t, PackageKind kind);

// Writes a new package file into `folder` under the name of its creation time. A package of
// that name (in any letter case) that exists already is kept: the new one is then named
// "<time>-2", "<time>-3", ... with the same extension. The file appears complete or not at all.
// Returns the path written. Throws Error.
std::filesystem::path CreatePackageFile(const std::filesystem::path& folder, const std::tm& created,
                                        PackageKind kind, std::span<const uint8_t> bytes);

}  // namespace orvandel
