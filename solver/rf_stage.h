// The RF solver stage: on the mesh the mesh stages completed it lists its
// work in OUTOSC.TXT, builds the difference equations of the azimuthal
// magnetic field, and searches for the resonant frequency; FREQ, XKSQ and
// the field avector are handed back in place.
#pragma once

#include <cstdint>

namespace qz {

// Failure is reported through ErrorNumber; the listing stays open on unit 2.
void RunRfSolver();

// Error 503, not enough memory for the block arrays of n x n reals; also
// when the work areas of a block's inversion cannot grow.
void BlockArraysMemoryError(int n);

// The two memory figures of the listing, in bytes: the mesh arrays
// (36 ITOT) and the solver's own (56 ITOT + (16n + 48) n + (IPIVOT + 4) n).
std::int64_t MeshArrayBytes(int itot);
std::int64_t SolverArrayBytes(int itot, int n, int ipivot);

}  // namespace qz
