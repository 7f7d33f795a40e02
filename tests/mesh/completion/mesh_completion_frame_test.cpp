// The mesh completion's first steps on whole fixture files: the pillbox and
// a two-region cavity laid, filled and placed; the memory line, the
// segment-file hook, and the faults that end the stage early.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "mesh/completion/interior_points.h"
#include "tests/mesh/completion/mesh_completion_support.h"

namespace qz::testing {
namespace {

using MeshCompletionFrame = MeshCompletionTest;

// The area of one triangle on the undistorted lattice: half a cell of 0.5 by 10 / 23, about
// 0.1087.
constexpr double kStepArea = 0.5 * 0.5 * 10.0 / 23.0;

TEST_F(MeshCompletionFrame, PillboxIsLaidFilledAndPlaced) {
  ASSERT_EQ(Run(Pillbox(), PillboxSegments()), 0);
  const ProblemVariablesData& p = ProblemVariables;
  EXPECT_EQ(p.KMAX, 11);
  EXPECT_EQ(p.LMAX, 24);
  // The arrays keep a border of one node around the mesh: IMAX is 11 + 2 and ITOT is 13 * 26 =
  // 338.
  EXPECT_EQ(p.IMAX, 13);
  EXPECT_EQ(p.ITOT, 338);
  EXPECT_EQ(p.NPBOUND, 67);  // 66 ring nodes and the first again
  EXPECT_EQ(BoundarySegmentList.irowbound(67), BoundarySegmentList.irowbound(1));
  EXPECT_EQ(p.NSEG, 4);
  // The nodes inside the ring number 9 * 22 = 198; the drive point among them is fixed, which
  // leaves 197 unknown.
  EXPECT_EQ(p.NPONTS, 197);
  EXPECT_EQ(RunState.StageNumber, 2);
  EXPECT_EQ(RunState.RfStageEnabled, 1);

  const RegionTriangles t = Triangles(1);
  EXPECT_EQ(t.count, 460);
  EXPECT_NEAR(t.area, 50.0, 1e-9);
  // (TAPE36 carries 9 significant digits.)
  EXPECT_NEAR(t.smallest, kStepArea, 1e-8);
  EXPECT_NEAR(t.largest, kStepArea, 1e-8);
  EXPECT_NEAR(t.smallest, 0.1086957, 1e-7);
  // The rows and columns inside the ring. Here the points have been placed but not smoothed, so
  // they still sit on the lattice.
  for (int l = 2; l <= 23; ++l)
    for (int k = 2; k <= 10; ++k) {
      SCOPED_TRACE(::testing::Message() << "K " << k << " L " << l);
      EXPECT_NEAR(MeshPointArrays.xx(Node(k, l)), LatticeX(k), 1e-8);
      EXPECT_NEAR(MeshPointArrays.yy(Node(k, l)), LatticeY(l), 1e-8);
    }
  // The drive point: a fixed-value node, never an interior one.
  EXPECT_EQ(MeshPointArrays.kscat(Node(6, 12)), 1);
  EXPECT_EQ(MeshCompletionWork.ktaga(Node(6, 12)), 2);
  EXPECT_EQ(MeshCompletionWork.kregl(Node(6, 12)), 0);
  EXPECT_EQ(MeshCompletionWork.kregl(Node(5, 12)), 1);

  const auto lines = ListingLines();
  for (const char* line : {"Processing boundary data...", "Memory used for additional setup arrays:   13.120 K",
                           "Region 1    Material = 1", "Region boundary indicator = 0", "Region 1 is closed.",
                           "Region 2 contains a single point.", "Driving field = 1", "Equal-weight triangles",
                           "Relaxation parameters, 197 unknown points."})
    EXPECT_TRUE(Contains(lines, line)) << line;
  // Index counts entries of the boundary list, not mesh nodes. Neighbouring segments share their
  // corner entry, and the last ends at 67, the repeated first node.
  EXPECT_TRUE(ContainsBlock(lines, {"", "Logical boundary segment end points for all regions:",
                                    "Segment    Starting Point        Ending Point",
                                    "          Index    K     L     Index    K     L",
                                    "    1        1     1     1       11    11     1",
                                    "    2       11    11     1       34    11    24",
                                    "    3       34    11    24       44     1    24",
                                    "    4       44     1    24       67     1     1"}));
  const auto& s = script->statusTexts;
  for (const char* text : {"Processing boundary data...", "Region 1", "Region 2", "Assigning interior points...",
                           "Row 1 of 24", "Row 24 of 24"})
    EXPECT_NE(std::find(s.begin(), s.end(), text), s.end()) << text;
}

TEST_F(MeshCompletionFrame, ClockwiseRingFillsTheSameTriangles) {
  ASSERT_EQ(Run(Pillbox(), PillboxSegments()), 0);
  // Kept as a copy, because the second run lays the arrays anew. The fill must not depend on the
  // direction in which the ring is walked.
  const auto counterClockwise = TriangleSet(1);
  TearDown();
  SetUp();
  ASSERT_EQ(Run({Ring(1, 1, 1, 11, 1, 24, true), DrivePoint(2, 6, 12)}, {}), 0);
  EXPECT_EQ(TriangleSet(1), counterClockwise);
  EXPECT_EQ(counterClockwise.size(), 460u);
}

TEST_F(MeshCompletionFrame, InnerRegionTakesItsTriangles) {
  ASSERT_EQ(Run({Ring(1, 1, 1, 11, 1, 24), Ring(2, 2, 4, 8, 8, 16), DrivePoint(3, 6, 12)}, PillboxSegments()), 0);
  const RegionTriangles outer = Triangles(1), inner = Triangles(2);
  // The inner ring covers 4 * 8 cells, so 64 triangles change owner and 460 - 64 = 396 stay. No
  // triangle may count in both regions.
  EXPECT_EQ(outer.count, 396);
  EXPECT_EQ(inner.count, 64);
  EXPECT_NEAR(outer.area, 43.043478, 1e-6);
  EXPECT_NEAR(inner.area, 6.956522, 1e-6);
  // The 24 nodes of the inner ring become boundary nodes and are no longer unknown: 197 - 24 =
  // 173. Its list entries are 25 because the first node is repeated.
  EXPECT_EQ(ProblemVariables.NPONTS, 173);
  EXPECT_EQ(ProblemVariables.NPBOUND, 67 + 25);
  EXPECT_EQ(MeshCompletionWork.kregl(Node(6, 10)), 2);
  EXPECT_EQ(MeshCompletionWork.kregl(Node(4, 10)), 0);  // on both regions' triangles
}

// A zero-width spike up column 6 to row 8 and back crosses each edge twice:
// the crossings cancel and the whole outline fills.
TEST_F(MeshCompletionFrame, DoubleCrossingsCancel) {
  Tape36Region ring = Ring(1, 1, 1, 11, 1, 24);
  auto at = ring.points.begin() + 6;  // after (6, 1)
  // The file gives just the tip and the return; the nodes between are filled in, seven up and
  // seven back. That makes the 14 extra entries, and entry 7 of the list is (6,2).
  ring.points.insert(at, {LatticePoint(6, 8), LatticePoint(6, 1)});
  ASSERT_EQ(Run({ring, DrivePoint(2, 6, 12)}, PillboxSegments()), 0);
  const RegionTriangles t = Triangles(1);
  EXPECT_EQ(t.count, 460);
  EXPECT_NEAR(t.area, 50.0, 1e-9);
  EXPECT_NEAR(t.smallest, kStepArea, 1e-8);
  // The list grew past the first half's count of listed points.
  EXPECT_EQ(ProblemVariables.NPBOUND, 67 + 14);
  EXPECT_EQ(BoundarySegmentList.irowbound(7), Node(6, 2));
}

TEST_F(MeshCompletionFrame, MemoryLine) {
  struct Case {
    int itot, maxppr;
    bool inner;
    const char* line;
  };
  // The sizes given to Run shape the memory line, though the mesh itself stays small. The first
  // case shows that 1000 is still listed in K, the second the change to M.
  for (const Case& c : {Case{41362, 100, false, "Memory used for additional setup arrays: 1000.000 K"},
                        Case{100000, 500, true, "Memory used for additional setup arrays:    2.436 M"}}) {
    SCOPED_TRACE(c.line);
    TearDown();
    SetUp();
    std::vector<Tape36Region> regions = Pillbox();
    if (c.inner) regions = {Ring(1, 1, 1, 11, 1, 24), Ring(2, 2, 4, 8, 8, 16), DrivePoint(3, 6, 12)};
    ASSERT_EQ(Run(regions, PillboxSegments(), c.itot, c.maxppr), 0);
    EXPECT_TRUE(Contains(ListingLines(), c.line));
    EXPECT_EQ(ProblemVariables.ITOT, 338);  // the first region's mesh
  }
}

TEST_F(MeshCompletionFrame, WorkingValuesAndReset) {
  MeshCompletionSettings.IPDIAG = 0;
  ASSERT_EQ(Run(Pillbox(), PillboxSegments()), 0);
  const WorkingValuesData& v = WorkingValues;
  EXPECT_DOUBLE_EQ(v.W(18), 0.5);
  EXPECT_DOUBLE_EQ(v.W(19), 0.5);
  EXPECT_DOUBLE_EQ(v.W(20), 10.0 / 23.0);
  EXPECT_DOUBLE_EQ(v.W(34), 0.005);
  EXPECT_DOUBLE_EQ(v.W(41), 1e-8 * 10.0 / 23.0);
  // The tolerance is the geometric mean of 1e-8 times the column step and 1e-8 times the row step:
  // the root of 0.5e-8 * 0.4348e-8, about 4.66e-9.
  EXPECT_DOUBLE_EQ(v.AbscissaTolerance, std::sqrt(0.5e-8 * 1e-8 * 10.0 / 23.0));
  // Points outside every region stay unset; a second problem starts afresh.
  EXPECT_TRUE(IsUnset(MeshPointArrays.xx(Node(0, 0))));
  // LayMesh is called directly here, so the test opens the listing itself. Counts carried over
  // from the first problem would show as more than 67 and 197 below.
  ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTTRE.TXT", UnitMode::Write));
  LayMesh();
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(ProblemVariables.NPBOUND, 67);
  EXPECT_EQ(ProblemVariables.NPONTS, 197);
  EXPECT_EQ(Triangles(1).count, 460);
}

// The segment-file hook: once, after the segments, before any interior point.
struct HookRecord {
  int calls = 0;
  int nseg = 0;
  std::vector<std::int32_t> nbends;
  int marked = 0;
  // Starts at -1 so that a hook that never ran cannot pass for one that saw no interior points.
  int nponts = -1;
};
HookRecord hook;
// The state is copied at the moment of the call, because the stage goes on to change it; looking
// after Run would show the finished mesh instead.
void RecordHook() {
  ++hook.calls;
  hook.nseg = ProblemVariables.NSEG;
  hook.nbends = BoundarySegmentList.nbends.data;
  hook.marked = static_cast<int>(std::count_if(MeshCompletionWork.kregl.data.begin(),
                                               MeshCompletionWork.kregl.data.end(), [](int v) { return v != 0; }));
  hook.nponts = ProblemVariables.NPONTS;
}

TEST_F(MeshCompletionFrame, SegmentFileHookRunsBetweenSegmentsAndInterior) {
  hook = HookRecord();
  WriteSegmentFile = RecordHook;
  ASSERT_EQ(Run(Pillbox(), PillboxSegments()), 0);
  EXPECT_EQ(hook.calls, 1);
  EXPECT_EQ(hook.nseg, 4);
  // Two entries to a segment, its first and last place in the boundary list.
  EXPECT_EQ(hook.nbends, (std::vector<std::int32_t>{1, 11, 11, 34, 34, 44, 44, 67}));
  // No node has a region mark yet and none has been placed, so the hook ran before the interior
  // was assigned.
  EXPECT_EQ(hook.marked, 0);
  EXPECT_EQ(hook.nponts, 0);
}

// The mesh generator hands over to the completion unless told otherwise.
TEST_F(MeshCompletionFrame, StageChainRunsTheCompletion) {
  std::filesystem::copy_file(std::filesystem::path(QZ_TEST_DATA) / "mesh" / "pillbox.QT", "pillbox.QT");
  // The chain runs as a process of its own, with input from /dev/null so that a prompt meets end
  // of file instead of waiting.
  const std::string command = std::string(QZ_STAGE_CHAIN_PATH) + " pillbox.QT >out.txt 2>err.txt </dev/null";
  // This fails just when no process could be started; that the completion was reached is read from
  // the listing.
  ASSERT_NE(std::system(command.c_str()), -1);
  EXPECT_TRUE(Contains(ReadLines("OUTTRE.TXT"), "Processing boundary data..."));
}

TEST_F(MeshCompletionFrame, AllocationFailureIsError308) {
  // Refuses the allocation numbered 308 and lets the others through, so the stage gets as far as
  // that one. The listing and the message box word the fault differently.
  AllocationCheck = [](int number) { return number != 308; };
  EXPECT_EQ(Run(Pillbox(), PillboxSegments()), 308);
  const auto lines = ListingLines();
  EXPECT_TRUE(ContainsBlock(lines, {"Processing boundary data...", "Error 308",
                                    "Not enough memory to continue mesh optimization with 338 mesh points."}));
  ASSERT_EQ(ErrorBoxes(), 1);
  EXPECT_EQ(script->shown.back().text,
            "There is not enough memory available to continue mesh optimization with 338 mesh points.");
}

TEST_F(MeshCompletionFrame, NonNumericDataEndsTheStage) {
  std::string text = Tape36RegionText(Pillbox()[0]);
  // Puts the bad line second in the file, after region 1's opening line, so reading stops before
  // the region can close. The listing must echo the line as it stands.
  text.replace(text.find("\n") + 1, 0, " 1 1 abc 0\n");
  EXPECT_EQ(RunText(text, Pillbox()), 190);
  const auto lines = ListingLines();
  const auto advice = AdviceLines();
  EXPECT_TRUE(ContainsBlock(lines, {"Error 190", "The following line in file TAPE36 contains nonnumeric data:", "",
                                    " 1 1 abc 0", "", advice[0], advice[1], advice[2]}));
  EXPECT_FALSE(Contains(lines, "Region 1 is closed."));
  EXPECT_EQ(ErrorBoxes(), 1);
}

// An interior point between nodes that have no position cannot be placed.
TEST_F(MeshCompletionFrame, InteriorPointWithoutEndNodeIsError453) {
  ASSERT_EQ(Run(Pillbox(), PillboxSegments()), 0);
  // The ring node left of row 12's first run loses its position.
  MeshPointArrays.xx(Node(1, 12)) = kUnsetReal;
  // The points are placed a second time on the same mesh, so their count starts from zero again
  // and the heading lists 197.
  ProblemVariables.NPONTS = 0;
  ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTTRE.TXT", UnitMode::Write));
  EXPECT_FALSE(PlaceInteriorPoints());
  EXPECT_EQ(Messages.ErrorNumber, 453);
  EXPECT_TRUE(ContainsBlock(ListingLines(),
                            {"Relaxation parameters, 197 unknown points.", "", "Error 453",
                             "The mesh has 4 points with undefined coordinates.  This could indicate a",
                             "problem with an unclosed region or a region boundary that intersects itself."}));
}

}  // namespace
}  // namespace qz::testing
