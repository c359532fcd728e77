#include "orvandel/tools/base_presets.h"

#include <algorithm>
#include <string_view>

#include "orvandel/presets/package.h"
#include "orvandel/tables/field_map.h"

namespace orvandel {
namespace {

struct Profile {
  std::string_view name;
  std::string_view description;  // stored as the firmware text
  int paramSize;                 // 3644 or 1394
  int volumeStep;                // Master level of row r: step * (r + 1), clamped to its maximum
  int speaker;                   // gains of the loudspeaker rows
  int media;                     // mp3 and wired media rows
  int voice;                     // voice rows
  int mic;                       // microphone rows
  int bassOn, bassOff, bassBoost;
};

constexpr Profile kProfiles[] = {
    {"Balanced", "balanced levels", 3644, 8, 0x48, 0x50, 0x40, 0x38, 0x20, 0x08, 0x18},
    {"Loud", "loud ring and media", 3644, 10, 0x60, 0x68, 0x4C, 0x3C, 0x24, 0x0A, 0x1C},
    {"BassBoost", "media with more bass", 3644, 9, 0x50, 0x5C, 0x44, 0x38, 0x38, 0x10, 0x30},
};

// Gain table: 83 records of 12 bytes (an id, a gain and a small response curve), then the
// volume steps of the Master rows from 888.
std::vector<uint8_t> MakeGainTable(const Profile& p) {
  std::vector<uint8_t> t(kGainPartSize, 0);
  for (size_t rec = 0; rec * 12 + 12 <= 888; ++rec) {
    uint8_t* r = &t[rec * 12];
    r[0] = static_cast<uint8_t>(rec);
    r[1] = static_cast<uint8_t>(0x30 + (rec * 7) % 0x20);
    r[3] = 0x04;
    for (int k = 4; k < 12; ++k) r[k] = static_cast<uint8_t>(0x10 + ((k * 5 + rec * 3) % 0x18));
  }
  for (int row = 0; row < 8; ++row) {
    const int level = std::min(p.volumeStep * (row + 1), 10 * (row + 1));
    t[888 + 2 * row] = static_cast<uint8_t>(0x10 + 4 * row);      // headset pair
    t[889 + 2 * row] = static_cast<uint8_t>(0x12 + 4 * row);
    t[904 + 2 * row] = static_cast<uint8_t>(0x20 + 3 * row);      // microphone
    t[920 + 2 * row] = static_cast<uint8_t>(0x08 + 6 * row);      // master step
    t[937 + 2 * row] = static_cast<uint8_t>(level);
  }
  for (const FieldBinding& b : Bindings(ImageId::Gain)) {
    if (b.page == "Master") continue;
    int value = p.voice;
    if (b.page == "mics") value = p.mic;
    else if (b.caption == "mp3" || b.caption == "wired mp3" || b.caption == "v3i mp3 wired")
      value = p.media;
    else if (b.caption == "main ring gain" || b.caption == "keypad main" ||
             b.caption == "system tne" || b.caption == "ring wired" || b.caption == "key wired" ||
             b.caption == "bt ring" || b.caption == "bt keys")
      value = p.speaker;
    else if (b.caption == "bass wired") value = p.bassOn;
    else if (b.caption == "3d system") value = 0x01;
    t[static_cast<size_t>(b.offset)] = static_cast<uint8_t>(value);
  }
  return t;
}

// Param table: filter sections of 16 bytes with small coefficients, the bass settings at 1232.
std::vector<uint8_t> MakeParamTable(const Profile& p) {
  std::vector<uint8_t> t(static_cast<size_t>(p.paramSize), 0);
  for (size_t i = 0; i < t.size(); ++i) {
    const size_t sec = i / 16, k = i % 16;
    t[i] = k == 0 ? static_cast<uint8_t>(sec & 0xFF)
                  : static_cast<uint8_t>((k * 11 + sec * 5) % 0x40);
  }
  t[1232] = static_cast<uint8_t>(p.bassOn);
  t[1233] = static_cast<uint8_t>(p.bassOn / 2);
  t[1234] = static_cast<uint8_t>(p.bassOff);
  t[1235] = static_cast<uint8_t>(p.bassOff / 2);
  t[1236] = static_cast<uint8_t>(p.bassBoost);
  return t;
}

}  // namespace

std::vector<uint8_t> MakeSignatureBlock() {
  std::vector<uint8_t> block(kSignatureSize, 0);
  const std::string_view text = "KESTRABEL PRESET\nformat 1\n";
  std::copy(text.begin(), text.end(), block.begin());
  return block;
}

std::vector<ShippedFile> MakeShippedPresetFiles() {
  std::vector<ShippedFile> files;
  const std::vector<uint8_t> signature = MakeSignatureBlock();
  files.push_back({"orvandel/resources/hdr.bin", signature});
  // Made up for the example phones: their header says so, and they ship with the examples only.
  for (const Profile& p : kProfiles) {
    PackageTexts texts{std::string(kPackageAuthor), std::string(kExampleModel),
                       std::string(p.description), std::string(kExampleInfo)};
    PackageTables tables;
    tables.gain = MakeGainTable(p);
    tables.param = MakeParamTable(p);
    std::vector<uint8_t> bytes = BuildPackage(PackageKind::GainParam, signature, texts, tables);
    if (p.paramSize == 1394) bytes.resize(kShortMgpSize);  // the short form, without padding
    files.push_back({"examples/presets/" + std::string(p.name) + ".MGP", std::move(bytes)});
  }
  return files;
}

}  // namespace orvandel
