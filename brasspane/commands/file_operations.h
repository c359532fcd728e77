// The single steps of the file commands: copying a local file, deleting phone folders and files,
// and setting a phone file's attributes (new phone folders: transfers/new_folder.h). The cached
// phone file list follows every change the phone accepted, and only those.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "p2k/phone.h"
#include "p2k/sinks.h"

namespace brasspane {

enum class LocalCopyResult { Copied, TargetExists, Failed };

// Copies the regular file `from` to `to`. The copy is made in a temporary file beside `to` and
// then put in place, so `to` is never left half written. Without `overwrite` an existing `to` is
// kept (TargetExists); with it, `to` is replaced, except when it is `from` itself (Failed).
// A folder is not copied (Failed). `error` receives the reason of a failure.
LocalCopyResult CopyLocalFile(const std::filesystem::path& from, const std::filesystem::path& to,
                              bool overwrite, std::string* error = nullptr);

// Deletes a phone file, or removes a phone folder. On success the entry leaves the cached list.
// The status bar is refreshed either way.
p2k::Status DeletePhoneEntry(p2k::PhoneLink& link, std::string_view path, bool folder,
                             p2k::StatusSink& status);

// Sets a phone file's attributes: the file is opened with `value` as its mode and closed. On
// success the cached entry gets the new attribute byte (the low byte of `value`).
p2k::Status SetPhoneAttributes(p2k::PhoneLink& link, std::string_view path, uint32_t value);

}  // namespace brasspane
