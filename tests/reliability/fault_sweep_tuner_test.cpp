// Fault sweep of every write of the tuner: the put of each table, fix, and the restore of both
// kinds of preset, each through the operation the window and the command-line program call.
// Each runs once on a healthy phone, which counts its exchanges; then, for every exchange, once
// with each way an exchange can fail there (the phone gone, no answer, refused, malformed,
// short). After every case
//   - each table being written holds its old bytes or its new ones, never a part; a preset's
//     tables are all old or all new;
//   - what the operation said matches what the phone holds: success only with the new tables,
//     "nothing was changed" only with the old ones, and where an old table could not be put back
//     (the phone gone), a named copy holding it;
//   - every other phone file is as it was;
//   - a phone that answered the failed exchange serves the next operation.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>

#include "celvanta/library.h"
#include "common/files.h"
#include "orvandel/phone/celvanta_api.h"
#include "orvandel/presets/package.h"
#include "orvandel/presets/preset_operations.h"
#include "orvandel/tables/error.h"
#include "orvandel/workflows/table_workflows.h"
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

// The phone-access library on a virtual phone, timed by a manual clock (a phone that never
// answers costs no real time).
struct TunerRig {
  explicit TunerRig(const fs::path& phoneDir) {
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
  ~TunerRig() { library.reset(); }

  p2k::ManualClock clock;
  std::shared_ptr<p2k::virt::VirtualPhone> phone;
  std::unique_ptr<celvanta::Library> library;
  std::unique_ptr<orvandel::testing::InProcessCelvanta> functions;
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
  return {root / "local/Temp", root / "local/Backups"};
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
  uint64_t answered = 0;
  bool servesAgain = true;
};

Snapshot WithoutTables(Snapshot s, const std::map<std::string, std::vector<uint8_t>>& tables) {
  for (const auto& [path, bytes] : tables)
    for (const std::string& key : PhoneFileKeys(path)) s.erase(key);
  return s;
}

CaseRun RunCase(const TunerWrite& w, const fs::path& templ, const fs::path& root,
                const p2k::virt::Faults* fault) {
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::copy(templ, root, fs::copy_options::recursive);
  CaseRun run;
  {
    TunerRig rig(root / "phone");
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
    if (!fault || (fault->atKind != FaultKind::Unplug && fault->atKind != FaultKind::NoAnswer)) {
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
  return run;
}

class TunerFaultSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(TunerFaultSweep, EveryExchangeEveryFault) {
  const TunerWrite w = Writes()[GetParam()];
  ScratchDir dir("tuner-sweep");
  const fs::path templ = dir / "template";
  fs::create_directories(templ / "local/Temp");
  fs::create_directories(templ / "local/Backups");
  testsupport::CopyExamplePhone(w.example, templ);
  fs::rename(templ / w.example, templ / "phone");
  if (w.prepare) w.prepare(templ / "phone");
  if (::testing::Test::HasFatalFailure()) return;
  std::map<std::string, std::vector<uint8_t>> oldTables;
  for (const auto& [path, bytes] : w.newTables) oldTables[path] = PhoneBytes(templ / "phone", path);
  const Snapshot otherFiles = WithoutTables(TakeSnapshot(templ / "phone"), w.newTables);

  CaseRun clean;
  {
    Watchdog dog(std::chrono::seconds(30), w.name + " (healthy run)");
    clean = RunCase(w, templ, dir / "case", nullptr);
  }
  ASSERT_TRUE(clean.said.success) << clean.said.message;
  ASSERT_TRUE(clean.servesAgain) << clean.said.message;
  ASSERT_EQ(clean.tables, w.newTables);
  const uint64_t n = clean.answered;
  ASSERT_GT(n, 0u);

  std::map<std::string, int> outcomes;
  for (FaultKind kind : kKinds) {
    for (uint64_t i = 0; i < n; ++i) {
      const std::string what = w.name + ": " + KindName(kind) + " at exchange " + std::to_string(i);
      SCOPED_TRACE(what);
      p2k::virt::Faults fault;
      fault.at = static_cast<int64_t>(i);
      fault.atKind = kind;
      CaseRun run;
      {
        Watchdog dog(std::chrono::seconds(30), what);
        run = RunCase(w, templ, dir / "case", &fault);
      }
      const bool allNew = run.tables == w.newTables;
      const bool allOld = run.tables == oldTables && run.tablesExist;
      if (run.said.success) {
        ++outcomes["written"];
        EXPECT_TRUE(allNew) << "success claimed, but the phone does not hold the new tables";
      } else if (!run.said.state || *run.said.state == WriteState::Unchanged ||
                 *run.said.state == WriteState::OldRestored) {
        ++outcomes[run.said.state == WriteState::OldRestored ? "put back" : "unchanged"];
        EXPECT_TRUE(allOld) << "\"" << run.said.message << "\", but the phone does not hold the old tables";
      } else {
        ++outcomes["kept copy"];
        // The old tables could not go back: each one the phone does not hold is in a named copy.
        for (const auto& [path, bytes] : oldTables) {
          if (run.tables.at(path) == bytes) continue;
          bool copied = false;
          for (const fs::path& copy : run.said.kept) {
            if (common::ReadWholeFile(copy) == bytes) {
              copied = true;
              EXPECT_NE(run.said.message.find(copy.string()), std::string::npos) << run.said.message;
            }
          }
          EXPECT_TRUE(copied) << path << " is neither old nor kept: " << run.said.message;
        }
      }
      // Never a part: each table is old or new (or, gone with the phone, kept above).
      if (!run.said.state || *run.said.state != WriteState::NotRestored) {
        for (const auto& [path, bytes] : run.tables)
          EXPECT_TRUE(bytes == oldTables.at(path) || bytes == w.newTables.at(path))
              << path << " holds " << bytes.size() << " bytes, neither old nor new";
        EXPECT_TRUE(allNew || allOld) << "some tables new, some old";
      }
      EXPECT_EQ(run.otherFiles, otherFiles) << "a phone file that was not being written changed";
      EXPECT_TRUE(run.servesAgain) << "the phone does not serve the next operation";
      if (::testing::Test::HasFailure()) {
        std::cerr << "    said: " << run.said.message << "\n";
        return;
      }
    }
  }
  std::ostringstream summary;
  summary << "[tuner sweep] " << w.name << ": " << n << " exchanges;";
  for (const auto& [what, count] : outcomes) summary << " " << what << " " << count;
  std::cout << summary.str() << "\n";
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
