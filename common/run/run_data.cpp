// The single instances of the run-wide data areas of the run environment.
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"

namespace qz {

RunStateData RunState;
RunSettingsData RunSettings;
StageFileNamesData StageFileNames;

}  // namespace qz
