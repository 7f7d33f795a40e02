#include "ell/ell_line_regions.h"

#include <algorithm>
#include <cmath>

#include "ell/ell_control_file.h"
#include "ell/ell_outline.h"
#include "ell/ellform.h"

namespace qz {

EllLineRegionsData EllLineRegions;

namespace {

// Rows of a region of the given height in rows of one spacing: the nearest
// whole number, and never fewer than one row.
int RowsOf(double rows) { return std::max(1, static_cast<int>(std::round(rows))); }

// The absolute R of an outline point.
double PointR(const EllBoundaryPoint& point) {
  return point.Kind == kEllArcPoint ? point.Y0 + point.Y : point.Y;
}

}  // namespace

void SetGradedLineRegions(int& geometryError) {
  geometryError = 0;
  const MeshSpacingTableData& m = MeshSpacingTable;
  if (m.Increment() <= 1.0) return;

  EllLineRegionsData& g = EllLineRegions;
  g = EllLineRegionsData();
  auto& y = g.YRegion;
  auto& row = g.YRow;
  y(1) = 0.0;
  row(1) = 0;
  g.XRegion(1) = EllOutline.OutlineZMin;
  g.XRow(1) = 0;

  const int p = EllProblem.CurrentProblem;
  const double Rmin =
      std::min(EllCellTable.WorkTable(p, kEllLeftBoreRadius), EllCellTable.WorkTable(p, kEllRightBoreRadius));
  const double d1 = m.D1();
  const double d2 = m.D2();
  const double d3 = m.D3();
  int last = 1;
  if (Rmin > 3.0 * (d1 + d2 + d3)) {
    y(2) = 2.0 * d1;
    row(2) = 3;
    y(3) = 2.0 * d1 + 2.0 * d2;
    row(3) = 5;
    y(4) = Rmin - 3.0 * d1 - 2.0 * d2;
    row(4) = 5 + RowsOf((y(4) - y(3)) / d3);
    y(5) = Rmin - 3.0 * d1;
    row(5) = row(4) + RowsOf((y(5) - y(4)) / d2);
    last = 5;
  } else if (Rmin > 3.0 * (d1 + d2)) {
    y(2) = 2.0 * d1;
    row(2) = 3;
    y(3) = Rmin - 3.0 * d1;
    row(3) = 3 + RowsOf((y(3) - y(2)) / d2);
    last = 3;
  }
  const double Req = EllOutline.EquatorRadius;
  g.EllRowMax = row(last) + static_cast<int>(std::round((Req - y(last)) / d1)) + 1;

  // A region line within 1.5 rows of an outline point moves onto it.
  const EllBoundaryPointsData& outline = EllBoundaryPoints;
  for (int k = 2; k <= kEllLineRegions - 1 && !IsUnset(y(k)); ++k) {
    const double lower = 1.5 * (y(k) - y(k - 1)) / (row(k) - row(k - 1));
    const double upper = !IsUnset(y(k + 1)) ? 1.5 * (y(k + 1) - y(k)) / (row(k + 1) - row(k))
                                            : 1.5 * (Req - y(k)) / (g.EllRowMax - row(k));
    for (int i = 2; i <= outline.EllBoundaryCount - 1; ++i) {
      const double candidate = PointR(outline.Point(i));
      if ((candidate < y(k) && y(k) - candidate < lower) || (candidate >= y(k) && candidate - y(k) < upper))
        y(k) = candidate;
    }
  }
}

}  // namespace qz
