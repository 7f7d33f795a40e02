// Allocation of the material tables (common/problem/material_tables.h) for the
// running stage.
#pragma once

namespace qz {

// The mesh generator ("Trellan") gets fresh, zero-filled input tables at
// every call (error 290 on failure); a solver stage gets epsmt, fmumt (1..NMAT)
// and reps, fmu (0..NMAT) once, grown when a later problem has more
// materials (error 291 on failure).
void AllocateMaterialTables();

}  // namespace qz
