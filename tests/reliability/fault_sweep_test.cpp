// Fault sweeps. Each operation runs once on a healthy phone, which counts its exchanges; then,
// for every exchange, once with the phone going away at that exchange and once with each way an
// exchange can fail there (no answer, refused, malformed, short). Every case starts from the same
// phone and local files and must end
//   - within the wait limits (on a manual clock, so that 40-second waits cost no real time),
//   - with a failure reported whenever the result is not the healthy run's result, and never a
//     success claimed for a wrong result,
//   - with every local file as it was or complete as the healthy run left it, nothing else,
//   - with every phone file but the ones being written byte for byte as it was,
//   - with a link that works again once the phone is back.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>

#include "brasspane/batch/package.h"
#include "brasspane/transfers/file_transfer.h"
#include "celvanta/library.h"
#include "common/files.h"
#include "orvandel/phone/celvanta_api.h"
#include "orvandel/presets/package.h"
#include "orvandel/presets/preset_operations.h"
#include "orvandel/tables/error.h"
#include "p2k/virtual/virtual_bus.h"
#include "tests/orvandel/celvanta_rig.h"
#include "tests/reliability/sweep_support.h"
#include "tests/support/brasspane_cli.h"
#include "tests/support/phone_rig.h"

namespace reliability {
namespace {

using p2k::virt::FaultKind;
using testsupport::Pattern;

constexpr FaultKind kKinds[] = {FaultKind::Unplug, FaultKind::NoAnswer, FaultKind::Refused,
                                FaultKind::Malformed, FaultKind::Short};

const char* KindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::Unplug:
      return "unplug";
    case FaultKind::NoAnswer:
      return "no answer";
    case FaultKind::Refused:
      return "refused";
    case FaultKind::Malformed:
      return "malformed";
    case FaultKind::Short:
      return "short";
    default:
      return "none";
  }
}

// The longest a single exchange may take: the 40-second poll or read limit, the transport's
// 1 ms pauses, and a little room.
constexpr int64_t kExchangeLimitMs = 40000 + 20;

// --- Rigs: a phone link (the file manager) or the phone-access library (the tuner) -------------

class Rig {
 public:
  virtual ~Rig() = default;
  virtual p2k::virt::VirtualPhone& Phone() = 0;
  virtual p2k::Transport& GetTransport() = 0;
  virtual p2k::ManualClock& Clock() = 0;
  virtual std::vector<std::string> LogLines() const = 0;
  // Puts the phone back without faults; false when the link does not work again.
  virtual bool Recovers() = 0;
};

class LinkRig final : public Rig {
 public:
  explicit LinkRig(const fs::path& phoneDir) : rig(phoneDir) { rig.Attach(); }
  p2k::virt::VirtualPhone& Phone() override { return *rig.phone; }
  p2k::Transport& GetTransport() override { return rig.transport; }
  p2k::ManualClock& Clock() override { return rig.manualClock; }
  std::vector<std::string> LogLines() const override { return rig.log.Lines(); }
  bool Recovers() override {
    rig.phone->SetFaults({});
    rig.phone->Plug();
    rig.link.DetectCommandSet();
    std::vector<uint8_t> volumes;
    return rig.link.P2kVolumes(volumes).ok();
  }
  testsupport::PhoneRig rig;
  p2k::NullStatus status;
};

class LibraryRig final : public Rig {
 public:
  explicit LibraryRig(const fs::path& phoneDir) {
    std::string error;
    phone = p2k::virt::VirtualPhone::Open(phoneDir, &error, clock);
    if (!phone) throw std::runtime_error(error);
    auto bus = std::make_unique<p2k::virt::VirtualBus>(0);
    bus->AddPhone(phone);
    library = std::make_unique<celvanta::Library>(std::move(bus), std::string(), clock);
    functions = std::make_unique<orvandel::testing::InProcessCelvanta>(*library);
    api = std::make_unique<orvandel::CelvantaApi>(*functions, boxes);
    api->ConnectPhone();
    if (!orvandel::testing::LibraryRig::WaitFor([&] { return api->IsPhoneReady(); }))
      throw std::runtime_error("the library does not attach the phone");
  }
  ~LibraryRig() override { library.reset(); }
  p2k::virt::VirtualPhone& Phone() override { return *phone; }
  p2k::Transport& GetTransport() override { return library->GetTransport(); }
  p2k::ManualClock& Clock() override { return clock; }
  std::vector<std::string> LogLines() const override { return library->Log().Lines(); }
  // Every case has a library of its own; after an unplug its watch thread takes seconds to
  // come back, which the sweep does not wait for.
  bool Recovers() override { return true; }

