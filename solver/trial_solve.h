// The field solution at one trial k^2: the difference equations of every
// free point, block tridiagonal along the shorter side of the logical mesh,
// solved by block elimination with the eliminated blocks kept in the block
// store until the back substitution.
#pragma once

namespace qz {

// Overwrites avector at every free point of rows 1..LMAX and columns
// 1..KMAX with the solution of wt(0,I) A(I) - sum wt(j,I) A(n_j) = 0; fixed
// points keep their values. Row blocks when KMAX <= LMAX, else column
// blocks. Expects wt built, the block arrays allocated for BlockLength and
// the block store set up. Returns with ErrorNumber > 0 when the block store
// failed (56 when the user chose Stop) or, 503, when the work areas of a
// block's inversion could not grow; SolutionTime holds the seconds of a
// completed solve.
void SolveTrialK2();

}  // namespace qz
