/*
 * Gives the points of a boundary segment their final coordinates after its path through the
 * logical mesh has been chosen, and removes points that would coincide. RemoveSuperfluousPoints
 * works on the shared region list between SegmentStartIndex and RegionListCount: it fixes both
 * ends, places the interior points evenly or from stored curve positions, and lets points assigned
 * earlier override them. It then drops repeats and tests the first sharp turn of the path.
 * Boundary points of earlier regions are found by linear search in the kg, lg, xg and yg lists.
 */
#include "mesh/generator/superfluous_points.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/files/units.h"
#include "mesh/generator/boundary_file.h"
#include "mesh/generator/boundary_points.h"
#include "mesh/generator/line_crossings.h"
#include "mesh/generator/logical_points.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/input/namelist_reader.h"

namespace qz {

namespace {

struct Node {
  int k = 0, l = 0;
  bool operator==(const Node&) const = default;
};

// The six neighbours of (k, l) counter-clockwise from the right: right,
// upper right, upper left, left, lower left, lower right.
std::array<Node, 6> Neighbours(const Node& n) {
  // Gives 0 or 1 for negative rows too: l = -1 has remainder -1, which becomes 1. Odd rows lie
  // half a mesh to the right of even rows, so the upper right neighbour of (4, 3) is (5, 4), but
  // that of (4, 2) is (4, 3).
  const int p = ((n.l % 2) + 2) % 2;
  return {{{n.k + 1, n.l}, {n.k + p, n.l + 1}, {n.k + p - 1, n.l + 1}, {n.k - 1, n.l}, {n.k + p - 1, n.l - 1},
           {n.k + p, n.l - 1}}};
}

int Position(const std::array<Node, 6>& ring, const Node& n) {
  for (int i = 0; i < 6; ++i)
    if (ring[static_cast<std::size_t>(i)] == n) return i;
  // The result -1 tells callers that the two points are not adjacent.
  return -1;
}

std::string Text(double user) {
  std::string t = FormatReal(user, 0, 7);
  // The minimum turns "not found" into the full length, so a text of blanks only becomes empty.
  t.erase(0, std::min(t.find_first_not_of(' '), t.size()));
  return t;
}

// Moves region list entries from..last+1 down by one position.
void DropPoint(int at, int last) {
  BoundaryListsData& b = BoundaryLists;
  // The entry at last + 1, the end of the segment, moves down as well. The caller has to lower its
  // own last afterwards.
  for (int q = at; q <= last; ++q) {
    b.kr(q) = b.kr(q + 1);
    b.lr(q) = b.lr(q + 1);
    b.xr(q) = b.xr(q + 1);
    b.yr(q) = b.yr(q + 1);
  }
}

void ReassignmentWarning(int k, int l, double xi, double yi, double x, double y, double d) {
  // Coordinates are held in converted units and divided by CONV, so the user sees them in the
  // units of the input.
  const double conv = ProblemVariables.CONV;
  const std::string kl = IntegerTextTrimmed(k) + "," + IntegerTextTrimmed(l);
  RaiseWarning(145,
               {"An interpolated boundary point is being reassigned to the",
                "previously defined physical coordinates of point K,L = " + kl + ".",
                "Interpolated point: X,Y = " + Text(xi / conv) + "," + Text(yi / conv),
                "Reassigned point:   X,Y = " + Text(x / conv) + "," + Text(y / conv),
                "Distance from line      = " + Text(d / conv),
                "Reversing the order of points in this region may eliminate the",
                "problem.  Meshing this region earlier than other regions will",
                "likely not help.  If you cannot modify the problem geometry to",
                "avoid so many lines meeting at the same point then make the",
                "mesh fine enough in this vicinity to minimize the effect of the", "error."},
               "An interpolated boundary point is being reassigned to the physical coordinates of a previously "
               "defined point.  File OUTTRE.TXT has more details.");
}

void ZeroLengthError(double x1, double y1) {
  const double conv = ProblemVariables.CONV;
  const std::string x = FormatReal(x1 / conv, 1, 7), y = FormatReal(y1 / conv, 1, 7);
  const std::string contact(kSupportContact);
  RaiseError(363,
             {"An error occurred after removing superfluous points from a segment that includes the",
              "end point X,Y =" + x + "," + y + ".  The segment now has zero length.  Try a smaller",
              "mesh spacing in this part of the geometry.  If the problem remains with one-half or",
              "one-quarter the current mesh size, please email the input file to " + contact + "."},
             "An error occurred after removing superfluous points from a segment that includes the end point X,Y =" +
                 x + "," + y + ".  File OUTTRE.TXT has more details." + SupportRequestText());
}

// A node that the input gave (a PO, crossing or overlap point) stays where it is.
bool IsFixedNode(const Node& n) {
  const FixedPointListData& f = FixedPointList;
  for (int e = 1; e <= MeshGeneratorState.FixedPointCount; ++e)
    if (f.kki(e) == n.k && f.lli(e) == n.l) return true;
  return false;
}

bool IsAssigned(const Node& n) {
  const BoundaryListsData& b = BoundaryLists;
  for (int g = 1; g <= MeshGeneratorState.BoundaryPointCount; ++g)
    if (b.kg(g) == n.k && b.lg(g) == n.l) return true;
  return false;
}

// Step 5.5: an earlier occurrence of point i's node moved to a free node
// beside its own neighbours on its path. False when none could be moved.
bool MoveEarlierPoint(const Node& node, int inputPoints) {
  const MeshGeneratorStateData& s = MeshGeneratorState;
  const ProblemVariablesData& p = ProblemVariables;
  const BoundaryListsData& b = BoundaryLists;
  // A fixed node is refused before the search, since moving it would change geometry that the
  // input prescribes.
  if (IsFixedNode(node)) return false;
  // The search starts behind the input points and stops one short of the end, because both the
  // point before j and the one after it are read.
  for (int j = inputPoints + 2; j <= s.BoundaryPointCount - 1; ++j) {
    if (b.kg(j) != node.k || b.lg(j) != node.l) continue;
    const auto before = Neighbours({b.kg(j - 1), b.lg(j - 1)});
    const auto after = Neighbours({b.kg(j + 1), b.lg(j + 1)});
    Node candidate;
    bool found = false;
    // A replacement must touch both neighbours, or the earlier path would break. The search starts
    // at the upper right and takes the right neighbour last. For a path (3, 3), (4, 3), (5, 4) it
    // finds (4, 4); for the straight path (3, 3), (4, 3), (5, 3) no other node touches both ends.
    for (int q = 1; q <= 6 && !found; ++q) {
      const Node& c = before[static_cast<std::size_t>(q % 6)];
      if (c == node || c.k < 1 || c.l < 1 || c.k > p.KMAX || c.l > p.LMAX) continue;
      if (Position(after, c) < 0) continue;
      candidate = c;
      found = true;
    }
    if (!found) continue;
    // If the first suitable node is already taken, the search ends here without trying other
    // candidates or later occurrences.
    if (IsAssigned(candidate)) return false;
    if (UnitOpen(kListingUnit))
      WriteUnitLine(kListingUnit, "Replacing earlier occurrences of K,L = " + IntegerTextTrimmed(node.k) + "," +
                                      IntegerTextTrimmed(node.l) + " with K,L = " + IntegerTextTrimmed(candidate.k) +
                                      "," + IntegerTextTrimmed(candidate.l) + ".");
    RenumberNodeFile(node.k, node.l, candidate.k, candidate.l);
    return true;
  }
  return false;
}

}  // namespace

// The first match in the list decides. If the node has no boundary point yet, x and y keep the
// values they came with.
void AssignedNodeCoordinates(const int& k, const int& l, double& x, double& y) {
  const BoundaryListsData& b = BoundaryLists;
  for (int g = 1; g <= MeshGeneratorState.BoundaryPointCount; ++g)
    if (b.kg(g) == k && b.lg(g) == l) {
      x = b.xg(g);
      y = b.yg(g);
      return;
    }
}

void SnapToSegmentEnds(int& k, int& l, double& x, double& y) {
  const MeshGeneratorStateData& s = MeshGeneratorState;
  const FixedPointListData& f = FixedPointList;
  const double t = s.NodeTolerance;
  const int last = s.RegionPointTotal - 1;
  for (int j = 1; j <= last; ++j) {
    // X with K and Y with L are matched separately, so a point that lines up with a segment end in
    // one direction only still takes that coordinate. With an end at (2, 3), K = 5 and a tolerance
    // of 0.000005, the point (2.000001, 1) becomes x = 2, k = 5 and keeps y and l.
    if (std::fabs(x - f.x2s(j)) < t) {
      x = f.x2s(j);
      k = f.k2s(j);
    }
    if (std::fabs(y - f.y2s(j)) < t) {
      y = f.y2s(j);
      l = f.l2s(j);
    }
  }
  // Runs after the matching because k and l may have changed; a node that is a segment end must
  // have exactly that end's coordinates.
  for (int j = 1; j <= last; ++j)
    if (f.k2s(j) == k && f.l2s(j) == l) {
      x = f.x2s(j);
      y = f.y2s(j);
      return;
    }
}

void RemoveRepeatedPoints(int first, int& last) {
  BoundaryListsData& b = BoundaryLists;
  const double t = MeshGeneratorState.NodeTolerance;
  // The index does not advance after a removal, since the next point has moved into place i and
  // must be compared too. For nodes A, B, B, C at 3 to 6, the second B goes, C moves to 5 and last
  // becomes 5.
  for (int i = first + 1; i <= last;) {
    const bool sameNode = b.kr(i) == b.kr(i - 1) && b.lr(i) == b.lr(i - 1);
    const bool samePlace = std::fabs(b.xr(i) - b.xr(i - 1)) < t && std::fabs(b.yr(i) - b.yr(i - 1)) < t;
    if (!sameNode && !samePlace) {
      ++i;
      continue;
    }
    DropPoint(i, last);
    --last;
  }
}

void RemoveSuperfluousPoints(int selector) {
  MeshGeneratorStateData& s = MeshGeneratorState;
  const ProblemVariablesData& p = ProblemVariables;
  BoundaryListsData& b = BoundaryLists;
  SegmentGeometryData& g = SegmentGeometry;
  const int start = s.SegmentStartIndex;
  // 1.
  b.xr(start) = g.X1;
  b.yr(start) = g.Y1;
  b.xr(s.RegionListCount) = g.X2;
  b.yr(s.RegionListCount) = g.Y2;
  // 2, 3.
  const int m = s.RegionListCount - start;
  // With one step or none there are no interior points, and setting the ends was all that was
  // needed.
  if (m <= 1) return;
  const int first = start + 1;
  int last = s.RegionListCount - 1;
  const int kind = NamelistValues.NT;
  const double h = s.MeshScale;

  if (kind == 2 || kind == 3) {
    // 9. The curve positions of the chain kept.
    for (int i = first; i <= last; ++i) {
      const int k = i - start;
      // Selector 0 reads the curve chain forwards and selector 1 backwards. For m = 4, the
      // interior points k = 1, 2, 3 take entries 2, 3, 4 or 4, 3, 2.
      const int at = selector == 0 ? k + 1 : m + 1 - k;
      b.xr(i) = b.xpnt[selector](at);
      b.yr(i) = b.ypnt[selector](at);
      SnapToAssignedPoint(b.kr(i), b.lr(i), b.xr(i), b.yr(i));
      AssignedNodeCoordinates(b.kr(i), b.lr(i), b.xr(i), b.yr(i));
    }
    RemoveRepeatedPoints(first, last);
    s.RegionListCount = last + 1;
    return;
  }
  if (kind != 1) return;

  // 5. Even spacing, and reassignment to points already placed.
  const double stepX = (g.X2 - g.X1) / m, stepY = (g.Y2 - g.Y1) / m;
  for (int i = first; i <= last; ++i) {
    const int k = i - start;
    const double xi = g.X1 + k * stepX, yi = g.Y1 + k * stepY;
    b.xr(i) = xi;
    b.yr(i) = yi;
    SnapToAssignedPoint(b.kr(i), b.lr(i), b.xr(i), b.yr(i));
    AssignedNodeCoordinates(b.kr(i), b.lr(i), b.xr(i), b.yr(i));
    // A shift of at most a thousandth of the mesh scale in both directions counts as no
    // reassignment.
    if (std::fabs(xi - b.xr(i)) <= 1e-3 * h && std::fabs(yi - b.yr(i)) <= 1e-3 * h) continue;
    double fx = 0.0, fy = 0.0;
    ProjectOntoLine(fx, fy, b.xr(i), b.yr(i), g.X2 - g.X1, g.Y2 - g.Y1, g.X1, g.Y1);
    const double d = std::hypot(b.xr(i) - fx, b.yr(i) - fy);
    // A point that slid along the line still lies on the segment, so only its distance from the
    // line matters here.
    if (d <= 1e-3 * h) continue;
    // When the earlier region can give up the node, this point returns to its even spacing.
    // Otherwise it keeps the earlier coordinates, the segment bends there, and a warning gives the
    // distance.
    if (MoveEarlierPoint({b.kr(i), b.lr(i)}, s.InputPointCount)) {
      if (Messages.ErrorNumber > 0) return;
      b.xr(i) = xi;
      b.yr(i) = yi;
      continue;
    }
    ReassignmentWarning(b.kr(i), b.lr(i), xi, yi, b.xr(i), b.yr(i), d);
  }

  // 6.
  RemoveRepeatedPoints(first, last);

  // 7. The first turn of the path: an elementary triangle must keep its area.
  const double hx = p.DXMIN * p.CONV, hy = p.DYMIN * p.CONV;
  const double amin = 1e-3 * hx * hy;
  // The segment's start point is tested too, with the last point of the path before it as its
  // neighbour. The lower bound 2 keeps i - 1 inside the 1-based list.
  for (int i = std::max(first - 1, 2); i <= last; ++i) {
    const Node here{b.kr(i), b.lr(i)};
    const auto ring = Neighbours(here);
    const int before = Position(ring, {b.kr(i - 1), b.lr(i - 1)});
    const int after = Position(ring, {b.kr(i + 1), b.lr(i + 1)});
    if (before < 0 || after < 0) continue;
    int sense = 0;
    // Neighbours one place apart on the ring form one mesh triangle with this point. The sign
    // follows the direction of travel, so that a triangle with its proper orientation has a
    // positive area; before = 0 and after = 5 give -1. Wider turns and straight runs are skipped.
    if (after == (before + 1) % 6) sense = 1;
    if (after == (before + 5) % 6) sense = -1;
    if (sense == 0) continue;
    const double area = 0.5 * sense *
                        ((b.xr(i - 1) - b.xr(i)) * b.yr(i + 1) + (b.xr(i) - b.xr(i + 1)) * b.yr(i - 1) +
                         (b.xr(i + 1) - b.xr(i - 1)) * b.yr(i));
    // For a mesh of 1 by 1 the limit is 0.001, against 0.5 for an undistorted triangle. The first
    // turn that passes ends the loop, and later turns are not tested.
    if (area > amin) break;
    // A degenerate or turned-over first turn: its middle point goes.
    DropPoint(i, last);
    if (i == first - 1) {
      g.X1 = b.xr(i);
      g.Y1 = b.yr(i);
    }
    s.RegionListCount = last;
    return ZeroLengthError(g.X1, g.Y1);
  }
  // 8.
  s.RegionListCount = last + 1;
}

}  // namespace qz
