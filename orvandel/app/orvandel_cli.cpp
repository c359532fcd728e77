// orvandel-cli: the tuner's table operations from a shell, on the same workflows as the window.
//
// Exit status: 0 success, 1 the phone or a file failed (the reason on stderr), 2 usage error.
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/progfolder.h"
#include "common/rescue.h"
#include "orvandel/phone/celvanta_api.h"
#include "orvandel/phone/linked_celvanta.h"
#include "common/cp1251.h"
#include "common/text.h"
#include "orvandel/presets/package.h"
#include "orvandel/presets/phone_report.h"
#include "orvandel/presets/preset_operations.h"
#include "orvandel/shell/folders.h"
#include "orvandel/shell/options.h"
#include "orvandel/tables/error.h"
#include "orvandel/tables/phone_types.h"
#include "orvandel/tables/table_image.h"
#include "orvandel/workflows/table_workflows.h"
#include "p2k/usb/doctor.h"
#include "p2k/usb/usb_bus.h"

namespace orvandel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: orvandel-cli [--device usb|virtual:DIR] [--home DIR] [--type N] [--wait SECONDS]\n"
    "                    COMMAND ARGS\n"
    "  detect                    find the phone type and model from the phone's tables and\n"
    "                            keep them in Options.Ini\n"
    "  get gain|param|cfg FILE   download a table\n"
    "  put gain|param|cfg FILE   replace the phone's table by FILE (of the table's size)\n"
    "  fix-param [FILE]          widen a 1394-byte param table to 3644 bytes, on the phone\n"
    "                            or in FILE\n"
    "  preset info PRESET        the four info lines of a preset\n"
    "  preset list               the presets of the Backups folder and the ready-made ones\n"
    "  preset create             a preset of the phone's tables in the Backups folder\n"
    "  preset restore PRESET     write a preset's tables to the phone, all or none\n"
    "  preset delete PRESET      delete a preset of the Backups folder\n"
    "  report                    the phone's model, firmware, flex, IMEI and table sizes\n"
    "  doctor [--json]           why a phone is or is not found, and the commands that fix it\n"
    "                            (exit status 0 only when a phone is usable)\n"
    "PRESET is a name of \"preset list\" (Backups first, then the ready-made presets) or the\n"
    "path of a .MGP or .MAC file. The phone type is --type, else TYPE of the program folder's\n"
    "Options.Ini when it was chosen by hand in the window, else found from the phone's tables;\n"
    "every table's size is checked against the phone before anything is read or written. The\n"
    "Backups folder is the one of Options.Ini; the old tables are kept there (else in\n"
    "~/.local/share/orvandel/Kept) while they are replaced, and a copy that could not go back\n"
    "is announced at every start with the command that puts it back. --wait (default 12) is\n"
    "how long to wait for the phone (a phone that comes up in AT mode takes 5 seconds more\n"
    "than one in P2K mode). Arguments after -- are never options.\n";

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
  bool homeGiven = false;
  std::optional<std::string> device;
  std::optional<int> type;
  int waitSeconds = kDefaultWaitSeconds;
  std::string command;
  std::vector<std::string> operands;
};

// Whether "--NAME" or "--NAME=..." stands before any "--".
bool OptionGiven(const std::vector<std::string>& args, const std::string& name) {
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--" + name || a.rfind("--" + name + "=", 0) == 0) return true;
  }
  return false;
}

// How often "--NAME" or "--NAME=..." stands before any "--".
int OptionCount(const std::vector<std::string>& args, const std::string& name) {
  int count = 0;
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--" + name || a.rfind("--" + name + "=", 0) == 0) ++count;
  }
  return count;
}

