/*
 * Sorts the mesh points by the materials of their six triangles and by how their values are fixed,
 * then lists them group by group. The first pass stores each point's class and counts the groups;
 * the second turns those counts into starting positions and fills irlax, so it needs the complete
 * counts. Both rely on the regions and marks laid earlier, and the same triangle lookup serves the
 * smoothing's test of the drive point.
 */
#include "mesh/completion/point_classes.h"

#include <string>

#include "common/run/errors.h"
#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/text/text.h"
#include "mesh/completion/mesh_completion_data.h"

namespace qz {

namespace {

// A fixed-value point on no region: the RF solver has no drive point to use.
void OutsidePointWarning(int i) {
  const MeshPointArraysData& m = MeshPointArrays;
  const double conv = ProblemVariables.CONV;
  FormatReals({m.xx(i) / conv, m.yy(i) / conv});
  const std::string where =
      "The drive point at X,Y = " + Trimmed(FormattedValues.Slot[1]) + "," + Trimmed(FormattedValues.Slot[2]) +
      " is outside the cavity.";
  RaiseWarning(154,
               {where, "Programs Oscen and COscen will not run.  You can inspect the mesh",
                "with WQZplot if no other errors occur.  Check the Trellan input",
                "file and be sure (XDRI,YDRI) is not outside the cavity boundary."},
               where + "  You can inspect the mesh with WQZplot if no other errors occur." +
                   "  File OUTTRE.TXT has more information.");
  RunState.RfStageEnabled = 0;
}

bool FixedEdge(int k, int l) {
  const ProblemVariablesData& p = ProblemVariables;
  return (l == 1 && p.NBSLO == 0) || (l == p.LMAX && p.NBSUP == 0) || (k == 1 && p.NBSLF == 0) ||
         (k == p.KMAX && p.NBSRT == 0);
}

// An edge coded 1 overrides a Dirichlet mark on its points; at a corner with a fixed edge, the
// fixed edge wins because it is tested first.
bool FreeEdge(int k, int l) {
  const ProblemVariablesData& p = ProblemVariables;
  return (l == 1 && p.NBSLO == 1) || (l == p.LMAX && p.NBSUP == 1) || (k == 1 && p.NBSLF == 1) ||
         (k == p.KMAX && p.NBSRT == 1);
}

}  // namespace

// With IMAX 10, node 14 of row 1 reads the entries of nodes 14, 24, 13, 13, 4 and 14; on an even
// row p is 0 and the two adjoining-row indices are one lower.
std::array<int, 6> TriangleRegionsAround(int i, int l) {
  const MeshPointArraysData& m = MeshPointArrays;
  const int imax = ProblemVariables.IMAX, p = l % 2;
  return {m.iregup(i),     m.iregdn(i + imax + p - 1), m.iregup(i - 1),
          m.iregdn(i - 1), m.iregup(i - imax + p - 1), m.iregdn(i)};
}

bool SurroundedByMaterial(int i) {
  const ProblemVariablesData& p = ProblemVariables;
  if (p.IMAX <= 0) return false;
  // Undoes NodeIndex: with IMAX 10, node 24 gives L 2 and K 3. The range test must come before the
  // lookup, which reads neighbouring nodes.
  const int l = (i - 1) / p.IMAX, k = i - p.IMAX * l - 1;
  if (k < 1 || k > p.KMAX || l < 1 || l > p.LMAX) return false;
  for (int r : TriangleRegionsAround(i, l))
    if (RegionTable.mat(r) <= 0) return false;
  return true;
}

// The counters are added to, not cleared, and pass 2 skips points by ngo 0, so both must be zero
// on entry.
void ClassifyPoints() {
  MeshPointArraysData& m = MeshPointArrays;
  MeshCompletionWorkData& w = MeshCompletionWork;
  ProblemVariablesData& p = ProblemVariables;

  // Pass 1: material class, point class and the counts.
  for (int l = 1; l <= p.LMAX; ++l)
    for (int k = 1; k <= p.KMAX; ++k) {
      const int i = NodeIndex(k, l);
      int sum = 0, materials = 0, air = 0;
      for (int r : TriangleRegionsAround(i, l)) {
        const int mat = RegionTable.mat(r);
        sum += mat;
        if (mat > 1) ++materials;
        if (mat == 1) ++air;
      }
      if (sum <= 0) {
        if (m.kscat(i) > 0 && p.KPROB == 1) OutsidePointWarning(i);
        m.kscat(i) = 1;
        continue;
      }
      // Triangles of material 0 do not count: three of material 1 and three of 0 give 1, while
      // adding one of material 2 gives 2.
      m.ngo(i) = static_cast<std::int8_t>(materials == 0 ? 1 : air > 0 ? 2 : 3);
      int kind = kFreePoint;
      if (m.kscat(i) > 0) {
        kind = kSpecialPoint;
      } else if (FixedEdge(k, l) || (!FreeEdge(k, l) && w.kdirich(i) > 0)) {
        kind = kBoundaryPoint;
        m.kscat(i) = 1;
      }
      if (kind == kSpecialPoint) {
        ++p.NSPL;
      } else if (kind == kBoundaryPoint) {
        ++p.NBND;
      } else {
        ++(m.ngo(i) == 1 ? p.NAIR : m.ngo(i) == 2 ? p.NINTER : p.NFE);
      }
      w.ktmp2(i) = static_cast<std::int8_t>(kind);
      w.ktmp1(i) = 0;
    }
  p.NPINP = p.NAIR + p.NFE + p.NINTER + p.NBND + p.NSPL;

  // Pass 2: air and interface points together, then material, boundary and
  // special points, each group in scan order.
  int air = 0, material = p.NAIR + p.NINTER, boundary = material + p.NFE, special = boundary + p.NBND;
  // With NAIR 5, NINTER 2, NFE 3 and NBND 4 the groups start at 1, 8, 11 and 15; each index holds
  // the last place filled and is raised before use.
  for (int l = 1; l <= p.LMAX; ++l)
    for (int k = 1; k <= p.KMAX; ++k) {
      const int i = NodeIndex(k, l);
      if (m.ngo(i) == 0) continue;
      int& position = w.ktmp2(i) == kSpecialPoint ? special
                      : w.ktmp2(i) > 0            ? boundary
                      : m.ngo(i) <= 2             ? air
                                                  : material;
      m.irlax(++position) = i;
    }
}

}  // namespace qz
