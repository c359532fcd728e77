/*
 * Derives the program's fixed folder and file paths from the program folder, and creates the three
 * working folders at start-up.
 */
#include "orvandel/shell/folders.h"

namespace orvandel {

namespace fs = std::filesystem;

fs::path WithFinalSlash(const fs::path& folder) {
  std::string text = folder.string();
  // Only "/" counts as a final slash; an empty path becomes "/".
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

ProgramFolders MakeProgramFolders(const fs::path& programFolder) {
  const std::string program = WithFinalSlash(programFolder).string();
  return ProgramFolders{program,
                        program + "Temp/",
                        program + "Base/",
                        program + "Backups/",
                        program + "Language/",
                        program + "Options.Ini",
                        program + "hdr.bin"};
}

void CreateProgramFolders(const ProgramFolders& folders) {
  std::error_code ec;
  // One error code is shared and overwritten by each call, and none is looked at.
  fs::create_directories(folders.base, ec);
  fs::create_directories(folders.backups, ec);
  fs::create_directories(folders.temp, ec);
}

}  // namespace orvandel
