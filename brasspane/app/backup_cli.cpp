/*
 * Runs the backup, verify, compare and restore commands of brasspane-cli, and the snapshot taken
 * before a package. Each hands the phone link, a folder and a CliObserver to the backup library,
 * then turns the returned Summary or Comparison into stdout lines, stderr reasons and an exit
 * status. Every run first sets up an InterruptScope, so a Ctrl+C only raises the flag that the
 * observer's Cancelled reports. Every run clears the observer's progress line before printing
 * results. The link's own progress sink is switched off during these runs because the observer
 * draws progress over the whole run.
 */
#include "brasspane/app/backup_cli.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "brasspane/backup/backup.h"
#include "brasspane/backup/backup_folder.h"
#include "brasspane/backup/snapshot.h"
#include "brasspane/seems/seem_lists.h"

namespace brasspane {
namespace fs = std::filesystem;

namespace {

using backup::Parts;

// Exit statuses of compare.
constexpr int kEqual = 0, kDifferent = 1, kNotCompared = 2;

// Set by OnInterrupt and read through CliObserver::Cancelled; InterruptScope clears it whenever a
// run begins.
std::atomic<bool> gInterrupted{false};

// The first Ctrl+C asks the run to end between two files or records; a phone that has gone
// silent may hold that up for its whole answer time, so a second Ctrl+C ends the program at once
// (what a backup has stored stays resumable; a restore has kept what it takes off first).
void OnInterrupt(int) {
  gInterrupted = true;
  // Only write() is used here, not stdio or streams, because this runs inside a signal handler;
  // sizeof minus one leaves out the closing zero.
  static const char kSaid[] =
      "\nbrasspane-cli: stopping after the file at hand; press Ctrl+C again to stop at once\n";
  (void)!write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
  // Puts back the default action, so the next SIGINT ends the process instead of coming here
  // again.
  std::signal(SIGINT, SIG_DFL);
}

// Ctrl+C ends a run between two files or records, never in the middle of a write.
class InterruptScope {
 public:
  InterruptScope() {
    // Clearing the flag keeps a Ctrl+C that arrived during an earlier run in this process from
    // cancelling the new one.
    gInterrupted = false;
    previous_ = std::signal(SIGINT, OnInterrupt);
  }
  // Restores whatever handler was installed before, even after OnInterrupt has switched SIGINT to
  // SIG_DFL.
  ~InterruptScope() { std::signal(SIGINT, previous_); }

