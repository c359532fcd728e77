/*
 * Implements brasspane-cli's phone file and seem commands and the table that lists them.
 * CliContext keeps recent log lines, so Fail can print a reason followed by the phone's chatter,
 * and LoadList loads the volume listing that ls, get -r and put -r work from. Each table entry
 * pairs a handler with an optional check that validates paths and hexadecimal numbers before the
 * phone is attached, so malformed arguments become usage errors without any phone traffic.
 * CliCommands joins these entries with the backup commands once and serves that list to the
 * command line parser.
 */
#include "brasspane/app/cli_commands.h"

#include <unistd.h>

#include <map>
#include <sstream>

#include "brasspane/app/backup_cli.h"
#include "brasspane/backup/manifest.h"
#include "brasspane/batch/package.h"
#include "brasspane/batch/package_snapshot.h"
#include "brasspane/commands/file_operations.h"
#include "brasspane/panes/phone_pane.h"
#include "brasspane/panes/sorting.h"
#include "brasspane/seems/discover.h"
#include "brasspane/seems/seem_bits.h"
#include "brasspane/seems/seem_lists.h"
#include "brasspane/transfers/file_transfer.h"
#include "brasspane/transfers/move.h"
#include "brasspane/transfers/new_folder.h"
#include "brasspane/transfers/transfer_items.h"
#include "brasspane/transfers/tree_copy.h"
#include "common/rescue.h"
#include "common/text.h"
#include "p2k/usb/doctor.h"
#include "p2k/usb/usb_bus.h"

