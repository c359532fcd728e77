// Access keys: an "&" before one letter of a caption, so that Alt and that letter reach the
// control. Captions come from language files, so the letters are chosen when the captions are
// set, per group of controls that show at the same time.
#pragma once

#include <QChar>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

namespace orvandel::gui {

// The caption as shown, without its access key ("&&" is a literal "&" and stays one).
QString WithoutMnemonic(const QString& text);

// Each text (without its access key) with "&" before a letter (or, failing that, a digit) that
// no other text of the list and none of `taken` uses. As many texts as can get a key get one;
// each prefers letters that begin a word, then its earlier letters. A text without a free
// letter gets none. With `sameTextSameKey`, equal texts (controls never shown together) share
// one key. Keys compare without regard to case; the keys given are added to `taken`.
QStringList AssignMnemonics(const QStringList& texts, QSet<QChar>& taken,
                            bool sameTextSameKey = false);

// Texts of one page, shown together with the texts every page shows.
struct PageTexts {
  QStringList texts;
  bool sameTextSameKey = false;  // equal texts of the page never show together
};
struct PagedKeys {
  QStringList always;
  std::vector<QStringList> pages;
};
// Keys for a window of pages: the texts of `always` (equal ones share a key: they never show
// together) get keys of their own, chosen so that the fewest texts of the pages go without one;
// then each page's texts get keys that `always` leaves free.
PagedKeys AssignPagedMnemonics(const QStringList& always, const std::vector<PageTexts>& pages);

}  // namespace orvandel::gui
