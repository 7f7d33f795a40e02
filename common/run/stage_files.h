// Names of the files of the stage chain: the mesh-generator input, the
// solution file, the stage's own input (the post-processor's segment file)
// and the solution registry's entries.
#pragma once

#include <string>

namespace qz {

struct StageFileNamesData {
  std::string SolutionFilePath;  // the solution file written last; blank before the first
  std::string InputFilePath;     // full path of the mesh-generator input (256 characters)
  std::string InputFileStamp;    // its date and time (24 characters)
  int InputFileSize = 0;         // its length in bytes
  std::string ProblemKindText;   // 20 characters, e.g. "DTL"

  // The solution file.
  std::string SolutionFileName;       // as opened
  std::string SolutionFileShortName;  // name and extension, no directory
  std::string SolutionFileDirectory;  // its directory, without a trailing "/"
  int SolutionFileExists = 0;         // 1 once the file has been created or found

  // The stage's own input file (the segment file of the post-processor).
  std::string StageInputPath;       // full path (or the path as typed)
  std::string StageInputShortName;  // name and extension, no directory
  std::string StageInputDirectory;
  int StageInputExists = 0;         // 1: there is more input to read
  int StageInputUnit = 1;           // unit of the stage input; -1 for a stage without one
  std::string DefaultStageInputName;  // "SEGDATA" in the post-processor

  // Command-line parsing of a stage run on its own.
  std::string StartDirectory;        // current directory when the command line was parsed
  std::string LastChangedDirectory;  // directory last made current by the parser
  int CommandLineNumber = -1;        // first number on the command line; -1 when none

  // The solution registry "TAPE35.INF" (blank when not known).
  std::string QuazelLastGenerated;
  std::string TorvelLastGenerated;
  std::string LastGenerated;
  std::string QuazelLastUsed;
  std::string TorvelLastUsed;
  std::string LastUsed;
};

extern StageFileNamesData StageFileNames;

}  // namespace qz
