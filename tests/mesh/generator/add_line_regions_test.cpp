// The regions added after the traced outlines: line regions, the drive point
// and the point region. Each case runs the stage on a small box, then
// changes what the line regions or the drive point see and adds the regions
// again into a fresh boundary-point file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/problem/problem_constants.h"
#include "common/run/settings.h"
#include "common/files/units.h"
#include "mesh/generator/add_line_regions.h"
#include "mesh/generator/boundary_file.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/input/namelist_reader.h"
#include "tests/mesh/stage_driver_support.h"
#include "tests/mesh/generator/tape36_checker.h"

namespace qz {
namespace {

using Nodes = std::vector<std::pair<int, int>>;

// One run of the real stage supplies the lines, crossings and box limits. A test may then alter
// that shared state and call AddAgain, which sends the added regions alone to a new file and
// parses it. The order is run, change, add again, because the changes are made to values the run
// computes.
class AddLineRegionsTest : public testing::StageDriverTest {
 protected:
  void SetUp() override {
    StageDriverTest::SetUp();
    RunSettings.SAVETAPE36 = 1;
  }
  // Gives another run in the same test a new start. The calls stay paired, since the framework
  // does the first SetUp and the last TearDown.
  void Fresh() {
    TearDown();
    SetUp();
  }
  // After the stage: the regions added again, alone, into a new TAPE36.
  testing::Tape36Read AddAgain() {
    // Write mode starts the file over, so the parsed records are those of this pass and not the
    // box outline from the stage.
    EXPECT_TRUE(OpenTextUnit(kTape36Unit, kTape36Name, UnitMode::Write));
    // The box stays counted as region 1, so the added regions are numbered after it.
    ProblemVariables.NREG = 1;
    ProblemVariables.NPBOUND = 0;
    Messages.ErrorNumber = Messages.WarningNumber = 0;
    AddLineRegions();
    CloseUnit(kTape36Unit);
    return testing::ParseTape36();
  }
  static Nodes NodesOf(const testing::Tape36RecordRead& r) {
    Nodes n;
    for (const auto& row : r.rows) n.emplace_back(row.k, row.l);
    return n;
  }
};

// A 10 x 5 box traced clockwise, with the X line region at 2 and the Y line
// regions at 2 and 3.
const char* kBox =
    "Box\n&REG KPROB=1, DX=0.5, XREG=2, YREG=2,3 &\n&PO X=0,Y=0 &\n&PO X=0,Y=5 &\n&PO X=10,Y=5 &\n"
    "&PO X=10,Y=0 &\n&PO X=0,Y=0 &\n";

TEST_F(AddLineRegionsTest, TableOfCases) {
  struct Case {
    const char* name;
    std::function<void()> change;
    int error;
    int warning;
    // The records expected: nodes of each in file order, from the state.
    std::function<std::vector<Nodes>()> records;
    std::vector<std::string> listing;
  };
  // References to the global state, taken once before the loop: the lambdas below read the values
  // of the current case's run, not those at the time the table is built.
  LogicalMeshWorkData& w = LogicalMeshWork;
  const ProblemVariablesData& p = ProblemVariables;
  auto L = [&](int s) { return w.lreg(s); };
  // With no XDRI or YDRI in the input the drive point falls on the box's upper right corner, (10,
  // 5).
  auto drive = [&] { return Nodes{{p.KMAX, p.LMAX}}; };
  const std::vector<Case> cases = {
      {"LINES 0: only the drive point", [&] { NamelistValues.LINES = 0; }, 0, 0,
       [&] { return std::vector<Nodes>{drive()}; }, {}},
      // The column's crossings come as the outline ran: top first. Sorted
      // along the line; the Y crossings in between.
      {"every line", [] {}, 0, 0,
       [&] {
         // At a spacing of 0.5, X = 2 is column 2 / 0.5 + 1 = 5. The column holds the bottom edge,
         // the two crossings and the top edge; each row holds the left edge, its crossing with
         // column 5 and the right edge.
         return std::vector<Nodes>{{{5, 1}, {5, L(1)}, {5, L(2)}, {5, p.LMAX}},
                                   {{1, L(1)}, {5, L(1)}, {p.KMAX, L(1)}},
                                   {{1, L(2)}, {5, L(2)}, {p.KMAX, L(2)}},
                                   drive()};
       },
       {"Line region at X = 2, K = 5."}},
      {"two points are stored as collected",
       [&] { w.YLineCount = 0; }, 0, 0,
       [&] { return std::vector<Nodes>{{{5, p.LMAX}, {5, 1}}, drive()}; }, {}},
      {"no boundary point on the line: the Y crossings alone",
       [&] { w.xreg(1) = 2.5; }, 0, 137,
       [&] {
         // Moving the line to 2.5 leaves its column at 5, so the outline's points at X = 2 no
         // longer match it, while the crossings go by the logical lines and stay at K = 5.
         return std::vector<Nodes>{{{5, L(1)}, {5, L(2)}},
                                   {{1, L(1)}, {5, L(1)}, {p.KMAX, L(1)}},
                                   {{1, L(2)}, {5, L(2)}, {p.KMAX, L(2)}},
                                   drive()};
       },
       {"Warning 137", "Cannot add all of line at XREG = 2.5.", "Line region at X = 2.5, K = 5."}},
      {"one point: stored with warning 139",
       [&] {
         // The outline points are lost as in the case before, and one Y line leaves a single
         // crossing. Both warnings are listed, but the number kept is that of the later one, 139.
         w.xreg(1) = 2.5;
         w.YLineCount = 1;
       },
       0, 139,
       [&] {
         return std::vector<Nodes>{{{5, L(1)}}, {{1, L(1)}, {5, L(1)}, {p.KMAX, L(1)}}, drive()};
       },
       {"Warning 137", "Warning 139", "Only one end point found for the line", "XREG(1) = 2.5", "KREG(1) = 5"}},
      {"no point at all: error 364",
       [&] {
         // Neither outline points nor crossings are left. Warning 137 comes first, then the error
         // ends the pass before the drive point is added, which is why no record is expected.
         w.xreg(1) = 2.5;
         w.YLineCount = 0;
       },
       364, 137, [] { return std::vector<Nodes>{}; },
       {"Error 364", "No end points found for the X line region below.  The mesh may be too",
        "coarse near the line region, or there are too many other intersecting lines nearby.", "XREG(1) = 2.5",
        "KREG(1) = 5"}},
      // A crossing moved onto the bottom corner's node repeats it.
      {"a repeated node is dropped",
       [&] {
         // The collected rows become 1, 1, L(2) and LMAX, and the second 1 goes. Zeros in liney
         // keep the Y lines from giving records of their own, though their crossings with the
         // column still count.
         w.lreg(1) = 1;
         w.liney(1) = w.liney(2) = 0;
       },
       0, 0, [&] { return std::vector<Nodes>{{{5, 1}, {5, L(2)}, {5, p.LMAX}}, drive()}; }, {}},
      // A crossing on row 2 sorted above the one at Y = 2 steps back.
      {"a falling row is dropped",
       [&] {
         // Sorted by Y the points are 0, 2, 3.5 and 5 on rows 1, L(1), 2 and LMAX; row 2 comes
         // after the higher L(1) and is dropped.
         w.yreg(2) = 3.5;
         w.lreg(2) = 2;
         w.liney(1) = w.liney(2) = 0;
       },
       0, 0, [&] { return std::vector<Nodes>{{{5, 1}, {5, L(1)}, {5, p.LMAX}}, drive()}; }, {}},
      {"the drive point on the box edge", [&] { WorkingValues.W(1) = MeshGeneratorState.ProblemBox.Xmax; }, 0, 0,
       [&] { return std::vector<Nodes>{{{5, 1}, {5, L(1)}, {5, L(2)}, {5, p.LMAX}}, {{1, L(1)}, {5, L(1)}, {p.KMAX, L(1)}},
                                       {{1, L(2)}, {5, L(2)}, {p.KMAX, L(2)}}, drive()}; },
       {}},
      {"the drive point beyond the margin: error 353",
       [&] {
         // W(1) moves the drive point two margins past the right edge at 10, and XDRI supplies the
         // 10.5 that the message is to show.
         NamelistValues.LINES = 0;
         WorkingValues.W(1) = 10.0 + 2 * MeshGeneratorState.BoxMargin;
         ProblemVariables.XDRI = 10.5;
       },
       353, 0, [] { return std::vector<Nodes>{}; },
       {"Error 353", "The drive point is outside the problem boundary.  Set REG namelist",
        "variables XDRI,YDRI to valid coordinates and restart DTLoscen.", "",
        "XMIN =   0.0000000E+00   YMIN =   0.0000000E+00", "XMAX =   0.1000000E+02   YMAX =   0.5000000E+01",
        "XDRI =   0.1050000E+02   YDRI =   0.5000000E+01"}},
      {"a Dirichlet special potential in the input: no drive point",
       [&] {
         NamelistValues.LINES = 0;
         MeshGeneratorState.SpecialPotentialGiven = 1;
       },
       0, 0, [] { return std::vector<Nodes>{}; }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    WriteFile("box.QT", kBox);
    ASSERT_EQ(Run("box.QT"), 0);
    // The cases lower this count from 2 and index both lines, so a run that found fewer would make
    // their expectations meaningless.
    ASSERT_EQ(w.YLineCount, 2);
    CloseUnit(kListingUnit);
    // The listing restarts here, so the text looked for comes from the second adding and not from
    // the stage's own messages.
    ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTTRE.TXT", UnitMode::Write));
    c.change();
    const testing::Tape36Read file = AddAgain();
    EXPECT_EQ(Messages.ErrorNumber, c.error);
    // A zero in the table leaves the warning number unchecked.
    if (c.warning != 0) {
      EXPECT_EQ(Messages.WarningNumber, c.warning);
    }
    // Evaluated after the change and the pass, since the expected rows are read from the state.
    const std::vector<Nodes> expected = c.records();
    std::vector<Nodes> got;
    for (const auto& r : file.records) got.push_back(NodesOf(r));
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(ContainsInOrder(ListingLines(), c.listing));
  }
}

TEST_F(AddLineRegionsTest, TheDrivePointKeepsItsGivenPlace) {
  WriteFile("box.QT",
            "Box\n&REG KPROB=1, DX=0.5, XDRI=9.999, YDRI=4.999 &\n&PO X=0,Y=0 &\n&PO X=10,Y=0 &\n&PO X=10,Y=5 &\n"
            "&PO X=0,Y=5 &\n&PO X=0,Y=0 &\n");
  ASSERT_EQ(Run("box.QT"), 0);
  const testing::Tape36Read file = testing::ParseTape36();
  ASSERT_EQ(file.records.size(), 2u);
  const testing::Tape36RecordRead& drive = file.records[1];
  ASSERT_EQ(drive.rows.size(), 1u);
  // On the corner's node, at the place given.
  EXPECT_EQ(NodesOf(drive), (Nodes{{ProblemVariables.KMAX, ProblemVariables.LMAX}}));
  // The corner lies at (10, 5), 0.001 away in both directions, so the tolerance would catch a
  // point moved onto it.
  EXPECT_NEAR(drive.rows[0].x, 9.999, 1e-9);
  EXPECT_NEAR(drive.rows[0].y, 4.999, 1e-9);
  Fresh();
  // IBOUND = -1 in the input: the user gives the special potential.
  WriteFile("box.QT",
            "Box\n&REG KPROB=1, DX=0.5, IBOUND=-1 &\n&PO X=0,Y=0 &\n&PO X=10,Y=0 &\n&PO X=10,Y=5 &\n"
            "&PO X=0,Y=5 &\n&PO X=0,Y=0 &\n");
  Run("box.QT");
  EXPECT_EQ(testing::ParseTape36().records.size(), 1u);
  EXPECT_EQ(ProblemVariables.NREG, 1);
}

TEST_F(AddLineRegionsTest, StaticProblemsGetThePointRegion) {
  WriteFile("box.QT",
            "Box\n&REG KPROB=0, DX=0.5, XBZERO=5, YBZERO=2.5 &\n&PO X=0,Y=0 &\n&PO X=10,Y=0 &\n&PO X=10,Y=5 &\n"
            "&PO X=0,Y=5 &\n&PO X=0,Y=0 &\n");
  Run("box.QT");
  const testing::Tape36Read file = testing::ParseTape36();
  ASSERT_EQ(file.records.size(), 2u);
  const testing::Tape36RecordRead& point = file.records[1];
  EXPECT_EQ(point.ibound, 1);
  EXPECT_EQ(point.listSwitch, 0);
  EXPECT_EQ(NodesOf(point), (Nodes{{ProblemVariables.KBZERO, ProblemVariables.LBZERO}}));
  EXPECT_TRUE(Contains(ListingLines(), "Point region at X = 5, K = " + std::to_string(ProblemVariables.KBZERO) +
                                           ", Y = 2.5, L = " + std::to_string(ProblemVariables.LBZERO) + "."));
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// POA groups of a stand-alone run as regions of one point each.
TEST_F(AddLineRegionsTest, SinglePoints) {
  const std::string box = "&PO X=0,Y=0 &\n&PO X=10,Y=0 &\n&PO X=10,Y=5 &\n&PO X=0,Y=5 &\n&PO X=0,Y=0 &\n";
  auto square = [](int x) {
    const std::string a = std::to_string(x), b = std::to_string(x + 1);
    return "&REG MAT=1 &\n&PO X=" + a + ",Y=1 &\n&PO X=" + b + ",Y=1 &\n&PO X=" + b + ",Y=2 &\n&PO X=" + a +
           ",Y=2 &\n&PO X=" + a + ",Y=1 &\n";
  };
  auto run = [&](const std::string& text) {
    Fresh();
    WriteFile("case.QT", text);
    EXPECT_TRUE(testing::PrepareCell("case.QT"));
    // Single points are read outside tuning mode, so the flags are cleared after the preparation
    // and before the generator starts.
    RunState.TuningMode = RunState.RunAllStages = 0;
    RunMeshGenerator("case.QT");
    return Messages.ErrorNumber;
  };
  const std::string four = "t\n&REG KPROB=0, DX=0.5 &\n" + box + square(1) + square(4) + square(7);
  ASSERT_EQ(run(four + "&POA XA=3,YA=3,ASET=1 &\n&POA XA=5,YA=4,ASET=2,ASETI=0.5 &\n&POA XA=9.99,YA=4,ASET=3 &\n"), 0);
  // The box and three squares are regions 1 to 4, and the three POA groups follow as 5 to 7.
  EXPECT_EQ(ProblemVariables.NREG, 7);
  testing::Tape36Read file = testing::ParseTape36();
  ASSERT_EQ(file.records.size(), 7u);
  for (int r = 5; r <= 7; ++r) {
    const testing::Tape36RecordRead& point = file.records[static_cast<std::size_t>(r - 1)];
    EXPECT_EQ(point.region, r);
    EXPECT_EQ(point.ibound, -1);
    // Region 5 has ASET = 1, region 6 has 2 and region 7 has 3, hence r - 4.
    EXPECT_EQ(point.cur, r - 4.0);
    EXPECT_EQ(point.rows.size(), 1u);
  }
  EXPECT_EQ(file.records[5].den, 0.5);
  EXPECT_TRUE(Contains(ListingLines(), "Single-point boundary value at X,Y = 3, 3."));

  // On a node that carries the outline's point: that point's place.
  ASSERT_EQ(run("t\n&REG KPROB=0, DX=0.5 &\n" + box + "&POA XA=9.99,YA=0,ASET=1 &\n"), 0);
  file = testing::ParseTape36();
  ASSERT_EQ(file.records.size(), 2u);
  ASSERT_EQ(file.records[1].rows.size(), 1u);
  // The input said 9.99; the corner's own X of 10 replaces it exactly.
  EXPECT_EQ(file.records[1].rows[0].x, 10.0);
  EXPECT_EQ(file.records[1].rows[0].y, 0.0);

  EXPECT_EQ(run("t\n&REG KPROB=0, DX=0.5 &\n" + box + "&POA XA=3,YA=3 &\n"), 356);
  EXPECT_TRUE(ContainsInOrder(ListingLines(),
                              {"Error 356", "POA namelist 1 contains insufficient data.  Values for variables XA, YA,",
                               "and ASET must be supplied.  The last line read was:", "", "&POA XA=3,YA=3 &"}));
  EXPECT_EQ(run("t\n&REG KPROB=0, DX=0.5 &\n" + box + "&POA XA=11,YA=3,ASET=1 &\n"), 357);
}

}  // namespace
}  // namespace qz
