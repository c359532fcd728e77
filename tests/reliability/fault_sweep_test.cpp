// Fault sweeps. Each operation runs once on a healthy phone, which counts its exchanges; then,
// for every exchange, once with the phone going away at that exchange and once with each way an
// exchange can fail there (no answer, refused, malformed, short). The operations are the ones the
// window, the command-line program and packages call, and the sweep judges them by what they
// report themselves. Every case starts from the same phone and local files and must end
//   - within the wait limits (on a manual clock, so that 40-second waits cost no real time),
//   - with a failure reported whenever the result is not the healthy run's result, never a
//     success claimed for a wrong result, and a message of the program's own for every failure,
//   - with every local file as it was or complete as the healthy run left it, nothing else,
//   - with every phone file the operation writes as it was or as the healthy run left it, and
//     every other phone file byte for byte as it was,
//   - with the program's own picture of the phone (its cached file list) true to the phone,
//   - with a phone that works again: once it is back, the next operation on the same link or
//     library reads a file and a seem record correctly.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "brasspane/batch/package.h"
#include "brasspane/commands/file_operations.h"
#include "brasspane/transfers/file_transfer.h"
#include "brasspane/transfers/new_folder.h"
#include "brasspane/transfers/transfer_threads.h"
#include "celvanta/library.h"
#include "common/files.h"
#include "orvandel/phone/celvanta_api.h"
#include "orvandel/presets/package.h"
#include "orvandel/presets/preset_operations.h"
#include "orvandel/tables/error.h"
#include "p2k/status.h"
#include "p2k/virtual/virtual_bus.h"
#include "tests/orvandel/celvanta_rig.h"
#include "tests/reliability/sweep_support.h"
#include "tests/support/brasspane_cli.h"
#include "tests/support/devices.h"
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

// The status a failed exchange must come back as, by the fault that hit it. The virtual phone's
// refusal in the P2k05 framing is an answer of an unknown type, which reads as malformed.
p2k::StatusKind ExpectedStatus(FaultKind kind, const std::string& framing) {
  switch (kind) {
    case FaultKind::Unplug:
      return p2k::StatusKind::kGone;
    case FaultKind::NoAnswer:
      return p2k::StatusKind::kTimedOut;
    case FaultKind::Refused:
      return framing == "p2k05" ? p2k::StatusKind::kMalformed : p2k::StatusKind::kRefused;
    default:
      return p2k::StatusKind::kMalformed;
  }
}

// The longest a single exchange may take: the 40-second poll or read limit, the transport's
// 1 ms pauses, and a little room.
constexpr int64_t kExchangeLimitMs = 40000 + 20;

// What the recovery check reads: a phone file no operation touches (3000 bytes: three reads)
// and the model seem.
constexpr const char* kProbeFile = "/a/d/other.bin";
const std::vector<uint8_t>& ProbeBytes() {
  static const std::vector<uint8_t> bytes = Pattern(3000, 4);
  return bytes;
}
// Record 1 of seem 0117 as the phone folder holds it (its bytes without the status byte).
std::vector<uint8_t> ModelRecord(const fs::path& phoneDir) {
  return common::ReadWholeFile(phoneDir / "seems/0117_0001.seem").value_or(std::vector<uint8_t>{});
}

// --- Rigs: a phone link (the file manager) or the phone-access library (the tuner) -------------

class Rig {
 public:
  virtual ~Rig() = default;
  virtual p2k::virt::VirtualPhone& Phone() = 0;
  virtual p2k::Transport& GetTransport() = 0;
  virtual p2k::ManualClock& Clock() = 0;
  virtual std::vector<std::string> LogLines() const = 0;
  // The commands sent to the phone so far (the phone link only; the library's are not noted).
  virtual std::vector<testsupport::SentCommand> Sent() { return {}; }
  // Puts the phone back without faults (plugged in again when it went away, and attached again
  // as the program's watch does), then reads the probe file and the model seem through the
  // program's own operations. Empty when both came back right, else what went wrong.
  virtual std::string Recover() = 0;
};