 private:
  void (*previous_)(int) = nullptr;
};

// Progress on stderr: a line that keeps its place on a terminal; failures and steps as lines.
class CliObserver final : public backup::RunObserver {
 public:
  CliObserver(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}
  ~CliObserver() override { Clear(); }
  void Progress(uint64_t done, uint64_t total, const std::string& current) override {
    // Nothing is drawn when stderr is not a terminal, so redirected output holds only the Note
    // lines and the results.
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    // Redraws at most once every 100 milliseconds, however often the library reports.
    if (now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    // A zero total shows 100%, and the min below keeps a done count past the total at 100; for
    // example, 3 of 8 gives 37 after truncation.
    const int percent = total ? static_cast<int>(100.0 * static_cast<double>(done) /
                                                 static_cast<double>(total))
                              : 100;
    std::string name = backup::DisplayText(current);
    // Long names keep their end: a 60-character name becomes "..." plus its last 47 characters, 50
    // in all.
    if (name.size() > 50) name = "..." + name.substr(name.size() - 47);
    // The leading "\r" returns to column one so each call overwrites the last; the line is 62
    // characters wide, within the 64 spaces Clear writes over it.
    std::fprintf(stderr, "\r%3d%%  %-56s", std::min(percent, 100), name.c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  void Note(const std::string& line) override {
    // Erases the progress line first, so the note starts at column one and is not run into it.
    Clear();
    err_ << Printable(line) << "\n";
  }
  bool Cancelled() override { return gInterrupted.load(); }
  // Called before results are printed and again from the destructor; it does nothing when no
  // progress line is on screen.
  void Clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r%64s\r", "");
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  std::ostream& err_;
  bool terminal_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// Descriptor 2 is stderr; progress lines are drawn only when it is a terminal.
bool Terminal() { return ::isatty(2) == 1; }

Parts PartsOf(const CliArgs& a) {
  // Without either flag, files and seems are both taken; CheckParts has already refused the two
  // flags together.
  if (a.Has("--files")) return Parts::Files;
  if (a.Has("--seems")) return Parts::Seems;
  return Parts::All;
}

// Runs before the phone is attached: nullopt lets the command go on, and the thrown CliUsageError
// ends it with exit status 2.
std::optional<int> CheckParts(CliContext&, const CliArgs& a) {
  if (a.Has("--files") && a.Has("--seems")) throw CliUsageError{"give --files or --seems, not both"};
  return std::nullopt;
}

int Backup(CliContext& c, const CliArgs& a) {
  const std::string dir = a.At(0);
  backup::BackupOptions options;
  // With the flag, only the seems named in the program folder's seem list are backed up; a list
  // that does not load ends the command with status 1 before anything is backed up.
  if (a.Has("--seems-from-list")) {
    SeemLists lists;
    if (lists.LoadSeemList(c.home) != 0) {
      c.err << "brasspane-cli: no " << kSeemListFileName << " in " << c.home.string()
            << "; without --seems-from-list every seem is kept\n";
      return 1;
    }
    std::vector<std::string> entries;
    for (size_t i = 0; i < lists.SeemCount(); ++i) entries.push_back(lists.SeemListEntry(i));
    options.seems = backup::SeemNumbers(entries);
  }
  c.Link().SetProgress(nullptr);  // the run shows its own progress over all files
  InterruptScope interrupt;
  CliObserver observer(c.err, Terminal());
  const backup::Summary s = backup::RunBackup(c.Link(), dir, options, observer);
  observer.Clear();
  // A refusal is printed alone with status 1; no "not kept" or seems lines follow it.
  if (!s.refusal.empty()) {
    c.err << "brasspane-cli: not backed up: " << Printable(s.refusal) << "\n";
    return 1;
  }
  // The "not kept" lines and the seems line come before the completeness test, so an incomplete
  // run prints them too.
  for (const auto& line : s.left) c.out << "not kept: " << Printable(line) << "\n";
  c.out << "seems: " << s.SeemsText() << "\n";
  if (s.complete) {
    c.out << "backup complete: " << s.Text() << "\n";
    return 0;
  }
  // An incomplete run leaves DIR without a manifest; the resume hint is given only when DIR holds
  // the journal file.
  std::string error;
  auto folder = backup::BackupFolder::Open(dir, false, &error);
  const bool resumable =
      folder && folder->Look(backup::kJournalName).kind == backup::BackupFolder::Kind::kFile;
  c.err << "brasspane-cli: backup " << (s.cancelled ? "cancelled" : "incomplete") << " ("
        << s.Text() << "); " << dir << " holds no manifest"
        << (resumable ? ": run the same command again to resume\n" : "\n");
  return 1;
}

int Verify(CliContext& c, const CliArgs& a) {
  InterruptScope interrupt;
  CliObserver observer(c.err, Terminal());
  std::vector<std::string> problems;
  const backup::Summary s = backup::VerifyBackup(a.At(0), problems, observer);
  observer.Clear();
  // Problems found are listed on stdout whether or not the backup turns out sound.
  for (const auto& p : problems) c.out << Printable(p) << "\n";
  if (s.complete) {
    c.out << "backup sound: " << s.Text() << "\n";
    return 0;
  }
  c.err << "brasspane-cli: " << a.At(0) << " is " << (s.cancelled ? "not checked whole" : "damaged")
        << " (" << s.Text() << ")\n";
  return 1;
}

int Compare(CliContext& c, const CliArgs& a) {
  const std::string dir = a.At(0);
  c.Link().SetProgress(nullptr);
  InterruptScope interrupt;
  CliObserver observer(c.err, Terminal());
  const backup::Comparison cmp = backup::RunCompare(c.Link(), dir, PartsOf(a), observer);
  observer.Clear();
  // A refusal, or a comparison that could not cover everything, gives status 2 (kNotCompared), so
  // a script can tell it apart from 1, which means different.
  if (!cmp.summary.refusal.empty()) {
    c.err << "brasspane-cli: not compared: " << Printable(cmp.summary.refusal) << "\n";
    return kNotCompared;
  }
  for (const auto& d : cmp.differences) c.out << Printable(d.Text()) << "\n";
  if (!cmp.summary.complete) {
    c.err << "brasspane-cli: the phone could not be compared whole with " << dir << " ("
          << cmp.summary.Text() << ")\n";
    return kNotCompared;
  }
  // Only differences whose Counts() is true are counted, so the number printed can be smaller than
  // the lines listed above it.
  size_t counted = 0;
  for (const auto& d : cmp.differences) counted += d.Counts() ? 1 : 0;
  if (cmp.Equal()) {
    c.out << "equal: " << cmp.summary.Text() << "\n";
    return kEqual;
  }
  c.out << counted << (counted == 1 ? " difference: " : " differences: ") << cmp.summary.Text()
        << "\n";
  return kDifferent;
}

int Restore(CliContext& c, const CliArgs& a) {
  const std::string dir = a.At(0);
  c.Link().SetProgress(nullptr);
  InterruptScope interrupt;
  CliObserver observer(c.err, Terminal());
  // The restore plan is built from a fresh comparison of the phone with DIR; --force is passed on
  // to PlanRestore.
  const backup::Comparison cmp = backup::RunCompare(c.Link(), dir, PartsOf(a), observer);
  observer.Clear();
  const backup::RestorePlan plan = backup::PlanRestore(c.Link(), dir, cmp, a.Has("--force"));
  if (!plan.refusal.empty()) {
    c.err << "brasspane-cli: not restored: " << Printable(plan.refusal) << "\n";
    return 1;
  }
  for (const auto& line : plan.Lines()) c.out << Printable(line) << "\n";
  const size_t left = plan.LeftCounting();
  const std::string remain = std::to_string(left) + (left == 1 ? " difference" : " differences") +
                             " cannot be put back (the \"left\" lines say why)";
  // With no steps, the status is 0 only when nothing is left over; otherwise it is 1, with the
  // count of differences that cannot be put back.
  if (plan.steps.empty()) {
    if (left == 0) {
      c.out << "nothing to put back\n";
      return 0;
    }
    c.err << "brasspane-cli: nothing restored: " << remain << "\n";
    return 1;
  }
  // A dry run prints the step count and bytes and changes nothing, but still returns 1 when
  // differences would remain.
  if (a.Has("--dry-run")) {
    c.out << plan.steps.size() << " steps, " << plan.bytesToWrite
          << " bytes to write (dry run: nothing changed)\n";
    if (left == 0) return 0;
    c.err << "brasspane-cli: after the restore, " << remain << "\n";
    return 1;
  }
  // One InterruptScope covers both the comparison and the restore, so a Ctrl+C during the
  // comparison still reads as cancelled to this observer.
  CliObserver runObserver(c.err, Terminal());
  const backup::Summary s = backup::RunRestore(c.Link(), dir, cmp, plan, runObserver);
  runObserver.Clear();
  if (s.complete) {
    c.out << "restore complete: " << s.Text() << "\n";
    return 0;
  }
  c.err << "brasspane-cli: restore " << (s.cancelled ? "cancelled" : "incomplete") << " ("
        << s.Text() << ")";
  if (!s.failures.empty()) c.err << "; the lines above tell what was not put back";
  if (!s.left.empty()) c.err << "; " << remain;
  c.err << "\n";
  return 1;
}

}  // namespace

bool SnapshotBeforePackage(CliContext& c, const fs::path& package,
                           const std::vector<std::string>& scope,
                           const std::vector<std::pair<uint16_t, uint16_t>>& records) {
  InterruptScope interrupt;
  CliObserver observer(c.err, Terminal());
  // Saves the link's current sink and puts it back afterwards, so the caller's terminal progress
  // resumes for the package steps; during the snapshot only the observer draws progress.
  p2k::ProgressSink* before = &c.Link().Progress();
  c.Link().SetProgress(nullptr);
  const backup::SnapshotResult r =
      backup::TakeSnapshot(c.Link(), backup::SnapshotsFolder(), package, scope, records, observer);
  c.Link().SetProgress(before);
  observer.Clear();
  // The refusal text is preferred to the summary when both exist; false tells the caller the
  // package must not run.
  if (!r.summary.complete) {
    c.err << "brasspane-cli: no step was run: what the package changes could not be kept in a "
             "snapshot ("
          << Printable(r.summary.refusal.empty() ? r.summary.Text() : r.summary.refusal) << ")\n";
    return false;
  }
  // Anything the snapshot could not keep is warned about, but the snapshot still counts as taken
  // and true is returned.
  for (const auto& line : r.summary.left)
    c.err << "brasspane-cli: the snapshot cannot keep " << Printable(line) << "\n";
  c.out << "snapshot: " << r.dir.string() << "\n";
  return true;
}

// Each entry gives the name, the argument synopsis, the help text, the least and most positional
// arguments, the accepted flags, a check run before the phone is attached, and the handler. The
// trailing false on verify matches its help: it runs without the phone.
std::vector<CliCommand> BackupCliCommands() {
  return {
      {"backup", "DIR [--seems-from-list]",
       "back the whole phone up into DIR: every file, and every record of every seem "
       "0001-02FE (--seems-from-list: only the seems of Seem.lst); run it again to resume",
       1, 1, {"--seems-from-list", "--all-seems"}, {}, Backup},
      {"verify", "DIR",
       "check the backup in DIR without the phone: its manifest and every stored copy (exit "
       "status 0: sound, 1: damaged)",
       1, 1, {}, {}, Verify, false},
      {"compare", "DIR [--files|--seems]",
       "what changed on the phone since the backup in DIR (exit status 0: equal, 1: different, "
       "2: could not compare)",
       1, 1, {"--files", "--seems"}, CheckParts, Compare},
      {"restore", "DIR [--dry-run] [--files|--seems] [--force]",
       "put back what changed (a package snapshot undoes its package); --dry-run only shows "
       "the plan, --force restores onto a phone of another model; exit status 0 only when the "
       "phone then holds what DIR holds",
       1, 1, {"--dry-run", "--files", "--seems", "--force"}, CheckParts, Restore},
  };
}

}  // namespace brasspane
