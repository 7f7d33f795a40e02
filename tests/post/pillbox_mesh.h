// A pillbox cavity meshed in code, independent of the mesh generator and the
// RF solver: radius R, length D, spacing h, the logical mesh with its guard
// ring, one region of material 1 and the TM010 field J1(kr) as the solution.
//
// Point (K, L), K = 1..KMAX = D/h + 1, L = 1..LMAX = R/h + 1, lies at
// z = (K - 1)h (plus h/2 on odd rows; columns 1 and KMAX on z = 0 and z = D)
// and r = r0 + (L - 1)dr. Variants: a fixed end column (its avector 0), and a
// hollow cylinder from r0 > 0 whose row 1 is fixed at 0 in place of the axis.
// Regions: 1 (material 1), 2 (material 2) and 3 (void) for tests that carve
// the box; reps(1) = 1, reps(2) = 0.5.
#pragma once

#include <cmath>
#include <functional>

#include "common/problem/material_tables.h"
#include "common/problem/mesh_arrays.h"
#include "common/problem/problem_constants.h"

namespace qz::testing {

inline constexpr double kFirstBesselZero = 2.404825557695773;

struct PillboxOptions {
  double R = 10.0;
  double D = 8.0;
  double h = 0.5;
  bool fixedEnd = false;  // column KMAX fixed (an electric symmetry plane)
  double rInner = 0.0;    // > 0: no axis, row 1 fixed at r = rInner
  bool planar = false;    // ICYLIN = 0
};

inline int PillboxPoint(int K, int L) { return L * ProblemVariables.IMAX + K + 1; }

// Builds the mesh arrays, regions, materials and problem variables of an RF
// problem; avector is 0 until a Fill call.
inline void BuildPillbox(const PillboxOptions& o = {}) {
  ProblemVariablesData& pv = ProblemVariables;
  const int KMAX = static_cast<int>(std::lround(o.D / o.h)) + 1;
  const int LMAX = static_cast<int>(std::lround(o.R / o.h)) + 1;
  const double dr = (o.R - o.rInner) / (LMAX - 1);
  pv.KPROB = 1;
  pv.ICYLIN = o.planar ? 0 : 1;
  pv.KMAX = KMAX;
  pv.LMAX = LMAX;
  pv.IMAX = KMAX + 2;
  pv.ITOT = (LMAX + 2) * pv.IMAX;
  pv.CONV = 1.0;
  pv.DXMIN = o.h / 2;
  pv.DYMIN = dr;
  pv.XK0 = kFirstBesselZero / o.R;
  pv.XKSQ = pv.XK0 * pv.XK0;
  pv.NREG = 3;

  MeshPointArraysData& m = MeshPointArrays;
  m = MeshPointArraysData();
  m.xx.Allocate(pv.ITOT);
  m.yy.Allocate(pv.ITOT);
  m.kscat.Allocate(pv.ITOT);
  m.ngo.Allocate(pv.ITOT);
  m.iregup.Allocate(pv.ITOT);
  m.iregdn.Allocate(pv.ITOT);
  m.kfilt.Allocate(pv.ITOT);
  m.irlax.Allocate(pv.ITOT);
  m.avector.Allocate(pv.ITOT);
  for (int L = 1; L <= LMAX; ++L) {
    for (int K = 1; K <= KMAX; ++K) {
      const int I = PillboxPoint(K, L);
      double z = (K - 1) * o.h + (L % 2 == 1 ? o.h / 2 : 0.0);
      if (K == 1) z = 0.0;
      if (K == KMAX) z = o.D;
      m.xx(I) = z;
      m.yy(I) = o.rInner + (L - 1) * dr;
      m.ngo(I) = 1;
      m.kscat(I) = (L == 1 && !o.planar) || (o.fixedEnd && K == KMAX) ? 1 : 0;
      if (K < KMAX && L < LMAX) m.iregup(I) = 1;
      if (K < KMAX && L >= 2) m.iregdn(I) = 1;
    }
  }
  RegionTable = RegionTableData();
  RegionTable.mat.Allocate(3);
  RegionTable.mat(1) = 1;
  RegionTable.mat(2) = 2;
  RegionTable.mat(3) = 0;
  RegionTable.den.Allocate(3);
  MaterialSolverArrays = MaterialSolverArraysData();
  MaterialSolverArrays.reps.Allocate(2);
  MaterialSolverArrays.reps(1) = 1.0;
  MaterialSolverArrays.reps(2) = 0.5;
  MaterialSolverArrays.fmu.Allocate(2, 1.0);

  WorkingValues = WorkingValuesData();
  WorkingValues.W(6) = 0.0;
  WorkingValues.W(7) = o.D;
  WorkingValues.W(8) = o.rInner;
  WorkingValues.W(9) = o.R;
  WorkingValues.W(19) = pv.DXMIN * pv.CONV;
  WorkingValues.W(20) = pv.DYMIN * pv.CONV;
}

// Calls fn(I, K, L) for every real point.
inline void ForEachPillboxPoint(const std::function<void(int, int, int)>& fn) {
  for (int L = 1; L <= ProblemVariables.LMAX; ++L)
    for (int K = 1; K <= ProblemVariables.KMAX; ++K) fn(PillboxPoint(K, L), K, L);
}

// avector := value(x, y) on every real point; fixed points keep 0.
inline void FillAvector(const std::function<double(double, double)>& value) {
  MeshPointArraysData& m = MeshPointArrays;
  ForEachPillboxPoint([&](int I, int, int) {
    m.avector(I) = m.kscat(I) != 0 ? 0.0 : value(m.xx(I), m.yy(I));
  });
}

// avector := f(z, r) / r, the r-z solution whose r-weighted form is f
// (0 on the axis and on fixed points).
inline void FillAvectorFromRTimes(const std::function<double(double, double)>& f) {
  FillAvector([&](double z, double r) { return r > 0.0 ? f(z, r) / r : 0.0; });
}

// The TM010 mode: H = J1(kr).
inline void FillPillboxMode() {
  const double k = ProblemVariables.XK0;
  FillAvector([k](double, double r) { return std::cyl_bessel_j(1.0, k * r); });
}

// Region of every material triangle from its centroid (z, r).
inline void AssignRegions(const std::function<int(double, double)>& region) {
  MeshPointArraysData& m = MeshPointArrays;
  auto centroid = [&](int a, int b, int c, double& z, double& r) {
    z = (m.xx(a) + m.xx(b) + m.xx(c)) / 3.0;
    r = (m.yy(a) + m.yy(b) + m.yy(c)) / 3.0;
  };
  const int IMAX = ProblemVariables.IMAX;
  ForEachPillboxPoint([&](int I, int, int L) {
    const int p = L % 2;
    double z, r;
    if (m.iregup(I) != 0) {
      centroid(I, I + 1, I + IMAX + p, z, r);
      m.iregup(I) = static_cast<std::int16_t>(region(z, r));
    }
    if (m.iregdn(I) != 0) {
      centroid(I, I + 1, I - IMAX + p, z, r);
      m.iregdn(I) = static_cast<std::int16_t>(region(z, r));
    }
  });
  // A point with no material triangle around it lies outside all regions.
  ForEachPillboxPoint([&](int I, int, int L) {
    const int p = L % 2;
    const int A = I + IMAX + p, B = I - IMAX + p;
    const int regions[6] = {m.iregup(I), m.iregdn(A - 1), m.iregup(I - 1), m.iregdn(I - 1), m.iregup(B - 1),
                            m.iregdn(I)};
    bool any = false;
    for (int r : regions) any = any || RegionTable.mat(r) != 0;
    if (!any) m.ngo(I) = 0;
  });
}

}  // namespace qz::testing
