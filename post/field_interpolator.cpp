/*
 * Computes the fields at one point of a solved triangular mesh. InterpolateFields locates the
 * point, picks a center in the same material, gathers up to 19 mesh points around it in the global
 * FitNeighbourhood, adds boundary lines and static sources, and calls the fit for the problem's
 * kind and geometry. The position comes in and the results go out through PointFields, where
 * FieldsFound tells whether the fit was reached. Later steps read what earlier ones left in the
 * globals, so their order matters and two calls must not overlap.
 */
#include "post/field_interpolator.h"

#include <algorithm>
#include <cmath>

#include "common/problem/material_tables.h"
#include "common/problem/mesh_arrays.h"
#include "common/problem/numeric_helpers.h"
#include "common/problem/problem_constants.h"
#include "common/run/settings.h"
#include "post/field_fits.h"
#include "post/point_location.h"

namespace qz {

namespace {

// Must equal the defaults of xF, xE, yF and yE in FitNeighbourhoodData, or a reset neighbourhood
// would differ from a new one.
constexpr double kUnsetPosition = -1e99;

// Offsets (row dL, column c) of the candidate rings around a center in a row
// of parity p, row by row from below, left to right.
struct RingOffset {
  int dL;
  int c;
  int pc;  // the column offset's share of p (0 or 1)
};
// InterpolateFields cuts this table by entry number: 1-2 and 7-11 lie below the center, 3-4 and
// 12-13 in its row, 5-6 and 14-18 above it. Reordering the entries would break those cuts.
constexpr RingOffset kInnerRings[18] = {
    // ring 1, entries 1-6
    {-1, -1, 1}, {-1, 0, 1}, {0, -1, 0}, {0, 1, 0}, {1, -1, 1}, {1, 0, 1},
    // ring 2, entries 7-18
    {-2, -1, 0}, {-2, 0, 0}, {-2, 1, 0}, {-1, -2, 1}, {-1, 1, 1}, {0, -2, 0}, {0, 2, 0}, {1, -2, 1}, {1, 1, 1},
    {2, -1, 0}, {2, 0, 0}, {2, 1, 0}};
constexpr RingOffset kThirdRing[18] = {{-3, -2, 1}, {-3, -1, 1}, {-3, 0, 1}, {-3, 1, 1}, {-2, -2, 0}, {-2, 2, 0},
                                       {-1, -3, 1}, {-1, 2, 1},  {0, -3, 0},  {0, 3, 0},  {1, -3, 1},  {1, 2, 1},
                                       {2, -2, 0},  {2, 2, 0},   {3, -2, 1},  {3, -1, 1}, {3, 0, 1},   {3, 1, 1}};

// Alternate rows are shifted, so the column offset to a row an odd distance away depends on the
// parity of the center's row. With IMAX 10 and center 45, the entry {-1, -1, 1} gives 45 - 10 - 1
// = 34 for p = 0 and 35 for p = 1.
int RingIndex(int center, int p, const RingOffset& o) {
  return center + o.dL * ProblemVariables.IMAX + o.c + o.pc * p;
}

// InMesh is tested first so that ngo is not indexed with a point off the mesh, which ring offsets
// can produce.
bool ValidPoint(int point) { return InMesh(point) && MeshPointArrays.ngo(point) != 0; }

// Appends a point to the neighbourhood with its six neighbours.
void Append(int point) {
  FitNeighbourhoodData& nb = FitNeighbourhood;
  // There is no room check: n must be below 19 on entry. The center and the 18 points of rings 1
  // and 2 just fit, and the ring 3 loop tests n itself.
  const int i = ++nb.n;
  nb.point(i) = point;
  nb.x(i) = MeshPointArrays.xx(point);
  nb.y(i) = MeshPointArrays.yy(point);
  SixNeighbours(point, nb.validNeighbours(i), nb.neighbours(i));
}

// Accepted into the neighbourhood: valid and touching the material.
bool TouchesMaterial(int point, int material) {
  if (!ValidPoint(point)) return false;
  int count = 0;
  CountMaterialTriangles(point, count, material);
  return count >= 1;
}

int ValidNeighbourCount(int point) {
  IndexedArray<int, 1, 6> list;
  int count = 0;
  SixNeighbours(point, count, list);
  return count;
}

// The six triangles around I in the interpolator's order, as (owner, up).
void SixTriangles(int I, int (&owner)[6], bool (&up)[6]) {
  const int A = PointAbove(I);
  const int B = PointBelow(I);
  // An up triangle has the corners P, P + 1 and the point above P; a down triangle has the point
  // below P instead. The order matters to FirstSourceTriangle, which stops at the first match.
  owner[0] = I, up[0] = true;
  owner[1] = A - 1, up[1] = false;
  owner[2] = I - 1, up[2] = true;
  owner[3] = I - 1, up[3] = false;
  owner[4] = B - 1, up[4] = true;
  owner[5] = I, up[5] = false;
}

int TriangleRegion(int owner, bool up) {
  if (!InMesh(owner)) return 0;
  return up ? MeshPointArrays.iregup(owner) : MeshPointArrays.iregdn(owner);
}

double RegionDensity(int region) {
  const auto& den = RegionTable.den;
  if (region < 0 || region > den.High()) return 0.0;
  return den(region);
}

int SourceRegionOf(int point) {
  const auto& kfilt = MeshPointArrays.kfilt;
  if (!InMesh(point) || point > kfilt.High()) return 0;
  return kfilt(point);
}

// The first non-zero source density among the six triangles around I, and
// that triangle's area; false when all are 0.
bool FirstSourceTriangle(int I, double& density, double& area) {
  int owner[6];
  bool up[6];
  SixTriangles(I, owner, up);
  for (int t = 0; t < 6; ++t) {
    const int region = TriangleRegion(owner[t], up[t]);
    const double d = RegionDensity(region);
    // Densities are not averaged: a point between two sources takes the one that comes first in
    // the order of SixTriangles. When none is found, density and area are left untouched, so
    // callers preset them.
    if (d == 0.0) continue;
    density = d;
    const int P = owner[t];
    const int T = up[t] ? PointAbove(P) : PointBelow(P);
    // Stays 0 if a corner is off the mesh, although the function still returns true with the
    // density.
    area = 0.0;
    if (InMesh(P + 1) && InMesh(T)) {
      const auto& xx = MeshPointArrays.xx;
      const auto& yy = MeshPointArrays.yy;
      area = std::fabs(TriangleArea(xx(P), yy(P), xx(P + 1), yy(P + 1), xx(T), yy(T)));
    }
    return true;
  }
  return false;
}

// Lines of symmetry or of the boundary through the neighbourhood.
void DetectLines(FieldProblemKind kind) {
  FitNeighbourhoodData& nb = FitNeighbourhood;
  const auto& xx = MeshPointArrays.xx;
  const auto& yy = MeshPointArrays.yy;
  const auto& kscat = MeshPointArrays.kscat;
  const auto& avector = MeshPointArrays.avector;
  bool xLine = false;
  bool yLine = false;
  for (int i = 1; i <= nb.n - 1; ++i) {
    const int P = nb.point(i);
    const int cP = nb.validNeighbours(i);
    // A free point with all six neighbours valid is interior and cannot mark a line.
    if (kscat(P) == 0 && cP >= 6) continue;
    for (int q = 1; q <= 6; ++q) {
      const int Q = nb.neighbours(i)(q);
      if (!ValidPoint(Q)) continue;
      // The coordinates must match exactly, and the first pair that qualifies settles the x line;
      // later pairs are ignored.
      if (!xLine && xx(Q) == xx(P)) {
        // An RF pair of fixed points with a non-zero field gives no x line at all, because the
        // edge test below is the alternative to this outer condition and is not tried for it.
        if (kscat(Q) == 1 && kscat(P) == 1) {
          // RF: a fixed line only where the field vanishes.
          if (kind != FieldProblemKind::Rf || (avector(Q) == 0.0 && avector(P) == 0.0)) {
            xLine = true;
            nb.fixedXLine = 1;
            nb.xF = xx(P);
            nb.fixedXValue = avector(P);
            nb.xLineColumn = MeshColumn(P);
          }
        } else if (cP < 6 && ValidNeighbourCount(Q) < 6) {
          xLine = true;
          nb.edgeXLine = 1;
          nb.xE = xx(P);
          nb.xLineColumn = MeshColumn(P);
        }
      }
      if (!yLine && yy(Q) == yy(P)) {
        if (kscat(Q) == 1 && kscat(P) == 1) {
          yLine = true;
          nb.fixedYLine = 1;
          nb.yF = yy(P);
          nb.fixedYValue = avector(P);
          nb.yLineRow = MeshRow(P);
        } else if (cP < 6 && ValidNeighbourCount(Q) < 6) {
          yLine = true;
          nb.edgeYLine = 1;
          nb.yE = yy(P);
          nb.yLineRow = MeshRow(P);
        }
      }
    }
  }
}

// Drops lines that the other listed points do not confirm.
void ValidateLines(int count1) {
  FitNeighbourhoodData& nb = FitNeighbourhood;
  const WorkingValuesData& wv = WorkingValues;
  const double tx = 1e-4 * wv.MeshSpacingX();
  const double ty = 1e-4 * wv.MeshSpacingY();
  // With no points beyond ring 1 in the list, one incomplete point off the line is enough to drop
  // it (2 > 1); with more points it takes two.
  const int weight = nb.n <= count1 ? 2 : 1;
  auto hasX = [&] { return nb.fixedXLine != 0 || nb.edgeXLine != 0; };
  auto hasY = [&] { return nb.fixedYLine != 0 || nb.edgeYLine != 0; };
  auto dropX = [&] { nb.fixedXLine = nb.edgeXLine = 0; };
  auto dropY = [&] { nb.fixedYLine = nb.edgeYLine = 0; };
  // Skipped when a y line exists too: at a corner, points on the other line also lack neighbours
  // and would count against this one.
  if (hasX() && !hasY()) {
    const double lineX = nb.fixedXLine ? nb.xF : nb.xE;
    int off = 0;
    for (int i = 1; i <= nb.n; ++i)
      if (nb.validNeighbours(i) < 6 && std::fabs(nb.x(i) - lineX) > tx) off += weight;
    // A line on the border of the mesh box survives this test however many points lie off it.
    if (off > 1 && lineX != wv.MeshXMin() && lineX != wv.MeshXMax()) dropX();
  }
  if (hasY() && !hasX()) {
    const double lineY = nb.fixedYLine ? nb.yF : nb.yE;
    int off = 0;
    for (int i = 1; i <= nb.n; ++i)
      if (nb.validNeighbours(i) < 6 && std::fabs(nb.y(i) - lineY) > ty) off += weight;
    if (off > 1 && lineY != wv.MeshYMin() && lineY != wv.MeshYMax()) dropY();
  }
  // Every listed point in the line's mesh column must itself lack a neighbour and lie on the line;
  // a single exception drops it. Only the flags are cleared, so test those and not the positions.
  if (hasX()) {
    const double lineX = nb.fixedXLine ? nb.xF : nb.xE;
    for (int i = 1; i <= nb.n; ++i) {
      if (MeshColumn(nb.point(i)) != nb.xLineColumn) continue;
      if (nb.validNeighbours(i) >= 6 || std::fabs(nb.x(i) - lineX) > tx) {
        dropX();
        break;
      }
    }
  }
  if (hasY()) {
    const double lineY = nb.fixedYLine ? nb.yF : nb.yE;
    for (int i = 1; i <= nb.n; ++i) {
      if (MeshRow(nb.point(i)) != nb.yLineRow) continue;
      if (nb.validNeighbours(i) >= 6 || std::fabs(nb.y(i) - lineY) > ty) {
        dropY();
        break;
      }
    }
  }
}

// Numbers of distinct x and y values among the listed points.
void CountDistinctCoordinates() {
  FitNeighbourhoodData& nb = FitNeighbourhood;
  // Each unmarked value absorbs the later ones within the tolerance of itself, without chaining,
  // so list order can matter. With tolerance 0.1, the values 0, 0.08, 0.16 count as 2, but 0.08,
  // 0, 0.16 count as 1.
  auto distinct = [&](const IndexedArray<double, 1, kMaxFitPoints>& c, double tolerance) {
    bool marked[kMaxFitPoints + 1] = {};
    int count = 0;
    for (int i = 1; i <= nb.n; ++i) {
      if (marked[i]) continue;
      ++count;
      for (int j = i + 1; j <= nb.n; ++j)
        if (!marked[j] && std::fabs(c(j) - c(i)) < tolerance) marked[j] = true;
    }
    return count;
  };
  nb.nx = distinct(nb.x, 0.1 * WorkingValues.MeshSpacingX());
  nb.ny = distinct(nb.y, 0.1 * WorkingValues.MeshSpacingY());
}

void ResetNeighbourhood() {
  FitNeighbourhoodData& nb = FitNeighbourhood;
  // The per-point arrays keep their old contents: entries beyond n are stale, and S is refilled
  // only when sourceFlag is set.
  nb.n = 0;
  nb.nx = nb.ny = 0;
  nb.fixedXLine = nb.edgeXLine = nb.fixedYLine = nb.edgeYLine = 0;
  nb.xF = nb.xE = nb.yF = nb.yE = kUnsetPosition;
  nb.fixedXValue = nb.fixedYValue = 0.0;
  nb.xLineColumn = nb.yLineRow = 0;
  nb.F = 0.0;
  nb.sourceFlag = 0;
  nb.pointInSource = 0;
  nb.pointSourceValue = 0.0;
}

}  // namespace

FieldProblemKind CurrentFieldProblemKind() {
  if (ProblemVariables.KPROB != 0) return FieldProblemKind::Rf;
  return ProblemVariables.XJFACT == 0.0 ? FieldProblemKind::Electrostatic : FieldProblemKind::Magnetostatic;
}

void CountMaterialTriangles(int point, int& count, int material) {
  count = 0;
  if (!ValidPoint(point)) return;
  int owner[6];
  bool up[6];
  SixTriangles(point, owner, up);
  for (int t = 0; t < 6; ++t)
    if (RegionMaterial(TriangleRegion(owner[t], up[t])) == material) ++count;
}

void SixNeighbours(int point, int& count, IndexedArray<int, 1, 6>& list) {
  const int A = PointAbove(point);
  const int B = PointBelow(point);
  // All six indices are stored, valid or not, and count only says how many are valid. Callers must
  // check each entry before using it.
  list(1) = point + 1;
  list(2) = A;
  list(3) = A - 1;
  list(4) = point - 1;
  list(5) = B - 1;
  list(6) = B;
  count = 0;
  for (int j = 1; j <= 6; ++j)
    if (InMesh(list(j)) && MeshPointArrays.ngo(list(j)) > 0) ++count;
}

void SortByDistance(IndexedArray<double, 1, 18>& keys, IndexedArray<int, 1, 18>& list, int n) {
  // Selection sort, ascending, that moves keys and list together. Because of <=, the last of
  // several equal keys is taken first: keys 2, 1, 1 with list a, b, c end as c, b, a. This decides
  // which of two equally distant points gets the last free place.
  for (int i = 1; i <= n - 1; ++i) {
    int best = i;
    for (int j = i + 1; j <= n; ++j)
      if (keys(j) <= keys(best)) best = j;
    if (best != i) {
      SwapReals(keys(i), keys(best));
      SwapIntegers(list(i), list(best));
    }
  }
}

void InterpolateFields(const int& hint) {
  PointFieldsData& pf = PointFields;
  FitNeighbourhoodData& nb = FitNeighbourhood;
  FieldFitData& fit = FieldFit;
  const WorkingValuesData& wv = WorkingValues;
  const ProblemVariablesData& pv = ProblemVariables;

  // 1. A clean slate.
  pf.FieldsFound = 0;
  pf.LocatedPoint = 0;
  fit.a.Fill(0.0);
  fit.saved.Fill(0.0);
  fit.RelativeResidualSum = 0.0;
  fit.RelativeResidualVariance = 0.0;
  ResetNeighbourhood();
  const double spacing = std::min(wv.MeshSpacingX(), wv.MeshSpacingY());
  // Scales with the mesh, as areas do: a spacing of 0.1 gives -1e-10. It has to be set before
  // LocatePoint runs.
  PointLocation.AreaTolerance = -spacing * spacing * 1e-8;

  // 2. Problem kind: its results cleared, the third-ring and node-value switches.
  const FieldProblemKind kind = CurrentFieldProblemKind();
  const bool rz = pv.ICYLIN == 1;
  bool thirdRing = false;
  int nodeSwitch = 0;
  switch (kind) {
    case FieldProblemKind::Rf:
      pf.H = pf.H2 = pf.Ez = pf.Ez2 = pf.Er = pf.Er2 = pf.Ex = pf.Ex2 = pf.Ey = pf.Ey2 = 0.0;
      thirdRing = !rz && RunSettings.THIRDNN_RF_XY != 0;
      nodeSwitch = RunSettings.INTERPOLATENODEH == 0;
      break;
    case FieldProblemKind::Electrostatic:
      pf.V = pf.EAlongX = pf.EAlongY = 0.0;
      thirdRing = (rz ? RunSettings.THIRDNN_ELECTRIC_RZ : RunSettings.THIRDNN_ELECTRIC_XY) != 0;
      nodeSwitch = RunSettings.INTERPOLATENODEV == 0;
      break;
    case FieldProblemKind::Magnetostatic:
      pf.A = pf.BAlongX = pf.BAlongY = 0.0;
      thirdRing = (rz ? RunSettings.THIRDNN_MAGNETIC_RZ : RunSettings.THIRDNN_MAGNETIC_XY) != 0;
      nodeSwitch = RunSettings.INTERPOLATENODEA == 0;
      break;
  }
  // TriangleRegion returns region 0 for triangles off the mesh. Material 0 keeps them out of the
  // counts for a real material, so this must come before the first count.
  if (RegionTable.mat.High() >= 0) RegionTable.mat(0) = 0;
  // NaN compares false with every limit, so the box test below would let it through.
  if (!std::isfinite(pf.X) || !std::isfinite(pf.Y)) return;

  // 3. Outside the mesh box: a point within 1e-8 of the spacing is moved onto it.
  const double tx = 1e-8 * wv.MeshSpacingX();
  const double ty = 1e-8 * wv.MeshSpacingY();
  if (pf.Y < wv.MeshYMin() - ty || pf.Y > wv.MeshYMax() + ty || pf.X < wv.MeshXMin() - tx ||
      pf.X > wv.MeshXMax() + tx)
    return;
  // The moved position is written back to PointFields, so the location and the fit see the same
  // point. The inner max keeps the bounds in order, as std::clamp requires.
  pf.X = std::clamp(pf.X, wv.MeshXMin(), std::max(wv.MeshXMin(), wv.MeshXMax()));
  pf.Y = std::clamp(pf.Y, wv.MeshYMin(), std::max(wv.MeshYMin(), wv.MeshYMax()));

  // 4. Location.
  int start = hint;
  int located = 0, K = 0, L = 0, status = 0;
  PointLocation.NodeValueSwitch = nodeSwitch;
  LocatePoint(start, located, K, L, status);
  if (status == 2 || !ValidPoint(located)) return;
  int m = PointLocation.Material;
  if (m == 0) return;
  if (kind == FieldProblemKind::Rf) {
    const auto& reps = MaterialSolverArrays.reps;
    if (m < 0 || m > reps.High()) return;  // no permittivity known: as void
  }
  // The located point is reported here, but FieldsFound stays 0 and the results keep their cleared
  // zeros.
  if (kind == FieldProblemKind::Magnetostatic && m == 2 && pv.MODE == -2) {
    pf.LocatedPoint = located;
    return;
  }
  pf.LocatedPoint = located;
  pf.FieldsFound = 1;

  // 5. The center: the point (or a neighbour) with the most triangles of the material.
  int center = located;
  int best = 0;
  CountMaterialTriangles(located, best, m);
  // A center with six triangles of the material has a full first ring on its own side of an
  // interface. Only a strictly higher count replaces the current choice: if the located point has
  // 3 and its candidates 4, 4, 6, the first 4 is taken, the second is ignored and the 6 ends the
  // search.
  if (best < 6) {
    IndexedArray<int, 1, 6> candidates{};
    int candidateCount = 0;
    if (PointLocation.Kind == LocationKind::Triangle) {
      for (int j = 1; j <= 3; ++j) candidates(j) = PointLocation.Vertex(j);
      candidateCount = 3;
    } else {
      int valid = 0;
      SixNeighbours(located, valid, candidates);
      candidateCount = 6;
    }
    for (int j = 1; j <= candidateCount; ++j) {
      const int c = candidates(j);
      if (!ValidPoint(c)) continue;
      int count = 0;
      CountMaterialTriangles(c, count, m);
      if (count > best) {
        best = count;
        center = c;
      }
      if (best >= 6) break;
    }
  }
  // Appended before the rings because entry 1 must be the center.
  Append(center);
  const bool isStatic = kind != FieldProblemKind::Rf;
  if (isStatic) {
    if (PointLocation.Kind == LocationKind::Node) {
      if (const int region = SourceRegionOf(located); region > 0) {
        nb.pointInSource = 1;
        // From here on the rings are gathered in the source's material, while the center was
        // chosen with the material found by LocatePoint.
        m = RegionMaterial(region);
      }
    } else if (SourceRegionOf(PointLocation.Vertex(1)) > 0 && SourceRegionOf(PointLocation.Vertex(2)) > 0 &&
               SourceRegionOf(PointLocation.Vertex(3)) > 0) {
      nb.pointInSource = 1;
    }
  }

  // 6. Rings 1 and 2, cut at the bottom and top rows of the mesh.
  const int IMAX = pv.IMAX;
  const int p = MeshRow(center) % 2;
  int ring1First = 1, ring1Last = 6, ring2First = 7, ring2Last = 18;
  if (center <= 2 * IMAX) {
    ring1First = 3, ring2First = 12;
  } else if (center >= pv.LMAX * IMAX) {
    ring1Last = 4, ring2Last = 13;
  }
  for (int e = ring1First; e <= ring1Last; ++e) {
    const int P = RingIndex(center, p, kInnerRings[e - 1]);
    if (TouchesMaterial(P, m)) Append(P);
  }
  // The center plus the accepted ring 1 points; ValidateLines compares it with n to see whether
  // outer points were added.
  const int count1 = nb.n;
  for (int e = ring2First; e <= ring2Last; ++e) {
    const int P = RingIndex(center, p, kInnerRings[e - 1]);
    if (TouchesMaterial(P, m)) Append(P);
  }

  // 7. Ring 3, nearest first, up to 19 points.
  if (thirdRing && nb.n < kMaxFitPoints) {
    IndexedArray<double, 1, 18> keys;
    IndexedArray<int, 1, 18> list;
    // Leaves out the lowest and highest mesh rows, where three rows up or down could leave the
    // mesh. Unusable entries stay in the list with key 1e20 and sort last, hence the second check
    // when appending.
    auto usable = [&](int P) { return P > 2 * IMAX && P < pv.LMAX * IMAX && ValidPoint(P); };
    for (int e = 1; e <= 18; ++e) {
      const int P = RingIndex(center, p, kThirdRing[e - 1]);
      list(e) = P;
      if (usable(P)) {
        // Distances are measured from the requested point, not from the center.
        const double dx = MeshPointArrays.xx(P) - pf.X;
        const double dy = MeshPointArrays.yy(P) - pf.Y;
        keys(e) = dx * dx + dy * dy;
      } else {
        keys(e) = 1e20;
      }
    }
    SortByDistance(keys, list, 18);
    for (int e = 1; e <= 18 && nb.n < kMaxFitPoints; ++e)
      if (usable(list(e)) && TouchesMaterial(list(e), m)) Append(list(e));
  }

  // 8-9. Lines through the neighbourhood, kept only where confirmed.
  DetectLines(kind);
  ValidateLines(count1);

  // 10. Static sources: a density per listed point and a value at the point.
  if (isStatic) {
    bool anySource = nb.pointInSource != 0;
    for (int i = 1; i <= nb.n && !anySource; ++i) anySource = SourceRegionOf(nb.point(i)) > 0;
    if (anySource) {
      const double factor = kind == FieldProblemKind::Electrostatic ? 1.0 : pv.XJFACT;
      nb.sourceFlag = 1;
      for (int i = 1; i <= nb.n; ++i) {
        double density = 0.0, area = 0.0;
        nb.S(i) = FirstSourceTriangle(nb.point(i), density, area) ? density * factor : 0.0;
      }
      if (nb.pointInSource) {
        // The density around the center; the area of the containing triangle,
        // or on a node that of the node's first triangle with a source.
        double density = 0.0, area = 0.0;
        // The density is taken around the center, but the area belongs to the located point.
        // Density 2, factor 1 and sub-areas 0.1, 0.2 and 0.2 give 2 * 0.5 = 1.
        if (FirstSourceTriangle(center, density, area)) {
          if (PointLocation.Kind == LocationKind::Triangle) {
            area = PointLocation.SubArea(1) + PointLocation.SubArea(2) + PointLocation.SubArea(3);
          } else {
            double nodeDensity = 0.0;
            if (!FirstSourceTriangle(located, nodeDensity, area)) area = 0.0;
          }
          nb.pointSourceValue = density * factor * area;
        }
      }
    }
  }

  // 11. Distinct coordinates.
  CountDistinctCoordinates();

  // 12. The fit.
  if (kind == FieldProblemKind::Rf) nb.F = MaterialSolverArrays.reps(m) / pv.XK0;
  if (!rz)
    FitXy();
  else if (kind == FieldProblemKind::Rf)
    FitRfRz();
  else if (kind == FieldProblemKind::Electrostatic)
    FitElectricRz();
  else
    FitMagneticRz();

  // 13. The node's own value, and the two sets of names made equal.
  if (PointLocation.NodeValueSwitch != 0) {
    // Only the function value is replaced; the derivatives remain those of the fit.
    const double value = MeshPointArrays.avector(located);
    switch (kind) {
      case FieldProblemKind::Rf:
        pf.H = value;
        pf.H2 = 0.0;
        break;
      case FieldProblemKind::Electrostatic:
        pf.V = value;
        break;
      case FieldProblemKind::Magnetostatic:
        // r-z: avector holds r A, which vanishes like r^2 on the axis.
        pf.A = !rz ? value : (pf.X == 0.0 ? 0.0 : value / pf.X);
        break;
    }
  }
  // The pair belonging to the geometry is the source and the other is overwritten, so callers may
  // read either set of names.
  if (rz) {
    pf.Ex = pf.Ez, pf.Ex2 = pf.Ez2;
    pf.Ey = pf.Er, pf.Ey2 = pf.Er2;
  } else {
    pf.Ez = pf.Ex, pf.Ez2 = pf.Ex2;
    pf.Er = pf.Ey, pf.Er2 = pf.Ey2;
  }
}

}  // namespace qz
