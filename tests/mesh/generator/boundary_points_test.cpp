// Boundary points on the logical mesh: the PO points of real inputs with
// their listing rows, nodes and the global list; the first pass over region
// 1; the checks of a point and their messages; the crossings of line regions;
// the placement search and the path finder's geometric routines. Every run
// also checks the invariants of the placement.
#include "mesh/generator/boundary_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/problem/mesh_arrays.h"
#include "common/problem/problem_constants.h"
#include "common/text/text.h"
#include "mesh/generator/line_crossings.h"
#include "mesh/generator/logical_points.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/input/namelist_reader.h"
#include "mesh/stage_chain.h"
#include "tests/mesh/stage_driver_support.h"

namespace qz {
namespace {

// The stage driver up to the end of its region pass: the mesh completion is
// left out, so that the state the placement leaves can be read back.
class BoundaryPointsTest : public testing::StageDriverTest {
 protected:
  void SetUp() override {
    StageDriverTest::SetUp();
    StageChain.CompleteMesh = nullptr;
  }
  void Fresh() {
    TearDown();
    SetUp();
  }
  int RunText(const std::string& text) {
    WriteFile("case.QT", text);
    return Run("case.QT");
  }
  // The lines that follow the first line equal to the heading.
  static std::vector<std::string> LinesAfter(const std::vector<std::string>& lines, const std::string& heading,
                                              std::size_t count) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == heading) {
        const std::size_t end = std::min(lines.size(), i + 1 + count);
        return {lines.begin() + static_cast<long>(i) + 1, lines.begin() + static_cast<long>(end)};
      }
    return {};
  }
  // The text of the last box with the given title.
  std::string BoxText(const std::string& title) const {
    for (auto d = script->shown.rbegin(); d != script->shown.rend(); ++d)
      if (d->title == title) return d->text;
    return "<no box " + title + ">";
  }
  static int Node(int k, int l) { return l * ProblemVariables.IMAX + k + 1; }

  // Invariants of the placement on whatever the run left: no node holds two
  // points farther apart than NodeTolerance; every global point's node
  // records its position; every inserted crossing lies on a line region and
  // on the segment it split.
  static void CheckInvariants() {
    const MeshGeneratorStateData& s = MeshGeneratorState;
    const BoundaryListsData& b = BoundaryLists;
    const FixedPointListData& f = FixedPointList;
    const LogicalMeshWorkData& w = LogicalMeshWork;
    const double t = s.NodeTolerance;
    std::map<std::pair<int, int>, std::pair<double, double>> held;
    auto hold = [&](int k, int l, double x, double y) {
      const auto [it, fresh] = held.try_emplace({k, l}, x, y);
      if (!fresh) {
        EXPECT_LE(std::fabs(it->second.first - x), t) << "node " << k << "," << l;
        EXPECT_LE(std::fabs(it->second.second - y), t) << "node " << k << "," << l;
      }
    };
    for (int g = 1; g <= s.BoundaryPointCount; ++g) {
      hold(b.kg(g), b.lg(g), b.xg(g), b.yg(g));
      const int node = Node(b.kg(g), b.lg(g));
      // Line regions may align a node's position with a nearby input point.
      EXPECT_NEAR(LogicalMeshPoints.xxa(node), b.xg(g), t);
      EXPECT_NEAR(LogicalMeshPoints.yya(node), b.yg(g), t);
    }
    auto global = [&](double x, double y) {
      for (int g = 1; g <= s.BoundaryPointCount; ++g)
        if (b.xg(g) == x && b.yg(g) == y) return true;
      return false;
    };
    for (int e = 1; e <= s.FixedPointCount; ++e) {
      hold(f.kki(e), f.lli(e), f.xi(e), f.yi(e));
      if (global(f.xi(e), f.yi(e))) continue;
      // An inserted crossing: on a line region ...
      bool onLine = false;
      for (int i = 1; i <= w.XLineCount; ++i) onLine |= std::fabs(f.xi(e) - w.xreg(i)) <= t;
      for (int j = 1; j <= w.YLineCount; ++j) onLine |= std::fabs(f.yi(e) - w.yreg(j)) <= t;
      EXPECT_TRUE(onLine) << "crossing " << e << " at " << f.xi(e) << "," << f.yi(e);
      // ... and on its segment, between its neighbours of the same region.
      ASSERT_TRUE(e > 1 && e < s.FixedPointCount && f.iregno(e - 1) == f.iregno(e) && f.iregno(e + 1) == f.iregno(e));
      const double x = f.xi(e), y = f.yi(e);
      if (f.nti(e) == 1) {
        const double x1 = f.xi(e - 1), y1 = f.yi(e - 1), x2 = f.xi(e + 1), y2 = f.yi(e + 1);
        const double cross = (x2 - x1) * (y - y1) - (y2 - y1) * (x - x1);
        EXPECT_LE(std::fabs(cross) / std::hypot(x2 - x1, y2 - y1), t) << "crossing " << e;
        EXPECT_LE((x - x1) * (x - x2) + (y - y1) * (y - y2), 0.0) << "crossing " << e;
      } else if (f.nti(e) == 2) {
        const double u = (x - f.x0i(e)) / f.aaai(e), v = (y - f.y0i(e)) / f.bbbi(e);
        EXPECT_NEAR(u * u + v * v, 1.0, 1e-9) << "crossing " << e;
      }
    }
  }
};

// ---- Real inputs ---------------------------------------------------------

