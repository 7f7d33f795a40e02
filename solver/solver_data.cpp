/*
 * Holds the solver's shared arrays and prepares them for a trial solve. Each group of arrays has a
 * recorded size that decides whether it is reused or reallocated, and a successful call leaves the
 * arrays it handles zeroed.
 */
#include "solver/solver_data.h"

#include <algorithm>
#include <chrono>

#include "common/run/allocation.h"

namespace qz {

SolverWorkArraysData SolverWorkArrays;
RfSolverStateData RfSolverState;
BlockStoreData BlockStore;

namespace {

template <typename T, int Lo>
void Zero(IndexedVector<T, Lo>& v) {
  std::fill(v.data.begin(), v.data.end(), T());
}

}  // namespace

// The clock's origin is arbitrary, so only differences between two readings mean anything.
double StageClock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool AllocatePointWeights(int itot) {
  SolverWorkArraysData& w = SolverWorkArrays;
  const std::size_t size = static_cast<std::size_t>(std::max(itot, 0)) * 7;
  if (w.WtPoints != itot || w.wt.data.size() != size) {
    // The old storage is released before the new is requested, so both are never held together.
    w.wt.data = {};
    w.wt.points = 0;
    w.WtPoints = 0;
    if (!TryAllocate(502, [&] { w.wt.data.assign(size, 0.0); })) return false;
    w.wt.points = itot;
    w.WtPoints = itot;
  }
  std::fill(w.wt.data.begin(), w.wt.data.end(), 0.0);
  return true;
}

bool AllocateBlockArrays(int n, int ipivot) {
  SolverWorkArraysData& w = SolverWorkArrays;
  n = std::max(n, 0);
  const bool allocated = TryAllocate(503, [&] {
    // The size stays 0 until all three matrices exist, so a partial failure is not taken for a
    // usable set.
    if (w.BlockArraysN != n || w.bb.rows != n) {
      w.dd = {};
      w.bb = {};
      w.cc = {};
      w.BlockArraysN = 0;
      w.dd.Allocate(n, n);
      w.bb.Allocate(n, n);
      w.cc.Allocate(n, 3);
      w.BlockArraysN = n;
    }
    // After n = 100, a call with n = 40 keeps vectors of 100 but rebuilds the matrices for 40.
    if (n > w.VectorArraysN) {
      w.rr.Allocate(n);
      w.as.Allocate(n);
      w.ra.Allocate(n);
      w.VectorArraysN = n;
    }
    if (n > w.RowPivotN) {
      w.nirow.Allocate(n);
      w.RowPivotN = n;
    }
    if (ipivot == 2 && n > w.FullPivotN) {
      w.jpivot.Allocate(n);
      w.nicol.Allocate(n);
      w.FullPivotN = n;
    }
  });
  if (!allocated) return false;
  for (auto* m : {&w.dd, &w.bb, &w.cc}) std::fill(m->data.begin(), m->data.end(), 0.0);
  Zero(w.rr);
  Zero(w.as);
  Zero(w.ra);
  Zero(w.nirow);
  Zero(w.jpivot);
  Zero(w.nicol);
  return true;
}

}  // namespace qz
