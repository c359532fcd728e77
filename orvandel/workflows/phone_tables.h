// The tables on the phone, handled so that the phone never ends up worse off: the size of each
// table is learned from the phone's whole listing and compared with what the phone type, a file
// or a preset brings before anything moves; a replacement keeps the old bytes first (in a
// lasting rescue copy and in memory), reads back what it wrote, and writes the old bytes back
// when any step fails.
// Every table write of the window, the command-line program and the preset actions goes
// through ReplacePhoneTables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvandel/phone/celvanta_api.h"
#include "orvandel/tables/error.h"
#include "orvandel/tables/phone_types.h"

namespace orvandel {

// What a failed table write left on the phone.
enum class WriteState {
  Unchanged,    // failed before the first byte was written: the phone holds its old tables
  OldRestored,  // a step failed; the old tables were written back and read back whole
  NotRestored,  // a step failed and an old table could not be put back; its copy is kept
};

class TableWriteError : public Error {
 public:
  TableWriteError(WriteState state, const std::string& message,
                  std::vector<std::filesystem::path> kept = {})
      : Error(message), state_(state), kept_(std::move(kept)) {}
  WriteState State() const { return state_; }
  // The copies of the old tables that could not be put back.
  const std::vector<std::filesystem::path>& KeptCopies() const { return kept_; }

 private:
  WriteState state_;
  std::vector<std::filesystem::path> kept_;
};

// "the gain table (/a/gain_table.bin)", for messages.
std::string TableName(ImageId image);
// "phone type 1 (Motorola AAB - GSM 1000 1394)".
std::string TypeName(int type);
// The type whose table of this kind has this size (param: 0-2, audio configuration: 3-6).
std::optional<int> TypeForTableSize(ImageId image, int64_t size);

// The size of the table's file on the phone, from the phone's listing. Throws Error when the
// listing fails or the phone has no such file.
int64_t PhoneTableSize(CelvantaApi& api, ImageId image);
// The phone's table size when it is the size the phone type uses. Throws Error, naming both
// sizes, the type and what to do, when the type has no such table or the sizes differ.
int CheckedTableSize(CelvantaApi& api, ImageId image, int type);

struct WriteTarget {
  int size = 0;           // the size the phone type uses
  int64_t phoneSize = 0;  // the size of the phone's table now; 0: the phone has none
};
// For a write: the type's size, and the phone's table, which must have that size, have a size
// no phone type uses (a damaged table, for example one cut short by an unplug, may be
// replaced), or be missing on a phone that shows itself one of the type (a gain/param phone by
// its other table, an audio-configuration phone by having neither). Throws Error, naming both sizes, the type and what to do, when the type has
// no such table or the phone's table has the size of another type.
WriteTarget CheckedWriteTarget(CelvantaApi& api, ImageId image, int type);

struct TableWrite {
  ImageId image;
  int64_t phoneSize = 0;        // the size of the table on the phone now (checked by the caller)
  std::vector<uint8_t> bytes;   // the new table
};

struct WriteFolders {
  std::filesystem::path temp;  // working files
  // Where the old tables are kept (as rescue copies) while they are replaced: the first folder
  // that takes them whole. Lasting folders only (the Backups folder, the user's data folder).
  std::vector<std::filesystem::path> rescue;
};

struct WriteHooks {
  // Told the rescue copies of the old tables once they are on disk, before anything is written.
  std::function<void(const std::vector<std::filesystem::path>&)> onKept;
  // Asked with the phone's old tables (empty for a table the phone has none of) before
  // anything is kept or written; false ends the write with nothing written (nullopt result).
  std::function<bool(const std::vector<TableWrite>& writes,
                     const std::vector<std::vector<uint8_t>>& old)>
      confirm;
};

// The folders a tuner keeps its rescue copies in: the Backups folder, else the user's data
// folder of the program ($XDG_DATA_HOME/orvandel/Kept).
std::vector<std::filesystem::path> RescueFolders(const std::filesystem::path& backups);

// Replaces the tables on the phone as one step: all of them or none. The old tables are read
// whole and kept as rescue copies in `folders.rescue` (written, flushed and read back, with a
// note of the command that puts each back on a phone of `type`) before the first byte is
// written; then each new table is written, listed and read back. When any step fails, every
// table written so far is given its old bytes back (and checked the same way). Once the phone
// holds the old tables or the new ones whole, the copies are removed. Returns what the phone
// now holds for the person ("... written to the phone and read back."), or nullopt when
// `hooks.confirm` said no. Throws TableWriteError saying what failed and what the phone holds;
// the copy of an old table that cannot be put back stays and is named with its command.
std::optional<std::string> ReplacePhoneTables(CelvantaApi& api, int type,
                                              const std::vector<TableWrite>& writes,
                                              const WriteFolders& folders,
                                              const WriteHooks& hooks = {});

// The command-line word of a table: "gain", "param", "cfg".
std::string TableWord(ImageId image);

}  // namespace orvandel