TEST_F(BoundaryPointsTest, PillboxRowsNodesAndGlobalList) {
  ASSERT_EQ(Run(Fixture("pillbox.QT")), 0);
  const std::string blank24(24, ' ');
  auto row = [&](int n, const char* x, const char* y) {
    return "     " + std::to_string(n) + "   1 " + blank24 + x + y;
  };
  EXPECT_TRUE(ContainsInOrder(
      ListingLines(), {"  Point  NT    X0          Y0          X           Y           R          THETA        A           B",
                       row(1, "  0.0000E+00", "  0.0000E+00"), row(2, "  0.5000E+01", "  0.0000E+00"),
                       row(3, "  0.5000E+01", "  0.1000E+02"), row(4, "  0.0000E+00", "  0.1000E+02"),
                       row(5, "  0.0000E+00", "  0.0000E+00")}));
  const int nodes[5][2] = {{1, 1}, {11, 1}, {11, 24}, {1, 24}, {1, 1}};
  const double points[5][2] = {{0, 0}, {5, 0}, {5, 10}, {0, 10}, {0, 0}};
  const FixedPointListData& f = FixedPointList;
  const BoundaryListsData& b = BoundaryLists;
  ASSERT_EQ(MeshGeneratorState.FixedPointCount, 5);
  // The global list as the region pass left it; the path finder appends after.
  ASSERT_EQ(MeshGeneratorState.InputPointCount, 5);
  for (int e = 1; e <= 5; ++e) {
    SCOPED_TRACE(e);
    EXPECT_EQ(f.kki(e), nodes[e - 1][0]);
    EXPECT_EQ(f.lli(e), nodes[e - 1][1]);
    EXPECT_EQ(b.kg(e), nodes[e - 1][0]);
    EXPECT_EQ(b.lg(e), nodes[e - 1][1]);
    EXPECT_EQ(b.xg(e), points[e - 1][0]);
    EXPECT_EQ(b.yg(e), points[e - 1][1]);
    EXPECT_EQ(LogicalMeshPoints.xxa(Node(nodes[e - 1][0], nodes[e - 1][1])), points[e - 1][0]);
    EXPECT_EQ(LogicalMeshPoints.yya(Node(nodes[e - 1][0], nodes[e - 1][1])), points[e - 1][1]);
  }
  CheckInvariants();

  // A closing point 0.0046 MeshScale off the first is moved onto it.
  Fresh();
  std::string text = testing::ReadText(Fixture("pillbox.QT"));
  text.replace(text.rfind("X=0.0,Y=0.0"), 11, "X=0.002,Y=0.0");
  ASSERT_EQ(RunText(text), 0);
  EXPECT_EQ(f.xi(5), 0.0);
  EXPECT_EQ(f.kki(5), 1);
  EXPECT_EQ(f.lli(5), 1);
  // (The path finder snaps later points; the distance of this move, again:)
  int k = -1, l = -1;
  double x = 0.002, y = 0.0;
  SnapToAssignedPoint(k, l, x, y);
  EXPECT_DOUBLE_EQ(LogicalPlacement.SnapDistanceX, 0.002);
  EXPECT_TRUE(Contains(ListingLines(), row(5, "  0.2000E-02", "  0.0000E+00")));
  CheckInvariants();
}

class GradedBoxPointsTest : public BoundaryPointsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(GradedBoxPointsTest, CrossingsJoinTheFixedPointsOnTheLineRegionColumnsAndRows) {
  ASSERT_EQ(Run(Fixture(GetParam())), 0);
  const double expected[11][4] = {{0, 0, 1, 1},     {2, 0, 5, 1},   {4, 0, 7, 1},   {10, 0, 10, 1},
                                  {10, 2.5, 10, 7}, {10, 5, 10, 10}, {4, 5, 7, 10}, {2, 5, 5, 10},
                                  {0, 5, 1, 10},    {0, 2.5, 1, 7},  {0, 0, 1, 1}};
  const FixedPointListData& f = FixedPointList;
  ASSERT_EQ(MeshGeneratorState.FixedPointCount, 11);
  for (int e = 1; e <= 11; ++e) {
    SCOPED_TRACE(e);
    EXPECT_DOUBLE_EQ(f.xi(e), expected[e - 1][0]);
    EXPECT_DOUBLE_EQ(f.yi(e), expected[e - 1][1]);
    EXPECT_EQ(f.kki(e), expected[e - 1][2]);
    EXPECT_EQ(f.lli(e), expected[e - 1][3]);
    EXPECT_EQ(f.iregno(e), 1);
    EXPECT_EQ(f.nti(e), 1);
  }
  EXPECT_EQ(MeshGeneratorState.LineCrossingCount, 6);
  EXPECT_EQ(MeshGeneratorState.LineCrossingMode, 0);
  EXPECT_EQ(LogicalMeshWork.kreg(1), 5);
  EXPECT_EQ(LogicalMeshWork.kreg(2), 7);
  EXPECT_EQ(LogicalMeshWork.lreg(1), 7);
  EXPECT_EQ(MeshGeneratorState.InputPointCount, 5);  // the crossings are placed, not yet listed
  CheckInvariants();
}

INSTANTIATE_TEST_SUITE_P(BothForms, GradedBoxPointsTest, ::testing::Values("graded_box.QT", "graded_box_given.QT"));

// A region that closes on its first point ends there: PO groups that follow
// directly make the next region, with the values of a region without REG.
TEST_F(BoundaryPointsTest, PointsAfterAClosedRegionStartTheNextRegion) {
  const std::string box = "&PO X=0,Y=0 &\n&PO X=10,Y=0 &\n&PO X=10,Y=5 &\n&PO X=0,Y=5 &\n&PO X=0,Y=0 &\n";
  const std::string inner = "&PO X=1,Y=1 &\n&PO X=2,Y=1 &\n&PO X=2,Y=2 &\n&PO X=1,Y=1 &\n";
  for (const bool standAlone : {false, true}) {
    SCOPED_TRACE(standAlone ? "stand-alone" : "tuning mode");
    Fresh();
    WriteFile("case.QT", "t\n&REG KPROB=1, DX=1, MAT=2 &\n" + box + inner + "&PO X=3,Y=3 &\n&MT EPSILON=2, MU=1 &\n");
    ASSERT_TRUE(testing::PrepareCell("case.QT"));
    if (standAlone) RunState.TuningMode = RunState.RunAllStages = 0;
    RunMeshGenerator("case.QT");
    ASSERT_EQ(Messages.ErrorNumber, 0);
    EXPECT_EQ(ProblemVariables.NREG, 3);  // the open one-point region too
    const FixedPointListData& f = FixedPointList;
    ASSERT_EQ(MeshGeneratorState.FixedPointCount, 10);
    for (int e = 1; e <= 10; ++e) EXPECT_EQ(f.iregno(e), e <= 5 ? 1 : e <= 9 ? 2 : 3) << e;
    EXPECT_EQ(RegionInputArrays.mati(1), 2);
    EXPECT_EQ(RegionInputArrays.mati(2), 1);
    EXPECT_EQ(RegionInputArrays.iboundi(2), 1);
    if (standAlone) {
      EXPECT_DOUBLE_EQ(GeometryExtents.Xmax, 10.0);
      EXPECT_DOUBLE_EQ(GeometryExtents.Ymax, 5.0);
    }
    EXPECT_TRUE(ContainsInOrder(ListingLines(),
                                {"Region 1 boundary points from the PO namelist:", "Region data:", "IREG      =  2",
                                 "MAT       =  1", "IBOUND    =  1            [Neumann boundary]",
                                 "Region 2 boundary points from the PO namelist:"}));
    CheckInvariants();
  }
}

// ---- The first pass over region 1 ----------------------------------------

