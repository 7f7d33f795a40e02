// Regions laid on the logical mesh: the fill of closed outlines of every
// step kind against a point-in-polygon reference, the boundary list, the
// coordinates of listed and passed nodes, and line-source loads.
#include <gtest/gtest.h>

#include <numbers>

#include "tests/mesh/completion/mesh_completion_support.h"

namespace qz::testing {
namespace {

using RegionWalk = MeshCompletionTest;

// The staggered logical position of a node: odd rows half a spacing right.
double U(int k, int l) { return k + 0.5 * (l % 2); }
Tape36Point Staggered(int k, int l) { return {k, l, 0.5 * (U(k, l) - 1.0), LatticeY(l)}; }

Tape36Region Outline(const std::vector<std::pair<int, int>>& nodes, bool clockwise) {
  Tape36Region r;
  r.ibound = 0;
  for (auto [k, l] : nodes) r.points.push_back(Staggered(k, l));
  if (clockwise) std::reverse(r.points.begin(), r.points.end());
  return r;
}

// The outline as walked: a step along a column zigzags through every row;
// rows and diagonals are straight in (u, v).
std::vector<Tape36Point> Walked(const std::vector<Tape36Point>& listed) {
  std::vector<Tape36Point> walked = {listed.front()};
  for (std::size_t i = 1; i < listed.size(); ++i) {
    const Tape36Point& a = listed[i - 1];
    const Tape36Point& b = listed[i];
    if (a.k == b.k)
      for (int l = a.l + (b.l > a.l ? 1 : -1); l != b.l; l += b.l > a.l ? 1 : -1) walked.push_back({a.k, l, 0, 0});
    walked.push_back(b);
  }
  return walked;
}

bool Inside(const std::vector<Tape36Point>& polygon, double u, double v) {
  bool inside = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const double ui = U(polygon[i].k, polygon[i].l), vi = polygon[i].l;
    const double uj = U(polygon[j].k, polygon[j].l), vj = polygon[j].l;
    if ((vi > v) != (vj > v) && u < (uj - ui) * (v - vi) / (vj - vi) + ui) inside = !inside;
  }
  return inside;
}

// The triangles whose centroids lie inside the outline, as (node, 1 lower /
// 2 upper).
std::vector<std::pair<int, int>> ReferenceFill(const std::vector<Tape36Point>& polygon) {
  std::vector<std::pair<int, int>> set;
  const ProblemVariablesData& p = ProblemVariables;
  for (int l = 1; l <= p.LMAX; ++l)
    for (int k = 1; k <= p.KMAX - 1; ++k) {
      const int s = l % 2;
      const int i = l * p.IMAX + k + 1;
      if (l > 1 && Inside(polygon, (U(k, l) + U(k + 1, l) + U(k + s, l - 1)) / 3.0, l - 1.0 / 3.0))
        set.emplace_back(i, 1);
      if (l < p.LMAX && Inside(polygon, (U(k, l) + U(k + 1, l) + U(k + s, l + 1)) / 3.0, l + 1.0 / 3.0))
        set.emplace_back(i, 2);
    }
  std::sort(set.begin(), set.end());
  return set;
}

double Shoelace(const std::vector<Tape36Point>& polygon) {
  double twice = 0.0;
  for (std::size_t i = 0; i + 1 < polygon.size(); ++i)
    twice += polygon[i].x * polygon[i + 1].y - polygon[i + 1].x * polygon[i].y;
  return std::fabs(0.5 * twice);
}

TEST_F(RegionWalk, FillMatchesThePolygon) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> nodes;
    int itot;
  };
  const std::vector<Case> cases = {
      {"corners only: row and column steps", {{3, 1}, {7, 1}, {7, 4}, {3, 4}, {3, 1}}, 54},
      {"hexagon: the four diagonals", {{3, 1}, {7, 1}, {8, 3}, {7, 5}, {3, 5}, {2, 3}, {3, 1}}, 70},
      {"notched outline", {{2, 1}, {9, 1}, {9, 6}, {6, 6}, {6, 4}, {5, 2}, {4, 4}, {4, 6}, {2, 6}, {2, 1}}, 88},
  };
  for (const Case& c : cases)
    for (bool clockwise : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (clockwise ? ", clockwise" : ""));
      TearDown();
      SetUp();
      const Tape36Region outline = Outline(c.nodes, clockwise);
      ASSERT_EQ(Run({outline}, {}, c.itot), 0);
      auto filled = TriangleSet(1);
      std::sort(filled.begin(), filled.end());
      EXPECT_EQ(filled, ReferenceFill(Walked(outline.points)));
      EXPECT_NEAR(Triangles(1).area, Shoelace(outline.points), 1e-7);  // 9 digits in TAPE36
      // Passed nodes lie on the straight line between listed points.
      const int corner = Node(c.nodes[1].first, c.nodes[1].second);
      EXPECT_EQ(MeshCompletionWork.ampoint(corner), 1);
      EXPECT_EQ(MeshCompletionWork.ampoint(Node(c.nodes[0].first + 1, c.nodes[0].second)), 0);
      EXPECT_NEAR(MeshPointArrays.xx(Node(c.nodes[0].first + 1, c.nodes[0].second)),
                  Staggered(c.nodes[0].first + 1, c.nodes[0].second).x, 1e-12);
      for (int i = 1; i <= ProblemVariables.ITOT; ++i) EXPECT_EQ(MeshCompletionWork.ktmp2(i), 0);
    }
}

