// The single instances of the run-wide data areas.
#include "common/mesh_arrays.h"
#include "common/run_state.h"
#include "common/settings.h"
#include "common/stage_files.h"

namespace qz {

RunStateData RunState;
RunSettingsData RunSettings;
StageFileNamesData StageFileNames;
MeshPointArraysData MeshPointArrays;
RegionTableData RegionTable;
BoundarySegmentListData BoundarySegmentList;
DrivePointListData DrivePointList;
StaticPointArraysData StaticPointArrays;

}  // namespace qz
