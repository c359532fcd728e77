// Fault sweep of every write of the tuner: the put of each table, fix, and the restore of both
// kinds of preset, each through the operation the window and the command-line program call.
// Each runs once on a healthy phone, which counts its exchanges; then, for every exchange, once
// with each way an exchange can fail there (the phone gone, no answer, refused, malformed,
// short); then, for every exchange before the first write (the listings that tell whether and
// how large the tables are, and the reads that keep them), once with a refused or short answer
// there while the phone refuses every write, so that a listing taken as whole when it was cut
// would show as a lost table. After every case
//   - each table being written holds its old bytes or its new ones, never a part; a preset's
//     tables are all old or all new;
//   - what the operation said matches what the phone holds: success only with the new tables,
//     "nothing was changed" only with the old ones, and where an old table could not be put back
//     (the phone gone), a named copy holding it;
//   - every other phone file is as it was;
//   - rescue copies are left only where an old table could not be put back, and hold it;
//   - a phone that answered the failed exchange serves the next operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <sstream>

#include "celvanta/library.h"
#include "common/files.h"
#include "common/rescue.h"
#include "orvandel/phone/celvanta_api.h"
#include "orvandel/presets/package.h"
#include "orvandel/presets/preset_operations.h"
#include "orvandel/tables/error.h"
#include "orvandel/workflows/table_workflows.h"
#include "p2k/codec.h"
#include "p2k/virtual/virtual_bus.h"
#include "tests/orvandel/celvanta_rig.h"
#include "tests/reliability/sweep_support.h"
#include "tests/support/phone_rig.h"

namespace reliability {
namespace {

using orvandel::ImageId;
using orvandel::WriteState;
using p2k::virt::FaultKind;
using testsupport::Pattern;

const std::string kGain = "/a/gain_table.bin";
const std::string kParam = "/a/param_table.bin";
const std::string kCfg = "/a/mobile/system/audio_cfg.db";

constexpr FaultKind kKinds[] = {FaultKind::Unplug, FaultKind::NoAnswer, FaultKind::Refused,
                                FaultKind::Malformed, FaultKind::Short};

const char* KindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::Unplug: return "unplug";
    case FaultKind::NoAnswer: return "no answer";
    case FaultKind::Refused: return "refused";
    case FaultKind::Malformed: return "malformed";
    case FaultKind::Short: return "short";
    default: return "none";
  }
}

// The fault this sweep must be able to catch, planted: a listing that fails is taken as a whole
// listing of no files.
class ShortCountAsSuccess final : public orvandel::CelvantaFunctions {
 public:
  explicit ShortCountAsSuccess(orvandel::CelvantaFunctions& inner) : inner_(inner) {}
  int Init(std::function<void()> f) override { return inner_.Init(std::move(f)); }
  int GetStatus() override { return inner_.GetStatus(); }
  int Restart() override { return inner_.Restart(); }
  int SeemRead(int s, int r, int o, int l, unsigned char* b) override { return inner_.SeemRead(s, r, o, l, b); }
  int FileCreate(const char* p, int m) override { return inner_.FileCreate(p, m); }
  int FileRead(unsigned char* b, int l, int c) override { return inner_.FileRead(b, l, c); }
  int FileWrite(unsigned char* b, int l, int c) override { return inner_.FileWrite(b, l, c); }
  int FileClose() override { return inner_.FileClose(); }
  int FileDelete(const char* p) override { return inner_.FileDelete(p); }
  int FileCountEx(const char* pattern) override {
    const int count = inner_.FileCountEx(pattern);
    failed_ = count < 0 && count != -3;
    return failed_ ? 0 : count;
  }
  int FileList(unsigned char* records, int count) override {
    return failed_ ? 0 : inner_.FileList(records, count);
  }

 private:
  orvandel::CelvantaFunctions& inner_;
  bool failed_ = false;
};

