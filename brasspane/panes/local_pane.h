// Rows of a local folder.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brasspane/panes/pane_item.h"

namespace brasspane {

// Every entry of the folder except "." (".." is listed, except in "/"), unsorted: name; size as
// the decimal of its low 32 bits or "< DIR >" for a folder; the last-write time as the system's
// short date and " hh:mm" in local time. Entries are not followed into: a symbolic link shows what
// it points to, and a dangling one shows as a file of size 0. nullopt (and `error`) when the
// folder cannot be read.
std::optional<std::vector<PaneItem>> FillLocalPane(const std::filesystem::path& folder,
                                                   std::string* error = nullptr);

// The date and time of column 2: strftime "%x" under the current locale, then " hh:mm".
std::string LocalDateTimeText(std::time_t when);

}  // namespace brasspane
