/*
 * Parses a brasspane-cli command line and runs one command from the CliCommands table. Global
 * options are read first, then the command name, then the command's own flags and positional
 * arguments, which are checked against its table entry. The entry's check runs before any phone is
 * opened. Commands that need a phone get a PhoneSession, which must attach within the --wait time.
 * Log lines gathered along the way are kept in the CliContext so a failure can show them, and any
 * CliUsageError thrown during the run becomes exit status 2 followed by the usage text.
 */
#include "brasspane/app/cli.h"

#include <unistd.h>

#include <filesystem>
#include <algorithm>

#include "brasspane/app/cli_commands.h"
#include "brasspane/app/cli_support.h"
#include "brasspane/phonelink/session.h"
#include "brasspane/transfers/file_transfer.h"
#include "common/progfolder.h"
#include "common/rescue.h"
#include "p2k/device_spec.h"

namespace brasspane {
namespace fs = std::filesystem;

namespace {

constexpr const char* kVersion = "brasspane-cli 4.9.E";
constexpr int kMaxWaitSeconds = 3600;

// Each command's name and arguments are padded to 32 columns before its help; a longer head puts
// the help on the next line, indented 32 spaces. For example, "  ls [FOLDER]" (13 characters) gets
// 19 spaces.
std::string Usage() {
  std::string text =
      "usage: brasspane-cli [--device usb|virtual:DIR] [--home DIR] [--packet-log FILE]\n"
      "                     [--wait SECONDS] COMMAND ARGS\n"
      "       brasspane-cli --help | --version\n";
  for (const CliCommand& c : CliCommands()) {
    std::string head = "  " + c.name + (c.arguments.empty() ? "" : " " + c.arguments);
    if (head.size() < 32) head.resize(32, ' ');
    else head += "\n" + std::string(32, ' ');
    text += head + c.help + "\n";
  }
  text +=
      "--wait is how long to wait for a phone (default 5 seconds, at most 3600). Exit status: 0\n"
      "success, 1 the phone or a file failed (the reason on stderr), 2 a usage error.\n";
  return text;
}

int Run(std::vector<std::string> args, std::ostream& out, std::ostream& err) {
  // --help and --version are looked for anywhere before a "--", ahead of all other parsing, so
  // "brasspane-cli ls --help" prints the usage.
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      out << Usage();
      return 0;
    }
    if (a == "--version") {
      out << kVersion << "\n";
      return 0;
    }
  }
  CliContext c(out, err);
  c.home = common::TakeProgramFolder(args, "brasspane");
  bool present = false;
  std::string device = common::TakeOption(args, "device", &present);
  if (!present) device = "usb";
  const std::string packetLog = common::TakeOption(args, "packet-log", &present);
  const bool packetLogging = present;
  int waitSeconds = 5;
  const std::string wait = common::TakeOption(args, "wait", &present);
  if (present) {
    // The length is limited to four digits before stoi, so it cannot overflow; "9999" passes the
    // digit test but is refused for exceeding 3600, and "0" is accepted.
    if (wait.empty() || wait.size() > 4 || wait.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(wait) > kMaxWaitSeconds)
      throw CliUsageError{"--wait takes a number of seconds from 0 to " +
                          std::to_string(kMaxWaitSeconds)};
    waitSeconds = std::stoi(wait);
  }
  // Rescue copies of uploads an earlier run could not put back, with their commands.
  common::SetCommandContext({common::CommandBesideExecutable("brasspane-cli"),
                             device == "usb" ? std::vector<std::string>{}
                                             : std::vector<std::string>{"--device", device}});
  // These notices go to stderr before the command is looked up, so every run repeats them until
  // the copies are put back.
  for (const std::string& line : common::RescueCopyLines(common::ListRescueCopies({KeptCopyFolder()})))
    err << "brasspane-cli: " << Printable(line) << "\n";
  if (args.empty()) throw CliUsageError{"no command"};
  const std::string name = args.front();
  args.erase(args.begin());
  const auto& commands = CliCommands();
  auto command = std::find_if(commands.begin(), commands.end(),
                              [&](const CliCommand& cmd) { return cmd.name == name; });
  if (command == commands.end()) {
    // A dash-led name with no matching command, such as "--bogus", is reported as an unknown
    // option.
    if (name.size() > 1 && name[0] == '-') throw CliUsageError{"unknown option " + name};
    throw CliUsageError{"unknown command " + name};
  }
  CliArgs cliArgs;
  bool onlyPositional = false;
  // After "--" every argument is positional; before it, any argument of two or more characters
  // that starts with '-' must be one of the command's flags, while a lone "-" stays positional.
  for (const std::string& a : args) {
    if (!onlyPositional && a == "--") {
      onlyPositional = true;
    } else if (!onlyPositional && a.size() > 1 && a[0] == '-') {
      if (std::find(command->flags.begin(), command->flags.end(), a) == command->flags.end())
        throw CliUsageError{"unknown option " + a + " for " + name};
      cliArgs.flags.insert(a);
    } else {
      cliArgs.positional.push_back(a);
    }
  }
  if (cliArgs.positional.size() < command->minArgs ||
      cliArgs.positional.size() > command->maxArgs)
    throw CliUsageError{"wrong number of arguments for " + name + ": brasspane-cli " + name +
                        (command->arguments.empty() ? "" : " " + command->arguments)};
  std::string specError;
  // The device spec is checked only after the command line, but before any check or handler, so a
  // bad spec is a usage error even for commands that need no phone.
  if (!p2k::ParseDeviceSpec(device, &specError)) throw CliUsageError{specError};
  if (command->check) {
    // A check can end the run with its own status before any phone or message catalogue is loaded.
    if (auto early = command->check(c, cliArgs)) return *early;
  }
  if (!command->needsPhone) return command->run(c, cliArgs);
  // Commands that need the phone require the message catalogue in the program folder; without it
  // they exit with 1.
  if (c.catalogue.LoadMessageCatalogue(c.home) != 0) {
    err << "brasspane-cli: Message file not found in " << c.home.string() << "\n";
    return 1;
  }
  c.config.LoadConfig(c.home / ".config");
  c.config.SetFileListLimit(-1);  // a listing here is always whole
  std::string error;
  auto bus = PhoneSession::BusFor(device, &error);
  if (!bus) {
    err << "brasspane-cli: " << error << "\n";
    return 1;
  }
  c.session = std::make_unique<PhoneSession>(c.catalogue, c.config, std::move(bus));
  if (packetLogging) c.session->Log().SetPacketLogging(true);
  // Appended and replaced log lines are kept in the context, so Fail can print the latest of them
  // under a reason.
  c.session->Log().AddObserver([&c](const p2k::LogChange& change) {
    if (change.kind != p2k::LogChange::Appended && change.kind != p2k::LogChange::Replaced) return;
    c.KeepLogLine(change.text, change.kind == p2k::LogChange::Replaced);
  });
  TerminalProgress progress(::isatty(2) == 1);
  c.Link().SetProgress(&progress);

