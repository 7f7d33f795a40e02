/*
 * Finds the mesh triangle or mesh point that holds the position in PointFields and leaves the
 * result in the shared PointLocation. LocatePoint takes a start from the hint, or from a climb up
 * the rows and a scan along one, then steps to the nearest mesh point and tests the triangles
 * around it. The descent must run before the trials because it also resets and records the centers
 * they fall back on. Points are numbered row by row as L * IMAX + K + 1, and the rows are
 * staggered, so neighbours depend on row parity.
 */
#include "post/point_location.h"

#include <cmath>

#include "common/problem/mesh_arrays.h"
#include "common/problem/numeric_helpers.h"
#include "common/problem/problem_constants.h"
#include "post/field_interpolator.h"

namespace qz {

namespace {

// Coordinates equal within this (cm) count as the same.
constexpr double kCoordinateEpsilon = 2.220446049250313e-16;
// The descent's improvement threshold on single-precision squared distances (cm^2).
constexpr double kDescentThreshold = 1.1920929e-7;

// The range test must come first: callers pass computed neighbour numbers that can lie off the
// mesh, where ngo must not be read.
bool ValidPoint(int point) { return InMesh(point) && MeshPointArrays.ngo(point) != 0; }

double SquaredDistance(int point) {
  double dx = MeshPointArrays.xx(point) - PointFields.X;
  double dy = MeshPointArrays.yy(point) - PointFields.Y;
  return dx * dx + dy * dy;
}

// A triangle U(P) (up = true) or D(P) of a candidate list.
struct Candidate {
  // Left end of the edge from P to P + 1. U(P) is closed by PointAbove(P), D(P) by PointBelow(P).
  int point;
  bool up;
};

// Candidates 1-12 (odd trials) and 13-24 (even trials) around center I.
void FirstCandidates(int I, Candidate (&c)[12]) {
  int A = PointAbove(I);
  int B = PointBelow(I);
  c[0] = {I, true};
  c[1] = {A - 1, false};
  c[2] = {I - 1, true};
  c[3] = {I - 1, false};
  c[4] = {B - 1, true};
  c[5] = {I, false};
  c[6] = {A, false};
  c[7] = {A - 1, true};
  c[8] = {A - 2, false};
  c[9] = {B - 2, true};
  c[10] = {B - 1, false};
  c[11] = {B, true};
}

void SecondCandidates(int I, Candidate (&c)[12]) {
  int A = PointAbove(I);
  int B = PointBelow(I);
  c[0] = {B - 2, false};
  c[1] = {InMesh(B - 2) ? PointBelow(B - 2) : 0, true};
  c[2] = {InMesh(B - 1) ? PointBelow(B - 1) : 0, true};
  c[3] = {B, false};
  c[4] = {A - 2, true};
  c[5] = {InMesh(A - 2) ? PointAbove(A - 2) : 0, false};
  c[6] = {InMesh(A - 1) ? PointAbove(A - 1) : 0, false};
  c[7] = {A, true};
  c[8] = {I - 2, true};
  c[9] = {I - 2, false};
  c[10] = {I + 1, true};
  c[11] = {I + 1, false};
}

// Sub-area against the tolerance: a small negative value counts as 0.
bool Inside(double& area, double tolerance) {
  if (area < tolerance) return false;
  if (area < 0.0) area = 0.0;
  return true;
}

// Tests the triangle; on success fills the result (and moves the end point
// to the nearest vertex unless keepCenter).
bool TestTriangle(const Candidate& c, bool keepCenter, int& endPoint) {
  int P = c.point;
  if (!ValidPoint(P)) return false;
  int region = c.up ? MeshPointArrays.iregup(P) : MeshPointArrays.iregdn(P);
  int material = RegionMaterial(region);
  // A triangle without material is refused even when it contains the point, so a point in void is
  // not found there.
  if (material == 0) return false;
  int Q = P + 1;
  int T = c.up ? PointAbove(P) : PointBelow(P);
  if (!InMesh(Q) || !InMesh(T)) return false;
  const auto& xx = MeshPointArrays.xx;
  const auto& yy = MeshPointArrays.yy;
  double x = PointFields.X;
  double y = PointFields.Y;
  double tolerance = PointLocation.AreaTolerance;
  double aP, aQ, aT;
  if (c.up) {
    // Each sub-area puts the point in place of one corner. The corners run counter-clockwise here
    // and, with T and Q swapped, in the other branch too, so a point inside gives the same sign
    // for all three.
    aP = TriangleArea(x, y, xx(Q), yy(Q), xx(T), yy(T));
    if (!Inside(aP, tolerance)) return false;
    aQ = TriangleArea(xx(P), yy(P), x, y, xx(T), yy(T));
    if (!Inside(aQ, tolerance)) return false;
    aT = TriangleArea(xx(P), yy(P), xx(Q), yy(Q), x, y);
    if (!Inside(aT, tolerance)) return false;
  } else {
    aP = TriangleArea(x, y, xx(T), yy(T), xx(Q), yy(Q));
    if (!Inside(aP, tolerance)) return false;
    aQ = TriangleArea(xx(P), yy(P), xx(T), yy(T), x, y);
    if (!Inside(aQ, tolerance)) return false;
    aT = TriangleArea(xx(P), yy(P), x, y, xx(Q), yy(Q));
    if (!Inside(aT, tolerance)) return false;
  }
  // aQ belongs to the vertex P + 1 (the point took its place).
  PointLocation.Material = material;
  if (!keepCenter) {
    // Strict comparisons settle ties in the order Q, P, T.
    int nearest = Q;
    double best = SquaredDistance(Q);
    if (double d = SquaredDistance(P); d < best) {
      nearest = P;
      best = d;
    }
    if (SquaredDistance(T) < best) nearest = T;
    endPoint = nearest;
  }
  auto& v = PointLocation.Vertex;
  auto& a = PointLocation.SubArea;
  // The corner with the smallest sub-area, the one that counts least at the point, goes third: aP
  // = 1, aQ = 3, aT = 2 stores Q, T, P with 3, 2, 1. The first two are not sorted between
  // themselves.
  if (aP <= aQ && aP <= aT) {
    v(1) = Q, v(2) = T, v(3) = P;
    a(1) = aQ, a(2) = aT, a(3) = aP;
  } else if (aQ <= aT) {
    v(1) = P, v(2) = T, v(3) = Q;
    a(1) = aP, a(2) = aT, a(3) = aQ;
  } else {
    v(1) = Q, v(2) = P, v(3) = T;
    a(1) = aQ, a(2) = aP, a(3) = aT;
  }
  PointLocation.Kind = LocationKind::Triangle;
  return true;
}

// One trial of twelve triangles around the center.
bool RunTrial(int trial, int center, int& endPoint) {
  Candidate candidates[12];
  if (trial % 2 == 1)
    FirstCandidates(center, candidates);
  else
    SecondCandidates(center, candidates);
  for (int j = 0; j < 12; ++j) {
    // In these six triangles the center is a corner and already the nearest point the descent
    // found, so it stays the end point.
    bool keepCenter = trial == 1 && j < 6;
    if (TestTriangle(candidates[j], keepCenter, endPoint)) return true;
  }
  return false;
}

}  // namespace

// Subtracting 1 first keeps the last column in its own row: with IMAX = 10, point 30 is row 2,
// column 9.
int MeshRow(int point) { return (point - 1) / ProblemVariables.IMAX; }
int MeshColumn(int point) { return point - 1 - MeshRow(point) * ProblemVariables.IMAX; }
// Odd rows sit half a step to the right, so this is the upper right neighbour and one less is the
// upper left. With IMAX = 10, point 23 in row 2 has 33 above, while point 33 in row 3 has 44.
int PointAbove(int point) { return point + ProblemVariables.IMAX + MeshRow(point) % 2; }
int PointBelow(int point) { return point - ProblemVariables.IMAX + MeshRow(point) % 2; }
bool InMesh(int point) { return point >= 1 && point <= ProblemVariables.ITOT; }

int RegionMaterial(int region) {
  // A region number outside the table gives 0, which the callers treat as no material.
  const auto& mat = RegionTable.mat;
  if (region < 0 || region > mat.High()) return 0;
  return mat(region);
}

void LocatePoint(int& start, int& point, int& K, int& L, int& status) {
  PointLocationData& loc = PointLocation;
  // 6. The end point with its column and row.
  auto finish = [&](int endPoint, int endStatus) {
    status = endStatus;
    loc.Status = endStatus;
    loc.EndPoint = endPoint;
    point = endPoint;
    K = loc.K = MeshColumn(endPoint);
    L = loc.L = MeshRow(endPoint);
  };
  for (;;) {
    // 1. Start point: the hint, else the row climb and scan.
    int begin = 0;
    status = 0;
    if (ValidPoint(start)) {
      begin = start;
    } else {
      ClimbRowsForStart(begin, status);
      // When no start exists anywhere, point, K and L keep the caller's values; only the status
      // tells of the failure.
      if (status == 2) {
        loc.Status = 2;
        return;
      }
      ScanRowForStart(begin);
    }
    // 2. Descent to the nearest point.
    int I = begin;
    DescendToNearestPoint(I);
    const auto& xx = MeshPointArrays.xx;
    const auto& yy = MeshPointArrays.yy;
    // 3. On a node.
    if (std::fabs(xx(I) - PointFields.X) < kCoordinateEpsilon && std::fabs(yy(I) - PointFields.Y) < kCoordinateEpsilon) {
      const int A = PointAbove(I);
      const int B = PointBelow(I);
      // The six triangles around the node, the second number choosing iregup (1) or iregdn (0).
      // The first one with a material wins, so on an interface this order decides. With none, the
      // status is 2 although the end point is still filled in.
      const int regions[6][2] = {{I, 0}, {I, 1}, {A - 1, 0}, {I - 1, 1}, {I - 1, 0}, {B - 1, 1}};
      loc.Material = 0;
      for (const auto& r : regions) {
        if (!InMesh(r[0])) continue;
        int region = r[1] ? MeshPointArrays.iregup(r[0]) : MeshPointArrays.iregdn(r[0]);
        if (int m = RegionMaterial(region); m != 0) {
          loc.Material = m;
          break;
        }
      }
      loc.Kind = LocationKind::Node;
      loc.Vertex = {};
      loc.SubArea = {};
      loc.Vertex(1) = I;
      finish(I, loc.Material == 0 ? 2 : 0);
      return;
    }
    // 4. Triangle trials around the center, then the fall-back centers.
    loc.NodeValueSwitch = 0;
    int endPoint = I;
    bool found = RunTrial(1, I, endPoint) || RunTrial(2, I, endPoint);
    // A failed search from a hint is repeated once from the row climb. Setting start to 0 changes
    // the caller's variable and also ends the loop, since this branch cannot be taken again.
    if (!found && start > 0) {
      start = 0;
      continue;
    }
    // In a distorted mesh the nearest point need not be near the right triangle, so the last two
    // points the descent left are tried as centers. They are 0, and skipped, if it never moved.
    if (!found && loc.PreviousCenter >= 1) {
      int center = loc.PreviousCenter;
      int earlier = loc.EarlierCenter;
      endPoint = center;
      found = RunTrial(3, center, endPoint) || RunTrial(4, center, endPoint);
      if (!found && earlier >= 1) {
        endPoint = earlier;
        found = RunTrial(5, earlier, endPoint) || RunTrial(6, earlier, endPoint);
      }
    }
    if (!found) {
      status = 2;
      loc.Status = 2;
      return;
    }
    finish(endPoint, 0);
    return;
  }
}

void DescendToNearestPoint(int& point) {
  PointLocationData& loc = PointLocation;
  loc.PreviousCenter = 0;
  loc.EarlierCenter = 0;
  const int IMAX = ProblemVariables.IMAX;
  const int KMAX = ProblemVariables.KMAX;
  const int LMAX = ProblemVariables.LMAX;
  int best = point;
  float bestDistance = static_cast<float>(SquaredDistance(best));
  for (;;) {
    const int center = best;
    const int K = MeshColumn(center);
    const int L = MeshRow(center);
    // Row 0 and column 0 are never visited: the 3 by 3 block around the center is clipped to
    // 1..KMAX and 1..LMAX.
    const int kLow = K - 1 > 1 ? K - 1 : 1;
    const int kHigh = K + 1 < KMAX ? K + 1 : KMAX;
    const int lLow = L - 1 > 1 ? L - 1 : 1;
    const int lHigh = L + 1 < LMAX ? L + 1 : LMAX;
    for (int l = lLow; l <= lHigh; ++l) {
      for (int k = kLow; k <= kHigh; ++k) {
        int j = l * IMAX + k + 1;
        if (j == center || !ValidPoint(j)) continue;
        float d = static_cast<float>(SquaredDistance(j));
        // Each move must gain more than the threshold, so the walk cannot circle among equally
        // distant points and is sure to end.
        if (static_cast<double>(bestDistance) - static_cast<double>(d) > kDescentThreshold) {
          // Moves within one sweep count too: going from c to a and then to b leaves a as
          // PreviousCenter and c as EarlierCenter.
          loc.EarlierCenter = loc.PreviousCenter;
          loc.PreviousCenter = best;
          best = j;
          bestDistance = d;
        }
      }
    }
    if (best == center) break;
  }
  point = best;
}

void ClimbRowsForStart(int& point, int& status) {
  const int IMAX = ProblemVariables.IMAX;
  const int ITOT = ProblemVariables.ITOT;
  // Column 1 of row 1. The loop adds IMAX before its first test, so the climb looks at row 2 first
  // and keeps its column from row to row.
  int j = IMAX + 2;
  status = 0;
  for (int step = 1; step <= ProblemVariables.LMAX - 2; ++step) {
    j += IMAX;
    if (!ValidPoint(j)) {
      // Restarts at column 1 of this row and takes the next valid point, which may lie in a later
      // row. Running past ITOT means there is none.
      j = MeshRow(j) * IMAX + 2;
      while (!ValidPoint(j)) {
        ++j;
        if (j > ITOT) {
          status = 2;
          point = 0;
          return;
        }
      }
    }
    // Stops at the first point level with or above the target; if none is, the last point reached
    // serves as start.
    if (MeshPointArrays.yy(j) >= PointFields.Y) break;
  }
  point = j;
}

void ScanRowForStart(int& point) {
  const int IMAX = ProblemVariables.IMAX;
  const int L = MeshRow(point);
  const int first = L * IMAX + 2;
  int current = point;
  if (InMesh(first) && MeshPointArrays.ngo(first) > 0) current = first;
  const double X = PointFields.X;
  for (int k = 2; k <= ProblemVariables.KMAX; ++k) {
    const int j = L * IMAX + k + 1;
    if (!InMesh(j)) break;
    // The rows below and above are looked at as well, so the scan can go on where this row has no
    // usable point.
    const int candidates[3] = {j, PointBelow(j), PointAbove(j)};
    for (int c : candidates) {
      if (!InMesh(c) || MeshPointArrays.ngo(c) <= 0) continue;
      double x = MeshPointArrays.xx(c);
      if (x < X - kCoordinateEpsilon) {
        current = c;
      } else if (std::fabs(x - X) <= kCoordinateEpsilon) {
        point = c;
        return;
      } else {
        // The point just left of X is preferred if it is at most one column back. After a gap it
        // is too far away: at k = 7 a current point in column 3 is less than 6, so c is taken.
        point = MeshColumn(current) >= k - 1 ? current : c;
        return;
      }
    }
  }
  // No usable point reached X, so the last one to its left is the start.
  point = current;
}

}  // namespace qz
