// Line regions and the size of the logical mesh, through the stage driver on
// a box whose first REG namelist varies.
#include "mesh/generator/line_regions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mesh/input/namelist_reader.h"
#include "tests/mesh/stage_driver_support.h"

namespace qz {
namespace {

using LineRegionsTest = testing::StageDriverTest;

struct Case {
  std::string reg;      // the first REG namelist (KPROB=1 is added)
  double xmax;          // the box is 0..xmax by 0..5 (0..ymax)
  int error;            // 0: the table below holds
  int kmax;             // KMAX, and the columns of the X line regions
  std::vector<int> columns;
  double dx1;           // the first X interval, cm
  std::vector<std::string> listing;  // in order
  double ymin = 0.0;
  double ymax = 5.0;
};

TEST_F(LineRegionsTest, ColumnsSpacingsAndErrorsOfTheFirstNamelist) {
  const std::vector<Case> cases = {
      // No line regions, no DX, no KMAX: DX is 2 % of the width.
      {"", 10, 0, 51, {}, 0.2, {"DX        =  0.2", "DX1       =  0.2", "KMAX      =  51"}},
      {"DX=0.5, XREG=2,4", 10, 0, 10, {5, 7}, 0.5, {"KREG(1)   =  5", "DXT(2)    =  1", "KREG(2)   =  7"}},
      // KMAX given, no DX: S = 2 + 2/2 + 6/4, DX = 0.5, columns from KREG(0) = 0.
      {"XREG=2,4, KMAX=9", 10, 0, 9, {4, 6}, 2.0 / 3, {"DX        =  0.5", "DX1       =  0.6666667"}},
      {"KMAX=11", 10, 0, 11, {}, 1.0, {"DX        =  0.9090909090909", "DX1       =  1"}},
      // Increments.
      {"XREG=2,4, KREG=-1,4,2, KMAX=3", 10, 0, 10, {5, 7}, 0.5, {}},
      {"XREG=2,4, KREG=-1,4, KMAX=3", 10, 372, 0, {}, 0,
       {"Error 372", "Missing logical coordinate increment for XREG(2) = 4.",
        "When specifying increments, there must be a KREG for every XREG and"}},
      {"XREG=2,4, KREG=-1,4,2", 10, 374, 0, {}, 0,
       {"Error 374", "The logical KMAX increment that corresponds to the physical location ", "XMAX is missing."}},
      {"DX=0.5, XREG=3,2", 10, 378, 0, {}, 0,
       {"Error 378", "Line region physical coordinates (XREGs) do not increase monotonically.", "XREG(1) =3.",
        "XREG(2) =2."}},
      {"DX=0.5, XREG=0,5", 10, 378, 0, {}, 0, {"Error 378", "Xmin =0.0.", "XREG(1) =0.0."}},
      {"DX=0.5, XREG=2,4, KREG=1,5,0", 10, 0, 10, {5, 7}, 0.5,
       {"Warning 130", "There are fewer nonzero KREG elements than XREG elements."}},
      {"DX=0.5, XREG=2,4, KREG=1,5,5", 10, 379, 0, {}, 0, {"Error 379", "KREG(1) = 5.", "KREG(2) = 5."}},
      {"DX=0.5, XREG2=4", 10, 0, 21, {}, 0.5, {"Warning 128", "Ignoring misplaced XREG(2) =  4."}},
      {"DX=0.5, XREG=12", 10, 382, 0, {}, 0, {"Error 382", "XREG(1) = 12.", "XMAX = 10."}},
      {"DX=0.5, XREG=2, KREG=1,5, KMAX=4", 10, 383, 0, {}, 0,
       {"Error 383", "Line region logical coordinates exceed KMAX. Remove KMAX to",
        "let Trellan calculate its value or set KMAX larger than 5."}},
      // Two line regions on one column, and a column beyond KMAX.
      {"DX=0.5, XREG=2,2.3", 10, 386, 0, {}, 0,
       {"Error 386", "No mesh divisions between two X line regions.", "XREG(1) =2.", "XREG(2) =2.3.",
        "Use a larger value for KMAX (now set to0) or enter", "a KREG for each XREG to avoid this problem."}},
      {"KMAX=5, RX=1, XREG=1.5,3,4.5", 5, 386, 0, {}, 0, {"Error 386", "XREG(3) =4.5.", "Xmax =5."}},
      {"DX=0.5, YREG=5", 10, 384, 0, {}, 0, {"Error 384"}},
      // The axis: a rounding error below it is snapped, a real negative radius refused.
      {"DX=0.5", 10, 0, 21, {}, 0.5, {"YMIN      =  0.0"}, -1e-12},
      {"DX=0.5", 10, 388, 0, {}, 0,
       {"Error 388", "No radial coordinates (Y in Quazel) can be negative for problems with cylindrical",
        "symmetry.  This problem has: YMIN = -0.01, YMAX = 5"},
       -0.01},
      // Length units.
      {"DX=0.5, CONV=2.54", 10, 0, 21, {}, 1.27,
       {"Coordinates and lengths have dimensions of inches.", "All subsequent programs require these units for",
        "      the coordinate arrays.", "DX        =  0.5"}},
      {"DX=0.5, CONV=0.5", 10, 0, 21, {}, 0.25,
       {"This problem uses a nonstandard length unit:", "CONV = 0.5 cm.",
        "All subsequent programs require these units for"}},
      // A degenerate first region.
      {"DX=0.5", 0, 376, 0, {}, 0, {"Error 376", "XMAX does not exceed XMIN."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reg + " xmax " + std::to_string(c.xmax) + " ymin " + std::to_string(c.ymin));
    TearDown();
    SetUp();
    const int error = RunBox("KPROB=1" + (c.reg.empty() ? "" : ", " + c.reg), c.xmax, c.ymax, 0, c.ymin);
    EXPECT_EQ(error, c.error);
    const std::vector<std::string> lines = ListingLines();
    EXPECT_TRUE(ContainsInOrder(lines, c.listing));
    if (c.error != 0) continue;
    EXPECT_EQ(ProblemVariables.KMAX, c.kmax);
    for (std::size_t i = 0; i < c.columns.size(); ++i) EXPECT_EQ(LogicalMeshWork.kreg(static_cast<int>(i) + 1), c.columns[i]);
    EXPECT_NEAR(LogicalMeshWork.dxt(1), c.dx1, 1e-12);
  }
}

TEST_F(LineRegionsTest, KmaxAloneGivesTheSmallerOfDxAndTheFirstInterval) {
  ASSERT_EQ(RunBox("KPROB=1, KMAX=11"), 0);
  EXPECT_NEAR(NamelistValues.DX, 10.0 / 11, 1e-12);
  EXPECT_NEAR(ProblemVariables.DX1, 1.0, 1e-12);
  EXPECT_NEAR(ProblemVariables.DXMIN, 10.0 / 11, 1e-12);
}

TEST_F(LineRegionsTest, SaturatingArithmeticHoldsTheRange) {
  EXPECT_EQ(SaturatingInt(3.9), 3);
  EXPECT_EQ(SaturatingInt(-3.9), -3);
  EXPECT_EQ(SaturatingInt(1e300), 2147483647);
  EXPECT_EQ(SaturatingAdd(2147483647, 5), 2147483647);
}

TEST_F(LineRegionsTest, AHugeMeshIsTheMeshPointAllocationError) {
  // A spacing so fine that KMAX leaves the 32-bit range.
  EXPECT_EQ(RunBox("KPROB=1, DX=1e-12"), 310);
}

}  // namespace
}  // namespace qz