// The phone-access library on a virtual phone, timed by a manual clock (a phone that never
// answers costs no real time).
struct TunerRig {
  explicit TunerRig(const fs::path& phoneDir, bool planted = false) {
    std::string error;
    phone = p2k::virt::VirtualPhone::Open(phoneDir, &error, clock);
    if (!phone) throw std::runtime_error(error);
    auto bus = std::make_unique<p2k::virt::VirtualBus>(0);
    bus->AddPhone(phone);
    library = std::make_unique<celvanta::Library>(std::move(bus), std::string(), clock);
    functions = std::make_unique<orvandel::testing::InProcessCelvanta>(*library);
    if (planted) planted_ = std::make_unique<ShortCountAsSuccess>(*functions);
    api = std::make_unique<orvandel::CelvantaApi>(
        planted_ ? static_cast<orvandel::CelvantaFunctions&>(*planted_) : *functions, boxes);
    api->ConnectPhone();
    if (!orvandel::testing::LibraryRig::WaitFor([&] { return api->IsPhoneReady(); }))
      throw std::runtime_error("the library does not attach the phone");
  }
  ~TunerRig() { library.reset(); }

  p2k::ManualClock clock;
  std::shared_ptr<p2k::virt::VirtualPhone> phone;
  std::unique_ptr<celvanta::Library> library;
  std::unique_ptr<orvandel::testing::InProcessCelvanta> functions;
  std::unique_ptr<ShortCountAsSuccess> planted_;
  orvandel::testing::RecordingBoxes boxes;
  std::unique_ptr<orvandel::CelvantaApi> api;
};

// What a write said.
struct Said {
  bool success = false;
  std::optional<WriteState> state;  // of a failure once writing began; nullopt: refused before
  std::string message;
  std::vector<fs::path> kept;
};

struct TunerWrite {
  std::string name;
  std::string example;
  // Changes the copied phone before the case (a 1394-byte param table for fix).
  std::function<void(const fs::path& phone)> prepare;
  // The new tables, by phone path.
  std::map<std::string, std::vector<uint8_t>> newTables;
  // Runs the write on the rig; `root` holds "local" (Temp, Backups, packages).
  std::function<std::optional<std::string>(TunerRig&, const fs::path& root)> run;
};

std::vector<uint8_t> PhoneBytes(const fs::path& phone, const std::string& path) {
  return common::ReadWholeFile(phone / "volumes" / path.substr(1)).value_or(std::vector<uint8_t>{});
}

orvandel::WriteFolders Folders(const fs::path& root) {
  return {root / "local/Temp", {root / "local/Backups"}};
}

std::vector<TunerWrite> Writes() {
  std::vector<TunerWrite> writes;
  auto put = [&](const std::string& name, const std::string& example, ImageId image, int type,
                 const std::string& path, size_t size) {
    const std::vector<uint8_t> bytes = Pattern(size, 31 + static_cast<uint32_t>(size));
    writes.push_back({name, example, nullptr, {{path, bytes}},
                      [image, type, bytes](TunerRig& rig, const fs::path& root) {
                        orvandel::TableImage table;
                        table.SetBytes(bytes);
                        return orvandel::PutTableToPhone(*rig.api, image, type, Folders(root), table);
                      }});
  };
  put("put gain", "v3i", ImageId::Gain, 2, kGain, 1000);
  put("put param", "v3i", ImageId::Param, 2, kParam, 3644);
  put("put cfg", "v3x", ImageId::Cfg, 4, kCfg, 6132);

  std::vector<uint8_t> wide = Pattern(1394, 35);
  wide.insert(wide.end(), 2250, 0);
  writes.push_back({"fix", "v3i",
                    [](const fs::path& phone) {
                      ASSERT_TRUE(common::WriteFileAtomically(phone / "volumes/a/param_table.bin",
                                                              Pattern(1394, 35)));
                    },
                    {{kParam, wide}},
                    [](TunerRig& rig, const fs::path& root) {
                      return orvandel::FixParamOnPhone(*rig.api, 1, Folders(root));
                    }});

  auto restore = [&](const std::string& name, const std::string& example, orvandel::PackageKind kind,
                     int type, const std::map<std::string, std::vector<uint8_t>>& tables) {
    orvandel::PackageTables parts;
    if (kind == orvandel::PackageKind::GainParam) {
      parts.gain = tables.at(kGain);
      parts.param = tables.at(kParam);
    } else {
      parts.audio = tables.at(kCfg);
    }
    const auto bytes = orvandel::BuildPackage(kind, Pattern(32, 22),
                                              {"Kestrabel/2", "V3i", "R4441D", "info"}, parts);
    const std::string file = kind == orvandel::PackageKind::GainParam ? "saved.mgp" : "saved.MAC";
    writes.push_back({name, example,
                      [bytes, file](const fs::path& phone) {
                        ASSERT_TRUE(common::WriteFileAtomically(
                            phone.parent_path() / "local/Backups" / file, bytes));
                      },
                      tables,
                      [kind, type, file](TunerRig& rig, const fs::path& root) {
                        return orvandel::RestorePreset(*rig.api, root / "local/Backups" / file, kind,
                                                       type, Folders(root));
                      }});
  };
  restore("preset restore (gain/param)", "v3i", orvandel::PackageKind::GainParam, 2,
          {{kGain, Pattern(1000, 18)}, {kParam, Pattern(3644, 19)}});
  restore("preset restore (audio)", "v3x", orvandel::PackageKind::AudioCfg, 4,
          {{kCfg, Pattern(6132, 21)}});
  return writes;
}