  p2k::ManualClock clock;
  std::shared_ptr<p2k::virt::VirtualPhone> phone;
  std::unique_ptr<celvanta::Library> library;
  std::unique_ptr<orvandel::testing::InProcessCelvanta> functions;
  orvandel::testing::RecordingBoxes boxes;
  std::unique_ptr<orvandel::CelvantaApi> api;
};

// --- The operations ------------------------------------------------------------------------

enum class Claim { Success, Failure, None };  // None: the operation claims nothing

struct Outcome {
  Claim claim = Claim::None;
  std::vector<std::string> told;  // what the operation said besides the log
  std::string result;             // what it produced in memory, in a comparable form
};

struct Operation {
  std::string name;
  std::string framing;
  bool library = false;  // on the phone-access library instead of a phone link
  // Fills a case folder: the phone in root/"phone" (made by MakePhone), the local side in
  // root/"local".
  std::function<void(const fs::path& root)> prepare;
  // Runs after the phone is attached, before the exchanges are counted.
  std::function<void(Rig&)> before;
  std::function<Outcome(Rig&, const fs::path& root)> run;
  // Phone snapshot keys that may differ after a failure: the files being written.
  std::vector<std::string> written;
  // Log lines that only show progress (left out when looking for the report of a failure).
  std::function<bool(const std::string&)> progress;
  // A local file that is complete in its own way (not as the healthy run left it), judged
  // against the phone as the case left it.
  std::function<bool(const std::string& key, const std::vector<uint8_t>& bytes,
                     const Snapshot& phone)>
      completeLocal;
};

LinkRig& AsLink(Rig& rig) { return static_cast<LinkRig&>(rig); }
LibraryRig& AsLibrary(Rig& rig) { return static_cast<LibraryRig&>(rig); }

Claim ClaimOf(bool ok) { return ok ? Claim::Success : Claim::Failure; }

// The phone every operation starts from.
void PreparePhone(const fs::path& root, const std::string& framing) {
  const fs::path phone = testsupport::MakePhone(root, framing);
  auto put = [&](const std::string& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories((phone / path).parent_path());
    ASSERT_TRUE(common::WriteFileAtomically(phone / path, bytes));
  };
  put("volumes/a/d/f.bin", Pattern(3000, 3));
  put("volumes/a/d/other.bin", Pattern(3000, 4));
  put("volumes/a/d/up.bin", Pattern(700, 5));
  put("volumes/a/e/gone.txt", Pattern(10, 6));
  put("volumes/a/e/x1", Pattern(1, 7));
  put("volumes/a/e/x2", Pattern(2, 8));
  put("volumes/a/keep.txt", Pattern(4, 9));
  put("volumes/b/card.bin", Pattern(100, 10));
  put("seems/0032_0001.seem", Pattern(24, 11));
  put("seems/0032_0002.seem", Pattern(10, 12));
  ASSERT_TRUE(common::WriteFileAtomically(phone / "attributes.lst",
                                          std::string_view("0001 07 /a/keep.txt\n")));
  fs::create_directories(root / "local");
}

std::vector<uint8_t> LocalBytes(const fs::path& root, const std::string& name) {
  return common::ReadWholeFile(root / "local" / name).value_or(std::vector<uint8_t>{});
}

