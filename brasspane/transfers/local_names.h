// Local names for phone files that must survive the disks people keep copies on: ext4, and the
// FAT, exFAT and NTFS of USB sticks and cards, which fold upper and lower case together, refuse
// some characters and trailing dots, and limit the length of a name.
//
// A backup stores every phone file under a name that is safe on all of them (StoredPaths); its
// manifest maps the stored name back to the phone path, so nothing is lost when a name has to be
// encoded. A plain folder copy (get -r, F5) keeps the phone's names and instead refuses, file by
// file, what the disk cannot hold apart (MergeGuard).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brasspane {

// The longest stored name, in bytes. Every disk above allows 255 bytes (ext4) or 255 UTF-16
// units (which a name of at most 255 UTF-8 bytes never exceeds); the rest is room for the
// temporary name a writer may add beside it.
inline constexpr size_t kMaxStoredName = 240;

// Whether `name` is valid UTF-8 (shortest forms, no surrogates, nothing above U+10FFFF).
bool IsUtf8(std::string_view name);

// Whether a disk of any of those kinds stores `name` as it is: printable, valid UTF-8, none of
// `"*/:<>?\|`, no trailing dot or blank, no device name of Windows (CON, NUL, COM1, ...), at
// most kMaxStoredName bytes.
bool IsPortableName(std::string_view name);

// The portable form of one name: every byte that would not survive becomes %HH (upper-case
// hexadecimal), "%" itself too, so that different names never get the same form; a form longer
// than kMaxStoredName keeps its start and its extension around "%~" and 16 hexadecimal digits of
// the name's SHA-256. A name that is portable already stays as it is, except for "%".
std::string PortableName(std::string_view name);

// The key under which a disk that folds case or normalises Unicode sees a (portable) name: two
// names with the same key cannot both be kept in one folder there.
std::string FoldKey(std::string_view portableName);

// Stored paths for the files of a phone: "/a/mobile/x.gif" -> "volumes/a/mobile/x.gif". Each
// part is PortableName() of the phone's part; where names of one folder would still meet on a
// disk that folds case (or a file and a folder share a name in a damaged listing), all but the
// first of them also get their upper-case letters and non-ASCII bytes encoded, and as a last
// resort a hash. The result is the same for the same set of paths, whatever their order.
// Paths that do not begin with "/" and a volume letter get no entry.
std::map<std::string, std::string> StoredPaths(const std::vector<std::string>& phonePaths);

// Keeps a folder copy from merging two phone names into one local file or folder: a disk that
// folds case opens "Case.txt", written a moment before, when asked for "case.txt". Files and
// folders the copy made are claimed; a target that the disk opens although its folder does not
// list that name, next to a claimed name of the same folded form, is a conflict.
class MergeGuard {
 public:
  // The name of what this copy made earlier under another name and the disk opens for
  // `target`; nullopt when there is none.
  std::optional<std::string> Conflict(const std::filesystem::path& target) const;
  // Marks `target` as made by this copy.
  void Claim(const std::filesystem::path& target);

 private:
  // Per folder, the names claimed in it.
  std::map<std::filesystem::path, std::set<std::string>> claimed_;
};

// What a failed local write of `name` means to a person: the reason, and where the name holds
// what FAT, exFAT or NTFS refuse, that too.
std::string LocalNameFailure(std::string_view name, const std::string& reason);

}  // namespace brasspane
