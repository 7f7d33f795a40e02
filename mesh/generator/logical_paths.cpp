/*
 * Finds, for each boundary segment of each region, a chain of mesh nodes (K, L) that follows it,
 * and appends the chains to the global boundary list. FindLogicalPaths first lets OverlapPrepass
 * split segments at points of other regions, then walks through the regions: a segment shared with
 * an earlier region copies that chain, and any other goes to TraceSegment, which runs LogicalPath
 * from both ends and keeps the shorter result. The steps communicate through globals: the search
 * state, the current segment's geometry, the node marks in treg and the boundary lists. Faults are
 * passed on in Messages.ErrorNumber, tested after the calls.
 */
#include "mesh/generator/logical_paths.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/run/allocation.h"
#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/text/fortran_format.h"
#include "common/run/indexed.h"
#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "mesh/generator/boundary_file.h"
#include "mesh/generator/boundary_points.h"
#include "mesh/generator/line_crossings.h"
#include "mesh/generator/logical_points.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/input/namelist_reader.h"
#include "mesh/generator/superfluous_points.h"
#include "platform/platform.h"

namespace qz {

namespace {

// About the distance between neighbouring nodes in logical coordinates, which is 1 along a row and
// the root of 1.25, or 1.118, to the next row.
constexpr double kStep = 1.1;       // logical spacings ahead of the path
constexpr double kNearBand = 1.1;   // end-approach bands
constexpr double kFarBand = 2.2;
// Largest change between successive chord lengths that counts as converged.
constexpr double kChordTolerance = 0.01;
constexpr int kChordCorrections = 20;
// Scores closer together than this are a near tie, settled by the distance from the true segment.
constexpr double kTieMargin = 0.4;

// Angles and cumulative chord lengths of the samples of an arc, kept from
// call to call and grown only.
struct ArcTablesData {
  // Both run from index 0, the start of the arc, where the chord length is 0.
  IndexedVector<double, 0> tcurve, scurve;
};
ArcTablesData ArcTables;

void Listing(const std::string& line) {
  if (UnitOpen(kListingUnit)) WriteUnitLine(kListingUnit, line);
}
std::string Int(int n) { return IntegerTextTrimmed(n); }
std::string Num(double v) {
  std::string t = FormatReal(v);
  t.erase(0, std::min(t.find_first_not_of(' '), t.size()));
  return t;
}
std::string User(double cm) { return Num(cm / ProblemVariables.CONV); }
// One-based number of a node, row by row with IMAX numbers to a row. With IMAX = 10, K = 3 and L =
// 2 give 24, from which NodeL and NodeK recover 2 and 3. The way back works only for K up to IMAX
// - 2, as the next K would already divide into the following row. A node number of 0 is free to
// mean none.
int NodeIndex(int k, int l) { return l * ProblemVariables.IMAX + k + 1; }
int NodeL(int node) { return node / ProblemVariables.IMAX; }
int NodeK(int node) { return node - NodeL(node) * ProblemVariables.IMAX - 1; }

// An error whose listing follows the usual heading and whose box shows the text.
void PathError(int number, const std::vector<std::string>& lines, const std::string& box) {
  RaiseError(number, lines, box);
}

// The logical ellipse of an arc and the angles of its ends.
struct LogicalArc {
  // Half axes and centre in units of mesh spacings. The angles are parameters of the ellipse, as X
  // and Y use them, not polar angles; step carries the sign of the direction of travel.
  double a = 0.0, b = 0.0, uc = 0.0, vc = 0.0;
  double alpha1 = 0.0, alpha2 = 0.0, step = 0.0;
  double X(double alpha) const { return a * std::cos(alpha) + uc; }
  double Y(double alpha) const { return b * std::sin(alpha) + vc; }
};

// The chord iteration: the angle whose arc point lies one step from (px, py)
// measured from the base angle. False after kChordCorrections corrections.
bool ChordTarget(const LogicalArc& arc, double base, double px, double py, double& alpha, double& previous) {
  // Scales the angle offset by the wanted chord over the one found: an offset of 0.2 that gives a
  // chord of 2.2 becomes 0.1. The target point is left in the search state. The chord in previous
  // is what the first length is compared with, and it is carried from one call to the next.
  PathSearchStateData& ps = PathSearchState;
  ps.TargetX = arc.X(alpha);
  ps.TargetY = arc.Y(alpha);
  double d = std::hypot(ps.TargetX - px, ps.TargetY - py);
  int k = 0;
  while (k < kChordCorrections && std::fabs(d - previous) > kChordTolerance) {
    // A zero chord would divide by zero in the correction; the negated test catches a NaN as well.
    if (!(d > 0.0)) return false;
    alpha = base + kStep * (alpha - base) / d;
    ps.TargetX = arc.X(alpha);
    ps.TargetY = arc.Y(alpha);
    ++k;
    previous = d;
    d = std::hypot(ps.TargetX - px, ps.TargetY - py);
  }
  return k < kChordCorrections && std::isfinite(alpha);
}

// Number 361 is for the first target of an arc and 362 for a later one. Both set the error number,
// so the caller gives up the segment and does not try the other direction.
void ArcError(int number) {
  const SegmentGeometryData& g = SegmentGeometry;
  const std::string ends = "(" + User(g.X1) + "," + User(g.Y1) + ") and (" + User(g.X2) + "," + User(g.Y2) + ")";
  if (number == 361)
    PathError(361,
              {"Trellan is unable to trace the logical path along an arc segment with",
               "end points at (X,Y) = " + ends, "The mesh is probably too coarse in this vicinity."},
              "Trellan is unable to trace the logical path along an arc segment.  File OUTTRE.TXT has more details.");
  else
    PathError(362,
              {"Trellan cannot find logical coordinates for the next point on an arc segment",
               "with end points at (X,Y) = " + ends, "The mesh is probably too coarse in this vicinity."},
              "Trellan cannot find logical coordinates for the next point on an arc segment.  File OUTTRE.TXT has "
              "more details.");
}

void SameEndsError() {
  const SegmentGeometryData& g = SegmentGeometry;
  const PathSearchStateData& ps = PathSearchState;
  PathError(366,
            {"The first and last points of a segment have the same logical coordinates:",
             "K,L = " + Int(ps.K1) + "," + Int(ps.L1) + ".  The physical coordinates are: X1,Y1 = " + User(g.X1) +
                 "," + User(g.Y1),
             "and X2,Y2 = " + User(g.X2) + "," + User(g.Y2) + ".  This error usually means that the mesh",
             "is too coarse to resolve features in the geometry."},
            "The first and last points of a segment have the same logical coordinates.  This error usually means "
            "that the mesh is too coarse to resolve features in the geometry.  File OUTTRE.TXT has more "
            "information.");
}

// The path is trapped: the listing, and the path's marks cleared.
void Trapped(int n, int& failed) {
  // Being trapped is not an error by itself: only failed is set, and TraceSegment may still
  // succeed from the other end. The marks have to go so that this abandoned path does not stand in
  // the way of that attempt.
  const BoundaryListsData& b = BoundaryLists;
  const MeshGeneratorStateData& s = MeshGeneratorState;
  const double conv = ProblemVariables.CONV;
  Listing("");
  Listing("--TROUBLE-- Logical path is trapped at K = " + Int(b.kk(n)) + ", L = " + Int(b.ll(n)));
  Listing("");
  Listing("    N         K    L      X              Y");
  for (int q = 1; q <= s.SegmentStartIndex; ++q)
    Listing(fortran::I(q, 5) + fortran::I(b.kr(q), 10) + fortran::I(b.lr(q), 5) + fortran::E(b.xr(q) / conv, 15, 7) +
            fortran::E(b.yr(q) / conv, 15, 7));
  Listing("Logical path for this segment:");
  Listing("    N         K    L");
  for (int q = 1; q <= n; ++q) Listing(fortran::I(q, 5) + fortran::I(b.kk(q), 10) + fortran::I(b.ll(q), 5));
  for (int q = 1; q <= n; ++q) LogicalMeshPoints.treg(NodeIndex(b.kk(q), b.ll(q))) = 0;
  failed = 1;
}

// Inner nodes of an arc at equal spacing along the logical ellipse. False
// after error 306.
bool ArcPositions(const LogicalArc& arc, int direction, int n) {
  // Measures the arc by short chords in logical coordinates, then places the inner nodes at equal
  // fractions of that length. The first and last nodes are not written here.
  ArcTablesData& t = ArcTables;
  const NamelistValuesData& v = NamelistValues;
  const SegmentGeometryData& g = SegmentGeometry;
  // Ten samples for each node, but at least 50: 3 nodes use 50 samples and 8 nodes use 80.
  int m = 10 * n;
  if (m < 51) m = 50;
  if (t.tcurve.High() < m) {
    const bool ok = TryAllocate(306, [&] {
      t.tcurve = {};
      t.scurve = {};
      t.tcurve.Allocate(m);
      t.scurve.Allocate(m);
    });
    if (!ok) {
      // Drops whatever was allocated, so that a later call does not take a half-built pair of
      // tables for a usable one.
      t = ArcTablesData();
      Messages.ErrorNumber = 306;
      Listing("");
      Listing("Error" + fortran::I(306, 4));
      Listing("Cannot allocate temporary arrays in subroutine LogicalPath.  Please");
      Listing("report this error and mail the input file to " + std::string(kSupportContact) + ".");
      SetMessageText("An error occurred allocating temporary arrays in subroutine LogicalPath." + SupportRequestText());
      return false;
    }
  }
  // The tables may be longer than this arc needs. Clearing them also sets scurve(0) to the 0 from
  // which the running sum starts.
  std::fill(t.tcurve.data.begin(), t.tcurve.data.end(), 0.0);
  std::fill(t.scurve.data.begin(), t.scurve.data.end(), 0.0);
  t.tcurve(0) = arc.alpha1;
  for (int k = 1; k <= m; ++k) {
    t.tcurve(k) = arc.alpha1 + k * (arc.alpha2 - arc.alpha1) / m;
    t.scurve(k) = t.scurve(k - 1) + std::hypot(arc.X(t.tcurve(k)) - arc.X(t.tcurve(k - 1)),
                                               arc.Y(t.tcurve(k)) - arc.Y(t.tcurve(k - 1)));
  }
  // A chain of n nodes has n - 1 equal gaps. n is at least 2, because a path starts and ends on
  // different nodes.
  const double sigma = t.scurve(m) / (n - 1);
  const double tol = MeshGeneratorState.NodeTolerance;
  BoundaryListsData& b = BoundaryLists;
  double s = 0.0;
  // Not reset for each node: the wanted length only grows, so the search goes on from the last
  // bracket. It stops at m - 1 at the latest, which keeps k + 1 inside the tables.
  int k = 0;
  for (int p = 2; p <= n - 1; ++p) {
    s += sigma;
    while (k < m - 1 && (s < t.scurve(k) || t.scurve(k + 1) < s)) ++k;
    double angle = 0.0;
    // Close to a sample its angle is taken directly; otherwise the angle is interpolated linearly
    // between the two samples around the wanted length.
    if (std::fabs(s - t.scurve(k)) < tol)
      angle = t.tcurve(k);
    else if (std::fabs(s - t.scurve(k + 1)) < tol)
      angle = t.tcurve(k + 1);
    else
      angle = t.tcurve(k) + (s - t.scurve(k)) * (t.tcurve(k + 1) - t.tcurve(k)) / (t.scurve(k + 1) - t.scurve(k));
    // The physical and the logical ellipse differ only by a shift and a scaling along each axis,
    // so the same parameter angle marks the same point on both.
    b.xpnt[direction](p) = v.A * std::cos(angle) + g.Xc;
    b.ypnt[direction](p) = v.B * std::sin(angle) + g.Yc;
  }
  return true;
}

// The first c = 2..count+1 whose line region holds [lo, hi]; 1 when none does.
int HoldingInterval(const IndexedVector<double, 0>& reg, int count, double lo, double hi) {
  // The tolerance widens both ends, so a segment that touches a line region still fits. One that
  // lies on reg(2) fits intervals 2 and 3 and gets 2, as the search stops at the first.
  const double e = MeshGeneratorState.CrossingTolerance;
  for (int c = 2; c <= count + 1; ++c)
    if (reg(c - 1) - e <= lo && hi <= reg(c) + e) return c;
  return 1;
}

// A zero counts as positive, so the result has a direction even then.
double Sign(double magnitude, double of) { return of < 0.0 ? -magnitude : magnitude; }

// The squared distance of (x, y) from its foot on the line.
double LineDistanceSq(double x, double y, double x0, double y0, double dx, double dy) {
  double fx = 0.0, fy = 0.0;
  ProjectOntoLine(fx, fy, x, y, dx, dy, x0, y0);
  return (x - fx) * (x - fx) + (y - fy) * (y - fy);
}

}  // namespace

// Walks from node (K1, L1) to (K2, L2) of the search state and leaves the chain in kk and ll,
// entries 1 to n. Each step aims at a target a little ahead on the segment and takes the neighbour
// that suits it best. direction, 0 or 1, selects the position arrays. The caller has to check both
// outcomes: failed = 1 for a trapped path, and ErrorNumber for a fault, which may leave failed at
// 0.
void LogicalPath(int direction, int& n, int& failed) {
  PathSearchStateData& ps = PathSearchState;
  BoundaryListsData& b = BoundaryLists;
  LogicalMeshPointsData& lm = LogicalMeshPoints;
  MeshGeneratorStateData& s = MeshGeneratorState;
  const ProblemVariablesData& p = ProblemVariables;
  const NamelistValuesData& v = NamelistValues;
  const SegmentGeometryData& g = SegmentGeometry;
  const LogicalMeshWorkData& w = LogicalMeshWork;
  const int kind = v.NT;

  // Start.
  n = 1;
  failed = 0;
  b.kk(1) = ps.K1;
  b.ll(1) = ps.L1;
  lm.treg(NodeIndex(ps.K1, ps.L1)) = 1;
  ps.EndNode = NodeIndex(ps.K2, ps.L2);
  // The loop below tests for the end node only after a step, so a path with equal ends has to be
  // refused here.
  if (ps.K1 == ps.K2 && ps.L1 == ps.L2) return SameEndsError();
  if (v.IPDIAG > 0) {
    Listing("Logical and physical end points for this segment:");
    Listing("First: K,L = " + Num(ps.K1) + "," + Num(ps.L1) + "  X,Y = " + User(g.X1) + "," + User(g.Y1));
    Listing("Last:  K,L = " + Num(ps.K2) + "," + Num(ps.L2) + "  X,Y = " + User(g.X2) + "," + User(g.Y2));
  }
  // For a hyperbola StartX and StartY hold physical centimetres; for lines and arcs they hold
  // logical coordinates.
  if (kind == 3) {
    ps.StartX = g.X1;
    ps.StartY = g.Y1;
    b.xpnt[direction](1) = g.X1;
    b.ypnt[direction](1) = g.Y1;
  }
  const int cx = HoldingInterval(w.xreg, w.XLineCount, g.Xmin, g.Xmax);
  const int cy = HoldingInterval(w.yreg, w.YLineCount, g.Ymin, g.Ymax);
  const double dx = w.dxt(cx), dy = w.dyt(cy);
  // Odd rows are shifted by half a column in the triangular mesh: K = 3, L = 5 lies at (3.5, 5),
  // and K = 3, L = 4 at (3, 4).
  const double u1 = ps.K1 + 0.5 * (ps.L1 % 2), v1 = ps.L1;
  const double u2 = ps.K2 + 0.5 * (ps.L2 % 2), v2 = ps.L2;
  const double du = u2 - u1, dv = v2 - v1;
  ps.CurrentK = ps.K1;
  ps.CurrentL = ps.L1;
  ps.StepK = ps.K2 - ps.K1 >= 0 ? 1 : -1;
  ps.StepL = ps.L2 - ps.L1 >= 0 ? 1 : -1;
  double endX = u2, endY = v2;
  double stepX = 0.0, stepY = 0.0;
  LogicalArc arc;
  double alpha = 0.0, previous = kStep;
  if (kind == 1) {
    // The offset is fixed for the whole line. For du = 3 and dv = 4 it is 1.1 times (0.6, 0.8), or
    // (0.66, 0.88).
    const double phi = std::atan2(dv, du);
    stepX = kStep * std::cos(phi);
    stepY = kStep * std::sin(phi);
    ps.StartX = u1;
    ps.StartY = v1;
    ps.TargetX = u1 + stepX;
    ps.TargetY = v1 + stepY;
  } else if (kind == 2) {
    const double twoPi = s.TwoPi;
    // Division by the spacings turns the physical ellipse into logical units; the centre is
    // counted from the start of the interval that holds the segment.
    arc.a = v.A / dx;
    arc.b = v.B / dy;
    arc.uc = (g.Xc - w.xreg(cx - 1)) / dx + w.kreg(cx - 1);
    arc.vc = (g.Yc - w.yreg(cy - 1)) / dy + w.lreg(cy - 1);
    const double r1x = (g.X1 - g.Xc) / dx, r1y = (g.Y1 - g.Yc) / dy;
    const double r2x = (g.X2 - g.Xc) / dx, r2y = (g.Y2 - g.Yc) / dy;
    // On x = a cos t, y = b sin t the tangent of t is (y a) / (x b), hence the factor a / b on the
    // second coordinate.
    double a1 = std::atan2(r1y * arc.a / arc.b, r1x), a2 = std::atan2(r2y * arc.a / arc.b, r2x);
    if (a1 < 0.0) a1 += twoPi;
    if (a2 < 0.0) a2 += twoPi;
    // Ends more than half a turn apart are brought together by raising the smaller angle: 0.2 and
    // 6.0 become 6.48 and 6.0.
    if (std::fabs(a2 - a1) > p.PI) (a1 < a2 ? a1 : a2) += twoPi;
    // The arc runs the way its physical end angles run.
    if (g.Phi2 > g.Phi1 && a1 > a2) a2 += twoPi;
    if (g.Phi2 < g.Phi1 && a1 < a2) a1 += twoPi;
    arc.alpha1 = a1;
    arc.alpha2 = a2;
    ps.StartX = r1x + arc.uc;
    ps.StartY = r1y + arc.vc;
    endX = r2x + arc.uc;
    endY = r2y + arc.vc;
    // Only a first guess, half the angle that a step covers on the longer half axis; ChordTarget
    // corrects it. Its sign follows the direction of the arc.
    arc.step = Sign(0.5 * std::atan(kStep / std::max(arc.a, arc.b)), a2 - a1);
    alpha = a1 + arc.step;
    if (!ChordTarget(arc, a1, ps.StartX, ps.StartY, alpha, previous)) return ArcError(361);
  }
  // Product of the two distances from the centre lines of the hyperbola, so either coordinate
  // gives the other by one division.
  const double half = v.RADIUS * v.RADIUS / 2.0;

  // Steps.
  for (;;) {
    const int current = NodeIndex(b.kk(n), b.ll(n));
    if (v.IPDIAG > 1)
      Listing("P" + fortran::I(1, 1) + "  IROW=" + fortran::I(current, 7) + "  K,L=" + fortran::I(b.kk(n), 5) + "," +
              fortran::I(b.ll(n), 5));
    LogicalPlacement.NodeUnderTest = current;
    // The return value is dropped; the steps below work on LogicalPlacement.CandidateList for the
    // node just set. The list has to be renewed at every step.
    IsAssignedNeighbour(-1, -1, ps.TargetX, ps.TargetY, false);
    // Lower scores are better, so these start values lose to any real score. Node 0 stands for no
    // candidate.
    ps.BestScore = ps.SecondScore = 1e10;
    ps.BestX = ps.BestY = 1e10;
    ps.BestNode = ps.SecondNode = ps.ChosenNode = 0;
    if (kind == 3) {
      // The next target on the hyperbola, one spacing along the faster coordinate.
      const double px = ps.StartX, py = ps.StartY;
      // Slope of the hyperbola at the current point, the derivative of half / (x - Xc). Compared
      // with dy / dx, it tells which coordinate crosses mesh spacings faster, and that one takes
      // the full step.
      const double r = v.RADIUS / (px - g.Xc);
      const double slope = -0.5 * r * r;
      if (std::fabs(slope) > dy / dx) {
        ps.TargetY = py + Sign(dy, g.Y2 - py);
        ps.TargetX = half / (ps.TargetY - g.Yc) + g.Xc;
      } else {
        ps.TargetX = px + Sign(dx, g.X2 - px);
        ps.TargetY = half / (ps.TargetX - g.Xc) + g.Yc;
      }
      ps.FarX = px + 20.0 * (ps.TargetX - px);
      ps.FarY = py + 20.0 * (ps.TargetY - py);
      ps.FarDistanceSq = (ps.FarX - px) * (ps.FarX - px) + (ps.FarY - py) * (ps.FarY - py);
    }
    const CandidateListData& list = LogicalPlacement.CandidateList;
    if (v.IPDIAG > 1) Listing("ChooseBestPoint  nnfb=" + fortran::I(n, 7) + "  npo=" + fortran::I(list.Count, 5));
    int reached = 0, node = 0;
    // Entry 1 of the list is not offered. When reached is set, the block below is skipped and
    // ChosenNode is used as it stands, so ChooseBestPoint has to have filled it by then.
    for (int j = 2; j <= list.Count && reached == 0; ++j) ChooseBestPoint(n, j, node, reached);
    if (reached == 0) {
      if (ps.BestNode == 0) return Trapped(n, failed);
      // The best candidate wins at once when it has no rival, when its score is the special value
      // -1, or when it leads by more than the margin: 0.3 against 0.8 is clear, 0.5 against 0.8 is
      // a near tie.
      bool best = ps.SecondNode == 0 || std::fabs(ps.BestScore + 1.0) < 1e-13 || ps.BestScore + kTieMargin < ps.SecondScore;
      if (!best) {
        // Near a tie: the candidate nearer the true segment.
        double d1 = ps.BestScore, d2 = ps.SecondScore;
        if (kind == 1) {
          d1 = LineDistanceSq(ps.BestX, ps.BestY, u1, v1, du, dv);
          d2 = LineDistanceSq(ps.SecondX, ps.SecondY, u1, v1, du, dv);
        } else if (kind == 2) {
          // The current target angle is the starting guess for both searches. An angle of -1 on
          // return means that no nearest point was found.
          double t1 = alpha, t2 = alpha, x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
          NearestEllipsePoint(t1, x1, y1, ps.BestX, ps.BestY, arc.a, arc.b, arc.uc, arc.vc);
          NearestEllipsePoint(t2, x2, y2, ps.SecondX, ps.SecondY, arc.a, arc.b, arc.uc, arc.vc);
          if (std::fabs(t1 + 1.0) < 1e-13 || std::fabs(t2 + 1.0) < 1e-13) return Trapped(n, failed);
          d1 = (ps.BestX - x1) * (ps.BestX - x1) + (ps.BestY - y1) * (ps.BestY - y1);
          d2 = (ps.SecondX - x2) * (ps.SecondX - x2) + (ps.SecondY - y2) * (ps.SecondY - y2);
        }
        // The second candidate must be nearer by more than one rounding step; equal distances keep
        // the best one, so the choice does not depend on rounding noise.
        best = !(d2 < d1 - (std::nextafter(d1, INFINITY) - d1));
      }
      ps.ChosenNode = best ? ps.BestNode : ps.SecondNode;
      ps.StartX = best ? ps.BestX : ps.SecondX;
      ps.StartY = best ? ps.BestY : ps.SecondY;
    }

    // Accept.
    ++n;
    // Tested before anything is written at n. The count is then taken back, so that it covers only
    // entries that exist.
    if (n > MeshGeneratorSizes.mxlog) {
      Messages.ErrorNumber = 328;
      ReportInternalArrays();
      s.GeometryErrorFlag = 1;
      --n;
      return;
    }
    const int chosen = ps.ChosenNode;
    b.kk(n) = NodeK(chosen);
    b.ll(n) = NodeL(chosen);
    lm.treg(chosen) = 1;
    // The end node is left out, so the position of the last point is not set by this loop.
    if (kind == 3 && chosen != ps.EndNode) {
      b.xpnt[direction](n) = ps.StartX;
      b.ypnt[direction](n) = ps.StartY;
    }
    if (v.IPDIAG > 0) Listing(fortran::I(n, 5) + fortran::I(b.kk(n), 10) + fortran::I(b.ll(n), 5));
    // The only successful way out. The inner positions of an arc can be placed only now, when the
    // number of nodes is known.
    if (chosen == ps.EndNode) {
      if (kind == 2 && !ArcPositions(arc, direction, n)) return;
      return;
    }

    if (kind == 3) {
      IndexedVector<double>& xp = b.xpnt[direction];
      IndexedVector<double>& yp = b.ypnt[direction];
      // Averages each inner point with its neighbours in the faster coordinate and recomputes the
      // other one, so that the point stays on the hyperbola: X values 1, 2 and 6 move the middle
      // one to 3. It runs again after every new point, in place, so each point sees its already
      // smoothed predecessor.
      for (int i = 2; i <= n - 1; ++i) {
        const double r = v.RADIUS / (xp(i) - g.Xc);
        if (std::fabs(-0.5 * r * r) <= dy / dx) {
          xp(i) = (xp(i - 1) + xp(i) + xp(i + 1)) / 3.0;
          yp(i) = half / (xp(i) - g.Xc) + g.Yc;
        } else {
          yp(i) = (yp(i - 1) + yp(i) + yp(i + 1)) / 3.0;
          xp(i) = half / (yp(i) - g.Yc) + g.Xc;
        }
      }
    } else if (kind == 1) {
      ps.CurrentK = b.kk(n);
      ps.CurrentL = b.ll(n);
      double qx = 0.0, qy = 0.0;
      // The next target is measured from the foot on the line and not from the chosen node, so the
      // sideways offsets of single nodes do not add up along the path.
      ProjectOntoLine(qx, qy, ps.StartX, ps.StartY, du, dv, u1, v1);
      const double d = std::hypot(endX - qx, endY - qy);
      // Within one step the target is the end itself. Between one and two steps it is halfway, so
      // a remainder of 1.6 is covered as two times 0.8 and not as 1.1 and a short rest.
      if (d < kNearBand) {
        ps.TargetX = endX;
        ps.TargetY = endY;
      } else if (d < kFarBand) {
        ps.TargetX = 0.5 * (qx + endX);
        ps.TargetY = 0.5 * (qy + endY);
      } else {
        ps.TargetX = qx + stepX;
        ps.TargetY = qy + stepY;
      }
    } else if (kind == 2) {
      double near = alpha, qx = 0.0, qy = 0.0;
      NearestEllipsePoint(near, qx, qy, ps.StartX, ps.StartY, arc.a, arc.b, arc.uc, arc.vc);
      if (std::fabs(near + 1.0) < 1e-13) return Trapped(n, failed);
      // The same approach bands as for a line, but halfway is taken in the angle. Only a full step
      // needs ChordTarget, since the other two angles are bounded by the end of the arc.
      const double d = std::hypot(endX - qx, endY - qy);
      if (d < kNearBand) {
        alpha = arc.alpha2;
      } else if (d < kFarBand) {
        alpha = 0.5 * (arc.alpha2 + near);
      } else {
        alpha = near + arc.step;
        if (!ChordTarget(arc, near, qx, qy, alpha, previous)) return ArcError(362);
      }
      ps.TargetX = arc.X(alpha);
      ps.TargetY = arc.Y(alpha);
    }
  }
}


namespace {

// The row of a segment end point: a field is written only when given, and
// writing one clears the rest of the row.
void RowPut(std::string& row, int column, const std::string& text) {
  // Columns count from 1. Because the text from the column on is cut off first, fields have to be
  // written from left to right; the final padding keeps the row at its full length.
  row.resize(static_cast<std::size_t>(column - 1), ' ');
  row += text;
  row.resize(std::max<std::size_t>(row.size(), kPointRowLength), ' ');
}
void RowReal(std::string& row, int column, double cm) {
  if (!IsUnset(cm)) RowPut(row, column, fortran::E(cm / ProblemVariables.CONV, 12, 4));
}
void ListRow() { Listing(Trimmed(BoundaryInput.PointRowText)); }

const char* const kRowHeading =
    "  Point NT    X           Y           R           A           B         Fwd   Bkw";

// The segment that ends at entry m of the fixed-point list, into scratch values.
struct Described {
  int kind = 0;
  double xc = 0, yc = 0, a = 0, b = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0, theta = 0, radius = 0, phi1 = 0, phi2 = 0;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};
// Works on local values so that the segment being traced, held in SegmentGeometry and
// NamelistValues, is not overwritten. Entry m - 1 must be the start of the same segment.
Described DescribeFixedEntry(int m) {
  FixedPointListData& f = FixedPointList;
  Described d;
  int capacity = MeshGeneratorState.FixedPointCount;
  CheckConsecutivePoints(d.kind, d.xc, d.yc, d.a, d.b, d.x1, d.y1, d.x2, d.y2, d.theta, d.radius, d.phi1, d.phi2,
                         d.xmin, d.xmax, d.ymin, d.ymax, m, f.x0i, f.y0i, f.xi, f.yi, f.aaai, f.bbbi, f.nti, capacity);
  return d;
}

// Whether point m of another region lies on the segment that ends at entry i.
bool LiesOnSegment(int m, int i) {
  // SegmentGeometry and NT must already describe the segment that ends at entry i. The margin w
  // keeps out points at the ends of the segment, which would split off a piece of no length.
  const FixedPointListData& f = FixedPointList;
  const MeshGeneratorStateData& s = MeshGeneratorState;
  const SegmentGeometryData& g = SegmentGeometry;
  const NamelistValuesData& v = NamelistValues;
  const double t = s.PointTolerance, d = s.SnapTolerance, w = s.WideTolerance;
  const double px = f.xi(m), py = f.yi(m);
  const bool inX = g.Xmin + w < px && px < g.Xmax - w, inY = g.Ymin + w < py && py < g.Ymax - w;
  if (v.NT == 1) {
    // An upright or level line has no width in one direction, so the open-range test would fail
    // there; closeness to the line replaces it.
    if (std::fabs(g.X1 - g.X2) < t) return std::fabs(px - g.X1) < t && inY;
    if (std::fabs(g.Y1 - g.Y2) < t) return std::fabs(py - g.Y1) < t && inX;
    if (!inX || !inY) return false;
    double fx = 0.0, fy = 0.0;
    ProjectOntoLine(fx, fy, px, py, g.X2 - g.X1, g.Y2 - g.Y1, g.X1, g.Y1);
    return std::hypot(px - fx, py - fy) < d;
  }
  if (v.NT == 2) {
    // Lying near the arc is not enough: the point's own entry must have the same centre and half
    // axes, so that it belongs to the same ellipse.
    if (!(std::fabs(f.x0i(m) - g.Xc) < t && std::fabs(f.y0i(m) - g.Yc) < t && std::fabs(f.aaai(m) - f.aaai(i)) < t &&
          std::fabs(f.bbbi(m) - f.bbbi(i)) < t))
      return false;
    if (!inX || !inY) return false;
    double theta = std::atan2(py - g.Yc, px - g.Xc), fx = 0.0, fy = 0.0;
    NearestEllipsePoint(theta, fx, fy, px, py, f.aaai(i), f.bbbi(i), g.Xc, g.Yc);
    return std::fabs(theta + 1.0) > 1e-13 && std::hypot(px - fx, py - fy) < d;
  }
  // Reached by kinds other than lines and arcs, so a hyperbola is not split.
  return false;
}

// Shifts entries i..n of the fixed-point list one place up.
void OpenFixedEntry(int i, int n) {
  // Runs from the top down so that an entry is copied before it is overwritten: with i = 3 and n =
  // 5, entry 5 goes to 6, then 4 to 5, then 3 to 4. Entry i keeps its old values until the caller
  // fills it, and the lists need room for n + 1 entries.
  FixedPointListData& f = FixedPointList;
  for (int e = n; e >= i; --e) {
    f.x0i(e + 1) = f.x0i(e);
    f.y0i(e + 1) = f.y0i(e);
    f.xi(e + 1) = f.xi(e);
    f.yi(e + 1) = f.yi(e);
    f.aaai(e + 1) = f.aaai(e);
    f.bbbi(e + 1) = f.bbbi(e);
    f.kki(e + 1) = f.kki(e);
    f.lli(e + 1) = f.lli(e);
    f.nti(e + 1) = f.nti(e);
    f.iregno(e + 1) = f.iregno(e);
    f.indxg(e + 1) = f.indxg(e);
  }
}

// The fixed points of other regions that lie inside a segment split it.
// False after error 322 or a fault of a segment.
bool OverlapPrepass() {
  // After an insertion i stays where it is, so the first part of the split segment is tested again
  // for further points. The second part, now ending at i + 1, comes later.
  MeshGeneratorStateData& s = MeshGeneratorState;
  FixedPointListData& f = FixedPointList;
  NamelistValuesData& v = NamelistValues;
  SegmentGeometryData& g = SegmentGeometry;
  for (int i = 2; i < s.FixedPointCount;) {
    // The first entry of a region starts its outline, so no segment ends there.
    if (f.iregno(i - 1) != f.iregno(i)) {
      ++i;
      continue;
    }
    const int region = f.iregno(i);
    v.IREG = region;
    int capacity = s.FixedPointCount;
    CheckConsecutivePoints(v.NT, g.Xc, g.Yc, v.A, v.B, g.X1, g.Y1, g.X2, g.Y2, v.THETA, v.RADIUS, g.Phi1, g.Phi2,
                           g.Xmin, g.Xmax, g.Ymin, g.Ymax, i, f.x0i, f.y0i, f.xi, f.yi, f.aaai, f.bbbi, f.nti,
                           capacity);
    if (Messages.ErrorNumber > 0) return false;
    const int n = s.FixedPointCount;
    int found = 0;
    for (int m = 1; m <= n && found == 0; ++m)
      if (f.iregno(m) != region && LiesOnSegment(m, i)) found = m;
    if (found == 0) {
      ++i;
      continue;
    }
    // Must precede the shift, which writes to entry n + 1.
    if (MeshGeneratorSizes.maxinput < n + 1) {
      Messages.ErrorNumber = 322;
      CheckBoundaryCapacity();
      return false;
    }
    ++s.OverlapPointCount;
    OpenFixedEntry(i, n);
    // The shift also moved the found point if it lay behind i: with i = 4, a point at 7 is now at
    // 8, while one at 2 has not moved. It cannot be i itself, as its region differs.
    const int from = found > i ? found + 1 : found;
    f.x0i(i) = f.x0i(from);
    f.y0i(i) = f.y0i(from);
    f.xi(i) = f.xi(from);
    f.yi(i) = f.yi(from);
    f.aaai(i) = f.aaai(from);
    f.bbbi(i) = f.bbbi(from);
    // Taking over the node as well makes both regions meet at the same K and L.
    f.kki(i) = f.kki(from);
    f.lli(i) = f.lli(from);
    f.indxg(i) = f.indxg(from);
    // Entry i + 1 is the former entry i, so both parts keep the kind of the segment that was
    // split.
    f.nti(i) = f.nti(i + 1);
    f.iregno(i) = region;
    s.FixedPointCount = n + 1;
  }
  return true;
}

// An earlier region's segment between the same two points: its chain taken
// over (in the other direction when it runs the other way). first is the
// fixed-point entry of the region's first point.
bool ReuseEarlierSegment(int j, int first) {
  // Returns true also after error 329, so the caller has to look at ErrorNumber before it uses the
  // chain. Only entries before first are searched, which are those of earlier regions.
  MeshGeneratorStateData& s = MeshGeneratorState;
  const FixedPointListData& f = FixedPointList;
  const SegmentGeometryData& g = SegmentGeometry;
  const NamelistValuesData& v = NamelistValues;
  BoundaryListsData& b = BoundaryLists;
  const double t = s.PointTolerance;
  const double px = f.x2s(j - 1), py = f.y2s(j - 1), qx = f.x2s(j), qy = f.y2s(j);
  auto near = [t](double a, double c) { return std::fabs(a - c) < t; };
  for (int m = 2; m <= first - 1; ++m) {
    // Hyperbolas are always traced anew, and the first entry of a region has no segment to
    // compare.
    if (f.nti(m) == 3 || f.iregno(m - 1) != f.iregno(m)) continue;
    const bool same = near(f.xi(m), qx) && near(f.yi(m), qy) && near(f.xi(m - 1), px) && near(f.yi(m - 1), py);
    const bool opposite = near(f.xi(m), px) && near(f.yi(m), py) && near(f.xi(m - 1), qx) && near(f.yi(m - 1), qy);
    if (!same && !opposite) continue;
    bool kinds = v.NT == 1 && f.nti(m) == 1;
    // Two arcs of one ellipse can join the same two points, such as the upper and lower halves of
    // a circle. Comparing their bounding boxes tells them apart.
    if (v.NT == 2 && f.nti(m) == 2 && near(f.x0i(m), g.Xc) && near(f.y0i(m), g.Yc) && near(f.aaai(m), v.A) &&
        near(f.bbbi(m), v.B)) {
      const Described d = DescribeFixedEntry(m);
      kinds = near(d.xmin, g.Xmin) && near(d.xmax, g.Xmax) && near(d.ymin, g.Ymin) && near(d.ymax, g.Ymax);
    }
    if (!kinds) continue;
    const int a = f.indxg(m - 1), e = f.indxg(m);
    // A chain the earlier region took over itself has no global entries.
    if (a < 1 || e < a) continue;
    // The chain starts on the region's current last point, which it overwrites, so e - a further
    // entries are enough.
    const int last = s.SegmentStartIndex + (e - a);
    if (last > MeshGeneratorSizes.mxlog) {
      Messages.ErrorNumber = 329;
      ReportInternalArrays();
      return true;
    }
    s.RegionListCount = last;
    for (int q = s.SegmentStartIndex, k = 0; q <= last; ++q, ++k) {
      // Counts down from the far end for a segment that runs the other way: global entries 5 to 8
      // are then read as 8, 7, 6, 5.
      const int from = same ? a + k : e - k;
      b.kr(q) = b.kg(from);
      b.lr(q) = b.lg(from);
      b.xr(q) = b.xg(from);
      b.yr(q) = b.yg(from);
      const int node = NodeIndex(b.kr(q), b.lr(q));
      LogicalMeshPoints.treg(node) = 1;
      LogicalMeshPoints.xxa(node) = b.xr(q);
      LogicalMeshPoints.yya(node) = b.yr(q);
    }
    ListRow();
    return true;
  }
  return false;
}

void SetMarks(int from, int to, const IndexedVector<std::int32_t>& k, const IndexedVector<std::int32_t>& l, int mark) {
  // Expects pairs of lists that hold valid nodes from from to to; an empty range changes nothing.
  for (int q = from; q <= to; ++q) LogicalMeshPoints.treg(NodeIndex(k(q), l(q))) = static_cast<std::int8_t>(mark);
}

void SwapEnds() {
  // The limits of the segment do not depend on its direction and stay. Calling it twice restores
  // the geometry.
  SegmentGeometryData& g = SegmentGeometry;
  std::swap(g.X1, g.X2);
  std::swap(g.Y1, g.Y2);
  std::swap(g.Phi1, g.Phi2);
}

void BothWaysFailed(int j) {
  const FixedPointListData& f = FixedPointList;
  const double conv = ProblemVariables.CONV;
  // Formats one end point with its node and its position in the user's units.
  auto row = [&](int q) {
    return fortran::I(q, 4) + fortran::I(f.k2s(q), 6) + fortran::I(f.l2s(q), 6) + fortran::E(f.x2s(q) / conv, 14, 6) +
           fortran::E(f.y2s(q) / conv, 14, 6);
  };
  RaiseError(360,
             {"Logical path finding failed in both directions for the following points:", "", "",
              "Point    K     L     X             Y", row(j - 1), row(j), "",
              "Two common causes of this error are too coarse a mesh and poor choices for", "line region locations."},
             "Logical path finding has failed along one of the boundary segments.  File OUTTRE.TXT has details about "
             "the location of the problem.  Two common causes of this error are too coarse a mesh and poor choices "
             "for line region locations.");
}

// Traces segment j - 1 .. j both ways and keeps the shorter chain, placed
// and appended to the global list. first is the fixed-point entry of the
// region's first point. False when the stage ends.
bool TraceSegment(int j, int first) {
  // The two traces share kk, ll and the marks, so the order below matters: the forward chain is
  // copied to the region list and its marks are removed before the backward trace starts.
  MeshGeneratorStateData& s = MeshGeneratorState;
  FixedPointListData& f = FixedPointList;
  BoundaryListsData& b = BoundaryLists;
  PathSearchStateData& ps = PathSearchState;
  std::string& row = BoundaryInput.PointRowText;
  s.AssignLookAhead = 1;
  // Forward.
  ps.K1 = f.k2s(j - 1);
  ps.L1 = f.l2s(j - 1);
  ps.K2 = f.k2s(j);
  ps.L2 = f.l2s(j);
  int nf = 0, ff = 0;
  LogicalPath(0, nf, ff);
  // An error ends the stage, whereas a trapped forward path only leaves the decision to the
  // backward trace.
  if (Messages.ErrorNumber > 0) return false;
  if (ff == 1) {
    ListRow();
  } else {
    RowPut(row, 74, Int(nf));
    // The backward trace must find the mesh as the forward trace did, or it would run into the
    // forward chain. Node and position lists of the region keep the result meanwhile.
    SetMarks(1, nf, b.kk, b.ll, 0);
    s.RegionListCount = s.SegmentStartIndex + nf - 1;
    CopyPathToRegion(0, nf);
    if (Messages.ErrorNumber > 0) return false;
  }
  // Backward.
  SwapEnds();
  ps.K1 = f.k2s(j);
  ps.L1 = f.l2s(j);
  ps.K2 = f.k2s(j - 1);
  ps.L2 = f.l2s(j - 1);
  int nb = 0, fb = 0;
  LogicalPath(1, nb, fb);
  // Swapped back before the error test, so that the geometry has its forward direction again on
  // every way out.
  SwapEnds();
  if (Messages.ErrorNumber > 0) return false;
  if (fb == 0) RowPut(row, 80, Int(nb));
  if (fb == 1) ListRow();

  int direction = 0;
  // Replaces the forward chain in the region list, if there is one. The marks of the backward path
  // are still in place, as it was the last to be traced.
  auto takeBackward = [&] {
    direction = 1;
    s.RegionListCount = s.SegmentStartIndex + nb - 1;
    CopyPathToRegion(1, nb);
    return Messages.ErrorNumber <= 0;
  };
  // Clears before it sets: the two paths share at least their end nodes, and the other order would
  // leave those unmarked. kk and ll still hold the backward path here.
  auto keepForward = [&] {
    direction = 0;
    SetMarks(1, nb, b.kk, b.ll, 0);
    SetMarks(s.SegmentStartIndex, s.RegionListCount, b.kr, b.lr, 1);
  };
  // The report of a trapped path has interrupted the table, so its heading is written again before
  // the row.
  auto resumed = [] {
    Listing("");
    Listing("Continue logical path finding:");
    Listing(kRowHeading);
    ListRow();
  };
  if (ff == 0 && fb == 0) {
    ListRow();
    // Equal lengths keep the forward chain: 12 against 12 stays forward, 11 against 12 goes
    // backward.
    if (nb < nf) {
      if (!takeBackward()) return false;
    } else {
      keepForward();
    }
  } else if (ff == 1 && fb == 0) {
    resumed();
    if (!takeBackward()) return false;
  } else if (ff == 0 && fb == 1) {
    resumed();
    keepForward();
  } else {
    BothWaysFailed(j);
    return false;
  }

  // Runs before the chain is appended, because it may change RegionListCount, from which the count
  // below is taken.
  RemoveSuperfluousPoints(direction);
  if (Messages.ErrorNumber > 0) return false;

  // Append, the chain's first node written once.
  const int count = s.RegionListCount - s.SegmentStartIndex + 1;
  // Tested for the full chain, before the shared first point is taken off, so the limit may be
  // reached one point early but not passed.
  if (s.BoundaryPointCount + count > MeshGeneratorSizes.mxlog) {
    Messages.ErrorNumber = 324;
    ReportInternalArrays();
    return false;
  }
  const int start = s.SegmentStartIndex, t = s.BoundaryPointCount;
  // A chain that begins where the global list ends replaces that last point. With 40 points listed
  // and a chain of 5, the new entries are 40 to 44; without a match they are 41 to 45.
  if (t >= 1 && b.kg(t) == b.kr(start) && b.lg(t) == b.lr(start) &&
      std::fabs(b.xg(t) - b.xr(start)) < s.PointTolerance && std::fabs(b.yg(t) - b.yr(start)) < s.PointTolerance)
    --s.BoundaryPointCount;
  // Entry first + j - 2 is point j - 1 and entry first + j - 1 is point j. ReuseEarlierSegment
  // later reads these two indices to find the chain again.
  f.indxg(first + j - 2) = s.BoundaryPointCount + 1;
  for (int q = start; q <= s.RegionListCount; ++q) AppendGlobalPoint(b.kr(q), b.lr(q), b.xr(q), b.yr(q));
  f.indxg(first + j - 1) = s.BoundaryPointCount;
  return true;
}

}  // namespace

// Expects the fixed points grouped by ascending region, and RegionListCount at 1 for the first
// region, as it is reset to 1 after each one. An error ends the work at once, leaving the lists as
// far as they were built.
void FindLogicalPaths() {
  MeshGeneratorStateData& s = MeshGeneratorState;
  ProblemVariablesData& p = ProblemVariables;
  NamelistValuesData& v = NamelistValues;
  FixedPointListData& f = FixedPointList;
  BoundaryListsData& b = BoundaryLists;
  const RegionInputArraysData& ri = RegionInputArrays;
  s.InputPointCount = s.BoundaryPointCount;

  if (!OverlapPrepass()) return;
  // Read after the prepass, as that may have added entries. Points from line crossings and
  // overlaps are subtracted below to get back to the number the user supplied.
  const int total = s.FixedPointCount;
  Listing("Number of user-supplied fixed points      =" +
          fortran::I(total - s.LineCrossingCount - s.OverlapPointCount, 6));
  Listing("Fixed points added at line regions        =" + fortran::I(s.LineCrossingCount, 6));
  Listing("Fixed points added on overlapping regions =" + fortran::I(s.OverlapPointCount, 6));
  Listing("Total number of fixed points              =" + fortran::I(total, 6));
  platform::StatusBar(2, "Finding logical paths... ");
  PollUserEvents(" ");

  // A single cursor for all regions. It never moves back, so entries out of region order would be
  // passed over.
  int next = 1;
  for (int region = 1; region <= p.NREG; ++region) {
    // 1. The region's REG values.
    v.IREG = region;
    v.CUR = ri.curi(region);
    v.DEN = ri.deni(region);
    v.SINEDRV(1) = ri.sinedrvi(1, region);
    v.SINEDRV(2) = ri.sinedrvi(2, region);
    v.MAT = ri.mati(region);
    v.ITRI = ri.itrii(region);
    v.IBOUND = ri.iboundi(region);
    // 2. Its points into the work arrays.
    const int first = next;
    int n = 0;
    while (next <= total && f.iregno(next) == region) {
      const int e = next++;
      ++n;
      f.xz2s(n) = f.x0i(e);
      f.yz2s(n) = f.y0i(e);
      f.x2s(n) = f.xi(e);
      f.y2s(n) = f.yi(e);
      f.a2s(n) = f.aaai(e);
      f.b2s(n) = f.bbbi(e);
      f.k2s(n) = f.kki(e);
      f.l2s(n) = f.lli(e);
      f.nts(n) = f.nti(e);
    }
    s.RegionPointTotal = n;
    // A region without points is skipped completely, without being written.
    if (n == 0) continue;

    // One point needs no path: the node assigned to it earlier is used directly, and no segment is
    // counted.
    if (n == 1) {
      // 3. A single fixed point.
      b.kr(1) = f.k2s(1);
      b.lr(1) = f.l2s(1);
      b.xr(1) = f.x2s(1);
      b.yr(1) = f.y2s(1);
      s.RegionListCount = 1;
      if (!AppendGlobalPoint(b.kr(1), b.lr(1), b.xr(1), b.yr(1))) return;
      f.indxg(first) = s.BoundaryPointCount;
    } else {
      // 4.
      Listing("");
      Listing("Logical path finding for region " + Int(region));
      Listing("(includes extra boundary points at intersections of line");
      Listing("regions plus points from other user-supplied segments)");
      platform::StatusBar(2, "Region " + Int(region));
      PollUserEvents(" ");
      Listing(kRowHeading);
      // Starts at 0 when no drive point is given, so that a first candidate can win. Otherwise it
      // starts above the sum of the extents; with upper extents of zero or more, no end point
      // within them beats it. Once a region has set YDRI, later regions keep that point.
      double drive = IsUnset(p.YDRI) ? 0.0 : std::fabs(s.XMIN) + s.XMAX + std::fabs(s.YMIN) + s.YMAX + 1.0;
      for (int j = 2; j <= n; ++j) {
        DescribeRegionSegment(j);
        if (Messages.ErrorNumber > 0) return;
        const SegmentGeometryData& g = SegmentGeometry;
        // The default drive point: the end point of a material-1 region
        // farthest from the origin in |X| + |Y|, off the axis.
        if (p.KPROB == 1 && v.MAT == 1) {
          const double size = std::fabs(g.X2) + std::fabs(g.Y2);
          if (drive < size && g.Y2 != 0.0) {
            WorkingValues.W(1) = g.X2;
            WorkingValues.W(2) = g.Y2;
            p.XDRI = g.X2 / p.CONV;
            p.YDRI = g.Y2 / p.CONV;
            drive = size;
          }
        }
        std::string& row = BoundaryInput.PointRowText;
        // The row has to be padded to full length here, since the fields after it are written only
        // when their value is set.
        row = fortran::I(j, 6) + fortran::I(v.NT, 4);
        row.resize(kPointRowLength, ' ');
        RowReal(row, 12, g.X2);
        RowReal(row, 24, g.Y2);
        RowReal(row, 36, v.RADIUS);
        RowReal(row, 48, v.A);
        RowReal(row, 60, v.B);
        // The last node of the previous segment is also the first of this one, so the chains
        // overlap by one entry in the region list.
        s.SegmentStartIndex = s.RegionListCount;
        const bool reused = ReuseEarlierSegment(j, first);
        // Separate from the test of the result, because a chain too long for the list is reported
        // as reused together with an error.
        if (Messages.ErrorNumber > 0) return;
        if (!reused && !TraceSegment(j, first)) return;
        // Counted first and tested before the four arrays below are written, so they are never
        // indexed past their capacity.
        if (++p.NSEG > MeshGeneratorSizes.SegmentCapacity) {
          Messages.ErrorNumber = 325;
          ReportInternalArrays();
          return;
        }
        b.k1(p.NSEG) = b.kr(s.SegmentStartIndex);
        b.l1(p.NSEG) = b.lr(s.SegmentStartIndex);
        b.k2(p.NSEG) = b.kr(s.RegionListCount);
        b.l2(p.NSEG) = b.lr(s.RegionListCount);
        if (v.IPDIAG != 0) {
          Listing("    N         K    L        X            Y");
          for (int q = s.SegmentStartIndex; q <= s.RegionListCount; ++q)
            Listing(fortran::I(q, 5) + fortran::I(b.kr(q), 10) + fortran::I(b.lr(q), 5) +
                    fortran::F(b.xr(q) / p.CONV, 13, 7) + fortran::F(b.yr(q) / p.CONV, 13, 7));
        }
      }
      Listing("");
    }
    // 5-7.
    WriteRegion();
    if (Messages.ErrorNumber > 0) return;
    // Marks hold for one region only. Left in place, they would count as taken nodes when the next
    // region is traced.
    std::fill(LogicalMeshPoints.treg.data.begin(), LogicalMeshPoints.treg.data.end(), 0);
    const std::string done =
        n == 1 && s.RegionListCount == 1
            ? "Region " + Int(region) + " done, 1 fixed point."
            : "Region " + Int(region) + " done, " + Int(n) + " fixed points, " + Int(s.RegionListCount) +
                  " total boundary points.";
    Listing(done);
    PollUserEvents(done);
    // 8.
    if (p.NSEG >= s.RegionFirstSegment) {
      Listing("Logical boundary segment end points for region " + Int(region) + ":");
      Listing("Segment   Starting Point    Ending Point");
      Listing("              K     L         K     L");
      for (int seg = s.RegionFirstSegment; seg <= p.NSEG; ++seg)
        Listing(fortran::I(seg, 5) + "    " + fortran::I(b.k1(seg), 6) + fortran::I(b.l1(seg), 6) + "    " +
                fortran::I(b.k2(seg), 6) + fortran::I(b.l2(seg), 6));
    }
    // 9.
    s.RegionFirstSegment = p.NSEG + 1;
    // Back to the state that the next region's first segment expects: its chain then starts at
    // entry 1.
    s.RegionListCount = 1;
  }
  platform::StatusBar(2, std::string(80, ' '));
  PollUserEvents(" ");
}

}  // namespace qz
