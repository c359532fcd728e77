/*
 * Turns replace questions into decisions for a whole command, gathers the facts each question
 * shows about a local or phone file, and formats those facts as text. ReplaceDecisions keeps a
 * standing answer after Replace all or Skip all, and a flag after Cancel, so later calls return
 * without asking. PlanTreeReplacements runs a folder copy's conflicts through one such object.
 */
#include "brasspane/transfers/replace_question.h"

#include <sys/stat.h>

#include <ctime>

namespace brasspane {

ReplaceDecisions::Decision ReplaceDecisions::Decide(const ReplaceQuestion& question) {
  // Once cancelled, every later question is answered Cancel without asking.
  if (cancelled_) return Decision::Cancel;
  if (standing_) return *standing_;
  // With no asker, each question is answered Skip, so the existing file is kept.
  const ReplaceAnswer answer = asker_ ? asker_(question) : ReplaceAnswer::Skip;
  switch (answer) {
    case ReplaceAnswer::Replace: return Decision::Replace;
    case ReplaceAnswer::Skip: return Decision::Skip;
    case ReplaceAnswer::ReplaceAll: standing_ = Decision::Replace; return Decision::Replace;
    case ReplaceAnswer::SkipAll: standing_ = Decision::Skip; return Decision::Skip;
    case ReplaceAnswer::Cancel: break;
  }
  // Only Cancel reaches this point, and it holds for the rest of the command.
  cancelled_ = true;
  return Decision::Cancel;
}

std::optional<FileFacts> LocalFacts(const std::filesystem::path& path) {
  struct stat st {};
  // lstat fails only when nothing is at the path; a link whose target is missing still counts, and
  // keeps the link's own facts because the stat below fails.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0) st = target;  // a link is written through
  }
  FileFacts facts;
  facts.path = path.string();
  // A folder gets no size, so DescribeFacts shows it as size not known.
  if (!S_ISDIR(st.st_mode)) facts.size = static_cast<uint64_t>(st.st_size);
  facts.modified = static_cast<int64_t>(st.st_mtime);
  return facts;
}

FileFacts PhoneFacts(const std::string& phonePath, uint64_t size) {
  return FileFacts{phonePath, size, std::nullopt};
}

std::string DescribeFacts(const FileFacts& facts) {
  // Example: size 1 gives "1 byte", size 1000 gives "1000 bytes", and no size gives "size not
  // known".
  std::string text = facts.size ? std::to_string(*facts.size) + (*facts.size == 1 ? " byte" : " bytes")
                                : std::string("size not known");
  if (facts.modified) {
    const time_t t = static_cast<time_t>(*facts.modified);
    struct tm local {};
    char date[32] = {};
    // If the time cannot be converted or formatted, the text ends with the size and shows no date
    // part.
    if (::localtime_r(&t, &local) && std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local))
      text += std::string(", ") + date;
  } else {
    text += ", no date";
  }
  return text;
}

std::string ReplaceQuestionText(const ReplaceQuestion& q) {
  return q.existing.path + " exists already.\n\nReplace\n  " + q.existing.path + "\n  (" +
         DescribeFacts(q.existing) + ")\nwith\n  " + q.incoming.path + "\n  (" +
         DescribeFacts(q.incoming) + ")?";
}

TreeReplacePlan PlanTreeReplacements(const std::vector<TreeConflict>& conflicts,
                                     ReplaceDecisions& decisions) {
  TreeReplacePlan plan;
  for (const TreeConflict& c : conflicts) {
    const auto decision = decisions.Decide(c.question);
    if (decision == ReplaceDecisions::Decision::Cancel) {
      plan.cancelled = true;
      // A cancel empties the plan so nothing is replaced, and no further conflicts are asked
      // about.
      plan.replace.clear();
      break;
    }
    // A set, so a relative path listed twice is replaced once.
    if (decision == ReplaceDecisions::Decision::Replace) plan.replace.insert(c.relative);
  }
  return plan;
}

}  // namespace brasspane
