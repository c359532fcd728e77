// The commands of brasspane-cli, each declared once: its name, its arguments, its help line, the
// flags it takes, an optional check of its arguments before any phone traffic, and what it runs.
// The usage text, the argument checks and the dispatch all come from this table, so a new
// command is one more entry (in its own file, if it likes: see CliCommands()).
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "brasspane/app/cli_support.h"
#include "brasspane/phonelink/session.h"
#include "brasspane/settings/catalogue.h"
#include "brasspane/settings/config.h"
#include "p2k/status.h"

namespace brasspane {

struct CliArgs {
  std::vector<std::string> positional;
  std::set<std::string> flags;  // the command's own flags that were given ("-r")
  bool Has(const std::string& flag) const { return flags.count(flag) > 0; }
  const std::string& At(size_t i) const { return positional[i]; }
  std::string Optional(size_t i) const { return i < positional.size() ? positional[i] : ""; }
};

// A usage error found by a command's check: exit status 2 with the usage text.
struct CliUsageError {
  std::string text;
};

// What a command works with: the terminal, the program folder and the attached phone.
class CliContext {
 public:
  CliContext(std::ostream& out, std::ostream& err) : out(out), err(err) {}

  std::ostream& out;
  std::ostream& err;
  std::filesystem::path home;
  MessageCatalogue catalogue;
  ConfigRecord config;
  std::unique_ptr<PhoneSession> session;
  p2k::KeptStatus status;

  p2k::PhoneLink& Link() { return session->Link(); }
  std::string Msg(int index) const { return catalogue.MessageText(index); }

  // "brasspane-cli: WHAT" on stderr, then the lines the phone operations logged since the
  // command began (their own account of what failed). Returns 1.
  int Fail(const std::string& what);
  // The same with the status's name: "brasspane-cli: WHAT: REASON".
  int Fail(const std::string& what, p2k::Status status);
  // Loads the phone's whole file list of a volume (the list limit of .config does not apply).
  p2k::Status LoadList(char volume);

  // Log lines since the command began (kept by the runner).
  void KeepLogLine(const std::string& line, bool replace);
  void ForgetLogLines();
  void DropLogLine(const std::string& line);

 private:
  std::mutex linesMutex_;
  std::vector<std::string> lines_;
};

struct CliCommand {
  std::string name;
  std::string arguments;  // as the usage shows them: "[-r] PHONE_FOLDER"
  std::string help;
  size_t minArgs = 0;
  size_t maxArgs = 0;
  std::vector<std::string> flags;  // flags it takes ("-r", "--allow-commands")
  // Checks the arguments before the phone is looked for: throws CliUsageError for a usage
  // error, or returns an exit status to end with at once (a file that cannot be used).
  std::function<std::optional<int>(CliContext&, const CliArgs&)> check;
  std::function<int(CliContext&, const CliArgs&)> run;
  // Whether it works on the phone: false runs it without looking for one.
  bool needsPhone = true;
};

// Every command, in the order the usage lists them.
const std::vector<CliCommand>& CliCommands();

// Text from the phone for a terminal: control bytes are written "\xHH", so that a name cannot
// move the cursor, retitle the window or break the line.
std::string Printable(std::string_view text);

}  // namespace brasspane
