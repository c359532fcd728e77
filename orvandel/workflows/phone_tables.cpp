#include "orvandel/workflows/phone_tables.h"

#include <ctime>
#include <system_error>

#include "common/files.h"
#include "orvandel/tables/table_image.h"

namespace orvandel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReadBackFile = "readback.tmp";

std::string_view ExtensionOf(ImageId image) { return image == ImageId::Cfg ? "db" : "bin"; }

std::string ShortName(ImageId image) {
  switch (image) {
    case ImageId::Gain: return "gain table";
    case ImageId::Param: return "param table";
    case ImageId::Cfg: return "audio configuration";
  }
  return "table";
}

std::string CliWord(ImageId image) {
  switch (image) {
    case ImageId::Gain: return "gain";
    case ImageId::Param: return "param";
    case ImageId::Cfg: return "cfg";
  }
  return "";
}

// "gain_table" for "/a/gain_table.bin".
std::string Stem(ImageId image) { return fs::path(std::string(FilesOf(image).phonePath)).stem(); }

fs::path KeptFile(const fs::path& temp, ImageId image) { return temp / (Stem(image) + ".kept"); }

std::string Bytes(int64_t n) { return std::to_string(n) + " bytes"; }

// What to do about a type that does not fit the phone's table.
std::string ChooseTypeAdvice(ImageId image, int64_t phoneSize) {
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
  if (!api.GetPhoneFile(phonePath, readBack, static_cast<int>(bytes.size()), &error)) {
    *failure = phonePath + " was written, but cannot be read back to check it: " + error;
    return false;
  }
  std::string reason;
  const auto back = common::ReadWholeFile(readBack, TableImage::kMaxFileSize, &reason);
  std::error_code ec;
  fs::remove(readBack, ec);
  if (!back || *back != bytes) {
    *failure = phonePath + " was written, but the phone does not hold what was written.";
    return false;
  }
  return true;
}

// Gives the phone its old table back: its old bytes, or no file where there was none.
bool PutBack(CelvantaApi& api, ImageId image, const std::optional<std::vector<uint8_t>>& old,
             const fs::path& temp, std::string* failure) {
  if (old) return WriteAndCheck(api, image, *old, temp, failure);
  const std::string phonePath(FilesOf(image).phonePath);
  std::string error;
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

// A copy of a kept table that outlives the Temp folder: "<folder>/gain_table-kept-20261212-
// 161500.bin" (with "-2", "-3", ... when that name is taken).
std::optional<fs::path> Rescue(const fs::path& kept, const fs::path& folder, ImageId image) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &t);
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (int n = 1; n < 100; ++n) {
    const fs::path target =
        folder / (Stem(image) + "-kept-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".bin");
    if (fs::exists(target, ec)) continue;
    if (fs::copy_file(kept, target, ec) && !ec) return target;
    return std::nullopt;
  }
  return std::nullopt;
}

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
  if (!info) return "no phone type";
  return "phone type " + std::to_string(type) + " (" + std::string(info->listText) + ")";
}

std::optional<int> TypeForTableSize(ImageId image, int64_t size) {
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
  if (*size == 0)
    throw Error("The phone has no " + ShortName(image) + " (" + std::string(FilesOf(image).phonePath) +
                "). Nothing was read or written.");
  return *size;
}

