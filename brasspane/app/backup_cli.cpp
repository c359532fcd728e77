#include "brasspane/app/backup_cli.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "brasspane/backup/backup.h"
#include "brasspane/seems/seem_lists.h"
#include "common/text.h"

namespace brasspane {
namespace {

using backup::Parts;

std::atomic<bool> gInterrupted{false};

void OnInterrupt(int) { gInterrupted = true; }

// Ctrl+C ends a run between two files or records, never in the middle of a write.
class InterruptScope {
 public:
  InterruptScope() {
    gInterrupted = false;
    previous_ = std::signal(SIGINT, OnInterrupt);
  }
  ~InterruptScope() { std::signal(SIGINT, previous_); }

 private:
  void (*previous_)(int) = nullptr;
};

bool Has(const std::vector<std::string>& flags, const char* flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// Progress on stderr: a line that keeps its place on a terminal; failures and steps as lines.
class CliObserver final : public backup::RunObserver {
 public:
  CliObserver(std::ostream& err, bool terminal, bool echoNotes)
      : err_(err), terminal_(terminal), echoNotes_(echoNotes) {}
  void Progress(uint64_t done, uint64_t total, const std::string& current) override {
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const int percent = total ? static_cast<int>(100.0 * done / total) : 100;
    std::string name = backup::DisplayText(current);
    if (name.size() > 50) name = "..." + name.substr(name.size() - 47);
    std::fprintf(stderr, "\r%3d%%  %-56s", std::min(percent, 100), name.c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  void Note(const std::string& line) override {
    Clear();
    if (echoNotes_) err_ << line << "\n";
  }
  bool Cancelled() override { return gInterrupted.load(); }
  void Clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r%64s\r", "");
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  std::ostream& err_;
  bool terminal_;
  bool echoNotes_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

Parts PartsOf(const std::vector<std::string>& flags) {
  if (Has(flags, "--files")) return Parts::Files;
  if (Has(flags, "--seems")) return Parts::Seems;
  return Parts::All;
}

int Backup(const std::string& dir, const std::vector<std::string>& flags, BackupCliContext& c) {
  backup::BackupOptions options;
  options.allSeems = Has(flags, "--all-seems");
  if (!options.allSeems) {
    SeemLists lists;
    if (lists.LoadSeemList(c.home) != 0) {
      c.err << "brasspane-cli: no " << kSeemListFileName << " in " << c.home.string()
            << "; give --all-seems to read every seem\n";
      return 1;
    }
    for (size_t i = 0; i < lists.SeemCount(); ++i) {
      const std::string text = lists.SeemListEntry(i);
      const uint32_t seem = common::ReadHexText(text.substr(0, 8));
      if (!text.empty() && seem <= 0x02FF &&
          std::find(options.seems.begin(), options.seems.end(), seem) == options.seems.end())
        options.seems.push_back(static_cast<uint16_t>(seem));
    }
  }
  InterruptScope interrupt;
  CliObserver observer(c.err, c.terminal, true);
  const backup::Summary s = backup::RunBackup(c.link, dir, options, observer);
  observer.Clear();
  if (s.complete) {
    c.out << "backup complete: " << s.Text() << "\n";
    return 0;
  }
  c.err << "brasspane-cli: backup " << (s.cancelled ? "cancelled" : "incomplete") << " ("
        << s.Text() << "); " << dir
        << (s.files || s.records ? " holds no manifest: run the same command again to resume\n"
                                 : " is not a backup\n");
  return 1;
}

int Compare(const std::string& dir, const std::vector<std::string>& flags, BackupCliContext& c) {
  InterruptScope interrupt;
  CliObserver observer(c.err, c.terminal, true);
  const backup::Comparison cmp = backup::RunCompare(c.link, dir, PartsOf(flags), observer);
  observer.Clear();
  for (const auto& d : cmp.differences) c.out << d.Text() << "\n";
  if (!cmp.summary.complete) {
    c.err << "brasspane-cli: the phone could not be compared whole with " << dir << " ("
          << cmp.summary.Text() << ")\n";
    return 1;
  }
  size_t counted = 0;
  for (const auto& d : cmp.differences) counted += d.Counts() ? 1 : 0;
  if (cmp.Equal()) c.out << "equal: " << cmp.summary.Text() << "\n";
  else c.out << counted << " differences: " << cmp.summary.Text() << "\n";
  return cmp.Equal() ? 0 : 1;
}

int Restore(const std::string& dir, const std::vector<std::string>& flags, BackupCliContext& c) {
  InterruptScope interrupt;
  CliObserver observer(c.err, c.terminal, true);
  const backup::Comparison cmp = backup::RunCompare(c.link, dir, PartsOf(flags), observer);
  observer.Clear();
  const backup::RestorePlan plan = backup::PlanRestore(c.link, cmp, Has(flags, "--force"));
  if (!plan.refusal.empty()) {
    c.err << "brasspane-cli: not restored: " << plan.refusal << "\n";
    return 1;
  }
  for (const auto& line : plan.Lines()) c.out << line << "\n";
  if (plan.steps.empty()) {
    c.out << "nothing to put back\n";
    return 0;
  }
  if (Has(flags, "--dry-run")) {
    c.out << plan.steps.size() << " steps, " << plan.bytesToWrite
          << " bytes to write (dry run: nothing changed)\n";
    return 0;
  }
  CliObserver runObserver(c.err, c.terminal, true);
  const backup::Summary s = backup::RunRestore(c.link, dir, cmp, plan, runObserver);
  runObserver.Clear();
  if (s.complete) {
    c.out << "restore complete: " << s.Text() << "\n";
    return 0;
  }
  c.err << "brasspane-cli: restore " << (s.cancelled ? "cancelled" : "incomplete") << " ("
        << s.Text() << "); the lines above tell what was not put back\n";
  return 1;
}

}  // namespace

std::string TakeBackupFlags(const std::string& command, std::vector<std::string>& args,
                            std::vector<std::string>& flags) {
  std::vector<std::string> allowed;
  if (command == "backup") allowed = {"--all-seems"};
  else if (command == "compare") allowed = {"--files", "--seems"};
  else allowed = {"--dry-run", "--files", "--seems", "--force"};
  for (auto it = args.begin(); it != args.end();) {
    if (std::find(allowed.begin(), allowed.end(), *it) != allowed.end()) {
      flags.push_back(*it);
      it = args.erase(it);
    } else {
      ++it;
    }
  }
  if (Has(flags, "--files") && Has(flags, "--seems")) return "give --files or --seems, not both";
  return {};
}

int RunBackupCommand(const std::string& command, const std::string& dir,
                     const std::vector<std::string>& flags, BackupCliContext& context) {
  // The run shows its own progress over all files, not one per file.
  context.link.SetProgress(nullptr);
  if (command == "backup") return Backup(dir, flags, context);
  if (command == "compare") return Compare(dir, flags, context);
  return Restore(dir, flags, context);
}

}  // namespace brasspane
