#include "mesh/generator/logical_points.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/text/fortran_format.h"
#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "mesh/generator/boundary_points.h"
#include "mesh/generator/line_crossings.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/input/namelist_reader.h"

namespace qz {

LogicalPlacementData LogicalPlacement;
PathSearchStateData PathSearchState;

namespace {

// A secant search that has not converged after this many steps fails.
constexpr int kMaxSecantSteps = 100;

int NodeL(int node) { return node / ProblemVariables.IMAX; }
int NodeK(int node) { return node - NodeL(node) * ProblemVariables.IMAX - 1; }

void Listing(const std::string& line) {
  if (UnitOpen(kListingUnit)) WriteUnitLine(kListingUnit, line);
}

// Neighbour of node i at position 0..6 (0 the node itself).
int Neighbour(int i, int position) {
  const int imax = ProblemVariables.IMAX;
  const int p = (i / imax) % 2;
  switch (position) {
    case 0: return i;
    case 1: return i - imax + p - 1;
    case 2: return i - imax + p;
    case 3: return i - 1;
    case 4: return i + 1;
    case 5: return i + imax + p - 1;
    default: return i + imax + p;
  }
}

// The region points that a placement compares with: those before the one
// being placed (and the next one once the path finder traces segments).
int LastRegionPoint() {
  const MeshGeneratorStateData& s = MeshGeneratorState;
  const int last = std::min(s.RegionPointCount + s.AssignLookAhead, s.RegionPointTotal) - 1;
  return std::min(last, FixedPointList.x2s.High());
}

// Node J already holds a different point of the region or of the global list.
bool HoldsOtherPoint(int node, double x, double y) {
  const MeshGeneratorStateData& s = MeshGeneratorState;
  const double t = s.NodeTolerance;
  const int k = NodeK(node), l = NodeL(node);
  const FixedPointListData& f = FixedPointList;
  for (int i = 1, last = LastRegionPoint(); i <= last; ++i)
    if (f.k2s(i) == k && f.l2s(i) == l && (std::fabs(x - f.x2s(i)) > t || std::fabs(y - f.y2s(i)) > t)) return true;
  const BoundaryListsData& b = BoundaryLists;
  for (int g = 1; g <= s.BoundaryPointCount; ++g)
    if (b.kg(g) == k && b.lg(g) == l && (std::fabs(b.xg(g) - x) > t || std::fabs(b.yg(g) - y) > t)) return true;
  return false;
}

// The line-region interval of a coordinate (1..count+1) for the distance measure.
int LineInterval(double x, double high, const IndexedVector<double, 0>& reg, int count) {
  if (std::fabs(x - high) < MeshGeneratorState.NodeTolerance) return count + 1;
  for (int r = 1; r <= count; ++r)
    if (reg(r) <= x && x < reg(r + 1)) return r + 1;
  return 1;
}

// Distance along one axis in mesh intervals, each part of it counted in the
// spacing of the line region it lies in.
double Intervals(double x, double xj, const IndexedVector<double, 0>& reg, const IndexedVector<double, 0>& dt, int i) {
  if (reg(i - 1) <= xj && xj <= reg(i)) return (x - xj) / dt(i);
  if (xj > reg(i)) return (xj - reg(i)) / dt(i + 1) + (reg(i) - x) / dt(i);
  return (x - reg(i - 1)) / dt(i) + (reg(i - 1) - xj) / dt(i - 1);
}

// Error 344 (345, 346 while crossings are inserted): no node is free for the point.
void NoNodeFor(double x, double y, int k) {
  const MeshGeneratorStateData& s = MeshGeneratorState;
  const double conv = ProblemVariables.CONV;
  const std::string fx = FormatReal(x / conv, 1, 7), fy = FormatReal(y / conv, 1, 7);
  const bool crossing = s.LineCrossingMode == 1;
  const int number = !crossing ? 344 : k == -1 ? 346 : 345;
  std::vector<std::string> lines = {"No available logical point for the physical point at X,Y =" + fx + "," + fy + ".",
                                    "Try a finer mesh size in this part of the geometry, or try to reduce",
                                    "the number of line regions that intersect in this vicinity."};
  std::string box = "There is no available logical point for the physical point at X,Y =" + fx + "," + fy +
                    ".  Try a finer mesh size in this part of the geometry, or try to reduce the number of line "
                    "regions that intersect in this vicinity.";
  if (crossing) {
    box += "  File OUTTRE.TXT has more information.";
    const SegmentGeometryData& g = SegmentGeometry;
    auto f = [conv](double cm) { return FormatReal(cm / conv); };
    lines.push_back("This error occurred trying to insert an extra boundary point at the");
    lines.push_back("intersection of " + std::string(k == -1 ? "Y" : "X") + "REG = " + (k == -1 ? fy : fx) +
                    " with the segment in region " + IntegerTextTrimmed(NamelistValues.IREG) + " between");
    lines.push_back("(X1,Y1) = (" + f(g.X1) + "," + f(g.Y1) + ") and (X2,Y2) = (" + f(g.X2) + "," + f(g.Y2) + ").");
  }
  MeshGeneratorState.GeometryErrorFlag = 1;
  RaiseError(number, lines, box);
}

}  // namespace

void IsAssignedNeighbour(const int& k, const int& l, const double& x, const double& y, bool coincidence) {
  const ProblemVariablesData& p = ProblemVariables;
  const LogicalMeshPointsData& m = LogicalMeshPoints;
  const double t = MeshGeneratorState.NodeTolerance;
  LogicalPlacementData& lp = LogicalPlacement;
  CandidateListData& list = lp.CandidateList;
  const int i = lp.NodeUnderTest;
  assert(i >= 1 && i <= p.ITOT);
  // Rows at the bottom have no neighbours below, rows at the top none above.
  int first = 1, last = 6;
  if (i <= 2 * p.IMAX)
    first = 3;
  else if (i >= p.LMAX * p.IMAX)
    last = 4;
  // A point that lies on a point already placed on the node or a neighbour.
  for (int position = 0; position <= 6 && coincidence; ++position) {
    const int j = Neighbour(i, position);
    assert(j >= 1 && j <= p.ITOT);
    if (std::fabs(x - m.xxa(j)) < t && std::fabs(y - m.yya(j)) < t) {
      list.Count = 1;
      list(1) = j;
      return;
    }
  }
  auto compatible = [&](int j) {
    return (l == -1 && (k == -1 || k == NodeK(j))) || (l == NodeL(j) && k == -1);
  };
  list.Count = 0;
  if (compatible(i)) list(++list.Count) = i;
  for (int position = first; position <= last; ++position) {
    const int j = Neighbour(i, position);
    if ((m.inmesh(j) != 0 || m.treg(j) != 0) && compatible(j)) list(++list.Count) = j;
  }
}

void SnapToAssignedPoint(int& k, int& l, double& x, double& y) {
  const MeshGeneratorStateData& s = MeshGeneratorState;
  const BoundaryListsData& b = BoundaryLists;
  LogicalPlacementData& lp = LogicalPlacement;
  lp.SnapDistanceX = lp.SnapDistanceY = 0.0;
  for (int g = 1; g <= s.BoundaryPointCount; ++g) {
    const double dx = std::fabs(x - b.xg(g)), dy = std::fabs(y - b.yg(g));
    if (dx < s.SnapTolerance && dy < s.SnapTolerance) {
      x = b.xg(g);
      y = b.yg(g);
      k = b.kg(g);
      l = b.lg(g);
      lp.SnapDistanceX = dx;
      lp.SnapDistanceY = dy;
      return;
    }
  }
}

bool AppendGlobalPoint(int k, int l, double x, double y) {
  MeshGeneratorStateData& s = MeshGeneratorState;
  if (s.BoundaryPointCount + 1 > MeshGeneratorSizes.mxlog) {
    Messages.ErrorNumber = 324;
    ReportInternalArrays();
    return false;
  }
  const int g = ++s.BoundaryPointCount;
  BoundaryListsData& b = BoundaryLists;
  b.kg(g) = k;
  b.lg(g) = l;
  b.xg(g) = x;
  b.yg(g) = y;
  const int node = l * ProblemVariables.IMAX + k + 1;
  LogicalMeshPoints.xxa(node) = x;
  LogicalMeshPoints.yya(node) = y;
  return true;
}

void AssignLogicalPoint(double& x, double& y, int& k, int& l) {
  if (k != -1 && l != -1) return;
  const MeshGeneratorStateData& s = MeshGeneratorState;
  const ProblemVariablesData& p = ProblemVariables;
  const BoundaryListsData& b = BoundaryLists;
  const double t = s.NodeTolerance;

  // 2. A point placed before, whatever the fixed coordinate.
  for (int g = 1; g <= s.BoundaryPointCount; ++g)
    if (std::fabs(x - b.xg(g)) < s.AssignedMatchTolerance && std::fabs(y - b.yg(g)) < s.AssignedMatchTolerance) {
      k = b.kg(g);
      l = b.lg(g);
      return;
    }

  // 3. Onto a placed point nearby (not for line-region crossings).
  if (s.LineCrossingMode == 0) {
    int k2 = -1, l2 = -1;
    double x2 = x, y2 = y;
    SnapToAssignedPoint(k2, l2, x2, y2);
    if ((k == -1 || k2 == k) && (l == -1 || l2 == l) && (std::fabs(x2 - x) > t || std::fabs(y2 - y) > t)) {
      x = x2;
      y = y2;
      k = k2;
      l = l2;
      return;
    }
  }

  // 4. The first node: the row whose midline with the row above lies at or
  // above the point, then the column likewise.
  const MeshPointArraysData& mp = MeshPointArrays;
  const int imax = p.IMAX;
  int i = imax + 2;
  for (int step = 1; step <= p.LMAX - 2; ++step) {
    i += imax;
    if (y <= (mp.yy(i) + mp.yy(i + imax)) * 0.5) break;
  }
  i -= 1;
  for (int step = 1; step <= p.KMAX; ++step) {
    i += 1;
    if (x <= (mp.xx(i) + mp.xx(i + 1)) * 0.5) break;
  }

  // 5. The point's line regions, for distances in mesh intervals.
  const LogicalMeshWorkData& w = LogicalMeshWork;
  const int ix = LineInterval(x, s.XMAX, w.xreg, w.XLineCount);
  const int iy = LineInterval(y, s.YMAX, w.yreg, w.YLineCount);

  // 6. From node to neighbouring node, always to the nearest free candidate.
  LogicalPlacementData& lp = LogicalPlacement;
  lp.NodeUnderTest = i;
  IsAssignedNeighbour(k, l, x, y);
  double best = 1e20;
  bool found = false;
  int bestNode = i;
  for (;;) {
    bool moved = false;
    const CandidateListData list = lp.CandidateList;
    for (int j = 1; j <= list.Count; ++j) {
      const int node = list.Node[static_cast<std::size_t>(j - 1)];
      if (HoldsOtherPoint(node, x, y)) continue;
      const double dk = Intervals(x, mp.xx(node), w.xreg, w.dxt, ix);
      const double dl = Intervals(y, mp.yy(node), w.yreg, w.dyt, iy);
      const double d2 = dk * dk + dl * dl;
      if (!found) {
        found = true;
        i = node;
        best = d2;
        bestNode = node;
        if (j != 1) moved = true;
      } else if (d2 < best) {
        best = d2;
        bestNode = node;
        if (j != 1) moved = true;
      }
    }
    if (!found) return NoNodeFor(x, y, k);
    if (!moved) break;
    i = bestNode;
    lp.NodeUnderTest = i;
    IsAssignedNeighbour(k, l, x, y);
  }

  // 7. The node; then the point takes the column of earlier points at the
  // same X and the row of those at the same Y.
  l = i / imax;
  k = i - l * imax - 1;
  const FixedPointListData& f = FixedPointList;
  const int last = LastRegionPoint();
  for (int q = 1; q < s.SegmentStartIndex; ++q)
    if (std::fabs(x - b.xr(q)) < t) {
      k = b.kr(q);
      break;
    }
  for (int q = 1; q <= last; ++q)
    if (std::fabs(x - f.x2s(q)) < t) {
      x = f.x2s(q);
      if (f.k2s(q) != -1) k = f.k2s(q);
      break;
    }
  for (int q = 1; q < s.SegmentStartIndex; ++q)
    if (std::fabs(y - b.yr(q)) < t) {
      l = b.lr(q);
      break;
    }
  for (int q = 1; q <= last; ++q)
    if (std::fabs(y - f.y2s(q)) < t) {
      y = f.y2s(q);
      if (f.l2s(q) != -1) l = f.l2s(q);
      break;
    }
  for (int g = 1; g <= s.BoundaryPointCount; ++g)
    if (std::fabs(x - b.xg(g)) < t) {
      k = b.kg(g);
      break;
    }
  for (int g = 1; g <= s.BoundaryPointCount; ++g)
    if (std::fabs(y - b.yg(g)) < t) {
      l = b.lg(g);
      break;
    }
}

void ChooseBestPoint(const int& n, const int& j, int& J, int& reached) {
  PathSearchStateData& ps = PathSearchState;
  const NamelistValuesData& v = NamelistValues;
  const MeshPointArraysData& mp = MeshPointArrays;
  reached = 0;
  J = LogicalPlacement.CandidateList(j);
  if (J == ps.EndNode) {
    ps.ChosenNode = J;
    reached = 1;
    return;
  }
  if (LogicalMeshPoints.treg(J) != 0) return;
  const int kj = NodeK(J), lj = NodeL(J);
  double u = kj + 0.5 * (lj % 2), w = lj;
  const bool diagnostics = v.IPDIAG > 1;
  if (diagnostics)
    Listing("P" + fortran::I(j, 1) + "  IROW = " + IntegerTextTrimmed(J) + "  K,L = " + IntegerTextTrimmed(kj) + "," +
            IntegerTextTrimmed(lj));
  double score = 1e15;
  const int kind = v.NT;
  if (kind == 3) {
    // The hyperbola's point with the same (X - Xc)^2 - (Y - Yc)^2 as the node.
    const SegmentGeometryData& g = SegmentGeometry;
    const double dx = mp.xx(J) - g.Xc, dy = mp.yy(J) - g.Yc;
    const double a = dx * dx - dy * dy;
    const double r2 = v.RADIUS * v.RADIUS;
    const double s = std::sqrt(a * a + r2 * r2);
    const double f = std::sqrt(0.5 * s);
    u = g.Xc + f * std::sqrt(1.0 + a / s);
    w = g.Yc + f * std::sqrt(1.0 - a / s);
    const double fx = u - ps.FarX, fy = w - ps.FarY;
    if (fx * fx + fy * fy < ps.FarDistanceSq) {
      const double tx = ps.TargetX - mp.xx(J), ty = ps.TargetY - mp.yy(J);
      score = tx * tx + ty * ty;
    }
  } else {
    if (kind != 2 && diagnostics)
      Listing("xpro,xrow,ypro,yrow=" + fortran::ES(ps.TargetX, 15, 7) + fortran::ES(u, 15, 7) +
              fortran::ES(ps.TargetY, 15, 7) + fortran::ES(w, 15, 7));
    const double tx = ps.TargetX - u, ty = ps.TargetY - w;
    score = tx * tx + ty * ty;
    // Along a segment that runs on one mesh row or column, the next node straight on.
    if (kind != 2 && ((ps.L2 == ps.L1 && lj == ps.L1 && kj - ps.CurrentK == ps.StepK) ||
                      (ps.K2 == ps.K1 && kj == ps.K1 && lj - ps.CurrentL == ps.StepL)))
      score = -1.0;
  }
  if (diagnostics) Listing("dsq,distsq2=" + fortran::ES(score, 15, 7) + fortran::ES(ps.SecondScore, 15, 7));
  if (score > ps.SecondScore) return;
  const LogicalMeshWorkData& lw = LogicalMeshWork;
  for (int r = 1; r <= MeshGeneratorState.ReservedPointCount; ++r)
    if (kj == lw.kreserve(r) && lj == lw.lreserve(r)) return;
  if (kind == 1) {
    // Only nodes between the current node and the end node, or next to them.
    auto within = [](int c, int cp, int c1, int c2) {
      bool ok = cp > c2 ? false : cp <= c && c <= c2;
      if (c2 <= cp) ok = c2 <= c && c <= cp;
      if (c2 == cp) ok = c2 - 1 <= c && c <= c2 + 1;
      if (c1 == cp) ok = c1 - 1 <= c && c <= c1 + 1;
      return ok;
    };
    const BoundaryListsData& b = BoundaryLists;
    if (!within(lj, b.ll(n), ps.L1, ps.L2) || !within(kj, b.kk(n), ps.K1, ps.K2)) return;
  }
  if (ps.BestScore <= score) {
    ps.SecondNode = J;
    ps.SecondScore = score;
    ps.SecondX = u;
    ps.SecondY = w;
  } else {
    ps.SecondNode = ps.BestNode;
    ps.SecondScore = ps.BestScore;
    ps.SecondX = ps.BestX;
    ps.SecondY = ps.BestY;
    ps.BestNode = J;
    ps.BestScore = score;
    ps.BestX = u;
    ps.BestY = w;
  }
}

void ProjectOntoLine(double& xf, double& yf, const double& x0, const double& y0, const double& dx, const double& dy,
                     const double& xl, const double& yl) {
  if (dx == 0.0 && dy == 0.0) {
    xf = xl;
    yf = yl;
  } else if (std::fabs(dy) <= std::fabs(dx)) {
    const double m = dy / dx;
    xf = (x0 + (y0 - yl) * m + m * m * xl) / (m * m + 1.0);
    yf = yl + (xf - xl) * m;
  } else {
    const double m = dx / dy;
    yf = (y0 + (x0 - xl) * m + m * m * yl) / (m * m + 1.0);
    xf = xl + (yf - yl) * m;
  }
}

void NearestEllipsePoint(double& theta, double& xf, double& yf, const double& x0, const double& y0, const double& a,
                         const double& b, const double& xc, const double& yc) {
  const double dx = x0 - xc, dy = y0 - yc;
  auto f = [&](double t) {
    return (b * b - a * a) * std::sin(t) * std::cos(t) + a * dx * std::sin(t) - b * dy * std::cos(t);
  };
  double t = theta, ft = f(t), h = 0.02;
  for (int step = 0; std::fabs(ft) > 0.001; ++step) {
    const double t2 = t + h, f2 = f(t2), delta = t2 - t;
    // A flat or vanishing step, a non-finite value or no convergence: failure.
    if (step == kMaxSecantSteps || std::fabs(delta) < 1e-10 || !std::isfinite(t2) || !std::isfinite(f2)) {
      theta = -1.0;
      return;
    }
    const double slope = (ft - f2) / delta;
    h = f2 / slope;
    t = t2;
    ft = f2;
  }
  if (!std::isfinite(t) || !std::isfinite(ft)) {
    theta = -1.0;
    return;
  }
  theta = t;
  xf = a * std::cos(t) + xc;
  yf = b * std::sin(t) + yc;
}

void CopyPathToRegion(const int& reverse, const int& n) {
  const MeshGeneratorStateData& s = MeshGeneratorState;
  if (s.RegionListCount > MeshGeneratorSizes.mxlog) {
    Messages.ErrorNumber = 329;
    ReportInternalArrays();
    return;
  }
  BoundaryListsData& b = BoundaryLists;
  int from = reverse == 0 ? 1 : n;
  const int step = reverse == 0 ? 1 : -1;
  for (int i = s.SegmentStartIndex; i <= s.RegionListCount; ++i, from += step) {
    b.kr(i) = b.kk(from);
    b.lr(i) = b.ll(from);
  }
}

std::string OverflowActivity(int errorNumber) {
  switch (errorNumber) {
    case 324: return "saving region data for later output.";
    case 325: return "storing boundary segment data.";
    case 326: return "adding X line regions.";
    case 327: return "adding Y line regions.";
    case 328: return "tracing logical path along a boundary segment.";
    case 329: return "saving logical path information for a segment.";
    default: return "";
  }
}

void ReportInternalArrays() {
  const int e = Messages.ErrorNumber;
  const std::string size = IntegerTextTrimmed(2 * MeshGeneratorSizes.mxlog);
  const std::string program = Trimmed(RunState.TuningProgramName);
  const std::string setting = " in the [" + program + "] section of QZ.INI.";
  RaiseError(e,
             {"An internal array overflow occurred while " + OverflowActivity(e),
              "Try setting InternalArrays = " + size + setting},
             "This problem requires larger dimensions for some internal arrays than the current setting allows.  Try "
             "setting  InternalArrays = " + size + setting + SupportRequestText());
}

}  // namespace qz
