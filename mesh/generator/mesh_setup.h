// Sizes, work arrays and initial lattice of the mesh generator: the steps of
// the stage driver that size the array groups from the input's counts,
// allocate them (each once, anew only when a problem needs more room), reset
// the per-problem state, derive the length tolerances and lay out the
// logical lattice before the boundaries are fitted.
#pragma once

namespace qz {

// Capacities from TuningInputCounts (tuning mode) or the pre-scan.
void SetMeshCapacities();
// Per-problem reset of the scalars and the line-region arrays.
void ResetMeshGeneratorProblem();
// MeshScale and the tolerances derived from it.
void SetMeshTolerances();
// The fixed-point and region work group (error 302).
void AllocateFixedPointArrays();
// The boundary lists (error 304).
void AllocateBoundaryLists();
// The mesh-point arrays with the ITOT line and the two memory lines (error 310).
void AllocateMeshPointArrays();
// Physical positions of the logical mesh points and the reserved
// intersections of line regions.
void LayInitialLattice();
// The closing entries of the line-region tables (every region).
void CloseLineRegionTables();

}  // namespace qz
