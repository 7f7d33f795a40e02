// The mesh completion (stage 2, the mesh generator's second half): TAPE36
// is read back region by region and laid on the logical triangular mesh,
// the boundary segments are found in the boundary list, the tuning
// program's segment-file hook is called and every interior point gets its
// first position; the points are then classified, bad triangles freed, the
// mesh smoothed, the fixed values given, the triangles measured, and the
// solution file written. It writes on in the mesh generator's listing
// OUTTRE.TXT.
#pragma once

#include "mesh/completion/mesh_completion_data.h"

namespace qz {

// The stage, for RF problems (KPROB 1; other kinds are error 144). Reports
// through ErrorNumber; RfStageEnabled says whether the RF solver may run.
void CompleteMesh();

// Steps 1 to 10: the boundary data laid, the interior points placed.
// False when the stage ends with an error.
bool LayMesh();

// Steps 11 to 16 on the laid mesh: classification, repair and smoothing,
// the final pass, the constant listing, the solution file with the setup
// parameters, and the triangle verdict. False when ErrorNumber is set.
bool FinishMesh();

}  // namespace qz
