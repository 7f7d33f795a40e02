// The single instances of the run-wide data areas.
#include "common/run_state.h"
#include "common/settings.h"
#include "common/stage_files.h"

namespace qz {

RunStateData RunState;
RunSettingsData RunSettings;
StageFileNamesData StageFileNames;

}  // namespace qz
