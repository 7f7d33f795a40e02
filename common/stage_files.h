// Names of the files of the stage chain.
#pragma once

#include <string>

namespace qz {

struct StageFileNamesData {
  std::string SolutionFilePath;  // the solution file written last; blank before the first
  std::string InputFilePath;     // full path of the mesh-generator input (256 characters)
  std::string InputFileStamp;    // its date and time (24 characters)
  int InputFileSize = 0;         // its length in bytes
  std::string ProblemKindText;   // 20 characters, e.g. "DTL"
};

extern StageFileNamesData StageFileNames;

}  // namespace qz
