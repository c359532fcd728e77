/*
 * Builds the source list both panes show: four phone slots, the seems entry, then local drives and
 * favourites. Each item carries its text, an icon and, for local items, a path. The phone slot
 * texts are messages looked up by number, chosen by whether a phone is attached and which extra
 * volumes it has. Both branches leave the seems entry at index 4.
 */
#include "brasspane/panes/source_list.h"

#include <algorithm>
#include <array>

namespace brasspane {

namespace {

struct ExtraVolume {
  const char* volume;
  int message;
};
// The order of this array sets the order of the slots.
constexpr std::array<ExtraVolume, 4> kExtraVolumes = {
    {{"/b", 117}, {"/c", 118}, {"/e", 119}, {"/g", 120}}};

constexpr int kSeemsMessage = 115;
constexpr int kFirstSlotMessage = 116;
constexpr int kFillerMessage = 121;
constexpr int kFourthVolumeMessage = 122;

SourceItem Slot(std::string text, SourceIcon icon) {
  // Phone slots carry no path; their drive kind is only a default.
  return {std::move(text), icon, DriveKind::Folder, {}};
}

}  // namespace

std::string FavouriteText(const std::string& folder) { return "_" + folder; }

// Favourites are recognised by the leading "_" that FavouriteText adds, e.g. "/home/x" becomes
// "_/home/x".
bool IsFavouriteText(const std::string& text) { return !text.empty() && text[0] == '_'; }

std::vector<SourceItem> BuildSourceList(const SourceListInput& input,
                                        const p2k::MessageSource& messages) {
  std::vector<SourceItem> items;
  items.push_back(Slot(messages.MessageText(kFirstSlotMessage), SourceIcon::ProgramIcon));
  // Without a phone, messages 117-119 fill slots 1-3 with the help-template icon, and message 115
  // follows at index 4.
  if (!input.phoneVolumes) {
    for (int m = 117; m <= 119; ++m)
      items.push_back(Slot(messages.MessageText(m), SourceIcon::TemplateHlpIcon));
    items.push_back(Slot(messages.MessageText(kSeemsMessage), SourceIcon::FillerIcon));
  } else {
    const auto& volumes = *input.phoneVolumes;
    for (const auto& extra : kExtraVolumes) {
      // Slot 0 is already taken, so at most three extra volumes fit; if "/b", "/c", "/e" and "/g"
      // are all present, "/g" is left out.
      if (items.size() == kPhoneSlotCount) break;
      if (std::find(volumes.begin(), volumes.end(), extra.volume) != volumes.end())
        items.push_back(Slot(messages.MessageText(extra.message), SourceIcon::ProgramIcon));
    }
    // Fillers pad the list to exactly four slots, whatever volumes matched.
    while (items.size() < kPhoneSlotCount)
      items.push_back(Slot(messages.MessageText(kFillerMessage), SourceIcon::FillerIcon));
    if (input.useFourthVolume) {
      // Only the first two characters of the setting are used, e.g. "/dxyz" gives "/d", and ""
      // gives "/a".
      const std::string volume =
          input.fourthVolume.size() >= 2 ? input.fourthVolume.substr(0, 2) : std::string("/a");
      std::string text = messages.MessageText(kFourthVolumeMessage);
      // A message shorter than two characters is replaced whole by the volume.
      text.replace(0, std::min<size_t>(2, text.size()), volume);
      // This replaces index 3 even when an extra volume filled it.
      items[kPhoneSlotCount - 1] = Slot(text, SourceIcon::ProgramIcon);
    }
    items.push_back(Slot(messages.MessageText(kSeemsMessage), SourceIcon::ProgramIcon));
  }
  // Drives and then favourites come after the seems entry, from index 5 on.
  for (const auto& drive : input.drives)
    items.push_back({DriveText(drive, messages), SourceIcon::DriveIcon, drive.kind, drive.root});
  for (const auto& folder : input.favourites)
    items.push_back({FavouriteText(folder), SourceIcon::DriveIcon, DriveKind::Folder, folder});
  return items;
}

}  // namespace brasspane