struct CaseRun {
  Said said;
  std::map<std::string, std::vector<uint8_t>> tables;  // what the phone holds afterwards
  bool tablesExist = true;
  Snapshot otherFiles;  // every phone file but the tables
  std::vector<fs::path> rescueCopies;  // left in the Backups folder
  uint64_t answered = 0;
  bool servesAgain = true;
};

Snapshot WithoutTables(Snapshot s, const std::map<std::string, std::vector<uint8_t>>& tables) {
  for (const auto& [path, bytes] : tables)
    for (const std::string& key : PhoneFileKeys(path)) s.erase(key);
  return s;
}

CaseRun RunCase(const TunerWrite& w, const fs::path& templ, const fs::path& root,
                const p2k::virt::Faults* fault, bool planted = false) {
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::copy(templ, root, fs::copy_options::recursive);
  CaseRun run;
  {
    TunerRig rig(root / "phone", planted);
    const uint64_t base = rig.phone->ExchangeCount();
    if (fault) {
      p2k::virt::Faults f = *fault;
      f.at += static_cast<int64_t>(base);
      rig.phone->SetFaults(f);
    }
    try {
      const std::optional<std::string> said = w.run(rig, root);
      run.said.success = said.has_value();
      run.said.message = said.value_or("no phone");
    } catch (const orvandel::TableWriteError& e) {
      run.said.state = e.State();
      run.said.message = e.what();
      run.said.kept = e.KeptCopies();
    } catch (const orvandel::Error& e) {
      run.said.message = e.what();
    }
    run.answered = rig.phone->ExchangeCount() - base;
    // The same phone, which answered the failed exchange, serves the next operation. (After an
    // unplug or an unanswered request the link needs the phone attached anew, which the watch
    // thread does in its own time.)
    const bool gone = fault && (fault->atKind == FaultKind::Unplug ||
                                fault->atKind == FaultKind::NoAnswer || fault->unplugOnFsac >= 0);
    if (!gone) {
      rig.phone->SetFaults({});
      const std::string& first = w.newTables.begin()->first;
      std::string error;
      // The first step of every tuner write: the phone's listing of its tables.
      run.servesAgain =
          rig.api->ListedFileSize(first, first == kCfg ? "db" : "bin", &error).has_value();
      if (!run.servesAgain) run.said.message += " | next operation: " + error;
    }
  }
  for (const auto& [path, bytes] : w.newTables) {
    run.tables[path] = PhoneBytes(root / "phone", path);
    if (!fs::exists(root / "phone/volumes" / path.substr(1))) run.tablesExist = false;
  }
  run.otherFiles = WithoutTables(TakeSnapshot(root / "phone"), w.newTables);
  for (const common::RescueCopy& copy : common::ListRescueCopies({root / "local/Backups"}))
    run.rescueCopies.push_back(copy.file);
  return run;
}

