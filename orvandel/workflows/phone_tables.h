// The tables on the phone, handled so that the phone never ends up worse off: the size of each
// table is learned from the phone and compared with what the phone type, a file or a preset
// brings before anything moves; a replacement keeps the old bytes first (in the Temp folder and
// in memory), reads back what it wrote, and writes the old bytes back when any step fails.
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
  std::filesystem::path temp;    // working files and the old tables while they are replaced
  std::filesystem::path rescue;  // where an old table that could not be put back is kept
};

// Replaces the tables on the phone as one step: all of them or none. The old tables are read
// whole and kept in `folders.temp` (named to `onKept` before anything is written); then each
// new table is written, listed and read back. When any step fails, every table written so far
// is given its old bytes back (and checked the same way). Returns what the phone now holds for
// the person ("... written to the phone and read back."). Throws TableWriteError saying what
// failed and what the phone holds; an old table that cannot be put back is copied into
// `folders.rescue` and named.
std::string ReplacePhoneTables(
    CelvantaApi& api, const std::vector<TableWrite>& writes, const WriteFolders& folders,
    const std::function<void(const std::vector<std::filesystem::path>&)>& onKept = {});

}  // namespace orvandel
