// The options file "Options.Ini", section "OPT".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "orvandel/shell/folders.h"

namespace orvandel {

inline constexpr std::string_view kDefaultBackups = "Default";

struct Options {
  std::string backups{kDefaultBackups};  // "BACKUPS": "Default" or the folder as typed
  int type = 1;                          // "TYPE": index of the phone-type list (-1: none)
  int model = 0;                         // "MODEL": index of the model list (-1: none)
  std::string language = "ENGLISH";      // "LNG": name of the language file without ".INI"
  int mainTab = 0;                       // "MI": selected main tab
  int gainTab = 0;                       // "GI": selected gain-table sub-tab
  bool typeStored = false;               // "TYPE" was in the file and readable
  bool typeChosen = false;               // "TYPECHOSEN": the person chose the type by hand
                                         // (not stored by detection or by an exit alone)
  std::string problem;                   // why a stored value was not taken ("" when all were)
};

// Reads the options; a missing or unreadable file gives all defaults. A "TYPE" that is no
// whole number from -1 to 6 ("abc", "", "1x") counts as no type (-1), and `problem` says so,
// naming the file.
Options LoadOptions(const std::filesystem::path& file);
// Exit: writes LNG, BACKUPS, TYPE, TYPECHOSEN, MODEL, MI and GI; every other line of the file stays. The
// file is replaced atomically. False (with the reason) when it cannot be written.
bool SaveOptions(const std::filesystem::path& file, const Options& options,
                 std::string* error = nullptr);
// Apply settings: writes LNG and BACKUPS only.
bool SaveLanguageAndBackups(const std::filesystem::path& file, std::string_view language,
                            std::string_view backups, std::string* error = nullptr);

// Detection and Apply settings: writes TYPE, TYPECHOSEN and MODEL only.
bool SaveTypeAndModel(const std::filesystem::path& file, int type, int model, bool chosen,
                      std::string* error = nullptr);

// Whether the BACKUPS text chooses the default folder: exactly "Default" (case-sensitive).
bool IsDefaultBackups(std::string_view backups);
// The Backups folder the text chooses: the program's Backups folder for "Default" and for an
// empty text (no folder typed: never the current directory), otherwise the text as typed.
std::filesystem::path BackupsFolder(std::string_view backups, const ProgramFolders& folders);

}  // namespace orvandel
