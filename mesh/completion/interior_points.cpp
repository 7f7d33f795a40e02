#include "mesh/completion/interior_points.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/files/units.h"
#include "mesh/completion/fixed_values.h"
#include "mesh/completion/mesh_completion_data.h"
#include "platform/platform.h"

namespace qz {

namespace {

void Listing(const std::string& line) { WriteUnitLine(kListingUnit, line); }

// Step 1: a node on no open or fixed-value region whose six triangles lie
// in one region with a material.
void MarkInteriorPoints() {
  MeshCompletionWorkData& w = MeshCompletionWork;
  const MeshPointArraysData& m = MeshPointArrays;
  const ProblemVariablesData& p = ProblemVariables;
  const int imax = p.IMAX;
  for (int l = 1; l <= p.LMAX; ++l) {
    const int shift = l % 2;
    for (int k = 1; k <= p.KMAX; ++k) {
      const int i = NodeIndex(k, l);
      w.kregl(i) = 0;
      if (w.ktaga(i) >= 1) continue;
      const int r = m.iregup(i);
      if (RegionTable.mat(r) == 0) continue;
      if (m.iregdn(i + imax + shift - 1) == r && m.iregup(i - 1) == r && m.iregdn(i - 1) == r &&
          m.iregup(i - imax + shift - 1) == r && m.iregdn(i) == r)
        w.kregl(i) = static_cast<std::int16_t>(r);
    }
  }
}

// The steps from each interior point up (a) and down (b) to the first
// non-interior node of its column: one scan down and one up each column.
void ColumnRuns(std::vector<std::int32_t>& up, std::vector<std::int32_t>& down) {
  const MeshCompletionWorkData& w = MeshCompletionWork;
  const ProblemVariablesData& p = ProblemVariables;
  const int imax = p.IMAX;
  up.assign(static_cast<std::size_t>(p.ITOT) + 1, 0);
  down.assign(static_cast<std::size_t>(p.ITOT) + 1, 0);
  for (int l = 1; l <= p.LMAX; ++l)
    for (int k = 1; k <= p.KMAX; ++k) {
      const int i = NodeIndex(k, l);
      if (w.kregl(i) != 0) down[i] = w.kregl(i - imax) != 0 ? down[i - imax] + 1 : 1;
    }
  for (int l = p.LMAX; l >= 1; --l)
    for (int k = 1; k <= p.KMAX; ++k) {
      const int i = NodeIndex(k, l);
      if (w.kregl(i) != 0) up[i] = w.kregl(i + imax) != 0 ? up[i + imax] + 1 : 1;
    }
}

bool Placed(int node) { return !IsUnset(MeshPointArrays.xx(node)) && !IsUnset(MeshPointArrays.yy(node)); }

}  // namespace

bool PlaceInteriorPoints() {
  const MeshCompletionWorkData& w = MeshCompletionWork;
  MeshPointArraysData& m = MeshPointArrays;
  ProblemVariablesData& p = ProblemVariables;
  platform::StatusBar(1, "Assigning interior points...");
  PollUserEvents(" ");
  MarkInteriorPoints();

  // Step 2: each interior point between the end nodes of its column (U, D)
  // and of its row (R, left), the nearer ones weighing more.
  std::vector<std::int32_t> up, down;
  ColumnRuns(up, down);
  const int imax = p.IMAX;
  const std::string rows = " of " + IntegerTextTrimmed(p.LMAX);
  int undefined = 0;
  for (int l = 1; l <= p.LMAX; ++l) {
    platform::StatusBar(2, "Row " + IntegerTextTrimmed(l) + rows);
    PollUserEvents(" ");
    const int rowStart = NodeIndex(0, l);
    int runEnd = 0;  // the first non-interior K after the current run
    int runStart = 0;  // the last non-interior K before it
    for (int k = 1; k <= p.KMAX; ++k) {
      const int i = rowStart + k;
      if (w.kregl(i) == 0) {
        runStart = k;
        continue;
      }
      if (k > runEnd) {
        runEnd = k + 1;
        while (w.kregl(rowStart + runEnd) != 0) ++runEnd;
      }
      ++p.NPONTS;
      const double a = up[i], b = down[i], c = runEnd - k, d = k - runStart;
      const int nodeU = i + up[i] * imax, nodeD = i - down[i] * imax, nodeR = rowStart + runEnd,
                nodeL = rowStart + runStart;
      if (!Placed(nodeU) || !Placed(nodeD) || !Placed(nodeR) || !Placed(nodeL)) {
        ++undefined;
        continue;
      }
      const double weight = a * b * c * d / (c * d + a * b);
      const double wu = weight / (a * (a + b)), wd = weight / (b * (a + b)), wr = weight / (c * (c + d)),
                   wl = weight / (d * (c + d));
      m.xx(i) = wd * m.xx(nodeD) + wl * m.xx(nodeL) + wu * m.xx(nodeU) + wr * m.xx(nodeR);
      m.yy(i) = wd * m.yy(nodeD) + wl * m.yy(nodeL) + wu * m.yy(nodeU) + wr * m.yy(nodeR);
    }
  }

  // Step 3.
  Listing("");
  Listing("Relaxation parameters, " + IntegerTextTrimmed(p.NPONTS) + " unknown points.");
  if (undefined > 0) {
    // Their positions would be meaningless, and nothing later would see it.
    UndefinedPointsError(undefined);
    return false;
  }
  return true;
}

}  // namespace qz