int CheckedTableSize(CelvantaApi& api, ImageId image, int type) {
  const std::optional<int> expected = RequestedSize(image, type);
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

WriteTarget CheckedWriteTarget(CelvantaApi& api, ImageId image, int type) {
  const std::optional<int> expected = RequestedSize(image, type);
  if (!expected)
    throw Error(TypeName(type) + " has no " + ShortName(image) +
                ". Nothing was written. Choose the phone's type: press Detect "
                "(orvandel-cli: detect, or --type).");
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
  if (size == *expected) return {*expected, size};
  if (size == 0) {
    // A missing table may be written where the phone shows itself a phone of the type: a
    // gain/param phone by its other table, an audio-configuration phone by having neither.
    bool ours = false;
    if (image == ImageId::Gain) ours = listed(ImageId::Param) == *RequestedSize(ImageId::Param, type);
    else if (image == ImageId::Param) ours = listed(ImageId::Gain) == *RequestedSize(ImageId::Gain, type);
    else ours = listed(ImageId::Gain) == 0 && listed(ImageId::Param) == 0;
    if (!ours)
      throw Error("The phone has no " + ShortName(image) + " (" + std::string(FilesOf(image).phonePath) +
                  ") and does not look like a phone of " + TypeName(type) +
                  ". Nothing was written. Press Detect (orvandel-cli: detect) to find the phone's type.");
    return {*expected, 0};
  }
  const bool otherType = image == ImageId::Gain ? false : TypeForTableSize(image, size).has_value();
  if (otherType)
    throw Error("The phone's " + ShortName(image) + " (" + std::string(FilesOf(image).phonePath) +
                ") holds " + Bytes(size) + ", but " + TypeName(type) + " uses " + Bytes(*expected) +
                ". Nothing was written." + ChooseTypeAdvice(image, size));
  // A size no phone type uses: a damaged table (cut short by an unplug, say), which may be
  // replaced by a whole one.
  return {*expected, size};
}

std::string ReplacePhoneTables(CelvantaApi& api, const std::vector<TableWrite>& writes,
                               const WriteFolders& folders,
                               const std::function<void(const std::vector<fs::path>&)>& onKept) {
  std::error_code ec;
  fs::create_directories(folders.temp, ec);
  // The old tables, whole, before anything is written.
  std::vector<std::optional<std::vector<uint8_t>>> old;
  std::vector<fs::path> kept;
  for (const TableWrite& w : writes) {
    if (w.phoneSize == 0) {  // no such file on the phone: putting back means removing
      old.emplace_back();
      continue;
    }
    const fs::path file = KeptFile(folders.temp, w.image);
    std::string error;
    if (!api.GetPhoneFile(FilesOf(w.image).phonePath, file, static_cast<int>(w.phoneSize), &error)) {
      for (const fs::path& made : kept) fs::remove(made, ec);  // nothing to keep: nothing moved
      throw TableWriteError(WriteState::Unchanged,
                            "Cannot read " + TableName(w.image) + " to keep it before it is replaced: " +
                                error + " Nothing was written; the phone holds its old tables.");
    }
    old.push_back(ReadFileOrThrow(file, TableImage::kMaxFileSize));
    kept.push_back(file);
  }
  if (onKept) onKept(kept);

  size_t done = 0;
  std::string failure;
  while (done < writes.size() &&
         WriteAndCheck(api, writes[done].image, writes[done].bytes, folders.temp, &failure))
    ++done;
  if (done == writes.size()) {
    for (const fs::path& file : kept) fs::remove(file, ec);
    if (writes.size() == 1)
      return "Wrote " + Bytes(static_cast<int64_t>(writes[0].bytes.size())) + " to " +
             TableName(writes[0].image) + "; read back, the phone holds the new table.";
    return "Wrote " + JoinNames(writes) + " to the phone; read back, the phone holds the new tables.";
  }

  // Every table that may have changed gets its old bytes back, the last written first.
  std::vector<size_t> notBack;
  std::string why;
  for (size_t i = done + 1; i-- > 0;) {
    std::string reason;
    if (!PutBack(api, writes[i].image, old[i], folders.temp, &reason)) {
      notBack.push_back(i);
      if (why.empty()) why = reason;
    }
  }
  if (notBack.empty()) {
    for (const fs::path& file : kept) fs::remove(file, ec);
    throw TableWriteError(WriteState::OldRestored,
                          failure + " The old " + (writes.size() == 1 ? "table was" : "tables were") +
                              " written back and read back: the phone holds its old " +
                              (writes.size() == 1 ? "table" : "tables") + ", nothing was changed.");
  }
  std::string message = failure;
  std::vector<fs::path> copies;
  for (size_t i : notBack) {
    const ImageId image = writes[i].image;
    if (!old[i]) {
      message += " " + TableName(image) + " was not on the phone before and may now be there in part.";
      continue;
    }
    const fs::path temp = KeptFile(folders.temp, image);
    const std::optional<fs::path> copy = Rescue(temp, folders.rescue, image);
    const fs::path named = copy ? *copy : temp;
    copies.push_back(named);
    message += " The old " + ShortName(image) + " could not be put back (" + why +
               "): the phone may hold it damaged or not at all. Its old bytes are kept in " +
               named.string() + "; write them back with \"orvandel-cli put " + CliWord(image) +
               " " + named.string() + "\" when the phone is back.";
  }
  throw TableWriteError(WriteState::NotRestored, message, copies);
}

}  // namespace orvandel