class LinkRig final : public Rig {
 public:
  explicit LinkRig(const fs::path& phoneDir) : rig(phoneDir), dir(phoneDir) { Attach(); }
  // Attaches as the program does, with a recorder of the commands between link and phone.
  void Attach() {
    rig.transport.SetDevice(recorder);
    rig.link.DetectCommandSet();
  }
  std::vector<testsupport::SentCommand> Sent() override { return recorder->Sent(); }
  p2k::virt::VirtualPhone& Phone() override { return *rig.phone; }
  p2k::Transport& GetTransport() override { return rig.transport; }
  p2k::ManualClock& Clock() override { return rig.manualClock; }
  std::vector<std::string> LogLines() const override { return rig.log.Lines(); }
  std::string Recover() override {
    rig.phone->SetFaults({});
    if (rig.phone->GetMode() != p2k::virt::Mode::P2k) {
      rig.phone->Plug();
      Attach();
    }
    std::vector<uint8_t> data;
    if (const p2k::Status st = brasspane::ReadPhoneFile(rig.link, kProbeFile, 0, 3000, data); !st.ok())
      return std::string("reading ") + kProbeFile + " failed: " + p2k::StatusText(st);
    if (data != ProbeBytes()) return std::string(kProbeFile) + " read wrong";
    std::vector<uint8_t> record;
    if (const p2k::Status st = brasspane::ReadSeemRecord(rig.link, 0x0117, 1, record); !st.ok())
      return "reading seem 0117 failed: " + p2k::StatusText(st);
    if (record != ModelRecord(dir)) return "seem 0117 read wrong";
    return {};
  }
  testsupport::PhoneRig rig;
  fs::path dir;
  std::shared_ptr<testsupport::RecordingDevice> recorder =
      std::make_shared<testsupport::RecordingDevice>(rig.phone);
  p2k::NullStatus status;
};