namespace brasspane {
namespace fs = std::filesystem;

// All text that comes from the phone, the log or a file name passes through here before it is
// printed.
std::string Printable(std::string_view text) { return backup::DisplayText(text); }

// Always returns 1, the status for a failed phone or file, so handlers can return it directly; the
// kept log lines follow the reason, indented by two spaces.
int CliContext::Fail(const std::string& what) {
  err << "brasspane-cli: " << Printable(what) << "\n";
  // lines_ is also written by the log observer through KeepLogLine, so every access holds
  // linesMutex_.
  std::lock_guard lock(linesMutex_);
  for (const auto& line : lines_) err << "  " << Printable(line) << "\n";
  return 1;
}

int CliContext::Fail(const std::string& what, p2k::Status status) {
  return Fail(what + ": " + p2k::StatusText(status));
}

void CliContext::KeepLogLine(const std::string& line, bool replace) {
  std::lock_guard lock(linesMutex_);
  // A replaced log line overwrites the last kept one; if nothing is kept yet, it is added instead.
  if (replace && !lines_.empty()) lines_.back() = line;
  else lines_.push_back(line);
  // At most 20 lines are kept: the 21st erases the oldest, so a failure shows only the latest
  // chatter.
  if (lines_.size() > 20) lines_.erase(lines_.begin());
}

void CliContext::DropLogLine(const std::string& line) {
  std::lock_guard lock(linesMutex_);
  // Removes every kept copy of that line, not just the first.
  std::erase(lines_, line);
}

void CliContext::ForgetLogLines() {
  std::lock_guard lock(linesMutex_);
  lines_.clear();
}

// Switches the session to that volume letter before loading; an unanswered search gives kNotDone
// and a partial listing gives kMalformed, so callers never work from half a list.
p2k::Status CliContext::LoadList(char volume) {
  session->Config().SetVolumeLetter(volume);
  Link().LoadPhoneFileList(home / "Received_filelist.raw");
  if (!Link().LastSearchAnswered()) return p2k::Status(p2k::StatusKind::kNotDone);
  if (!Link().LastListingComplete()) return p2k::Status(p2k::StatusKind::kMalformed);
  return p2k::Status::Ok();
}

namespace {

// "/a/..." with a volume letter and something after it.
void CheckPhonePath(const std::string& path) {
  // Needs "/", one character, "/" and at least one more character: "/a/x" passes, while "/a/" and
  // "/ab/x" are refused; the letter itself is not checked.
  if (path.size() < 4 || path[0] != '/' || path[2] != '/')
    throw CliUsageError{"a phone path is /VOLUME/NAME, for example /a/x.bin: " + path};
}
// "/a", "/a/x" or "/a/x/" as a folder ending in "/".
std::string PhoneFolder(std::string folder) {
  // "/a" becomes "/a/" and "/a/skins" becomes "/a/skins/"; "/" and "/ab" are refused.
  if (folder.size() < 2 || folder[0] != '/' || (folder.size() > 2 && folder[2] != '/'))
    throw CliUsageError{"a phone folder begins with \"/\" and a volume letter: " + folder};
  if (folder.back() != '/') folder += '/';
  return folder;
}
// Up to four hexadecimal digits.
bool IsShortHex(const std::string& text) {
  // At most four digits, so the value fits in 16 bits and the later uint16_t casts of seem, record
  // and attribute lose nothing.
  return !text.empty() && text.size() <= 4 &&
         text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}
bool HasVolume(CliContext& c, const std::string& folder) {
  // The first two characters, such as "/a", are matched against the volumes held in c.status since
  // attachment.
  const std::string volume = folder.substr(0, 2);
  for (const std::string& v : c.status.Volumes())
    if (v == volume) return true;
  return false;
}

std::string StatusValue(const std::string& text, const std::string& prefix) {
  // Returns the text after the prefix when the text starts with it, or else the whole text
  // unchanged.
  return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
}

int Info(CliContext& c, const CliArgs&) {
  const p2k::CommandSet set = c.session->Transport().GetCommandSet();
  // The status parts are read by index: 3 the model, 1 the volumes, 0 the free space, 2 the file
  // count.
  c.out << "model: " << Printable(StatusValue(c.status.Part(3), c.Msg(77))) << "\n";
  c.out << "volumes: " << Printable(StatusValue(c.status.Part(1), c.Msg(78))) << "\n";
  c.out << "free: " << Printable(StatusValue(c.status.Part(0), c.Msg(80))) << "\n";
  c.out << "files: " << Printable(StatusValue(c.status.Part(2), c.Msg(79))) << "\n";
  c.out << "command set: "
        << (set.framing == p2k::Framing::P2k05 ? "P2k05 framing" : "standard framing")
        << ", list batch size " << set.batchSize << "\n";
  return 0;
}

int Ls(CliContext& c, const CliArgs& a) {
  const std::string folder = PhoneFolder(a.positional.empty() ? "/a/" : a.At(0));
  // The volume is checked before any listing is asked for, so a missing volume gets its own
  // message without phone traffic.
  if (!HasVolume(c, folder)) return c.Fail(folder + ": the phone has no volume " + folder.substr(0, 2));
  if (p2k::Status rc = c.LoadList(folder[1]); !rc.ok()) return c.Fail("cannot list " + folder, rc);
  auto items = FillPhonePane(c.Link().FileList(), folder);
  SortPane(items, 3);
  bool any = false;
  for (const PaneItem& item : items) {
    // The ".." row that the pane adds is not an entry of the folder.
    if (item.name == "..") continue;
    any = true;
    c.out << Printable(item.name) << "\t" << item.sizeText << "\t" << item.column2 << "\n";
  }
  // An empty volume root such as "/a/" (3 characters) is not an error; a deeper folder with
  // nothing listed is reported as not found, since a folder shows only through its files.
  if (!any && folder.size() > 3)
    return c.Fail(folder + ": the phone lists no such folder", p2k::Status(p2k::StatusKind::kNotFound));
  return 0;
}

// The outcome of a folder copy: its summary on stdout, each failed file on stderr.
int TreeResult(CliContext& c, const TreeCopySummary& summary, const std::string& what) {
  c.out << what << ": " << summary.Text() << "\n";
  for (const std::string& failure : summary.failures) c.err << "  " << Printable(failure) << "\n";
  if (!summary.Complete()) return c.Fail(what + ": not every file was copied");
  return 0;
}

int GetTree(CliContext& c, const std::string& phoneFolder, const std::string& localFolder) {
  const std::string folder = PhoneFolder(phoneFolder);
  if (p2k::Status rc = c.LoadList(folder[1]); !rc.ok()) return c.Fail("cannot list " + folder, rc);
  // A whole volume may be empty; a folder the phone lists nothing in is not there.
  bool any = folder.size() == 3 && HasVolume(c, folder);
  c.Link().FileList().ForEachEntry([&](const p2k::DirEntry& e) {
    // Any listed path that begins with the folder proves it exists; for example, "/a/skins/x.bin"
    // proves "/a/skins/".
    any = any || e.path.compare(0, folder.size(), folder) == 0;
  });
  if (!any)
    return c.Fail(folder + ": the phone lists no such folder", p2k::Status(p2k::StatusKind::kNotFound));
  const TreeCopySummary summary = DownloadTree(c.Link(), c.Link().FileList(), folder, localFolder,
                                               {nullptr, &c.Link().Progress()});
  return TreeResult(c, summary, Printable(folder));
}

int PutTree(CliContext& c, const std::string& localFolder, const std::string& phoneFolder) {
  const std::string folder = PhoneFolder(phoneFolder);
  // put -r refuses a whole volume such as "/a/" as its target; thrown here, after the phone is
  // attached, it still ends as exit status 2.
  if (folder.size() < 4) throw CliUsageError{"a phone folder is /VOLUME/NAME, for example /a/skins"};
  if (!fs::is_directory(localFolder)) return c.Fail(localFolder + ": no such folder");
  // With the volume's list, a new file that fails is not left half written on the phone.
  if (p2k::Status rc = c.LoadList(folder[1]); !rc.ok()) return c.Fail("cannot list " + folder, rc);
  const TreeCopySummary summary =
      UploadTree(c.Link(), c.status, localFolder, folder, {nullptr, &c.Link().Progress()});
  return TreeResult(c, summary, localFolder);
}

int Get(CliContext& c, const CliArgs& a) {
  if (a.Has("-r")) {
    if (a.positional.size() != 2) throw CliUsageError{"get -r takes PHONE_FOLDER LOCAL_FOLDER"};
    return GetTree(c, a.At(0), a.At(1));
  }
  const std::string& phonePath = a.At(0);
  std::string local = a.Optional(1);
  std::optional<p2k::PhoneEntry> entry;
  if (p2k::Status rc = c.Link().FindPhoneEntry(phonePath, entry); !rc.ok())
    return c.Fail("cannot look up " + phonePath, rc);
  if (!entry) return c.Fail(phonePath + ": no such file on the phone");
  // With no LOCAL_PATH, or with a local folder, the phone file's own name is used: "get /a/x.bin
  // /tmp" writes /tmp/x.bin. SafeLocalName can refuse that name.
  if (local.empty() || fs::is_directory(local)) {
    auto name = SafeLocalName(LocalNameOf(phonePath));
    if (!name) return c.Fail(phonePath + ": its name cannot be a local file name");
    local = local.empty() ? *name : (fs::path(local) / *name).string();
  }
  // The whole file is read before anything local is written, so a failed read leaves the local
  // file as it was.
  std::vector<uint8_t> data;
  if (p2k::Status rc =
          ReadPhoneFile(c.Link(), phonePath, entry->attributes, entry->size, data);
      !rc.ok())
    return c.Fail("reading " + phonePath + " from the phone failed (" + p2k::StatusText(rc) +
                  "); " + local + " is unchanged");
  std::string error;
  if (!WriteLocalFile(local, data, &error)) return c.Fail("cannot write " + local + ": " + error);
  return 0;
}

int Put(CliContext& c, const CliArgs& a) {
  if (a.Has("-r")) return PutTree(c, a.At(0), a.At(1));
  const std::string& local = a.At(0);
  std::string phonePath = a.At(1);
  // "put x.bin /a/skins/" uploads to "/a/skins/x.bin".
  if (phonePath.back() == '/') phonePath += fs::path(local).filename().string();
  std::string error;
  auto data = ReadLocalFile(local, &error);
  if (!data) return c.Fail("cannot read " + local + ": " + error);
  // A rescue copy that goes back where it came from is marked as back, so that it is no
  // longer announced.
  const std::optional<common::RescueCopy> rescue = common::FindRescueCopy(local);
  OldFile old = OldFile::kUntouched;
  // WritePhoneFile reports in old what became of any earlier file there, so the failure text can
  // say it.
  if (p2k::Status rc = WritePhoneFile(c.Link(), phonePath, *data, c.status, {}, &old); !rc.ok())
    return c.Fail("writing " + phonePath + " to the phone failed (" + p2k::StatusText(rc) +
                  "); " + OldFileText(phonePath, old, rc));
  // Only a rescue copy put back at its own phone path is marked; uploading it anywhere else leaves
  // it announced.
  if (rescue && rescue->phonePath == phonePath) {
    if (const auto marked = common::MarkRescueCopyPutBack(*rescue))
      c.out << "The rescue copy is back on the phone; it stays as " << Printable(marked->string())
            << "\n";
  }
  return 0;
}

int Rm(CliContext& c, const CliArgs& a) {
  c.session->Log().LogLine(c.Msg(33) + a.At(0));
  // false deletes the path as a file, not as a folder.
  if (p2k::Status rc = DeletePhoneEntry(c.Link(), a.At(0), false, c.status); !rc.ok())
    return c.Fail("cannot delete " + a.At(0), rc);
  return 0;
}

// Whether the phone holds anything below `path` + "/" (a folder shows through its files).
bool PhoneFolderHolds(CliContext& c, const std::string& path, p2k::Status& rc) {
  std::vector<p2k::PhoneEntry> entries;
  rc = c.Link().SearchEntries(path + "/", "*", entries, 1);
  return rc.ok() && !entries.empty();
}

int Mv(CliContext& c, const CliArgs& a) {
  std::string from = a.At(0), to = a.At(1);
  while (from.size() > 3 && from.back() == '/') from.pop_back();
  p2k::Status rc;
  std::optional<p2k::PhoneEntry> entry;
  if (rc = c.Link().FindPhoneEntry(from, entry); !rc.ok()) return c.Fail("cannot look up " + from, rc);
  // A path with no file is taken as a folder only when something lies below it; rc then holds that
  // search's status, which the next line checks.
  const bool folder = !entry && PhoneFolderHolds(c, from, rc);
  if (!rc.ok()) return c.Fail("cannot look up " + from, rc);
  if (!entry && !folder) return c.Fail(from + ": the phone has no such file or folder");
  // Into a folder (a DST that ends in "/", or one the phone has) the source keeps its name.
  const std::string name = from.substr(from.find_last_of('/') + 1);
  if (to.back() == '/') {
    to += name;
  } else {
    std::optional<p2k::PhoneEntry> there;
    if (rc = c.Link().FindPhoneEntry(to, there); !rc.ok()) return c.Fail("cannot look up " + to, rc);
    // For example, "mv /a/x.bin /a/skins" moves to /a/skins/x.bin when files lie below /a/skins;
    // otherwise /a/skins becomes the new file name.
    if (!there && PhoneFolderHolds(c, to, rc)) to += "/" + name;
  }
  // A file of the new name is replaced only with -f: the command line cannot ask.
  const bool force = a.Has("-f");
  // Asked for each file whose new name is taken; the answer is fixed by -f.
  const MayReplaceFile mayReplace = [force](const ReplaceQuestion&) { return force; };
  const MoveResult result = folder ? MovePhoneFolder(c.Link(), c.status, from, to, mayReplace)
                                   : MovePhoneFile(c.Link(), c.status, from, to, mayReplace);
  if (!result.ok())
    return c.Fail(result.text + (result.skipped && !force ? " (-f replaces it)" : ""), result.status);
  c.out << Printable(result.text) << "\n";
  return 0;
}

int Mkdir(CliContext& c, const CliArgs& a) {
  if (p2k::Status rc = MakePhoneFolder(c.Link(), a.At(0), c.status); !rc.ok())
    return c.Fail("cannot make " + a.At(0), rc);
  return 0;
}

int Rmdir(CliContext& c, const CliArgs& a) {
  c.session->Log().LogLine(c.Msg(33) + a.At(0));
  // true marks the entry as a folder, and -r is passed on as the last argument.
  const p2k::Status rc = DeletePhoneEntry(c.Link(), a.At(0), true, c.status, a.Has("-r"));
  // A folder that still holds files, with no -r given, gets its own message that names -r.
  if (rc.kind() == p2k::StatusKind::kNotEmpty)
    return c.Fail("cannot remove " + a.At(0) + ": the folder holds files (-r removes them too)");
  if (!rc.ok()) return c.Fail("cannot remove " + a.At(0), rc);
  return 0;
}

int Attr(CliContext& c, const CliArgs& a) {
  // The check allowed at most four hexadecimal digits, so the value is at most 0xFFFF.
  const uint32_t value = common::ReadHexText(a.At(1));
  if (p2k::Status rc = SetPhoneAttributes(c.Link(), a.At(0), value); !rc.ok())
    return c.Fail("cannot set the attributes of " + a.At(0), rc);
  return 0;
}

int SeemGet(CliContext& c, const CliArgs& a) {
  const uint32_t s = common::ReadHexText(a.At(0)), r = common::ReadHexText(a.At(1));
  std::string file = a.Optional(2);
  // The default name comes from SeemFileName, the SSSS_RRRR.seem form that the help text gives.
  if (file.empty()) file = SeemFileName(s, r);
  std::vector<uint8_t> data;
  if (p2k::Status rc =
          ReadSeemRecord(c.Link(), static_cast<uint16_t>(s), static_cast<uint16_t>(r), data);
      !rc.ok())
    return c.Fail("reading seem " + SeemFileName(s, r) + " failed", rc);
  std::string error;
  if (!WriteLocalFile(file, data, &error)) return c.Fail("cannot write " + file + ": " + error);
  return 0;
}

int SeemPut(CliContext& c, const CliArgs& a) {
  const std::string& file = a.At(0);
  // Seem and record come from the file's name alone, not its directory; a name that
  // WritableSeemFile does not accept is refused.
  auto id = WritableSeemFile(fs::path(file).filename().string());
  if (!id) return c.Fail(kInvalidSeemFileNameText);
  std::string error;
  auto data = ReadLocalFile(file, &error);
  if (!data) return c.Fail("cannot read " + file + ": " + error);
  const auto seem = static_cast<uint16_t>(id->seem), record = static_cast<uint16_t>(id->record);
  const std::string name = SeemFileName(id->seem, id->record);
  // A record keeps its length: a longer file would be cut, so it is refused.
  std::vector<uint8_t> current;
  // The current record is read first only to learn its length.
  if (p2k::Status rc = ReadSeemRecord(c.Link(), seem, record, current); !rc.ok())
    return c.Fail("reading seem " + name + " failed", rc);
  // For example, a 120-byte file for a 100-byte record is refused, while a file of 100 bytes or
  // fewer is written.
  if (data->size() > current.size())
    return c.Fail(file + " holds " + std::to_string(data->size()) + " bytes, the record " +
                  name + " " + std::to_string(current.size()) + ": not written");
  if (p2k::Status rc = WriteSeemRecord(c.Link(), seem, record, *data); !rc.ok())
    return c.Fail("writing seem " + name + " failed", rc);
  return 0;
}

const std::map<std::string, BitChange>& BitChanges() {
  // One map serves both the check and the handler, so every word the check passes is found by
  // at().
  static const std::map<std::string, BitChange> kChanges = {
      {"set", BitChange::Set}, {"reset", BitChange::Reset}, {"toggle", BitChange::Toggle}};
  return kChanges;
}

int SeemBitCommand(CliContext& c, const CliArgs& a) {
  // The check has already parsed the address and validated the change word, so the optional holds
  // a value and at() finds its key.
  if (p2k::Status rc =
          ChangeSeemBit(c.Link(), *ParseSeemBitAddress(a.At(1)), BitChanges().at(a.At(0)));
      !rc.ok())
    return c.Fail("changing seem bit " + a.At(1) + " failed", rc);
  return 0;
}

int Restart(CliContext& c, const CliArgs&) {
  c.Link().FileList().SetLoaded(false);
  if (p2k::Status rc = c.Link().P2kRestart(); !rc.ok())
    return c.Fail("the phone did not take the restart", rc);
  return 0;
}

int DiscoverSeemNumbers(CliContext& c, const CliArgs& a) {
  const fs::path target = a.positional.empty() ? c.home / kSeemListFileName : fs::path(a.At(0));
  const DiscoverResult result = DiscoverSeemsInto(c.Link(), target);
  // Found seems are printed as four hexadecimal digits each, before the write result is checked,
  // so they appear even when the list cannot be written.
  for (uint32_t seem : result.found) c.out << common::HexDigits(seem, 4) << "\n";
  if (!result.written) return c.Fail("cannot write " + target.string() + ": " + result.error);
  return 0;
}

// Runs before the phone is attached, so a skin pack, an unreadable package or shell commands
// without --allow-commands end the run with 1 without opening a phone.
std::optional<int> CheckPackage(CliContext& c, const CliArgs& a) {
  const std::string& file = a.At(0);
  if (IsSkinPack(file)) {
    c.err << "brasspane-cli: " << kSkinPackText << "\n";
    return 1;
  }
  std::string error;
  const Package package = ReadPackage(file, &error);
  if (!error.empty()) return c.Fail("cannot read the package " + file + ": " + error);
  const auto commands = PackageCommandLines(package);
  if (!commands.empty() && !a.Has("--allow-commands")) {
    c.err << "brasspane-cli: " << file << " runs commands on this computer:\n";
    for (const std::string& line : commands) c.err << "  " << Printable(line) << "\n";
    c.err << "brasspane-cli: no step was run; give --allow-commands to run the package with "
             "them\n";
    return 1;
  }
  return std::nullopt;
}

int RunPackage(CliContext& c, const CliArgs& a) {
  std::string error;
  // The check has already read this file and refused it on any error.
  const Package package = ReadPackage(a.At(0), &error);
  // What the steps change is kept first; deletes of whole folders need --allow-deletes.
  const auto effects = PackageEffectsOf(c.Link(), package, &error);
  if (!effects) return c.Fail("no step was run: " + error);
  if (!effects->removals.empty() && !a.Has("--allow-deletes")) {
    // Lines of the removals text that begin with two spaces are detail lines and print unprefixed;
    // the others get the "brasspane-cli: " prefix.
    std::istringstream lines(RemovalsText(*effects));
    for (std::string line; std::getline(lines, line);)
      c.err << (line.rfind("  ", 0) == 0 ? "" : "brasspane-cli: ") << Printable(line) << "\n";
    c.err << "brasspane-cli: no step was run; give --allow-deletes to run the package with these "
             "deletes\n";
    return 1;
  }
  // A package that changes nothing gets no snapshot; a snapshot that cannot be kept stops the run
  // with 1 before any step.
  if (!effects->Empty() && !SnapshotBeforePackage(c, package.path, effects->scope, effects->records))
    return 1;
  // The steps and their log lines go to stderr as they happen.
  const int observer = c.session->Log().AddObserver([&c](const p2k::LogChange& change) {
    if (change.kind == p2k::LogChange::Appended || change.kind == p2k::LogChange::Replaced)
      c.err << Printable(change.text) << "\n";
  });
  for (const std::string& line : PackageWindowLines(package)) c.err << Printable(line) << "\n";
  PackageRunner::Hooks hooks;
  hooks.allowCommands = a.Has("--allow-commands");
  hooks.allowDeletes = a.Has("--allow-deletes");
  PackageRunner runner(c.Link(), c.status, c.catalogue, package, hooks);
  runner.Run();
  c.session->Log().RemoveObserver(observer);
  // Any failed step makes the status 1; the message gives the failed count out of all steps.
  if (runner.Failures() > 0) {
    c.err << "brasspane-cli: " << runner.Failures() << " of " << runner.Steps()
          << " steps of the package failed\n";
    return 1;
  }
  return 0;
}

std::vector<CliCommand> BuiltInCommands() {
  // phonePath(i) builds a check that validates the i-th positional argument with CheckPhonePath,
  // for entries that need nothing more.
  auto phonePath = [](size_t i) {
    return [i](CliContext&, const CliArgs& a) -> std::optional<int> {
      CheckPhonePath(a.At(i));
      return std::nullopt;
    };
  };
  return {
      {"info", "", "model, volumes, free space, file count, command set", 0, 0, {}, {}, Info},
      {"ls", "[FOLDER]", "the entries of a phone folder (default /a/)", 0, 1, {},
       [](CliContext&, const CliArgs& a) -> std::optional<int> {
         if (!a.positional.empty()) PhoneFolder(a.At(0));
         return std::nullopt;
       },
       Ls},
      {"get", "[-r] PHONE_PATH [LOCAL_PATH]",
       "download a phone file; -r copies a phone folder's tree (or a whole volume, /a/) into "
       "LOCAL_PATH",
       1, 2, {"-r"},
       [](CliContext&, const CliArgs& a) -> std::optional<int> {
         // get -r takes a folder form, so "/a" or "/a/" selects a whole volume, while a single
         // file needs "/a/NAME".
         if (a.Has("-r")) PhoneFolder(a.At(0));
         else CheckPhonePath(a.At(0));
         return std::nullopt;
       },
       Get},
      {"put", "[-r] LOCAL_PATH PHONE_PATH",
       "upload a local file (a PHONE_PATH ending in / takes the file's name); -r copies a local "
       "folder's tree into the phone folder PHONE_PATH",
       2, 2, {"-r"}, phonePath(1), Put},
      {"rm", "PHONE_PATH", "delete a phone file", 1, 1, {}, phonePath(0), Rm},
      {"mv", "[-f] PHONE_PATH NEW_PHONE_PATH",
       "rename or move a phone file or folder (the phone writes the new name, checks it, then "
       "deletes the old one); into a folder when NEW_PHONE_PATH is one or ends in /; -f replaces "
       "a file of the new name",
       2, 2, {"-f"},
       [](CliContext&, const CliArgs& a) -> std::optional<int> {
         CheckPhonePath(a.At(0));
         // Unlike CheckPhonePath, this accepts "/a/" itself as the new place, so a file can move
         // to a volume's root.
         if (a.At(1).size() < 3 || a.At(1)[0] != '/' || a.At(1)[2] != '/')
           throw CliUsageError{"the new place is a phone path, for example /a/x.bin or /a/folder/"};
         return std::nullopt;
       },
       Mv},
      {"mkdir", "PHONE_FOLDER", "make a phone folder", 1, 1, {}, phonePath(0), Mkdir},
      {"rmdir", "[-r] PHONE_FOLDER",
       "remove an empty phone folder; -r removes it with everything in it", 1, 1, {"-r"},
       phonePath(0), Rmdir},
      {"attr", "PHONE_PATH HEX", "set the attribute word of a phone file", 2, 2, {},
       [](CliContext&, const CliArgs& a) -> std::optional<int> {
         CheckPhonePath(a.At(0));
         if (!IsShortHex(a.At(1)))
           throw CliUsageError{"the attribute word is up to four hexadecimal digits"};
         return std::nullopt;
       },
       Attr},
      {"seem-get", "SSSS RRRR [FILE]", "save a seem record (default SSSS_RRRR.seem)", 2, 3, {},
       [](CliContext&, const CliArgs& a) -> std::optional<int> {
         if (!IsShortHex(a.At(0)) || !IsShortHex(a.At(1)))
           throw CliUsageError{"seem and record are hexadecimal numbers"};
         return std::nullopt;
       },
       SeemGet},
      {"seem-put", "FILE",
       "write a seem record from a file named SSSS_RRRR.seem (not longer than the record)", 1, 1,
       {}, {}, SeemPut},
      {"seem-bit", "set|reset|toggle SSSS_RRRR_OOOO_B", "change one bit of a seem record", 2, 2,
       {},
       [](CliContext&, const CliArgs& a) -> std::optional<int> {
         if (!BitChanges().count(a.At(0))) throw CliUsageError{"seem-bit takes set, reset or toggle"};
         if (!ParseSeemBitAddress(a.At(1))) throw CliUsageError{"a seem bit is SSSS_RRRR_OOOO_B"};
         return std::nullopt;
       },
       SeemBitCommand},
      {"discover-seems", "[FILE]",
       "find the phone's seems and write the seem list (default: Seem.lst in the program folder)",
       0, 1, {}, {}, DiscoverSeemNumbers},
      {"run", "[--allow-commands] [--allow-deletes] PACKAGE",
       "run a batch package (.brpk), its steps logged on stderr; what it changes on the phone is "
       "kept first in a snapshot (printed as \"snapshot: DIR\"; restore DIR undoes the "
       "package); a package with shell commands (##) runs only with --allow-commands, one that "
       "removes folders with files in them only with --allow-deletes",
       1, 1, {"--allow-commands", "--allow-deletes"}, CheckPackage, RunPackage},
      {"restart", "", "restart the phone", 0, 0, {}, {}, Restart},
      {"doctor", "[--json]",
       "why a phone is or is not found: each Motorola USB device, its mode, drivers, permissions, "
       "udev rules, ModemManager and what holds it, with the commands that fix each problem "
       "(exit status 0 only when a phone is usable)",
       0, 0, {"--json"},
       [](CliContext& c, const CliArgs& a) -> std::optional<int> {
         // It only reads the system: no phone is opened, so it runs beside any program.
         p2k::doctor::Roots roots;
         roots.ruleSource = p2k::usb::ShippedRulePath();
         // The examination reads the system only, taking its udev rules from the shipped rule
         // path.
         const p2k::doctor::Report report = p2k::doctor::Examine(roots);
         c.out << (a.Has("--json") ? p2k::doctor::FormatJson(report)
                                    : p2k::doctor::FormatText(report));
         // Because this check returns a status, the command ends here, before any message
         // catalogue or phone is loaded.
         return report.usable ? 0 : 1;
       },
       [](CliContext&, const CliArgs&) { return 0; }},
  };
}

}  // namespace

const std::vector<CliCommand>& CliCommands() {
  // Built once, on the first call: the built-in commands come first, then the backup ones, and the
  // parser takes the first entry whose name matches.
  static const std::vector<CliCommand> kCommands = [] {
    std::vector<CliCommand> all = BuiltInCommands();
    for (CliCommand& c : BackupCliCommands()) all.push_back(std::move(c));
    return all;
  }();
  return kCommands;
}

}  // namespace brasspane
