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

// Deletes a phone file, or removes a phone folder, and checks the phone's listing afterwards:
// Ok only when the phone no longer lists the file, or anything below the folder. A folder that
// holds files other than the placeholder is removed only `withContents`; otherwise kNotEmpty
// and nothing is sent. A phone lists files, not folders: whether a folder it lists nothing in
// is there at all is told by making (and deleting) a probe file in it; kNotFound when it is
// not. Entries the phone no longer lists leave the cached list. The status bar is refreshed
// when `refreshStatus`.
p2k::Status DeletePhoneEntry(p2k::PhoneLink& link, std::string_view path, bool folder,
                             p2k::StatusSink& status, bool withContents = true,
                             bool refreshStatus = true);

// Sets a phone file's attributes: the file is opened with `value` as its mode and closed, and
// the phone's entry must show the new attribute byte afterwards. A file the phone does not list
// is kNotFound (an open would create it). On success the cached entry gets the new attribute
// byte (the low byte of `value`).
p2k::Status SetPhoneAttributes(p2k::PhoneLink& link, std::string_view path, uint32_t value);

}  // namespace brasspane
