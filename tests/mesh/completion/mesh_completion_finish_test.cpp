// The whole mesh completion on fixture boundary-point files: the pillbox and
// a two-region cavity classified, smoothed, measured and written; bad
// triangles listed, freed and judged; the static-problem refusal.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/problem/constant_listing.h"
#include "mesh/completion/triangle_repair.h"
#include "tests/mesh/completion/mesh_finish_support.h"

namespace qz::testing {
namespace {

using MeshFinish = MeshFinishTest;

constexpr double kPi = 3.14159265358979323846;

TEST_F(MeshFinish, PillboxIsCompletedAndWritten) {
  ASSERT_EQ(Complete(Pillbox(), PillboxSegments()), 0);
  const ProblemVariablesData& p = ProblemVariables;
  // The 11 by 24 grid has 264 nodes, and each falls into one class: 252 air, 11 on the row L = 1
  // (the nodes whose ktmp2 is 4) and the lone drive point, so 252 + 0 + 0 + 11 + 1 = 264.
  EXPECT_EQ(p.NAIR, 252);
  EXPECT_EQ(p.NINTER, 0);
  EXPECT_EQ(p.NFE, 0);
  EXPECT_EQ(p.NBND, 11);
  EXPECT_EQ(p.NSPL, 1);
  EXPECT_EQ(p.NPINP, 264);
  for (int k = 1; k <= 11; ++k) EXPECT_EQ(MeshCompletionWork.ktmp2(Node(k, 1)), 4) << k;
  ExpectConsistent(50.0);

  // The lone drive point moves with the smoothing; the RF solver's drive
  // point is where it ends.
  EXPECT_EQ(p.NDRI, 163);
  // Node indices run along K with 13 to a row, rows counted from 0, so (6,12) is 12 * 13 + 6 + 1 =
  // 163, the NDRI above.
  EXPECT_EQ(p.KDRI, 6);
  EXPECT_EQ(p.LDRI, 12);
  const double xd = MeshPointArrays.xx(163), yd = MeshPointArrays.yy(163);
  // The lower bound proves that smoothing moved the point at all; the 0.25 limits, half a column
  // step and a little over half a row step, keep it near its lattice place.
  EXPECT_GT(std::hypot(xd - LatticeX(6), yd - LatticeY(12)), 1e-12);
  EXPECT_NEAR(xd, LatticeX(6), 0.25);
  EXPECT_NEAR(yd, LatticeY(12), 0.25);
  // Exact equality is right here: these are copies of one double, and a copy taken before the
  // smoothing would still hold the lattice position.
  EXPECT_EQ(p.XDRI, xd);
  EXPECT_EQ(p.YDRI, yd);
  EXPECT_EQ(WorkingValues.W(1), xd);
  EXPECT_EQ(WorkingValues.W(2), yd);
  EXPECT_EQ(MeshPointArrays.avector(163), 1.0);
  EXPECT_EQ(RunState.RfStageEnabled, 1);

  EXPECT_EQ(p.NEGAT, 0);
  // 10 by 23 cells of two triangles each give 460. Smoothing moves nodes but neither the outline
  // nor the count, so the average stays 50 / 460 while the smallest and largest triangles may
  // spread around it.
  EXPECT_EQ(Triangles(1).count, 460);
  EXPECT_NEAR(p.XYAREA, 50.0, 1e-9);
  // The volume is that of the outline turned about the X axis: a cylinder of radius 10 and length
  // 5.
  EXPECT_NEAR(p.VOLUME, kPi * 100.0 * 5.0, 1e-9 * p.VOLUME);
  EXPECT_NEAR(p.TRIAVG, 50.0 / 460.0, 1e-12);
  EXPECT_NEAR(p.TRIAVG, 0.1086957, 1e-7);
  EXPECT_GT(p.TRIMIN, 0.0);
  EXPECT_LE(p.TRIMIN, p.TRIAVG);
  EXPECT_GE(p.TRIMAX, p.TRIAVG);
  EXPECT_NEAR(p.XMING, 0.0, 1e-12);
  EXPECT_NEAR(p.XMAXG, 5.0, 1e-8);
  EXPECT_NEAR(p.YMING, 0.0, 1e-12);
  EXPECT_NEAR(p.YMAXG, 10.0, 1e-8);
  EXPECT_EQ(p.LCYCLE, 34);

  const auto lines = ListingLines();
  EXPECT_EQ(CountStarting(lines, "Attempting to fix"), 0);
  EXPECT_EQ(CountStarting(lines, "Optimizing mesh by successive over relaxation..."), 1);
  EXPECT_EQ(CountStarting(lines, "Iteration converged."), 1);
  EXPECT_EQ(SweepRows(lines), p.LCYCLE);
  EXPECT_TRUE(ContainsBlock(lines, {"Optimizing mesh by successive over relaxation...",
                                    "          -------X coordinate--------     -------Y coordinate--------",
                                    "Cycle      Residual     ETA      RHO       Residual     ETA      RHO", ""}));
  EXPECT_TRUE(Contains(lines, "Generation completed."));
  EXPECT_EQ(CountStarting(lines, "The upper triangle"), 0);
  EXPECT_EQ(CountStarting(lines, "The lower triangle"), 0);
  EXPECT_EQ(CountStarting(lines, "Warning"), 0);

  const auto records = ReadRecords("PILLBOX.T35");
  std::vector<std::size_t> lengths;
  for (const Bytes& r : records) lengths.push_back(r.size());
  // The sizes follow from the counts: 12 * (2 regions + 1) = 36, 8 * 4 segments + 4 * 67 boundary
  // points = 300, then 16, 12 and 8 bytes for each of the 338 mesh points, and 28 * 26 = 728. With
  // a single special point no record is added for those points, which is why the setup record is
  // number 7.
  EXPECT_EQ(lengths, (std::vector<std::size_t>{4730, 800, 36, 300, 5408, 4056, 2704, 728}));
  ASSERT_EQ(records.size(), 8u);
  const Bytes& setup = records[7];
  EXPECT_EQ(RealAt(setup, 0), 1.5);
  // The setup record holds its 26 reals first (208 bytes) and then 26 names of 20 characters, so
  // the last real is at 25 * 8 and the first name at byte 208.
  EXPECT_EQ(RealAt(setup, 25 * 8), 39.0);
  EXPECT_EQ(std::string(setup.begin() + 208, setup.begin() + 228), "PARAMETER 1         ");
  EXPECT_EQ(std::string(setup.end() - 20, setup.end()), "PARAMETER 26        ");
  // The extra values carry the drive point and the total area.
  EXPECT_EQ(RealAt(records[1], 0), xd);
  EXPECT_NEAR(RealAt(records[1], 14 * 8), 50.0, 1e-9);
}

TEST_F(MeshFinish, SetupRecordFollowsInfodata) {
  struct Case {
    int infodata, sized;
    std::size_t bytes;
  };
  // An INFODATA of zero or below still writes the eighth record, but with no bytes in it; 28
  // entries take 28 * 28 = 784 bytes.
  for (const Case& c : {Case{0, 26, 0}, Case{-3, 26, 0}, Case{28, 26, 28 * 28}}) {
    SCOPED_TRACE(c.infodata);
    // Each case needs a fresh fixture, or it would start from the mesh state the one before left.
    // Tearing down first keeps the calls paired with those the test framework makes around the
    // test.
    TearDown();
    SetUp();
    PrepareWhole(Pillbox(), PillboxSegments());
    // The count has to be changed between preparing and completing, since the completion sizes the
    // record from it.
    ProblemVariables.INFODATA = c.infodata;
    CompleteMesh();
    ASSERT_EQ(Messages.ErrorNumber, 0);
    const auto records = ReadRecords("PILLBOX.T35");
    ASSERT_EQ(records.size(), 8u);
    EXPECT_EQ(records[7].size(), c.bytes);
    if (c.infodata == 28) {
      // Entries beyond the tuning program's 26 are 0 and blank.
      EXPECT_EQ(RealAt(records[7], 27 * 8), 0.0);
      EXPECT_EQ(std::string(records[7].end() - 20, records[7].end()), std::string(20, ' '));
    }
  }
}

// A material block inside the pillbox, its boundary neither fixed nor Dirichlet.
std::vector<Tape36Region> TwoRegions() {
  // The block spans K 4 to 8 and L 8 to 16, and the drive point at row 20 lies outside it.
  Tape36Region block = Ring(2, 2, 4, 8, 8, 16);
  block.ibound = 1;
  return {Ring(1, 1, 1, 11, 1, 24), block, DrivePoint(3, 6, 20)};
}

TEST_F(MeshFinish, TwoRegionsOrderAirAndInterfaceTogether) {
  ASSERT_EQ(Complete(TwoRegions(), PillboxSegments()), 0);
  const ProblemVariablesData& p = ProblemVariables;
  // The block's ring has 2 * (4 + 8) = 24 nodes and its inside 3 * 7 = 21. With the 11 nodes of
  // row 1 and the drive point taken off as well, 264 leaves 207 for air.
  EXPECT_EQ(p.NAIR, 207);
  EXPECT_EQ(p.NINTER, 24);
  EXPECT_EQ(p.NFE, 21);
  EXPECT_EQ(p.NBND, 11);
  EXPECT_EQ(p.NSPL, 1);
  ExpectConsistent(50.0);
  const MeshPointArraysData& m = MeshPointArrays;
  int air = 0, interface = 0;
  // The relaxation order is one ascending run of 207 + 24 = 231 air and interface nodes mixed
  // together, then the block's 21 inner nodes, then row 1, and the drive point last. Sorting air
  // and interface into separate runs would break the ascending check.
  for (int n = 1; n <= 231; ++n) {
    const int i = m.irlax(n);
    if (n > 1) {
      EXPECT_LT(m.irlax(n - 1), i);
    }
    air += m.ngo(i) == 1;
    interface += m.ngo(i) == 2;
  }
  EXPECT_EQ(air, 207);
  EXPECT_EQ(interface, 24);
  for (int n = 232; n <= 252; ++n) {
    EXPECT_EQ(m.ngo(m.irlax(n)), 3) << n;
    if (n > 232) {
      EXPECT_LT(m.irlax(n - 1), m.irlax(n));
    }
  }
  // Positions 253 to 263 map to K 1 to 11 of the first row.
  for (int n = 253; n <= 263; ++n) EXPECT_EQ(m.irlax(n), Node(n - 252, 1));
  EXPECT_EQ(m.irlax(264), Node(6, 20));
  // Region 2's boundary is listed, so its triangles keep their shape.
  EXPECT_NEAR(MeshCompletionWork.area(2), 6.956522, 1e-6);
  // The block has 4 * 8 cells, so 64 triangles of 0.25 * 10 / 23 each. Area that one region gains
  // the other must lose, hence the fixed sum below.
  EXPECT_NEAR(MeshCompletionWork.area(2), 64 * 0.25 * 10.0 / 23.0, 1e-8);
  EXPECT_NEAR(MeshCompletionWork.area(1) + MeshCompletionWork.area(2), 50.0, 1e-9);
}

// The pillbox with node (1,23) moved onto the top edge: the lower triangle
// of (1,24) is flat (y 10) or nearly so (y 9.999).
std::vector<Tape36Region> FlatCorner(double y) {
  std::vector<Tape36Region> regions = Pillbox();
  for (Tape36Point& q : regions[0].points)
    if (q.k == 1 && q.l == 23) {
      // X 0.25 is midway between (1,24) at 0 and (2,24) at 0.5, the other two corners of the
      // triangle, so its area is 0.5 * 0.5 * (10 - y).
      q.x = 0.25;
      q.y = y;
    }
  return regions;
}

TEST_F(MeshFinish, ZeroAreaTriangleIsWrittenThenFails) {
  // A zero area counts in NEGAT and ends the stage with error 493, yet warning 152 and the
  // solution file come first.
  EXPECT_EQ(Complete(FlatCorner(10.0), PillboxSegments()), 493);
  EXPECT_EQ(ProblemVariables.NEGAT, 1);
  const auto lines = ListingLines();
  const std::string heading = "   Index    K     L        X           Y         Upper  Lower";
  EXPECT_TRUE(ContainsBlock(lines, {"", "The lower triangle of point (1,24) has a negative or near zero area:",
                                    "Area =  0.0000000E+00 cm^2", heading}));
  auto at = std::find(lines.begin(), lines.end(),
                      "The lower triangle of point (1,24) has a negative or near zero area:");
  // The rows at[3] to at[5] are read below, so at least six lines must remain from the title on.
  ASSERT_LE(at + 6, lines.end());
  EXPECT_TRUE(at[3].starts_with("     314     1    24   0.0000000  10.0000000")) << at[3];
  EXPECT_TRUE(at[4].starts_with("     315     2    24   0.5000000  10.0000000")) << at[4];
  EXPECT_TRUE(at[5].starts_with("     301     1    23   0.2500000  10.0000000")) << at[5];
  // Every corner is a listed boundary point: nothing is freed.
  EXPECT_EQ(CountStarting(lines, "Allowing point"), 0);
  EXPECT_EQ(CountStarting(lines, "Attempting to fix"), 0);
  EXPECT_TRUE(Contains(lines, "The lower triangle of point (1,24) has a negative or zero area:"));
  EXPECT_TRUE(ContainsBlock(lines, {"", "Warning 152",
                                    "The mesh has overlapping and/or zero-area triangles, which means that some mesh",
                                    "points are logically out of sequence.  Running Trellan with a finer mesh may",
                                    "help.  Moving or eliminating line regions near the triangles listed above is more",
                                    "likely to solve this problem."}));
  EXPECT_EQ(Messages.WarningNumber, 152);
  // The faulty mesh is written, with the setup parameters.
  const auto records = ReadRecords("PILLBOX.T35");
  ASSERT_EQ(records.size(), 8u);
  EXPECT_EQ(records[7].size(), 728u);
}

TEST_F(MeshFinish, NearZeroTriangleOnlyWarns) {
  EXPECT_EQ(Complete(FlatCorner(9.999), PillboxSegments()), 0);
  // An area of 0.00025 is above zero, so it is not counted in NEGAT and the stage ends without an
  // error.
  EXPECT_EQ(ProblemVariables.NEGAT, 0);
  EXPECT_EQ(Messages.WarningNumber, 153);
  const auto lines = ListingLines();
  EXPECT_TRUE(ContainsBlock(lines, {"", "The lower triangle of point (1,24) has a near zero area:",
                                    "Area =  0.2500000E-03 cm^2"}));
  EXPECT_TRUE(ContainsBlock(
      lines, {"", "Warning 153", "The mesh has near-zero-area triangles.",
              "The bad triangles will likely affect convergence in program Oscen or COscen.",
              "Frequency scans may show erratic behavior of the D(k^2) function (use Grivel to",
              "display frequency-scan data in file OscenScan.TBL).  Running Trellan with a finer",
              "mesh may help.  Moving or eliminating line regions near the triangles listed above",
              "is more likely to solve this problem."}));
  // The near-zero triangle still counts in its region; the moved node cuts
  // a notch out of the outline.
  ExpectConsistent(OutlineArea(FlatCorner(9.999)[0].points));
  // The notch is the triangle (1,24), (1,23), (1,22): its base is two row steps, 20 / 23, along X
  // = 0 and its height 0.25, whatever the moved node's Y. About 0.1087 is lost from 50.
  EXPECT_NEAR(ProblemVariables.XYAREA, 50.0 - 0.5 * 0.25 * 20.0 / 23.0, 1e-9);
}

TEST_F(MeshFinish, AreaLineInUserUnits) {
  ASSERT_EQ(Run(Pillbox(), PillboxSegments()), 0);
  // One user unit is now 0.1 cm, so areas are divided by 0.01: 1e-4 cm^2 is listed as 0.01 mm^2.
  // The unit's name is set anew after the change so that it matches.
  ProblemVariables.CONV = 0.1;
  LengthUnitName();
  ReportBadTriangle("upper", "near", Node(2, 2), Node(3, 3), 2, 2, 1e-4);
  const auto lines = ListingLines();
  EXPECT_TRUE(ContainsBlock(lines, {"The upper triangle of point (2,2) has a near zero area:",
                                    "Area =  0.1000000E-01 mm^2"}));
  // Coordinates in the user's unit too.
  EXPECT_TRUE(Contains(lines, "      29     2     2   5.0000000   4.3478261       1       1"));
}

TEST_F(MeshFinish, StaticProblemIsRefused) {
  PrepareWhole(Pillbox(), PillboxSegments());
  // Set after the preparation, so that the completion itself meets the static problem; it must
  // refuse before a solution file exists.
  ProblemVariables.KPROB = 0;
  CompleteMesh();
  EXPECT_EQ(Messages.ErrorNumber, 144);
  EXPECT_FALSE(std::filesystem::exists("PILLBOX.T35"));
  const auto lines = ListingLines();
  EXPECT_TRUE(ContainsBlock(lines, {"", "Error 144", "Static problems (KPROB = 0) cannot be completed by this mesh generator."}));
  EXPECT_EQ(ErrorBoxes(), 1);
  EXPECT_NE(Messages.MessageText.find("PILLBOX.QT"), std::string::npos);
}

}  // namespace
}  // namespace qz::testing
