/*
 * Scans the nodes that the smoothing holds fixed, measures the upper and lower triangle of each,
 * and lists those whose area is below a small positive threshold. For each one listed, the first
 * corner that qualifies is marked in kregl as movable. The caller gets the count back, and zero
 * means that nothing was freed, not that no bad triangle was found.
 */
#include "mesh/completion/triangle_repair.h"

#include <initializer_list>

#include "common/problem/constant_listing.h"
#include "common/text/fortran_format.h"
#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/problem/numeric_helpers.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/files/units.h"
#include "mesh/completion/mesh_completion_data.h"
#include "mesh/completion/point_classes.h"

namespace qz {

namespace {

void Listing(const std::string& line) { WriteUnitLine(kListingUnit, line); }

// A corner may be freed when no region lists it and every triangle round it
// is inside the problem: its neighbours then all have positions.
bool MayMove(int i) { return MeshCompletionWork.ampoint(i) == 0 && SurroundedByMaterial(i); }

// Corners are tried in the order given and at most one is freed. When none may move, count stays
// unchanged.
void FreeFirstMovable(std::initializer_list<int> corners, int& count) {
  for (int c : corners)
    if (MayMove(c)) {
      AllowPointToMove(c, count);
      return;
    }
}

}  // namespace

void ReportBadTriangle(const std::string& which, const std::string& what, int i, int j, int k, int l, double area) {
  const MeshPointArraysData& m = MeshPointArrays;
  const ProblemVariablesData& p = ProblemVariables;
  const double conv = p.CONV;
  Listing("");
  Listing("The " + which + " triangle of point (" + IntegerTextTrimmed(k) + "," + IntegerTextTrimmed(l) +
          ") has a " + what + " zero area:");
  Listing("Area =" + fortran::E(area / (conv * conv), 15, 7) + " " + LengthUnit.LengthUnitText.substr(0, 2) + "^2");
  Listing("   Index    K     L" + std::string(8, ' ') + "X" + std::string(11, ' ') + "Y" + std::string(9, ' ') +
          "Upper  Lower");
  for (int n : {i, i + 1, j}) {
    // Undoes node = L * IMAX + K + 1: with IMAX = 12, node 43 gives L = 3 and K = 43 - 36 - 1 = 6.
    const int ln = n / p.IMAX, kn = n - p.IMAX * ln - 1;
    Listing(fortran::I(n, 8) + fortran::I(kn, 6) + fortran::I(ln, 6) + fortran::F(m.xx(n) / conv, 12, 7) +
            fortran::F(m.yy(n) / conv, 12, 7) + fortran::I(m.iregup(n), 8) + fortran::I(m.iregdn(n), 8));
  }
}

void AllowPointToMove(int i, int& count) {
  const int imax = ProblemVariables.IMAX;
  const int l = i / imax, k = i - imax * l - 1;
  // The same mark makes FindBadTriangles pass over this node from now on, including later in a
  // scan that is under way.
  MeshCompletionWork.kregl(i) = 1;
  ++count;
  Listing("Allowing point " + IntegerTextTrimmed(i) + " at (K,L) = (" + IntegerTextTrimmed(k) + "," +
          IntegerTextTrimmed(l) + ") to move.");
}

int FindBadTriangles() {
  const MeshPointArraysData& m = MeshPointArrays;
  const MeshCompletionWorkData& w = MeshCompletionWork;
  const ProblemVariablesData& p = ProblemVariables;
  // A product of two working values scaled by 0.01: 0.2 and 0.3 give 0.0006.
  const double threshold = 0.01 * WorkingValues.W(19) * WorkingValues.W(20);
  const int imax = p.IMAX;
  int count = 0;
  for (int l = 1; l <= p.LMAX; ++l) {
    // Odd rows are offset, so their third corner lies one node further along: above node i it is i
    // + imax + 1 for L = 3 but i + imax for L = 4.
    const int shift = l % 2;
    for (int k = 1; k <= p.KMAX; ++k) {
      const int i = NodeIndex(k, l);
      if (w.kregl(i) != 0) continue;
      if (RegionTable.mat(m.iregup(i)) != 0) {
        const int u = i + imax + shift;
        const double a = NeighbourTriangleArea(m.xx, m.yy, i, u);
        // Written as a negation so that an area that is not a number counts as bad too; a <
        // threshold would let it pass.
        if (!(a >= threshold)) {
          ReportBadTriangle("upper", "negative or near", i, u, k, l, a);
          FreeFirstMovable({i, i + 1, u}, count);
        }
      }
      if (RegionTable.mat(m.iregdn(i)) != 0) {
        const int d = i - imax + shift;
        // With its third corner below, the triangle runs round the other way. The reversed form
        // keeps a good area positive, so the same threshold serves.
        const double a = NeighbourTriangleAreaReversed(m.xx, m.yy, i, d);
        if (!(a >= threshold)) {
          ReportBadTriangle("lower", "negative or near", i, d, k, l, a);
          FreeFirstMovable({i, i + 1, d}, count);
        }
      }
    }
  }
  return count;
}

}  // namespace qz
