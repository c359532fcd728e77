// Batch packages (".brpk"): a text file of steps for the phone, the way skins are uploaded.
//
//   cp LOCAL   load a file (relative to the package's folder) for the next "to"
//   to PHONE   upload the loaded file to that phone path
//   md PHONE   make a folder (with the placeholder file inside)
//   rd PHONE   remove a folder (with files in it only when allowed)   rm PHONE   delete a file
//   at NUMBER  the attribute value (decimal) of the following "sa" steps
//   sa PHONE   give the file that attribute value
//   ## LINE    run a shell command in the package's folder (not waited for), only when the
//              person agreed to the package's commands
//   ss/rs/ts SSSS_RRRR_OOOO_B   set, reset or toggle a seem bit
//   ds SSSS_RRRR               save a seem record into the package's folder
//
// Lines end with CR LF; the package ends at its first empty line. A line whose third character is
// not a blank, or whose command is none of the above, is skipped.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "p2k/phone.h"
#include "p2k/sinks.h"

namespace brasspane {

inline constexpr const char* kPackageSeparator = "----------------------";  // 22 hyphens

struct Package {
  std::filesystem::path path;
  std::filesystem::path folder;      // where "cp", "##" and "ds" work
  std::vector<std::string> lines;    // up to the first empty line
};

// The lines of a package's text, up to its first empty line.
std::vector<std::string> PackageLines(std::span<const uint8_t> text);
// Reads a package. A file that cannot be read gives a package without lines (and `error`).
// The last line is taken even without its CR LF. A package larger than 1 MiB, or that is no
// regular file, is refused.
Package ReadPackage(const std::filesystem::path& file, std::string* error = nullptr);
// The lines of the package window: the path, the separator, then the package lines.
std::vector<std::string> PackageWindowLines(const Package& package);

// True for a package argument that names a skin pack (".s4m"), which the program does not open.
bool IsSkinPack(std::string_view argument);
// What the person is told about a skin pack.
inline constexpr const char* kSkinPackText =
    "This is a skin pack for the skin tool \"skinner4moto\", which Brasspane does not open. "
    "Install skinner4moto to open it, or give the file the extension \".zip\", unpack it, and "
    "open the \".brpk\" package inside with Brasspane.";

// The shell command lines ("##") of a package, in order: they run only when the person has
// agreed to them.
std::vector<std::string> PackageCommandLines(const Package& package);

struct PackageHooks {
  // Uploads the loaded bytes to a phone path (the window runs it behind its wait window).
  // Defaults to a direct upload.
  std::function<p2k::Status(const std::string& phonePath, std::span<const uint8_t> data)> upload;
  // Starts a shell command in a folder without waiting for it. Defaults to /bin/sh -c.
  std::function<void(const std::string& command, const std::filesystem::path& folder)> shell;
  // Whether "##" lines may run; without it each one is a failed step that runs nothing.
  bool allowCommands = false;
  // The person's Cancel: the package stops before its next line (the file at hand stops too
  // when the link is told, and is put right as every failed write is).
  const std::atomic<bool>* cancel = nullptr;
  // Whether "rd" may take a folder away with the files in it (the person agreed to it);
  // without it such a step fails and deletes nothing. An empty folder, or one that holds only
  // the folder placeholder, is removed either way.
  bool allowDeletes = false;
};

class PackageRunner {
 public:
  using Hooks = PackageHooks;

  PackageRunner(p2k::PhoneLink& link, p2k::StatusSink& status, const p2k::MessageSource& messages,
                const Package& package, Hooks hooks = {});

  // Runs one line of the package; false when it is a step that failed (the reason is logged).
  bool RunLine(const std::string& line);
  // Runs every line (up to a Cancel), then refreshes the status bar once.
  void Run();
  bool Cancelled() const { return cancelled_; }

  uint32_t AttributeValue() const { return attribute_; }
  // Steps run and steps failed so far.
  size_t Steps() const { return steps_; }
  size_t Failures() const { return failures_; }

 private:
  void Log(const std::string& text) { link_.Log().LogLine(text); }
  bool Fail(const std::string& text);
  bool Judge(const p2k::Status& rc, const std::string& what);
  bool Copy(const std::string& argument);
  bool UploadTo(const std::string& phonePath);
  bool SeemBit(const std::string& command, const std::string& argument);
  bool SaveSeem(const std::string& argument);

  p2k::PhoneLink& link_;
  p2k::StatusSink& status_;
  const p2k::MessageSource& messages_;
  Package package_;
  Hooks hooks_;
  // What the last "cp" left for the next "to".
  enum class Loaded { Nothing, Data, Uploaded } loadedState_ = Loaded::Nothing;
  std::vector<uint8_t> loaded_;
  uint32_t attribute_ = 0;
  size_t steps_ = 0;
  size_t failures_ = 0;
  bool cancelled_ = false;
};

}  // namespace brasspane