Settings ParseArguments(std::vector<std::string> args) {
  Settings s;
  for (const char* name : {"home", "device", "type", "wait"})
    if (OptionCount(args, name) > 1)
      throw UsageError{"--" + std::string(name) + " is given more than once"};
  const bool homeGiven = OptionGiven(args, "home");
  s.home = common::TakeProgramFolder(args, "orvandel");
  std::error_code ec;
  // A mistyped --home must not become a new, empty program folder.
  if (homeGiven && !fs::is_directory(s.home, ec))
    throw UsageError{"--home: no folder " + s.home.string()};
  s.homeGiven = homeGiven;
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
  // Options end at "--"; after it every argument is a command or an operand.
  std::vector<std::string> rest;
  bool operandsOnly = false;
  for (const std::string& a : args) {
    if (!operandsOnly && a == "--") {
      operandsOnly = true;
      continue;
    }
    if (!operandsOnly && a == "--json" && !rest.empty() && rest.front() == "doctor") {
      rest.push_back(a);
      continue;
    }
    if (!operandsOnly && a.size() > 1 && a[0] == '-') throw UsageError{"unknown option " + a};
    rest.push_back(a);
  }
  args = std::move(rest);
  if (args.empty()) throw UsageError{"no command"};
  s.command = args.front();
  s.operands.assign(args.begin() + 1, args.end());

  auto expect = [&](size_t low, size_t high) {
    if (s.operands.size() < low || s.operands.size() > high)
      throw UsageError{"wrong number of arguments for " + s.command};
  };
  if (s.command == "detect" || s.command == "report") expect(0, 0);
  else if (s.command == "doctor") {
    expect(0, 1);
    if (!s.operands.empty() && s.operands[0] != "--json")
      throw UsageError{"doctor takes only --json"};
  }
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

// The phone type without asking the phone: --type, else TYPE of the options file (1 when
// none was ever stored).
int StoredPhoneType(const Settings& s) {
  if (s.type) return *s.type;
  return LoadOptions(MakeProgramFolders(s.home).options).type;
}

// Text of the phone, a preset or a file name for the terminal: control bytes as \xHH, so that
// nothing read can move the cursor, retitle or clear the terminal.
std::string Shown(std::string_view text) { return common::EscapeControlBytes(text); }

// A message for the terminal: each line with its control bytes escaped.
std::string ShownLines(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t end = text.find('\n', pos);
    out += common::EscapeControlBytes(text.substr(pos, end - pos));
    if (end == std::string_view::npos) break;
    out += '\n';
    pos = end + 1;
  }
  return out;
}

int Fail(std::ostream& err, const std::string& text) {
  err << "orvandel-cli: " << ShownLines(text) << "\n";
  return 1;
}

struct CliFailure {
  std::string text;
};

std::string DetectionSizes(const Detection& d) {
  return "gain table " + std::to_string(d.gainSize) + ", param table " +
         std::to_string(d.paramSize) + ", audio configuration " + std::to_string(d.cfgSize) +
         " bytes";
}

// The phone type for a command on the phone: --type, else TYPE of the options file when the
// person chose it there by hand (in the window), else the type found from the phone's tables
// (said on stderr). A type stored by detection or by the window's exit alone is found anew.
int PhoneType(const Settings& s, CelvantaApi& api, std::ostream& err) {
  if (s.type) return *s.type;
  const Options options = LoadOptions(MakeProgramFolders(s.home).options);
  if (options.typeChosen && PhoneTypeAt(options.type)) return options.type;
  const std::optional<Detection> d = DetectPhoneType(api);
  if (!d) throw CliFailure{"no phone"};
  if (!d->type)
    throw CliFailure{"no phone type chosen, and none fits the phone's tables (" + DetectionSizes(*d) +
                     "); give one with --type"};
  err << "orvandel-cli: no phone type chosen by hand; using " << TypeName(*d->type)
      << ", found from the phone's tables\n";
  return *d->type;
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
      out << KindWord(kind) << "\t" << Shown(entry.name) << "\t" << Shown(entry.path.string()) << "\n";
  for (const PresetEntry& entry :
       ListPresetsSorted(MakeProgramFolders(s.home).base, PackageKind::GainParam))
    out << "base\t" << Shown(entry.name) << "\t" << Shown(entry.path.string()) << "\n";
  return 0;
}

// A PRESET operand: the path of a package file, or a name of the lists (Backups first, both
// kinds; then, when `withBase`, the ready-made presets). A name both kinds carry in Backups
// takes the kind of the phone type.
struct FoundPreset {
  fs::path path;
  PackageKind kind;
};

std::optional<PackageKind> KindOfFile(const fs::path& path) {
  const std::string ext = common::ToLower(path.extension().string());
  if (ext == ".mgp") return PackageKind::GainParam;
  if (ext == ".mac") return PackageKind::AudioCfg;
  return std::nullopt;
}

