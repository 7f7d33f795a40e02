#include "ell/ell_line_regions.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/run/errors.h"
#include "common/control/mesh_input_lines.h"
#include "common/text/number_format.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "ell/ell_control_file.h"
#include "ell/ell_outline.h"
#include "ell/ellform.h"

namespace qz {

EllLineRegionsData EllLineRegions;

namespace {

// Rows of a region of the given height in rows of one spacing: the nearest
// whole number, and never fewer than one row. Counts stay reals until the
// size of the mesh has been checked.
double RowsOf(double rows) { return std::max(1.0, std::round(rows)); }

// A count held as a real, made an integer. After the size check it is exact;
// the bounds only keep a conversion of any value defined.
int CountOf(double count) { return std::isnan(count) ? 0 : static_cast<int>(std::clamp(count, -1e9, 1e9)); }

// The absolute R of an outline point.
double PointR(const EllBoundaryPoint& point) {
  return point.Kind == kEllArcPoint ? point.Y0 + point.Y : point.Y;
}

// Columns of the logical mesh as the mesh generator derives them from the
// spacing h across the outline.
double LogicalColumns(double h) {
  return std::floor((EllOutline.OutlineZMax - EllOutline.OutlineZMin) / h + 0.5) + 1.0;
}

// Rows of a uniform mesh of row spacing h / sqrt 2 up to the highest outline point.
double UniformRows(double d1) {
  double top = EllOutline.EquatorRadius;
  for (int i = 1; i < EllBoundaryPoints.EllBoundaryCount; ++i) top = std::max(top, PointR(EllBoundaryPoints.Point(i)));
  return std::floor(top / d1 + 0.5) + 1.0;
}

// A logical mesh of more points than the mesh generator can take is refused
// with an error box; false then.
bool MeshSizeFits(double columns, double rows) {
  const double points = columns * rows;
  if (columns >= 1.0 && rows >= 1.0 && points <= kMaxLogicalMeshPoints) return true;
  SetMessageText(MeshTooLargeBoxText(MeshTooLargeLines(EllProblem.RootName, MeshSpacingTable.H(), points)));
  ErrorBox(Messages.MessageText, RunSettings.MessageTime);
  return false;
}

}  // namespace

int EllWrittenYRegionCount() {
  const EllLineRegionsData& g = EllLineRegions;
  int regions = 0;
  while (2 + regions <= kEllLineRegions && !IsUnset(g.YRegion(2 + regions)) &&
         std::abs(g.YRegion(2 + regions) - EllOutline.EquatorRadius) > 1e-10)
    ++regions;
  return regions;
}

void SetGradedLineRegions(int& geometryError) {
  geometryError = 0;
  const MeshSpacingTableData& m = MeshSpacingTable;
  const double columns = LogicalColumns(m.H());
  if (m.Increment() <= 1.0) {
    if (!MeshSizeFits(columns, UniformRows(m.D1()))) geometryError = 1;
    return;
  }

  EllLineRegionsData& g = EllLineRegions;
  g = EllLineRegionsData();
  auto& y = g.YRegion;
  y(1) = 0.0;
  g.XRegion(1) = EllOutline.OutlineZMin;
  g.XRow(1) = 0;

  const int p = EllProblem.CurrentProblem;
  const double Rmin =
      std::min(EllCellTable.WorkTable(p, kEllLeftBoreRadius), EllCellTable.WorkTable(p, kEllRightBoreRadius));
  const double d1 = m.D1();
  const double d2 = m.D2();
  const double d3 = m.D3();
  IndexedArray<double, 1, kEllLineRegions> row{};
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
  const double rowMax = row(last) + std::round((Req - y(last)) / d1) + 1.0;
  if (!MeshSizeFits(columns, rowMax)) {
    g = EllLineRegionsData();
    geometryError = 1;
    return;
  }
  for (int k = 1; k <= last; ++k) g.YRow(k) = CountOf(row(k));
  g.EllRowMax = CountOf(rowMax);
  const auto& rows = g.YRow;

  // A region line within 1.5 rows of an outline point moves onto it.
  const EllBoundaryPointsData& outline = EllBoundaryPoints;
  for (int k = 2; k <= kEllLineRegions - 1 && !IsUnset(y(k)); ++k) {
    const double lower = 1.5 * (y(k) - y(k - 1)) / (rows(k) - rows(k - 1));
    const double upper = !IsUnset(y(k + 1)) ? 1.5 * (y(k + 1) - y(k)) / (rows(k + 1) - rows(k))
                                            : 1.5 * (Req - y(k)) / (g.EllRowMax - rows(k));
    for (int i = 2; i <= outline.EllBoundaryCount - 1; ++i) {
      const double candidate = PointR(outline.Point(i));
      if ((candidate < y(k) && y(k) - candidate < lower) || (candidate >= y(k) && candidate - y(k) < upper))
        y(k) = candidate;
    }
  }
}

}  // namespace qz
