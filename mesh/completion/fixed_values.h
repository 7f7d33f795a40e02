// The last pass of the mesh completion, once every point has its final
// position: the prescribed field values of the fixed-value points and the
// drive-point list, the census of every triangle inside the problem (areas,
// volumes of revolution, bad triangles), the mesh extents and the drive
// point of the RF solver.
#pragma once

namespace qz {

// Sets NEGAT (1: a negative or zero triangle, -1: only near-zero ones),
// XYAREA, VOLUME, the triangle statistics, the extents and the drive point.
// False when the stage ends (error 452 or 453).
bool FinishMeshValues();

// Error 453: count nodes own triangles with a corner that has no position.
void UndefinedPointsError(int count);

}  // namespace qz
