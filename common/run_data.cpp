// The single instances of the run-wide data areas.
#include "common/run_state.h"
#include "common/settings.h"

namespace qz {

RunStateData RunState;
RunSettingsData RunSettings;

}  // namespace qz