  int rc;
  if (!c.session->AttachWithin(waitSeconds * 1000, c.status)) {
    const p2k::NoPhoneReason why = c.session->Discovery().WhyNoPhone();
    if (!why.text.empty()) {
      // The reason is taken out of the kept lines, so Fail does not print it twice.
      c.DropLogLine(why.text);  // said once, as the first line
      rc = c.Fail(why.text);
    } else {
      rc = c.Fail("no phone" +
                  std::string(device == "usb" ? " found on the USB bus within " +
                                                    std::to_string(waitSeconds) +
                                                    (waitSeconds == 1 ? " second" : " seconds") +
                                                    " (brasspane-cli doctor tells why)"
                                              : ""));
    }
  } else {
    c.ForgetLogLines();  // attachment chatter is no failure of the command
    rc = command->run(c, cliArgs);
  }
  progress.Finish();
  c.Link().SetProgress(nullptr);
  // The packet log is saved even after a failed command; a failed save turns a 0 into 1 but keeps
  // any earlier nonzero status, such as compare's 2.
  if (packetLogging && !packetLog.empty()) {
    std::string e;
    if (!c.session->Log().SaveLogFile(packetLog, &e)) {
      err << "brasspane-cli: cannot write " << packetLog << ": " << e << "\n";
      rc = rc ? rc : 1;
    }
  }
  // The link's progress was set to null just above, so once the session is reset, nothing is left
  // pointing at the local TerminalProgress.
  c.session.reset();
  return rc;
}

}  // namespace

int RunBrasspaneCli(std::vector<std::string> args, std::ostream& out, std::ostream& err) {
  try {
    return Run(std::move(args), out, err);
  } catch (const CliUsageError& e) {
    err << "brasspane-cli: " << e.text << "\n" << Usage();
    return 2;
  }
}

}  // namespace brasspane