std::vector<Operation> LinkOperations(const std::string& framing) {
  std::vector<Operation> ops;

  // A download, the way the window and the command-line program make one: the phone file read
  // whole, then the local file replaced. The phone still holds a file opened by an earlier
  // transfer whose close went unanswered.
  ops.push_back({"download",
                 framing,
                 false,
                 [framing](const fs::path& root) {
                   PreparePhone(root, framing);
                   ASSERT_TRUE(common::WriteFileAtomically(root / "local/f.bin",
                                                           std::string_view("old local bytes")));
                 },
                 [](Rig& rig) { (void)AsLink(rig).rig.link.P2kFileOpen("/a/d/other.bin", 0); },
                 [](Rig& rig, const fs::path& root) {
                   Outcome o;
                   std::vector<uint8_t> data;
                   const int rc =
                       brasspane::ReadPhoneFile(AsLink(rig).rig.link, "/a/d/f.bin", 0, 3000, data)
                               .ok()
                           ? 0
                           : -1;
                   std::string error;
                   bool ok = rc == 0;
                   if (!ok) o.told.push_back("Download failed; the local file is left as it was.");
                   if (ok && !brasspane::WriteLocalFile(root / "local/f.bin", data, &error)) {
                     o.told.push_back(error);
                     ok = false;
                   }
                   o.claim = ClaimOf(ok);
                   return o;
                 },
                 {},
                 {}});

  // An upload over an older phone file; on success the cached list learns the file, after a
  // failure it learns nothing.
  ops.push_back(
      {"upload",
       framing,
       false,
       [framing](const fs::path& root) {
         PreparePhone(root, framing);
         ASSERT_TRUE(common::WriteFileAtomically(root / "local/up.bin", Pattern(2500, 13)));
       },
       {},
       [](Rig& rig, const fs::path& root) {
         Outcome o;
         LinkRig& r = AsLink(rig);
         const auto data = LocalBytes(root, "up.bin");
         const int rc =
             brasspane::WritePhoneFile(r.rig.link, "/a/d/up.bin", data, r.status).ok() ? 0 : -1;
         if (rc != 0) o.told.push_back("Upload failed.");
         o.claim = ClaimOf(rc == 0);
         auto entry = brasspane::FindListEntry(r.rig.link.FileList(), "/a/d/up.bin");
         o.result = entry ? "listed " + std::to_string(entry->size) : "not listed";
         if (rc != 0) {
           EXPECT_EQ(o.result, "not listed");
         }
         return o;
       },
       PhoneFileKeys("/a/d/up.bin"),
       {}});

  // A listing of volume /a in batches of three; it claims to be whole or not.
  ops.push_back({"listing",
                 framing,
                 false,
                 [framing](const fs::path& root) { PreparePhone(root, framing); },
                 [](Rig& rig) { AsLink(rig).rig.config.batchSize = 3; },
                 [](Rig& rig, const fs::path&) {
                   Outcome o;
                   auto& link = AsLink(rig).rig.link;
                   link.LoadPhoneFileList();
                   link.FileList().ForEachEntry([&](const p2k::DirEntry& e) {
                     o.result += std::string(e.path) + " " + std::to_string(e.size) + "\n";
                   });
                   o.claim = ClaimOf(link.LastListingComplete());
                   return o;
                 },
                 {},
                 // The header, the running line and the summary of a listing.
                 [](const std::string& line) {
                   return line.find("message 23") != std::string::npos ||
                          line.find("message 40") != std::string::npos;
                 }});

  // A seem record written from a local ".seem" file (read for its length, then written).
  ops.push_back({"seem write",
                 framing,
                 false,
                 [framing](const fs::path& root) {
                   PreparePhone(root, framing);
                   ASSERT_TRUE(
                       common::WriteFileAtomically(root / "local/0032_0001.seem", Pattern(40, 14)));
                 },
                 {},
                 [](Rig& rig, const fs::path& root) {
                   Outcome o;
                   const int rc = brasspane::WriteSeemRecord(AsLink(rig).rig.link, 0x32, 1,
                                                             LocalBytes(root, "0032_0001.seem"))
                                          .ok()
                                      ? 0
                                      : -1;
                   if (rc != 0) o.told.push_back("Seem write failed.");
                   o.claim = ClaimOf(rc == 0);
                   return o;
                 },
                 {"seems/0032_0001.seem"},
                 {}});

  // A batch package with a step of every kind that talks to the phone. It claims nothing: it
  // logs what fails and goes on.
  ops.push_back(
      {"batch package",
       framing,
       false,
       [framing](const fs::path& root) {
         PreparePhone(root, framing);
         fs::create_directories(root / "local/skin");
         ASSERT_TRUE(common::WriteFileAtomically(root / "local/skin/wall.bin", Pattern(900, 15)));
         ASSERT_TRUE(common::WriteFileAtomically(
             root / "local/skin/p.brpk",
             std::string_view("md /a/skin\r\ncp wall.bin\r\nto /a/skin/wall.bin\r\n"
                              "rm /a/e/gone.txt\r\nat 33\r\nsa /a/skin/wall.bin\r\n"
                              "ss 0032_0002_0003_6\r\nds 0032_0002\r\n")));
       },
       {},
       [](Rig& rig, const fs::path& root) {
         LinkRig& r = AsLink(rig);
         brasspane::PackageRunner runner(r.rig.link, r.status, r.rig.messages,
                                         brasspane::ReadPackage(root / "local/skin/p.brpk"));
         runner.Run();
         return Outcome{};
       },
       [] {
         std::vector<std::string> keys = {"seems/0032_0002.seem"};
         for (const char* path : {"/a/skin/wall.bin", "/a/skin/brasspane.dir", "/a/e/gone.txt"})
           for (auto& k : PhoneFileKeys(path)) keys.push_back(k);
         return keys;
       }(),
       {},
       // A saved record is whole when it holds the record as the phone has it, bit
       // step or not.
       [](const std::string& key, const std::vector<uint8_t>& bytes, const Snapshot& phone) {
         auto record = phone.find("seems/0032_0002.seem");
         return key == "skin/0032_0002.seem" && record != phone.end() && record->second == bytes;
       }});
  return ops;
}

