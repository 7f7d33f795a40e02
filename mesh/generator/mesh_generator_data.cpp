/*
 * Defines the single shared instance of each data group that the header declares extern, with its
 * default values.
 */
#include "mesh/generator/mesh_generator_data.h"

namespace qz {

MeshGeneratorStateData MeshGeneratorState;
FixedPointListData FixedPointList;
RegionInputArraysData RegionInputArrays;
BoundaryListsData BoundaryLists;
LogicalMeshPointsData LogicalMeshPoints;
MeshCompletionSettingsData MeshCompletionSettings;
ArraySizeBlockData ArraySizeBlock;

}  // namespace qz