FoundPreset FindPresetOperand(const Settings& s, const std::string& operand, bool withBase,
                               const std::function<int()>& type) {
  std::error_code ec;
  if (operand.find('/') != std::string::npos || fs::is_regular_file(operand, ec)) {
    if (!fs::is_regular_file(operand, ec)) throw CliFailure{"no preset file " + operand};
    const std::optional<PackageKind> kind = KindOfFile(operand);
    if (!kind) throw CliFailure{operand + " is no preset (.MGP or .MAC)"};
    return {fs::path(operand), *kind};
  }
  const fs::path backups = BackupsOf(s);
  std::optional<PresetEntry> gain = FindPreset(backups, operand, PackageKind::GainParam);
  std::optional<PresetEntry> audio = FindPreset(backups, operand, PackageKind::AudioCfg);
  if (gain && audio) {
    if (PresetKindOfType(type()) == PackageKind::GainParam) audio.reset();
    else gain.reset();
  }
  if (gain) return {gain->path, PackageKind::GainParam};
  if (audio) return {audio->path, PackageKind::AudioCfg};
  if (withBase)
    if (auto base = FindPreset(MakeProgramFolders(s.home).base, operand, PackageKind::GainParam))
      return {base->path, PackageKind::GainParam};
  throw CliFailure{"no preset \"" + operand + "\" in " + backups.string() +
                   (withBase ? " or among the ready-made presets" : "")};
}

// "preset delete PRESET".
int DeletePresetCommand(const Settings& s, std::ostream& out) {
  const FoundPreset found =
      FindPresetOperand(s, s.operands[1], false, [&] { return StoredPhoneType(s); });
  DeletePreset(found.path);
  out << Shown(found.path.string()) << " deleted\n";
  return 0;
}

std::string KeptList(const std::vector<fs::path>& kept) {
  std::string text;
  for (const fs::path& p : kept) text += (text.empty() ? "" : ", ") + p.string();
  return text;
}

// The folders whose rescue copies are announced: the Backups folder and the user's data folder
// of the program, and the program's own Backups folder when another one is chosen.
std::vector<fs::path> AnnouncedRescueFolders(const Settings& s) {
  std::vector<fs::path> folders = RescueFolders(BackupsOf(s));
  folders.push_back(MakeProgramFolders(s.home).backups);
  return folders;
}

// Rescue copies left by an earlier run that failed or was killed, with their commands.
void AnnounceRescueCopies(const Settings& s, std::ostream& err) {
  for (const std::string& line : common::RescueCopyLines(common::ListRescueCopies(AnnouncedRescueFolders(s))))
    err << "orvandel-cli: " << ShownLines(line) << "\n";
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
    const std::string within = std::to_string(s.waitSeconds) + (s.waitSeconds == 1 ? " second" : " seconds");
    if (api.IsPhoneConnected())
      return Fail(err, "the phone did not become ready within " + within);
    // Why, as the doctor sees it (the USB bus only: a virtual phone has no such reasons).
    if (!s.device || *s.device == "usb") {
      p2k::doctor::Roots roots;
      roots.ruleSource = p2k::usb::ShippedRulePath();
      const p2k::doctor::Report report = p2k::doctor::Examine(roots);
      const std::string why = p2k::doctor::Summary(report);
      if (!why.empty()) return Fail(err, why);
      if (!report.devices.empty())
        return Fail(err, "the phone did not answer within " + within +
                             ": unplug it and plug it in again (orvandel-cli doctor tells more)");
      return Fail(err, "no phone found on the USB bus within " + within +
                           " (orvandel-cli doctor tells why)");
    }
    return Fail(err, "no phone found within " + within);
  }

  ScratchFolder scratch;
  const ProgramFolders folders = MakeProgramFolders(s.home);
  // Working files go to the scratch folder; the old tables are kept as rescue copies in the
  // Backups folder (else the user's data folder) while they are replaced.
  const WriteFolders writeFolders{scratch.path(), RescueFolders(BackupsOf(s))};
  WriteHooks hooks;
  hooks.onKept = [&err](const std::vector<fs::path>& kept) {
    if (!kept.empty())
      err << "orvandel-cli: the phone's old " << (kept.size() == 1 ? "table is" : "tables are")
          << " kept in " << Shown(KeptList(kept)) << " until the phone holds the new or the old "
          << (kept.size() == 1 ? "one" : "ones") << " again\n";
  };
  if (s.command == "report") {
    const auto lines = PhoneReport(api);
    if (!lines) return Fail(err, "no phone");
    for (const std::string& line : *lines) out << Shown(common::DecodeCp1251(line)) << "\n";
    return 0;
  }
  if (s.command == "detect") {
    auto detection = DetectPhoneType(api);
    if (!detection) return Fail(err, "no phone");
    if (!detection->type)
      return Fail(err, "no phone type fits the phone's files (" + DetectionSizes(*detection) + ")");
    out << "type " << *detection->type << " "
        << PhoneTypes()[static_cast<size_t>(*detection->type)].listText << "\n";
    if (detection->model)
      out << "model " << *detection->model << " "
          << PhoneModels()[static_cast<size_t>(*detection->model)].name << "\n";
    else
      out << "model -\n";
    // Kept, so that the next commands use what was found. A model that was not found leaves no
    // model of another type behind.
    std::string error;
    int model = detection->model.value_or(-1);
    if (!SaveTypeAndModel(folders.options, *detection->type, model, /*chosen=*/false, &error))
      return Fail(err, "cannot keep the type in " + folders.options.string() + ": " + error);
    out << "kept in " << folders.options.string() << "\n";
    return 0;
  }
  const int type = PhoneType(s, api, err);
  if (s.command == "preset") {
    if (s.operands[0] == "create") {
      const PackageKind kind = PresetKindOfType(type);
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
    const FoundPreset found = FindPresetOperand(s, s.operands[1], true, [type] { return type; });
    const auto written =
        RestorePreset(api, found.path, found.kind, type, writeFolders, hooks.onKept);
    if (!written) return Fail(err, "no phone");
    out << Shown(found.path.string()) << ": " << *written << "\n";
    return 0;
  }
  if (s.command == "get") {
    const ImageId image = TableKind(s.operands[0]);
    TableImage table;
    if (!GetTableFromPhone(api, image, type, scratch.path(), table)) return 1;
    table.SaveToFile(s.operands[1]);
    out << table.Size() << " bytes of " << FilesOf(image).phonePath << " written to "
        << Shown(s.operands[1]) << "\n";
    return 0;
  }
  if (s.command == "put") {
    const ImageId image = TableKind(s.operands[0]);
    TableImage table;
    table.LoadFromFile(s.operands[1]);
    // A rescue copy that goes back is marked as back, so that it is no longer announced.
    const std::optional<common::RescueCopy> rescue = common::FindRescueCopy(s.operands[1]);
    const auto written = PutTableToPhone(api, image, type, writeFolders, table, nullptr, hooks);
    if (!written) return 1;
    out << *written << "\n";
    if (rescue) {
      if (const auto marked = common::MarkRescueCopyPutBack(*rescue))
        out << "The rescue copy is back on the phone; it stays as " << Shown(marked->string()) << "\n";
    }
    return 0;
  }
  // fix-param on the phone
  const auto written = FixParamOnPhone(api, type, writeFolders);
  if (!written) return 1;
  out << *written << "\n";
  return 0;
}

