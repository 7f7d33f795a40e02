// Stems and posts on the code-built pillbox, the wall, stem-segment and
// stem-and-post tables, and the outer-wall start segment.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/run/errors.h"
#include "post/power_table.h"
#include "post/results.h"
#include "post/segment_power.h"
#include "tests/post/segment_power_support.h"
#include "tests/post/segment_test_support.h"

namespace qz::testing {
namespace {

int IndexOf(const std::vector<std::string>& lines, const std::string& text) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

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

// A uniform field (H = 1 down to the axis row, which is fixed at 0): the
// power of each interval is exact, so are the free tip of a post (Rs x the
// last interval's power / (2 dR)) and the halving rules: a half stem or post
// takes a quarter of the side power, half the tip power and half the shift.
TEST_F(PowerTableTest, HalfStemsAndPostTipsByHand) {
  FillAvector([](double, double) { return 1.0; });
  Stems({{4.1, 3.25, 0.5}, {4.1, 3.25, -0.5}, {4.1, 0.0, 0.5}, {4.1, 0.0, -0.5}});
  StemFieldsAndPower();
  const ProblemVariablesData& v = ProblemVariables;
  const StemPostResultsData& r = StemPostResults;
  const double B = v.ASCALE * v.ASCALE * 4.0 * PostResultValues.RsFactor * v.PI * 0.5;  // power per cm of side
  const double tip = 0.5 * B * 0.25 / (2.0 * 0.25);  // Rs x the last interval's power / (2 dR), dR = 0.25
  const double stemSide = B * (9.5 + 0.5 / 3.0);     // H falls linearly to 0 over the last half cm
  const struct {
    int row;
    double length, power;
  } cases[] = {{1, -3.25, B * 3.25 + tip},
               {2, -3.25, 0.25 * B * 3.25 + 0.5 * tip},
               {3, 10.0, stemSide},
               {4, 10.0, 0.25 * stemSide}};
  for (const auto& c : cases) {
    EXPECT_NEAR(StemPostTable.LengthValue(c.row), c.length, 1e-12) << c.row;
    EXPECT_NEAR(r.Power(c.row), c.power, 1e-12 * c.power) << c.row;
  }
  EXPECT_NE(r.Shift(1), 0.0);
  EXPECT_NE(r.Shift(3), 0.0);
  EXPECT_NEAR(r.Shift(2), 0.5 * r.Shift(1), 1e-14 * std::abs(r.Shift(1)));
  EXPECT_NEAR(r.Shift(4), 0.5 * r.Shift(3), 1e-14 * std::abs(r.Shift(3)));
  EXPECT_EQ(Messages.WarningNumber, 0);
}

// A column search that would leave the mesh (no field point anywhere down
// the column) is warning 180: the row keeps zero values and is a post.
TEST_F(PowerTableTest, ColumnSearchLeavingTheMeshIsWarning180) {
  ForEachPillboxPoint([](int I, int, int) { MeshPointArrays.ngo(I) = 0; });
  Stems({{4.1, 0.0, 0.5}});
  StemFieldsAndPower();
  EXPECT_EQ(Messages.WarningNumber, 180);
  EXPECT_EQ(StemPostTable.LengthValue(1), 0.0);
  EXPECT_EQ(StemPostResults.Power(1), 0.0);
  EXPECT_EQ(StemPostResults.Shift(1), 0.0);
  WritePowerTable();
  const auto l = TakeListing();
  EXPECT_TRUE(HasLine(l, "Stem 1 at Z = 4.1 cm is outside the problem geometry."));
  EXPECT_TRUE(HasLine(l, "   1  Full post"));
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

// A stem segment after the wall: the wall total, the stem-segment table
// with its total and the stems' shift, which enters FREQC and
// StemFrequencyShift; no stem-and-post table without STEMDATA rows.
TEST_F(PowerTableTest, StemSegmentTable) {
  ProblemVariablesData& v = ProblemVariables;
  PostResultValuesData& pr = PostResultValues;
  pr.PowerUnitFactor = pr.DensityUnitFactor = 1.0;
  pr.PowerUnitLabel = "(W) ";
  pr.DensityUnitLabel = "(W/cm^2) ";
  const struct {
    int nhstem;
    const char* header;
  } cases[] = {{2, "Stem segments [for 2 half stems of radius  0.50000 cm]:"},
               {1, "Stem segments [for 1 half stem of radius  0.50000 cm]:"},
               {0, "Stem segments [for 1 half stem of radius  0.50000 cm]:"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nhstem);
    v.RSTEM = 0.5;
    v.NHSTEM = c.nhstem;
    PreparePowerRun({2, -3});
    ResetRunResults();
    SegmentFieldsAndPower();
    StemFieldsAndPower();
    const double shift = SegmentResults.zequ(2);
    if (c.nhstem > 0) {
      EXPECT_GT(std::abs(shift), 0.001);
    } else {
      EXPECT_EQ(shift, 0.0);
    }
    EXPECT_DOUBLE_EQ(v.FREQC, v.FREQ + shift);
    TakeListing();
    WritePowerTable();
    EXPECT_EQ(StemFrequencyShift, shift);
    const auto l = TakeListing();
    const int at = IndexOf(l, c.header);
    ASSERT_GE(at, 4);
    const auto line = [&](int i) { return l[static_cast<std::size_t>(at + i)]; };
    EXPECT_EQ(line(-3), std::string(94, '-'));
    EXPECT_EQ(line(-2).substr(0, 41), std::string(36, ' ') + "Total");
    EXPECT_EQ(line(-1), "");
    EXPECT_EQ(line(1), "Segment   Zend        Rend                      Power       P/A          dF");
    EXPECT_EQ(line(2), std::string(10, ' ') + "(cm)" + std::string(8, ' ') + "(cm)" + std::string(22, ' ') +
                           "(W)       (W/cm^2)      (MHz/mm)");
    EXPECT_EQ(line(3), std::string(94, '-'));
    EXPECT_EQ(line(4).substr(0, 6), "  -3  ");
    EXPECT_EQ(line(5), std::string(94, '-'));
    EXPECT_EQ(line(6).substr(0, 41), std::string(36, ' ') + "Total");
    EXPECT_EQ(line(6).size(), 41u + 16u + 12u + 12u);
    EXPECT_NEAR(std::stod(line(6).substr(69)), shift, 1e-3 * std::abs(shift) + 1e-12);
    EXPECT_FALSE(HasLine(l, "Stem and post-coupler"));
    EXPECT_EQ(HasLine(l, "Cavity frequency corrected for stems and post couplers = "), c.nhstem > 0);
  }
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
