// Names of the files of the stage chain.
#pragma once

#include <string>

namespace qz {

struct StageFileNamesData {
  std::string SolutionFilePath;  // the solution file written last; blank before the first
};

extern StageFileNamesData StageFileNames;

}  // namespace qz
