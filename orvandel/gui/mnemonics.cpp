#include "orvandel/gui/mnemonics.h"

#include <functional>
#include <map>
#include <vector>

namespace orvandel::gui {
namespace {

// The places of a text that may carry its key, in the order they are preferred: letters that
// begin a word, then other letters, then digits. "&&" is a literal ampersand, never a key.
std::vector<qsizetype> Candidates(const QString& text) {
  std::vector<qsizetype> starts, letters, digits;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      ++i;
      continue;
    }
    const bool wordStart = i == 0 || !text[i - 1].isLetterOrNumber();
    if (text[i].isLetter()) (wordStart ? starts : letters).push_back(i);
    else if (text[i].isDigit()) digits.push_back(i);
  }
  starts.insert(starts.end(), letters.begin(), letters.end());
  starts.insert(starts.end(), digits.begin(), digits.end());
  return starts;
}

}  // namespace

QString WithoutMnemonic(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '&') {
      out += "&&";
      ++i;
    }
  }
  return out;
}

QStringList AssignMnemonics(const QStringList& texts, QSet<QChar>& taken, bool sameTextSameKey) {
  QStringList bare;
  for (const QString& t : texts) bare << WithoutMnemonic(t);
  // Texts that share a key: each distinct text once when equal texts share one.
  std::vector<qsizetype> owner(static_cast<size_t>(bare.size()));
  std::vector<qsizetype> distinct;
  for (qsizetype i = 0; i < bare.size(); ++i) {
    owner[static_cast<size_t>(i)] = i;
    if (sameTextSameKey)
      for (qsizetype d : distinct)
        if (bare[d] == bare[i]) owner[static_cast<size_t>(i)] = d;
    if (owner[static_cast<size_t>(i)] == i) distinct.push_back(i);
  }
  // A matching of texts to free keys that gives as many texts as possible a key. Each text
  // takes the first free key of its preference; only when none is free does it take one from
  // another text that can move to a key of its own (so earlier texts keep their first choice
  // where that costs no other text its key).
  std::map<QChar, qsizetype> keyOwner;
  std::map<qsizetype, qsizetype> chosen;  // text -> place of its key
  std::function<bool(qsizetype, QSet<QChar>&)> seat = [&](qsizetype t, QSet<QChar>& seen) {
    const std::vector<qsizetype> places = Candidates(bare[t]);
    for (qsizetype place : places) {
      const QChar key = bare[t][place].toLower();
      if (taken.contains(key) || keyOwner.count(key) || seen.contains(key)) continue;
      keyOwner[key] = t;
      chosen[t] = place;
      return true;
    }
    for (qsizetype place : places) {
      const QChar key = bare[t][place].toLower();
      if (taken.contains(key) || seen.contains(key)) continue;
      seen.insert(key);
      const qsizetype other = keyOwner.at(key);
      keyOwner.erase(key);
      if (seat(other, seen)) {
        keyOwner[key] = t;
        chosen[t] = place;
        return true;
      }
      keyOwner[key] = other;
    }
    return false;
  };
  for (qsizetype t : distinct) {
    QSet<QChar> seen;
    seat(t, seen);
  }
  QStringList out;
  for (qsizetype i = 0; i < bare.size(); ++i) {
    const qsizetype from = owner[static_cast<size_t>(i)];
    auto it = chosen.find(from);
    if (it == chosen.end()) {
      out << bare[i];
      continue;
    }
    out << bare[i].left(it->second) + '&' + bare[i].mid(it->second);
  }
  for (const auto& [key, text] : keyOwner) taken.insert(key);
  return out;
}

PagedKeys AssignPagedMnemonics(const QStringList& always, const std::vector<PageTexts>& pages) {
  // How many texts of the pages (and of the rest of `always`) would go without a key if these
  // keys were the ones `always` holds.
  auto unkeyed = [&](const QSet<QChar>& fixed, qsizetype alwaysFrom) {
    int missing = 0;
    QSet<QChar> taken = fixed;
    const QStringList rest = always.mid(alwaysFrom);
    for (const QString& t : AssignMnemonics(rest, taken, true))
      if (!t.contains('&') && !Candidates(t).empty()) missing += 100;
    for (const PageTexts& page : pages) {
      QSet<QChar> pageTaken = taken;
      for (const QString& t : AssignMnemonics(page.texts, pageTaken, page.sameTextSameKey))
        if (!t.contains('&') && !Candidates(t).empty()) ++missing;
    }
    return missing;
  };
  // The keys of `always` one text at a time, each the preferred key that leaves the fewest
  // texts of the pages without one.
  QSet<QChar> fixed;
  std::map<QString, QChar> keyOf;
  for (qsizetype i = 0; i < always.size(); ++i) {
    const QString text = WithoutMnemonic(always[i]);
    if (keyOf.count(text)) continue;
    int best = -1;
    QChar bestKey;
    for (qsizetype place : Candidates(text)) {
      const QChar key = text[place].toLower();
      if (fixed.contains(key)) continue;
      QSet<QChar> trial = fixed;
      trial.insert(key);
      const int score = unkeyed(trial, i + 1);
      if (best < 0 || score < best) {
        best = score;
        bestKey = key;
      }
      if (score == 0) break;
    }
    if (best >= 0) {
      fixed.insert(bestKey);
      keyOf[text] = bestKey;
    }
  }
  PagedKeys out;
  for (const QString& original : always) {
    const QString text = WithoutMnemonic(original);
    auto it = keyOf.find(text);
    if (it == keyOf.end()) {
      out.always << text;
      continue;
    }
    qsizetype at = -1;
    for (qsizetype place : Candidates(text))
      if (text[place].toLower() == it->second) {
        at = place;
        break;
      }
    out.always << text.left(at) + '&' + text.mid(at);
  }
  for (const PageTexts& page : pages) {
    QSet<QChar> taken = fixed;
    out.pages.push_back(AssignMnemonics(page.texts, taken, page.sameTextSameKey));
  }
  return out;
}

}  // namespace orvandel::gui