// What is wrong with a case: each broken rule, in words (none: the case is sound).
std::vector<std::string> Judge(const TunerWrite& w, const CaseRun& run,
                               const std::map<std::string, std::vector<uint8_t>>& oldTables,
                               const Snapshot& otherFiles, std::map<std::string, int>* outcomes) {
  std::vector<std::string> wrong;
  const bool allNew = run.tables == w.newTables;
  const bool allOld = run.tables == oldTables && run.tablesExist;
  auto count = [&](const char* what) {
    if (outcomes) ++(*outcomes)[what];
  };
  if (run.said.success) {
    count("written");
    if (!allNew) wrong.push_back("success claimed, but the phone does not hold the new tables");
  } else if (!run.said.state || *run.said.state == WriteState::Unchanged ||
             *run.said.state == WriteState::OldRestored) {
    count(run.said.state == WriteState::OldRestored ? "put back" : "unchanged");
    if (!allOld) wrong.push_back("\"" + run.said.message + "\", but the phone does not hold the old tables");
  } else {
    count("kept copy");
    // The old tables could not go back: each one the phone does not hold is in a named copy.
    for (const auto& [path, bytes] : oldTables) {
      if (run.tables.at(path) == bytes) continue;
      bool copied = false;
      for (const fs::path& copy : run.said.kept) {
        if (common::ReadWholeFile(copy) != bytes) continue;
        copied = true;
        if (run.said.message.find(copy.string()) == std::string::npos)
          wrong.push_back("the copy " + copy.string() + " is not named");
        if (std::find(run.rescueCopies.begin(), run.rescueCopies.end(), copy) == run.rescueCopies.end())
          wrong.push_back("the copy " + copy.string() + " is not found as a rescue copy");
      }
      if (!copied) wrong.push_back(path + " is neither old nor kept");
    }
  }
  // Never a part: each table is old or new (or, gone with the phone, kept above).
  if (!run.said.state || *run.said.state != WriteState::NotRestored) {
    for (const auto& [path, bytes] : run.tables)
      if (bytes != oldTables.at(path) && bytes != w.newTables.at(path))
        wrong.push_back(path + " holds " + std::to_string(bytes.size()) + " bytes, neither old nor new");
    if (!allNew && !allOld) wrong.push_back("some tables new, some old");
    // With the phone holding old or new tables whole, no rescue copy is left behind.
    if (!run.rescueCopies.empty()) wrong.push_back("a rescue copy is left: " + run.rescueCopies[0].string());
  }
  if (run.otherFiles != otherFiles) wrong.push_back("a phone file that was not being written changed");
  if (!run.servesAgain) wrong.push_back("the phone does not serve the next operation");
  return wrong;
}

struct Template {
  std::map<std::string, std::vector<uint8_t>> oldTables;
  Snapshot otherFiles;
};

Template MakeTemplate(const TunerWrite& w, const fs::path& templ) {
  fs::create_directories(templ / "local/Temp");
  fs::create_directories(templ / "local/Backups");
  testsupport::CopyExamplePhone(w.example, templ);
  fs::rename(templ / w.example, templ / "phone");
  if (w.prepare) w.prepare(templ / "phone");
  Template t;
  for (const auto& [path, bytes] : w.newTables) t.oldTables[path] = PhoneBytes(templ / "phone", path);
  t.otherFiles = WithoutTables(TakeSnapshot(templ / "phone"), w.newTables);
  return t;
}

// The exchange that carries the first write of a healthy run: the phone leaves at it.
int64_t FirstWriteExchange(const TunerWrite& w, const fs::path& templ, const fs::path& root) {
  p2k::virt::Faults atWrite;
  atWrite.unplugOnFsac = static_cast<int>(p2k::kFsacWrite);
  const CaseRun run = RunCase(w, templ, root, &atWrite);
  return static_cast<int64_t>(run.answered) - 1;
}