TEST_F(BoundaryPointsTest, ScanChecksRegionOneAndFindsItsExtents) {
  struct Case {
    std::string points;
    int error;
    GeometryExtentsData extents;
  };
  const std::string head = "t\n&REG KPROB=1, ICYLIN=0, DX=0.1 &\n";
  const std::vector<Case> cases = {
      // A triangle closed by a fourth point on the first (its sharp corner
      // meets the column last, where the path finder can still go round it).
      {"&PO X=0,Y=0 &\n&PO X=4,Y=0 &\n&PO X=4,Y=3 &\n&PO X=0,Y=0 &\n", 0, {0, 4, 0, 3}},
      // A semicircle of two points closed by a line: 3 points, 1 curved.
      {"&PO X=1,Y=0 &\n&PO NT=2,X=-1,Y=0 &\n&PO X=1,Y=0 &\n", 0, {-1, 1, 0, 1}},
      // A quarter circle.
      {"&PO X=0,Y=0 &\n&PO X=1,Y=0 &\n&PO NT=2,X=0,Y=1 &\n&PO X=0,Y=0 &\n", 0, {0, 1, 0, 1}},
      // Exact half turns run counterclockwise: through (1, 0) and through (0, -1).
      {"&PO X=0,Y=-1 &\n&PO NT=2,X=0,Y=1 &\n&PO X=0,Y=-1 &\n", 0, {0, 1, -1, 1}},
      {"&PO X=-1,Y=0 &\n&PO NT=2,X=1,Y=0 &\n&PO X=-1,Y=0 &\n", 0, {-1, 1, -1, 0}},
      // Arcs of a given radius: the box of the arc.
      // (Closed over a rectangle: a chord would meet the arc at 30 degrees,
      // too sharp a corner for the path finder.)
      {"&PO X=0,Y=0 &\n&PO NT=4,RADIUS=2,X=2,Y=0 &\n&PO X=2,Y=1 &\n&PO X=0,Y=1 &\n&PO X=0,Y=0 &\n", 0,
       {0, 2, std::sqrt(3.0) - 2, 1}},
      {"&PO X=0,Y=0 &\n&PO NT=5,RADIUS=2,X=2,Y=0 &\n&PO X=2,Y=-1 &\n&PO X=0,Y=-1 &\n&PO X=0,Y=0 &\n", 0,
       {0, 2, -1, 2 - std::sqrt(3.0)}},
      {"&PO X=0,Y=0 &\n&PO X=4,Y=0 &\n&PO X=0,Y=3 &\n&PO X=0.001,Y=0 &\n", 142, {}},
      {"&PO X=0,Y=0 &\n&PO X=4,Y=0 &\n&PO X=4,Y=0 &\n&PO X=0,Y=0 &\n", 342, {}},
      {"&PO X=0,Y=0 &\n&PO X=4,Y=0 &\n&PO X=0,Y=0 &\n", 141, {}},
      {"&REG MAT=1 &\n&PO X=0,Y=0 &\n&PO X=4,Y=0 &\n&PO X=0,Y=3 &\n&PO X=0,Y=0 &\n", 140, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    Fresh();
    WriteFile("case.QT", head + c.points);
    ASSERT_TRUE(testing::PrepareCell("case.QT"));
    RunState.TuningMode = RunState.RunAllStages = 0;
    RunMeshGenerator("case.QT");
    ASSERT_EQ(Messages.ErrorNumber, c.error);
    if (c.error != 0) {
      EXPECT_EQ(script->shown.back().title, "Error " + std::to_string(c.error));
      continue;
    }
    const GeometryExtentsData& e = GeometryExtents;
    EXPECT_NEAR(e.Xmin, c.extents.Xmin, 1e-12);
    EXPECT_NEAR(e.Xmax, c.extents.Xmax, 1e-12);
    EXPECT_NEAR(e.Ymin, c.extents.Ymin, 1e-12);
    EXPECT_NEAR(e.Ymax, c.extents.Ymax, 1e-12);
    EXPECT_NEAR(WorkingValues.W(40), (c.extents.Xmax - c.extents.Xmin) * 1e-13, 1e-25);
    CheckInvariants();
  }
}

TEST_F(BoundaryPointsTest, ScanMessages) {
  struct Case {
    std::string text;
    int error;
    std::vector<std::string> listing;
    std::string box;
  };
  const std::string triangle = "&PO X=0,Y=0 &\n&PO X=4,Y=0 &\n&PO X=0,Y=3 &\n&PO X=0,Y=0 &\n";
  const std::vector<Case> cases = {
      {"t\n&PO X=0,Y=0 &\n&REG KPROB=1, DX=0.1 &\n" + triangle, 103,
       {"There is no REG namelist before the first PO namelist in file case.QT."},
       "There is no REG namelist before the first PO namelist in file case.QT."},
      {"t\n&REG KPROB=1, DX=0.1 &\n&REG MAT=1 &\n" + triangle, 140,
       {"There are no PO namelist entries after the first REG namelist in file case.QT."},
       "There are no PO namelist entries after the first REG namelist in file case.QT."},
      {"t\n&REG KPROB=1, DX=0.1 &\n&PO X=0,Y=0 &\n&PO X=4,Y=0 &\n", 141,
       {"The first region contains too few PO namelist entries to make a closed area."},
       "The first region contains too few PO namelist entries to make a closed area."},
      {"t\n&REG KPROB=1, DX=0.1 &\n&PO X=0,Y=0 &\n&PO X=4,Y=0 &\n&PO X=0,Y=3 &\n&PO X=0,Y=1 &\n", 142,
       {"The first region is not closed.  Be sure that the last segment", "ends on point 1 in region 1."},
       "The first region is not closed.  Be sure that the last segment ends on point 1 in region 1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Fresh();
    WriteFile("case.QT", c.text);
    ASSERT_TRUE(testing::PrepareCell("case.QT"));
    RunState.TuningMode = RunState.RunAllStages = 0;
    RunMeshGenerator("case.QT");
    ASSERT_EQ(Messages.ErrorNumber, c.error);
    EXPECT_EQ(BoxText("Error " + std::to_string(c.error)), c.box);
    EXPECT_EQ(LinesAfter(ListingLines(), "Error " + std::to_string(c.error), c.listing.size()), c.listing);
  }

  // Without any REG namelist (the stand-alone pre-pass stops such an input
  // earlier, for want of KPROB).
  Fresh();
  ASSERT_EQ(Run(Fixture("pillbox.QT")), 0);
  StageFileNames.InputFilePath = "/somewhere/noreg.QT";
  for (const auto& [text, error] : {std::pair<std::string, int>{"t\n&MT MTID=1 &\n&PO X=0,Y=0 &\n", 103},
                                    std::pair<std::string, int>{"t\n&MT MTID=1 &\n", 102}}) {
    CloseUnit(kStageInputUnit);
    WriteFile("noreg.QT", text);
    ASSERT_TRUE(OpenTextUnit(kStageInputUnit, "noreg.QT", UnitMode::Read));
    Messages.ErrorNumber = 0;
    ScanRegions();
    EXPECT_EQ(Messages.ErrorNumber, error);
  }
  EXPECT_EQ(BoxText("Error 102"),
            "There is no REG namelist in file noreg.QT.  This is probably not an Trellan input file.");
}

// ---- One point: completion, checks and messages ---------------------------

// Region 1 a box from (-10, -10) to (10, 10); region 2 the points under test.
std::string PointInput(const std::string& points) {
  return "t\n&REG KPROB=1, ICYLIN=0, DX=0.5 &\n&PO X=-10,Y=-10 &\n&PO X=10,Y=-10 &\n&PO X=10,Y=10 &\n&PO X=-10,Y=10 &\n"
         "&PO X=-10,Y=-10 &\n&REG &\n" +
         points;
}

TEST_F(BoundaryPointsTest, PointsAreCompletedFromTheirData) {
  struct Case {
    std::string points;
    double x0, y0, x, y, a, b;  // of the last point (entry 5 + its number)
    double ymin, ymax;          // box of its segment
  };
  const double r3 = std::sqrt(3.0);
  const std::vector<Case> cases = {
      {"&PO X=0,Y=0 &\n&PO NT=4,RADIUS=1,X=2,Y=0 &\n", 1, 0, 2, 0, 1, 1, -1, 0},
      {"&PO X=0,Y=0 &\n&PO NT=4,RADIUS=2,X=2,Y=0 &\n", 1, r3, 2, 0, 2, 2, r3 - 2, 0},
      {"&PO X=0,Y=0 &\n&PO NT=5,RADIUS=2,X=2,Y=0 &\n", 1, -r3, 2, 0, 2, 2, 0, 2 - r3},
      {"&PO X=0,Y=1 &\n&PO NT=2,A=2,AOVRB=2,X=2,Y=0 &\n", 0, 0, 2, 0, 2, 1, 0, 1},
      {"&PO X=0,Y=1 &\n&PO NT=2,B=1,AOVRB=3,X=3,Y=0 &\n", 0, 0, 3, 0, 3, 1, 0, 1},
      {"&PO X=1,Y=0 &\n&PO NT=2,X=0,Y=1.0005 &\n", 0, 0, 0, 1.0005, 1.0005, 1.0005, 0, 1.0005},
      {"&PO X=0,Y=0 &\n&PO R=2,THETA=90,X0=1 &\n", 1, 0, 1, 2, kUnsetReal, kUnsetReal, 0, 2},
      {"&PO X=1,Y=2 &\n&PO NT=3,R=2,X=2,Y=1 &\n", 0, 0, 2, 1, 2, kUnsetReal, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    Fresh();
    ASSERT_EQ(RunText(PointInput(c.points)), 0);
    const FixedPointListData& f = FixedPointList;
    const int e = MeshGeneratorState.FixedPointCount;
    EXPECT_NEAR(f.x0i(e), c.x0, 1e-12);
    EXPECT_NEAR(f.y0i(e), c.y0, 1e-12);
    EXPECT_NEAR(f.xi(e), c.x, 1e-12);
    EXPECT_NEAR(f.yi(e), c.y, 1e-12);
    if (!IsUnset(c.a)) {
      EXPECT_NEAR(f.aaai(e), c.a, 1e-12);
    }
    if (!IsUnset(c.b)) {
      EXPECT_NEAR(f.bbbi(e), c.b, 1e-12);
    }
    EXPECT_NEAR(SegmentGeometry.Ymin, c.ymin, 1e-12);
    EXPECT_NEAR(SegmentGeometry.Ymax, c.ymax, 1e-12);
    CheckInvariants();
  }
}

TEST_F(BoundaryPointsTest, PointRowOfAnArcOfGivenRadius) {
  ASSERT_EQ(RunText(PointInput("&PO X=0,Y=0 &\n&PO NT=4,RADIUS=1,X=2,Y=0 &\n")), 0);
  EXPECT_TRUE(Contains(ListingLines(), "     2   4" + std::string(25, ' ') + "  0.2000E+01  0.0000E+00" +
                                           std::string(24, ' ') + "  0.1000E+01  0.1000E+01"));
}

TEST_F(BoundaryPointsTest, EveryMessageOfAPoint) {
  struct Case {
    std::string points;
    int number;  // error, or warning 126
    std::vector<std::string> listing;
    std::string box;
  };
  const std::string p22 = " point 2 in region 2";
  const std::vector<Case> cases = {
      {"&PO NT=7,X=1,Y=1 &\n", 330,
       {"Incorrect entry for point 1 in region 2.  Allowed values for NT are:", " NT = 1: straight line segment",
        " NT = 2: circular or elliptical arc centered at X0,Y0", " NT = 3: hyperbola centered at X0,Y0",
        " NT = 4: counterclockwise circular arc of a given radius", " NT = 5: clockwise circular arc of a given radius"},
       "There is an incorrect entry for variable NT on point 1 in region 2.  File OUTTRE.TXT has more details."},
      {"&PO NT=2,X=1,Y=1 &\n", 331,
       {"Bad PO namelist data for region 2, point 1.",
        "The first point on a boundary cannot indicate a curved segment.  Be sure",
        "the first point does not have NT > 1."},
       "There is an incorrect entry for variable NT on point 1 in region 2.  File OUTTRE.TXT has more details."},
      {"&PO X=0,Y=0 &\n&PO R=1 &\n", 332, {"Insufficient or incorrect data for" + p22 + "."},
       "There is insufficient or incorrect data for" + p22 + "."},
      {"&PO X=0,Y=0 &\n&PO NT=3,R=1 &\n", 333, {"Insufficient or incorrect data for" + p22 + "."},
       "There is insufficient or incorrect data for" + p22 + "."},
      {"&PO X=0,Y=0 &\n&PO NT=4,X=2,Y=0 &\n", 334,
       {"Insufficient or incorrect data for" + p22 + ".",
        "A positive value for input variable RADIUS must be specified for NT = 4."},
       "There is insufficient or incorrect data for" + p22 +
           ". A positive value for input variable RADIUS must be specified for NT = 4."},
      {"&PO X=0,Y=0 &\n&PO NT=5,RADIUS=-1,X=2,Y=0 &\n", 335,
       {"Insufficient or incorrect data for" + p22 + ".",
        "A positive value for input variable RADIUS must be specified for NT = 5."},
       "There is insufficient or incorrect data for" + p22 +
           ". A positive value for input variable RADIUS must be specified for NT = 5."},
      {"&PO X=0,Y=0 &\n&PO NT=4,RADIUS=0.9,X=2,Y=0 &\n", 336,
       {"There is a problem with" + p22 + ".",
        "Points are too far apart to be connected by an arc with RADIUS = 0.9."},
       "There is a problem with" + p22 + ". Points are too far apart to be connected by an arc with RADIUS = 0.9."},
      {"&PO X=0,Y=0 &\n&PO NT=2,X0=1,Y0=0,X=0,Y=0 &\n", 337,
       {"Bad PO namelist data for region 2, point 2.",
        "The radius of the arc is zero.  Be sure to enter the center of the circle",
        "X0,Y0 if different from 0,0, plus an endpoint on the arc as X,Y or R,THETA", "relative to X0,Y0."},
       "There is a bad PO namelist entry data for point 2 in region2.  File OUTTRE.TXT contains additional details."},
      {"&PO X=0,Y=0 &\n&PO NT=2,X0=1,Y0=0,A=0,B=1,X=0,Y=0 &\n", 338,
       {"Bad PO namelist data for region 2, point 2.",
        "The ellipse has zero area.  Ellipses with setting AOVRB > 1 have the major",
        "axis along X.  Be sure to enter the ellipse center X0,Y0 if different from",
        "0,0 plus an endpoint on the ellipse as X,Y or R,THETA relative to X0,Y0."},
       "There is a bad PO namelist entry data for point 2 in region2.  File OUTTRE.TXT contains additional details."},
      {"&PO X=1,Y=0 &\n&PO NT=2,X=0,Y=1.002 &\n", 339,
       {"Data for an arc in region 2 is inconsistent.", "", "Center:  X0 = 0.0, Y0 = 0.0", "Point 1: X = 1, Y = 0.0",
        "Point 2: X = 0.0, Y = 1.002, THETA = 90, R = 1.002", "Radius R = 1 implied by point 1.",
        "Radius R = 1.002 implied by point 2."},
       "Data for an arc in region 2 is inconsistent.  File OUTTRE.TXT has more details."},
      {"&PO X=2,Y=0 &\n&PO NT=2,A=2,AOVRB=2,X=0,Y=1.1 &\n", 339,
       {"Data for an arc in region 2 is inconsistent.", "", "Center:  X0 = 0.0, Y0 = 0.0", "Point 1: X = 2, Y = 0.0",
        "Point 2: X = 0.0, Y = 1.1, THETA = 90, R = 1.1", "Ellipse parameter A = 2 implied by point 1.",
        "Ellipse parameter A = 2.2 implied by point 2."},
       "Data for an arc in region 2 is inconsistent.  File OUTTRE.TXT has more details."},
      {"&PO X=1,Y=2 &\n&PO NT=3,R=-1,X=2,Y=1 &\n", 340,
       {"There is a problem with" + p22 + ".", "Hyperbolas must include a positive value for PO namelist variable R."},
       "There is a problem with" + p22 + ".  Hyperbolas must include a positive value for PO namelist variable R."},
      {"&PO X=1,Y=2 &\n&PO NT=3,R=2,X=2,Y=3 &\n", 341,
       {"Data for a hyperbola in region 2 is inconsistent.",
        "Equation is (X-X0)*(Y-Y0) = R^2/2 = 2 for R = 2, X0 = 0.0, Y0 = 0.0.", "Point 1: X = 1, Y = 2",
        "Point 2: X = 2, Y = 3", "Y = 2 implied by X from point 1.", "Y = 1 implied by X from point 2."},
       "Data for a hyperbola in region 2 is inconsistent.  File OUTTRE.TXT has more details."},
      {"&PO X=1,Y=1 &\n&PO X=1,Y=1 &\n", 342,
       {"Two consecutive boundary points (points 1 and 2 in region 2)", "have the same physical coordinates: X = 1, Y = 1"},
       "Two consecutive boundary points have the same physical coordinates.  File OUTTRE.TXT contains more "
       "information."},
      {"&PO X=0,Y=0 &\n&PO NT=2,X0=0,Y0=0,X=1,Y=0 &\n", 343,
       {"The center of the arc to point 2 in region 2 coincides with point 1,",
        "the end of the last segment:  X0 = 0.0, Y0 = 0.0"},
       "The center of the arc to point 2 in region 2 coincides with point 1, which is the end of the last segment.  "
       "File OUTTRE.TXT lists the coordinates."},
      {"&PO X=20,Y=0 &\n", 352,
       {"Point 1 in region 2 is outside the problem boundary.", "XMIN =  -0.1000000E+02   YMIN =  -0.1000000E+02",
        "XMAX =   0.1000000E+02   YMAX =   0.1000000E+02", "   X =   0.2000000E+02      Y =   0.0000000E+00"},
       "Point 1 in region 2 is outside the problem boundary.  File OUTTRE.TXT has more details."},
      {"&PO X=1,Y=0 &\n&PO NT=2,A=1,AOVRB=-1,X=0,Y=1 &\n", 126,
       {"Ignoring the value AOVRB = -1 for region 2, point 2.", "Assuming AOVRB = 1.0."},
       "Trellan is ignoring the value AOVRB = -1 for region 2, point 2.  Assuming AOVRB = 1.0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    Fresh();
    const bool warning = c.number < 300;
    Messages.WarningShowFlags(126) = 1;  // its box is off by default
    EXPECT_EQ(RunText(PointInput(c.points)), warning ? 0 : c.number);
    const std::string heading = (warning ? "Warning " : "Error ") + std::to_string(c.number);
    EXPECT_EQ(BoxText(heading), c.box);
    EXPECT_EQ(LinesAfter(ListingLines(), heading, c.listing.size()), c.listing);
    if (c.number == 339 || c.number == 341 || c.number == 352) {
      EXPECT_EQ(MeshGeneratorState.GeometryErrorFlag, 1);
    }
    if (c.number == 352) {  // the point outside the box is still placed
      EXPECT_EQ(BoundaryLists.xg(MeshGeneratorState.BoundaryPointCount), 20.0);
    }
  }
  // The ignored ratio gives a circle.
  Fresh();
  ASSERT_EQ(RunText(PointInput("&PO X=1,Y=0 &\n&PO NT=2,A=1,AOVRB=-1,X=0,Y=1 &\n")), 0);
  EXPECT_EQ(FixedPointList.bbbi(MeshGeneratorState.FixedPointCount), 1.0);
}

// ---- Crossings of line regions ---------------------------------------------

TEST_F(BoundaryPointsTest, CrossingsOfLineRegions) {
  struct Case {
    std::string reg;     // line regions of the first REG namelist
    std::string points;  // region 2
    std::vector<std::pair<double, double>> expected;  // region 2 after the crossings
  };
  const std::vector<Case> cases = {
      // Quarter circle and a Y line region: +4 alone lies in the arc's box.
      {"YREG=3", "&PO X=5,Y=0 &\n&PO NT=2,X=0,Y=5 &\n", {{5, 0}, {4, 3}, {0, 5}}},
      // Half circle over the top and an X line region: only +4.
      {"XREG=3", "&PO X=5,Y=0 &\n&PO NT=2,X=-5,Y=0 &\n", {{5, 0}, {3, 4}, {-5, 0}}},
      // The right half: the root nearer the start first, then the other in the rest.
      {"XREG=3", "&PO X=0,Y=-5 &\n&PO NT=2,X=0,Y=5 &\n", {{0, -5}, {3, -4}, {3, 4}, {0, 5}}},
      // A segment that ends on a line region, one that runs along it.
      {"XREG=3", "&PO X=-2,Y=1 &\n&PO X=3,Y=1 &\n&PO X=3,Y=2 &\n", {{-2, 1}, {3, 1}, {3, 2}}},
      // The placement gives the crossing on the bottom side the X of the
      // point above it: a crossing found again on the end of the shortened
      // side is not inserted a second time.
      {"XREG=3", "&PO X=0,Y=0 &\n&PO X=5,Y=0 &\n&PO X=3.000001,Y=2 &\n&PO X=0,Y=0 &\n",
       {{0, 0}, {3.000001, 0}, {5, 0}, {3.000001, 2}, {0, 0}}},
      // Hyperbolas crossed by line regions still get their points.
      {"YREG=1.5", "&PO X=1,Y=2 &\n&PO NT=3,R=2,X=2,Y=1 &\n", {{1, 2}, {2.0 / 1.5, 1.5}, {2, 1}}},
      {"XREG=1.5", "&PO X=1,Y=2 &\n&PO NT=3,R=2,X=2,Y=1 &\n", {{1, 2}, {1.5, 2.0 / 1.5}, {2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reg + " " + c.points);
    Fresh();
    Messages.WarningShowFlags(135) = 1;  // its box is off by default
    const std::string input = "t\n&REG KPROB=1, ICYLIN=0, DX=0.5, " + c.reg +
                              " &\n&PO X=-6,Y=-6 &\n&PO X=6,Y=-6 &\n&PO X=6,Y=6 &\n&PO X=-6,Y=6 &\n&PO X=-6,Y=-6 &\n"
                              "&REG &\n" + c.points;
    ASSERT_EQ(RunText(input), 0);
    const FixedPointListData& f = FixedPointList;
    int first = 1;
    while (f.iregno(first) != 2) ++first;
    ASSERT_EQ(MeshGeneratorState.FixedPointCount - first + 1, static_cast<int>(c.expected.size()));
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_NEAR(f.xi(first + static_cast<int>(i)), c.expected[i].first, 1e-12) << i;
      EXPECT_NEAR(f.yi(first + static_cast<int>(i)), c.expected[i].second, 1e-12) << i;
    }
    CheckInvariants();
    if (c.reg == "YREG=1.5") {
      EXPECT_EQ(LinesAfter(ListingLines(), "Warning 136", 1),
                std::vector<std::string>{"The line region at Y = 1.5 intersects a hyperbolic segment.  Trellan"});
    }
  }
  // The warning of the hyperbola.
  const std::vector<std::string> lines = ListingLines();
  EXPECT_EQ(LinesAfter(lines, "Warning 135", 3),
            (std::vector<std::string>{
                "The line region at X = 1.5 intersects a hyperbolic segment.  Trellan",
                "will have a more difficult time with the segment if the aspect ratio of mesh",
                "triangles is outside the range of 0.5 to 2.0 between X = 1 and X = 2."}));
  EXPECT_EQ(BoxText("Warning 135"),
            "The line region at X = 1.5 intersects a hyperbolic segment.  Trellan will have a more difficult time "
            "with the hyperbolic segment if mesh triangles are far from equilateral.  File OUTTRE.TXT has more "
            "details.");
}

TEST_F(BoundaryPointsTest, RectangleGetsItsCrossingsInOrderAlongEachEdge) {
  ASSERT_EQ(RunText("t\n&REG KPROB=1, DX=0.5, XREG=2,4 &\n&PO X=0,Y=0 &\n&PO X=10,Y=0 &\n&PO X=10,Y=5 &\n"
                    "&PO X=0,Y=5 &\n&PO X=0,Y=0 &\n"),
            0);
  const double xs[] = {0, 2, 4, 10, 10, 4, 2, 0, 0};
  ASSERT_EQ(MeshGeneratorState.FixedPointCount, 9);
  for (int e = 1; e <= 9; ++e) EXPECT_EQ(FixedPointList.xi(e), xs[e - 1]) << e;
  CheckInvariants();
}

// ---- Full arrays -----------------------------------------------------------

TEST_F(BoundaryPointsTest, FullArraysAreReportedWithAdvice) {
  ASSERT_EQ(Run(Fixture("graded_box.QT")), 0);
  MeshGeneratorSizes.RegNamelistCount = 4;
  const std::string closing =
      "  If you cannot resolve the problem using diagnostic information provided, please report this error and send "
      "the input file to the maintainers of this suite.";
  struct Case {
    int region;
    double bndmult;
    std::vector<std::string> advice;
    double stored;
  };
  const std::vector<Case> cases = {
      {2, 1.0, {"Try setting BndMult = 1.7 in the first REG namelist."}, 1.7},
      {4, 1.0, {"Try setting BndMult = 1.1 in the first REG namelist."}, 1.1},
      {1, 1.0, {"Try setting BndMult = 2 in the first REG namelist."}, 2.0},
      {2, 1.5,
       {"BndMult is currently set to 1.5 increasing the maximum number of fixed boundary points",
        "to 11.  Try a larger value for BndMult in the first REG namelist.  The greater the",
        "the number of regions left to process, the larger BndMult must be."},
       1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.region);
    NamelistValues.IREG = c.region;
    NamelistValues.BNDMULT = c.bndmult;
    MeshGeneratorSizes.maxinput = MeshGeneratorState.RegionPointTotal;  // 11: full
    Messages.ErrorNumber = 0;
    double x = 2.0, y = 2.0;
    int n = 2, kind = 1, k = -1, l = -1;
    InsertBoundaryPoint(x, y, n, kind, k, l);
    ASSERT_EQ(Messages.ErrorNumber, 323);
    EXPECT_EQ(MeshGeneratorState.RegionPointTotal, 11);
    std::vector<std::string> expected = {
        "Boundary-point array overflow inserting line-region intersections in region " + std::to_string(c.region) +
            ".",
        "",
        "This error can occur if the geometry contains many overlapping regions.  The initial",
        "estimate based on 10 PO namelist points and up to 8 X line regions and up to 8",
        "Y line regions is 160 fixed boundary points.",
        ""};
    expected.insert(expected.end(), c.advice.begin(), c.advice.end());
    std::vector<std::string> lines = ListingLines();
    ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTTRE.TXT", UnitMode::Append));
    std::size_t at = lines.size();
    while (at > 0 && lines[at - 1] != "Error 323") --at;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(at), lines.end()), expected);
    EXPECT_EQ(BoxText("Error 323"), "Boundary-point array overflow inserting line-region intersections in region " +
                                        std::to_string(c.region) + ".  File OUTTRE.TXT has more details." + closing);
    EXPECT_DOUBLE_EQ(NamelistValues.BNDMULT, c.stored);
  }

  // Internal arrays: the global list full (324) and a path longer than mxlog (329).
  struct Internal {
    int error;
    std::string activity;
  };
  // The global list as the region pass left it (the path finder's chains dropped).
  MeshGeneratorState.BoundaryPointCount = MeshGeneratorState.InputPointCount;
  for (const Internal& c : {Internal{324, "saving region data for later output."},
                            Internal{329, "saving logical path information for a segment."}}) {
    SCOPED_TRACE(c.error);
    Messages.ErrorNumber = 0;
    MeshGeneratorSizes.mxlog = MeshGeneratorState.BoundaryPointCount;
    if (c.error == 324) {
      EXPECT_FALSE(AppendGlobalPoint(1, 1, 0.0, 0.0));
    } else {
      MeshGeneratorState.RegionListCount = MeshGeneratorSizes.mxlog + 1;
      CopyPathToRegion(0, 1);
    }
    ASSERT_EQ(Messages.ErrorNumber, c.error);
    EXPECT_EQ(LinesAfter(ListingLines(), "Error " + std::to_string(c.error), 2),
              (std::vector<std::string>{"An internal array overflow occurred while " + c.activity,
                                        "Try setting InternalArrays = 10 in the [DTLoscen] section of QZ.INI."}));
    ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTTRE.TXT", UnitMode::Append));
    EXPECT_EQ(BoxText("Error " + std::to_string(c.error)),
              "This problem requires larger dimensions for some internal arrays than the current setting allows.  Try "
              "setting  InternalArrays = 10 in the [DTLoscen] section of QZ.INI." + closing);
  }
  EXPECT_EQ(MeshGeneratorState.BoundaryPointCount, 5);
  for (int e = 325; e <= 328; ++e) EXPECT_FALSE(OverflowActivity(e).empty());
  EXPECT_EQ(OverflowPhrase(320), "inserting end points from PO namelist data in");
  EXPECT_EQ(OverflowPhrase(321), "saving boundary point data for");
  EXPECT_EQ(OverflowPhrase(322), "inserting segment end points from other regions in");
}

// ---- The placement -----------------------------------------------------------

TEST_F(BoundaryPointsTest, PlacementRules) {
  // A box with DX 1 and no line regions; its five points are in the global list.
  ASSERT_EQ(RunBox("KPROB=1, DX=1"), 0);
  BoundaryListsData& b = BoundaryLists;
  MeshGeneratorStateData& s = MeshGeneratorState;
  const double h = s.MeshScale;

  {  // Both coordinates fixed: left alone, no lookup.
    double x = 10.0, y = 0.0;
    int k = 3, l = 4;
    AssignLogicalPoint(x, y, k, l);
    EXPECT_EQ(k, 3);
    EXPECT_EQ(l, 4);
  }
  {  // On an earlier point: its node, whatever K was fixed.
    double x = 10.0, y = 0.0;
    int k = 3, l = -1;
    AssignLogicalPoint(x, y, k, l);
    EXPECT_EQ(k, b.kg(2));
    EXPECT_EQ(l, b.lg(2));
  }
  {  // 0.005 MeshScale from an earlier point: moved onto it ...
    double x = 10.0 - 0.005 * h, y = 0.0;
    int k = -1, l = -1;
    AssignLogicalPoint(x, y, k, l);
    EXPECT_EQ(x, 10.0);
    EXPECT_EQ(k, b.kg(2));
    EXPECT_NEAR(LogicalPlacement.SnapDistanceX, 0.005 * h, 1e-15);
    // ... but placed by the search while line-region crossings are inserted.
    x = 10.0 - 0.005 * h;
    k = l = -1;
    s.LineCrossingMode = 1;
    AssignLogicalPoint(x, y, k, l);
    s.LineCrossingMode = 0;
    EXPECT_EQ(x, 10.0 - 0.005 * h);
    EXPECT_FALSE(k == b.kg(2) && l == b.lg(2));
    EXPECT_EQ(Messages.ErrorNumber, 0);
  }
  {  // A point at the X of an earlier path point takes its column.
    s.SegmentStartIndex = 2;
    b.xr(1) = 5.3;
    b.kr(1) = 2;
    double x = 5.3, y = 2.6;
    int k = -1, l = -1;
    AssignLogicalPoint(x, y, k, l);
    EXPECT_EQ(k, 2);
    s.SegmentStartIndex = 0;
  }
  {  // The node nearest to the point in mesh intervals.
    double x = 5.0, y = 2.5;
    int k = -1, l = -1;
    AssignLogicalPoint(x, y, k, l);
    const double dx = LogicalMeshWork.dxt(1), dy = LogicalMeshWork.dyt(1);
    auto distance = [&](int j) {
      return std::hypot((MeshPointArrays.xx(j) - x) / dx, (MeshPointArrays.yy(j) - y) / dy);
    };
    for (int j = 1; j <= ProblemVariables.ITOT; ++j) {
      if (LogicalMeshPoints.inmesh(j) != 0) {
        EXPECT_LE(distance(Node(k, l)), distance(j) + 1e-12) << j;
      }
    }
  }
}

TEST_F(BoundaryPointsTest, NoFreeNodeIsAnError) {
  struct Case {
    int mode, k, l, error;
    std::vector<std::string> extra;
  };
  const std::vector<Case> cases = {
      {0, -1, -1, 344, {}},
      {1, 5, -1, 345,
       {"This error occurred trying to insert an extra boundary point at the",
        "intersection of XREG =  5 with the segment in region 1 between", "(X1,Y1) = (0.0,0.0) and (X2,Y2) = (10,0.0)."}},
      {1, -1, 2, 346,
       {"This error occurred trying to insert an extra boundary point at the",
        "intersection of YREG =  2.5 with the segment in region 1 between",
        "(X1,Y1) = (0.0,0.0) and (X2,Y2) = (10,0.0)."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Fresh();
    ASSERT_EQ(RunBox("KPROB=1, DX=1"), 0);
    // Every node holds another point.
    MeshGeneratorStateData& s = MeshGeneratorState;
    BoundaryListsData& b = BoundaryLists;
    const ProblemVariablesData& p = ProblemVariables;
    for (int l = 0; l <= p.LMAX + 1; ++l)
      for (int k = 0; k <= p.KMAX + 1; ++k) {
        const int g = ++s.BoundaryPointCount;
        b.kg(g) = k;
        b.lg(g) = l;
        b.xg(g) = b.yg(g) = -100.0;
      }
    SegmentGeometry.X1 = SegmentGeometry.Y1 = SegmentGeometry.Y2 = 0.0;
    SegmentGeometry.X2 = 10.0;
    s.LineCrossingMode = c.mode;
    NamelistValues.IREG = 1;
    double x = 5.0, y = 2.5;
    int k = c.k, l = c.l;
    AssignLogicalPoint(x, y, k, l);
    ASSERT_EQ(Messages.ErrorNumber, c.error);
    EXPECT_EQ(k, c.k);
    EXPECT_EQ(l, c.l);
    EXPECT_EQ(s.GeometryErrorFlag, 1);
    std::vector<std::string> expected = {"No available logical point for the physical point at X,Y = 5, 2.5.",
                                         "Try a finer mesh size in this part of the geometry, or try to reduce",
                                         "the number of line regions that intersect in this vicinity."};
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(LinesAfter(ListingLines(), "Error " + std::to_string(c.error), expected.size()), expected);
    EXPECT_EQ(BoxText("Error " + std::to_string(c.error)),
              "There is no available logical point for the physical point at X,Y = 5, 2.5.  Try a finer mesh size "
              "in this part of the geometry, or try to reduce the number of line regions that intersect in this "
              "vicinity." +
                  std::string(c.mode == 1 ? "  File OUTTRE.TXT has more information." : ""));
  }
}

// The fixed column of a crossing is the line region's own: when the
// alignment gives the point the column of an earlier point at the same X,
// that column becomes the line region's.
TEST_F(BoundaryPointsTest, CrossingTakesOverTheColumnOfAnEarlierPointAtItsX) {
  ASSERT_EQ(Run(Fixture("graded_box.QT")), 0);
  MeshGeneratorStateData& s = MeshGeneratorState;
  BoundaryListsData& b = BoundaryLists;
  s.BoundaryPointCount = s.InputPointCount;  // the path finder's chains dropped
  const int g = ++s.BoundaryPointCount;
  b.kg(g) = 6;
  b.lg(g) = 9;
  b.xg(g) = 2.0;
  b.yg(g) = 4.0;
  s.LineCrossingMode = 1;
  double x = 2.0, y = 1.0;
  int n = 2, kind = 1, l = -1;
  InsertBoundaryPoint(x, y, n, kind, LogicalMeshWork.kreg(1), l);
  ASSERT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(LogicalMeshWork.kreg(1), 6);
  EXPECT_EQ(FixedPointList.k2s(2), 6);
  EXPECT_EQ(FixedPointList.x2s(2), 2.0);
  EXPECT_EQ(FixedPointList.x2s(3), 2.0);  // the point it pushed up
  EXPECT_EQ(s.RegionPointTotal, 12);
}

// ---- Geometric routines of the path finder -----------------------------------

TEST(PathGeometry, NearestEllipsePointAndProjection) {
  double theta = 0.3, xf = 0.0, yf = 0.0;
  NearestEllipsePoint(theta, xf, yf, 3.0, 0.0, 2.0, 1.0, 0.0, 0.0);
  EXPECT_NEAR(theta, 0.0, 1e-3);
  EXPECT_NEAR(xf, 2.0, 1e-6);
  EXPECT_NEAR(yf, 0.0, 1e-3);
  // A circle about the point itself: every angle is nearest, the search stops at once.
  theta = 1.25;
  NearestEllipsePoint(theta, xf, yf, 1.0, 1.0, 2.0, 2.0, 1.0, 1.0);
  EXPECT_EQ(theta, 1.25);
  // A point off an ellipse that is not finite: failure, exactly -1, nothing else changed.
  theta = 0.5;
  xf = yf = 7.0;
  NearestEllipsePoint(theta, xf, yf, std::nan(""), 0.0, 2.0, 1.0, 0.0, 0.0);
  EXPECT_EQ(theta, -1.0);
  EXPECT_EQ(xf, 7.0);

  struct Case {
    double x0, y0, dx, dy, xl, yl, xf, yf;
  };
  for (const Case& c : {Case{1, 1, 2, 0, 0, 0, 1, 0}, Case{3, 1, 0, 5, 1, 1, 1, 1}, Case{2, 0, 1, 1, 0, 0, 1, 1},
                        Case{4, 4, 0, 0, 1, 2, 1, 2}}) {
    ProjectOntoLine(xf, yf, c.x0, c.y0, c.dx, c.dy, c.xl, c.yl);
    EXPECT_NEAR(xf, c.xf, 1e-12);
    EXPECT_NEAR(yf, c.yf, 1e-12);
  }
}

TEST_F(BoundaryPointsTest, ChooseBestPointKeepsTheTwoBestCandidates) {
  ASSERT_EQ(RunBox("KPROB=1, DX=1"), 0);
  // A straight segment along row 3 from (2, 3) to (8, 3), the path at (4, 3).
  PathSearchStateData& ps = PathSearchState;
  ps = PathSearchStateData();
  ps.K1 = 2;
  ps.L1 = 3;
  ps.K2 = 8;
  ps.L2 = 3;
  ps.EndNode = Node(8, 3);
  ps.CurrentK = 4;
  ps.CurrentL = 3;
  ps.TargetX = 5.6;
  ps.TargetY = 3.0;
  NamelistValues.NT = 1;
  BoundaryLists.kk(1) = 4;
  BoundaryLists.ll(1) = 3;
  LogicalPlacement.NodeUnderTest = Node(4, 3);
  IsAssignedNeighbour(-1, -1, 0.0, 0.0);
  const CandidateListData list = LogicalPlacement.CandidateList;
  ASSERT_EQ(list.Count, 7);
  int J = 0, reached = 0;
  for (int j = 2; j <= list.Count; ++j) ChooseBestPoint(1, j, J, reached);
  EXPECT_EQ(reached, 0);
  // The next node straight on scores -1; the second best is nearest the target.
  EXPECT_EQ(ps.BestNode, Node(5, 3));
  EXPECT_EQ(ps.BestScore, -1.0);
  EXPECT_EQ(ps.SecondNode, Node(5, 4));
  // A node of the path is passed over; the end node is taken at once.
  LogicalMeshPoints.treg(Node(5, 3)) = 1;
  ps.BestScore = ps.SecondScore = 1e10;
  ps.BestNode = ps.SecondNode = 0;
  ChooseBestPoint(1, 5, J, reached);
  EXPECT_EQ(J, Node(5, 3));
  EXPECT_EQ(ps.BestNode, 0);
  ps.EndNode = Node(5, 3);
  ChooseBestPoint(1, 5, J, reached);
  EXPECT_EQ(reached, 1);
  EXPECT_EQ(ps.ChosenNode, Node(5, 3));
}

}  // namespace
}  // namespace qz
