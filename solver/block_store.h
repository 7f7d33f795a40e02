// The block store of the trial solve: the eliminated (vector, block) pairs
// of the forward elimination, kept last in first out until the back
// substitution takes them again. Every call first gives a pending Escape its
// stop menu; Stop there ends the stage with error 56.
#pragma once

#include <span>

namespace qz {

inline constexpr int kStoreSetUp = 0;
inline constexpr int kStorePush = 1;
inline constexpr int kStorePop = 2;

// mode 0: an empty store for up to m pairs of n reals and n x n reals, the
// blocks in memory unless STORETEMPDATAINRAM is NO or MAXMEMAVAILABLE leaves
// too little room (errors 508, 505). mode 1: push a copy of vector(1..n) and
// the n x n block. mode 2: pop the newest pair into vector and block.
void TempDataStore(std::span<double> vector, std::span<double> block, int n, int m, int mode);

// Closes the scratch file of the blocks with deletion while it is open.
void CloseScratchFile();

}  // namespace qz
