#include "mesh/generator/line_crossings.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/run/errors.h"
#include "common/text/fortran_format.h"
#include "common/text/number_format.h"
#include "common/problem/numeric_helpers.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "mesh/generator/boundary_points.h"
#include "mesh/generator/logical_points.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/input/namelist_reader.h"

namespace qz {

namespace {

std::string Int(int n) { return IntegerTextTrimmed(n); }
std::string Length(double cm) { return FormatReal(cm / ProblemVariables.CONV, 1, 7); }

// Warnings 135 (X line region) and 136 (Y line region): a line region across
// a hyperbolic segment.
void HyperbolaCrossed(bool xLine, double position) {
  const SegmentGeometryData& g = SegmentGeometry;
  const std::string axis = xLine ? "X" : "Y";
  const double lo = xLine ? g.Xmin : g.Ymin, hi = xLine ? g.Xmax : g.Ymax;
  RaiseWarning(xLine ? 135 : 136,
               {"The line region at " + axis + " =" + Length(position) + " intersects a hyperbolic segment.  Trellan",
                "will have a more difficult time with the segment if the aspect ratio of mesh",
                "triangles is outside the range of 0.5 to 2.0 between " + axis + " =" + Length(lo) + " and " + axis +
                    " =" + Length(hi) + "."},
               "The line region at " + axis + " =" + Trimmed(Length(position)) + " intersects a hyperbolic " +
                   "segment.  Trellan will have a more difficult time with the hyperbolic segment if mesh triangles "
                   "are far from equilateral.  File OUTTRE.TXT has more details.");
}

// The crossings of the current region's segments with the X (xLine) or Y
// line regions. False when an error ends the pass.
bool CrossLineRegions(bool xLine) {
  MeshGeneratorStateData& s = MeshGeneratorState;
  NamelistValuesData& v = NamelistValues;
  LogicalMeshWorkData& w = LogicalMeshWork;
  const IndexedVector<double, 0>& position = xLine ? w.xreg : w.yreg;
  const int count = xLine ? w.XLineCount : w.YLineCount;
  const double band = s.CrossingTolerance, t = s.NodeTolerance;
  const SegmentGeometryData& g = SegmentGeometry;
  int n = 2;
  while (count > 0 && !IsUnset(position(1)) && n <= s.RegionPointTotal) {
    DescribeRegionSegment(n);
    if (Messages.ErrorNumber > 0) return false;
    const double low = xLine ? g.Xmin : g.Ymin, high = xLine ? g.Xmax : g.Ymax;
    int line = 0;
    double x = 0.0, y = 0.0;
    for (int i = 1; i <= count && line == 0; ++i) {
      const double c = position(i);
      if (!(low + band <= c && c <= high - band)) continue;
      // The other coordinate of the crossing, on the segment's line, ellipse
      // or hyperbola.
      double other = 0.0;
      if (v.NT == 1) {
        other = xLine ? g.Y1 + (c - g.X1) * (g.Y2 - g.Y1) / (g.X2 - g.X1)
                      : g.X1 + (c - g.Y1) * (g.X2 - g.X1) / (g.Y2 - g.Y1);
      } else if (v.NT == 2) {
        // An end accepted a little off the ellipse must not give a negative root.
        const double r = xLine ? (c - g.Xc) / v.A : (c - g.Yc) / v.B;
        const double h = (xLine ? v.B : v.A) * std::sqrt(std::max(0.0, 1.0 - r * r));
        const double band = MeshGeneratorState.CrossingTolerance;
        other = xLine ? ArcRoot(g.Yc, h, g.Ymin, g.Ymax, g.Y1, band) : ArcRoot(g.Xc, h, g.Xmin, g.Xmax, g.X1, band);
      } else {
        const double half = v.RADIUS * v.RADIUS * 0.5;
        other = xLine ? half / (c - g.Xc) + g.Yc : half / (c - g.Yc) + g.Xc;
      }
      // A hyperbola across its asymptote has no crossing.
      if (!std::isfinite(other)) {
        ReportHyperbolaError(n);
        return false;
      }
      x = xLine ? c : other;
      y = xLine ? other : c;
      // A crossing on an end of the segment is that end: the placement may
      // move it by up to NodeTolerance, and it would be found again.
      if ((std::fabs(x - g.X1) < t && std::fabs(y - g.Y1) < t) || (std::fabs(x - g.X2) < t && std::fabs(y - g.Y2) < t))
        continue;
      line = i;
    }
    if (line == 0) {
      ++n;
      continue;
    }
    if (v.NT == 3) HyperbolaCrossed(xLine, position(line));
    ++s.LineCrossingCount;
    // The line region's own column (row) is the point's, and a column the
    // placement takes over becomes the line region's.
    int open = -1;
    if (xLine)
      InsertBoundaryPoint(x, y, n, v.NT, w.kreg(line), open);
    else
      InsertBoundaryPoint(x, y, n, v.NT, open, w.lreg(line));
    if (Messages.ErrorNumber > 0) return false;
    // Segment n now ends at the new point; the rest of the old segment
    // follows as segment n + 1.
  }
  return true;
}

}  // namespace

std::string SupportRequestText() {
  return "  If you cannot resolve the problem using diagnostic information provided, please report this error and "
         "send the input file to " +
         std::string(kSupportContact) + ".";
}

std::string OverflowPhrase(int errorNumber) {
  switch (errorNumber) {
    case 320: return "inserting end points from PO namelist data in";
    case 321: return "saving boundary point data for";
    case 322: return "inserting segment end points from other regions in";
    case 323: return "inserting line-region intersections in";
    default: return "";
  }
}

void CheckLineCrossings() {
  MeshGeneratorState.LineCrossingMode = 1;
  if (!CrossLineRegions(true) || !CrossLineRegions(false)) return;  // the mode stays 1 after an error
  MeshGeneratorState.LineCrossingMode = 0;
}

void InsertBoundaryPoint(double& x, double& y, int& n, int& kind, int& k, int& l) {
  MeshGeneratorStateData& s = MeshGeneratorState;
  const int total = s.RegionPointTotal;
  if (total + 1 > MeshGeneratorSizes.maxinput) {
    Messages.ErrorNumber = 323;
    CheckBoundaryCapacity();
    return;
  }
  const int saved = s.RegionPointCount;
  s.RegionPointCount = total;
  AssignLogicalPoint(x, y, k, l);
  if (Messages.ErrorNumber > 0) return;
  s.RegionPointCount = saved;

  FixedPointListData& f = FixedPointList;
  for (int i = total; i >= n; --i) {
    f.k2s(i + 1) = f.k2s(i);
    f.l2s(i + 1) = f.l2s(i);
    f.nts(i + 1) = f.nts(i);
    f.xz2s(i + 1) = f.xz2s(i);
    f.yz2s(i + 1) = f.yz2s(i);
    f.x2s(i + 1) = f.x2s(i);
    f.y2s(i + 1) = f.y2s(i);
    f.a2s(i + 1) = f.a2s(i);
    f.b2s(i + 1) = f.b2s(i);
  }
  // The new point ends the first part of the split segment: same kind, same shape.
  const NamelistValuesData& v = NamelistValues;
  f.nts(n) = kind;
  f.xz2s(n) = SegmentGeometry.Xc;
  f.yz2s(n) = SegmentGeometry.Yc;
  f.x2s(n) = x;
  f.y2s(n) = y;
  f.a2s(n) = v.NT == 3 ? v.RADIUS : v.A;
  f.b2s(n) = v.B;
  f.k2s(n) = k;
  f.l2s(n) = l;
  s.RegionPointTotal = total + 1;
}

void CheckBoundaryCapacity() {
  const int e = Messages.ErrorNumber;
  const MeshGeneratorSizesData& z = MeshGeneratorSizes;
  NamelistValuesData& v = NamelistValues;
  const std::string phrase = Trimmed(OverflowPhrase(e));
  const std::string head = "Boundary-point array overflow " + phrase + " region " + Int(v.IREG) + ".";
  std::vector<std::string> lines = {
      head,
      "",
      "This error can occur if the geometry contains many overlapping regions.  The initial",
      "estimate based on " + Int(z.PoNamelistCount) + " PO namelist points and up to " + Int(z.XLineCapacity) +
          " X line regions and up to " + Int(z.YLineCapacity),
      "Y line regions is " + Int(z.BoundaryPointEstimate) + " fixed boundary points.",
      ""};
  if (v.BNDMULT == 1.0) {
    // A multiplier that grows with the share of the regions still to come.
    v.BNDMULT = std::clamp(0.85 * z.RegNamelistCount / std::max(v.IREG, 1), 1.1, 2.0);
    lines.push_back("Try setting BndMult = " + Trimmed(FormatReal(v.BNDMULT, 0, 3)) + " in the first REG namelist.");
  } else {
    lines.push_back("BndMult is currently set to " + Trimmed(FormatReal(v.BNDMULT, 0, 5)) +
                    " increasing the maximum number of fixed boundary points");
    lines.push_back("to " + Int(z.maxinput) +
                    ".  Try a larger value for BndMult in the first REG namelist.  The greater the");
    lines.push_back("the number of regions left to process, the larger BndMult must be.");
  }
  RaiseError(e, lines, head + "  File OUTTRE.TXT has more details." + SupportRequestText());
}

}  // namespace qz
