// The single instances of the run-wide mesh arrays.
#include "common/problem/mesh_arrays.h"

namespace qz {

MeshPointArraysData MeshPointArrays;
RegionTableData RegionTable;
BoundarySegmentListData BoundarySegmentList;
DrivePointListData DrivePointList;
StaticPointArraysData StaticPointArrays;

}  // namespace qz