// A column step (K,1) -> (K,4) crosses the lower triangle of (K,2), the
// upper one of (K,2) and the lower one of (K,4): a two-column-wide strip
// laid from its corners fills exactly its rectangle.
TEST_F(RegionWalk, ColumnStepFillsOneColumnStrip) {
  ASSERT_EQ(Run({Outline({{3, 1}, {4, 1}, {4, 4}, {3, 4}, {3, 1}}, false)}, {}, 42), 0);
  EXPECT_EQ(TriangleSet(1), (std::vector<std::pair<int, int>>{{Node(3, 1), 2},
                                                              {Node(3, 2), 1},
                                                              {Node(3, 2), 2},
                                                              {Node(3, 3), 1},
                                                              {Node(3, 3), 2},
                                                              {Node(3, 4), 1}}));
}

TEST_F(RegionWalk, BoundaryListAndNodeMarks) {
  Tape36Region line;  // an open line kept out of the boundary list
  line.number = 3;
  line.listSwitch = -1;
  line.points = {LatticePoint(3, 5), LatticePoint(9, 5)};
  Tape36Region dirichlet;  // an open Dirichlet line that is listed
  dirichlet.number = 4;
  dirichlet.ibound = 0;
  dirichlet.points = {LatticePoint(3, 20), LatticePoint(5, 20)};
  std::vector<Tape36Region> regions = Pillbox();
  regions.push_back(line);
  regions.push_back(dirichlet);
  ASSERT_EQ(Run(regions, PillboxSegments()), 0);
  EXPECT_EQ(ProblemVariables.NPBOUND, 67 + 3);
  EXPECT_EQ(BoundarySegmentList.irowbound(69), Node(4, 20));
  const MeshCompletionWorkData& w = MeshCompletionWork;
  EXPECT_EQ(w.ktaga(Node(6, 5)), 3);  // a passed node of an open region
  EXPECT_EQ(w.kdirich(Node(4, 20)), 1);
  EXPECT_EQ(w.kdirich(Node(6, 5)), 0);
  EXPECT_EQ(w.ktaga(Node(1, 10)), 0);  // a closed region's ring
  EXPECT_EQ(w.kdirich(Node(1, 10)), 1);
  EXPECT_EQ(MeshPointArrays.kscat(Node(1, 10)), 0);
  EXPECT_EQ(w.kregl(Node(6, 5)), 0);
  EXPECT_EQ(w.kregl(Node(6, 6)), 1);
  EXPECT_EQ(ProblemVariables.NPONTS, 197 - 7 - 3);
}

// A later region's listed point moves a node; a later region that only
// passes it leaves it where it is.
TEST_F(RegionWalk, ListedPointsOverwritePassedNodesKeep) {
  auto open = [](int number, std::vector<Tape36Point> points) {
    Tape36Region r;
    r.number = number;
    r.points = std::move(points);
    return r;
  };
  const Tape36Region moved = open(3, {{4, 5, 1.6, LatticeY(5)}});
  const Tape36Region passing = open(4, {LatticePoint(3, 5), LatticePoint(5, 5)});
  const Tape36Region again = open(5, {{4, 5, 1.55, LatticeY(5)}});
  struct Case {
    std::vector<Tape36Region> later;
    double x;
  };
  for (const Case& c : {Case{{moved, passing}, 1.6}, Case{{moved, passing, again}, 1.55}}) {
    TearDown();
    SetUp();
    std::vector<Tape36Region> regions = Pillbox();
    regions.insert(regions.end(), c.later.begin(), c.later.end());
    ASSERT_EQ(Run(regions, {}), 0);
    EXPECT_DOUBLE_EQ(MeshPointArrays.xx(Node(4, 5)), c.x);
    EXPECT_EQ(MeshCompletionWork.ktaga(Node(4, 5)), static_cast<int>(regions.size()));
  }
}

TEST_F(RegionWalk, LineSourceLoads) {
  const double pi = std::numbers::pi;
  struct Case {
    const char* name;
    std::vector<Tape36Point> points;
    double cur;
  };
  for (const Case& c : {Case{"single point", {LatticePoint(4, 6)}, 2.5},
                        Case{"two nodes", {LatticePoint(4, 6), LatticePoint(5, 6)}, 1.5},
                        Case{"passing a node", {LatticePoint(3, 6), LatticePoint(5, 6)}, 1.5},
                        Case{"column", {LatticePoint(4, 6), LatticePoint(4, 9)}, -2.0}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Tape36Region source;
    source.number = 3;
    source.cur = c.cur;
    source.ibound = 1;
    source.points = c.points;
    std::vector<Tape36Region> regions = Pillbox();
    regions.push_back(source);
    ASSERT_EQ(Run(regions, {}), 0);
    double sum = 0.0;
    int marked = 0;
    for (int i = 1; i <= ProblemVariables.ITOT; ++i) {
      if (MeshPointArrays.kfilt(i) == 3) {
        ++marked;
        sum += MeshPointArrays.avector(i);
      } else {
        EXPECT_EQ(MeshPointArrays.avector(i), 0.0);
      }
    }
    EXPECT_NEAR(sum, 0.4 * pi * c.cur, 1e-12);
    const int first = Node(c.points.front().k, c.points.front().l);
    EXPECT_EQ(MeshPointArrays.kfilt(first), 3);
    if (c.points.size() == 1) {
      EXPECT_NEAR(MeshPointArrays.avector(first), pi, 1e-12);
    }
    EXPECT_EQ(marked, c.points.size() == 1 ? 1 : c.points.back().k - c.points.front().k + c.points.back().l -
                                                     c.points.front().l + 1);
  }
  // A fixed-value point carries no load.
  EXPECT_EQ(MeshPointArrays.avector(Node(6, 12)), 0.0);
  EXPECT_EQ(MeshPointArrays.kfilt(Node(6, 12)), 0);
}

}  // namespace
}  // namespace qz::testing
