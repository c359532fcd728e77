// The items of a pane's source list (both lists hold the same items): the phone volume slots 0-3,
// the seems at 4, the local drives from 5 on, then the favourite folders.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "brasspane/panes/drives.h"
#include "p2k/messages.h"

namespace brasspane {

enum class SourceIcon {
  ProgramIcon,      // the program's own icon
  TemplateHlpIcon,  // the icon of the template "_.hlp" (phone slots while no phone is attached)
  FillerIcon,       // an empty slot (and the seems entry while no phone is attached)
  DriveIcon,        // the icon of a drive of kind `driveKind`
};

struct SourceItem {
  std::string text;
  SourceIcon icon = SourceIcon::ProgramIcon;
  DriveKind driveKind = DriveKind::Folder;  // for DriveIcon
  std::string path;  // local drives: the root path; favourites: the folder; empty otherwise
  bool operator==(const SourceItem&) const = default;
};

struct SourceListInput {
  // The phone's volumes ("/a", "/b", ...), or nullopt while no phone is attached.
  std::optional<std::vector<std::string>> phoneVolumes;
  bool useFourthVolume = false;  // "Use this volume on 4th slot:"
  std::string fourthVolume;      // its text; "/a" when shorter than two characters
  std::vector<LocalDrive> drives;
  std::vector<std::string> favourites;  // folder paths
};

inline constexpr int kPhoneSlotCount = 4;

// Without a phone: messages 116, 117, 118, 119 and 115. With a phone: 116 at index 0; at 1-3 one
// item for each of "/b", "/c", "/e", "/g" the phone has, in that order (messages 117-120), then
// fillers (121) up to index 3; with the fourth-slot option on, index 3 is message 122 with its
// first two characters replaced by the configured volume; message 115 at index 4. A phone with all
// four of "/b", "/c", "/e", "/g" shows the first three: the seems stay at index 4, where every
// other part of the program expects them. Then one item per drive (DriveText) and one per
// favourite ("_" + path).
std::vector<SourceItem> BuildSourceList(const SourceListInput& input,
                                        const p2k::MessageSource& messages);

// The favourite item's text and back.
std::string FavouriteText(const std::string& folder);
bool IsFavouriteText(const std::string& text);

}  // namespace brasspane