int RunOrvandelCli(std::vector<std::string> args, std::ostream& out, std::ostream& err) {
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      out << kUsage;
      return 0;
    }
  }
  try {
    const Settings s = ParseArguments(std::move(args));
    // Commands this program prints put a copy back with the same program folder and phone.
    common::CommandContext context{common::CommandBesideExecutable("orvandel-cli"), {}};
    if (s.homeGiven) context.options = {"--home", s.home.string()};
    if (s.device && *s.device != "usb") {
      context.options.push_back("--device");
      context.options.push_back(*s.device);
    }
    common::SetCommandContext(context);
    AnnounceRescueCopies(s, err);
    if (const std::string problem = LoadOptions(MakeProgramFolders(s.home).options).problem;
        !problem.empty() && !s.type)
      err << "orvandel-cli: " << Shown(problem) << "\n";
    if (s.command == "preset" && s.operands[0] == "info") {
      const FoundPreset found =
          FindPresetOperand(s, s.operands[1], true, [&] { return StoredPhoneType(s); });
      for (const std::string& line : PackageInfoLines(ReadPackageInfo(found.path)))
        out << Shown(common::DecodeCp1251(line)) << "\n";
      return 0;
    }
    if (s.command == "preset" && s.operands[0] == "list") return ListPresetCommand(s, out);
    if (s.command == "doctor") {
      // It only reads the system: no phone is opened, so it runs beside any program.
      p2k::doctor::Roots roots;
      roots.ruleSource = p2k::usb::ShippedRulePath();
      const p2k::doctor::Report report = p2k::doctor::Examine(roots);
      out << (s.operands.empty() ? p2k::doctor::FormatText(report) : p2k::doctor::FormatJson(report));
      return report.usable ? 0 : 1;
    }
    if (s.command == "preset" && s.operands[0] == "delete") return DeletePresetCommand(s, out);
    if (s.command == "fix-param" && !s.operands.empty()) {
      // A file needs no phone and no phone type.
      FixParamFile(s.operands[0]);
      out << Shown(s.operands[0]) << " widened to " << kWideParamSize << " bytes\n";
      return 0;
    }
    return RunPhoneCommand(s, out, err);
  } catch (const UsageError& e) {
    err << "orvandel-cli: " << e.text << "\n" << kUsage;
    return 2;
  } catch (const CliFailure& e) {
    return Fail(err, e.text);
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
