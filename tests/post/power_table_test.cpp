// Stems and posts on the code-built pillbox, the wall, stem-segment and
// stem-and-post tables, and the outer-wall start segment.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.h"
#include "post/power_table.h"
#include "post/results.h"
#include "post/segment_power.h"
#include "tests/post/segment_power_support.h"
#include "tests/post/segment_test_support.h"

namespace qz::testing {
namespace {

class PowerTableTest : public PostTest {
 protected:
  void SetUp() override {
    PostTest::SetUp();
    BuildPillbox();
    FillPillboxMode();
    SetPillboxSegments();
    PreparePowerRun({1, 2, 3});
    ResetRunResults();
    WorkingValues.W(4) = 8.0;
  }
  void Stems(const std::vector<std::array<double, 3>>& rows) {
    ProblemVariables.NSTEM = static_cast<int>(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      StemPostTable.Z(static_cast<int>(i) + 1) = rows[i][0];
      StemPostTable.LengthValue(static_cast<int>(i) + 1) = rows[i][1];
      StemPostTable.RadiusValue(static_cast<int>(i) + 1) = rows[i][2];
    }
  }
};

// Posts 3.25 cm long end in free space (negative length, tip power); a
// stem runs down to the edge of the field (the axis row, which has no
// triangles below it); a half post takes a quarter of the side power, half
// the tip power and half the shift; a row outside the mesh is warning 180.
TEST_F(PowerTableTest, StemsAndPosts) {
  Stems({{4.1, 3.25, 0.5}, {4.1, 3.25, -0.5}, {4.1, 0.0, 0.5}, {9.5, 3.0, 0.5}});
  SegmentFieldsAndPower();
  const double wallPower = ProblemVariables.POWER, wallArea = TotalConductorArea();
  StemFieldsAndPower();
  const StemPostResultsData& r = StemPostResults;
  EXPECT_NEAR(StemPostTable.LengthValue(1), -3.25, 1e-9);
  EXPECT_GT(r.Power(1), 0.0);
  EXPECT_NE(r.Shift(1), 0.0);
  EXPECT_NEAR(r.Shift(2), 0.5 * r.Shift(1), 1e-12 * std::abs(r.Shift(1)));
  EXPECT_LT(r.Power(2), 0.5 * r.Power(1));
  EXPECT_GT(r.Power(2), 0.25 * r.Power(1));
  EXPECT_NEAR(StemPostTable.LengthValue(3), 10.0, 1e-9);
  EXPECT_GT(r.Power(3), 0.0);
  EXPECT_EQ(Messages.WarningNumber, 180);
  EXPECT_EQ(r.Power(4), 0.0);
  EXPECT_EQ(StemPostTable.LengthValue(4), 0.0);
  const double pi = ProblemVariables.PI;
  const double full = 2 * pi * 0.5 * 3.25 + pi * 0.25;
  const double half = (0.5 * 2 * pi * 0.5 * 3.25 - 2 * 0.5 * 3.25) + 0.5 * pi * 0.25;
  const double stem = 2 * pi * 0.5 * 10.0;
  EXPECT_NEAR(TotalConductorArea() - wallArea, full + half + stem, 1e-9);
  EXPECT_NEAR(ProblemVariables.POWER - wallPower, r.Power(1) + r.Power(2) + r.Power(3), 1e-9);
  EXPECT_NEAR(ProblemVariables.FREQC, ProblemVariables.FREQ + r.Shift(1) + r.Shift(2) + r.Shift(3), 1e-12);

  WritePowerTable();
  const auto l = TakeListing();
  EXPECT_TRUE(HasLine(l, "Stem 4 at Z = 9.5 cm is outside the problem geometry."));
  EXPECT_TRUE(HasLine(l, " Stem and post-coupler power and frequency shifts:"));
  EXPECT_TRUE(HasLine(l, "   1  Full post"));
  EXPECT_TRUE(HasLine(l, "   3  Full stem"));
  EXPECT_TRUE(HasLine(l, "   2  Half post"));
  EXPECT_TRUE(HasLine(l, "   4  Full post"));
  EXPECT_TRUE(HasLine(l, "     * Half-stem or half-post power is the net end-wall increase."));
  EXPECT_TRUE(HasLine(l, "Cavity frequency corrected for stems and post couplers = "));
}

// A stem that reaches a conductor: the pillbox with a drift tube of radius 2
// cm carved out around the axis.
TEST_F(PowerTableTest, StemReachesTheDriftTube) {
  AssignRegions([](double, double r) { return r < 2.0 ? 3 : 1; });
  Stems({{4.1, 0.0, 0.5}});
  StemFieldsAndPower();
  EXPECT_NEAR(StemPostTable.LengthValue(1), 8.0, 0.51);
  EXPECT_GT(StemPostResults.Power(1), 0.0);
}

TEST_F(PowerTableTest, WallTableAndOuterWallStart) {
  SegmentFieldsAndPower();
  StemFieldsAndPower();
  ProblemVariablesData& v = ProblemVariables;
  v.ISLOT = 1;
  const struct {
    int iobseg, warning, first;
  } cases[] = {{-1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {9, 178, 1}, {0, 178, 1}};
  for (const auto& c : cases) {
    Messages.WarningNumber = 0;
    v.IOBSEG = c.iobseg;
    WritePowerTable();
    EXPECT_EQ(Messages.WarningNumber, c.warning) << c.iobseg;
    EXPECT_EQ(PostResultValues.OuterWallFirst, c.first) << c.iobseg;
    EXPECT_EQ(PostResultValues.OuterWallLast, 3) << c.iobseg;
  }
  // A start segment between the list's entries but not among them: 177.
  PreparePowerRun({1, 3});
  SegmentFieldsAndPower();
  v.IOBSEG = 2;
  WritePowerTable();
  EXPECT_EQ(Messages.WarningNumber, 177);
  EXPECT_EQ(v.IOBSEG, 1);
  // Segment 3 does not continue segment 1: a start line, the wall run ends.
  EXPECT_EQ(PostResultValues.OuterWallLast, 1);
  const auto l = TakeListing();
  EXPECT_TRUE(HasLine(l, "The starting outer boundary segment 2 is not among the list of segments"));
  EXPECT_TRUE(HasLine(l, "Wall segments:"));
  EXPECT_TRUE(HasLine(l, "Segment   Zend        Rend           Emax       Power       P/A          dF/dZ      dF/dR"));
}

TEST_F(PowerTableTest, IgnoredSegmentRow) {
  BoundarySegmentList.nbends(1, 2) = 0;
  SegmentFieldsAndPower();
  StemFieldsAndPower();
  WritePowerTable();
  const auto l = TakeListing();
  EXPECT_TRUE(HasLine(l, "   2     This segment ignored.  See warning message above."));
  EXPECT_FALSE(HasLine(l, "Cavity frequency corrected"));
}

}  // namespace
}  // namespace qz::testing