// Every exchange before the first write answered refused or short, with every write refused:
// a listing that fails must stop the write, never pass for a phone without the table.
std::vector<std::string> ListingFaultsBeforeTheWrite(const TunerWrite& w, const fs::path& templ,
                                                     const Template& t, const fs::path& root,
                                                     bool planted, std::map<std::string, int>* outcomes,
                                                     int* cases) {
  std::vector<std::string> wrong;
  const int64_t firstWrite = FirstWriteExchange(w, templ, root);
  EXPECT_GT(firstWrite, 0) << w.name;
  for (FaultKind kind : {FaultKind::Refused, FaultKind::Short}) {
    for (int64_t i = 0; i < firstWrite; ++i) {
      const std::string what = w.name + ": " + KindName(kind) + " at exchange " + std::to_string(i) +
                               ", every write refused";
      p2k::virt::Faults fault;
      fault.at = i;
      fault.atKind = kind;
      fault.refuseFsac = static_cast<int>(p2k::kFsacWrite);
      CaseRun run;
      {
        Watchdog dog(std::chrono::seconds(30), what);
        run = RunCase(w, templ, root, &fault, planted);
      }
      if (cases) ++*cases;
      for (const std::string& v : Judge(w, run, t.oldTables, t.otherFiles, outcomes))
        wrong.push_back(what + ": " + v + " (said: " + run.said.message + ")");
    }
  }
  return wrong;
}

class TunerFaultSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(TunerFaultSweep, EveryExchangeEveryFault) {
  const TunerWrite w = Writes()[GetParam()];
  ScratchDir dir("tuner-sweep");
  const fs::path templ = dir / "template";
  const Template t = MakeTemplate(w, templ);
  if (::testing::Test::HasFatalFailure()) return;

  CaseRun clean;
  {
    Watchdog dog(std::chrono::seconds(30), w.name + " (healthy run)");
    clean = RunCase(w, templ, dir / "case", nullptr);
  }
  ASSERT_TRUE(clean.said.success) << clean.said.message;
  ASSERT_TRUE(clean.servesAgain) << clean.said.message;
  ASSERT_EQ(clean.tables, w.newTables);
  ASSERT_TRUE(clean.rescueCopies.empty());
  const uint64_t n = clean.answered;
  ASSERT_GT(n, 0u);

  std::map<std::string, int> outcomes;
  for (FaultKind kind : kKinds) {
    for (uint64_t i = 0; i < n; ++i) {
      const std::string what = w.name + ": " + KindName(kind) + " at exchange " + std::to_string(i);
      p2k::virt::Faults fault;
      fault.at = static_cast<int64_t>(i);
      fault.atKind = kind;
      CaseRun run;
      {
        Watchdog dog(std::chrono::seconds(30), what);
        run = RunCase(w, templ, dir / "case", &fault);
      }
      const std::vector<std::string> wrong = Judge(w, run, t.oldTables, t.otherFiles, &outcomes);
      for (const std::string& v : wrong) ADD_FAILURE() << what << ": " << v;
      if (!wrong.empty()) {
        std::cerr << "    said: " << run.said.message << "\n";
        return;
      }
    }
  }
  int listingCases = 0;
  for (const std::string& v :
       ListingFaultsBeforeTheWrite(w, templ, t, dir / "case", false, &outcomes, &listingCases))
    ADD_FAILURE() << v;
  std::ostringstream summary;
  summary << "[tuner sweep] " << w.name << ": " << n << " exchanges, " << listingCases
          << " listing cases;";
  for (const auto& [what, count] : outcomes) summary << " " << what << " " << count;
  std::cout << summary.str() << "\n";
}

// The sweep catches a listing cut short and taken as whole: with that fault planted in the
// phone-access calls, putting a table whose listing failed "back" removes it from the phone
// while the message says the old table is back.
TEST(TunerFaultSweepPlanted, AShortCountTakenAsSuccessIsCaught) {
  const TunerWrite w = Writes()[0];  // put gain
  ScratchDir dir("tuner-sweep-planted");
  const fs::path templ = dir / "template";
  const Template t = MakeTemplate(w, templ);
  if (::testing::Test::HasFatalFailure()) return;
  const std::vector<std::string> wrong =
      ListingFaultsBeforeTheWrite(w, templ, t, dir / "case", true, nullptr, nullptr);
  ASSERT_FALSE(wrong.empty()) << "the planted fault went unnoticed";
  bool lost = false;
  for (const std::string& v : wrong)
    lost |= v.find("but the phone does not hold the old tables") != std::string::npos;
  EXPECT_TRUE(lost) << wrong.front();
}

INSTANTIATE_TEST_SUITE_P(TunerWrites, TunerFaultSweep, ::testing::Range<size_t>(0, Writes().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = Writes()[info.param].name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace reliability
