// orvandel-cli: the tuner's table operations from a shell, on the same workflows as the window.
//
// Exit status: 0 success, 1 the phone or a file failed (the reason on stderr), 2 usage error.
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/progfolder.h"
#include "orvandel/phone/celvanta_api.h"
#include "orvandel/phone/linked_celvanta.h"
#include "common/cp1251.h"
#include "orvandel/presets/package.h"
#include "orvandel/presets/phone_report.h"
#include "orvandel/presets/preset_operations.h"
#include "orvandel/shell/folders.h"
#include "orvandel/shell/options.h"
#include "orvandel/tables/error.h"
#include "orvandel/tables/phone_types.h"
#include "orvandel/tables/table_image.h"
#include "orvandel/workflows/table_workflows.h"

namespace orvandel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: orvandel-cli [--device usb|virtual:DIR] [--home DIR] [--type N] [--wait SECONDS]\n"
    "                    COMMAND ARGS\n"
    "  detect                    phone type and model as the detect button finds them\n"
    "  get gain|param|cfg FILE   download a table (its size by the phone type)\n"
    "  put gain|param|cfg FILE   upload a table\n"
    "  fix-param [FILE]          widen a 1394-byte param table to 3644 bytes, on the phone\n"
    "                            or in FILE\n"
    "  preset info FILE          the four info lines of a preset package\n"
    "  preset list               the presets of the Backups folder and the ready-made ones\n"
    "  preset create             a preset of the phone's tables in the Backups folder\n"
    "  preset restore NAME       write a preset's tables to the phone (Backups first, then\n"
    "                            the ready-made gain presets)\n"
    "  preset delete NAME        delete a preset of the Backups folder\n"
    "  report                    the phone's model, firmware, flex, IMEI and table sizes\n"
    "--type defaults to TYPE of the program folder's Options.Ini and chooses the kind of preset\n"
    "(gain/param for 0-2, audio configuration for 3-6); the Backups folder is the one of\n"
    "Options.Ini. --wait (default 12) is how long to wait for the phone; a phone that comes up\n"
    "in AT mode takes 5 seconds more than one in P2K mode.\n";

// Long enough for a phone that comes up in AT mode: the library's watch thread sends the switch
// and gives the phone its 5 seconds to come back before it attaches and reads it.
constexpr int kDefaultWaitSeconds = 12;

struct UsageError {
  std::string text;
};

// Error boxes become lines on stderr; the second line of a box is its Russian text.
class StreamBoxes final : public MessageBoxes {
 public:
  explicit StreamBoxes(std::ostream& err) : err_(err) {}
  void ShowInformation(const std::string& caption, const std::string& text) override {
    err_ << caption << ": " << ToLineFeeds(text) << "\n";
  }

 private:
  std::ostream& err_;
};

// A scratch folder of its own, so that a window running on the same program folder keeps its
// Temp files.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "orvandel-cli-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw Error("Cannot create a temporary folder.");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::optional<int> StrictInt(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

ImageId TableKind(const std::string& text) {
  if (text == "gain") return ImageId::Gain;
  if (text == "param") return ImageId::Param;
  if (text == "cfg") return ImageId::Cfg;
  throw UsageError{"unknown table \"" + text + "\" (use gain, param or cfg)"};
}

struct Settings {
  fs::path home;
  std::optional<std::string> device;
  std::optional<int> type;
  int waitSeconds = kDefaultWaitSeconds;
  std::string command;
  std::vector<std::string> operands;
};

Settings ParseArguments(std::vector<std::string> args) {
  Settings s;
  s.home = common::TakeProgramFolder(args, "orvandel");
  bool present = false;
  std::string value = common::TakeOption(args, "device", &present);
  if (present) {
    const bool usb = value == "usb";
    const bool virt = value.rfind("virtual:", 0) == 0 && value.size() > 8;
    if (!usb && !virt) throw UsageError{"--device takes usb or virtual:DIR"};
    s.device = value;
  }
  value = common::TakeOption(args, "type", &present);
  if (present) {
    s.type = StrictInt(value, 0, kPhoneTypeCount - 1);
    if (!s.type) throw UsageError{"--type takes a phone type from 0 to 6"};
  }
  value = common::TakeOption(args, "wait", &present);
  if (present) {
    auto wait = StrictInt(value, 0, 3600);
    if (!wait) throw UsageError{"--wait takes a number of seconds"};
    s.waitSeconds = *wait;
  }
  for (const std::string& a : args)
    if (a.size() > 1 && a[0] == '-') throw UsageError{"unknown option " + a};
  if (args.empty()) throw UsageError{"no command"};
  s.command = args.front();
  s.operands.assign(args.begin() + 1, args.end());

  auto expect = [&](size_t low, size_t high) {
    if (s.operands.size() < low || s.operands.size() > high)
      throw UsageError{"wrong number of arguments for " + s.command};
  };
  if (s.command == "detect" || s.command == "report") expect(0, 0);
  else if (s.command == "get" || s.command == "put") {
    expect(2, 2);
    TableKind(s.operands[0]);
  } else if (s.command == "fix-param") expect(0, 1);
  else if (s.command == "preset") {
    expect(1, 2);
    const std::string& sub = s.operands[0];
    if (sub == "info" || sub == "restore" || sub == "delete") expect(2, 2);
    else if (sub == "list" || sub == "create") expect(1, 1);
    else throw UsageError{"unknown preset command " + sub};
  } else {
    throw UsageError{"unknown command " + s.command};
  }
  return s;
}

