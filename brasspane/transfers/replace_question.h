// The one question before a file of the person's is replaced, the same for every copy, move,
// drop and paste in every direction: it names both files with their sizes and dates and is
// answered Replace, Skip, Replace all, Skip all or Cancel. The window answers it with a dialog,
// the command-line program and the tests with a script; a command keeps the "all" answers for the
// rest of its items.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brasspane {

// A file as the question shows it.
struct FileFacts {
  std::string path;                  // a local path or a phone path ("/a/x.bin"), as bytes
  std::optional<uint64_t> size;      // nullopt: not known
  std::optional<int64_t> modified;   // seconds since 1970; phones keep no dates
};

struct ReplaceQuestion {
  FileFacts existing;  // what would be replaced
  FileFacts incoming;  // what would take its place
};

enum class ReplaceAnswer { Replace, Skip, ReplaceAll, SkipAll, Cancel };

using ReplaceAsker = std::function<ReplaceAnswer(const ReplaceQuestion&)>;

// The answers of one command over its items. Replace all and Skip all stand for the rest of the
// command without a further question; Cancel ends the command.
class ReplaceDecisions {
 public:
  enum class Decision { Replace, Skip, Cancel };
  explicit ReplaceDecisions(ReplaceAsker asker) : asker_(std::move(asker)) {}

  // Asks unless an earlier "all" answer (or Cancel) decides already.
  Decision Decide(const ReplaceQuestion& question);
  bool Cancelled() const { return cancelled_; }

 private:
  ReplaceAsker asker_;
  std::optional<Decision> standing_;
  bool cancelled_ = false;
};

// The facts of a local file, or nullopt when nothing is at the path (a link counts as there).
std::optional<FileFacts> LocalFacts(const std::filesystem::path& path);
FileFacts PhoneFacts(const std::string& phonePath, uint64_t size);

// "1000 bytes, 2026-12-12 20:21" (the date in local time; "no date" where the file has none).
std::string DescribeFacts(const FileFacts& facts);
// The question's text: which file exists, and both files' facts.
std::string ReplaceQuestionText(const ReplaceQuestion& question);

// A file of a folder copy that would replace a file of the same name.
struct TreeConflict {
  std::string relative;  // below the copied folder, parts joined with "/"
  ReplaceQuestion question;
};

// Asks about every conflict of a folder copy before the copy starts, in order. The paths the
// person agreed to replace, and whether the person cancelled the whole copy.
struct TreeReplacePlan {
  std::set<std::string> replace;
  bool cancelled = false;
};
TreeReplacePlan PlanTreeReplacements(const std::vector<TreeConflict>& conflicts,
                                     ReplaceDecisions& decisions);

}  // namespace brasspane
