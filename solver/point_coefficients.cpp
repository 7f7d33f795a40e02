/*
 * Adds the frequency-dependent part to the difference equations and reduces a solved field to one
 * number that is zero at resonance. PointCoefficients updates the point weights in place, so each
 * call takes a change of k^2, not its total. After a solve, FormDriveNeighbourSums has to run
 * before DrivePointFunction, which reads the sums left in RfSolverState and calls StoredEnergy for
 * the scaling. Failures go through SearchError, which leaves ErrorNumber set for the callers to
 * test.
 */
#include "solver/point_coefficients.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/text/fortran_format.h"
#include "common/problem/material_tables.h"
#include "common/problem/mesh_arrays.h"
#include "common/problem/numeric_helpers.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/files/units.h"
#include "solver/block_store.h"
#include "solver/mesh_neighbours.h"
#include "solver/scan_table.h"
#include "solver/solver_data.h"

namespace qz {

void SearchError(int number, const std::vector<std::string>& lines, const std::string& box, int boxSeconds) {
  Messages.ErrorNumber = number;
  if (UnitOpen(kListingUnit)) {
    WriteUnitLine(kListingUnit, "");
    WriteUnitLine(kListingUnit, "Error" + fortran::I(number, 4));
    for (const std::string& line : lines) WriteUnitLine(kListingUnit, line);
  }
  // Both are closed before the box appears. ResonanceSearch ends the scan table again and
  // RunRfSolver closes the scratch file again on the way out, so these calls have to bear
  // repetition.
  CloseScratchFile();
  EndScanTable();
  SetMessageText(box);
  ErrorBox(Messages.MessageText, boxSeconds > 0 ? boxSeconds : RunSettings.MessageTime);
}

void NonFiniteDriveError() {
  SearchError(516,
              {"The drive-point function is not a finite number.  The field solution may",
               "have met a singular set of equations or an overflow."},
              "The drive-point function is not a finite number.  The field solution may have met a singular "
              "set of equations or an overflow.");
}

namespace {

bool InsideMaterial(int m) { return m >= 1 && m <= ProblemVariables.MaterialCount; }

// Energy term of one triangle: 30 times the integral of r H^2 (of H^2 when
// planar) over the triangle divided by its area.
double EnergyTerm(int i1, int i2, int i3, bool cylindrical) {
  const IndexedVector<double>& y = MeshPointArrays.yy;
  const IndexedVector<double>& h = MeshPointArrays.avector;
  const double h1 = h(i1), h2 = h(i2), h3 = h(i3);
  // With h = 1 at all corners this gives 5 * 6 = 30, and the cylindrical form below with y = 1
  // gives 9 + 18 + 3 = 30; StoredEnergy divides the 30 out at the end.
  if (!cylindrical) return 5.0 * (h1 * h1 + h2 * h2 + h3 * h3 + h1 * h2 + h1 * h3 + h2 * h3);
  const double y1 = y(i1), y2 = y(i2), y3 = y(i3);
  return (y1 + y2 + y3) * (h1 * h1 + h2 * h2 + h3 * h3) + 2.0 * (y1 * h1 + y2 * h2 + y3 * h3) * (h1 + h2 + h3) +
         (y1 * h2 * h3 + y2 * h1 * h3 + y3 * h1 * h2);
}

}  // namespace

void PointCoefficients() {
  ProblemVariablesData& pv = ProblemVariables;
  const IndexedVector<double, 0>& fmu = MaterialSolverArrays.fmu;
  PointWeights& wt = SolverWorkArrays.wt;
  const double dksq = pv.DKSQ;

  ForEachCoefficientPoint([&](int i, const PointNeighbours& nb, const TriangleMaterials& material) {
    std::array<double, 8> p{};
    double s = 0.0;
    for (int j = 1; j <= 6; ++j) {
      const int m = material[static_cast<std::size_t>(j)];
      if (InsideMaterial(m)) p[static_cast<std::size_t>(j)] = TriangleAreaAround(i, nb, j) * fmu(m);
      s += p[static_cast<std::size_t>(j)];
    }
    // Neighbour j borders triangles j and j + 1, so neighbour 6 needs triangle 1 again, as p[7].
    p[7] = p[1];
    // The centre weight and the neighbour weights stand on opposite sides of the equation, hence
    // the opposite signs. For a uniform field the neighbours take 2 * 7 = 14 per triangle, so
    // centre minus neighbours changes by -(22 + 14) = -36 times DKSQ * s, a third of s on the 108
    // scale.
    wt(0, i) = wt(0, i) - 22.0 * dksq * s;
    for (int j = 1; j <= 6; ++j) {
      const auto u = static_cast<std::size_t>(j);
      wt(j, i) = wt(j, i) + 7.0 * dksq * (p[u] + p[u + 1]);
    }
  });
  // Undoes the step in the RF stage that forms XKSQ from FREQ: its factor 2e6 times 5e-7 is 1. XK0
  // must already belong to the new k^2.
  pv.FREQ = pv.XK0 * pv.CLIGHT * 5e-7 / pv.PI;
}

void StoredEnergy() {
  ProblemVariablesData& pv = ProblemVariables;
  const MeshPointArraysData& mp = MeshPointArrays;
  const IndexedVector<std::int32_t, 0>& mat = RegionTable.mat;
  const IndexedVector<double, 0>& fmu = MaterialSolverArrays.fmu;
  const bool cylindrical = pv.ICYLIN == 1;

  double sum = 0.0;
  for (int l = 1; l <= pv.LMAX; ++l) {
    // Each point accounts for the two triangles on its edge to I+1, so the loop stops one column
    // early and no triangle is added twice.
    for (int k = 1; k <= pv.KMAX - 1; ++k) {
      const int i = l * pv.IMAX + k + 1;
      const PointNeighbours nb = NeighboursOf(i, pv.IMAX);
      // The up triangle (I, I+1, n1), then the down triangle (I, n5, I+1).
      const int up = mat(mp.iregup(i));
      if (InsideMaterial(up)) sum += fmu(up) * TriangleAreaAround(i, nb, 1) * EnergyTerm(i, i + 1, nb(1), cylindrical);
      const int down = mat(mp.iregdn(i));
      if (InsideMaterial(down))
        sum += fmu(down) * TriangleAreaAround(i, nb, 6) * EnergyTerm(i, nb(5), i + 1, cylindrical);
    }
  }
  pv.ERG = sum * (1.0 / 30.0);
  // Only an exact zero is caught here. A NaN energy passes and is stopped by the finite check in
  // DrivePointFunction.
  if (pv.ERG == 0.0)
    SearchError(515,
                {"The cavity stored energy is zero.  This may indicate a", "problem with the drive-point placement."},
                "The cavity stored energy is zero.  This may indicate a problem with the drive-point placement.");
}

void FormDriveNeighbourSums() {
  const ProblemVariablesData& pv = ProblemVariables;
  const IndexedVector<double>& a = MeshPointArrays.avector;
  const PointWeights& wt = SolverWorkArrays.wt;
  const int n = pv.NDRI;
  // p is the parity of the row, which shifts the neighbours above and below. For IMAX = 10 and n =
  // 23 it is 0, so upper is 33 and lower is 13, and the pairs are points 32 and 33, 12 and 22, 24
  // and 13.
  const int p = (n / pv.IMAX) % 2;
  const int upper = n + pv.IMAX + p;
  const int lower = n - pv.IMAX + p;
  IndexedArray<double, 1, 3>& sums = RfSolverState.DriveNeighbourSums;
  sums(1) = a(upper - 1) * wt(2, n) + a(upper) * wt(1, n);
  sums(2) = a(lower - 1) * wt(4, n) + a(n - 1) * wt(3, n);
  sums(3) = a(n + 1) * wt(6, n) + a(lower) * wt(5, n);
}

void DrivePointFunction(double& d) {
  const ProblemVariablesData& pv = ProblemVariables;
  const IndexedArray<double, 1, 3>& sums = RfSolverState.DriveNeighbourSums;
  const int n = pv.NDRI;
  const double s = sums(2) + sums(1) + sums(3);
  StoredEnergy();
  if (Messages.ErrorNumber > 0) return;
  const double a = MeshPointArrays.avector(n);
  const double radius = pv.ICYLIN == 1 ? MeshPointArrays.yy(n) : 1.0;
  const double change = a - s / SolverWorkArrays.wt(0, n);
  const double unscaled = change * a * SolverWorkArrays.wt(0, n) / (pv.ERG * 108.0);
  const double value = change * a * SolverWorkArrays.wt(0, n) * radius / (pv.ERG * 108.0);
  // A zero centre weight also ends here, because the division above gives an infinity or NaN and
  // multiplying by zero then gives NaN. The results are stored only after this test, so a failed
  // call leaves the previous ones in place.
  if (!std::isfinite(value)) {
    NonFiniteDriveError();
    return;
  }
  RfSolverState.DriveFieldChange = change;
  RfSolverState.DriveBeforeRadius = unscaled;
  d = value;
}

}  // namespace qz
