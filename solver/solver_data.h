// Run-wide data of the RF field solver: the point coefficients and the block
// arrays of the trial solve with the sizes they were allocated for, the
// figures of the last trial, and the block store of eliminated blocks.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/run/indexed.h"

namespace qz {

// wt(0:6, 1:ITOT): the difference equation of each point, its seven reals
// side by side. wt(0, I) is the point itself, wt(j, I) the neighbour j
// (upper right, upper left, left, lower left, lower right, right).
struct PointWeights {
  std::vector<double> data;
  int points = 0;

  double& operator()(int j, int i) {
    assert(j >= 0 && j <= 6 && i >= 1 && i <= points);
    return data[static_cast<std::size_t>(i - 1) * 7 + static_cast<std::size_t>(j)];
  }
  double operator()(int j, int i) const {
    assert(j >= 0 && j <= 6 && i >= 1 && i <= points);
    return data[static_cast<std::size_t>(i - 1) * 7 + static_cast<std::size_t>(j)];
  }
};

struct SolverWorkArraysData {
  PointWeights wt;
  // n = BlockLength. bb, dd (n, n) and cc (n, 3), column by column.
  IndexedMatrix<double> dd, bb, cc;
  IndexedVector<double> rr, as, ra;           // 1..n at least (grown only)
  IndexedVector<std::int32_t> nirow;          // pivot row of each step
  IndexedVector<std::int32_t> jpivot, nicol;  // full pivoting only (IPIVOT 2)

  // Sizes recorded at the last allocation of each group.
  int WtPoints = 0;
  int BlockArraysN = 0;
  int VectorArraysN = 0;
  int RowPivotN = 0;
  int FullPivotN = 0;
};
extern SolverWorkArraysData SolverWorkArrays;

// wt for ITOT points: reallocated whenever ITOT differs from the recorded
// size, then set to zero. False when the allocation failed (error 502 is the
// caller's).
bool AllocatePointWeights(int itot);

// dd, bb, cc (reallocated whenever n differs), rr, as, ra and nirow (grown
// only), jpivot and nicol when IPIVOT is 2 (grown only); all set to zero.
// nirow is always allocated: every IPIVOT is solved with row pivoting. False
// when an allocation failed (error 503 is the caller's).
bool AllocateBlockArrays(int n, int ipivot);

struct RfSolverStateData {
  int BlockLength = 0;        // min(LMAX, KMAX): points per block
  int BlockCount = 0;         // max(LMAX, KMAX): blocks per trial
  double SolutionTime = 0.0;  // seconds of the last trial solution
  // Pair sums of neighbour field times coefficient at the drive point.
  IndexedArray<double, 1, 3> DriveNeighbourSums{};
  int ComplexMaterialCount = 0;  // regions whose material has complex eps or mu
  int ScanTableOpen = 0;         // 1 once the scan table was started in this stage run
  // The drive point's field change and D before the factor r of the last
  // evaluation, for the scan table.
  double DriveFieldChange = 0.0;
  double DriveBeforeRadius = 0.0;
  double StartFrequency = 0.0;  // FREQ before the search, MHz
  double StageStartTime = 0.0;  // StageClock() at the start of the stage, seconds
};
extern RfSolverStateData RfSolverState;

// Seconds of a steady clock, for the stage's elapsed times.
double StageClock();

// The eliminated blocks of a trial, last in first out: n-long vectors in
// rrr, n x n blocks in ddd while they are held in memory.
struct BlockStoreData {
  IndexedMatrix<double> rrr;  // (n, m)
  IndexedMatrix<double> ddd;  // (n*n, m); none while the blocks go to disk
  bool RrrAllocated = false;
  bool DddAllocated = false;
  int n = 0;  // block length of the current set-up
  int m = 0;  // capacity in pairs
  int NextVectorColumn = 1;
  int NextBlockSlot = 1;
  int BlocksOnDisk = 0;
  int RecordBytes = 0;
  int RealsPerRecord = 0;
  int RecordsPerBlock = 0;
  // KB of 1024 bytes, truncated.
  std::int64_t VectorStoreKB = 0;
  std::int64_t BlockStoreKB = 0;
  std::int64_t OwnMemoryKB = 0;
  std::int64_t DiskNeedKB = 0;
  std::int64_t MemoryUsedKB = 0;
};
extern BlockStoreData BlockStore;

}  // namespace qz
