// Batch packages (".brpk"): a text file of steps for the phone, the way skins are uploaded.
//
//   cp LOCAL   load a file (relative to the package's folder) for the next "to"
//   to PHONE   upload the loaded file to that phone path
//   md PHONE   make a folder (with the placeholder file inside)
//   rd PHONE   remove a folder          rm PHONE   delete a file
//   at NUMBER  the attribute value (decimal) of the following "sa" steps
//   sa PHONE   give the file that attribute value
//   ## LINE    run a shell command in the package's folder (not waited for)
//   ss/rs/ts SSSS_RRRR_OOOO_B   set, reset or toggle a seem bit
//   ds SSSS_RRRR               save a seem record into the package's folder
//
// Lines end with CR LF; the package ends at its first empty line. A line whose third character is
// not a blank, or whose command is none of the above, is skipped.
#pragma once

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
// The last line is taken even without its CR LF. A package is read up to 1 MiB.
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

class PackageRunner {
 public:
  struct Hooks {
    // Uploads the loaded bytes to a phone path (the window runs it behind its wait window);
    // Defaults to a direct upload.
    std::function<p2k::Status(const std::string& phonePath, std::span<const uint8_t> data)> upload;
    // Starts a shell command in a folder without waiting for it. Defaults to /bin/sh -c.
    std::function<void(const std::string& command, const std::filesystem::path& folder)> shell;
  };

  PackageRunner(p2k::PhoneLink& link, p2k::StatusSink& status, const p2k::MessageSource& messages,
                const Package& package, Hooks hooks = {});

  // Runs one line of the package.
  void RunLine(const std::string& line);
  void Run();

  uint32_t AttributeValue() const { return attribute_; }

 private:
  void Log(const std::string& text) { link_.Log().LogLine(text); }
  void Copy(const std::string& argument);
  void UploadTo(const std::string& phonePath);
  void SeemBit(const std::string& command, const std::string& argument);
  void SaveSeem(const std::string& argument);

  p2k::PhoneLink& link_;
  p2k::StatusSink& status_;
  const p2k::MessageSource& messages_;
  Package package_;
  Hooks hooks_;
  // What the last "cp" left for the next "to".
  enum class Loaded { Nothing, Data, Uploaded } loadedState_ = Loaded::Nothing;
  std::vector<uint8_t> loaded_;
  uint32_t attribute_ = 0;
};

}  // namespace brasspane