// A preset restored by the tuner: gain and param tables from a .MGP package, or the audio
// configuration from a .MAC package.
Operation PresetRestore(const std::string& framing, orvandel::PackageKind kind) {
  const bool gain = kind == orvandel::PackageKind::GainParam;
  Operation op;
  op.name = gain ? "preset restore (gain/param)" : "preset restore (audio)";
  op.framing = framing;
  op.library = true;
  op.prepare = [framing, gain, kind](const fs::path& root) {
    PreparePhone(root, framing);
    const fs::path phone = root / "phone/volumes/a";
    orvandel::PackageTables tables;
    if (gain) {
      ASSERT_TRUE(common::WriteFileAtomically(phone / "gain_table.bin", Pattern(1000, 16)));
      ASSERT_TRUE(common::WriteFileAtomically(phone / "param_table.bin", Pattern(3644, 17)));
      tables.gain = Pattern(1000, 18);
      tables.param = Pattern(3644, 19);
    } else {
      fs::create_directories(phone / "mobile/system");
      ASSERT_TRUE(
          common::WriteFileAtomically(phone / "mobile/system/audio_cfg.db", Pattern(5156, 20)));
      tables.audio = Pattern(5156, 21);
    }
    fs::create_directories(root / "local/Backups");
    fs::create_directories(root / "local/Temp");
    const auto bytes = orvandel::BuildPackage(kind, Pattern(32, 22),
                                              {"Kestrabel/2", "V3i", "R4441D", "info"}, tables);
    ASSERT_TRUE(common::WriteFileAtomically(
        root / "local/Backups" / (gain ? "saved.mgp" : "saved.MAC"), bytes));
  };
  op.run = [gain, kind](Rig& rig, const fs::path& root) {
    Outcome o;
    try {
      const bool done = orvandel::RestorePreset(
          *AsLibrary(rig).api, root / "local/Backups" / (gain ? "saved.mgp" : "saved.MAC"), kind,
          root / "local/Temp");
      o.claim = ClaimOf(done);
      if (!done) o.told.push_back("not connected");
    } catch (const orvandel::Error& e) {
      o.claim = Claim::Failure;
      o.told.push_back(e.what());
    }
    return o;
  };
  op.written =
      gain ? PhoneFileKeys("/a/gain_table.bin") : PhoneFileKeys("/a/mobile/system/audio_cfg.db");
  if (gain)
    for (auto& k : PhoneFileKeys("/a/param_table.bin")) op.written.push_back(k);
  return op;
}

std::vector<Operation> AllOperations() {
  std::vector<Operation> ops;
  for (const char* framing : {"standard", "p2k05"})
    for (auto& op : LinkOperations(framing)) ops.push_back(std::move(op));
  ops.push_back(PresetRestore("standard", orvandel::PackageKind::GainParam));
  ops.push_back(PresetRestore("p2k05", orvandel::PackageKind::AudioCfg));
  return ops;
}

