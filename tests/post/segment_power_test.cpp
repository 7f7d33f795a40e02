#include "post/segment_power.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "common/run/errors.h"
#include "tests/post/segment_power_support.h"
#include "tests/post/segment_test_support.h"

namespace qz::testing {
namespace {

class SegmentPowerTest : public PostTest {
 protected:
  void Pillbox(const std::vector<int>& list, PillboxOptions o = {}) {
    BuildPillbox(o);
    FillPillboxMode();
    SetPillboxSegments();
    PreparePowerRun(list);
  }
};

// TM010 pillbox, R = 10 cm, D = 8 cm, E0 = 1 MV/m, copper: the analytic wall
// power, areas, peak fields and Slater shifts.
TEST_F(SegmentPowerTest, PillboxPowerAreasFieldsAndShifts) {
  Pillbox({1, 2, 3});
  const ProblemVariablesData& v = ProblemVariables;
  EXPECT_NEAR(v.FREQ, 1147.42528, 2e-4);
  EXPECT_NEAR(v.RS, 8.837375e-3, 1e-4 * 8.837375e-3);
  SegmentFieldsAndPower();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  const SegmentResultsData& r = SegmentResults;
  EXPECT_NEAR(r.wpow(1), 263.6110, 0.01 * 263.6110);
  EXPECT_NEAR(r.wpow(2), 421.7776, 0.01 * 421.7776);
  EXPECT_NEAR(r.wpow(3), 263.6110, 0.01 * 263.6110);
  EXPECT_NEAR(v.POWER, 948.9997, 0.01 * 948.9997);
  EXPECT_NEAR(r.wpow(2) / v.POWER, 4.0 / 9.0, 0.005 * 4.0 / 9.0);
  EXPECT_NEAR(r.wpow(1) / v.POWER, 5.0 / 18.0, 0.005 * 5.0 / 18.0);
  const double U = PillboxEnergy(10.0, 8.0);
  EXPECT_NEAR(U, 2.998749e-3, 1e-6);
  EXPECT_NEAR(2.0 * v.PI * v.FREQ * 1e6 * U / v.POWER, 22781.29, 0.01 * 22781.29);

  const double endArea = v.PI * 100.0, cylinderArea = 2.0 * v.PI * 10.0 * 8.0;  // 314.1593, 502.6548
  EXPECT_NEAR(r.surface(1), endArea, 1e-9 * endArea);
  EXPECT_NEAR(r.surface(2), cylinderArea, 1e-9 * cylinderArea);
  EXPECT_NEAR(r.surface(3), endArea, 1e-9 * endArea);
  EXPECT_NEAR(TotalConductorArea(), 2 * endArea + cylinderArea, 1e-9 * 1130.9734);

  const PeakSurfaceFieldsData& peak = PostResultValues.PeakSurfaceFields;
  EXPECT_NEAR(peak.Emax, 1e6, 0.02e6);
  EXPECT_NEAR(peak.Hmax, 1544.514, 0.01 * 1544.514);
  EXPECT_NEAR(peak.HmaxR, 7.6562, 0.5);
  EXPECT_NEAR(r.sege(2), 0.0, 1e-3);  // E vanishes on the cylinder
  EXPECT_NEAR(r.sege(3), 1.0, 0.02);

  EXPECT_NEAR(r.requ(2), -v.FREQ / 100.0, 0.01 * v.FREQ / 100.0);
  EXPECT_EQ(r.zequ(2), 0.0);
  EXPECT_NEAR(r.zequ(1), 0.0, 0.1);
  EXPECT_NEAR(r.zequ(3), 0.0, 0.1);
  EXPECT_EQ(r.requ(1), 0.0);

  const auto lines = TakeListing();
  EXPECT_TRUE(HasLine(lines, "Power and fields on wall segment 2.     K,L = 1,21 to 17,21"));
  EXPECT_TRUE(HasLine(lines, "This segment uses surface resistance option IRTYPE = 0"));
  EXPECT_TRUE(HasLine(lines, "Surface resistance,          Rs =  8.837375E-03 Ohm calculated from:"));
  EXPECT_TRUE(HasLine(lines, "Relative permeability,     RFMU =  1.000"));
  EXPECT_TRUE(HasLine(lines, "Surface Area =  5.0265E+02 cm^2"));
  EXPECT_TRUE(HasLine(lines, " MHz/mm (for volume added to the cavity)"));
  EXPECT_EQ(lines.back(), std::string(79, '-'));
  EXPECT_EQ(lines[1].substr(0, 20), "Power and fields on ");
}

// The segment's first point raises no maximum: the end wall from the axis
// reaches its largest |E| at its second point, which is tested before the
// first edge's midpoint.
TEST_F(SegmentPowerTest, FirstPointRaisesNoMaximum) {
  Pillbox({1});
  SegmentFieldsAndPower();
  const PeakSurfaceFieldsData& peak = PostResultValues.PeakSurfaceFields;
  EXPECT_GT(peak.EmaxR, 0.0);
  EXPECT_LT(peak.Emax, 1e6 * 0.99999);
  EXPECT_NEAR(peak.EmaxR, 0.5, 1e-12);
}

// Half pillbox (fields to z = 4, the middle plane not listed): the same
// fields and shifts, half the power.
TEST_F(SegmentPowerTest, HalfPillboxHalvesThePower) {
  Pillbox({1, 2}, {.D = 4.0});
  SegmentFieldsAndPower();
  const SegmentResultsData& r = SegmentResults;
  EXPECT_NEAR(r.wpow(1) + r.wpow(2), 948.9997 / 2, 0.01 * 948.9997 / 2);
  EXPECT_NEAR(r.requ(2), -ProblemVariables.FREQ / 100.0, 0.01 * ProblemVariables.FREQ / 100.0);
  EXPECT_NEAR(r.zequ(1), 0.0, 0.1);
}

// A two-edge radial segment with H linear in r: the wall power is the exact
// integral of |H|^2 r over the annulus; the shift integral is the hand sum.
TEST_F(SegmentPowerTest, TwoEdgeSegmentIsExact) {
  BuildPillbox();
  const double c = 0.3;
  FillAvector([c](double, double r) { return c * r; });
  SetSegments({{{1, 1}, {1, 2}, {1, 3}}});
  PreparePowerRun({1});
  const ProblemVariablesData& v = ProblemVariables;
  SegmentFieldsAndPower();
  const double a2 = v.ASCALE * v.ASCALE;
  const double exact = a2 * PostResultValues.RsFactor * 2.0 * v.PI * c * c * (1.0 - 0.0) / 4.0;
  EXPECT_NEAR(SegmentResults.wpow(1), exact, 1e-6 * exact);
  EXPECT_NEAR(SegmentResults.surface(1), v.PI * 1.0, 1e-12);

  // Hand sum of the Z-displacement integral over the two edges.
  const double z0 = PostResultValues.FreeSpaceImpedance;
  double sum = 0.0;
  const double rr[3] = {0.0, 0.5, 1.0};
  for (int e = 0; e < 2; ++e) {
    const double R1 = rr[e], R2 = rr[e + 1];
    const double a1 = 0.01 * z0 * c * R1, a2n = 0.01 * z0 * c * R2;
    const double d = R2 * a2n - R1 * a1, Rsum = R1 + R2, dl2 = (R2 - R1) * (R2 - R1);
    const double Et = 4.0 * d * d / (Rsum * Rsum * v.XKSQ * dl2), Ht = 0.25 * (a1 + a2n) * (a1 + a2n);
    sum += (Et - Ht) * v.PI * Rsum * (R2 - R1);
  }
  SegmentShiftIntegral(1, 1);
  EXPECT_NEAR(PostResultValues.ShiftIntegral, sum, 1e-12 * std::abs(sum));
  EXPECT_NEAR(SegmentResults.zequ(1), sum * 0.1 / PostResultValues.ShiftNormalizer * v.FREQ, 1e-12);
  SegmentShiftIntegral(7, 1);
  EXPECT_EQ(PostResultValues.ShiftIntegral, 0.0);
}

// R1 + R2 = 0 on a cylindrical edge: warning 189, the sum of the edges before.
TEST_F(SegmentPowerTest, ShiftIntegralStopsOnTheAxis) {
  BuildPillbox();
  FillAvector([](double, double r) { return r; });
  SetSegments({{{1, 2}, {1, 2}, {1, 1}, {2, 1}, {3, 1}}});
  PreparePowerRun({1});
  const ProblemVariablesData& v = ProblemVariables;
  SegmentShiftIntegral(1, 1);
  EXPECT_EQ(Messages.WarningNumber, 189);
  EXPECT_EQ(Messages.ErrorNumber, 0);
  const double a = 0.01 * PostResultValues.FreeSpaceImpedance * 0.5;
  const double Et = 4.0 * (0.0 - 0.5 * a) * (0.0 - 0.5 * a) / (0.25 * v.XKSQ * 0.25), Ht = 0.25 * a * a;
  const double partial = (Et - Ht) * v.PI * 0.5 * 0.5;
  EXPECT_NEAR(PostResultValues.ShiftIntegral, partial, 1e-12);
  // The segment's df/dz comes from that partial sum.
  SegmentFieldsAndPower();
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_NEAR(SegmentResults.zequ(1), partial * 0.1 / PostResultValues.ShiftNormalizer * v.FREQ, 1e-12);
  const auto lines = TakeListing();
  EXPECT_TRUE(HasLine(lines, "The average radial coordinate on part of segment 1 is zero.  You should "));
  EXPECT_NE(Messages.MessageText.find("The average  radial coordinate"), std::string::npos);
}

// A segment without end points: warning 179, its results zero, the run goes on.
TEST_F(SegmentPowerTest, SegmentWithoutEndPointsIsIgnored) {
  BuildPillbox();
  FillPillboxMode();
  SetPillboxSegments();
  BoundarySegmentList.nbends(1, 2) = 0;
  PreparePowerRun({1, 2});
  SegmentResults.wpow(2) = 5.0;
  SegmentFieldsAndPower();
  EXPECT_EQ(Messages.WarningNumber, 179);
  EXPECT_EQ(SegmentResults.wpow(2), 0.0);
  EXPECT_EQ(SegmentResults.zend(2), 0.0);
  EXPECT_GT(SegmentResults.wpow(1), 0.0);
  const auto lines = TakeListing();
  EXPECT_TRUE(HasLine(lines, "Ignoring segment 2.  Trellan did not list this segment's"));
}

// The axis is no conductor when both triangles beside it hold material: the
// segment lists the two "not on a metal boundary" lines and gets no power.
TEST_F(SegmentPowerTest, SegmentOffTheMetalGetsNoPower) {
  BuildPillbox();
  FillPillboxMode();
  SetPillboxSegments();
  PreparePowerRun({4});
  for (int K = 1; K < ProblemVariables.KMAX; ++K) MeshPointArrays.iregdn(PillboxPoint(K, 1)) = 1;
  SegmentFieldsAndPower();
  EXPECT_EQ(SegmentResults.wpow(1), 0.0);
  EXPECT_EQ(SegmentResults.surface(1), 0.0);
  EXPECT_EQ(SegmentResults.zequ(1), 0.0);
  EXPECT_NEAR(SegmentResults.sege(1), 1.0, 0.01);
  const auto lines = TakeListing();
  EXPECT_TRUE(HasLine(lines, "This segment is not on a metal boundary."));
}

// A stem segment of zero surface (no stems along it, or a single point)
// lists its average P/A as 0, not 0/0.
TEST_F(SegmentPowerTest, StemSegmentOfZeroSurface) {
  const struct {
    int nhstem;
    bool singlePoint;
  } cases[] = {{0, false}, {2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nhstem);
    BuildPillbox();
    FillPillboxMode();
    if (c.singlePoint)
      SetSegments({{{5, 21}}});
    else
      SetPillboxSegments();
    ProblemVariables.RSTEM = 0.5;
    ProblemVariables.NHSTEM = c.nhstem;
    PreparePowerRun({c.singlePoint ? -1 : -2});
    SegmentFieldsAndPower();
    EXPECT_EQ(SegmentResults.surface(1), 0.0);
    EXPECT_EQ(SegmentResults.wpow(1), 0.0);
    const auto lines = TakeListing();
    EXPECT_TRUE(HasLine(lines, "Surface Area =  0.0000E+00 cm^2"));
    EXPECT_TRUE(HasLine(lines, "Average P/A  =  0.0000E+00 W/cm^2"));
  }
}

// The six neighbours of a point and one that is none.
TEST_F(SegmentPowerTest, EdgeMaterialsOfTheSixNeighbours) {
  BuildPillbox();
  const int IMAX = ProblemVariables.IMAX;
  RegionTable.mat.Allocate(40);
  for (int r = 1; r <= 40; ++r) RegionTable.mat(r) = 100 + r;
  MeshPointArraysData& m = MeshPointArrays;
  int next = 1;
  for (int L = 3; L <= 5; ++L)
    for (int K = 3; K <= 7; ++K) {
      m.iregup(PillboxPoint(K, L)) = static_cast<std::int16_t>(next++);
      m.iregdn(PillboxPoint(K, L)) = static_cast<std::int16_t>(next++);
    }
  for (int L : {3, 4}) {
    const int I = PillboxPoint(5, L), p = L % 2, up = I + IMAX + p, dn = I - IMAX + p;
    auto mat = [&](int region) { return RegionTable.mat(region); };
    const struct {
      int J, m1, m2;
    } cases[] = {
        {I + 1, mat(m.iregup(I)), mat(m.iregdn(I))},
        {up, mat(m.iregup(I)), mat(m.iregdn(up - 1))},
        {up - 1, mat(m.iregup(I - 1)), mat(m.iregdn(up - 1))},
        {I - 1, mat(m.iregup(I - 1)), mat(m.iregdn(I - 1))},
        {dn - 1, mat(m.iregup(dn - 1)), mat(m.iregdn(I - 1))},
        {dn, mat(m.iregup(dn - 1)), mat(m.iregdn(I))},
        {I + 2, 0, 0},
    };
    for (const auto& c : cases) {
      int m1 = -1, m2 = -1;
      EdgeMaterials(I, c.J, m1, m2);
      EXPECT_EQ(m1, c.m1) << "L " << L << " J " << c.J - I;
      EXPECT_EQ(m2, c.m2) << "L " << L << " J " << c.J - I;
    }
    // The triangle beside the edge I-(I+1) is the same as seen from I+1.
    int a1, a2, b1, b2;
    EdgeMaterials(I, I + 1, a1, a2);
    EdgeMaterials(I + 1, I, b1, b2);
    EXPECT_EQ(a1, b1);
    EXPECT_EQ(a2, b2);
  }
}

// Surface resistance by option; the superconductor's T <= 0 becomes 2 K in
// the table.
TEST_F(SegmentPowerTest, SurfaceResistanceOptions) {
  BuildPillbox();
  FillPillboxMode();
  SetPillboxSegments();
  PreparePowerRun({1});
  ResistanceSegmentTableData& t = ResistanceSegmentTable;
  const ProblemVariablesData& v = ProblemVariables;
  double rs = 0.0;
  t.irtypes(1) = 1;
  t.tempks(1) = 0.0;
  t.tcs(1) = 9.2;
  t.residrs(1) = 1e-8;
  ASSERT_TRUE(SegmentSurfaceResistance(1, rs));
  EXPECT_EQ(t.tempks(1), 2.0);
  const double g = v.FREQ * 1e-3;
  EXPECT_DOUBLE_EQ(rs, 9e-5 * g * g / 2.0 * std::exp(-1.8300000429153442 * 9.2 / 2.0) + 1e-8);
  t.irtypes(1) = 2;
  t.rss(1) = 0.25;
  ASSERT_TRUE(SegmentSurfaceResistance(1, rs));
  EXPECT_EQ(rs, 0.25);
  t.irtypes(1) = 3;
  t.rhos(1) = 4 * kCopperResistivity;
  ASSERT_TRUE(SegmentSurfaceResistance(1, rs));
  EXPECT_NEAR(rs, 2.0 * v.RS, 1e-15);
  t.irtypes(1) = 0;
  t.tempcs(1) = 20.0 + 1.0 / 0.00393;  // twice the resistivity
  ASSERT_TRUE(SegmentSurfaceResistance(1, rs));
  EXPECT_NEAR(rs, std::sqrt(2.0) * v.RS, 1e-15);
  t.irtypes(1) = 5;
  rs = 7.0;
  EXPECT_FALSE(SegmentSurfaceResistance(1, rs));
  EXPECT_EQ(rs, 7.0);
  // A segment of its own resistance counts as different.
  t.irtypes(1) = 2;
  SegmentFieldsAndPower();
  EXPECT_EQ(PostResultValues.DifferentRsSegmentCount, 1);
}

}  // namespace
}  // namespace qz::testing
