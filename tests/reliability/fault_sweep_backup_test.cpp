// Fault sweeps of a whole-phone backup and of a restore. Each runs once on a healthy phone, which
// counts its exchanges; then, for every exchange, once with each way an exchange can fail there
// (the phone goes away, no answer, refused, malformed, short). Every case must end within the
// wait limits, and
//   - a backup is complete (its manifest written) only when it holds what the healthy run's
//     backup holds; otherwise it has no manifest and says why, and the phone is untouched;
//   - a restore that claims success left the phone as the healthy run did; one that does not
//     says so, and whatever it took off the phone is still there, or written back, or kept in
//     the backup folder; files outside its plan are as they were.
#include <gtest/gtest.h>

#include <iostream>
#include <set>

#include "brasspane/backup/backup.h"
#include "common/files.h"
#include "tests/reliability/sweep_support.h"
#include "tests/support/phone_rig.h"

namespace reliability {
namespace {

using brasspane::backup::Comparison;
using brasspane::backup::Manifest;
using brasspane::backup::Parts;
using brasspane::backup::RestorePlan;
using brasspane::backup::Summary;
using p2k::virt::FaultKind;
using testsupport::Pattern;

constexpr FaultKind kKinds[] = {FaultKind::Unplug, FaultKind::NoAnswer, FaultKind::Refused,
                                FaultKind::Malformed, FaultKind::Short};
constexpr int64_t kExchangeLimitMs = 40000 + 20;

class Notes final : public brasspane::backup::RunObserver {
 public:
  void Note(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

void Put(const fs::path& root, const std::string& key, const std::vector<uint8_t>& bytes) {
  fs::create_directories((root / key).parent_path());
  ASSERT_TRUE(common::WriteFileAtomically(root / key, bytes));
}

// The phone as it was backed up.
void PreparePhone(const fs::path& root, const std::string& framing) {
  const fs::path phone = testsupport::MakePhone(root, framing);
  Put(phone, "volumes/a/d/f.bin", Pattern(2500, 3));
  Put(phone, "volumes/a/d/same.bin", Pattern(700, 4));
  Put(phone, "volumes/a/e/gone.txt", Pattern(10, 6));
  Put(phone, "volumes/a/keep.txt", Pattern(4, 9));
  Put(phone, "volumes/b/card.bin", Pattern(100, 10));
  Put(phone, "seems/0032_0001.seem", Pattern(24, 11));
  Put(phone, "seems/0032_0002.seem", Pattern(10, 12));
  ASSERT_TRUE(common::WriteFileAtomically(phone / "attributes.lst",
                                          std::string_view("0001 07 /a/keep.txt\n")));
}

struct CaseRun {
  Summary summary;
  std::vector<std::string> notes;
  Snapshot phone, backup;
  int64_t elapsedMs = 0;
  uint64_t exchangesStarted = 0, exchangesAnswered = 0;
};

using Body = std::function<Summary(testsupport::PhoneRig&, const fs::path& root, Notes&)>;

CaseRun RunCase(const fs::path& templ, const fs::path& root, const Body& body,
                const p2k::virt::Faults* fault) {
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::copy(templ, root, fs::copy_options::recursive);
  CaseRun run;
  {
    testsupport::PhoneRig rig(root / "phone");
    rig.Attach();
    const uint64_t base = rig.phone->ExchangeCount();
    const uint64_t started = rig.transport.ExchangeCount();
    if (fault) {
      p2k::virt::Faults f = *fault;
      f.at += static_cast<int64_t>(base);
      rig.phone->SetFaults(f);
    }
    Notes notes;
    const int64_t t0 = rig.clock.NowMs();
    run.summary = body(rig, root, notes);
    run.elapsedMs = rig.clock.NowMs() - t0;
    run.notes = notes.lines;
    run.exchangesStarted = rig.transport.ExchangeCount() - started;
    run.exchangesAnswered = rig.phone->ExchangeCount() - base;
  }
  run.phone = TakeSnapshot(root / "phone");
  run.backup = TakeSnapshot(root / "backup");
  return run;
}

// A backup folder's content with the manifest's date left out.
Snapshot WithoutDate(Snapshot s) {
  auto it = s.find("manifest.txt");
  if (it == s.end()) return s;
  std::string text(it->second.begin(), it->second.end());
  const size_t date = text.find("\ndate ");
  if (date != std::string::npos) text.erase(date, text.find('\n', date + 1) - date);
  it->second.assign(text.begin(), text.end());
  return s;
}

// Runs `body` healthy, then with every fault at every exchange, and hands each case to `check`.
void Sweep(const std::string& what, const fs::path& templ, const fs::path& work, const Body& body,
           const std::function<void(const CaseRun& clean, const CaseRun& run)>& check) {
  CaseRun clean;
  {
    Watchdog dog(std::chrono::seconds(30), what + " (healthy run)");
    clean = RunCase(templ, work, body, nullptr);
  }
  ASSERT_TRUE(clean.summary.complete) << what << ": the healthy run failed: "
                                      << (clean.notes.empty() ? "" : clean.notes[0]);
  const uint64_t n = clean.exchangesAnswered;
  ASSERT_GT(n, 0u);
  for (FaultKind kind : kKinds) {
    for (uint64_t i = 0; i < n; ++i) {
      const std::string name = what + ": fault " + std::to_string(static_cast<int>(kind)) +
                               " at exchange " + std::to_string(i);
      SCOPED_TRACE(name);
      p2k::virt::Faults fault;
      fault.at = static_cast<int64_t>(i);
      fault.atKind = kind;
      CaseRun run;
      {
        Watchdog dog(std::chrono::seconds(30), name);
        run = RunCase(templ, work, body, &fault);
      }
      EXPECT_LE(run.elapsedMs, static_cast<int64_t>(run.exchangesStarted) * kExchangeLimitMs + 100);
      if (!run.summary.complete) {
        EXPECT_FALSE(run.summary.failures.empty()) << "not complete, and nothing says why";
      }
      check(clean, run);
      if (::testing::Test::HasFailure()) {
        for (const auto& l : run.notes) std::cerr << "    note: " << l << "\n";
        return;
      }
    }
  }
  std::cout << "[sweep] " << what << ": " << n << " exchanges, " << n * std::size(kKinds)
            << " cases\n";
}

class BackupSweep : public ::testing::TestWithParam<const char*> {};

TEST_P(BackupSweep, ABackupIsCompleteOnlyWhenItHoldsThePhone) {
  const std::string framing = GetParam();
  ScratchDir dir("sweep-backup");
  const fs::path templ = dir / "template";
  PreparePhone(templ, framing);
  if (HasFatalFailure()) return;
  const Snapshot startPhone = TakeSnapshot(templ / "phone");
  Sweep(
      "backup (" + framing + ")", templ, dir / "case",
      [](testsupport::PhoneRig& rig, const fs::path& root, Notes& notes) {
        brasspane::backup::BackupOptions options;
        options.seems = std::vector<uint16_t>{0x0032, 0x0117};
        return brasspane::backup::RunBackup(rig.link, root / "backup", options, notes);
      },
      [&](const CaseRun& clean, const CaseRun& run) {
        EXPECT_EQ(run.phone, startPhone) << "a backup changed the phone";
        if (run.summary.complete) {
          EXPECT_EQ(WithoutDate(run.backup), WithoutDate(clean.backup))
              << "a backup claims to be complete and holds other things than the healthy one";
        } else {
          EXPECT_EQ(run.backup.count("manifest.txt"), 0u) << "an incomplete backup has a manifest";
        }
      });
}

TEST_P(BackupSweep, ARestoreLosesNothingThatWasOnThePhone) {
  const std::string framing = GetParam();
  ScratchDir dir("sweep-restore");
  const fs::path templ = dir / "template";
  PreparePhone(templ, framing);
  if (HasFatalFailure()) return;
  {
    // The backup, then the phone changes: a new file, a replaced one, a deleted folder, another
    // attribute word and another seem record.
    testsupport::PhoneRig rig(templ / "phone");
    rig.Attach();
    Notes notes;
    brasspane::backup::BackupOptions options;
    options.seems = std::vector<uint16_t>{0x0032};
    ASSERT_TRUE(brasspane::backup::RunBackup(rig.link, templ / "backup", options, notes).complete);
  }
  const fs::path phone = templ / "phone";
  Put(phone, "volumes/a/new/skin.bin", Pattern(1500, 20));
  Put(phone, "volumes/a/d/f.bin", Pattern(2000, 21));
  fs::remove_all(phone / "volumes/a/e");
  Put(phone, "seems/0032_0002.seem", Pattern(10, 22));
  ASSERT_TRUE(common::WriteFileAtomically(
      phone / "attributes.lst", std::string_view("0001 07 /a/keep.txt\n0021 00 /a/d/same.bin\n")));
  const Snapshot before = TakeSnapshot(phone);
  const std::set<std::string> planned = {
      "volumes/a/new/skin.bin", "volumes/a/d/f.bin", "volumes/a/e/gone.txt",
      "seems/0032_0002.seem",   "attributes.lst /a/new/skin.bin",
      "attributes.lst /a/d/f.bin", "attributes.lst /a/e/gone.txt",
      "attributes.lst /a/d/same.bin"};

  Sweep(
      "restore (" + framing + ")", templ, dir / "case",
      [](testsupport::PhoneRig& rig, const fs::path& root, Notes& notes) {
        const Comparison c =
            brasspane::backup::RunCompare(rig.link, root / "backup", Parts::All, notes);
        const RestorePlan plan = brasspane::backup::PlanRestore(rig.link, root / "backup", c, false);
        if (!plan.refusal.empty()) {
          Summary s;
          s.failures.push_back(plan.refusal);
          return s;
        }
        return brasspane::backup::RunRestore(rig.link, root / "backup", c, plan, notes);
      },
      [&](const CaseRun& clean, const CaseRun& run) {
        if (run.summary.complete) {
          EXPECT_EQ(run.phone, clean.phone) << "success claimed for a phone unlike the healthy run's";
        }
        // Outside the plan nothing changes.
        std::set<std::string> keys;
        for (const auto& [k, v] : run.phone) keys.insert(k);
        for (const auto& [k, v] : before) keys.insert(k);
        for (const std::string& k : keys) {
          if (planned.count(k)) continue;
          const auto a = run.phone.find(k);
          const auto b = before.find(k);
          EXPECT_TRUE((a == run.phone.end()) == (b == before.end()) &&
                      (a == run.phone.end() || a->second == b->second))
              << "phone " << k << " changed though it was not in the plan";
        }
        // What was on the phone is still there, or kept in the backup folder.
        for (const auto& [k, bytes] : before) {
          if (k.rfind("attributes.lst", 0) == 0) continue;
          auto now = run.phone.find(k);
          if (now != run.phone.end() && now->second == bytes) continue;
          bool kept = false;
          for (const auto& [bk, bb] : run.backup)
            if (bk.rfind("replaced-", 0) == 0 && bk.substr(bk.find('/') + 1) == k && bb == bytes)
              kept = true;
          EXPECT_TRUE(kept) << k << " left the phone and is not kept";
        }
      });
}

INSTANTIATE_TEST_SUITE_P(Framings, BackupSweep, ::testing::Values("standard", "p2k05"));

}  // namespace
}  // namespace reliability