// The phone type: --type, else TYPE of the options file.
int PhoneType(const Settings& s) {
  if (s.type) return *s.type;
  return LoadOptions(MakeProgramFolders(s.home).options).type;
}

int Fail(std::ostream& err, const std::string& text) {
  err << "orvandel-cli: " << text << "\n";
  return 1;
}

fs::path BackupsOf(const Settings& s) {
  const ProgramFolders folders = MakeProgramFolders(s.home);
  return BackupsFolder(LoadOptions(folders.options).backups, folders);
}

std::string KindWord(PackageKind kind) { return kind == PackageKind::GainParam ? "gain" : "audio"; }

// "preset list": one line per preset, "gain|audio|base <TAB> name <TAB> file".
int ListPresetCommand(const Settings& s, std::ostream& out) {
  const fs::path backups = BackupsOf(s);
  for (PackageKind kind : {PackageKind::GainParam, PackageKind::AudioCfg})
    for (const PresetEntry& entry : ListPresets(backups, kind))
      out << KindWord(kind) << "\t" << entry.name << "\t" << entry.path.string() << "\n";
  for (const PresetEntry& entry :
       ListPresetsSorted(MakeProgramFolders(s.home).base, PackageKind::GainParam))
    out << "base\t" << entry.name << "\t" << entry.path.string() << "\n";
  return 0;
}

// "preset delete NAME": the preset of that name in the Backups folder; a name that both kinds
// carry needs the phone type to choose.
int DeletePresetCommand(const Settings& s, std::ostream& out, std::ostream& err) {
  const fs::path backups = BackupsOf(s);
  const std::string& name = s.operands[1];
  std::optional<PresetEntry> gain = FindPreset(backups, name, PackageKind::GainParam);
  std::optional<PresetEntry> audio = FindPreset(backups, name, PackageKind::AudioCfg);
  if (gain && audio) {
    if (PresetKindOfType(PhoneType(s)) == PackageKind::GainParam) audio.reset();
    else gain.reset();
  }
  const std::optional<PresetEntry>& found = gain ? gain : audio;
  if (!found) return Fail(err, "no preset \"" + name + "\" in " + backups.string());
  DeletePreset(found->path);
  out << found->path.string() << " deleted\n";
  return 0;
}

bool FixAllowed(int type, std::ostream& err) {
  const PhoneTypeInfo* info = PhoneTypeAt(type);
  if (info && info->fixButton) return true;
  Fail(err, "fix-param is for phone type 1 (" + std::string(PhoneTypes()[1].listText) +
                "); the phone type is " + std::to_string(type));
  return false;
}

