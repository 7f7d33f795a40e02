// The closed logical paths of the first half on real inputs, checked through
// the boundary-point file they leave (pillbox, rectangle with line regions,
// the 9-cell elliptical cavity of ELLFORM), and the tracer and the path
// finder's cases on small boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/run/settings.h"
#include "common/problem/problem_constants.h"
#include "mesh/generator/boundary_points.h"
#include "mesh/generator/logical_paths.h"
#include "mesh/generator/logical_points.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/input/namelist_reader.h"
#include "tests/mesh/stage_driver_support.h"
#include "tests/mesh/generator/tape36_checker.h"

namespace qz {
namespace {

// Runs a whole input through the stage driver, then reads what the run left in the global tables,
// in TAPE36 and in the listing. The helpers find a fixed point by its coordinates and give its
// lattice node, so a test can name places by x and y instead of by list position. Because the
// results are global, a second run inside one test goes through Fresh first.
class LogicalPathsTest : public testing::StageDriverTest {
 protected:
  void SetUp() override {
    StageDriverTest::SetUp();
    // The tests read TAPE36 after the run has ended, so this must be on before the run starts.
    // Fresh passes through here too and so switches it on again.
    RunSettings.SAVETAPE36 = 1;
  }
  void Fresh() {
    TearDown();
    SetUp();
  }
  // Searching backwards from position 0 can match only at the start of a line, so this is a prefix
  // test. The first such line is returned; with none the result is empty, which the caller's size
  // check catches.
  static std::string Line(const std::vector<std::string>& lines, const std::string& start) {
    for (const auto& l : lines)
      if (l.rfind(start, 0) == 0) return l;
    return "";
  }
  // The fixed point of the list at (x, y).
  static int FixedAt(double x, double y) {
    const FixedPointListData& f = FixedPointList;
    // The list counts from 1, which leaves 0 free to mean not found. A closed outline holds its
    // first point twice and a shared corner occurs in two regions; the lowest entry is the one
    // returned.
    for (int e = 1; e <= MeshGeneratorState.FixedPointCount; ++e)
      if (std::fabs(f.xi(e) - x) < 1e-9 && std::fabs(f.yi(e) - y) < 1e-9) return e;
    return 0;
  }
  static std::pair<int, int> NodeOf(double x, double y) {
    const int e = FixedAt(x, y);
    // A missing point gives (-1, -1), so a comparison with a real node fails instead of entry 0 of
    // the list being read.
    return e == 0 ? std::make_pair(-1, -1) : std::make_pair(FixedPointList.kki(e), FixedPointList.lli(e));
  }
};

using Rows = std::vector<testing::Tape36RecordRead::Row>;

std::string Plain(double v) {
  // Leading blanks are dropped so that the number can stand directly after a comma or an equals
  // sign in an expected message.
  std::string t = FormatReal(v);
  return t.erase(0, t.find_first_not_of(' '));
}

TEST_F(LogicalPathsTest, PillboxRunClockwiseBecomesOneClosedChain) {
  ASSERT_EQ(Run(Fixture("pillbox_drive.QT")), 0);
  const ProblemVariablesData& p = ProblemVariables;
  EXPECT_EQ(p.KMAX, 11);
  EXPECT_EQ(p.LMAX, 24);
  // 24 rows enclose 23 intervals over the height of 10, so the row spacing is 10/23 = 0.4348. The
  // 11 columns give 10 intervals of 0.5 across the width of 5.
  const double h = 10.0 / 23.0;
  EXPECT_NEAR(MeshGeneratorState.MeshScale, h, 1e-12);
  const testing::Tape36Read file = testing::CheckTape36();
  ASSERT_EQ(file.records.size(), 2u);
  // The drive point as a region of one point after the outline.
  const testing::Tape36RecordRead& drive = file.records[1];
  EXPECT_EQ(drive.region, 2);
  EXPECT_EQ(drive.ibound, -1);
  EXPECT_EQ(drive.cur, 1.0);
  EXPECT_EQ(drive.listSwitch, -1);
  ASSERT_EQ(drive.rows.size(), 1u);
  // The point lies 2.5/0.5 = 5 columns and 9/0.4348 = 20.7 rows from the first node, which leads
  // to K = 6, L = 22. The record keeps the point's own y of 9.0, although that lattice row stands
  // at 21 * 0.4348 = 9.13.
  EXPECT_EQ(std::make_pair(drive.rows[0].k, drive.rows[0].l), std::make_pair(6, 22));
  EXPECT_EQ(std::make_pair(drive.rows[0].x, drive.rows[0].y), std::make_pair(2.5, 9.0));
  EXPECT_TRUE(file.segmentRecord);
  EXPECT_EQ(p.NREG, 2);
  // 70 is 67 outline points, 1 drive point and one more for each of the 2 records. MAXPPR is
  // likewise the longest record plus one.
  EXPECT_EQ(p.NPBOUND, 70);
  EXPECT_EQ(p.MAXPPR, 68);
  const Rows& rows = file.records[0].rows;
  ASSERT_EQ(rows.size(), 67u);
  // Corners, and the inner points on the rows and columns of the lattice.
  const int corners[5][3] = {{0, 1, 1}, {23, 1, 24}, {33, 11, 24}, {56, 11, 1}, {66, 1, 1}};
  for (const auto& c : corners) {
    EXPECT_EQ(rows[c[0]].k, c[1]) << c[0];
    EXPECT_EQ(rows[c[0]].l, c[2]) << c[0];
  }
  for (int q = 1; q < 23; ++q) EXPECT_NEAR(rows[q].y, q * h, 1e-8) << q;
  for (int q = 24; q < 33; ++q) EXPECT_NEAR(rows[q].x, (q - 23) * 0.5, 1e-8) << q;
  // The chain goes up the left side, across the top and down the right, which is clockwise, so
  // only the size of the signed area is compared.
  EXPECT_NEAR(std::fabs(testing::ChainArea(file.records[0])), 50.0, 50.0 * 1e-9);
  EXPECT_EQ(MeshGeneratorState.BoundaryPointCount, 71);
  EXPECT_EQ(file.segments, (std::vector<std::array<int, 4>>{{1, 1, 1, 24}, {1, 24, 11, 24}, {11, 24, 11, 1},
                                                           {11, 1, 1, 1}}));
  const auto lines = ListingLines();
  EXPECT_TRUE(Contains(lines, "Region 1 done, 5 fixed points, 67 total boundary points."));
  EXPECT_TRUE(Contains(lines, "Drive point at X = 2.5, K = 6, Y = 9, L = 22."));
  // Both chain lengths in the row: columns 74 and 80.
  const std::string row = Line(lines, "     2   1   0.0000E+00  0.1000E+02");
  // 81 characters are the 73 before the first length and the 8 that the two lengths take up. Both
  // lengths are 24 because the left side has a node on each of the 24 rows.
  ASSERT_EQ(row.size(), 81u) << row;
  EXPECT_EQ(row.substr(0, 35), "     2   1   0.0000E+00  0.1000E+02");
  EXPECT_EQ(row.substr(73), "24    24");
  // Segments 2 and 3 are left out of the expected lines: the check is on the order, and other
  // lines may stand between.
  EXPECT_TRUE(ContainsInOrder(lines, {"Number of user-supplied fixed points      =     5",
                                      "Fixed points added at line regions        =     0",
                                      "Fixed points added on overlapping regions =     0",
                                      "Total number of fixed points              =     5",
                                      "Logical boundary segment end points for region 1:",
                                      "Segment   Starting Point    Ending Point", "              K     L         K     L",
                                      "    1         1     1         1    24", "    4        11     1         1     1"}));
  // The drive point of the input stays.
  EXPECT_EQ(p.XDRI, 2.5);
  EXPECT_EQ(p.YDRI, 9.0);
}

TEST_F(LogicalPathsTest, LineRegionsSplitTheOutlineAndDirichletRegionsFollowThem) {
  ASSERT_EQ(Run(Fixture("rectangle_lines.QT")), 0);
  const MeshGeneratorStateData& s = MeshGeneratorState;
  // 16 is region 1's 5 corners with the 6 crossings, 11 in all, plus the 5 points of region 2.
  EXPECT_EQ(s.FixedPointCount, 16);
  EXPECT_EQ(s.LineCrossingCount, 6);
  // Each entry is x, y, K and L. The lines x = 2, x = 4 and y = 3 each cut the rectangle's outline
  // twice, which gives the six added points.
  const double crossings[6][4] = {{2, 0, 5, 1}, {4, 0, 7, 1}, {10, 3, 10, 8}, {4, 5, 7, 10}, {2, 5, 5, 10}, {0, 3, 1, 8}};
  for (const auto& c : crossings) EXPECT_EQ(NodeOf(c[0], c[1]), std::make_pair(int(c[2]), int(c[3]))) << c[0] << "," << c[1];
  EXPECT_EQ(ProblemVariables.NREG, 7);  // region 1 twice
  // The seven records hold 37, 3, 3, 4, 37, 9 and 1 points, 94 in all, and one more for each
  // record makes 101. The second copy of region 1 is therefore counted too.
  EXPECT_EQ(ProblemVariables.NPBOUND, 101);
  EXPECT_EQ(ProblemVariables.MAXPPR, 38);
  const testing::Tape36Read file = testing::CheckTape36();
  // Region 1, the line regions, then the held regions and the drive point.
  std::vector<int> order;
  for (const auto& r : file.records) order.push_back(r.region);
  ASSERT_EQ(order, (std::vector<int>{1, 3, 4, 5, 1, 2, 6}));
  // Record 4 is the second copy of region 1 and must carry the same header as record 0.
  EXPECT_EQ(file.records[0].headerLines, file.records[4].headerLines);
  using Nodes = std::vector<std::pair<int, int>>;
  auto nodes = [&](int record) {
    Nodes n;
    for (const auto& row : file.records[static_cast<std::size_t>(record)].rows) n.emplace_back(row.k, row.l);
    return n;
  };
  // A line region lists its two ends on the outline and the nodes where it meets other line
  // regions. The vertical lines each meet y = 3 once, at L = 8; the horizontal one meets both
  // verticals and so has four points.
  EXPECT_EQ(nodes(1), (Nodes{{5, 1}, {5, 8}, {5, 10}}));
  EXPECT_EQ(nodes(2), (Nodes{{7, 1}, {7, 8}, {7, 10}}));
  EXPECT_EQ(nodes(3), (Nodes{{1, 8}, {5, 8}, {7, 8}, {10, 8}}));
  for (int record = 1; record <= 3; ++record) {
    EXPECT_EQ(file.records[static_cast<std::size_t>(record)].ibound, 1);
    EXPECT_EQ(file.records[static_cast<std::size_t>(record)].listSwitch, -1);
  }
  for (const auto& row : file.records[3].rows) EXPECT_NEAR(row.y, 3.0, 1e-12);
  EXPECT_EQ(nodes(6), (Nodes{{10, 10}}));
  EXPECT_EQ(file.records[6].ibound, -1);
  const Rows& one = file.records[0].rows;
  // The lattice has 10 columns and 10 rows, so the four sides take 9 steps each: 36 steps and 37
  // points with the closing one.
  ASSERT_EQ(one.size(), 37u);
  // The column spacing grows from 0.5 to 1 beyond x = 2 and to 2 beyond x = 4, so the line regions
  // also mark where the mesh coarsens.
  const double row1[10] = {0, 0.5, 1, 1.5, 2, 3, 4, 6, 8, 10};
  for (int q = 0; q < 10; ++q) {
    EXPECT_EQ(one[q].l, 1);
    EXPECT_NEAR(one[q].x, row1[q], 1e-9);
  }
  const Rows& two = file.records[5].rows;
  ASSERT_EQ(two.size(), 9u);
  EXPECT_EQ(std::make_pair(two[0].k, two[0].l), std::make_pair(8, 3));
  // A closed region has one segment fewer than it has fixed points: (11 - 1) + (5 - 1) = 14.
  EXPECT_EQ(file.segments.size(), 14u);
  // This outline starts along the bottom from left to right, so it is counterclockwise and its
  // signed area is compared directly.
  EXPECT_NEAR(testing::ChainArea(file.records[0]), 50.0, 50.0 * 1e-9);
  EXPECT_NEAR(testing::ChainArea(file.records[5]), 2.0, 2.0 * 1e-9);
  EXPECT_EQ(ProblemVariables.XDRI, 10.0);
  EXPECT_EQ(ProblemVariables.YDRI, 5.0);
  EXPECT_EQ(WorkingValues.W(1), 10.0);
  EXPECT_EQ(WorkingValues.W(2), 5.0);
  // TAPE37 only holds the later regions back until the line regions are written, so it must be
  // gone when the run ends.
  EXPECT_FALSE(std::filesystem::exists("TAPE37"));
  EXPECT_TRUE(ContainsInOrder(ListingLines(),
                              {"Fixed points added at line regions        =     6",
                               "Region 1 includes a Dirichlet boundary.  This region will be duplicated in",
                               "file TAPE36 after the line regions so that line regions do not interfere with",
                               "the boundary condition.", "Region 1 mesh points",
                               "Opening temporary file TAPE37 for all regions starting with the",
                               "first special fixed potential or Dirichlet boundary.  These regions",
                               "regions will appear at the end of file TAPE36 after the line regions.",
                               "Region 1 mesh points", "Region 1 done, 11 fixed points, 37 total boundary points.",
                               "Region 2 mesh points", "Region 2 done, 5 fixed points, 9 total boundary points.",
                               "Line region at X = 2, K = 5.", "Region 3 mesh points", "Line region at X = 4, K = 7.",
                               "Line region at Y = 3, L = 8.", "Drive point at X = 10, K = 10, Y = 5, L = 10."}));
}

// The closed outline's area, each arc followed closely.
double OutlineArea(int region) {
  const FixedPointListData& f = FixedPointList;
  // Cross products of successive points are summed and halved (the shoelace formula), so a
  // counterclockwise outline gives a positive area and a clockwise one a negative area.
  double area = 0.0;
  for (int e = 2; e <= MeshGeneratorState.FixedPointCount; ++e) {
    // Each entry describes the segment that ends at it, so the pair is used only when both points
    // belong to the wanted region. Otherwise a false edge would join two regions.
    if (f.iregno(e) != region || f.iregno(e - 1) != region) continue;
    // An arc is cut into 4000 chords, fine enough to stand as the reference for the much coarser
    // chain. Other segments are taken as one straight step.
    const int steps = f.nti(e) == 2 ? 4000 : 1;
    double x0 = f.xi(e - 1), y0 = f.yi(e - 1);
    const double a = f.aaai(e), b = f.bbbi(e), xc = f.x0i(e), yc = f.y0i(e);
    // Dividing by the half axes first gives the ellipse's parameter angle, which the cosine and
    // sine below expect. With a single step neither this angle nor the span is used, so their
    // values do not matter for a straight segment.
    double t1 = std::atan2((y0 - yc) / b, (x0 - xc) / a);
    // The remainder brings the turn into -pi to pi, the shorter way round: from 170 to -170
    // degrees the difference of -340 becomes 20. An arc must therefore turn through less than half
    // a circle.
    double span = std::remainder(std::atan2((f.yi(e) - yc) / b, (f.xi(e) - xc) / a) - t1, 2 * std::numbers::pi);
    for (int k = 1; k <= steps; ++k) {
      // The last step takes the fixed point itself, so rounding in the angles leaves no gap
      // between segments.
      const double x1 = k == steps ? f.xi(e) : xc + a * std::cos(t1 + span * k / steps);
      const double y1 = k == steps ? f.yi(e) : yc + b * std::sin(t1 + span * k / steps);
      area += x0 * y1 - x1 * y0;
      x0 = x1;
      y0 = y1;
    }
  }
  return 0.5 * area;
}

// The cell inputs of the two programs: the 9-cell elliptical cavity that
// ELLFORM writes for examples/cavity9.ELL and a drift-tube half cell as
// DTLoscen writes it (three arcs, graded line regions).
struct CellInput {
  // Both inputs have one closed outline, so segments is one less than fixedPoints: 39 for 40 and
  // 28 for 29.
  const char* file;
  int kmax, lmax, fixedPoints, crossings, segments;
  std::vector<int> linePoints;  // points of each line region, in file order
};
class CellInputTest : public LogicalPathsTest, public ::testing::WithParamInterface<CellInput> {};

TEST_P(CellInputTest, EverySegmentIsTracedAndTheChainFollowsTheOutline) {
  const CellInput& c = GetParam();
  ASSERT_EQ(Run(Fixture(c.file)), 0);
  EXPECT_EQ(ProblemVariables.KMAX, c.kmax);
  EXPECT_EQ(ProblemVariables.LMAX, c.lmax);
  EXPECT_EQ(MeshGeneratorState.FixedPointCount, c.fixedPoints);
  EXPECT_EQ(MeshGeneratorState.LineCrossingCount, c.crossings);
  EXPECT_EQ(ProblemVariables.NSEG, c.segments);
  const testing::Tape36Read file = testing::CheckTape36();
  ASSERT_FALSE(file.records.empty());
  const double outline = OutlineArea(1);
  // The chain joins its nodes by straight chords, so it differs slightly from the arcs; the
  // tolerance is relative to the outline's size. The sign is compared as well, so the chain must
  // also run in the outline's direction.
  EXPECT_NEAR(testing::ChainArea(file.records[0]), outline, 1e-4 * std::fabs(outline));
  // Line regions are told apart by two values together: the drive point shares the list switch of
  // -1, but its ibound is -1 and not 1.
  std::vector<int> linePoints;
  for (const auto& r : file.records)
    if (r.listSwitch == -1 && r.ibound == 1) linePoints.push_back(static_cast<int>(r.rows.size()));
  EXPECT_EQ(linePoints, c.linePoints);
  // The drive point closes the file.
  EXPECT_EQ(file.records.back().ibound, -1);
  EXPECT_EQ(file.records.back().rows.size(), 1u);
}

// The test name comes from the file's first letter alone. A further input needs its own case
// there, since names within a suite must be unique.
INSTANTIATE_TEST_SUITE_P(Programs, CellInputTest,
                         ::testing::Values(CellInput{"cavity9.QB", 274, 55, 40, 8, 39, {2, 2, 2, 2}},
                                           CellInput{"dtl_halfcell.QT", 32, 114, 29, 16, 28, {7, 9, 4, 4, 3, 4, 4}}),
                         [](const auto& info) { return std::string(info.param.file[0] == 'c' ? "Ellform" : "Dtloscen"); });

TEST_F(LogicalPathsTest, AHyperbolicSideKeepsItsPointsOnTheCurve) {
  // XY = 2 from (1, 2) to (2, 1) inside a box.
  WriteFile("hyperbola.QT",
            "Hyperbola\n&REG KPROB=1, DX=0.1 &\n&PO X=0,Y=0 &\n&PO X=5,Y=0 &\n&PO X=5,Y=5 &\n&PO X=0,Y=5 &\n"
            "&PO X=0,Y=0 &\n&REG MAT=2 &\n&PO X=1,Y=2 &\n&PO NT=3,R=2,X=2,Y=1 &\n&PO X=4,Y=1 &\n&PO X=4,Y=4 &\n"
            "&PO X=1,Y=4 &\n&PO X=1,Y=2 &\n&MT EPSILON=2, MU=1 &\n");
  ASSERT_EQ(Run("hyperbola.QT"), 0);
  const testing::Tape36Read file = testing::CheckTape36();
  ASSERT_EQ(file.records.size(), 3u);  // and the drive point
  // The open square between (1, 1) and (2, 2) meets region 2's outline only along the curve,
  // because the straight sides lie on or outside its border. The two ends are left out by the
  // strict comparisons.
  int onCurve = 0;
  for (const auto& r : file.records[1].rows)
    if (r.x > 1.0 && r.x < 2.0 && r.y > 1.0 && r.y < 2.0) {
      ++onCurve;
      EXPECT_NEAR(r.x * r.y, 2.0, 3e-8);  // nine digits in the file
    }
  // Without this count the test would pass even if no point fell inside the square.
  EXPECT_GT(onCurve, 10);
}

// ---- The tracer on a box ---------------------------------------------------

class TracerTest : public LogicalPathsTest {
 protected:
  // A 12 x 12 box with DX = DY = 1 (square cells of the lattice).
  void SetUp() override {
    LogicalPathsTest::SetUp();
    // A full run on the box comes first, because the tracer works on the lattice and the tables
    // that run sets up.
    ASSERT_EQ(RunBox("KPROB=1, DX=1, DY=1", 12, 12), 0);
    // The run has marked its own paths in treg. They are wiped so that the tests start with no
    // node taken.
    std::fill(LogicalMeshPoints.treg.data.begin(), LogicalMeshPoints.treg.data.end(), 0);
    MeshGeneratorState.SegmentStartIndex = 1;
  }
  // Sets up a straight segment between two nodes (and their lattice positions).
  static void Straight(int k1, int l1, int k2, int l2) {
    // LogicalPath gets its segment from global tables, not from arguments. The end nodes, their
    // coordinates and the range between them are therefore set together here, or values of the
    // segment before would remain.
    NamelistValues.NT = 1;
    PathSearchState.K1 = k1;
    PathSearchState.L1 = l1;
    PathSearchState.K2 = k2;
    PathSearchState.L2 = l2;
    SegmentGeometryData& g = SegmentGeometry;
    g.X1 = X(k1, l1);
    g.Y1 = Y(k1, l1);
    g.X2 = X(k2, l2);
    g.Y2 = Y(k2, l2);
    g.Xmin = std::min(g.X1, g.X2);
    g.Xmax = std::max(g.X1, g.X2);
    g.Ymin = std::min(g.Y1, g.Y2);
    g.Ymax = std::max(g.Y1, g.Y2);
  }
  static std::vector<std::pair<int, int>> Path(int n) {
    std::vector<std::pair<int, int>> path;
    // The lists count from 1, and n includes both end nodes.
    for (int q = 1; q <= n; ++q) path.push_back({BoundaryLists.kk(q), BoundaryLists.ll(q)});
    return path;
  }
};

TEST_F(TracerTest, RowsAndColumnsAreFollowedNodeByNode) {
  int n = 0, failed = 0;
  Straight(2, 3, 9, 3);
  LogicalPath(0, n, failed);
  ASSERT_EQ(failed, 0);
  std::vector<std::pair<int, int>> row;
  for (int k = 2; k <= 9; ++k) row.push_back({k, 3});
  EXPECT_EQ(Path(n), row);
  // Up a column: the same K on every row, the odd rows half a spacing right.
  std::fill(LogicalMeshPoints.treg.data.begin(), LogicalMeshPoints.treg.data.end(), 0);
  // The row just traced passes through (4, 3), which this column also needs.
  Straight(4, 2, 4, 9);
  LogicalPath(1, n, failed);
  ASSERT_EQ(failed, 0);
  std::vector<std::pair<int, int>> column;
  for (int l = 2; l <= 9; ++l) column.push_back({4, l});
  EXPECT_EQ(Path(n), column);
  // The flat index puts row L after L * IMAX entries and adds 1, so K = 0, L = 0 would be entry 1.
  for (const auto& [k, l] : column) EXPECT_EQ(LogicalMeshPoints.treg(l * ProblemVariables.IMAX + k + 1), 1);
}

TEST_F(TracerTest, ASlantedSegmentTakesTheShortestRunOfNeighbours) {
  // From (2, 2) to (8, 10): 8 rows up, which move half a spacing across
  // each, and 2 more spacings across: 10 steps, each to a neighbour,
  // ending on the end node.
  int n = 0, failed = 0;
  Straight(2, 2, 8, 10);
  LogicalPath(0, n, failed);
  ASSERT_EQ(failed, 0);
  // Ten steps join eleven nodes, the start included.
  EXPECT_EQ(n, 11);
  const auto path = Path(n);
  EXPECT_EQ(path.back(), std::make_pair(8, 10));
  for (std::size_t q = 1; q < path.size(); ++q)
    EXPECT_TRUE(testing::MeshNeighbours(path[q - 1].first, path[q - 1].second, path[q].first, path[q].second));
}

TEST_F(TracerTest, AQuarterCircleGetsEqualAnglesAlongItsArc) {
  // Radius 10 about the lower left corner, from (10, 0) to (0, 10).
  double x1 = 10, y1 = 0, x2 = 0, y2 = 10;
  int k1 = -1, l1 = -1, k2 = -1, l2 = -1;
  AssignLogicalPoint(x1, y1, k1, l1);
  AssignLogicalPoint(x2, y2, k2, l2);
  ASSERT_EQ(Messages.ErrorNumber, 0);
  NamelistValues.NT = 2;
  NamelistValues.A = NamelistValues.B = 10.0;
  SegmentGeometryData& g = SegmentGeometry;
  // The values are given by position, so this line depends on the order in which the structure
  // declares its members; the angles 0 and pi/2 follow the coordinates of the ends.
  g = {0, 0, 10, 0, 0, 10, 0, std::numbers::pi / 2, 0, 10, 0, 10};
  PathSearchState.K1 = k1;
  PathSearchState.L1 = l1;
  PathSearchState.K2 = k2;
  PathSearchState.L2 = l2;
  int n = 0, failed = 0;
  LogicalPath(0, n, failed);
  ASSERT_EQ(Messages.ErrorNumber, 0);
  ASSERT_EQ(failed, 0);
  ASSERT_GT(n, 10);
  EXPECT_EQ(Path(n).back(), std::make_pair(k2, l2));
  // Only the inner points are checked here; the two ends are left out.
  for (int q = 2; q < n; ++q) {
    const double x = BoundaryLists.xpnt[0](q), y = BoundaryLists.ypnt[0](q);
    EXPECT_NEAR(std::hypot(x, y), 10.0, 1e-9) << q;
    // n points make n - 1 equal steps over the quarter turn, so point q stands at q - 1 of them.
    // The spacing has a looser tolerance than the radius: the points must lie on the circle, but
    // their angles need only be nearly even.
    EXPECT_NEAR(std::atan2(y, x), (q - 1) * (std::numbers::pi / 2) / (n - 1), 2e-3) << q;
  }
}

TEST_F(TracerTest, SameEndsAndATrappedPath) {
  int n = 0, failed = 0;
  Straight(3, 3, 3, 3);
  LogicalPath(0, n, failed);
  // The two failures are reported differently. Equal end nodes set the error number and leave
  // failed at 0; a trapped path sets failed and leaves the error number at 0, so the caller can
  // still try something else.
  EXPECT_EQ(Messages.ErrorNumber, 366);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(failed, 0);
  const double x = X(3, 3), y = Y(3, 3);
  EXPECT_TRUE(ContainsInOrder(
      ListingLines(), {"", "Error 366", "The first and last points of a segment have the same logical coordinates:",
                       "K,L = 3,3.  The physical coordinates are: X1,Y1 = " + Plain(x) + "," +
                           Plain(y),
                       "and X2,Y2 = " + Plain(x) + "," + Plain(y) +
                           ".  This error usually means that the mesh",
                       "is too coarse to resolve features in the geometry."}));
  EXPECT_EQ(script->shown.back().text,
            "The first and last points of a segment have the same logical coordinates.  This error usually means "
            "that the mesh is too coarse to resolve features in the geometry.  File OUTTRE.TXT has more "
            "information.");

  // Every neighbour of the start taken by another path: trapped at once.
  Messages.ErrorNumber = 0;
  // Append mode keeps the lines already written by the first half of the test.
  ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTTRE.TXT", UnitMode::Append));
  std::fill(LogicalMeshPoints.treg.data.begin(), LogicalMeshPoints.treg.data.end(), 0);
  const int imax = ProblemVariables.IMAX;
  // Row 4 is even, and the odd rows 3 and 5 sit half a spacing to the right. The nodes on either
  // side of K = 3 in those rows are therefore K = 2 and K = 3, not K = 3 and K = 4.
  for (const auto& [k, l] : std::vector<std::pair<int, int>>{{2, 3}, {3, 3}, {2, 4}, {4, 4}, {2, 5}, {3, 5}})
    LogicalMeshPoints.treg(l * imax + k + 1) = 1;
  Straight(3, 4, 9, 4);
  LogicalPath(0, n, failed);
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(LogicalMeshPoints.treg(4 * imax + 3 + 1), 0);  // the start's mark cleared
  EXPECT_TRUE(ContainsInOrder(ListingLines(), {"", "--TROUBLE-- Logical path is trapped at K = 3, L = 4", "",
                                               "    N         K    L      X              Y",
                                               "Logical path for this segment:", "    N         K    L",
                                               "    1         3    4"}));
}

// ---- The path finder's cases -------------------------------------------------

TEST_F(LogicalPathsTest, OverlapPointsSplitASideAndASharedSideIsTakenOverReversed) {
  // Region 2 stands on region 1's bottom side and runs it the other way; a
  // single point 0.02 before region 1's corner is too near that end.
  WriteFile("overlap.QT",
            "Overlap\n&REG KPROB=1, DX=0.5 &END\n&PO X=0,Y=0 &\n&PO X=10,Y=0 &\n&PO X=10,Y=5 &\n&PO X=0,Y=5 &\n"
            "&PO X=0,Y=0 &\n&REG MAT=2 &END\n&PO X=4,Y=0 &\n&PO X=4,Y=2 &\n&PO X=6,Y=2 &\n&PO X=6,Y=0 &\n"
            "&PO X=4,Y=0 &\n&REG MAT=2 &END\n&PO X=9.98,Y=0 &\n&MT EPSILON=2, MU=1 &\n");
  ASSERT_EQ(Run("overlap.QT"), 0);
  const MeshGeneratorStateData& s = MeshGeneratorState;
  // Only (4, 0) and (6, 0) are added to region 1's bottom side; the point at x = 9.98 is not.
  EXPECT_EQ(s.OverlapPointCount, 2);
  EXPECT_EQ(s.FixedPointCount, 5 + 2 + 5 + 1);
  const FixedPointListData& f = FixedPointList;
  const double region1[7][2] = {{0, 0}, {4, 0}, {6, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}};
  // The added points must stand in their order along the side, 4 before 6, and not at the end of
  // region 1's list.
  for (int e = 1; e <= 7; ++e) {
    EXPECT_EQ(f.iregno(e), 1);
    EXPECT_EQ(f.xi(e), region1[e - 1][0]) << e;
    EXPECT_EQ(f.yi(e), region1[e - 1][1]) << e;
  }
  const testing::Tape36Read file = testing::CheckTape36();
  ASSERT_EQ(file.records.size(), 3u);
  // Region 2's bottom side: region 1's nodes from (6, 0) to (4, 0), reversed.
  const Rows& one = file.records[0].rows;
  const Rows& two = file.records[1].rows;
  // Both places occur in regions 1 and 2. The lookup returns region 1's entry, so region 2 is
  // measured against region 1's nodes.
  const auto [k4, l4] = NodeOf(4, 0);
  const auto [k6, l6] = NodeOf(6, 0);
  std::vector<std::pair<int, int>> forward, backward;
  bool in = false;
  for (const auto& r : one) {
    if (r.k == k4 && r.l == l4) in = true;
    // The node is stored before the test for (6, 0), so the run includes both of its ends.
    if (in) forward.push_back({r.k, r.l});
    if (r.k == k6 && r.l == l6) break;
  }
  in = false;
  for (const auto& r : two) {
    if (r.k == k6 && r.l == l6) in = true;
    // No stop is needed here: the side from (6, 0) to (4, 0) is region 2's last, so the run ends
    // with the record.
    if (in) backward.push_back({r.k, r.l});
  }
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, forward);
  // Appended once: region 2 adds only its three own sides.
  EXPECT_EQ(s.InputPointCount, 11);
  // Taking away forward.size() leaves region 2's points before (6, 0), since the shared side
  // counts both its ends.
  EXPECT_EQ(s.BoundaryPointCount,
            11 + static_cast<int>(one.size()) + static_cast<int>(two.size() - forward.size()) + 1 + 1);
  const auto lines = ListingLines();
  EXPECT_TRUE(Contains(lines, "Fixed points added on overlapping regions =     2"));
  EXPECT_TRUE(Contains(lines, "     5   1   0.4000E+01  0.0000E+00"));  // no chain lengths
  EXPECT_TRUE(Contains(lines, "Region 3 done, 1 fixed point."));
}

TEST_F(LogicalPathsTest, TheDefaultDrivePointAndAStaticProblem) {
  ASSERT_EQ(Run(Fixture("pillbox.QT")), 0);
  EXPECT_EQ(ProblemVariables.XDRI, 5.0);
  EXPECT_EQ(ProblemVariables.YDRI, 10.0);
  EXPECT_EQ(WorkingValues.W(1), 5.0);
  EXPECT_EQ(WorkingValues.W(2), 10.0);
  testing::CheckTape36();
  // The drive point of the first run is held in globals, so they must be reset before a static run
  // can show that it sets none.
  Fresh();
  ASSERT_EQ(RunBox("KPROB=0, DX=0.5"), 0);
  EXPECT_TRUE(IsUnset(ProblemVariables.XDRI));
  EXPECT_TRUE(IsUnset(ProblemVariables.YDRI));
  testing::CheckTape36();
}

// The errors of a run of the path finder and of the boundary-point files,
// with their listing lines and box texts.
TEST_F(LogicalPathsTest, ErrorsOfTheRun) {
  struct Case {
    const char* name;
    std::string input;
    // When set, a directory takes the name TAPE37 before the run, so the file cannot be created.
    bool blockTape37;
    int error;
    std::vector<std::string> listing;
    std::string box;
  };
  const std::string rectangle = "&PO X=0,Y=0 &\n&PO X=4,Y=0 &\n";
  const std::vector<Case> cases = {
      // The vertical side meets the slanted one at 53 degrees, and the
      // slanted chain, traced first, already holds the column's last node.
      {"no path either way",
       "t\n&REG KPROB=1, ICYLIN=0, DX=0.1 &\n&PO X=0,Y=0 &\n&PO X=4,Y=0 &\n&PO X=0,Y=3 &\n&PO X=0,Y=0 &\n",
       false,
       360,
       {"", "Error 360", "Logical path finding failed in both directions for the following points:", "", "",
        "Point    K     L     X             Y", "   3     1    36  0.000000E+00  0.300000E+01",
        "   4     1     1  0.000000E+00  0.000000E+00", "",
        "Two common causes of this error are too coarse a mesh and poor choices for", "line region locations."},
       "Logical path finding has failed along one of the boundary segments.  File OUTTRE.TXT has details about the "
       "location of the problem.  Two common causes of this error are too coarse a mesh and poor choices for line "
       "region locations."},
      {"the holding file cannot be created",
       testing::ReadText(std::filesystem::path(QZ_TEST_DATA) / "mesh" / "rectangle_lines.QT"),
       true,
       239,
       {"", "Error 239", "The file TAPE37 could not be opened: Is a directory."},
       "The file TAPE37 could not be opened: Is a directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    if (c.blockTape37) {
      std::filesystem::create_directory("TAPE37");
      // A file inside makes the directory non-empty, so a plain delete of TAPE37 cannot clear the
      // way.
      WriteFile("TAPE37/keep", "x");
    }
    WriteFile("case.QT", c.input);
    EXPECT_EQ(Run("case.QT"), c.error);
    EXPECT_TRUE(ContainsInOrder(ListingLines(), c.listing));
    // This has to stop the test, because back() on an empty list is undefined.
    ASSERT_FALSE(script->shown.empty());
    EXPECT_EQ(script->shown.back().title, "Error " + std::to_string(c.error));
    EXPECT_EQ(script->shown.back().text, c.box);
    // Removes the directory with its content; where no TAPE37 exists this does nothing.
    std::filesystem::remove_all("TAPE37");
  }
}

}  // namespace
}  // namespace qz