// --- The sweep -----------------------------------------------------------------------------

struct CaseRun {
  Outcome outcome;
  Snapshot phone, local;
  std::vector<std::string> log;
  int64_t elapsedMs = 0;
  uint64_t exchangesStarted = 0;
  uint64_t exchangesAnswered = 0;  // that reached the phone
  bool recovered = true;
};

// Runs the operation once in a fresh copy of the template; `fault` (with `at` counted from the
// start of the operation) is set after the `before` step.
CaseRun RunCase(const Operation& op, const fs::path& templ, const fs::path& root,
                const p2k::virt::Faults* fault) {
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::copy(templ, root, fs::copy_options::recursive);
  std::unique_ptr<Rig> rig;
  if (op.library)
    rig = std::make_unique<LibraryRig>(root / "phone");
  else
    rig = std::make_unique<LinkRig>(root / "phone");
  if (op.before) op.before(*rig);
  const size_t logBefore = rig->LogLines().size();
  const uint64_t base = rig->Phone().ExchangeCount();
  const uint64_t started = rig->GetTransport().ExchangeCount();
  if (fault) {
    p2k::virt::Faults f = *fault;
    f.at += static_cast<int64_t>(base);
    rig->Phone().SetFaults(f);
  }
  CaseRun run;
  const int64_t t0 = rig->Clock().NowMs();
  run.outcome = op.run(*rig, root);
  run.elapsedMs = rig->Clock().NowMs() - t0;
  run.exchangesStarted = rig->GetTransport().ExchangeCount() - started;
  run.exchangesAnswered = rig->Phone().ExchangeCount() - base;
  auto lines = rig->LogLines();
  if (lines.size() >= logBefore)
    run.log.assign(lines.begin() + static_cast<std::ptrdiff_t>(logBefore), lines.end());
  run.recovered = rig->Recovers();
  rig.reset();  // the library's thread ends before the folders are read
  run.phone = TakeSnapshot(root / "phone");
  run.local = TakeSnapshot(root / "local");
  return run;
}

std::string Show(const std::vector<uint8_t>* bytes) {
  if (!bytes) return "(absent)";
  return std::to_string(bytes->size()) + " bytes";
}

class FaultSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(FaultSweep, EveryExchangeEveryFault) {
  const Operation op = AllOperations()[GetParam()];
  ScratchDir dir("sweep");
  const fs::path templ = dir / "template";
  fs::create_directories(templ);
  op.prepare(templ);
  if (::testing::Test::HasFatalFailure()) return;
  const Snapshot startPhone = TakeSnapshot(templ / "phone");
  const Snapshot startLocal = TakeSnapshot(templ / "local");

  // The healthy run: its result, its log and its exchanges.
  CaseRun clean;
  {
    Watchdog dog(std::chrono::seconds(30), op.name + " (healthy run)");
    clean = RunCase(op, templ, dir / "case", nullptr);
  }
  ASSERT_NE(clean.outcome.claim, Claim::Failure) << op.name << ": the healthy run failed";
  const std::set<std::string> cleanLog(clean.log.begin(), clean.log.end());
  const uint64_t n = clean.exchangesAnswered;
  ASSERT_GT(n, 0u);
  const std::set<std::string> written(op.written.begin(), op.written.end());

