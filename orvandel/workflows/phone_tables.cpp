/*
 * Checks table sizes on the phone against a phone type, and replaces tables as one step.
 * ReplacePhoneTables reads each old table into memory through a temp file and lets the confirm
 * hook decline. It then keeps a rescue copy of each old table on disk and writes the new tables in
 * order with WriteAndCheck: upload, put, compare the listed size, read back and compare the bytes.
 * On the first failure, PutBack restores the tables from the failed one back to the first, writing
 * the old bytes or deleting files the phone did not have. The result is a TableWriteError whose
 * state says what the phone holds. Rescue copies are removed except those whose table could not be
 * put back.
 */
#include "orvandel/workflows/phone_tables.h"

#include <algorithm>
#include <system_error>

#include "common/files.h"
#include "common/progfolder.h"
#include "common/rescue.h"
#include "orvandel/tables/table_image.h"

namespace orvandel {
namespace {

namespace fs = std::filesystem;

// Shared by every WriteAndCheck call in the temp folder, and removed after each read-back.
constexpr std::string_view kReadBackFile = "readback.tmp";

// Audio configuration tables are listed with the "db" extension and the others with "bin"; this is
// what each listing query is given.
std::string_view ExtensionOf(ImageId image) { return image == ImageId::Cfg ? "db" : "bin"; }

// "table" is the text for a value outside the three enumerators.
std::string ShortName(ImageId image) {
  switch (image) {
    case ImageId::Gain: return "gain table";
    case ImageId::Param: return "param table";
    case ImageId::Cfg: return "audio configuration";
  }
  return "table";
}

// "gain_table" for "/a/gain_table.bin".
std::string Stem(ImageId image) { return fs::path(std::string(FilesOf(image).phonePath)).stem(); }

// Holds an old table in temp only between reading it from the phone and loading it into memory.
fs::path OldFile(const fs::path& temp, ImageId image) { return temp / (Stem(image) + ".old"); }

std::string Bytes(int64_t n) { return std::to_string(n) + " bytes"; }

// What to do about a type that does not fit the phone's table.
std::string ChooseTypeAdvice(ImageId image, int64_t phoneSize) {
  // For gain tables TypeForTableSize always gives nullopt, so the advice always says that no type
  // uses the size.
  if (const std::optional<int> fits = TypeForTableSize(image, phoneSize))
    return " The phone's table fits " + TypeName(*fits) + ": choose it, or press Detect (orvandel-cli: --type " +
           std::to_string(*fits) + ", or detect).";
  return " No phone type uses " + ShortName(image) + "s of " + Bytes(phoneSize) +
         "; press Detect (orvandel-cli: detect) to find the phone's type.";
}

// Writes `bytes` as the image's phone file and checks that the phone holds them: listed with
// their size and read back equal. False with the reason in `failure`.
bool WriteAndCheck(CelvantaApi& api, ImageId image, const std::vector<uint8_t>& bytes,
                   const fs::path& temp, std::string* failure) {
  // The bytes go to a local upload file first, because PutPhoneFile is given a local path.
  const std::string phonePath(FilesOf(image).phonePath);
  const fs::path upload = temp / FilesOf(image).uploadFile;
  try {
    WriteFileOrThrow(upload, bytes);
  } catch (const Error& e) {
    *failure = e.what();
    return false;
  }
  std::string error;
  if (!api.PutPhoneFile(upload, phonePath, &error)) {
    *failure = error;
    return false;
  }
  // Comparing the listed size catches a write that the phone holds cut short.
  const std::optional<int64_t> listed = api.ListedFileSize(phonePath, ExtensionOf(image), &error);
  if (!listed) {
    *failure = phonePath + " was written, but " + error + " to check it.";
    return false;
  }
  if (*listed != static_cast<int64_t>(bytes.size())) {
    *failure = phonePath + " was written, but the phone lists it with " + Bytes(*listed) +
               " instead of " + Bytes(static_cast<int64_t>(bytes.size())) + ".";
    return false;
  }
  const fs::path readBack = temp / kReadBackFile;
  // The read-back asks for exactly the number of bytes written.
  if (!api.GetPhoneFile(phonePath, readBack, static_cast<int>(bytes.size()), &error)) {
    *failure = phonePath + " was written, but cannot be read back to check it: " + error;
    return false;
  }
  std::string reason;
  const auto back = common::ReadWholeFile(readBack, TableImage::kMaxFileSize, &reason);
  std::error_code ec;
  // The read-back file is removed before the result is judged, so no temp copy stays behind on
  // either path.
  fs::remove(readBack, ec);
  // A failed read (nullopt) is treated like a mismatch.
  if (!back || *back != bytes) {
    *failure = phonePath + " was written, but the phone does not hold what was written.";
    return false;
  }
  return true;
}

// Gives the phone its old table back: its old bytes, or no file where there was none.
bool PutBack(CelvantaApi& api, ImageId image, const std::optional<std::vector<uint8_t>>& old,
             const fs::path& temp, std::string* failure) {
  // An existing old table is rewritten and checked like any new one.
  if (old) return WriteAndCheck(api, image, *old, temp, failure);
  const std::string phonePath(FilesOf(image).phonePath);
  std::string error;
  // The delete's own error is ignored; the listing below decides, since a size of 0 means the file
  // is gone.
  api.DeletePhoneFile(phonePath, &error);
  const std::optional<int64_t> listed = api.ListedFileSize(phonePath, ExtensionOf(image), &error);
  if (!listed) {
    *failure = error;
    return false;
  }
  if (*listed != 0) {
    *failure = "the new " + phonePath + " cannot be removed";
    return false;
  }
  return true;
}

// The text without its last full stop, to be set inside a sentence.
std::string StripFinalStop(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  // Trailing spaces go too, so "write failed. " becomes "write failed".
  return text;
}

// Joins one name as "A", two as "A and B", and three as "A, B and C".
std::string JoinNames(const std::vector<TableWrite>& writes) {
  std::string text;
  for (size_t i = 0; i < writes.size(); ++i) {
    if (i > 0) text += i + 1 == writes.size() ? " and " : ", ";
    text += TableName(writes[i].image);
  }
  return text;
}

}  // namespace

std::string TableName(ImageId image) {
  return "the " + ShortName(image) + " (" + std::string(FilesOf(image).phonePath) + ")";
}

std::string TypeName(int type) {
  const PhoneTypeInfo* info = PhoneTypeAt(type);
  // An index with no type entry gives "no phone type" instead of failing.
  if (!info) return "no phone type";
  return "phone type " + std::to_string(type) + " (" + std::string(info->listText) + ")";
}

std::optional<int> TypeForTableSize(ImageId image, int64_t size) {
  // Gain sizes do not tell types apart, so only param and audio configuration sizes are looked up.
  if (image == ImageId::Gain) return std::nullopt;  // every gain/param type has 1000 bytes
  for (int type = 0; type < kPhoneTypeCount; ++type)
    if (RequestedSize(image, type) == size) return type;
  return std::nullopt;
}

int64_t PhoneTableSize(CelvantaApi& api, ImageId image) {
  std::string error;
  const std::optional<int64_t> size =
      api.ListedFileSize(FilesOf(image).phonePath, ExtensionOf(image), &error);
  if (!size)
    throw Error("Cannot learn the size of " + TableName(image) + ": " + error +
                ". Nothing was read or written.");
  // A missing file lists as 0 and is refused here, so readers never ask for a zero-byte table.
  if (*size == 0)
    throw Error("The phone has no " + ShortName(image) + " (" + std::string(FilesOf(image).phonePath) +
                "). Nothing was read or written.");
  return *size;
}

int CheckedTableSize(CelvantaApi& api, ImageId image, int type) {
  const std::optional<int> expected = RequestedSize(image, type);
  // The type is checked before the phone is queried, so a type without this table needs no phone
  // access.
  if (!expected)
    throw Error(TypeName(type) + " has no " + ShortName(image) +
                ". Nothing was read or written. Choose the phone's type: press Detect "
                "(orvandel-cli: detect, or --type).");
  const int64_t size = PhoneTableSize(api, image);
  if (size != *expected)
    throw Error("The phone's " + ShortName(image) + " (" + std::string(FilesOf(image).phonePath) +
                ") holds " + Bytes(size) + ", but " + TypeName(type) + " uses " + Bytes(*expected) +
                ". Nothing was read or written." + ChooseTypeAdvice(image, size));
  return *expected;
}

// This is looser than CheckedTableSize: it also accepts a missing table and a size no type uses.
// Suppose the type uses 1394 bytes and the phone lists 3644. The write is refused when another
// type uses 3644, and allowed with phoneSize 3644 when none does.
WriteTarget CheckedWriteTarget(CelvantaApi& api, ImageId image, int type) {
  const std::optional<int> expected = RequestedSize(image, type);
  if (!expected)
    throw Error(TypeName(type) + " has no " + ShortName(image) +
                ". Nothing was written. Choose the phone's type: press Detect "
                "(orvandel-cli: detect, or --type).");
  // Every listing failure throws with "Nothing was written." before any decision is made.
  auto listed = [&](ImageId which) {
    std::string error;
    const std::optional<int64_t> size =
        api.ListedFileSize(FilesOf(which).phonePath, ExtensionOf(which), &error);
    if (!size)
      throw Error("Cannot learn the size of " + TableName(which) + ": " + error +
                  ". Nothing was written.");
    return *size;
  };
  const int64_t size = listed(image);
  // The matching size is returned both as the type's size and as phoneSize.
  if (size == *expected) return {*expected, size};
  if (size == 0) {
    // A missing table may be written where the phone shows itself a phone of the type: a
    // gain/param phone by its other table, an audio-configuration phone by having neither.
    bool ours = false;
    // A missing gain table is accepted only when the param table has this type's param size, and a
    // missing param table only when the gain table has this type's gain size. A missing audio
    // configuration table is accepted only when both gain and param are absent.
    if (image == ImageId::Gain) ours = listed(ImageId::Param) == *RequestedSize(ImageId::Param, type);
    else if (image == ImageId::Param) ours = listed(ImageId::Gain) == *RequestedSize(ImageId::Gain, type);
    else ours = listed(ImageId::Gain) == 0 && listed(ImageId::Param) == 0;
    if (!ours)
      throw Error("The phone has no " + ShortName(image) + " (" + std::string(FilesOf(image).phonePath) +
                  ") and does not look like a phone of " + TypeName(type) +
                  ". Nothing was written. Press Detect (orvandel-cli: detect) to find the phone's type.");
    // phoneSize 0 tells ReplacePhoneTables that there is no old table: nothing is read or kept,
    // and putting back means deleting.
    return {*expected, 0};
  }
  // A gain size never names another type, so any unexpected gain size other than 0 is treated as
  // damaged.
  const bool otherType = image == ImageId::Gain ? false : TypeForTableSize(image, size).has_value();
  if (otherType)
    throw Error("The phone's " + ShortName(image) + " (" + std::string(FilesOf(image).phonePath) +
                ") holds " + Bytes(size) + ", but " + TypeName(type) + " uses " + Bytes(*expected) +
                ". Nothing was written." + ChooseTypeAdvice(image, size));
  // A size no phone type uses: a damaged table (cut short by an unplug, say), which may be
  // replaced by a whole one.
  return {*expected, size};
}

std::vector<fs::path> RescueFolders(const fs::path& backups) {
  // The order matters: the Backups folder is tried first, then the Kept folder in the user's data
  // folder.
  return {backups, common::UserDataFolder("orvandel") / "Kept"};
}

std::string TableWord(ImageId image) {
  switch (image) {
    case ImageId::Gain: return "gain";
    case ImageId::Param: return "param";
    case ImageId::Cfg: return "cfg";
  }
  // The empty word is returned for a value outside the three enumerators.
  return "";
}

std::optional<std::string> ReplacePhoneTables(CelvantaApi& api, int type,
                                              const std::vector<TableWrite>& writes,
                                              const WriteFolders& folders, const WriteHooks& hooks) {
  std::error_code ec;
  // The error code is ignored; a temp folder that cannot be made shows up as the first failed
  // temp-file read or write.
  fs::create_directories(folders.temp, ec);
  // The old tables, whole, before anything is written.
  std::vector<std::optional<std::vector<uint8_t>>> old;
  for (const TableWrite& w : writes) {
    // The empty entry keeps old aligned with writes by index.
    if (w.phoneSize == 0) {  // no such file on the phone: putting back means removing
      old.emplace_back();
      continue;
    }
    const fs::path file = OldFile(folders.temp, w.image);
    std::string error;
    // The caller's checked phoneSize sets how many bytes are fetched, so the whole table is read.
    if (!api.GetPhoneFile(FilesOf(w.image).phonePath, file, static_cast<int>(w.phoneSize), &error))
      throw TableWriteError(WriteState::Unchanged,
                            "Cannot read " + TableName(w.image) + " to keep it before it is replaced: " +
                                error + " Nothing was written; the phone holds its old tables.");
    old.push_back(ReadFileOrThrow(file, TableImage::kMaxFileSize));
    fs::remove(file, ec);
  }
  if (hooks.confirm) {
    std::vector<std::vector<uint8_t>> shown;
    for (const auto& o : old) shown.push_back(o.value_or(std::vector<uint8_t>{}));
    // A decline returns before any rescue copy or phone write exists. Absent tables reach the hook
    // as empty vectors.
    if (!hooks.confirm(writes, shown)) return std::nullopt;
  }

  // The rescue copies: on a lasting disk, read back, before the first byte goes to the phone.
  std::vector<std::optional<common::RescueCopy>> copies(writes.size());
  // Drops each existing copy whose index keep rejects; the lambdas passed in either drop all
  // copies or keep the ones listed in notBack.
  auto dropCopies = [&](auto keep) {
    for (size_t i = 0; i < copies.size(); ++i)
      if (copies[i] && !keep(i)) common::DropRescueCopy(*copies[i]);
  };
  std::vector<fs::path> kept;
  for (size_t i = 0; i < writes.size(); ++i) {
    if (!old[i]) continue;
    const ImageId image = writes[i].image;
    const common::RescueRequest request{
        "orvandel-cli", Stem(image), ".bin", std::string(FilesOf(image).phonePath), TableName(image),
        [type, image](const std::string& copy) {
          return std::vector<std::string>{"--type", std::to_string(type), "put", TableWord(image), copy};
        }};
    std::string error;
    copies[i] = common::KeepRescueCopy(folders.rescue, request, *old[i], &error);
    if (!copies[i]) {
      // The copies already made are dropped, because nothing has been written yet.
      dropCopies([](size_t) { return false; });
      throw TableWriteError(WriteState::Unchanged,
                            "Cannot keep a rescue copy of " + TableName(image) + " before it is replaced (" +
                                error + "). Nothing was written; the phone holds its old tables.");
    }
    kept.push_back(copies[i]->file);
  }
  // The hook runs only once every old table is kept, and before the first phone write.
  if (hooks.onKept) hooks.onKept(kept);

  size_t done = 0;
  std::string failure;
  // Tables are written in the order given, stopping at the first failure. done counts the writes
  // that were checked whole, and failure holds the reason.
  while (done < writes.size() &&
         WriteAndCheck(api, writes[done].image, writes[done].bytes, folders.temp, &failure))
    ++done;
  // All tables are new and checked, so the rescue copies are no longer needed.
  if (done == writes.size()) {
    dropCopies([](size_t) { return false; });
    if (writes.size() == 1)
      return "Wrote " + Bytes(static_cast<int64_t>(writes[0].bytes.size())) + " to " +
             TableName(writes[0].image) + "; read back, the phone holds the new table.";
    return "Wrote " + JoinNames(writes) + " to the phone; read back, the phone holds the new tables.";
  }

  // Every table that may have changed gets its old bytes back, the last written first.
  std::vector<size_t> notBack;
  std::string why;
  // The loop runs from index done, the failed write which may be partly on the phone, down to 0,
  // so the last table written is restored first. With three writes and the second failing, done is
  // 1, so indexes 1 and 0 are restored and index 2 is never touched.
  for (size_t i = done + 1; i-- > 0;) {
    std::string reason;
    if (!PutBack(api, writes[i].image, old[i], folders.temp, &reason)) {
      notBack.push_back(i);
      // why keeps the first reason met, which comes from the highest failing index.
      if (why.empty()) why = reason;
    }
  }
  // Every touched table is back and checked, so the copies go and the phone counts as unchanged.
  if (notBack.empty()) {
    dropCopies([](size_t) { return false; });
    throw TableWriteError(WriteState::OldRestored,
                          failure + " The old " + (writes.size() == 1 ? "table was" : "tables were") +
                              " written back and read back: the phone holds its old " +
                              (writes.size() == 1 ? "table" : "tables") + ", nothing was changed.");
  }
  // Whether a phone is connected now only chooses the wording of the message below.
  const bool phoneThere = api.IsPhoneConnected();
  // A phone that went away cannot be asked what it holds: it says so, and which tables the
  // phone may now hold in which state, rather than "no phone attached" for each step.
  std::string message =
      phoneThere ? failure
                 : "The phone went away during the write (" + StripFinalStop(failure) + ").";
  std::vector<fs::path> named;
  for (size_t i : notBack) {
    const ImageId image = writes[i].image;
    // copies[i] is empty only where old[i] was empty, because any failure to keep a copy threw
    // earlier.
    if (!copies[i]) {
      message += " " + TableName(image) + " was not on the phone before and may now be there in part.";
      continue;
    }
    named.push_back(copies[i]->file);
    if (phoneThere)
      message += " The old " + ShortName(image) + " could not be put back (" + why +
                 "): the phone may hold it damaged or not at all.";
    else
      message += " The phone may now hold the old " + ShortName(image) + ", the new one, a part of it, " +
                 "or none: look once it is back.";
    message += " Its old bytes are kept in " + copies[i]->file.string() + "; write them back" +
               (phoneThere ? std::string(" with") : std::string(" once the phone is back, with")) +
               ": " + copies[i]->command;
  }
  // Only the copies of tables that could not be put back stay on disk, and they are named in the
  // error.
  dropCopies([&](size_t i) { return std::find(notBack.begin(), notBack.end(), i) != notBack.end(); });
  // named holds fewer paths than notBack when some of the failed tables were absent before.
  throw TableWriteError(WriteState::NotRestored, message, named);
}

}  // namespace orvandel
