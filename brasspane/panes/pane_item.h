// One row of a pane, and the state each pane keeps. The window shows rows; the rules that make
// them live here so that every caller (window, command-line program, tests) gets the same rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brasspane {

inline constexpr const char* kDirSizeText = "< DIR >";
inline constexpr const char* kSeemSizeText = "< SEEM >";
inline constexpr const char* kParentName = "..";
inline constexpr const char* kSeemsPathText = "P2k:/seems/";
inline constexpr const char* kPhonePathPrefix = "P2k:";

struct PaneItem {
  std::string name;          // column 0
  std::string sizeText;      // column 1: decimal size, "< DIR >" or "< SEEM >"
  std::string column2;       // local: date and time; phone: owner and attributes; seem: description
  bool isFolder = false;     // folders, "..", seems
  uint64_t size = 0;         // the size shown in column 1 (0 for folders and seems)
  std::string iconTemplate;  // name of the icon template file ("_.mp3", "D", "_.seem")
  bool operator==(const PaneItem&) const = default;
};

// The ".." row at the top of a folder: "< DIR >", folder icon.
PaneItem ParentItem();

// Icon template of an entry: "_" (file) or "D" (folder) followed by the part of the name from its
// last "." on; "_" or "D" alone for a name without ".". So every ".seem" file uses "_.seem".
std::string IconTemplateName(std::string_view name, bool isFolder);
inline constexpr const char* kSeemIconTemplate = "D";
inline constexpr const char* kSeemRecordIconTemplate = "_.seem";

// The kind of a pane follows from its source entry: 0-3 phone volume slots, 4 the seems,
// 5 and above local drives and favourite folders.
enum class PaneKind { Phone, Seem, Local };
PaneKind PaneKindOf(int sourceEntry);

inline constexpr int kSeemsSourceEntry = 4;
inline constexpr int kFirstLocalSourceEntry = 5;
inline constexpr int kFallbackSourceEntry = 6;  // a local entry that cannot be entered gives way to this

enum class SeemsPaneMode { SeemList, Records };

// Phone folder navigation. A phone folder begins with "/" and, except "/" itself, ends with "/".
// The folder shown by a phone path text: the part from its first "/" on ("/" when there is none).
std::string PhoneFolderOf(std::string_view pathText);
// Into a subfolder: the folder, the name, "/".
std::string PhoneChildFolder(std::string_view folder, std::string_view name);
// ".." of a phone pane: back to the previous "/" ("/a/mobile/" -> "/a/", "/a/" -> "/"; "/" stays).
std::string PhoneParentFolder(std::string_view folder);

}  // namespace brasspane
