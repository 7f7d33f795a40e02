// Bad-triangle repair and the smoothing of the completed mesh: the freed
// corners, the over-relaxation factor, the sweep limits, the stop menu and
// the drive-point rule; then the fixed values, the drive-point list and the
// warnings of the final pass.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "common/problem/solution_file.h"
#include "common//run/event_poll.h"
#include "mesh/completion/fixed_values.h"
#include "mesh/completion/mesh_optimisation.h"
#include "mesh/completion/point_classes.h"
#include "tests/mesh/completion/mesh_finish_support.h"

namespace qz::testing {
namespace {

using MeshRepair = MeshFinishTest;
using MeshSmoothing = MeshFinishTest;
using MeshFixedValues = MeshFinishTest;

// The pillbox with row 1 listed only at K 1, 5, 8 and 11 (X 0, 2, 2.02, 5):
// the nodes between K 5 and 8 are passed at X spacing 0.0067, so the upper
// triangles of (5,1), (6,1), (7,1) are nearly flat.
std::vector<Tape36Region> SqueezedAxis() {
  // The list is edited in a copy of the pillbox regions. Because `ring` is a reference into that
  // copy, assigning to it at the end replaces the outline that is returned.
  std::vector<Tape36Region> regions = Pillbox();
  std::vector<Tape36Point>& ring = regions[0].points;
  std::vector<Tape36Point> kept;
  for (std::size_t n = 0; n < ring.size(); ++n) {
    Tape36Point q = ring[n];
    // The choice goes by position in the list, not by row, so everything after the eleventh point
    // is kept unchanged, including a later return to K 1.
    const bool axis = n < 11;
    if (axis && q.k != 1 && q.k != 5 && q.k != 8 && q.k != 11) continue;
    if (axis && q.k == 5) q.x = 2.0;
    // With K 5 at 2.0 and K 8 at 2.02, three column steps share 0.02, which gives the spacing of
    // 0.0067.
    if (axis && q.k == 8) q.x = 2.02;
    kept.push_back(q);
  }
  ring = kept;
  return regions;
}

// The counts of 2 below show that listing, freeing and smoothing run twice in one completion.
// Lines that appear once are worded differently from the repeated ones, so neither prefix count
// picks up the other's lines.
TEST_F(MeshRepair, FreesInnerCornersOfFlatAxisTriangles) {
  EXPECT_EQ(Complete(SqueezedAxis(), PillboxSegments()), 0);
  const auto lines = ListingLines();
  // Row 1 is odd, so the upper triangle of (K,1) has its third corner at (K+1,2). K 5, 6 and 7
  // therefore give the freed corners (6,2), (7,2) and (8,2).
  for (int k = 5; k <= 7; ++k)
    EXPECT_EQ(CountStarting(lines, "The upper triangle of point (" + std::to_string(k) + ",1) has a near zero area:"),
              1)
        << k;
  EXPECT_EQ(CountStarting(lines, "The upper triangle of point (5,1) has a negative or near zero area:"), 2);
  // Point numbers follow l * IMAX + k + 1. With 13 numbers to a row, (6,2) is 2 * 13 + 6 + 1 = 33.
  const std::vector<std::string> freed = {"Allowing point 33 at (K,L) = (6,2) to move.",
                                          "Allowing point 34 at (K,L) = (7,2) to move.",
                                          "Allowing point 35 at (K,L) = (8,2) to move."};
  for (const std::string& line : freed) EXPECT_EQ(CountStarting(lines, line), 2) << line;
  // Three corners in two passes make six lines, so no other node was freed.
  EXPECT_EQ(CountStarting(lines, "Allowing point"), 6);
  EXPECT_EQ(CountStarting(lines, "Attempting to fix 3 bad triangles..."), 2);
  EXPECT_EQ(CountStarting(lines, "Optimizing mesh by successive over relaxation..."), 2);
  // Listed first, then freed, before each smoothing.
  auto first = std::find(lines.begin(), lines.end(), "Attempting to fix 3 bad triangles...");
  // This has to stop the test when the line is absent, since the neighbours of `first` are indexed
  // next.
  ASSERT_NE(first, lines.end());
  EXPECT_EQ(first[-1], freed[2]);
  EXPECT_EQ(first[1], "Optimizing mesh by successive over relaxation...");

  EXPECT_EQ(Messages.WarningNumber, 153);
  // A zero here also turns on the check in ExpectConsistent that the smallest triangle of each
  // region with material is positive.
  EXPECT_EQ(ProblemVariables.NEGAT, 0);
  EXPECT_NEAR(ProblemVariables.XYAREA, 50.0, 1e-9);
  // The outline turned about the X axis is a cylinder of radius 10 and length 5, so the volume is
  // pi * 100 * 5. The tolerance is relative to the computed volume.
  EXPECT_NEAR(ProblemVariables.VOLUME, 3.14159265358979 * 500.0, 1e-9 * ProblemVariables.VOLUME);
  // The axis nodes between the listed points stay on the axis where they were passed.
  EXPECT_NEAR(MeshPointArrays.xx(Node(6, 1)), 2.0 + 0.02 / 3.0, 1e-12);
  // K 7 is two of the three steps from K 5 to K 8, so it lies at 2.0 + 2 * 0.02 / 3 = 2.01333.
  EXPECT_NEAR(MeshPointArrays.xx(Node(7, 1)), 2.0 + 0.04 / 3.0, 1e-12);
  EXPECT_EQ(MeshPointArrays.yy(Node(6, 1)), 0.0);
  EXPECT_EQ(MeshPointArrays.yy(Node(7, 1)), 0.0);
  EXPECT_EQ(MeshCompletionWork.kregl(Node(6, 1)), 0);
  ExpectConsistent(50.0);
}

TEST(MeshSmoothingFactor, ReestimateFromContraction) {
  struct Case {
    double rho, eta, expected;
  };
  // 1.6 with eta 0.64 gives lambda 0.96875; lambda at or beyond 1, or a
  // factor reaching 2, leaves rho as it is.
  for (const Case& c : {Case{1.6, 0.64, 1.60351}, Case{1.6, 0.35, 1.6}, Case{1.6, 1.01, 1.6}, Case{1.6, 1.0, 1.6},
                        Case{1.6, 0.0, 1.6}, Case{0.5, 0.01, 0.5}, Case{1.6, 1.0 - 1e-7, 1.6}}) {
    SCOPED_TRACE(::testing::Message() << c.rho << " " << c.eta);
    // For lambda 0.96875 the usual optimum 2 / (1 + sqrt(1 - lambda^2)) is 1.60251, and the
    // expected 1.60351 is that plus the third argument, 0.001. Eta 0 would divide by zero in
    // lambda. Rho 0.5 with eta 0.01 gives lambda -9.8, so the magnitude matters as well as the
    // sign. Eta just below 1 gives 1.99968, which the added 0.001 takes past 2.
    const double rho = ReestimateRelaxation(c.rho, c.eta, 0.001);
    EXPECT_NEAR(rho, c.expected, 5e-6);
    EXPECT_TRUE(std::isfinite(rho));
  }
  // 0.8 is the square root of eta 0.64. This line checks the lambda quoted above and does not call
  // the tested function.
  EXPECT_NEAR((1.6 + 0.64 - 1.0) / (1.6 * 0.8), 0.96875, 1e-15);
}

// The factor columns of a sweep row.
double RowRho(const std::string& row, int coordinate) { return std::stod(row.substr(6 + 32 * coordinate + 22, 9)); }

// A sweep row is 70 characters: six for the cycle number and 32 for each of the two coordinates.
// The cycle number is right-aligned, so its last digit is at index 5. The length test comes first
// so that shorter lines are not indexed there.
std::vector<std::string> SweepRowsOf(const std::vector<std::string>& lines) {
  std::vector<std::string> rows;
  for (const std::string& l : lines)
    if (l.size() == 70 && std::isdigit(static_cast<unsigned char>(l[5]))) rows.push_back(l);
  return rows;
}

TEST_F(MeshSmoothing, FactorChangesOnlyAfterEachIrmaxSweeps) {
  PrepareWhole(Pillbox(), PillboxSegments());
  // This limit is far too small to be reached, so the smoothing runs on to its cycle limit. It is
  // set after PrepareWhole, which writes its own EPSO.
  ProblemVariables.EPSO = 1e-30;
  CompleteMesh();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(ProblemVariables.LCYCLE, 400);
  const auto lines = ListingLines();
  const auto rows = SweepRowsOf(lines);
  ASSERT_EQ(rows.size(), 400u);
  EXPECT_TRUE(Contains(lines, "Iteration stopped at the maximum number of cycles."));
  EXPECT_TRUE(rows[0].starts_with("     1"));
  EXPECT_TRUE(rows[399].starts_with("   400"));
  for (int n = 0; n < 25; ++n) EXPECT_EQ(RowRho(rows[n], 0), 1.6) << n + 1;
  bool changed = false;
  // Index n holds cycle n + 1. With IRMAX 25 a new factor may first show at index 25, which is
  // cycle 26, and then at every further multiple of 25.
  for (int n = 25; n < 400; ++n)
    if (n % 25 != 0) {
      EXPECT_EQ(RowRho(rows[n], 0), RowRho(rows[n - 1], 0)) << n + 1;
      EXPECT_EQ(RowRho(rows[n], 1), RowRho(rows[n - 1], 1)) << n + 1;
    } else {
      changed = changed || RowRho(rows[n], 0) != RowRho(rows[n - 1], 0) || RowRho(rows[n], 1) != RowRho(rows[n - 1], 1);
    }
  // A re-estimate may leave the factor as it was, so a change is not demanded at each multiple of
  // 25, just somewhere in the run.
  EXPECT_TRUE(changed);
  EXPECT_NE(RowRho(rows[25], 0), 1.6);
  const auto& s = script->statusTexts;
  EXPECT_NE(std::find(s.begin(), s.end(), "Stopped at maximum cycle."), s.end());
}

TEST_F(MeshSmoothing, FirstSweepComparesMovesWithTheCoordinates) {
  PrepareWhole(Pillbox(), PillboxSegments());
  // A limit this large is met by the first sweep, which leaves a single row to compare with a
  // residual worked out by hand.
  ProblemVariables.EPSO = 1.0;
  ASSERT_TRUE(LayMesh());
  ClassifyPoints();
  // The starting coordinates have to be taken between LayMesh, which sets them, and
  // OptimizeMeshSor, which moves the points.
  const IndexedVector<double> x0 = MeshPointArrays.xx, y0 = MeshPointArrays.yy;
  OptimizeMeshSor();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(ProblemVariables.LCYCLE, 1);
  double moves = 0.0, size = 0.0;
  // The residual is the root of the summed squared moves over the summed squared new X. Nodes that
  // did not move are left out of both sums; including their X would enlarge the divisor and lower
  // the result.
  for (int i = 1; i <= ProblemVariables.ITOT; ++i)
    if (MeshPointArrays.xx(i) != x0(i)) {
      moves += std::pow(MeshPointArrays.xx(i) - x0(i), 2);
      size += std::pow(MeshPointArrays.xx(i), 2);
    }
  const auto lines = ListingLines();
  const auto rows = SweepRowsOf(lines);
  ASSERT_EQ(rows.size(), 1u);
  // The tolerance is relative because the row carries the residual rounded to a few digits.
  EXPECT_NEAR(std::stod(rows[0].substr(6, 13)), std::sqrt(moves / size), 0.0006 * std::sqrt(moves / size));
  // These are two nine-column numbers. The second is the factor that RowRho reads, still the
  // starting RHOXY of 1.6.
  EXPECT_EQ(rows[0].substr(19, 18), "   1.0000   1.6000");
  EXPECT_TRUE(Contains(lines, "Iteration converged."));
  const auto& s = script->statusTexts;
  ASSERT_FALSE(s.empty());
  EXPECT_TRUE(s.back().starts_with("Cycle 1 Residual =")) << s.back();
}

TEST_F(MeshSmoothing, NoInteriorPoint) {
  PrepareWhole({Ring(1, 1, 1, 11, 1, 2), DrivePoint(2, 6, 2)}, {});
  // The smoothing leaves its sweep count in LCYCLE, so a 7 that survives shows that no sweep was
  // counted before the error.
  ProblemVariables.LCYCLE = 7;
  CompleteMesh();
  EXPECT_EQ(Messages.ErrorNumber, 457);
  EXPECT_EQ(ProblemVariables.LCYCLE, 7);
  EXPECT_FALSE(std::filesystem::exists("PILLBOX.T35"));
  const auto lines = ListingLines();
  EXPECT_TRUE(ContainsBlock(lines, {"", "Error 457",
                                    "There are no interior points in the mesh.  Check the Trellan input file",
                                    "to be sure at least one region is closed."}));
  EXPECT_EQ(CountStarting(lines, "Optimizing mesh"), 0);
  EXPECT_EQ(CountStarting(lines, "Cycle      Residual"), 0);
  // The message text is one line, while the listing breaks the same sentences in two.
  EXPECT_EQ(Messages.MessageText,
            "There are no interior points in the mesh.  Check the Trellan input file to be sure at least one region "
            "is closed.");
}

// Escape noticed at the poll after sweep n, then a button of the stop menu:
// the polls before it see nothing (one event per poll).
void QueueEscape(platform::ScriptedBackend& script, int sweep, int button) {
  script.queue.clear();
  // This pushes sweep / 10 empty events: one for sweep 10, four for sweep 40. The Escape is then
  // met at the following poll. The division drops remainders, so `sweep` should be a multiple of
  // ten.
  for (int n = 0; n <= sweep / 10 - 1; ++n) script.Push(platform::EventType::None);
  script.Push(platform::EventType::KeyPress, 27);
  // The menu's answer must come directly after the Escape, as both are taken from the same queue
  // in order.
  script.PushButtonPress(button);
}

TEST_F(MeshSmoothing, StopInTheMenuEndsTheStage) {
  PrepareWhole(Pillbox(), PillboxSegments());
  ProblemVariables.EPSO = 1e-30;
  ASSERT_TRUE(LayMesh());
  // The events are queued after LayMesh so that the polls are counted from the start of
  // FinishMesh. A poll in between would use up an event and move the stop to another sweep.
  QueueEscape(*script, 10, kButtonStop);
  EXPECT_FALSE(FinishMesh());
  EXPECT_EQ(Messages.ErrorNumber, 46);
  EXPECT_EQ(ProblemVariables.LCYCLE, 10);
  EXPECT_EQ(RunState.EscapeArmed, 0);
  EXPECT_FALSE(std::filesystem::exists("PILLBOX.T35"));
  const auto lines = ListingLines();
  // Sweeps made before the stop are still listed, although the stage fails and leaves no solution
  // file.
  EXPECT_EQ(SweepRows(lines), 10);
  EXPECT_FALSE(Contains(lines, "Generation completed."));
}

TEST_F(MeshSmoothing, FinishInTheMenuEndsTheSmoothingOnly) {
  PrepareWhole(Pillbox(), PillboxSegments());
  ProblemVariables.EPSO = 1e-30;
  ASSERT_TRUE(LayMesh());
  QueueEscape(*script, 40, kButtonFinish);
  // Unlike the stop button, this one lets FinishMesh succeed: the sweeps end at cycle 40 and the
  // later steps run on the mesh as it stands.
  EXPECT_TRUE(FinishMesh());
  EXPECT_EQ(ProblemVariables.LCYCLE, 40);
  EXPECT_EQ(RunState.EscapeArmed, 0);
  const auto lines = ListingLines();
  EXPECT_TRUE(Contains(lines, "Iteration stopped after cycle 40 at user request."));
  EXPECT_TRUE(Contains(lines, "Generation completed."));
  // Written, under its temporary name until the chain has put the field in.
  EXPECT_TRUE(SolutionFilePending() || std::filesystem::exists("PILLBOX.T35"));
  const auto& s = script->statusTexts;
  EXPECT_NE(std::find(s.begin(), s.end(), "Stopped at user request."), s.end());
}

TEST_F(MeshFixedValues, TwoFixedRegionsScaleByTheFirstRadiusAndStayPut) {
  // Region 3 comes later in the region list but lies in row 6, ahead of region 2's row 12. The
  // test can thus tell scan order from region order.
  Tape36Region second = DrivePoint(3, 4, 6);
  second.cur = 2.0;
  second.den = 0.5;
  std::vector<Tape36Region> regions = Pillbox();
  regions[1].den = 0.25;
  regions.push_back(second);
  ASSERT_EQ(Complete(regions, PillboxSegments()), 0);
  const ProblemVariablesData& p = ProblemVariables;
  EXPECT_EQ(p.NSPL, 2);
  ExpectConsistent(50.0);
  const MeshPointArraysData& m = MeshPointArrays;
  // Neither special point moves; the drive point is the last in scan order.
  EXPECT_EQ(m.xx(Node(6, 12)), LatticeX(6));
  EXPECT_NEAR(m.yy(Node(6, 12)), LatticeY(12), 1e-8);  // as TAPE36 carries it
  EXPECT_EQ(p.NDRI, Node(6, 12));
  // Row 6 comes first: the reference radius is that of (4,6).
  const double ratio = m.yy(Node(4, 6)) / m.yy(Node(6, 12));
  EXPECT_NEAR(m.avector(Node(4, 6)), 2.0, 1e-15);
  EXPECT_NEAR(m.avector(Node(6, 12)), ratio * 1.0, 1e-15);
  EXPECT_EQ(DrivePointList.nbdrive(1), Node(4, 6));
  EXPECT_EQ(DrivePointList.nbdrive(2), Node(6, 12));
  EXPECT_NEAR(DrivePointList.avecini(1), 0.5, 1e-15);
  EXPECT_NEAR(DrivePointList.avecini(2), ratio * 0.25, 1e-15);
  // The file may still be pending here; ReadRecords then flushes the unit and reads it under its
  // temporary name.
  const auto records = ReadRecords("PILLBOX.T35");
  ASSERT_EQ(records.size(), 9u);
  // Sizes are of the contents alone, without the two four-byte counts that frame a record.
  EXPECT_EQ(records[7].size(), 24u);
  EXPECT_EQ(records[8].size(), 728u);
}

TEST_F(MeshFixedValues, FixedValueOnTheAxisIsAnError) {
  std::vector<Tape36Region> regions = Pillbox();
  // Row 1 is the axis, where y is 0, so a scaling by the ratio of radii would divide by zero.
  regions[1] = DrivePoint(2, 6, 1);
  EXPECT_EQ(Complete(regions, PillboxSegments()), 452);
  EXPECT_FALSE(std::filesystem::exists("PILLBOX.T35"));
  const auto lines = ListingLines();
  EXPECT_TRUE(ContainsBlock(lines, {"", "Error 452",
                                    "Region 2 specifies a boundary value at r = 0 where there is no magnetic",
                                    "field for cylindrically symmetric problems.  Check the drive-point assignment",
                                    "in the input file."}));
  EXPECT_FALSE(Contains(lines, "Generation completed."));
}

TEST_F(MeshFixedValues, UndefinedCornersCountTheirOwners) {
  struct Case {
    int k, l;
    const char* line;
  };
  // (11,1) is a corner of one inside triangle, owned by (10,1); (1,1) of
  // triangles owned by (1,1) and (1,2).
  for (const Case& c : {Case{11, 1, "The mesh has 1 point with undefined coordinates.  This could indicate a"},
                        Case{1, 1, "The mesh has 2 points with undefined coordinates.  This could indicate a"}}) {
    SCOPED_TRACE(c.line);
    // Each case needs a fresh fixture, since the mesh, the messages and the listing of the
    // previous case would otherwise carry over.
    TearDown();
    SetUp();
    PrepareWhole(Pillbox(), PillboxSegments());
    ASSERT_TRUE(LayMesh());
    ClassifyPoints();
    // The coordinate is spoiled after laying and classifying, so both have worked on a sound mesh.
    // One node is unset in each case, yet the second message says 2, because the count is of the
    // points owning the affected triangles: the upper one of (1,1) and the lower one of (1,2).
    MeshPointArrays.yy(Node(c.k, c.l)) = kUnsetReal;
    EXPECT_FALSE(FinishMeshValues());
    EXPECT_EQ(Messages.ErrorNumber, 453);
    const auto lines = ListingLines();
    EXPECT_TRUE(ContainsBlock(lines, {"Error 453", c.line,
                                      "problem with an unclosed region or a region boundary that intersects itself."}));
  }
}

// An L-shaped cavity (the upper right quarter cut away) with two fixed-value
// points in the cut-away part.
std::vector<Tape36Region> LShape() {
  std::vector<Tape36Point> outline;
  // Each side starts one node past the corner that ended the side before, so no corner is listed
  // twice in a row. The last side runs down to row 1 and repeats (1,1), which closes the outline.
  for (int k = 1; k <= 11; ++k) outline.push_back(LatticePoint(k, 1));
  for (int l = 2; l <= 12; ++l) outline.push_back(LatticePoint(11, l));
  for (int k = 10; k >= 6; --k) outline.push_back(LatticePoint(k, 12));
  for (int l = 13; l <= 24; ++l) outline.push_back(LatticePoint(6, l));
  for (int k = 5; k >= 1; --k) outline.push_back(LatticePoint(k, 24));
  for (int l = 23; l >= 1; --l) outline.push_back(LatticePoint(1, l));
  Tape36Region ring;
  ring.number = 1;
  ring.ibound = 0;
  ring.points = outline;
  return {ring, DrivePoint(2, 9, 20), DrivePoint(3, 10, 18)};
}

TEST_F(MeshFixedValues, FixedPointsOutsideTheCavityDisableTheRfStage) {
  EXPECT_EQ(Complete(LShape(), {}), 0);
  const ProblemVariablesData& p = ProblemVariables;
  EXPECT_EQ(RunState.RfStageEnabled, 0);
  EXPECT_EQ(p.NSPL, 0);
  ExpectConsistent(OutlineArea(LShape()[0].points));
  // The cut-away part is 2.5 wide, from K 6 to K 11, and 12 of the 23 row spacings high, or
  // 120/23. That leaves about 36.9565.
  EXPECT_NEAR(p.XYAREA, 50.0 - 2.5 * 120.0 / 23.0, 1e-7);
  const auto lines = ListingLines();
  EXPECT_EQ(CountStarting(lines, "Warning 154"), 2);
  EXPECT_TRUE(ContainsBlock(lines, {"Warning 154", "The drive point at X,Y = 4.5,7.39130435 is outside the cavity.",
                                    "Programs Oscen and COscen will not run.  You can inspect the mesh",
                                    "with WQZplot if no other errors occur.  Check the Trellan input",
                                    "file and be sure (XDRI,YDRI) is not outside the cavity boundary."}));
  // Warning 151 belongs to a problem given no special point. Here points were given, so it must
  // stay away although NSPL ends at 0.
  EXPECT_EQ(CountStarting(lines, "Warning 151"), 0);
  // Written, under its temporary name until the chain has put the field in.
  EXPECT_TRUE(SolutionFilePending() || std::filesystem::exists("PILLBOX.T35"));
  // Outside the problem but still given its value, scaled from the first.
  const MeshPointArraysData& m = MeshPointArrays;
  EXPECT_EQ(m.kscat(Node(9, 20)), 1);
  EXPECT_EQ(m.ngo(Node(9, 20)), 0);
  EXPECT_NEAR(m.avector(Node(10, 18)), 1.0, 1e-15);
  // Row 18 is scanned before row 20, so (10,18) sets the reference radius although it belongs to
  // the later region. The factor is 17/19, about 0.8947.
  EXPECT_NEAR(m.avector(Node(9, 20)), m.yy(Node(10, 18)) / m.yy(Node(9, 20)), 1e-15);
}

TEST_F(MeshFixedValues, NoSpecialPointLeavesNoDrivePoint) {
  std::vector<Tape36Region> regions = Pillbox();
  // The last pillbox region is the drive point; without it just the cavity outline is left.
  regions.pop_back();
  ProblemVariables.NSPL = 0;
  EXPECT_EQ(Complete(regions, PillboxSegments()), 0);
  EXPECT_EQ(RunState.RfStageEnabled, 0);
  EXPECT_EQ(Messages.WarningNumber, 151);
  EXPECT_TRUE(ContainsBlock(ListingLines(), {"", "Warning 151"}));
}

TEST_F(MeshFixedValues, SinusoidalDriveLine) {
  // Wavelength 6 cm, phase 90 degrees, the line starting 1 cm left of the
  // drive point: cos(2 pi / 6) = 0.5 of the drive value.
  std::vector<Tape36Region> regions = Pillbox();
  regions[1].cur = 3.0;
  // The six values are wavelength, phase in degrees, then X and Y of the start and of the end of
  // the line. The drive point sits halfway along, 1 cm or 60 degrees from the start, and sin(60 +
  // 90) equals cos(60).
  regions[1].drive = std::array<double, 6>{6.0, 90.0, LatticeX(6) - 1.0, LatticeY(12), LatticeX(6) + 1.0,
                                           LatticeY(12)};
  // The comma operator runs PrepareWhole first and hands LayMesh's result to the assertion. The
  // inner parentheses keep the macro from reading two arguments.
  ASSERT_TRUE((PrepareWhole(regions, PillboxSegments()), LayMesh()));
  ClassifyPoints();
  ASSERT_TRUE(FinishMeshValues());
  // With a single fixed point the radius ratio is 1, so the result is simply 3.0 * 0.5.
  EXPECT_NEAR(MeshPointArrays.avector(Node(6, 12)), 1.5, 1e-12);
}

}  // namespace
}  // namespace qz::testing