class LibraryRig final : public Rig {
 public:
  explicit LibraryRig(const fs::path& phoneDir) : dir(phoneDir) {
    std::string error;
    phone = p2k::virt::VirtualPhone::Open(phoneDir, &error, clock);
    if (!phone) throw std::runtime_error(error);
    auto bus = std::make_unique<p2k::virt::VirtualBus>(0);
    bus->AddPhone(phone);
    library = std::make_unique<celvanta::Library>(std::move(bus), std::string(), clock, watchClock);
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
  std::string Recover() override {
    const auto waitFor = &orvandel::testing::LibraryRig::WaitFor;
    phone->SetFaults({});
    if (phone->GetMode() != p2k::virt::Mode::P2k) {
      // The library's watch notices that the phone went away, then finds it again. (The
      // library says "no phone" at once after a call found it gone; the watch thread sees the
      // removal in its own time.)
      if (!waitFor([&] { return !api->IsPhoneReady() && !library->WatchSeesPhone(); }, 5000))
        return "the library did not notice that the phone went away";
      phone->Plug();
    }
    if (!waitFor([&] { return api->IsPhoneReady(); }, 10000))
      return "the library did not attach the phone again";
    const fs::path probe = dir.parent_path() / "probe" / "other.bin";
    fs::create_directories(probe.parent_path());
    std::string error;
    if (!api->GetPhoneFile(kProbeFile, probe, 3000, &error))
      return std::string("reading ") + kProbeFile + " failed: " + error;
    if (common::ReadWholeFile(probe).value_or(std::vector<uint8_t>{}) != ProbeBytes())
      return std::string(kProbeFile) + " read wrong";
    const std::string model = api->ReadPhoneModel();
    if (model.rfind("TEST", 0) != 0) return "the model reads \"" + model + "\"";
    return {};
  }

  fs::path dir;
  p2k::ManualClock clock;
  HastyClock watchClock;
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
  // The typed status the operation returned (none for operations that return none).
  std::optional<p2k::Status> status;
  // What the program itself said besides its log: the error texts its operations return.
  std::vector<std::string> told;
  std::string result;  // what it produced in memory, in a comparable form
  // Where the program's own picture of the phone differs from the phone (empty: it agrees).
  std::string untrue;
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
  // Phone snapshot keys the operation writes: each holds the old bytes or the new ones.
  std::vector<std::string> written;
  // Log lines that only show progress (left out when looking for the report of a failure).
  std::function<bool(const std::string&)> progress;
  // A local file that is complete in its own way (not as the healthy run left it), judged
  // against the phone as the case left it.
  std::function<bool(const std::string& key, const std::vector<uint8_t>& bytes,
                     const Snapshot& phone)>
      completeLocal;
  // Once an exchange failed, the operation writes nothing more to the phone (a later chunk or
  // record written after a lost one would leave a hole of old bytes in the new ones).
  bool stopsWriting = false;
  // A fault of the operation that is known and not mended yet: a write cut short leaves a part
  // on the phone, or the cached list misses what the phone holds. The cases where a written file
  // is neither old nor new, or the list is untrue, are counted and named in the summary instead
  // of failing; the sweep fails once none is left, so that the mark goes with the fault.
  std::string knownFault;
  // A failure's status names the fault of the exchange that failed (off for an operation that
  // goes on after a failed exchange, whose status then names a later step's failure).
  bool statusNamesFault = true;
};

LinkRig& AsLink(Rig& rig) { return static_cast<LinkRig&>(rig); }
LibraryRig& AsLibrary(Rig& rig) { return static_cast<LibraryRig&>(rig); }

Claim ClaimOf(bool ok) { return ok ? Claim::Success : Claim::Failure; }
// The claim of an operation that returns a status: the status itself.
void Judge(Outcome& o, p2k::Status status) {
  o.status = status;
  o.claim = ClaimOf(status.ok());
}

// The phone every operation starts from.
void PreparePhone(const fs::path& root, const std::string& framing) {
  const fs::path phone = testsupport::MakePhone(root, framing);
  auto put = [&](const std::string& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories((phone / path).parent_path());
    ASSERT_TRUE(common::WriteFileAtomically(phone / path, bytes));
  };
  put("volumes/a/d/f.bin", Pattern(3000, 3));
  put("volumes/a/d/other.bin", ProbeBytes());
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

// The program's cached entry of a phone file, as text ("absent" when it lists none).
std::string CachedEntry(p2k::PhoneLink& link, const std::string& path) {
  auto e = brasspane::FindListEntry(link.FileList(), path);
  if (!e) return "absent";
  return "size " + std::to_string(e->size) + " attributes " + std::to_string(e->attributes & 0xFF);
}

// The same for the phone as its folder holds it (the attribute byte from its attribute list).
std::string PhoneEntry(const fs::path& root, const std::string& path) {
  std::error_code ec;
  const fs::path file = root / "phone/volumes" / path.substr(1);
  if (!fs::is_regular_file(file, ec)) return "absent";
  unsigned attributes = 0;
  std::ifstream list(root / "phone/attributes.lst");
  for (std::string line; std::getline(list, line);)
    if (line.size() > 8 && line.substr(8) == path) attributes = std::stoul(line.substr(0, 4), nullptr, 16);
  return "size " + std::to_string(fs::file_size(file, ec)) + " attributes " +
         std::to_string(attributes & 0xFF);
}

// Where the cached list and the phone disagree about these paths.
std::string Disagreement(p2k::PhoneLink& link, const fs::path& root,
                         const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& path : paths) {
    const std::string cached = CachedEntry(link, path), phone = PhoneEntry(root, path);
    if (cached != phone) out += path + ": listed " + cached + ", on the phone " + phone + "; ";
  }
  return out;
}

// The phone's listing of volume /a in the program's cache, as a pane would show it after an
// earlier listing: the operations below keep it true to the phone.
void LoadList(Rig& rig) {
  auto& link = AsLink(rig).rig.link;
  link.LoadPhoneFileList();
  ASSERT_TRUE(link.LastListingComplete());
}

std::vector<std::string> KeysOf(std::initializer_list<const char*> paths) {
  std::vector<std::string> keys;
  for (const char* path : paths)
    for (auto& k : PhoneFileKeys(path)) keys.push_back(k);
  return keys;
}

std::vector<Operation> LinkOperations(const std::string& framing) {
  std::vector<Operation> ops;
  auto plain = [framing](const fs::path& root) { PreparePhone(root, framing); };

  // A download as the window makes one: the transfer thread reads the phone file whole, then the
  // local file is replaced. The phone still holds a file opened by an earlier transfer whose
  // close went unanswered.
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
                   brasspane::TransferRequest request;
                   request.phonePath = "/a/d/f.bin";
                   request.size = 3000;
                   brasspane::DownloadThread(AsLink(rig).rig.link, request);
                   if (!request.error.empty()) o.told.push_back(request.error);
                   Judge(o, request.result);
                   std::string error;
                   if (o.claim == Claim::Success &&
                       !brasspane::WriteLocalFile(root / "local/f.bin", request.buffer, &error)) {
                     o.told.push_back(error);
                     o.claim = Claim::Failure;
                   }
                   return o;
                 },
                 {},
                 {}});

  // An upload of a new file, as the window's transfer thread makes it (the command-line program
  // and packages call the same write): on success the cached list learns the file, after a
  // failure it learns nothing.
  ops.push_back({"upload",
                 framing,
                 false,
                 [framing](const fs::path& root) {
                   PreparePhone(root, framing);
                   ASSERT_TRUE(common::WriteFileAtomically(root / "local/new.bin", Pattern(2500, 13)));
                 },
                 LoadList,
                 [](Rig& rig, const fs::path& root) {
                   Outcome o;
                   LinkRig& r = AsLink(rig);
                   brasspane::TransferRequest request;
                   request.phonePath = "/a/d/new.bin";
                   request.buffer = LocalBytes(root, "new.bin");
                   brasspane::UploadThread(r.rig.link, r.status, request);
                   if (!request.error.empty()) o.told.push_back(request.error);
                   Judge(o, request.result);
                   o.result = CachedEntry(r.rig.link, "/a/d/new.bin");
                   o.untrue = Disagreement(r.rig.link, root, {"/a/d/new.bin"});
                   return o;
                 },
                 KeysOf({"/a/d/new.bin"}),
                 {}});
  ops.back().stopsWriting = true;
  ops.back().knownFault = "an upload cut short leaves the part that arrived, unlisted";

  // A listing of volume /a in batches of three, as the panes load it; it claims to be whole or
  // not.
  ops.push_back({"listing",
                 framing,
                 false,
                 plain,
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
                   Judge(o, brasspane::WriteSeemRecord(AsLink(rig).rig.link, 0x32, 1,
                                                       LocalBytes(root, "0032_0001.seem")));
                   return o;
                 },
                 {"seems/0032_0001.seem"},
                 {}});
  ops.back().stopsWriting = true;

  // Deleting a phone file (the window's Delete, the command-line program's rm, a package's rm).
  ops.push_back({"delete file",
                 framing,
                 false,
                 plain,
                 LoadList,
                 [](Rig& rig, const fs::path& root) {
                   Outcome o;
                   LinkRig& r = AsLink(rig);
                   Judge(o, brasspane::DeletePhoneEntry(r.rig.link, "/a/e/gone.txt", false, r.status));
                   o.result = CachedEntry(r.rig.link, "/a/e/gone.txt");
                   o.untrue = Disagreement(r.rig.link, root, {"/a/e/gone.txt", "/a/e/x1"});
                   return o;
                 },
                 KeysOf({"/a/e/gone.txt"}),
                 {}});

  // Removing a phone folder with the files in it.
  ops.push_back({"delete folder",
                 framing,
                 false,
                 plain,
                 LoadList,
                 [](Rig& rig, const fs::path& root) {
                   Outcome o;
                   LinkRig& r = AsLink(rig);
                   Judge(o, brasspane::DeletePhoneEntry(r.rig.link, "/a/e", true, r.status));
                   for (const char* path : {"/a/e/gone.txt", "/a/e/x1", "/a/e/x2"})
                     o.result += CachedEntry(r.rig.link, path) + "\n";
                   o.untrue = Disagreement(r.rig.link, root,
                                           {"/a/e/gone.txt", "/a/e/x1", "/a/e/x2", "/a/keep.txt"});
                   return o;
                 },
                 KeysOf({"/a/e/gone.txt", "/a/e/x1", "/a/e/x2"}),
                 {}});

  // Setting a phone file's attributes (the window's Attributes, attr, a package's sa).
  ops.push_back({"attributes",
                 framing,
                 false,
                 plain,
                 LoadList,
                 [](Rig& rig, const fs::path& root) {
                   Outcome o;
                   LinkRig& r = AsLink(rig);
                   Judge(o, brasspane::SetPhoneAttributes(r.rig.link, "/a/d/up.bin", 0x0021));
                   o.result = CachedEntry(r.rig.link, "/a/d/up.bin");
                   o.untrue = Disagreement(r.rig.link, root, {"/a/d/up.bin"});
                   return o;
                 },
                 KeysOf({"/a/d/up.bin"}),
                 {}});
  ops.back().knownFault = "a refused close after the open set the attributes leaves them unlisted";

  // A new phone folder (the window's NewFolder, a package's md): the folder and its placeholder.
  ops.push_back({"new folder",
                 framing,
                 false,
                 plain,
                 LoadList,
                 [](Rig& rig, const fs::path& root) {
                   Outcome o;
                   LinkRig& r = AsLink(rig);
                   Judge(o, brasspane::MakePhoneFolder(r.rig.link, "/a/made", r.status));
                   o.result = CachedEntry(r.rig.link, "/a/made/brasspane.dir");
                   o.untrue = Disagreement(r.rig.link, root, {"/a/made/brasspane.dir"});
                   return o;
                 },
                 KeysOf({"/a/made/brasspane.dir"}),
                 {}});
  // The folder request's answer is not judged: the placeholder's write into a folder the phone
  // did not make is what fails.
  ops.back().statusNamesFault = false;
  ops.back().knownFault = "a placeholder cut short is left empty, unlisted";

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
         for (auto& k : KeysOf({"/a/skin/wall.bin", "/a/skin/brasspane.dir", "/a/e/gone.txt"}))
           keys.push_back(k);
         return keys;
       }(),
       {},
       // A saved record is whole when it holds the record as the phone has it, bit
       // step or not.
       [](const std::string& key, const std::vector<uint8_t>& bytes, const Snapshot& phone) {
         auto record = phone.find("seems/0032_0002.seem");
         return key == "skin/0032_0002.seem" && record != phone.end() && record->second == bytes;
       }});
  ops.back().knownFault = "an upload step cut short leaves the part that arrived";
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
    LibraryRig& r = AsLibrary(rig);
    const size_t boxes = r.boxes.shown.size();
    try {
      o.claim = ClaimOf(orvandel::RestorePreset(
          *r.api, root / "local/Backups" / (gain ? "saved.mgp" : "saved.MAC"), kind,
          orvandel::WriteFolders{root / "local/Temp", {root / "local/Backups"}}));
    } catch (const orvandel::Error& e) {
      o.claim = Claim::Failure;
      o.told.push_back(e.what());
    }
    o.told.insert(o.told.end(), r.boxes.shown.begin() + static_cast<std::ptrdiff_t>(boxes),
                  r.boxes.shown.end());
    return o;
  };
  op.written =
      gain ? PhoneFileKeys("/a/gain_table.bin") : PhoneFileKeys("/a/mobile/system/audio_cfg.db");
  if (gain)
    for (auto& k : PhoneFileKeys("/a/param_table.bin")) op.written.push_back(k);
  // The restore keeps the phone's old tables as rescue copies in Backups while it replaces
  // them (each with its note), and leaves the copy of one it could not put back; its working
  // files in Temp may hold the old tables it wrote back.
  op.completeLocal = [gain](const std::string& key, const std::vector<uint8_t>& bytes,
                            const Snapshot&) {
    const bool copy = key.rfind("Backups/", 0) == 0 && key.find("-kept-") != std::string::npos;
    if (copy && key.size() > 4 && key.compare(key.size() - 4, 4, ".txt") == 0) return true;  // its note
    if (key.rfind("Temp/", 0) != 0 && !copy) return false;
    if (gain) return bytes == Pattern(1000, 16) || bytes == Pattern(3644, 17);
    return bytes == Pattern(5156, 20);
  };
  // Left only where the phone is gone before its old table is back; the message then names the
  // kept copy (the tuner's own sweep checks that copy).
  op.knownFault = "a table write cut short leaves the table deleted or in part";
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
  std::string recovery;            // what did not work again afterwards (empty: all did)
  std::vector<testsupport::SentCommand> sent;  // the commands of the operation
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
  const size_t sentBefore = rig->Sent().size();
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
  const auto sent = rig->Sent();
  if (sent.size() >= sentBefore)
    run.sent.assign(sent.begin() + static_cast<std::ptrdiff_t>(sentBefore), sent.end());
  // The folders as the operation left them; the recovery only reads.
  run.phone = TakeSnapshot(root / "phone");
  run.local = TakeSnapshot(root / "local");
  run.recovery = rig->Recover();
  rig.reset();  // the library's thread ends before the folders are removed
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
  ASSERT_EQ(clean.outcome.untrue, "") << op.name << ": the healthy run's list is untrue";
  ASSERT_EQ(clean.recovery, "") << op.name << ": the phone does not work after a healthy run";
  if (!op.written.empty()) {
    ASSERT_NE(clean.phone, startPhone) << op.name << ": the healthy run wrote nothing";
  }
  const std::set<std::string> cleanLog(clean.log.begin(), clean.log.end());
  const uint64_t n = clean.exchangesAnswered;
  ASSERT_GT(n, 0u);
  const std::set<std::string> written(op.written.begin(), op.written.end());

  std::map<FaultKind, int> cases;
  int knownCases = 0;
  std::map<std::string, int> statuses;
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
      EXPECT_EQ(run.recovery, "") << "the phone does not work again";

      // A wrong result is reported, never claimed as a success, and the program says why.
      const bool asHealthy = run.outcome.result == clean.outcome.result &&
                             run.phone == clean.phone && run.local == clean.local;
      if (run.outcome.claim == Claim::Success) {
        EXPECT_TRUE(asHealthy) << "success claimed for a result unlike the healthy run's";
      }
      if (run.outcome.claim != Claim::None && !asHealthy) {
        EXPECT_EQ(run.outcome.claim, Claim::Failure)
            << "the result differs from the healthy run's, and no failure is reported";
      }
      if (!asHealthy || run.outcome.claim == Claim::Failure) {
        std::vector<std::string> news = run.outcome.told;
        for (const auto& line : run.log)
          if (!cleanLog.count(line) && !(op.progress && op.progress(line))) news.push_back(line);
        EXPECT_FALSE(news.empty()) << "a failure, and the program says nothing about it";
      }
      // The known fault's checks: counted while it lasts, failures otherwise.
      bool known = false;
      auto knownOr = [&](bool holds) {
        if (!holds && !op.knownFault.empty()) {
          known = true;
          return true;
        }
        return holds;
      };
      EXPECT_TRUE(knownOr(run.outcome.untrue.empty()))
          << "the program's list of the phone's files is untrue: " << run.outcome.untrue;
      if (op.stopsWriting) {
        // Command i is exchange i of the operation: the one that failed.
        for (size_t c = static_cast<size_t>(i) + 1; c < run.sent.size(); ++c) {
          const auto& cmd = run.sent[c];
          EXPECT_FALSE(cmd.command == p2k::kCmdSeemWrite ||
                       (cmd.command == p2k::kCmdFsac && cmd.Fsac() == p2k::kFsacWrite))
              << "command " << c << " writes to the phone after exchange " << i << " failed";
        }
      }

      auto find = [](const Snapshot& s, const std::string& k) -> const std::vector<uint8_t>* {
        auto it = s.find(k);
        return it == s.end() ? nullptr : &it->second;
      };
      auto same = [](const std::vector<uint8_t>* a, const std::vector<uint8_t>* b) {
        return (!a && !b) || (a && b && *a == *b);
      };
      // Local files: as they were, or complete as the healthy run left them; nothing else.
      std::set<std::string> keys;
      for (const auto& [k, v] : run.local) keys.insert(k);
      for (const auto& [k, v] : startLocal) keys.insert(k);
      for (const std::string& k : keys) {
        const auto* now = find(run.local, k);
        const auto* before = find(startLocal, k);
        const auto* complete = find(clean.local, k);
        const bool whole = same(now, complete) ||
                           (now && op.completeLocal && op.completeLocal(k, *now, run.phone));
        EXPECT_TRUE(same(now, before) || whole)
            << "local " << k << ": " << Show(now) << ", was " << Show(before) << ", complete "
            << Show(complete);
      }

      // Phone files: the ones being written hold the old bytes or the new ones; the others are
      // as they were.
      keys.clear();
      for (const auto& [k, v] : run.phone) keys.insert(k);
      for (const auto& [k, v] : startPhone) keys.insert(k);
      for (const std::string& k : keys) {
        const auto* now = find(run.phone, k);
        const auto* before = find(startPhone, k);
        if (written.count(k)) {
          EXPECT_TRUE(knownOr(same(now, before) || same(now, find(clean.phone, k))))
              << "phone " << k << " is neither the old nor the new: " << Show(now) << ", was "
              << Show(before);
        } else {
          EXPECT_TRUE(same(now, before)) << "phone " << k << " changed though it was not being written";
        }
      }
      if (known) ++knownCases;
      if (run.outcome.status && !run.outcome.status->ok()) {
        ++statuses[p2k::StatusText(*run.outcome.status)];
        if (op.statusNamesFault) {
          EXPECT_EQ(run.outcome.status->kind(), ExpectedStatus(kind, op.framing))
              << "the failure is reported as " << *run.outcome.status;
        }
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
  const char* separator = "; failures reported as: ";
  for (const auto& [k, v] : statuses) {
    summary << separator << k << " " << v;
    separator = ", ";
  }
  if (!op.knownFault.empty()) summary << "; known fault in " << knownCases << " cases: " << op.knownFault;
  std::cout << summary.str() << "\n";
  if (!op.knownFault.empty()) {
    EXPECT_GT(knownCases, 0) << "the known fault \"" << op.knownFault
                             << "\" no longer happens: take its mark away";
  }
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
  // get looks the one file up (a search for its own name) instead of listing the volume: the
  // file is found and read whole.
  EXPECT_EQ(run({"get", "/a/f21", (dir / "f21").string()}, &err), 0) << err;
  EXPECT_EQ(common::ReadWholeFile(dir / "f21").value_or(std::vector<uint8_t>{}), Pattern(5, 11));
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
