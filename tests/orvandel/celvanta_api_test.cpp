// CelvantaApi over the real phone-access library and a virtual phone; a scripted library for
// file lists no phone would send.
#include "orvandel/phone/celvanta_api.h"

#include <gtest/gtest.h>

#include "celvanta_rig.h"
#include "p2k/discovery.h"
#include "tests/support/stepped_clock.h"
#include "orvandel/tables/error.h"
#include "p2k/codec.h"

namespace orvandel {
namespace {

namespace fs = std::filesystem;
using testing::LibraryRig;
using testing::kGain;
using testing::RecordingBoxes;

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(CelvantaApi, StatusTwoCountsAsConnectedButCopiesNothing) {
  LibraryRig rig("v3i", /*gateClosed=*/true);
  const fs::path local = rig.dir / "gain_table.bin";
  ASSERT_TRUE(common::WriteFileAtomically(local, "from an earlier get"));

  ASSERT_EQ(rig.api->ConnectPhone(), 0);
  ASSERT_TRUE(LibraryRig::WaitFor([&] { return rig.functions->GetStatus() != 0; }));
  EXPECT_EQ(rig.functions->GetStatus(), 2);
  EXPECT_TRUE(rig.api->IsPhoneConnected());
  EXPECT_FALSE(rig.api->IsPhoneReady());
  std::string error;
  EXPECT_FALSE(rig.api->GetPhoneFile(kGain, local, 1000, &error));
  EXPECT_EQ(error, kNotReadyMessage);
  EXPECT_EQ(common::ReadWholeFile(local), Bytes("from an earlier get"));
  EXPECT_EQ(*rig.functions->callbacks, 0);

  // Once the phone information is read the library calls back, and files arrive.
  rig.gate->Open();
  ASSERT_TRUE(LibraryRig::WaitFor([&] { return *rig.functions->callbacks == 1; }));
  EXPECT_EQ(rig.functions->GetStatus(), 1);
  EXPECT_TRUE(rig.api->GetPhoneFile(kGain, local, 1000, &error)) << error;
  EXPECT_EQ(common::ReadWholeFile(local), rig.PhoneBytes(kGain));
  // A second start (the connect button) leaves the one watcher running: a second one would
  // attach the phone again and call back within milliseconds.
  EXPECT_EQ(rig.api->ConnectPhone(), 0);
  EXPECT_FALSE(LibraryRig::WaitFor([&] { return *rig.functions->callbacks != 1; }, 500));
}

TEST(CelvantaApi, WithoutAPhoneNothingIsConnectedAndTextsAreNotAvailable) {
  LibraryRig rig("");
  ASSERT_EQ(rig.api->ConnectPhone(), 0);
  EXPECT_FALSE(rig.api->IsPhoneConnected());
  EXPECT_EQ(rig.api->ReadPhoneModel(), "N/A");
  EXPECT_EQ(rig.api->ReadFirmwareVersion(), "N/A");
  EXPECT_EQ(rig.api->PhoneFileSize(kGain, "bin"), 0);
  // The IMEI is read regardless; the reading says that nothing came.
  EXPECT_FALSE(rig.api->ReadImeiDigits().read);
}

TEST(CelvantaApi, IdentityTextsKeepTheirWidth) {
  LibraryRig rig("v3i");
  ASSERT_TRUE(rig.Connect());
  EXPECT_EQ(rig.api->ReadPhoneModel(), std::string("V3i\0\0\0\0\0\0", 9));
  EXPECT_EQ(rig.api->ReadFirmwareVersion(), "R4441D_G_08.B7.ACR_RB");
  EXPECT_EQ(rig.api->ReadFlexVersion(), std::string("GAS_B_V3I_0804\0\0\0\0\0\0\0", 21));
}

TEST(CelvantaApi, ImeiFromTheSeemRecord) {
  struct Case {
    std::vector<uint8_t> record;
    std::string digits;  // as read
    std::string imei;    // "" when refused
    std::string error;
  };
  const std::vector<Case> cases = {
      // the 14th digit is the low half of byte 8; the 15th is recomputed
      {{0x08, 0x3A, 0x51, 0x02, 0x94, 0x31, 0x58, 0x27, 0x00}, "315204913857200", "315204913857205", ""},
      {{0x08, 0x3A, 0x51, 0x02, 0x94, 0x31, 0x58, 0x27, 0xF0}, "31520491385720F", "315204913857205", ""},
      {{0x08, 0x0A, 0, 0, 0, 0, 0, 0, 0}, "000000000000000", "000000000000000", ""},  // sum 0
      {{0x08, 0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99}, "999999999999999", "999999999999994", ""},  // sum 126
      {{0x08, 0x3A, 0x51, 0x02, 0x94, 0x31, 0x58, 0x2B, 0x00}, "31520491385B200", "", "'B' is not a valid integer value"},
  };
  LibraryRig rig("v3i");
  ASSERT_TRUE(rig.Connect());
  EXPECT_EQ(rig.api->ReadImei(), "354126001234561");  // the example phone's own
  for (const Case& c : cases) {
    std::vector<uint8_t> record = c.record;
    record.resize(13, 0);
    rig.SetSeem("0004_0001.seem", record);
    const ImeiReading reading = rig.api->ReadImeiDigits();
    EXPECT_TRUE(reading.read);
    EXPECT_EQ(reading.digits, c.digits);
    EXPECT_EQ(reading.imei, c.imei);
    EXPECT_EQ(reading.error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(rig.api->ReadImei(), c.imei);
    } else {
      try {
        rig.api->ReadImei();
        ADD_FAILURE() << "no error for " << c.digits;
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
    }
  }
}

TEST(CelvantaApi, FilesTravelWholeBothWays) {
  LibraryRig rig("v3i");
  ASSERT_TRUE(rig.Connect());
  const std::vector<uint8_t> table = testsupport::Pattern(1000, 7);
  const fs::path local = rig.dir / "gain_table.tmp";
  ASSERT_TRUE(common::WriteFileAtomically(local, std::span<const uint8_t>(table)));
  std::string error;
  ASSERT_TRUE(rig.api->PutPhoneFile(local, kGain, &error)) << error;
  EXPECT_EQ(rig.PhoneBytes(kGain), table);

  const fs::path back = rig.dir / "back.bin";
  ASSERT_TRUE(rig.api->GetPhoneFile(kGain, back, 1000, &error)) << error;
  EXPECT_EQ(common::ReadWholeFile(back), table);
  // sizes come from the listing, sub-folders included
  EXPECT_EQ(rig.api->PhoneFileSize(kGain, "bin"), 1000);
  EXPECT_EQ(rig.api->PhoneFileSize("/a/param_table.bin", "bin"), 3644);
  EXPECT_EQ(rig.api->PhoneFileSize("/a/mobile/system/readme.txt", "txt"), 22);
}

TEST(CelvantaApi, AFailedPhoneReadLeavesTheLocalFileAlone) {
  struct Case {
    const char* what;
    int size;
    bool refuseReads;
    const char* cause;
  };
  const Case cases[] = {
      {"the phone refuses the read", 1000, true, "refused by the phone"},
      {"the phone file is shorter than the table", 3644, false, "the phone's answer was malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LibraryRig rig("v3i");
    ASSERT_TRUE(rig.Connect());
    if (c.refuseReads) {
      p2k::virt::Faults faults = rig.phone->GetFaults();
      faults.refuseFsac = p2k::kFsacRead;
      rig.phone->SetFaults(faults);
    }
    const fs::path local = rig.dir / "gain_table.bin";
    ASSERT_TRUE(common::WriteFileAtomically(local, "stale"));
    std::string error;
    EXPECT_FALSE(rig.api->GetPhoneFile(kGain, local, c.size, &error));
    EXPECT_EQ(error, "Cannot read /a/gain_table.bin from the phone: " + std::string(c.cause) + ".");
    EXPECT_EQ(common::ReadWholeFile(local), Bytes("stale"));
    EXPECT_FALSE(rig.api->GetPhoneFile(kGain, rig.dir / "new.bin", c.size));
    EXPECT_FALSE(fs::exists(rig.dir / "new.bin"));
  }
}

TEST(CelvantaApi, AMissingLocalFileLeavesThePhoneFileInPlace) {
  LibraryRig rig("v3i");
  ASSERT_TRUE(rig.Connect());
  const std::vector<uint8_t> before = rig.PhoneBytes(kGain);
  ASSERT_EQ(before.size(), 1000u);
  std::string error;
  EXPECT_FALSE(rig.api->PutPhoneFile(rig.dir / "no-such.tmp", kGain, &error));
  EXPECT_EQ(error.rfind("Cannot open " + (rig.dir / "no-such.tmp").string() + ".\r\n(", 0), 0u)
      << error;
  EXPECT_EQ(rig.PhoneBytes(kGain), before);
}

// A library that lists what the test says.
class ListingLibrary final : public CelvantaFunctions {
 public:
  int Init(std::function<void()>) override { return 0; }
  int GetStatus() override { return status; }
  int Restart() override { return 0; }
  int SeemRead(int, int, int, int, unsigned char*) override { return -1; }
  int FileCreate(const char*, int) override { return -1; }
  int FileRead(unsigned char*, int, int) override { return -1; }
  int FileWrite(unsigned char*, int, int) override { return -1; }
  int FileClose() override { return -1; }
  int FileDelete(const char*) override { return -1; }
  int FileCountEx(const char* pattern) override {
    patterns.push_back(pattern);
    return static_cast<int>(files.size());
  }
  int FileList(unsigned char* records, int count) override {
    if (listFails) return -1;
    for (int i = 0; i < count && i < static_cast<int>(files.size()); ++i) {
      unsigned char* r = records + 512 * i;
      const uint32_t size = files[static_cast<size_t>(i)].second;
      for (int b = 0; b < 4; ++b) r[b] = static_cast<unsigned char>(size >> (8 * b));
      const std::string& path = files[static_cast<size_t>(i)].first;
      std::memcpy(r + 8, path.data(), path.size());
    }
    return count;
  }

  int status = 1;
  bool listFails = false;
  std::vector<std::pair<std::string, uint32_t>> files;
  std::vector<std::string> patterns;
};

TEST(CelvantaApi, ErrorBoxes) {
  ListingLibrary library;
  RecordingBoxes boxes;
  CelvantaApi api(library, boxes);
  for (int code : {0, 1, 2, 3, 5, -1}) api.ShowErrorMessage(code);
  EXPECT_EQ(boxes.shown,
            (std::vector<std::string>{
                "ERROR|Phone not connected\rТелефон не подключен",
                "ERROR|No data to save or file corrupt\rНет данных для сохранения или неверный файл",
                "ERROR|Not connected or no-compatible phone\rНет подключения или несовместимый тип"}));
}

TEST(CelvantaApi, PhoneFileSizeTakesTheLastRecordOfThePath) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, uint32_t>> files;
    int status;
    bool listFails;
    int64_t size;
  };
  const std::vector<Case> cases = {
      {"the later record wins", {{kGain, 100}, {"/a/param_table.bin", 3644}, {kGain, 1000}}, 1, false, 1000},
      {"paths compare exactly", {{"/a/Gain_table.bin", 1000}, {"/a/gain_table.bin.old", 1000}}, 1, false, 0},
      {"a failed list", {{kGain, 1000}}, 1, true, 0},
      {"no phone", {{kGain, 1000}}, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListingLibrary library;
    library.files = c.files;
    library.status = c.status;
    library.listFails = c.listFails;
    RecordingBoxes boxes;
    CelvantaApi api(library, boxes);
    EXPECT_EQ(api.PhoneFileSize(kGain, "bin"), c.size);
    if (c.status) {
      EXPECT_EQ(library.patterns, std::vector<std::string>{"/a/*.bin"});
    }
  }
}

// A search that finds nothing lists no files; one the phone refuses fails, whatever else the log
// takes meanwhile (the watch thread writes to the same log).
TEST(CelvantaLibrary, AnEmptySearchIsNoFilesAndARefusedOneFails) {
  LibraryRig rig("v3i");
  ASSERT_TRUE(rig.Connect());
  celvanta::Library& library = *rig.library;
  rig.gate->Close();
  int count = -99;
  std::thread search([&] { count = library.FileCountEx("/a/*.none"); });
  ASSERT_TRUE(LibraryRig::WaitFor([&] { return rig.gate->Waiting() > 0; }));  // held at the gate
  library.Log().LogLine("a line of another thread");
  rig.gate->Open();
  search.join();
  EXPECT_EQ(count, 0);
  unsigned char record[celvanta::kRecordSize] = {};
  EXPECT_EQ(library.FileList(record, 1), 0);

  auto faults = rig.phone->GetFaults();
  faults.refuseFsac = static_cast<int>(p2k::kFsacSearchFirst);
  rig.phone->SetFaults(faults);
  EXPECT_EQ(library.FileCountEx("/a/*.bin"), celvanta::kPhoneFailed);
  EXPECT_EQ(library.FileList(record, 1), -1);
}

// Two threads writing two files: the second open waits for the first file's close instead of
// taking it over, so that neither file gets the other's bytes.
TEST(CelvantaLibrary, ASecondThreadCannotOpenWhileAFileIsOpen) {
  LibraryRig rig("v3i");
  ASSERT_TRUE(rig.Connect());
  celvanta::Library& library = *rig.library;
  testing::Worker a, b;
  std::vector<uint8_t> bytesA(300, 'A'), bytesB(200, 'B');
  EXPECT_EQ(a.Run([&] { return library.FileCreate("/a/A.bin", 4); }), 0);
  EXPECT_EQ(b.Run([&] { return library.FileCreate("/a/B.bin", 4); }), celvanta::kFileBusy);
  EXPECT_EQ(b.Run([&] { return library.FileWrite(bytesB.data(), 199, 199); }), celvanta::kFileBusy);
  EXPECT_EQ(b.Run([&] { return library.FileClose(); }), celvanta::kFileBusy);
  EXPECT_EQ(a.Run([&] { return library.FileWrite(bytesA.data(), 299, 299); }), 0);
  EXPECT_EQ(a.Run([&] { return library.FileClose(); }), 0);
  // Closed, the file is free for the other thread.
  EXPECT_EQ(b.Run([&] { return library.FileCreate("/a/B.bin", 4); }), 0);
  EXPECT_EQ(a.Run([&] { return library.FileCreate("/a/A.bin", 4); }), celvanta::kFileBusy);
  EXPECT_EQ(b.Run([&] { return library.FileWrite(bytesB.data(), 199, 199); }), 0);
  EXPECT_EQ(b.Run([&] { return library.FileClose(); }), 0);
  EXPECT_EQ(rig.PhoneBytes("/a/A.bin"), bytesA);
  EXPECT_EQ(rig.PhoneBytes("/a/B.bin"), bytesB);
}

// A listing is whole or it fails with what went wrong: an answer that fails anywhere in it, the
// last search-next included, is never taken for the end of the list. (A search-next that fails
// after every announced entry arrived is how a phone ends its list.)
TEST(CelvantaLibrary, AListingCutShortFailsWithItsCause) {
  constexpr int kLast = -1;
  struct Case {
    const char* what;
    int exchange;  // of the listing: 0 the search-first, 1 the first search-next, kLast the last
    p2k::virt::FaultKind kind;
    int result;
  };
  const Case cases[] = {
      {"refused search-first", 0, p2k::virt::FaultKind::Refused, celvanta::kPhoneFailed},
      {"refused first search-next", 1, p2k::virt::FaultKind::Refused, celvanta::kPhoneFailed},
      {"refused last search-next", kLast, p2k::virt::FaultKind::Refused, celvanta::kPhoneFailed},
      {"malformed search-next", 1, p2k::virt::FaultKind::Malformed, celvanta::kMalformed},
      {"short last search-next", kLast, p2k::virt::FaultKind::Short, celvanta::kMalformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LibraryRig rig("v3i");
    // Enough entries for several search-next answers.
    std::string extra;
    for (int i = 0; i < 40; ++i) extra += "7 0 0 /a/extra" + std::to_string(i) + ".bin\n";
    ASSERT_TRUE(common::WriteFileAtomically(rig.phoneDir / "extra_entries.lst", extra));
    ASSERT_TRUE(rig.Connect());
    const uint64_t before = rig.phone->ExchangeCount();
    ASSERT_EQ(rig.library->FileCountEx("/a/*.bin"), 42);
    const int exchanges = static_cast<int>(rig.phone->ExchangeCount() - before);
    ASSERT_GT(exchanges, 2);
    const int at = c.exchange == kLast ? exchanges - 1 : c.exchange;
    auto arm = [&] {
      p2k::virt::Faults faults;
      faults.at = static_cast<int64_t>(rig.phone->ExchangeCount()) + at;
      faults.atKind = c.kind;
      rig.phone->SetFaults(faults);
    };
    arm();
    EXPECT_EQ(rig.library->FileCountEx("/a/*.bin"), c.result);
    unsigned char record[celvanta::kRecordSize] = {};
    EXPECT_EQ(rig.library->FileList(record, 1), -1);
    // The tuner's own question gets the cause, never a size of 0.
    arm();
    std::string error;
    EXPECT_FALSE(rig.api->ListedFileSize(kGain, "bin", &error).has_value());
    EXPECT_EQ(error, "the phone's files cannot be listed: " + LibraryFailureCause(c.result));
    // Whole again once the phone answers.
    EXPECT_EQ(rig.library->FileCountEx("/a/*.bin"), 42);
  }
}

// From the moment a restart is told, there is no phone until it has been attached anew.
TEST(CelvantaLibrary, StatusIsZeroFromTheRestartUntilThePhoneIsBack) {
  testsupport::TempDir dir("celvanta_restart");
  const fs::path phoneDir = testsupport::CopyExamplePhone("v3i", dir.path());
  {
    const std::vector<uint8_t> bytes = common::ReadWholeFile(phoneDir / "phone.ini").value_or(std::vector<uint8_t>{});
    std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("restart_ms=");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, text.find('\n', at) - at, "restart_ms=300");
    ASSERT_TRUE(common::WriteFileAtomically(phoneDir / "phone.ini", text));
  }
  auto phone = p2k::virt::VirtualPhone::Open(phoneDir, nullptr);
  ASSERT_TRUE(phone);
  auto bus = std::make_unique<p2k::virt::VirtualBus>(0);
  bus->AddPhone(phone);
  testsupport::SteppedClock watchClock;  // the pause before the next attachment attempt
  celvanta::Library library(std::move(bus), {}, p2k::SystemClock(), watchClock);
  std::atomic<int> callbacks{0};
  ASSERT_EQ(library.Init([&] { ++callbacks; }), 0);
  ASSERT_TRUE(LibraryRig::WaitFor([&] { return callbacks == 1 && library.Status() == 1; }));

  ASSERT_EQ(library.Restart(), celvanta::kOk);
  EXPECT_EQ(library.Status(), 0);
  EXPECT_EQ(library.FileCountEx("/a/*.bin"), celvanta::kNotReady);
  // The phone leaves; the watch thread waits for its next attempt. Once the phone is back, the
  // attempt attaches it.
  ASSERT_TRUE(watchClock.WaitForSleeper());
  EXPECT_EQ(library.Status(), 0);
  ASSERT_TRUE(LibraryRig::WaitFor([&] { return phone->GetMode() == p2k::virt::Mode::P2k; }));
  watchClock.Advance(p2k::kRetryPauseMs);
  ASSERT_TRUE(LibraryRig::WaitFor([&] { return callbacks == 2 && library.Status() == 1; }));
  EXPECT_EQ(library.FileCountEx("/a/*.bin"), 2);
}

}  // namespace
}  // namespace orvandel
