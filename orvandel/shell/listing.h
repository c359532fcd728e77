// Local folder listings and removal.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvandel {

// Whether a name matches a mask of "*" and "?" wildcards, without regard to letter case, as
// the desktop file systems the presets come from compare names. "*.*" matches every name.
bool MaskMatches(std::string_view mask, std::string_view name);

// Appends to `list` the full paths of the entries of `folder` whose names match `mask` ("*.*"
// when empty). A matching folder is added with a final "/" and searched in turn with the same
// mask. Entries of one folder come in name order (letter case ignored). A folder that cannot
// be read adds nothing; a folder reached twice (through links) is searched once.
void ListFiles(const std::filesystem::path& folder, std::string_view mask,
               std::vector<std::string>& list);
// The entries of ListFiles without the matching folders themselves (the files found inside
// them stay).
std::vector<std::string> ListPlainFiles(const std::filesystem::path& folder,
                                        std::string_view mask);

// Deletes every file of a folder and its sub-folders, then the folders themselves. Whatever
// cannot be deleted stays; nothing is reported. Links are removed, never followed.
void DeleteFolderTree(const std::filesystem::path& folder);

// The name a list shows for an entry: the part after the last "/", without its last four
// characters ("/x/Language/ENGLISH.INI" -> "ENGLISH"; a shorter part gives "").
std::string DisplayName(std::string_view entry);
// DisplayName of every entry, in place.
void ToDisplayNames(std::vector<std::string>& entries);

}  // namespace orvandel
