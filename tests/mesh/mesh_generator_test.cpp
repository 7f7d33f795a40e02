// The mesh generator's stage driver on real inputs: the listing, the sizes
// and the initial lattice, the checks of the region pass, the allocation
// errors, and the chain of stages after it (with doubles for those stages).
#include "mesh/mesh_generator.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/run/allocation.h"
#include "common/problem/material_tables.h"
#include "common/problem/mesh_arrays.h"
#include "common/problem/solution_file.h"
#include "common/run/stage_files.h"
#include "common/text/text.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/input/namelist_reader.h"
#include "mesh/stage_chain.h"
#include "tests/mesh/stage_driver_support.h"

namespace qz {
namespace {

using testing::StageDriverTest;

using MeshGeneratorTest = StageDriverTest;

// The expected numbers follow from DX = 0.5 on a 5 by 10 outline. KMAX is 5 / 0.5 + 1 = 11. DY =
// 0.4330127 does not divide 10 evenly, so 23 rows of 10 / 23 = 0.4347826 are fitted and LMAX is
// 24. ITOT counts a guard point on both sides of both directions: (11 + 2) * (24 + 2) = 338. The
// solution file takes 36 bytes a point, 36 * 338 = 12168.
TEST_F(MeshGeneratorTest, PillboxListingFromHeaderToTheFirstRegion) {
  ASSERT_EQ(Run(Fixture("pillbox.QT")), 0);
  const std::vector<std::string> lines = ListingLines();
  const std::string path = std::filesystem::absolute("pillbox.QT").string();
  // The path carries the file stamp, which is known after the run, so this line is built from
  // StageFileNames and not written as a literal.
  ASSERT_TRUE(ContainsInOrder(
      lines, {"Program Trellan  7.17  released 1-13-2006", "Program file: ",
              "Problem file: " + path + " " + Trimmed(StageFileNames.InputFileStamp), "No QZ.INI file found.", "",
              "Problem description:", "Pillbox cavity, 5 cm long, 10 cm radius", "",
              "Coordinates and lengths have dimensions of centimeters.", "", "Region data:",
              "IREG      =  1", "MAT       =  1", "CUR       =  0.0", "DEN       =  0.0",
              "ITRI      =  0            [equal weight triangles]",
              "IBOUND    =  1            [Neumann boundary]",
              "IPDIAG    =  0            [no extra Trellan diagnostics]", "DX        =  0.5",
              "XMIN      =  0.0", "XMAX      =  5", "DY        =  0.4330127018922  [=DX*sin(60)]",
              "YMIN      =  0.0", "YMAX      =  10", "DX1       =  0.5", "KMAX      =  11",
              "DY1       =  0.4347826", "LMAX      =  24", "ITOT      =  338",
              "Memory used for the solution file:      12.168 K",
              "Memory used for Trellan setup data:    69.492 K", "", "Region 1 boundary points from the PO namelist:",
              "  Point  NT    X0          Y0          X           Y           R          THETA        A           B"}));
  EXPECT_TRUE(ContainsInOrder(RunLogLines(), {"Memory used for the solution file:      12.168 K",
                                              "Memory used for Trellan setup data:    69.492 K"}));
  EXPECT_EQ(MeshGeneratorSizes.mxlog, 500);
  // The row spacing 10 / 23 is expected here, which is smaller than the column spacing 0.5.
  EXPECT_NEAR(MeshGeneratorState.MeshScale, 10.0 / 23.0, 1e-12);
  EXPECT_EQ(ProblemVariables.NREG, 2);  // the outline and the drive point
  EXPECT_EQ(ProblemTitle.TitleLines(1), "Pillbox cavity, 5 cm long, 10 cm radius");
}

TEST_F(MeshGeneratorTest, PillboxLatticeAlternatesRowsAboutTheQuarterShift) {
  ASSERT_EQ(Run(Fixture("pillbox.QT")), 0);
  ASSERT_EQ(ProblemVariables.ITOT, 338);
  for (int l = 1; l <= 24; ++l)
    for (int k = 1; k <= 11; ++k) {
      // Odd rows move right and even rows left by a quarter of DX. Neighbouring rows are thus
      // offset by half a spacing, 0.25, which puts a point of one row midway between two points of
      // the next.
      const double x = (l % 2 == 1 ? 0.125 : -0.125) + 0.5 * (k - 1);
      ASSERT_NEAR(X(k, l), x, 1e-12) << "K " << k << " L " << l;
      ASSERT_NEAR(Y(k, l), (l - 1) * 10.0 / 23.0, 1e-12) << "K " << k << " L " << l;
      // A row holds KMAX + 2 = 13 points with the guards, so point (K, L) has the 1-based index L
      // * 13 + K + 1. The first real point (1, 1) is index 15.
      ASSERT_EQ(LogicalMeshPoints.inmesh(l * 13 + k + 1), 1);
    }
  // The guard ring has no position.
  EXPECT_EQ(LogicalMeshPoints.inmesh(1), 0);
  // Index 338 is K 12, L 25, the last corner of the guard ring and the last point of the arrays.
  // Index 1 is the opposite corner, K 0, L 0.
  EXPECT_EQ(LogicalMeshPoints.inmesh(25 * 13 + 13), 0);
}

// The graded box, with its columns derived from DX and RX or given as KREG, LREG.
class GradedBoxTest : public StageDriverTest, public ::testing::WithParamInterface<const char*> {};

// Both inputs must end in the same lattice. XREG 2 and 4 split the width into 4 columns of 0.5, 2
// of 1 and 3 of 2, so KREG is 5 and 7 and KMAX is 10. YREG 2.5 splits the height into 6 rows of
// 2.5 / 6 and 3 of 2.5 / 3, so LREG is 7 and LMAX is 10. ITOT is 12 * 12 = 144.
TEST_P(GradedBoxTest, LineTableReservedPointsAndLattice) {
  const bool given = std::string(GetParam()) == "graded_box_given.QT";
  ASSERT_EQ(Run(Fixture(GetParam())), 0);
  const std::vector<std::string> lines = ListingLines();
  EXPECT_TRUE(ContainsInOrder(lines, {given ? "DX        =  0.2" : "DX        =  0.5", "XREG(1)   =  2",
                                      "XREG(2)   =  4", "YREG(1)   =  2.5"}));
  EXPECT_TRUE(ContainsInOrder(
      lines, {"DX1       =  0.5", "KREG(1)   =  5", "DXT(2)    =  1", "KREG(2)   =  7", "DXT(3)    =  2",
              "KMAX      =  10", "DY1       =  0.4166667", "LREG(1)   =  7", "DYT(2)    =  0.8333333",
              "LMAX      =  10", "ITOT      =  144", "", "Logical coordinates reserved for line-region intersections:",
              "Point    K     L", "   1     5     7", "   2     7     7"}));
  // With KREG given, DX stays at the 0.2 that was read while the lattice uses DX1 = (2 - 0) / (5 -
  // 1) = 0.5. DXMIN and the mesh scale follow the 0.2. With derived columns the mesh scale is the
  // row spacing 2.5 / 6, which is below 0.5.
  const double dx = given ? 0.2 : 0.5;
  EXPECT_NEAR(ProblemVariables.DXMIN, given ? 0.2 : 0.5, 1e-12);
  EXPECT_NEAR(MeshGeneratorState.MeshScale, given ? 0.2 : 2.5 / 6, 1e-12);
  EXPECT_NEAR(NamelistValues.DX, dx, 1e-12);

  // The quarter shift follows the local spacing to the right of a point: K 5 sits at 2 + 0.25 * 1
  // = 2.25 and K 7 at 4 + 0.25 * 2 = 4.5. The last point has no column to its right and takes the
  // shift of the last spacing, 10 + 0.5.
  const double row1[] = {0.125, 0.625, 1.125, 1.625, 2.25, 3.25, 4.5, 6.5, 8.5, 10.5};
  for (int k = 1; k <= 10; ++k) EXPECT_NEAR(X(k, 1), row1[k - 1], 1e-12) << "K " << k;
  // The step changes at row 7, the line region at 2.5: six steps of 5 / 12 below it and three of 5
  // / 6 above it.
  const double rows[] = {0, 5.0 / 12, 10.0 / 12, 15.0 / 12, 20.0 / 12, 25.0 / 12, 2.5, 10.0 / 3, 25.0 / 6, 5};
  for (int l = 1; l <= 10; ++l) EXPECT_NEAR(Y(3, l), rows[l - 1], 1e-12) << "L " << l;
}

INSTANTIATE_TEST_SUITE_P(BothForms, GradedBoxTest, ::testing::Values("graded_box.QT", "graded_box_given.QT"));

// Every lattice triangle is counter-clockwise, the rows of the Y line regions
// and of YMAX lie where they belong.
TEST_F(MeshGeneratorTest, LatticeTrianglesArePositiveAndRowsLieOnTheLineRegions) {
  // The inputs are put in place before the loop because their text is read back and edited there.
  Fixture("pillbox.QT");
  Fixture("graded_box.QT");
  Fixture("graded_box_given.QT");
  for (const char* name : {"pillbox.QT", "graded_box.QT", "graded_box_given.QT"}) {
    for (int itri : {0, 2}) {
      SCOPED_TRACE(std::string(name) + " ITRI " + std::to_string(itri));
      std::string text = testing::ReadText(name);
      const std::size_t reg = text.find("&REG");
      // The new setting goes directly behind the four characters of "&REG", ahead of the variables
      // the input already has. The find result is used unchecked, so an input added to this list
      // must contain that text.
      text.insert(reg + 4, " ITRI=" + std::to_string(itri) + ",");
      WriteFile("case.QT", text);
      // A fresh fixture state for every combination keeps sizes and line regions of the previous
      // one out of the checks. case.QT is written before the restart and read after it, so the
      // restart must leave the working files in place.
      TearDown();
      SetUp();
      ASSERT_EQ(Run("case.QT"), 0);
      const ProblemVariablesData& p = ProblemVariables;
      const int imax = p.IMAX;
      // Twice the signed area from the cross product of two edges, positive when a, b, c run
      // counter-clockwise.
      auto area = [](int a, int b, int c) {
        const auto& m = MeshPointArrays;
        return (m.xx(b) - m.xx(a)) * (m.yy(c) - m.yy(a)) - (m.xx(c) - m.xx(a)) * (m.yy(b) - m.yy(a));
      };
      auto in = [](int i) { return LogicalMeshPoints.inmesh(i) == 1; };
      int triangles = 0;
      for (int l = 1; l <= p.LMAX; ++l) {
        // Column offset of the apex in the neighbouring rows. An odd row is shifted right, so the
        // apex between K and K + 1 is at K + 1 in the rows above and below; for an even row it is
        // at K.
        const int q = l % 2;
        for (int k = 1; k < p.KMAX; ++k) {
          const int i = l * imax + k + 1;
          if (l < p.LMAX && in(i + imax + q)) {
            ASSERT_GT(area(i, i + 1, i + imax + q), 0.0) << "upper triangle of K " << k << " L " << l;
            ++triangles;
          }
          // The lower apex comes second and i + 1 last, the reverse of the upper triangle, because
          // the apex now lies below the base and the order must stay counter-clockwise.
          if (l > 1 && in(i - imax + q)) {
            ASSERT_GT(area(i, i - imax + q, i + 1), 0.0) << "lower triangle of K " << k << " L " << l;
            ++triangles;
          }
        }
      }
      // Guards against an empty pass: if the inmesh test rejected all apexes, the area checks
      // above would never run.
      EXPECT_GT(triangles, 0);
      const LogicalMeshWorkData& w = LogicalMeshWork;
      for (int j = 1; j <= w.YLineCount; ++j) EXPECT_NEAR(Y(1, w.lreg(j)), w.yreg(j), 1e-12);
      EXPECT_NEAR(Y(1, p.LMAX), MeshGeneratorState.YMAX, 1e-12);
      // With right triangles the rows are aligned and unshifted.
      EXPECT_NEAR(X(1, 2), itri == 2 ? 0.0 : -0.25 * w.dxt(1), 1e-12);
    }
  }
}

TEST_F(MeshGeneratorTest, HeaderWarnsOnASettingsFileThatCouldNotBeRead) {
  struct Case {
    int status;
    bool box;
  };
  // EACCES brings up a message box besides the listing warning, while status 2 leaves the warning
  // in the listing alone. Both let the run finish without an error.
  for (const Case c : {Case{EACCES, true}, Case{2, false}}) {
    SCOPED_TRACE(c.status);
    TearDown();
    SetUp();
    RunSettings.SettingsFileFullPath = "/some/where/QZ.INI";
    RunSettings.SettingsFileStamp = "1-02-2026  10:00:00";
    RunSettings.SettingsOpenStatus = c.status;
    ASSERT_EQ(Run(Fixture("pillbox.QT")), 0);
    EXPECT_TRUE(ContainsInOrder(ListingLines(), {"QZ.INI file: /some/where/QZ.INI 1-02-2026  10:00:00", "",
                                                 "Warning 201",
                                                 "DTLoscen failed to read above QZ.INI file.  It may in use by "
                                                 "another program."}));
    int boxes = 0;
    // Counted by title, so that other messages shown during the run do not disturb the result.
    for (const auto& d : script->shown) boxes += d.title == "Warning 201";
    EXPECT_EQ(boxes, c.box ? 1 : 0);
  }
}

TEST_F(MeshGeneratorTest, AnInputWithoutTitleGetsTheDefaultTitleOfItsKind) {
  // The first line is already a namelist where the other inputs have their title, and the reader
  // must still take it as the REG data of region 1.
  WriteFile("untitled.QT", "&REG KPROB=1, DX=0.5 &\n&PO X=0,Y=0 &\n&PO X=5,Y=0 &\n&PO X=5,Y=10 &\n&PO X=0,Y=0 &\n");
  ASSERT_EQ(Run("untitled.QT"), 0);
  EXPECT_TRUE(ContainsInOrder(ListingLines(), {"Problem description:", "No description provided for Quazel problem"}));
}

// The region pass: obsolete names, regions without a REG namelist, the
// material checks and the default rules, each on a small input.
TEST_F(MeshGeneratorTest, RegionPassChecksAndDefaults) {
  // An expected error of 0 means that the run goes on after its warnings; otherwise the run must
  // stop with that number. The listing lines are checked in both cases.
  struct Case {
    std::string input;
    int error;
    std::vector<std::string> listing;  // in order
  };
  const std::string box = "&PO X=0,Y=0 &\n&PO X=10,Y=0 &\n&PO X=10,Y=5 &\n&PO X=0,Y=0 &\n";
  const std::string inner = "&PO X=1,Y=1 &\n&PO X=2,Y=1 &\n&PO X=1,Y=1 &\n";
  // In the RX=0 case the first columns are 1 wide up to X = 2, so KREG(1) is 3. KREG(2) = 4 then
  // means a single column of 2 from 2 to 4, and DXT(3) = 3 means two columns from 4 to 10. The
  // last case has two REG namelists in a row, so region 2 gets no points.
  const std::vector<Case> cases = {
      {"t\n&REG KPROB=1, DX=1, NPEG=3, NCELL=2, NSTEM=1, NRESIST=4, NDRIVE=1, XMIN=0 &\n" + box,
       0,
       {"Warning 111", "Warning 114", "REG namelist variable NPEG is obsolete.  Please remove it from the input file.",
        "Warning 115", "Warning 116", "Warning 117", "Warning 118"}},
      {"t\n" + box,
       0,
       {"Region data:", "IREG      =  1", "MAT       =  1", "ITRI      =  0            [equal weight triangles]",
        "IBOUND    =  1            [Neumann boundary]", "DX        =  0.2",
        "Region 1 boundary points from the PO namelist:"}},
      {"t\n&REG KPROB=1, DX=1, RX=0, XREG=2,4 &\n" + box, 0, {"Warning 122", "KREG(2)   =  4", "DXT(3)    =  3"}},
      {"t\n&REG KPROB=1, DX=1 &\n" + box + "&REG MAT=5 &\n" + inner, 121,
       {"Error 121", "The material number MAT = 5 is outside the range determined by Trellan."}},
      {"t\n&REG KPROB=0, DX=1, MTID=3 &\n" + box, 122, {"Error 122"}},
      {"t\n&REG KPROB=0, DX=1, MTID=-4 &\n" + box, 123,
       {"Error 123", "The material table ID number MTID = -4 is outside the valid range of -3 to 2."}},
      {"t\n&REG KPROB=0, XJFACT=0, ICYLIN=1, DX=1 &\n" + box, 0,
       {"ITRI      =  2            [right triangles]", "DY        =  1            [=DX]"}},
      {"t\n&REG KPROB=1, DX=1 &\n" + box + "&REG MAT=1 &\n&REG MAT=1 &\n" + inner, 351,
       {"Error 351", "There are no PO namelist entries for region 2."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TearDown();
    SetUp();
    WriteFile("case.QT", c.input);
    EXPECT_EQ(Run("case.QT"), c.error);
    EXPECT_TRUE(ContainsInOrder(ListingLines(), c.listing));
  }
}

// Here the generator counts the namelists itself before it sizes its arrays. Five XREG values give
// an X capacity of 5, while the Y capacity is 4 although no YREG is present. KPROB=2 and a missing
// KPROB stop the run with different errors.
TEST_F(MeshGeneratorTest, StandAloneRunPrescansTheInputAndChecksTheProblemKind) {
  const std::string box = "&PO X=0,Y=0 &\n&PO X=10,Y=0 &\n&PO X=10,Y=5 &\n&PO X=0,Y=0 &\n";
  struct Case {
    std::string reg;
    int error;
  };
  for (const Case& c : {Case{"KPROB=1, DX=0.5, XREG=1,2,3,4,5", 0}, Case{"KPROB=2, DX=0.5", 144}, Case{"DX=0.5", 146}}) {
    SCOPED_TRACE(c.reg);
    TearDown();
    SetUp();
    WriteFile("case.QT", "t\n&REG " + c.reg + " &\n" + box + "&MT MTID=4, EPSILON=2 &\n");
    // Preparation and run are called separately because the two flags below have to be changed
    // between them.
    ASSERT_TRUE(testing::PrepareCell("case.QT"));
    RunState.TuningMode = 0;
    RunState.RunAllStages = 0;
    RunMeshGenerator("case.QT");
    EXPECT_EQ(Messages.ErrorNumber, c.error);
    // After an error the sizes are not compared.
    if (c.error != 0) continue;
    const MeshGeneratorSizesData& z = MeshGeneratorSizes;
    EXPECT_EQ(z.XLineCapacity, 5);
    EXPECT_EQ(z.YLineCapacity, 4);
    EXPECT_EQ(z.RegNamelistCount, 1);
    EXPECT_EQ(z.MtNamelistCount, 1);
    // The box has four PO namelists, yet the count used for sizing is 10.
    EXPECT_EQ(z.PoNamelistCount, 10);
    // Follows the MTID=4 of the MT namelist, not the number of MT namelists, which is 1.
    EXPECT_EQ(ProblemVariables.MaterialTableCount, 4);
    EXPECT_EQ(LogicalMeshWork.XLineCount, 5);
  }
}

// The PO counts of 7 and 5 are both raised to 10. A multiplier of 2.5 turns maxinput 160 into 400,
// but one of 0.5 leaves it at 160, so BNDMULT can enlarge the boundary arrays here and does not
// shrink them.
TEST_F(MeshGeneratorTest, SizesFollowTheCountsAndTheBoundaryMultiplier) {
  struct Case {
    std::string reg;
    int poCount;
    int maxinput;
  };
  for (const Case& c : {Case{"KPROB=1, DX=1", 7, 160}, Case{"KPROB=1, DX=1, BNDMULT=0.5", 7, 160},
                        Case{"KPROB=1, DX=1, BNDMULT=2.5", 5, 400}}) {
    SCOPED_TRACE(c.reg);
    TearDown();
    SetUp();
    WriteFile("case.QT", Box(c.reg));
    ASSERT_TRUE(testing::PrepareCell("case.QT"));
    // Set after the cell is prepared and before the generator starts, so that this count is the
    // one the sizing sees. The box itself has not changed.
    TuningInputCounts.PoNamelistCount = c.poCount;
    RunMeshGenerator("case.QT");
    ASSERT_EQ(Messages.ErrorNumber, 0);
    EXPECT_EQ(MeshGeneratorSizes.XLineCapacity, 8);
    EXPECT_EQ(MeshGeneratorSizes.PoNamelistCount, 10);
    EXPECT_EQ(MeshGeneratorSizes.maxinput, c.maxinput);
    EXPECT_EQ(MeshGeneratorSizes.RegionCapacity, 22);
  }
  // KMAX 100, LMAX 40, one X and one Y line region, 2 REG namelists.
  TearDown();
  SetUp();
  ASSERT_EQ(RunBox("KPROB=1, XREG=5, KREG=1,50, KMAX=100, YREG=2, LREG=1,20, LMAX=40"), 0);
  // Larger than the 500 of the pillbox run because of the many rows and columns. The segment
  // capacity is a quarter of it, 1540 / 4 = 385.
  EXPECT_EQ(MeshGeneratorSizes.mxlog, 1540);
  EXPECT_EQ(MeshGeneratorSizes.SegmentCapacity, 385);
}

TEST_F(MeshGeneratorTest, MemoryLineTurnsToMegabytesAboveOneMillionBytes) {
  struct Case {
    int kmax, lmax;
    std::string line;
  };
  // 36 x 27778 bytes exceed one million, 36 x 27777 do not.
  for (const Case& c : {Case{32, 815, "Memory used for the solution file:       1.000 M"},
                        Case{139, 195, "Memory used for the solution file:     999.972 K"}}) {
    TearDown();
    SetUp();
    ASSERT_EQ(RunBox("KPROB=1, KMAX=" + std::to_string(c.kmax) + ", LMAX=" + std::to_string(c.lmax)), 0);
    EXPECT_TRUE(Contains(ListingLines(), c.line)) << c.line;
  }
}

TEST_F(MeshGeneratorTest, EachGroupIsAllocatedOnceAndGrownOnlyForALargerProblem) {
  // Static, so that the lambda below can reach it without a capture. It is cleared first because
  // it would keep its records if the test were repeated in the same process.
  static std::multiset<int> records;
  records.clear();
  AllocationCheck = [](int number) {
    records.insert(number);
    return true;
  };
  // The fixture is not restarted between these runs, since the arrays of one run have to be there
  // for the next. Halving DX enlarges the mesh and forces new mesh arrays; DX=2 fits into what is
  // already allocated.
  for (const char* reg : {"KPROB=1, DX=1", "KPROB=1, DX=0.5", "KPROB=1, DX=2"}) {
    ASSERT_EQ(RunBox(reg), 0) << reg;
    // The next run opens the same units again, so the files of this one are closed first.
    CloseStageFiles();
  }
  EXPECT_EQ(records.count(301), 1u);
  EXPECT_EQ(records.count(302), 1u);
  EXPECT_EQ(records.count(304), 1u);
  EXPECT_EQ(records.count(310), 2u);  // the first problem, and the larger second one
  EXPECT_EQ(records.count(290), 3u);  // the material input tables are fresh for every run
}

TEST_F(MeshGeneratorTest, AFailedAllocationIsItsGroupsError) {
  struct Case {
    int error;
    std::vector<std::string> listing;
  };
  const std::vector<Case> cases = {
      {301, {"", "Error 301", "Not enough memory for 8 X-regions and 8 Y-regions."}},
      {302, {"", "Error 302", "Not enough memory for boundary-point arrays.  Free up more memory and then restart "
                             "DTLoscen."}},
      {304, {"", "Error 304", "Not enough memory for internal arrays of length 500.  You can try a smaller"}},
      {310, {"Memory used for Trellan setup data:", "Error 310",
             "Not enough memory to start DTLoscen with 338 mesh points."}},
  };
  // Static for the same reason as above: the check lambda reads it without a capture. Returning
  // false for this number simulates a lack of memory for that group while the others succeed.
  static int failing = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    TearDown();
    SetUp();
    failing = c.error;
    AllocationCheck = [](int number) { return number != failing; };
    EXPECT_EQ(Run(Fixture("pillbox.QT")), c.error);
    std::vector<std::string> lines = ListingLines();
    // This group is sized from the mesh points, so its error comes after the region data are
    // listed. The neighbouring lines are compared directly, because a search in order would not
    // notice an extra line between them.
    if (c.error == 310) {
      // No blank line before "Error" here.
      auto at = std::find(lines.begin(), lines.end(), "Error 310");
      ASSERT_NE(at, lines.end());
      EXPECT_EQ(*(at - 1), "ITOT      =  338");
      EXPECT_EQ(*(at + 1), c.listing[2]);
    } else {
      EXPECT_TRUE(ContainsInOrder(lines, c.listing));
    }
  }
}

TEST_F(MeshGeneratorTest, AnInputThatCannotBeOpenedIsError239) {
  // The cell is prepared with an input that exists, and the generator is then given another name,
  // so the failure comes from its own open.
  EXPECT_TRUE(testing::PrepareCell(Fixture("pillbox.QT")));
  RunMeshGenerator("missing.QT");
  EXPECT_EQ(Messages.ErrorNumber, 239);
  // Calling back() on an empty list is undefined, so the test has to stop here if nothing was
  // shown.
  ASSERT_FALSE(script->shown.empty());
  EXPECT_NE(script->shown.back().text.find("missing.QT"), std::string::npos);
}

// The chain after the mesh generator, with doubles of the later stages.
struct ChainCalls {
  // The first two members count calls of the doubles. The others are set by a test before its run
  // and tell the doubles what to report.
  int rf = 0;
  int post = 0;
  int completionError = 0;
  int rfEnabled = 1;
  int rfError = 0;
  int postError = 0;
  int postPending = 0;
};
// Global because the doubles are plain functions in StageChain and have no other way to reach the
// test's settings.
ChainCalls calls;

// Stands in for the completion of the mesh and writes the mesh records for real, so that tests can
// look at the solution file. The error is set last, after the writing, so that the driver sees
// exactly the number the test chose.
void CompleteMeshDouble() {
  Messages.ErrorNumber = 0;
  RunState.StageNumber = 2;
  WriteTape35();
  RunState.RfStageEnabled = calls.rfEnabled;
  Messages.ErrorNumber = calls.completionError;
}
void RfDouble() {
  ++calls.rf;
  Messages.ErrorNumber = calls.rfError;
}
// Leaves the pending flag at 1 when the test asks for it, which tells the driver that a solution
// block still has to be appended. The error is set independently, so both can occur together.
void PostDouble() {
  ++calls.post;
  RunState.SolutionRecordsPending = 1;
  if (calls.postPending == 0) RunState.SolutionRecordsPending = 0;
  Messages.ErrorNumber = calls.postError;
}

class ChainTest : public StageDriverTest {
 protected:
  // The base setup runs first and the doubles are installed over whatever it left. As calls is
  // reset here too, a test that restarts the fixture must make its settings afterwards.
  void SetUp() override {
    StageDriverTest::SetUp();
    calls = ChainCalls();
    StageChain = {CompleteMeshDouble, RfDouble, PostDouble};
  }
  std::uintmax_t SolutionFileSize() {
    // Buffered records would be missing from the size on disk without this flush.
    FlushUnit(kSolutionUnit);
    return std::filesystem::file_size(Trimmed(StageFileNames.SolutionFilePath));
  }
};

// A switched-off RF stage is a regular end: the error stays 0, later stages are skipped and the
// units are closed, unlike in a stand-alone run.
TEST_F(ChainTest, DisabledRfStageEndsTheChainWithoutError) {
  calls.rfEnabled = 0;
  EXPECT_EQ(Run(Fixture("pillbox.QT")), 0);
  EXPECT_EQ(calls.rf + calls.post, 0);
  EXPECT_FALSE(UnitOpen(kStageInputUnit));
  EXPECT_FALSE(UnitOpen(kListingUnit));
  EXPECT_FALSE(std::filesystem::exists("TAPE36"));
}

// A stage that ends on an error before its mesh is complete leaves no
// TAPE36 behind unless the settings keep it.
TEST_F(ChainTest, FailedMeshStageLeavesNoTape36UnlessKept) {
  for (int save : {0, 1}) {
    SCOPED_TRACE(save);
    TearDown();
    SetUp();
    RunSettings.SAVETAPE36 = save;
    // The XREG values descend from 3 to 2, which stops the run with error 378 before the
    // completion double is reached.
    WriteFile("bad.QT", "Bad box\n&REG KPROB=1, DX=0.5, XREG=3,2 &\n&PO X=0,Y=0 &\n&PO X=10,Y=0 &\n"
                        "&PO X=10,Y=5 &\n&PO X=0,Y=0 &\n");
    EXPECT_EQ(Run("bad.QT"), 378);
    EXPECT_EQ(calls.rf, 0);
    EXPECT_EQ(std::filesystem::exists("TAPE36"), save == 1);
  }
}

// Unlike error 378, this one is reported by the completion step. The driver marks it as a geometry
// error and leaves input and listing open, whether or not TAPE36 is kept.
TEST_F(ChainTest, OverlappingTrianglesEndTheChainWithUnitsOpen) {
  for (int save : {0, 1}) {
    SCOPED_TRACE(save);
    TearDown();
    SetUp();
    RunSettings.SAVETAPE36 = save;
    calls.completionError = 493;
    EXPECT_EQ(Run(Fixture("pillbox.QT")), 493);
    EXPECT_EQ(calls.rf, 0);
    EXPECT_TRUE(UnitOpen(kStageInputUnit));
    EXPECT_TRUE(UnitOpen(kListingUnit));
    EXPECT_EQ(std::filesystem::exists("TAPE36"), save == 1);
    EXPECT_EQ(MeshGeneratorState.GeometryErrorFlag, 1);
  }
}

// An error of the last stage must not prevent the pending block from being written, and writing it
// must not replace the error: 612 has to survive the append.
TEST_F(ChainTest, PendingSolutionRecordsAreAppendedAndTheErrorKept) {
  calls.postPending = 1;
  calls.postError = 612;
  EXPECT_TRUE(testing::PrepareCell(Fixture("pillbox.QT")));
  RunMeshGenerator("pillbox.QT");
  EXPECT_EQ(Messages.ErrorNumber, 612);
  EXPECT_EQ(calls.rf, 1);
  EXPECT_EQ(calls.post, 1);
  // The file holds the mesh records and one solution block: the block's
  // header (4730 bytes), extra values (800) and avector (8 ITOT), each framed.
  const std::uintmax_t withBlock = SolutionFileSize();
  // The second run repeats the same problem without a solution block, so its size is that of the
  // mesh records alone. The difference is the block: 4738 + 808 + 2712 = 8258 bytes, where 8 bytes
  // a record are its framing.
  TearDown();
  SetUp();
  calls.rfEnabled = 0;  // no RF stage: the mesh records only
  EXPECT_EQ(Run(Fixture("pillbox.QT")), 0);
  const std::uintmax_t withoutBlock = SolutionFileSize();
  EXPECT_EQ(withBlock - withoutBlock, (4730u + 8) + (800u + 8) + (8u * 338 + 8));
}

// A chain whose RF stage fails leaves no solution file that holds the mesh
// without its field: a reader would take it for a result.
TEST_F(ChainTest, FailedRfStageLeavesNoSolutionFile) {
  calls.rfError = 505;
  EXPECT_EQ(Run(Fixture("pillbox.QT")), 505);
  EXPECT_EQ(calls.post, 0);
  EXPECT_FALSE(std::filesystem::exists("pillbox.T35"));
  EXPECT_EQ(StageFileNames.SolutionFileExists, 0);
}

// Mesh completion succeeds and RF is enabled, so it is RunAllStages = 0 alone that ends the chain.
TEST_F(ChainTest, StandAloneRunEndsAfterTheMeshStageWithUnitsOpen) {
  RunState.RunAllStages = 0;
  calls.completionError = 0;
  EXPECT_EQ(Run(Fixture("pillbox.QT")), 0);
  EXPECT_EQ(calls.rf, 0);
  EXPECT_TRUE(UnitOpen(kStageInputUnit));
  EXPECT_TRUE(UnitOpen(kListingUnit));
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// The stage-chain tool on real inputs.
TEST(StageChainTool, RunsAnInputAndReportsAnError) {
  TempDir dir;
  const std::filesystem::path data = std::filesystem::path(QZ_TEST_DATA) / "mesh";
  // Runs the tool as a separate process. Its input comes from /dev/null so that it cannot wait for
  // a key, and its output goes to a file that the checks read. The result is a wait status, not an
  // exit code.
  auto run = [&](const std::string& file) {
    const std::string command = std::string(QZ_STAGE_CHAIN_PATH) + " " + file + " >out.txt 2>err.txt </dev/null";
    return std::system(command.c_str());
  };
  // The cell input that ELLFORM wrote (the reader's fixture ellipse_cell.QB
  // repeats an arc's end point, error 342).
  for (const char* name : {"pillbox.QT", "graded_box_given.QT", "../ell/4CFIX1.QB"}) {
    // Just the file name is kept for the copy, so the input from the ../ell directory also lands
    // in the working directory.
    std::filesystem::copy_file(data / name, std::filesystem::path(name).filename());
    EXPECT_EQ(run(std::filesystem::path(name).filename().string()), 0) << name << testing::ReadText("out.txt");
    EXPECT_TRUE(std::filesystem::exists("OUTTRE.TXT"));
  }
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before the tool starts.
  std::ofstream("bad.QT") << "Bad box\n&REG KPROB=1, DX=0.5, XREG=3,2 &\n&PO X=0,Y=0 &\n&PO X=10,Y=0 &\n"
                             "&PO X=10,Y=5 &\n&PO X=0,Y=0 &\n";
  const int status = run("bad.QT");
  // The exit code has to be taken out of the wait status; a process ended by a signal fails the
  // first half of the condition.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(testing::ReadText("out.txt"), "Error 378\n");
}

}  // namespace
}  // namespace qz
