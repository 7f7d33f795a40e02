// The single instances of the run-wide data areas.
#include "common/problem/mesh_arrays.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"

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
