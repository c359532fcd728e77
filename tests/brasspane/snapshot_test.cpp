// Package snapshots: what a package's steps change is kept before it runs, deletes of whole
// folders need the person's yes, and a restore of the snapshot undoes the package whole, also
// after the phone went away in the middle of it.
#include "brasspane/backup/snapshot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "brasspane/batch/package_snapshot.h"
#include "common/files.h"
#include "tests/support/brasspane_cli.h"
#include "tests/support/phone_rig.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;
using testsupport::Pattern;
using testsupport::TempDir;

// What a package can change: files, seem records and attribute words. Owner bytes are left
// out: a file written over the cable gets the owner 07, and no command sets another.
std::map<std::string, std::vector<uint8_t>> PhoneState(const fs::path& phone) {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const char* part : {"volumes", "seems"})
    for (const auto& e : fs::recursive_directory_iterator(phone / part))
      if (e.is_regular_file())
        out[fs::relative(e.path(), phone).generic_string()] = *common::ReadWholeFile(e.path());
  std::ifstream in(phone / "attributes.lst");
  for (std::string line; std::getline(in, line);)
    if (line.size() > 8 && line[0] != '#' && line.compare(0, 4, "0000") != 0)
      out["attributes " + line.substr(8)].assign(line.begin(), line.begin() + 4);
  return out;
}

std::optional<fs::path> SnapshotIn(const std::string& out) {
  const size_t at = out.find("snapshot: ");
  if (at == std::string::npos) return std::nullopt;
  return fs::path(out.substr(at + 10, out.find('\n', at) - at - 10));
}

class PackageSnapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    phone_ = testsupport::CopyExamplePhone("v3i", dir_.path());
    home_ = testsupport::MakeBrasspaneHome(dir_.path());
    package_ = dir_ / "pkg";
    fs::create_directories(package_);
    ASSERT_TRUE(common::WriteFileAtomically(package_ / "gain.bin", Pattern(1000, 4)));
    ASSERT_TRUE(common::WriteFileAtomically(package_ / "wall.jpg", Pattern(2500, 5)));
    // Every kind of change a package makes on the phone.
    ASSERT_TRUE(common::WriteFileAtomically(
        package_ / "p.brpk",
        std::string_view("rd /a/mobile/skins/Ocean\r\n"
                         "cp gain.bin\r\nto /a/gain_table.bin\r\n"
                         "md /a/mobile/skins/Fresh\r\ncp wall.jpg\r\nto /a/mobile/skins/Fresh/wall.jpg\r\n"
                         "at 37\r\nsa /a/param_table.bin\r\n"
                         "ts 0032_0003_0002_4\r\nss 0032_0001_0000_0\r\n")));
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  }
  testsupport::CliResult Run(const std::vector<std::string>& args) {
    return testsupport::RunCli(home_, phone_, args);
  }
  TempDir dir_{"package-snapshot"};
  fs::path phone_, home_, package_;
};

TEST_F(PackageSnapshot, DeletesNeedAYesAndRestoreUndoesThePackageWhole) {
  const auto original = PhoneState(phone_);
  auto r = Run({"run", (package_ / "p.brpk").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("This package deletes 14 files on the phone:\n  rd /a/mobile/skins/Ocean "
                       "(14 files, "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("no step was run; give --allow-deletes"), std::string::npos) << r.err;
  EXPECT_EQ(PhoneState(phone_), original);
  EXPECT_FALSE(fs::exists(dir_ / "data/brasspane/Snapshots"));

  r = Run({"run", "--allow-deletes", (package_ / "p.brpk").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto snapshot = SnapshotIn(r.out);
  ASSERT_TRUE(snapshot) << r.out;
  EXPECT_EQ(snapshot->parent_path(), dir_ / "data/brasspane/Snapshots");
  EXPECT_EQ(snapshot->filename().string().substr(15), "-p");
  EXPECT_FALSE(fs::exists(phone_ / "volumes/a/mobile/skins/Ocean"));
  EXPECT_EQ(*common::ReadWholeFile(phone_ / "volumes/a/gain_table.bin"), Pattern(1000, 4));
  EXPECT_EQ(backup::LastSnapshot(dir_ / "data/brasspane/Snapshots"), snapshot);

  // The snapshot holds exactly what the steps changed: no other file, no other record.
  auto v = Run({"verify", snapshot->string()});
  EXPECT_EQ(v.code, 0) << v.out << v.err;
  EXPECT_NE(v.out.find("backup sound: 16 files and 2 records checked"), std::string::npos) << v.out;

  r = Run({"compare", snapshot->string()});
  EXPECT_EQ(r.code, 1);
  r = Run({"restore", snapshot->string()});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(PhoneState(phone_), original);
  r = Run({"compare", snapshot->string()});
  EXPECT_EQ(r.code, 0) << r.out;
}

TEST_F(PackageSnapshot, UndoAfterThePhoneWentAwayMidPackage) {
  const auto original = PhoneState(phone_);
  testsupport::PhoneRig rig(phone_);
  rig.Attach();
  std::string error;
  const Package package = ReadPackage(package_ / "p.brpk");
  const auto effects = PackageEffectsOf(rig.link, package, &error);
  ASSERT_TRUE(effects) << error;
  EXPECT_EQ(effects->RemovedFiles(), 14u);
  EXPECT_EQ(effects->records, (std::vector<std::pair<uint16_t, uint16_t>>{{0x32, 3}, {0x32, 1}}));
  backup::RunObserver quiet;
  const backup::SnapshotResult snapshot = backup::TakeSnapshot(
      rig.link, dir_ / "snapshots", package.path, effects->scope, effects->records, quiet);
  ASSERT_TRUE(snapshot.summary.complete);

  // The phone goes away in the middle of the first upload, after the folder went.
  p2k::virt::Faults faults;
  faults.unplugOnFsac = 2;
  faults.unplugOnFsacCount = 1;
  rig.phone->SetFaults(faults);
  p2k::NullStatus status;
  PackageRunner::Hooks hooks;
  hooks.allowDeletes = true;
  PackageRunner runner(rig.link, status, rig.messages, package, hooks);
  runner.Run();
  EXPECT_GT(runner.Failures(), 0u);
  EXPECT_NE(PhoneState(phone_), original);

  // Plugged in again: the snapshot puts everything back.
  rig.phone->SetFaults({});
  rig.phone->Plug();
  rig.link.DetectCommandSet();
  const backup::Comparison c =
      backup::RunCompare(rig.link, snapshot.dir, backup::Parts::All, quiet);
  const backup::RestorePlan plan = backup::PlanRestore(rig.link, snapshot.dir, c, false);
  ASSERT_TRUE(plan.refusal.empty()) << plan.refusal;
  const backup::Summary s = backup::RunRestore(rig.link, snapshot.dir, c, plan, quiet);
  EXPECT_TRUE(s.complete) << (s.failures.empty() ? "" : s.failures[0]);
  EXPECT_EQ(PhoneState(phone_), original);
}

}  // namespace
}  // namespace brasspane
