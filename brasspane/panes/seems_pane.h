// Rows of the seems pane: the seems of "Seem.lst" as folders, and the records of one seem.
#pragma once

#include <string_view>
#include <vector>

#include "brasspane/panes/pane_item.h"
#include "brasspane/seems/seem_lists.h"
#include "p2k/phone.h"
#include "p2k/sinks.h"

namespace brasspane {

inline constexpr int kMaxSeemRecord = 255;

// One row per entry of the seem list, in list order: the entry text, "< SEEM >", and the
// description the categories give for the entry's hexadecimal value. The progress runs from 0 to
// count + 1, one step per seem.
std::vector<PaneItem> FillSeemsPane(const SeemLists& lists, p2k::ProgressSink* progress = nullptr);

// The records of the seem named by `seemText` (hexadecimal): ".." first, then records 1, 2, ...
// up to 255, each read whole under the quiet flag until the first read that fails. A record row
// is named SeemFileName(seem, record), shows the record length and uses the "_.seem" icon. The
// progress (the link's) runs from 0 to 256, one step per record. A text whose value does not fit
// a seem number (above 0xFFFF) gives ".." alone.
std::vector<PaneItem> ListSeemRecords(p2k::PhoneLink& link, std::string_view seemText);

}  // namespace brasspane
