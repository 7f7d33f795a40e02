// A pillbox cavity on the logical mesh, for the RF solver's tests and
// benchmarks: radius R along y, length Lz along x, aligned rows every h in r
// and columns every h in z (each cell split into two right triangles in the
// logical mesh's neighbour order), one region of material 1, the guard ring
// and the axis row fixed at 0 and one drive point fixed at 1. Its lowest
// mode has H = J1(k0 r), k0 = 2.404825557695773 / R, whatever the length.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <span>
#include <utility>

#include "common/run/errors.h"
#include "common/problem/material_tables.h"
#include "common/problem/mesh_arrays.h"
#include "common/problem/problem_constants.h"
#include "solver/block_store.h"
#include "solver/mesh_neighbours.h"
#include "common/control/tuning_interface.h"
#include "solver/point_coefficients.h"
#include "solver/root_finder.h"
#include "solver/scratch_drive.h"
#include "solver/solver_data.h"
#include "solver/trial_solve.h"
#include "solver/weighting_factors.h"

namespace qz::testing {

inline constexpr double kBesselZero01 = 2.404825557695773;

// Puts the solver's own areas back to their start values.
inline void ResetSolverData() {
  SolverWorkArrays = SolverWorkArraysData();
  RfSolverState = RfSolverStateData();
  BlockStore = BlockStoreData();
  RootFinderHistory = RootFinderHistoryData();
  RootFinderState = RootFinderStateData();
  ResonanceHooks = DefaultResonanceHooks();
  TuningTarget = TuningTargetData();
  ResonanceOutcome = ResonanceOutcomeData();
  CloseScratchFile();
  ScratchFileState = ScratchFileStateData();
  ScratchCreate = [](char* t) { return ::mkostemp(t, O_CLOEXEC); };
  ScratchWrite = &::pwrite;
  ScratchRead = &::pread;
  // The machine's free memory never decides where a test's blocks go.
  AvailableMemoryQuery = [] { return std::int64_t{-1}; };
}

// A logical mesh of kmax x lmax points (and its guard ring) at the
// coordinates coords(K, L) returns as {x, y}: every triangle whose corners
// are all real points lies in region 1 (material 1), the rest outside; the
// guard ring is fixed at 0; no other point is fixed.
template <typename Coordinates>
void BuildLogicalMesh(int kmax, int lmax, Coordinates coords) {
  ProblemVariablesData& pv = ProblemVariables;
  pv.KMAX = kmax;
  pv.LMAX = lmax;
  pv.IMAX = kmax + 2;
  pv.ITOT = pv.IMAX * (lmax + 2);
  pv.NREG = 1;
  pv.MaterialCount = 1;
  pv.PI = 4.0 * std::atan(1.0);
  pv.CLIGHT = 2.99792458e10;
  pv.IPIVOT = 1;

  MeshPointArraysData& mp = MeshPointArrays;
  mp = MeshPointArraysData();
  for (auto* v : {&mp.xx, &mp.yy, &mp.avector}) v->Allocate(pv.ITOT, 0.0);
  mp.kscat.Allocate(pv.ITOT, 0);
  mp.ngo.Allocate(pv.ITOT, 0);
  mp.iregup.Allocate(pv.ITOT, 0);
  mp.iregdn.Allocate(pv.ITOT, 0);
  mp.kfilt.Allocate(pv.ITOT, 0);
  mp.irlax.Allocate(pv.ITOT, 0);
  for (int l = 0; l <= lmax + 1; ++l) {
    for (int k = 0; k <= kmax + 1; ++k) {
      const int i = l * pv.IMAX + k + 1;
      const std::pair<double, double> p = coords(k, l);
      mp.xx(i) = p.first;
      mp.yy(i) = p.second;
      mp.kscat(i) = (k == 0 || k == kmax + 1 || l == 0 || l == lmax + 1) ? 1 : 0;
      mp.iregup(i) = (k >= 1 && k <= kmax - 1 && l >= 1 && l <= lmax - 1) ? 1 : 0;
      mp.iregdn(i) = (k >= 1 && k <= kmax - 1 && l >= 2 && l <= lmax) ? 1 : 0;
    }
  }

  RegionTable = RegionTableData();
  RegionTable.mat.Allocate(1, 0);
  RegionTable.mat(1) = 1;
  RegionTable.den.Allocate(1, 0.0);

  const std::complex<double> unset(kUnsetReal, 0.0);
  MaterialTables = MaterialTablesData();
  MaterialTables.epsmt.Allocate(1, unset);
  MaterialTables.fmumt.Allocate(1, unset);
  MaterialTables.Allocated = true;
  MaterialSolverArrays = MaterialSolverArraysData();
  MaterialSolverArrays.reps.Allocate(1, 0.0);
  MaterialSolverArrays.fmu.Allocate(1, 0.0);
  MaterialSolverArrays.reps(1) = 1.0;
  MaterialSolverArrays.fmu(1) = 1.0;
}

struct Pillbox {
  double radius = 10.0;  // cm
  double length = 5.0;   // cm
  double h = 0.5;        // mesh spacing, cm
  int driveK = 0;        // drive point's column and row; 0 = mid-length, mid-radius
  int driveL = 0;
  double jitter = 0.0;  // interior points moved at random by up to this distance
  unsigned seed = 1;
  int icylin = 1;
};

inline int PointIndex(int k, int l) { return l * ProblemVariables.IMAX + k + 1; }

inline void BuildPillbox(const Pillbox& box) {
  const int kmax = static_cast<int>(std::lround(box.length / box.h)) + 1;
  const int lmax = static_cast<int>(std::lround(box.radius / box.h)) + 1;
  const double h = box.h;
  BuildLogicalMesh(kmax, lmax, [h](int k, int l) { return std::pair<double, double>((k - 1) * h, (l - 1) * h); });
  ProblemVariablesData& pv = ProblemVariables;
  MeshPointArraysData& mp = MeshPointArrays;
  pv.ICYLIN = box.icylin;

  if (box.jitter > 0.0) {
    std::mt19937 random(box.seed);
    std::uniform_real_distribution<double> angle(0.0, 2.0 * pv.PI);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    for (int l = 2; l <= lmax - 1; ++l) {
      for (int k = 2; k <= kmax - 1; ++k) {
        const double d = box.jitter * fraction(random);
        const double t = angle(random);
        mp.xx(PointIndex(k, l)) += d * std::cos(t);
        mp.yy(PointIndex(k, l)) += d * std::sin(t);
      }
    }
  }

  for (int k = 1; k <= kmax; ++k) mp.kscat(PointIndex(k, 1)) = 1;  // the axis, H = 0
  pv.KDRI = box.driveK > 0 ? box.driveK : (kmax + 1) / 2;
  pv.LDRI = box.driveL > 0 ? box.driveL : (lmax + 1) / 2;
  pv.NDRI = PointIndex(pv.KDRI, pv.LDRI);
  pv.XDRI = mp.xx(pv.NDRI);
  pv.YDRI = mp.yy(pv.NDRI);
  pv.NSPL = 1;
  mp.kscat(pv.NDRI) = 1;
  mp.avector(pv.NDRI) = 1.0;
  mp.irlax(pv.ITOT) = pv.NDRI;
}

// The free points (the unknowns) of rows 1..LMAX and columns 1..KMAX.
inline int FreePointCount() {
  int free = 0;
  for (int l = 1; l <= ProblemVariables.LMAX; ++l)
    for (int k = 1; k <= ProblemVariables.KMAX; ++k)
      if (MeshPointArrays.kscat(PointIndex(k, l)) == 0) ++free;
  return free;
}

// The frequency (MHz) of a k^2 (1/cm^2).
inline double FrequencyOfK2(double ksq) {
  return std::sqrt(ksq) * ProblemVariables.CLIGHT * 5e-7 / ProblemVariables.PI;
}

// The residual of point I's difference equation, wt(0,I) A(I) - sum of
// wt(j,I) A(n_j), for a field A given per point.
template <typename Field>
double EquationResidual(int i, Field field) {
  const PointNeighbours nb = NeighboursOf(i, ProblemVariables.IMAX);
  const PointWeights& wt = SolverWorkArrays.wt;
  double s = wt(0, i) * field(i);
  for (int j = 1; j <= 6; ++j) s -= wt(j, i) * field(nb(j));
  return s;
}

// Sets the coefficients for a new trial k^2 (on top of those of the last).
inline void SetTrialK2(double ksq) {
  ProblemVariablesData& pv = ProblemVariables;
  pv.DKSQ = ksq - pv.XKSQ;
  pv.XKSQ = ksq;
  pv.XK0 = std::sqrt(ksq);
  PointCoefficients();
}

// What the stage does before its search: the weighting factors, the k^2
// part for the first trial, the block arrays and the block store. False when
// an allocation or the set-up failed.
inline bool PrepareTrials(double ksq) {
  ProblemVariablesData& pv = ProblemVariables;
  if (!AllocatePointWeights(pv.ITOT)) return false;
  BuildWeightingFactors();
  pv.XKSQ = 0.0;
  SetTrialK2(ksq);
  RfSolverState.BlockLength = std::min(pv.LMAX, pv.KMAX);
  RfSolverState.BlockCount = std::max(pv.LMAX, pv.KMAX);
  if (!AllocateBlockArrays(RfSolverState.BlockLength, pv.IPIVOT)) return false;
  TempDataStore(std::span<double>(SolverWorkArrays.rr.data), std::span<double>(SolverWorkArrays.dd.data),
                RfSolverState.BlockLength, RfSolverState.BlockCount - 1, kStoreSetUp);
  return Messages.ErrorNumber == 0;
}

// D(k^2) after a trial solve at k^2.
inline double DriveFunctionAt(double ksq) {
  SetTrialK2(ksq);
  SolveTrialK2();
  FormDriveNeighbourSums();
  double d = 0.0;
  DrivePointFunction(d);
  return d;
}

}  // namespace qz::testing
