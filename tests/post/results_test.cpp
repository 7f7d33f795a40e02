// The results step on the code-built pillbox (normalisation, stored energy,
// power, Q, shunt impedance, the summary, the power table, the slot table),
// the summary's unit and particle choices, and the Kilpatrick field.
#include <cmath>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/settings.h"
#include "post/power_table.h"
#include "post/results.h"
#include "post/results_summary.h"
#include "tests/post/segment_power_support.h"
#include "tests/post/transit_test_support.h"

namespace qz {
namespace {

using testing::TransitTest;

TEST(KilpatrickTest, FieldAtFrequencies) {
  const struct {
    double f, E, tol;
  } cases[] = {{1.0, -1.0, 0.0},           {0.5, -1.0, 0.0},          {2.0, 3.5965897, 1e-7},
               {100.0, 11.346324, 1e-6},   {200.0, 14.724721, 1e-6},  {300.0, 17.280397, 1e-6},
               {1147.42528, 30.39296, 3e-3}};
  for (const auto& c : cases) {
    ProblemVariables.FREQ = c.f;
    double E = 0.0;
    KilpatrickField(E);
    EXPECT_NEAR(E, c.E, c.tol) << c.f;
  }
  // Nine steps at 200 MHz stop short of the root.
  EXPECT_GT(std::abs(KilpatrickIterate(200.0, 10) - 14.724712), 5e-6);
  EXPECT_EQ(KilpatrickIterate(50.0, 1), std::sqrt(50.0));
}

TEST(RestEnergyTest, ParticleTable) {
  EXPECT_EQ(RestEnergy(0.0), 938.272029);
  EXPECT_EQ(RestEnergy(-9.0), 938.272029);
  EXPECT_EQ(RestEnergy(-2.0), 938.272029);
  EXPECT_EQ(RestEnergy(-1.7), 0.510998918);
  EXPECT_EQ(RestEnergy(-8.0), 105.6583692);
  EXPECT_EQ(RestEnergy(12.5), 12.5);
}

class ResultsTest : public TransitTest {
 protected:
  void SetUp() override {
    TransitTest::SetUp();
    testing::SetPillboxSegments();
    testing::PreparePowerRun({1, 2, 3});
    ProblemVariablesData& v = ProblemVariables;
    v.FREQ = 1147.4252784;
    v.RS = std::sqrt(0.01 * testing::kCopperResistivity * v.PI * v.FMU0 * v.FREQ * 1e6);
    v.RHOC = testing::kCopperResistivity;
    v.RFMU = 1.0;
    v.IRTYPE = 0;
    v.NRMSEG = 2;
    PostResultValues = PostResultValuesData();
    ResetRunResults();
    RunSettings.VOLTRINDATA = 0;
  }
};

// The pillbox's figures of merit against the analytic TM010 values.
TEST_F(ResultsTest, PillboxFiguresOfMerit) {
  WriteResults();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  const ProblemVariablesData& v = ProblemVariables;
  const PostResultValuesData& pr = PostResultValues;
  const double scale = (v.ASCALE / 1e4) * (v.ASCALE / 1e4);  // the mesh's E0 against 1 MV/m
  EXPECT_NEAR(v.ENERGY / scale, 2.998749e-3, 0.01 * 2.998749e-3);
  EXPECT_NEAR(v.POWER / scale, 948.9997, 0.01 * 948.9997);
  EXPECT_NEAR(pr.CavityQ, 22781.29, 0.01 * 22781.29);
  EXPECT_NEAR(pr.CavityQ * v.RS, 201.3268, 0.01 * 201.3268);
  // Z = E0^2 L / P with E0 at 1 MV/m and P at the interpolated axis field.
  EXPECT_NEAR(pr.ShuntImpedance * scale, 84.2993, 0.01 * 84.2993);
  EXPECT_NEAR(pr.ShuntImpedanceTT * scale, 20.0529, 0.01 * 20.0529);
  EXPECT_NEAR(v.T, 0.4877264, 0.005 * 0.4877264);
  EXPECT_NEAR(v.EMAX, 1e6, 0.02e6);
  EXPECT_NEAR(v.HMAX * 1000.0 * v.FMU0 / v.EMAX * 1e6, 1.94089, 0.02 * 1.94089);
  EXPECT_DOUBLE_EQ(v.FREQC, v.FREQ);
  EXPECT_DOUBLE_EQ(v.SAREA, TotalConductorArea());
  EXPECT_EQ(FieldSegmentList.isegment(0), 9999);
  EXPECT_DOUBLE_EQ(pr.CavityLength, 8.0);

  const auto l = TakeListing();
  EXPECT_TRUE(Has(l, "Total cavity stored energy (from program Oscen): "));
  EXPECT_TRUE(Has(l, "Quazel output summary for problem description:"));
  EXPECT_TRUE(Has(l, "Pillbox test cavity"));
  EXPECT_TRUE(Has(l, "Field normalization (NORM = 0):     EZERO =      1.00000 MV/m"));
  EXPECT_TRUE(Has(l, "Frequency                                 =   1147.42528 MHz"));
  EXPECT_TRUE(Has(l, "Particle rest mass energy                 =   938.272029 MeV"));
  EXPECT_TRUE(Has(l, "Beta =  0.5000000          Kinetic energy =      145.151 MeV"));
  EXPECT_TRUE(Has(l, "Using standard room-temperature copper."));
  EXPECT_TRUE(Has(l, "Power dissipation                         ="));
  EXPECT_TRUE(Has(l, " Kilp."));
  EXPECT_TRUE(Has(l, "Ratio of peak fields Bmax/Emax            ="));
  EXPECT_TRUE(Has(l, "Wall segments:"));
  EXPECT_FALSE(Has(l, "Cavity frequency corrected"));
  const int avg = IndexOf(l, "Average magnetic field on the outer wall  =");
  ASSERT_GE(avg, 0);
  EXPECT_EQ(l[static_cast<std::size_t>(avg)].find(" A/m, "), 56u) << l[static_cast<std::size_t>(avg)];
}

TEST_F(ResultsTest, ZeroFieldAtTheNormalisationSegmentEndIs627) {
  ProblemVariables.NORM = 2;
  ProblemVariables.NRMSEG = 3;  // ends on the axis
  ProblemVariables.HPHI = 1000.0;
  WriteResults();
  EXPECT_EQ(Messages.ErrorNumber, 627);
  EXPECT_EQ(ProblemVariables.POWER, 0.0);
  const auto l = TakeListing();
  EXPECT_TRUE(Has(l, "Magnetic field is zero at the end of segment 3.  You cannot use normalization"));
  // A segment number beyond the mesh has no end point: 627 too, never an index.
  Messages.ErrorNumber = 0;
  ProblemVariables.NRMSEG = 99;
  WriteResults();
  EXPECT_EQ(Messages.ErrorNumber, 627);
}

TEST_F(ResultsTest, PlanarEnergyPerCmAfterARule) {
  ProblemVariables.ISLOT = 1;
  ProblemVariables.IOBSEG = -1;
  ProblemVariables.CCLMINK = 2.0;
  ProblemVariables.CCLMAXK = 1.0;
  ProblemVariables.CCLDELK = 0.5;
  ProblemVariables.SLOSS = 0.01;
  WriteResults();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  const auto l = TakeListing();
  const int head = IndexOf(l, "Coupling  Slot Power  Total Power    Q          Z         ZTT");
  ASSERT_GE(head, 0);
  EXPECT_TRUE(Has(l, "% increase in outer wall power per percent coupling:"));
  ASSERT_GT(l.size(), static_cast<std::size_t>(head) + 2);
  EXPECT_EQ(l[static_cast<std::size_t>(head) + 2].substr(0, 7), " 0.0000");
  // CCLMINK > CCLMAXK: the first row only.
  EXPECT_EQ(l.size(), static_cast<std::size_t>(head) + 3);
}

TEST_F(ResultsTest, SlotTableRows) {
  ProblemVariablesData& v = ProblemVariables;
  v.ISLOT = 1;
  v.IOBSEG = 2;
  v.CCLMINK = 0.0;
  v.CCLMAXK = 2.0;
  v.CCLDELK = 1.0;
  v.SLOSS = 0.1;
  WriteResults();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  const auto l = TakeListing();
  const int head = IndexOf(l, "Coupling  Slot Power  Total Power    Q");
  ASSERT_GE(head, 0);
  EXPECT_TRUE(Has(l, " on boundary segments 2"));
  EXPECT_TRUE(Has(l, "through 3 for10.000% increase in outer wall power per percent coupling:"));
  ASSERT_EQ(l.size(), static_cast<std::size_t>(head) + 6);  // units, 0 % row, 0, 1 and 2 %
  const double S = SegmentResults.wpow(2) + SegmentResults.wpow(3);
  const std::string& row = l[static_cast<std::size_t>(head) + 5];
  EXPECT_NEAR(std::stod(row.substr(0, 7)), 2.0, 1e-12);
  EXPECT_NEAR(std::stod(row.substr(7, 12)), 2.0 * 0.1 * S, 1e-3);
  EXPECT_NEAR(std::stod(row.substr(31, 11)), PostResultValues.CavityQ * v.POWER / (v.POWER + 0.2 * S), 0.01);
  // A step that cannot advance ends the table after its first coupling row.
  Pillbox();
  testing::SetPillboxSegments();
  testing::PreparePowerRun({1, 2, 3});
  v.ISLOT = 1;
  v.IOBSEG = 2;
  v.CCLDELK = 0.0;
  v.RS = 8.8e-3;
  ResetRunResults();
  WriteResults();
  const auto again = TakeListing();
  const int h2 = IndexOf(again, "Coupling  Slot Power  Total Power    Q");
  ASSERT_GE(h2, 0);
  EXPECT_EQ(again.size(), static_cast<std::size_t>(h2) + 4);
}

// Power and density units, the particle lines and the resistance lines.
TEST_F(ResultsTest, SummaryUnitsAndChoices) {
  WriteResults();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  ProblemVariablesData& v = ProblemVariables;
  const double Emax = PostResultValues.PeakSurfaceFields.Emax;
  const struct {
    double power;
    std::string text;
  } cases[] = {{0.005, "Power dissipation                         =    5000.0000 uW"},
               {0.5, "Q    =  "},
               {5e6, "Power dissipation                         =    5000.0000 kW"},
               {2e7, "Power dissipation                         =      20.0000 MW"}};
  for (const auto& c : cases) {
    TakeListing();
    v.POWER = c.power;
    PostResultValues.PeakSurfaceFields.Emax = Emax * 1e6;
    WriteSummary();
    const auto l = TakeListing();
    EXPECT_TRUE(Has(l, c.text)) << c.power;
    if (c.power == 0.5) {
      EXPECT_TRUE(Has(l, "E+")) << "exponent form";
    }
  }
  const struct {
    double rmass, beta;
    int irtype;
    std::string text;
  } choices[] = {{-1.7, 0.5, 1, "Particle rest mass energy                 =     0.510999 MeV"},
                 {-2.0, 1.0, 2, "Beta =  1.0000000"},
                 {0.0, 0.5, 3, "Resistivity"},
                 {0.0, 0.5, 1, "Superconductor surface resistance         ="},
                 {0.0, 0.5, 2, "User supplied surface resistance          ="}};
  for (const auto& c : choices) {
    TakeListing();
    v.RMASS = c.rmass;
    v.BETA = c.beta;
    v.IRTYPE = c.irtype;
    v.RHO = 2e-6;
    WriteSummary();
    const auto l = TakeListing();
    if (c.text == "Resistivity") {
      EXPECT_TRUE(Has(l, "Not using standard room-temperature copper."));
    } else {
      EXPECT_TRUE(Has(l, c.text)) << c.text;
    }
    if (c.beta == 1.0) {
      bool found = false;
      for (const auto& line : l) found = found || line == "Beta =  1.0000000";
      EXPECT_TRUE(found);
    }
  }
  // No power: no power lines; no row field: the short normalisation line.
  TakeListing();
  v.POWER = 0.0;
  PostResultValues.CavityLength = 0.0;
  ExtraProblemValues(4) = 0.0;
  WriteSummary();
  const auto l = TakeListing();
  EXPECT_FALSE(Has(l, "Power dissipation"));
  EXPECT_FALSE(Has(l, "Particle rest mass energy"));
  EXPECT_TRUE(Has(l, "Normalization factor                      ="));
}

}  // namespace
}  // namespace qz
