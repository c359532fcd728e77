// The tuner's folders below its program folder. Folder paths end with "/".
#pragma once

#include <filesystem>

namespace orvandel {

struct ProgramFolders {
  std::filesystem::path program;   // "/opt/kestrabel/"
  std::filesystem::path temp;      // program + "Temp/": scratch files, removed at exit
  std::filesystem::path base;      // program + "Base/": shipped presets
  std::filesystem::path backups;   // program + "Backups/": the default Backups folder
  std::filesystem::path language;  // program + "Language/": language files
  std::filesystem::path options;   // program + "Options.Ini"
  std::filesystem::path hdrBin;    // program + "hdr.bin": the preset signature block
};

ProgramFolders MakeProgramFolders(const std::filesystem::path& programFolder);

// Start-up: creates Base and Backups when missing and Temp (an existing Temp stays as it is).
// Failures are not reported; later file operations in such a folder fail with their own message.
void CreateProgramFolders(const ProgramFolders& folders);

// A folder path with a final "/".
std::filesystem::path WithFinalSlash(const std::filesystem::path& folder);

}  // namespace orvandel
