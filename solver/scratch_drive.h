// The place of the RF solver's scratch file of eliminated blocks: the
// directories the TAPE40 setting lists (separated by ":"), each weighed by
// the kind of file system it lies on and its free space; the file is named
// after the current directory.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace qz {

struct ScratchFileStateData {
  std::string ScratchDirectory;         // the directory chosen; empty when none
  std::int64_t ScratchDriveFreeKB = 0;  // its free space; 0 when none was chosen
  std::string ScratchFilePath;          // the file's name: the template until it is created
  int Descriptor = -1;                  // the open (already unlinked) file; -1 when closed
};
extern ScratchFileStateData ScratchFileState;

// The file name's stem for a current directory (an absolute path): ROOT for
// "/", else its characters without "/" and ".", kept whole up to 8, else the
// first 2 and the last 6.
std::string ScratchFileStem(const std::string& currentDirectory);

// FIXED, RAMDISK, REMOTE, NONEXISTENT, READ-ONLY or UNKNOWN.
std::string DriveTypeName(const std::string& directory);
// Free KB of a FIXED directory; 0 for any other or when the query fails.
std::int64_t DriveFreeSpace(const std::string& directory);

// Closes a scratch file still open, then chooses the FIXED directory with the
// most free space among those TAPE40 lists (the first on a tie); warning 210
// for each listed directory that is not FIXED.
void ChooseTempDrive();

// The file-system queries; tests put their own answers in place.
inline platform::DirectoryKind (*DirectoryKindQuery)(const std::string&) = &platform::QueryDirectoryKind;
inline std::int64_t (*DirectoryFreeQuery)(const std::string&) = &platform::DirectoryFreeKB;

}  // namespace qz
