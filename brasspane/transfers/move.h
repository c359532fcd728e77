// Renames and moves, on the phone, on local disks and between them. Every move is a copy that is
// checked, then a delete of the old name, so a failure at any step leaves the old file as it was:
//  - on the phone (which has no rename) the file is written under its new name, the phone's
//    listing must show it with its size, and only then is the old name deleted;
//  - locally the system's rename, or across disks a copy, checked, then the delete;
//  - between the phone and a local folder the copy of an upload or download, then the delete.
// The result says which names exist afterwards. The window, the command-line program and every
// other caller move through these.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "brasspane/transfers/replace_question.h"
#include "p2k/phone.h"
#include "p2k/sinks.h"

namespace brasspane {

struct MoveResult {
  enum class Outcome {
    kMoved,         // only the new name exists
    kNotMoved,      // nothing changed: only the old name exists
    kBothExist,     // the copy is there, but the old name could not be deleted
    kPartly,        // a folder: some of its files moved, the others are still in the old folder
  };
  Outcome outcome = Outcome::kNotMoved;
  p2k::Status status;       // the first failure (Ok when moved)
  bool skipped = false;     // the person kept a file of the new name
  std::string text;         // what the person is told: what happened and which names exist
  bool ok() const { return outcome == Outcome::kMoved; }
};

// Whether a file of the new name may be replaced; asked once the move knows it is there.
// Null: never (the move is refused).
using MayReplaceFile = std::function<bool(const ReplaceQuestion&)>;

// A name typed for a rename: one that can be a name on both sides (not empty, no "/", no
// control bytes, not "." or ".."). The reason when it cannot.
std::optional<std::string> RenameRefusal(std::string_view newName);

// --- On the phone ----------------------------------------------------------------------------

// Renames or moves a phone file. A read-only file is refused before anything is written.
MoveResult MovePhoneFile(p2k::PhoneLink& link, p2k::StatusSink& status, const std::string& from,
                         const std::string& to, const MayReplaceFile& mayReplace);
// Renames or moves a phone folder: every file below it moves to the same place below `to`, then
// the old folder is removed. Files that fail stay in the old folder, which then stays too.
MoveResult MovePhoneFolder(p2k::PhoneLink& link, p2k::StatusSink& status, const std::string& from,
                           const std::string& to, const MayReplaceFile& mayReplace,
                           const std::atomic<bool>* cancel = nullptr);

// --- Local ------------------------------------------------------------------------------------

// Renames or moves a local file or folder: rename() on one file system, a copy and a delete
// across them.
MoveResult MoveLocal(const std::filesystem::path& from, const std::filesystem::path& to,
                     const MayReplaceFile& mayReplace, const std::atomic<bool>* cancel = nullptr);

// --- Between the phone and local folders ------------------------------------------------------

MoveResult MoveLocalFileToPhone(p2k::PhoneLink& link, p2k::StatusSink& status,
                                const std::filesystem::path& from, const std::string& to,
                                const MayReplaceFile& mayReplace);
MoveResult MovePhoneFileToLocal(p2k::PhoneLink& link, p2k::StatusSink& status,
                                const std::string& from, const std::filesystem::path& to,
                                const MayReplaceFile& mayReplace);

}  // namespace brasspane
