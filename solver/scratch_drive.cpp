/*
 * Picks where the solver's scratch file will go and builds its name. ChooseTempDrive splits the
 * TAPE40 list, has each directory classified and measured through the replaceable query pointers,
 * and keeps the roomiest one in ScratchFileState. The path it leaves there is only a template, and
 * no file is created here.
 */
#include "solver/scratch_drive.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "common/run/errors.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "solver/block_store.h"

namespace qz {

ScratchFileStateData ScratchFileState;

// The loop starts at 1 to skip the leading slash. "/data/runs/case12" is reduced to
// "datarunscase12", 14 characters, and so becomes "dacase12". A path of only slashes and dots also
// gives ROOT.
std::string ScratchFileStem(const std::string& currentDirectory) {
  std::string kept;
  for (std::size_t i = 1; i < currentDirectory.size(); ++i) {
    const char c = currentDirectory[i];
    if (c != '/' && c != '.') kept += c;
  }
  if (kept.empty()) return "ROOT";
  if (kept.size() <= 8) return kept;
  return kept.substr(0, 2) + kept.substr(kept.size() - 6);
}

std::string DriveTypeName(const std::string& directory) {
  switch (DirectoryKindQuery(directory)) {
    case platform::DirectoryKind::Local: return "FIXED";
    case platform::DirectoryKind::Memory: return "RAMDISK";
    case platform::DirectoryKind::Remote: return "REMOTE";
    case platform::DirectoryKind::Missing: return "NONEXISTENT";
    case platform::DirectoryKind::ReadOnly: return "READ-ONLY";
    case platform::DirectoryKind::Unknown: break;
  }
  return "UNKNOWN";
}

std::int64_t DriveFreeSpace(const std::string& directory) {
  if (DriveTypeName(directory) != "FIXED") return 0;
  const std::int64_t free = DirectoryFreeQuery(directory);
  return free > 0 ? free : 0;
}

namespace {

void NotFixedWarning(const std::string& directory, const std::string& word) {
  const std::string program = Trimmed(RunState.TuningProgramName);
  const std::string first = "Directory " + directory + " is of type " + word + ".  Program " + program +
                            " can use only fixed disks for";
  const std::string second = "temporary storage.  Please remove directory " + directory +
                             " from the TAPE40 string in QZ.INI.";
  RaiseWarning(210, {first, second}, first + " " + second);
}

}  // namespace

// Closing comes first because the state describing the old file is overwritten below.
void ChooseTempDrive() {
  CloseScratchFile();
  ScratchFileStateData& s = ScratchFileState;
  RunState.ScratchFileOpen = 0;
  s.ScratchDirectory.clear();
  s.ScratchDriveFreeKB = 0;

  const std::string list = Trimmed(RunSettings.TAPE40);
  std::size_t start = 0;
  // An empty list makes one pass with an empty piece, which is skipped.
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string directory = Trimmed(list.substr(start, end - start));
    directory.erase(0, directory.find_first_not_of(' '));
    // Advanced before any continue below, otherwise a skipped entry would be read again forever.
    start = end + 1;
    if (directory.empty()) continue;
    const std::string word = DriveTypeName(directory);
    if (word != "FIXED") {
      NotFixedWarning(directory, word);
      continue;
    }
    const std::int64_t free = DriveFreeSpace(directory);
    // The strict comparison keeps the earlier directory on a tie and never selects one reporting 0
    // KB.
    if (free > s.ScratchDriveFreeKB) {
      s.ScratchDirectory = directory;
      s.ScratchDriveFreeKB = free;
    }
  }

  std::error_code ec;
  const std::string current = std::filesystem::current_path(ec).string();
  // If the current directory can't be read, "/" stands in and the stem is ROOT.
  const std::string name = ScratchFileStem(ec ? std::string("/") : current) + ".40.XXXXXX";
  // With no directory chosen the name stays relative, so it refers to the current directory.
  s.ScratchFilePath = s.ScratchDirectory.empty() ? name : s.ScratchDirectory + "/" + name;
}

}  // namespace qz
