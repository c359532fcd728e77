#include "brasspane/app/cli.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "brasspane/app/backup_cli.h"
#include "brasspane/app/cli_support.h"
#include "brasspane/batch/package.h"
#include "brasspane/commands/file_operations.h"
#include "brasspane/panes/phone_pane.h"
#include "brasspane/panes/sorting.h"
#include "brasspane/phonelink/session.h"
#include "brasspane/seems/discover.h"
#include "brasspane/seems/seem_bits.h"
#include "brasspane/seems/seem_lists.h"
#include "brasspane/transfers/file_transfer.h"
#include "brasspane/transfers/transfer_items.h"
#include "brasspane/transfers/tree_copy.h"
#include "common/progfolder.h"
#include "p2k/device_spec.h"
#include "common/text.h"

namespace brasspane {
namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: brasspane-cli [--device usb|virtual:DIR] [--home DIR] [--packet-log FILE]\n"
    "                     [--wait SECONDS] COMMAND ARGS\n"
    "  info                          model, volumes, free space, file count, command set\n"
    "  ls [FOLDER]                   the entries of a phone folder (default /a/)\n"
    "  get PHONE_PATH [LOCAL_PATH]   download a phone file\n"
    "  put LOCAL_PATH PHONE_PATH     upload a local file\n"
    "  get -r PHONE_FOLDER LOCAL_FOLDER\n"
    "                                copy a phone folder's tree into a local folder\n"
    "  put -r LOCAL_FOLDER PHONE_FOLDER\n"
    "                                copy a local folder's tree into a phone folder\n"
    "  rm PHONE_PATH                 delete a phone file\n"
    "  mkdir PHONE_FOLDER            make a phone folder\n"
    "  rmdir PHONE_FOLDER            remove a phone folder\n"
    "  attr PHONE_PATH HEX           set the attribute word of a phone file\n"
    "  seem-get SSSS RRRR [FILE]     save a seem record (default SSSS_RRRR.seem)\n"
    "  seem-put FILE                 write a seem record from a file named SSSS_RRRR.seem\n"
    "  restart                       restart the phone\n"
    "  discover-seems [FILE]         find the phone's seems and write the seem list (default:\n"
    "                                Seem.lst in the program folder)\n"
    "  run PACKAGE                   run a batch package (.brpk); its steps are logged on stderr\n"
    "  seem-bit set|reset|toggle SSSS_RRRR_OOOO_B\n"
    "                                change one bit of a seem record\n";

std::string Usage() { return std::string(kUsage) + kBackupUsage; }

struct UsageError {
  std::string text;
};

// Text from the phone for a terminal: control bytes are written "\xHH", so that a name cannot
// move the cursor, retitle the window or break the line.
std::string Printable(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Everything one run needs.
class Cli {
 public:
  Cli(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  int Run(std::vector<std::string> args);

 private:
  int Fail(const std::string& what);
  bool Connect();
  std::string NextArg(std::vector<std::string>& args, const char* name);
  bool LoadList(char volume);
  std::string Msg(int i) const { return catalogue_.MessageText(i); }

  int Info();
  int Ls(const std::string& folder);
  int Get(const std::string& phonePath, std::string local);
  int Put(const std::string& local, const std::string& phonePath);
  int GetTree(const std::string& phoneFolder, const std::string& localFolder);
  int PutTree(const std::string& localFolder, const std::string& phoneFolder);
  int TreeResult(const TreeCopySummary& summary, const std::string& what);
  int Rm(const std::string& path);
  int Mkdir(const std::string& path);
  int Rmdir(const std::string& path);
  int Attr(const std::string& path, const std::string& hex);
  int SeemGet(const std::string& seem, const std::string& record, std::string file);
  int SeemPut(const std::string& file);
  int Restart();
  int DiscoverSeemNumbers(const std::string& file);
  int RunPackage(const std::string& file);
  int SeemBitCommand(const std::string& change, const std::string& address);

  std::ostream& out_;
  std::ostream& err_;
  fs::path home_;
  MessageCatalogue catalogue_;
  ConfigRecord config_;
  std::unique_ptr<PhoneSession> session_;
  KeptStatus status_;
  std::unique_ptr<TerminalProgress> progress_;
  std::vector<std::string> failures_;  // log lines since the command began
  std::mutex failuresMutex_;
  int waitSeconds_ = 5;
};

int Cli::Fail(const std::string& what) {
  err_ << "brasspane-cli: " << what << "\n";
  std::lock_guard lock(failuresMutex_);
  for (const auto& line : failures_) err_ << "  " << Printable(line) << "\n";
  return 1;
}

std::string Cli::NextArg(std::vector<std::string>& args, const char* name) {
  if (args.empty()) throw UsageError{std::string("missing ") + name};
  std::string a = args.front();
  args.erase(args.begin());
  return a;
}

bool Cli::Connect() {
  if (!session_->AttachWithin(waitSeconds_ * 1000, status_)) return false;
  std::lock_guard lock(failuresMutex_);
  failures_.clear();  // attachment chatter is no failure of the command
  return true;
}

bool Cli::LoadList(char volume) {
  session_->Config().SetVolumeLetter(volume);
  session_->Link().LoadPhoneFileList(home_ / "Received_filelist.raw");
  return session_->Link().FileList().Loaded() && session_->Link().LastListingComplete();
}

int Cli::Run(std::vector<std::string> args) {
  home_ = common::TakeProgramFolder(args, "brasspane");
  bool present = false;
  std::string device = common::TakeOption(args, "device", &present);
  if (!present) device = "usb";
  std::string packetLog = common::TakeOption(args, "packet-log", &present);
  const bool packetLogging = present;
  std::string wait = common::TakeOption(args, "wait", &present);
  if (present) {
    if (wait.empty() || wait.find_first_not_of("0123456789") != std::string::npos)
      throw UsageError{"--wait takes a number of seconds"};
    waitSeconds_ = static_cast<int>(common::DecimalToInt(wait));
  }
  std::vector<std::string> backupFlags;
  if (!args.empty() && IsBackupCommand(args[0])) {
    const std::string e = TakeBackupFlags(args[0], args, backupFlags);
    if (!e.empty()) throw UsageError{e};
  }
  // "-r" of get and put: whole folders.
  bool recursive = false;
  if (args.size() > 1 && (args[0] == "get" || args[0] == "put") && args[1] == "-r") {
    recursive = true;
    args.erase(args.begin() + 1);
  }
  for (const auto& a : args)
    if (a.size() > 1 && a[0] == '-' && a != "-") throw UsageError{"unknown option " + a};
  if (args.empty()) throw UsageError{"no command"};
  const std::string command = NextArg(args, "command");
  static const std::map<std::string, std::pair<size_t, size_t>> kArity = {
      {"info", {0, 0}}, {"ls", {0, 1}},    {"get", {1, 2}},   {"put", {2, 2}},
      {"rm", {1, 1}},   {"mkdir", {1, 1}}, {"rmdir", {1, 1}}, {"attr", {2, 2}},
      {"seem-get", {2, 3}}, {"seem-put", {1, 1}}, {"restart", {0, 0}},
      {"discover-seems", {0, 1}}, {"run", {1, 1}}, {"seem-bit", {2, 2}},
      {"backup", {1, 1}}, {"compare", {1, 1}}, {"restore", {1, 1}}};
  auto arity = kArity.find(command);
  if (arity == kArity.end()) throw UsageError{"unknown command " + command};
  if (args.size() < arity->second.first || args.size() > arity->second.second)
    throw UsageError{"wrong number of arguments for " + command};
  if (recursive && args.size() != 2) throw UsageError{command + " -r takes two folders"};

  std::string specError;
  if (!p2k::ParseDeviceSpec(device, &specError)) throw UsageError{specError};
  if (command == "seem-bit") {
    static const std::map<std::string, BitChange> kChanges = {
        {"set", BitChange::Set}, {"reset", BitChange::Reset}, {"toggle", BitChange::Toggle}};
    if (!kChanges.count(args[0])) throw UsageError{"seem-bit takes set, reset or toggle"};
    if (!ParseSeemBitAddress(args[1])) throw UsageError{"a seem bit is SSSS_RRRR_OOOO_B"};
  }
  if (command == "run" && IsSkinPack(args[0])) {
    err_ << "brasspane-cli: " << kSkinPackText << "\n";
    return 1;
  }
  if (catalogue_.LoadMessageCatalogue(home_) != 0) {
    err_ << "brasspane-cli: Message file not found in " << home_.string() << "\n";
    return 1;
  }
  config_.LoadConfig(home_ / ".config");
  std::string error;
  auto bus = PhoneSession::BusFor(device, &error);
  if (!bus) {
    err_ << "brasspane-cli: " << error << "\n";
    return 1;
  }
  session_ = std::make_unique<PhoneSession>(catalogue_, config_, std::move(bus));
  if (packetLogging) session_->Log().SetPacketLogging(true);
  session_->Log().AddObserver([this](const p2k::LogChange& c) {
    if (c.kind == p2k::LogChange::Cleared) return;
    std::lock_guard lock(failuresMutex_);
    if (c.kind == p2k::LogChange::Replaced && !failures_.empty()) failures_.back() = c.text;
    else failures_.push_back(c.text);
    if (failures_.size() > 20) failures_.erase(failures_.begin());
  });
  progress_ = std::make_unique<TerminalProgress>(::isatty(2) == 1);
  session_->Link().SetProgress(progress_.get());

  int rc;
  if (!Connect()) {
    rc = Fail("no phone" + std::string(device == "usb" ? " found on the USB bus" : ""));
  } else if (command == "info") rc = Info();
  else if (command == "ls") rc = Ls(args.empty() ? "/a/" : args[0]);
  else if (command == "get" && recursive) rc = GetTree(args[0], args[1]);
  else if (command == "put" && recursive) rc = PutTree(args[0], args[1]);
  else if (command == "get") rc = Get(args[0], args.size() > 1 ? args[1] : "");
  else if (command == "put") rc = Put(args[0], args[1]);
  else if (command == "rm") rc = Rm(args[0]);
  else if (command == "mkdir") rc = Mkdir(args[0]);
  else if (command == "rmdir") rc = Rmdir(args[0]);
  else if (command == "attr") rc = Attr(args[0], args[1]);
  else if (command == "seem-get") rc = SeemGet(args[0], args[1], args.size() > 2 ? args[2] : "");
  else if (command == "seem-put") rc = SeemPut(args[0]);
  else if (command == "discover-seems") rc = DiscoverSeemNumbers(args.empty() ? "" : args[0]);
  else if (command == "run") rc = RunPackage(args[0]);
  else if (command == "seem-bit") rc = SeemBitCommand(args[0], args[1]);
  else if (IsBackupCommand(command)) {
    BackupCliContext context{session_->Link(), home_, out_, err_, ::isatty(2) == 1};
    rc = RunBackupCommand(command, args[0], backupFlags, context);
  }
  else rc = Restart();
  progress_->Finish();
  session_->Link().SetProgress(nullptr);
  if (packetLogging && !packetLog.empty()) {
    std::string e;
    if (!session_->Log().SaveLogFile(packetLog, &e)) {
      err_ << "brasspane-cli: cannot write " << packetLog << ": " << e << "\n";
      rc = rc ? rc : 1;
    }
  }
  session_.reset();
  return rc;
}

int Cli::Info() {
  const p2k::CommandSet set = session_->Transport().GetCommandSet();
  auto value = [](const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
  };
  out_ << "model: " << value(status_.Part(3), Msg(77)) << "\n";
  out_ << "volumes: " << value(status_.Part(1), Msg(78)) << "\n";
  out_ << "free: " << value(status_.Part(0), Msg(80)) << "\n";
  out_ << "files: " << value(status_.Part(2), Msg(79)) << "\n";
  out_ << "command set: "
       << (set.framing == p2k::Framing::P2k05 ? "P2k05 framing" : "standard framing")
       << ", list batch size " << set.batchSize << "\n";
  return 0;
}

namespace {
// "/a", "/a/x" or "/a/x/" as a folder ending in "/"; nullopt when it names no volume.
std::optional<std::string> PhoneFolder(std::string folder) {
  if (folder.size() < 2 || folder[0] != '/') return std::nullopt;
  if (folder.back() != '/') folder += '/';
  return folder;
}
// Up to four hexadecimal digits.
bool IsShortHex(const std::string& text) {
  return !text.empty() && text.size() <= 4 &&
         text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}
}  // namespace

int Cli::Ls(const std::string& folderArg) {
  auto folder = PhoneFolder(folderArg);
  if (!folder) throw UsageError{"a phone folder begins with \"/\" and a volume letter"};
  if (!LoadList((*folder)[1])) return Fail("cannot list " + *folder);
  auto items = FillPhonePane(session_->Link().FileList(), *folder);
  SortPane(items, 3);
  for (const PaneItem& item : items) {
    if (item.name == "..") continue;
    out_ << Printable(item.name) << "\t" << item.sizeText << "\t" << item.column2 << "\n";
  }
  return 0;
}

int Cli::Get(const std::string& phonePath, std::string local) {
  if (phonePath.size() < 4 || phonePath[0] != '/') throw UsageError{"a phone path is /a/..."};
  const bool listed = LoadList(phonePath[1]);
  auto entry = FindListEntry(session_->Link().FileList(), phonePath);
  if (!entry)
    return Fail(listed ? phonePath + ": no such file on the phone" : "cannot list the phone");
  if (local.empty()) {
    auto name = SafeLocalName(LocalNameOf(phonePath));
    if (!name) return Fail(phonePath + ": its name cannot be a local file name");
    local = *name;
  } else if (fs::is_directory(local)) {
    auto name = SafeLocalName(LocalNameOf(phonePath));
    if (!name) return Fail(phonePath + ": its name cannot be a local file name");
    local = (fs::path(local) / *name).string();
  }
  std::vector<uint8_t> data;
  if (!ReadPhoneFile(session_->Link(), phonePath, entry->attributes, entry->size, data).ok())
    return Fail("reading " + phonePath + " from the phone failed; " + local + " is unchanged");
  std::string error;
  if (!WriteLocalFile(local, data, &error)) return Fail("cannot write " + local + ": " + error);
  return 0;
}

int Cli::Put(const std::string& local, const std::string& phonePath) {
  if (phonePath.size() < 4 || phonePath[0] != '/') throw UsageError{"a phone path is /a/..."};
  std::string error;
  auto data = ReadLocalFile(local, &error);
  if (!data) return Fail("cannot read " + local + ": " + error);
  if (!WritePhoneFile(session_->Link(), phonePath, *data, status_).ok())
    return Fail("writing " + phonePath + " to the phone failed");
  return 0;
}

int Cli::TreeResult(const TreeCopySummary& summary, const std::string& what) {
  out_ << what << ": " << summary.Text() << "\n";
  for (const std::string& failure : summary.failures) err_ << "  " << Printable(failure) << "\n";
  if (!summary.Complete()) return Fail(what + ": not every file was copied");
  return 0;
}

int Cli::GetTree(const std::string& phoneFolder, const std::string& localFolder) {
  auto folder = PhoneFolder(phoneFolder);
  if (!folder || folder->size() < 3) throw UsageError{"a phone folder is /a/..."};
  if (!LoadList((*folder)[1])) return Fail("cannot list the phone");
  bool any = false;
  session_->Link().FileList().ForEachEntry([&](const p2k::DirEntry& e) {
    any = any || e.path.substr(0, folder->size()) == *folder;
  });
  if (!any) return Fail(*folder + ": no such folder on the phone");
  const TreeCopySummary summary =
      DownloadTree(session_->Link(), session_->Link().FileList(), *folder, localFolder,
                   {nullptr, progress_.get()});
  return TreeResult(summary, Printable(*folder));
}

int Cli::PutTree(const std::string& localFolder, const std::string& phoneFolder) {
  auto folder = PhoneFolder(phoneFolder);
  if (!folder || folder->size() < 4) throw UsageError{"a phone folder is /a/NAME"};
  if (!fs::is_directory(localFolder)) return Fail(localFolder + ": no such folder");
  // With the volume's list, a new file that fails is not left half written on the phone.
  if (!LoadList((*folder)[1])) return Fail("cannot list the phone");
  const TreeCopySummary summary = UploadTree(session_->Link(), status_, localFolder, *folder,
                                             {nullptr, progress_.get()});
  return TreeResult(summary, localFolder);
}

int Cli::Rm(const std::string& path) {
  session_->Log().LogLine(Msg(33) + path);
  if (!DeletePhoneEntry(session_->Link(), path, false, status_).ok())
    return Fail("cannot delete " + path);
  return 0;
}

int Cli::Mkdir(const std::string& path) {
  if (!session_->Link().P2kDirCreate(path, 4).ok()) return Fail("cannot make " + path);
  return 0;
}

int Cli::Rmdir(const std::string& path) {
  session_->Log().LogLine(Msg(33) + path);
  if (!DeletePhoneEntry(session_->Link(), path, true, status_).ok())
    return Fail("cannot remove " + path);
  return 0;
}

int Cli::Attr(const std::string& path, const std::string& hex) {
  if (!IsShortHex(hex))
    throw UsageError{"the attribute word is up to four hexadecimal digits"};
  const uint32_t value = common::ReadHexText(hex);
  if (!SetPhoneAttributes(session_->Link(), path, value).ok())
    return Fail("cannot set the attributes of " + path);
  return 0;
}

int Cli::SeemGet(const std::string& seem, const std::string& record, std::string file) {
  if (!IsShortHex(seem) || !IsShortHex(record)) throw UsageError{"seem and record are hexadecimal numbers"};
  const uint32_t s = common::ReadHexText(seem), r = common::ReadHexText(record);
  if (file.empty()) file = SeemFileName(s, r);
  std::vector<uint8_t> data;
  if (!ReadSeemRecord(session_->Link(), static_cast<uint16_t>(s), static_cast<uint16_t>(r), data).ok())
    return Fail("reading seem " + SeemFileName(s, r) + " failed");
  std::string error;
  if (!WriteLocalFile(file, data, &error)) return Fail("cannot write " + file + ": " + error);
  return 0;
}

int Cli::SeemPut(const std::string& file) {
  auto id = WritableSeemFile(fs::path(file).filename().string());
  if (!id) return Fail(kInvalidSeemFileNameText);
  std::string error;
  auto data = ReadLocalFile(file, &error);
  if (!data) return Fail("cannot read " + file + ": " + error);
  if (!WriteSeemRecord(session_->Link(), static_cast<uint16_t>(id->seem),
                      static_cast<uint16_t>(id->record), *data).ok())
    return Fail("writing seem " + SeemFileName(id->seem, id->record) + " failed");
  return 0;
}

int Cli::Restart() {
  session_->Link().FileList().SetLoaded(false);
  if (!session_->Link().P2kRestart().ok()) return Fail("the phone did not take the restart");
  return 0;
}

int Cli::DiscoverSeemNumbers(const std::string& file) {
  const fs::path target = file.empty() ? home_ / kSeemListFileName : fs::path(file);
  const DiscoverResult result = DiscoverSeemsInto(session_->Link(), target);
  for (uint32_t seem : result.found) out_ << common::HexDigits(seem, 4) << "\n";
  if (!result.written) return Fail("cannot write " + target.string() + ": " + result.error);
  return 0;
}

int Cli::RunPackage(const std::string& file) {
  std::string error;
  const Package package = ReadPackage(file, &error);
  if (!error.empty()) err_ << "brasspane-cli: " << file << ": " << error << "\n";
  // The steps and their log lines go to stderr as they happen.
  const int observer = session_->Log().AddObserver([this](const p2k::LogChange& c) {
    if (c.kind != p2k::LogChange::Cleared) err_ << c.text << "\n";
  });
  for (const std::string& line : PackageWindowLines(package)) err_ << line << "\n";
  const int limit = config_.FileListLimit();
  config_.SetFileListLimit(3);
  PackageRunner runner(session_->Link(), status_, catalogue_, package);
  runner.Run();
  config_.SetFileListLimit(limit);
  session_->Log().RemoveObserver(observer);
  return 0;
}

int Cli::SeemBitCommand(const std::string& change, const std::string& address) {
  const BitChange c = change == "set" ? BitChange::Set
                      : change == "reset" ? BitChange::Reset
                                          : BitChange::Toggle;
  if (!ChangeSeemBit(session_->Link(), *ParseSeemBitAddress(address), c).ok())
    return Fail("changing seem bit " + address + " failed");
  return 0;
}

}  // namespace

int RunBrasspaneCli(std::vector<std::string> args, std::ostream& out, std::ostream& err) {
  try {
    Cli cli(out, err);
    return cli.Run(std::move(args));
  } catch (const UsageError& e) {
    err << "brasspane-cli: " << e.text << "\n" << Usage();
    return 2;
  }
}

}  // namespace brasspane
