// What the buttons of the table pages do with the phone and with files: get a table from the
// phone, write it back, widen a short param table, and detect the phone type. The window, the
// command-line program and the tests call these same functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orvandel/phone/celvanta_api.h"
#include "orvandel/presets/package.h"
#include "orvandel/tables/field_map.h"
#include "orvandel/tables/phone_types.h"
#include "orvandel/tables/table_image.h"
#include "orvandel/workflows/phone_tables.h"

namespace orvandel {

// The short param table and the full one, as the preset packages hold them (1394 and 3644).
inline constexpr size_t kNarrowParamSize = kShortParamPartSize;
inline constexpr size_t kWideParamSize = kParamPartSize;
inline constexpr std::string_view kFixWorkFile = "param_table.temporary";

// The error box a refused phone action of a table shows: 5 for Cfg, 0 for Gain and Param.
int NotConnectedCode(ImageId image);

// Copies `size` bytes of the image's phone file into `localFile`. Throws Error with the reason
// when the phone cannot deliver the whole table; the local file then keeps what it held.
void CopyTableFromPhone(CelvantaApi& api, ImageId image, int size,
                        const std::filesystem::path& localFile);

// Get from the phone ("P" of a table's "get" menu). Without a connected phone shows its error
// box and returns false. Otherwise checks the phone's table against the type (Error naming both
// sizes when they differ), copies it whole into the download file of `tempFolder`, loads that
// into `target` and, when `spins` is given, fills the controls. Throws Error when the phone
// cannot deliver the whole table (the image is then untouched) or a file cannot be used, and
// the out-of-bounds Error of a fill.
bool GetTableFromPhone(CelvantaApi& api, ImageId image, int type,
                       const std::filesystem::path& tempFolder, TableImage& target,
                       SpinValues* spins = nullptr);

// Write to the phone ("p" of a table's "kept" menu). Without a connected phone shows the error
// box and returns nullopt. Otherwise the image must hold exactly the type's table size and the
// phone's table must fit the type (CheckedWriteTarget); then the controls are stored into the
// image when `spins` is given and the table replaces the phone's (ReplacePhoneTables, which
// asks `hooks.confirm` when given). Returns what the phone now holds (nullopt also when the
// confirmation said no); throws Error (TableWriteError once writing began) otherwise.
std::optional<std::string> PutTableToPhone(CelvantaApi& api, ImageId image, int type,
                                           const WriteFolders& folders, TableImage& source,
                                           const SpinValues* spins = nullptr,
                                           const WriteHooks& hooks = {});

// A 1394-byte param table widened to 3644 bytes: its bytes, then zeros.
std::vector<uint8_t> WidenParamTable(std::span<const uint8_t> source);

// "fix" on the phone ("T"): the phone's 1394-byte param table becomes 3644 bytes. Only for
// phone type 1 and a phone whose param table holds 1394 bytes (Error otherwise, nothing
// written). Without a connected phone, shows error box 0 and returns nullopt. Returns what the
// phone now holds; throws Error (TableWriteError once writing began).
std::optional<std::string> FixParamOnPhone(CelvantaApi& api, int type, const WriteFolders& folders);
// "fix" of a file ("F"): a 1394-byte param table file is replaced (atomically) by its widened
// table. Throws Error for a file of another size (left as it is) or one that cannot be used.
void FixParamFile(const std::filesystem::path& file);

// One byte a write changes.
struct ByteChange {
  int offset = 0;
  int oldValue = 0;
  int newValue = 0;
  const FieldBinding* field = nullptr;  // the field that shows the byte; nullptr: none does
};
// The bytes in which `now` differs from `old` (over the length both have): those of fields
// first, in the order of the image's fields, then the other bytes by offset.
std::vector<ByteChange> TableChanges(ImageId image, std::span<const uint8_t> old,
                                     std::span<const uint8_t> now);

struct Detection {
  int64_t gainSize = 0;   // sizes of the phone's three files (0: not found)
  int64_t paramSize = 0;
  int64_t cfgSize = 0;
  std::string modelText;    // as read from the phone (9 characters, zero bytes included)
  std::optional<int> type;  // nullopt: no type fits and nothing changes
  std::optional<int> model; // looked for only when a type fits; nullopt: the selection stays
};
// The detect button. nullopt when no phone is connected (the button then does nothing).
// The window selects `type` and `model` (without the model's own type) and applies the type.
// Throws Error when a listing of the phone's tables fails (nothing is chosen then).
std::optional<Detection> DetectPhoneType(CelvantaApi& api);

}  // namespace orvandel
