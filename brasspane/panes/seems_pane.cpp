/*
 * Builds the rows of the seems pane. FillSeemsPane turns each seem-list entry into a folder row,
 * and ListSeemRecords asks the phone for the records of one seem, one read per record. Both report
 * progress with one step per row added.
 */
#include "brasspane/panes/seems_pane.h"

#include "common/text.h"
#include "p2k/log.h"

namespace brasspane {

std::vector<PaneItem> FillSeemsPane(const SeemLists& lists, p2k::ProgressSink* progress) {
  const size_t count = lists.SeemCount();
  if (progress) {
    progress->SetRange(0, static_cast<int>(count + 1));
    progress->SetPosition(0);
  }
  std::vector<PaneItem> items;
  // reserve needs only the count, since each seem makes exactly one row.
  items.reserve(count);
  for (size_t n = 0; n < count; ++n) {
    PaneItem item;
    item.name = lists.SeemListEntry(n);
    item.sizeText = kSeemSizeText;
    item.isFolder = true;
    // The entry text read as hexadecimal selects the category description.
    item.column2 = lists.SeemCategory(common::ReadHexText(item.name));
    item.iconTemplate = kSeemIconTemplate;
    items.push_back(std::move(item));
    if (progress) progress->Step();
  }
  return items;
}

std::vector<PaneItem> ListSeemRecords(p2k::PhoneLink& link, std::string_view seemText) {
  std::vector<PaneItem> items{ParentItem()};
  p2k::ProgressSink& progress = link.Progress();
  progress.SetRange(0, kMaxSeemRecord + 1);
  progress.SetPosition(0);
  // Only the last eight characters count in ReadHexText; a longer text is no seem number.
  const uint32_t seem = common::ReadHexText(seemText);
  if (seemText.empty() || seemText.size() > 8 || seem > 0xFFFF) return items;

  std::vector<uint8_t> answer;
  for (int record = 1; record <= kMaxSeemRecord; ++record) {
    p2k::Status rc;
    {
      // The quiet scope covers only the read, and it ends before the status is checked.
      p2k::QuietScope quiet(link.Log());
      rc = link.P2kSeemRead(static_cast<uint16_t>(seem), static_cast<uint16_t>(record), 0, 0,
                            answer);
    }
    // The first failing read ends the list, so records after a gap are never tried.
    if (!rc.ok()) break;
    PaneItem item;
    item.name = SeemFileName(seem, static_cast<uint32_t>(record));
    // The first byte of the answer is not counted, e.g. a 17-byte answer shows as 16; an empty
    // answer shows as 0.
    item.size = answer.empty() ? 0 : answer.size() - 1;
    item.sizeText = std::to_string(item.size);
    item.iconTemplate = kSeemRecordIconTemplate;
    items.push_back(std::move(item));
    progress.Step();
  }
  return items;
}

}  // namespace brasspane