  std::map<FaultKind, int> cases;
  for (FaultKind kind : kKinds) {
    for (uint64_t i = 0; i < n; ++i) {
      const std::string what = op.name + " (" + op.framing + "): " + KindName(kind) +
                               " at exchange " + std::to_string(i);
      SCOPED_TRACE(what);
      p2k::virt::Faults fault;
      fault.at = static_cast<int64_t>(i);
      fault.atKind = kind;
      CaseRun run;
      {
        Watchdog dog(std::chrono::seconds(30), what);
        run = RunCase(op, templ, dir / "case", &fault);
      }
      ++cases[kind];

      // Within the wait limits.
      EXPECT_LE(run.elapsedMs, static_cast<int64_t>(run.exchangesStarted) * kExchangeLimitMs + 100);
      EXPECT_TRUE(run.recovered) << "the link does not work again";

      // A wrong result is reported, and never claimed as a success.
      const bool asHealthy = run.outcome.result == clean.outcome.result &&
                             run.phone == clean.phone && run.local == clean.local;
      if (run.outcome.claim == Claim::Success) {
        EXPECT_TRUE(asHealthy) << "success claimed for a result unlike the healthy run's";
      }
      if (!asHealthy) {
        std::vector<std::string> news = run.outcome.told;
        for (const auto& line : run.log)
          if (!cleanLog.count(line) && !(op.progress && op.progress(line))) news.push_back(line);
        EXPECT_FALSE(news.empty())
            << "the result differs from the healthy run's, and nothing says so";
      }

      // Local files: as they were, or complete as the healthy run left them; nothing else.
      std::set<std::string> keys;
      for (const auto& [k, v] : run.local) keys.insert(k);
      for (const auto& [k, v] : startLocal) keys.insert(k);
      for (const std::string& k : keys) {
        auto find = [&](const Snapshot& s) -> const std::vector<uint8_t>* {
          auto it = s.find(k);
          return it == s.end() ? nullptr : &it->second;
        };
        const auto* now = find(run.local);
        const auto* before = find(startLocal);
        const auto* complete = find(clean.local);
        const bool same = (!now && !before) || (now && before && *now == *before);
        const bool whole = (!now && !complete) || (now && complete && *now == *complete) ||
                           (now && op.completeLocal && op.completeLocal(k, *now, run.phone));
        EXPECT_TRUE(same || whole) << "local " << k << ": " << Show(now) << ", was " << Show(before)
                                   << ", complete " << Show(complete);
      }

      // Phone files: only the ones being written may differ.
      keys.clear();
      for (const auto& [k, v] : run.phone) keys.insert(k);
      for (const auto& [k, v] : startPhone) keys.insert(k);
      for (const std::string& k : keys) {
        if (written.count(k)) continue;
        const auto a = std::as_const(run.phone).find(k);
        const auto b = startPhone.find(k);
        const bool same = (a == run.phone.end()) == (b == startPhone.end()) &&
                          (a == run.phone.end() || a->second == b->second);
        EXPECT_TRUE(same) << "phone " << k << " changed though it was not being written";
      }
      if (::testing::Test::HasFailure()) {
        for (const auto& line : run.log) std::cerr << "    log: " << line << "\n";
        for (const auto& line : run.outcome.told) std::cerr << "    told: " << line << "\n";
        return;
      }
    }
  }
  std::ostringstream summary;
  summary << "[sweep] " << op.name << " (" << op.framing << "): " << n << " exchanges;";
  for (FaultKind kind : kKinds) summary << " " << KindName(kind) << " " << cases[kind];
  std::cout << summary.str() << "\n";
}

// The command-line program over the same link: a listing the phone cuts short fails the
// command, with the reason, and a file not among the entries that arrived is not called missing.
TEST(CutListing, FailsTheCommandThatShowsIt) {
  ScratchDir dir("cut-listing");
  const fs::path home = testsupport::MakeBrasspaneHome(dir.path());
  const fs::path phone = testsupport::MakePhone(dir.path(), "standard");
  for (int i = 0; i < 12; ++i)
    ASSERT_TRUE(common::WriteFileAtomically(phone / "volumes/a" / ("f" + std::to_string(10 + i)),
                                            Pattern(5, static_cast<uint32_t>(i))));
  // Gone at the second search-next request of the run: the first batch (three) arrives.
  std::ofstream(phone / "phone.ini", std::ios::app)
      << "[faults]\nunplug_on_fsac=8\nunplug_on_fsac_count=2\n";
  auto run = [&](const std::vector<std::string>& args, std::string* err) {
    testsupport::CliResult r = testsupport::RunCli(home, phone, args);
    *err = std::move(r.err);
    return r.code;
  };
  std::string err;
  EXPECT_EQ(run({"ls", "/a/"}, &err), 1);
  EXPECT_NE(err.find("Listing incomplete: 3 of 12 entries arrived."), std::string::npos) << err;
  EXPECT_EQ(run({"get", "/a/f21", (dir / "f21").string()}, &err), 1);
  EXPECT_NE(err.find("cannot list the phone"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir / "f21"));
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultSweep,
                         ::testing::Range<size_t>(0, AllOperations().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           const Operation op = AllOperations()[info.param];
                           std::string name = op.name + "_" + op.framing;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace reliability