int RunPhoneCommand(const Settings& s, std::ostream& out, std::ostream& err) {
  if (s.device) ::setenv("P2K_DEVICE", s.device->c_str(), 1);
  LinkedCelvanta library;
  StreamBoxes boxes(err);
  CelvantaApi api(library, boxes);
  if (api.ConnectPhone() < 0) return Fail(err, "the phone library cannot use the device");

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(s.waitSeconds);
  while (!api.IsPhoneReady() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!api.IsPhoneReady()) {
    if (api.IsPhoneConnected())
      return Fail(err, "the phone did not become ready within " + std::to_string(s.waitSeconds) +
                           " seconds");
    return Fail(err, "no phone found within " + std::to_string(s.waitSeconds) + " seconds");
  }

  ScratchFolder scratch;
  if (s.command == "report") {
    const auto lines = PhoneReport(api);
    if (!lines) return Fail(err, "no phone");
    for (const std::string& line : *lines) out << common::DecodeCp1251(line) << "\n";
    return 0;
  }
  if (s.command == "preset") {
    const int type = PhoneType(s);
    const PackageKind kind = PresetKindOfType(type);
    const ProgramFolders folders = MakeProgramFolders(s.home);
    if (s.operands[0] == "create") {
      // The program's own Backups folder is made when missing, as the window does at start.
      std::error_code ec;
      if (BackupsOf(s) == folders.backups) fs::create_directories(folders.backups, ec);
      ProgramFolders scratchFolders = folders;
      scratchFolders.temp = scratch.path();
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      const auto created = CreatePreset(api, kind, type, scratchFolders, BackupsOf(s), local);
      if (!created) return Fail(err, "no phone");
      out << created->string() << "\n";
      return 0;
    }
    // restore
    const std::string& name = s.operands[1];
    std::optional<PresetEntry> entry = FindPreset(BackupsOf(s), name, kind);
    if (!entry && kind == PackageKind::GainParam) entry = FindPreset(folders.base, name, kind);
    if (!entry)
      return Fail(err, "no " + KindWord(kind) + " preset \"" + name + "\" (phone type " +
                           std::to_string(type) + ")");
    if (!RestorePreset(api, entry->path, kind, scratch.path())) return Fail(err, "no phone");
    out << entry->path.string() << " written to the phone\n";
    return 0;
  }
  if (s.command == "detect") {
    auto detection = DetectPhoneType(api);
    if (!detection) return Fail(err, "no phone");
    if (!detection->type)
      return Fail(err, "no phone type fits the phone's files (gain table " +
                           std::to_string(detection->gainSize) + ", param table " +
                           std::to_string(detection->paramSize) + ", audio configuration " +
                           std::to_string(detection->cfgSize) + " bytes)");
    out << "type " << *detection->type << " " << PhoneTypes()[static_cast<size_t>(*detection->type)].listText
        << "\n";
    if (detection->model)
      out << "model " << *detection->model << " "
          << PhoneModels()[static_cast<size_t>(*detection->model)].name << "\n";
    else
      out << "model -\n";
    return 0;
  }
  if (s.command == "get") {
    const ImageId image = TableKind(s.operands[0]);
    TableImage table;
    if (!GetTableFromPhone(api, image, PhoneType(s), scratch.path(), table)) return 1;
    table.SaveToFile(s.operands[1]);
    out << table.Size() << " bytes of " << FilesOf(image).phonePath << " written to "
        << s.operands[1] << "\n";
    return 0;
  }
  if (s.command == "put") {
    const ImageId image = TableKind(s.operands[0]);
    TableImage table;
    table.LoadFromFile(s.operands[1]);
    if (!PutTableToPhone(api, image, scratch.path(), table)) return 1;
    out << table.Size() << " bytes written to " << FilesOf(image).phonePath << "\n";
    return 0;
  }
  // fix-param on the phone
  if (!FixAllowed(PhoneType(s), err)) return 1;
  if (!FixParamOnPhone(api, scratch.path())) return 1;
  out << FilesOf(ImageId::Param).phonePath << " widened to " << kWideParamSize << " bytes\n";
  return 0;
}

int RunOrvandelCli(std::vector<std::string> args, std::ostream& out, std::ostream& err) {
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      out << kUsage;
      return 0;
    }
  }
  try {
    const Settings s = ParseArguments(std::move(args));
    if (s.command == "preset" && s.operands[0] == "info") {
      for (const std::string& line : PackageInfoLines(ReadPackageInfo(s.operands[1])))
        out << common::DecodeCp1251(line) << "\n";
      return 0;
    }
    if (s.command == "preset" && s.operands[0] == "list") return ListPresetCommand(s, out);
    if (s.command == "preset" && s.operands[0] == "delete") return DeletePresetCommand(s, out, err);
    if (s.command == "fix-param" && !s.operands.empty()) {
      if (!FixAllowed(PhoneType(s), err)) return 1;
      FixParamFile(s.operands[0]);
      out << s.operands[0] << " widened to " << kWideParamSize << " bytes\n";
      return 0;
    }
    return RunPhoneCommand(s, out, err);
  } catch (const UsageError& e) {
    err << "orvandel-cli: " << e.text << "\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    return Fail(err, ToLineFeeds(e.what()));
  }
}

}  // namespace
}  // namespace orvandel

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = orvandel::RunOrvandelCli(std::move(args), std::cout, std::cerr);
  std::cout.flush();
  return status;
}
