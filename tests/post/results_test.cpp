// The results step on the code-built pillbox (normalisation, stored energy,
// power, Q, shunt impedance, the summary, the power table, the slot table),
// the summary's unit and particle choices, and the Kilpatrick field.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/run/settings.h"
#include "post/power_table.h"
#include "post/results.h"
#include "post/results_summary.h"
#include "tests/post/segment_power_support.h"
#include "tests/post/transit_test_support.h"

namespace qz {
namespace {

using testing::TransitTest;

// A frequency of 1 MHz or less has no field value and is answered with -1, hence the zero
// tolerance on the 1.0 and 0.5 rows. The other rows are iterated, so they carry tolerances. At 200
// MHz the expected 14.724721 lies 9e-6 from the root used further down, and a tolerance of 1e-6
// tells the two apart: running more steps inside KilpatrickField would fail that row.
TEST(KilpatrickTest, FieldAtFrequencies) {
  const struct {
    double f, E, tol;
  } cases[] = {{1.0, -1.0, 0.0},           {0.5, -1.0, 0.0},          {2.0, 3.5965897, 1e-7},
               {100.0, 11.346324, 1e-6},   {200.0, 14.724721, 1e-6},  {300.0, 17.280397, 1e-6},
               {1147.42528, 30.39296, 3e-3}};
  for (const auto& c : cases) {
    ProblemVariables.FREQ = c.f;
    // Starting from 0 rather than -1 shows that the call itself wrote the -1 expected for low
    // frequencies.
    double E = 0.0;
    KilpatrickField(E);
    EXPECT_NEAR(E, c.E, c.tol) << c.f;
  }
  // Nine steps at 200 MHz stop short of the root.
  EXPECT_GT(std::abs(KilpatrickIterate(200.0, 10) - 14.724712), 5e-6);
  // A count of 1 returns the starting guess, the square root of the frequency, with no step taken.
  // That is why a count of 10 above means nine steps.
  EXPECT_EQ(KilpatrickIterate(50.0, 1), std::sqrt(50.0));
}

// Positive arguments are energies in MeV and come back unchanged, as 12.5 does. Zero and negative
// arguments select a tabulated particle. The -1.7 row gives the electron's energy while -2.0 gives
// 938.272029, so the fraction is dropped toward zero; rounding to -2 would return the larger
// value.
TEST(RestEnergyTest, ParticleTable) {
  EXPECT_EQ(RestEnergy(0.0), 938.272029);
  EXPECT_EQ(RestEnergy(-9.0), 938.272029);
  EXPECT_EQ(RestEnergy(-2.0), 938.272029);
  EXPECT_EQ(RestEnergy(-1.7), 0.510998918);
  EXPECT_EQ(RestEnergy(-8.0), 105.6583692);
  EXPECT_EQ(RestEnergy(12.5), 12.5);
}

// Gives each test a solved pillbox with power prepared on segments 1 to 3, normal-conducting walls
// and no ion-linac file. The inputs and results live in global structures, so a test changes them
// directly and then calls WriteResults for the whole step, or WriteSummary to print again from
// altered values.
class ResultsTest : public TransitTest {
 protected:
  // The base set-up has to come first because the segment and power preparation work on its mesh.
  // The problem variables are assigned after those helpers so that the values here are the ones in
  // force when a test starts. One test below calls this method again to restore the state between
  // its cases.
  void SetUp() override {
    TransitTest::SetUp();
    testing::SetPillboxSegments();
    testing::PreparePowerRun({1, 2, 3});
    ProblemVariablesData& v = ProblemVariables;
    v.FREQ = 1147.4252784;
    // The skin-effect resistance sqrt(pi f mu0 rho): 0.01 turns ohm-cm into ohm-m and 1e6 turns
    // MHz into Hz. The result is about 8.84e-3 Ohm, which agrees with the Rs*Q of 201.3268 over
    // the Q of 22781.29 expected below.
    v.RS = std::sqrt(0.01 * testing::kCopperResistivity * v.PI * v.FMU0 * v.FREQ * 1e6);
    v.RHOC = testing::kCopperResistivity;
    v.RFMU = 1.0;
    v.IRTYPE = 0;
    v.NRMSEG = 2;
    // These results are global and outlive a test, so both resets are needed to keep an earlier
    // test's Q, unit label or end point out of this one.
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
  // Stored energy and power grow with the square of the field, so they are divided by this factor
  // before the comparison; the shunt impedances have power in the denominator and are multiplied
  // by it. If ASCALE were 10100 the factor would be 1.0201, and the raw energy would already miss
  // its 1 % tolerance.
  const double scale = (v.ASCALE / 1e4) * (v.ASCALE / 1e4);  // the mesh's E0 against 1 MV/m
  EXPECT_NEAR(v.ENERGY / scale, 2.998749e-3, 0.01 * 2.998749e-3);
  EXPECT_NEAR(v.POWER / scale, 948.9997, 0.01 * 948.9997);
  // Q is 2 pi f U / P: 2 pi x 1.1474e9 x 2.998749e-3 / 948.9997 gives 22781. The field level
  // cancels, so no scale is applied here.
  EXPECT_NEAR(pr.CavityQ, 22781.29, 0.01 * 22781.29);
  EXPECT_NEAR(pr.CavityQ * v.RS, 201.3268, 0.01 * 201.3268);
  // Z = E0^2 L / P with E0 at 1 MV/m and P at the interpolated axis field.
  EXPECT_NEAR(pr.ShuntImpedance * scale, 84.2993, 0.01 * 84.2993);
  // This is the impedance above times the square of the transit-time factor: 84.2993 x 0.4877264
  // squared = 20.0529. An error in T therefore shows up twice as strongly here.
  EXPECT_NEAR(pr.ShuntImpedanceTT * scale, 20.0529, 0.01 * 20.0529);
  EXPECT_NEAR(v.T, 0.4877264, 0.005 * 0.4877264);
  EXPECT_NEAR(v.EMAX, 1e6, 0.02e6);
  // Forms mu0 H in mT over the peak electric field in MV/m: the 1000 turns tesla into millitesla
  // and the 1e6 turns V/m into MV/m. The ratio does not depend on the normalisation.
  EXPECT_NEAR(v.HMAX * 1000.0 * v.FMU0 / v.EMAX * 1e6, 1.94089, 0.02 * 1.94089);
  EXPECT_DOUBLE_EQ(v.FREQC, v.FREQ);
  EXPECT_DOUBLE_EQ(v.SAREA, TotalConductorArea());
  EXPECT_EQ(FieldSegmentList.isegment(0), 9999);
  EXPECT_DOUBLE_EQ(pr.CavityLength, 8.0);

  const auto l = TakeListing();
  const int energy = IndexOf(l, "Total cavity stored energy (from program Oscen): ");
  ASSERT_GE(energy, 0);
  const std::string& energyLine = l[static_cast<std::size_t>(energy)];
  // The line has fixed columns: a 49-character label, a 15-character number and the 7 characters
  // of " Joules", 71 in all. The unit therefore starts at column 64, and the number can be cut out
  // and read back.
  EXPECT_EQ(energyLine.size(), 49u + 15u + 7u) << energyLine;
  EXPECT_EQ(energyLine.substr(64), " Joules");
  EXPECT_NEAR(std::stod(energyLine.substr(49, 15)), v.ENERGY, 1e-6 * v.ENERGY);
  EXPECT_TRUE(Has(l, "Quazel output summary for problem description:"));
  EXPECT_TRUE(Has(l, "Pillbox test cavity"));
  EXPECT_TRUE(Has(l, "Field normalization (NORM = 0):     EZERO =      1.00000 MV/m"));
  EXPECT_TRUE(Has(l, "Frequency                                 =   1147.42528 MHz"));
  EXPECT_TRUE(Has(l, "Particle rest mass energy                 =   938.272029 MeV"));
  // For beta 0.5 the Lorentz factor is 1/sqrt(0.75) = 1.1547005, so the kinetic energy is
  // 0.1547005 x 938.272029 = 145.151 MeV.
  EXPECT_TRUE(Has(l, "Beta =  0.5000000          Kinetic energy =      145.151 MeV"));
  EXPECT_TRUE(Has(l, "Using standard room-temperature copper."));
  EXPECT_TRUE(Has(l, "Power dissipation                         ="));
  EXPECT_TRUE(Has(l, " Kilp."));
  EXPECT_TRUE(Has(l, "Ratio of peak fields Bmax/Emax            ="));
  EXPECT_TRUE(Has(l, "Wall segments:"));
  // The corrected-frequency line is left out here, where FREQC equals FREQ.
  EXPECT_FALSE(Has(l, "Cavity frequency corrected"));
  const int avg = IndexOf(l, "Average magnetic field on the outer wall  =");
  ASSERT_GE(avg, 0);
  // The label takes 43 characters and the number field 13, which puts the unit at column 56. A
  // changed field width moves it.
  EXPECT_EQ(l[static_cast<std::size_t>(avg)].find(" A/m, "), 56u) << l[static_cast<std::size_t>(avg)];
}

// NORM 2 scales the solution so that the magnetic field at the end of segment NRMSEG becomes HPHI.
// On the axis that field is zero and no finite factor exists, so the step must stop with an error
// instead of dividing.
TEST_F(ResultsTest, ZeroFieldAtTheNormalisationSegmentEndIs627) {
  ProblemVariables.NORM = 2;
  ProblemVariables.NRMSEG = 3;  // ends on the axis
  ProblemVariables.HPHI = 1000.0;
  WriteResults();
  EXPECT_EQ(Messages.ErrorNumber, 627);
  // The power is still zero because the error ends the step before any losses are computed.
  EXPECT_EQ(ProblemVariables.POWER, 0.0);
  const auto l = TakeListing();
  EXPECT_TRUE(Has(l, "Magnetic field is zero at the end of segment 3.  You cannot use normalization"));
  // A segment number beyond the mesh has no end point: 627 too, never an index.
  Messages.ErrorNumber = 0;
  // The error number was cleared just before; otherwise the 627 of the first run would satisfy the
  // second check whatever WriteResults did.
  ProblemVariables.NRMSEG = 99;
  WriteResults();
  EXPECT_EQ(Messages.ErrorNumber, 627);
}

// The slot table's range is empty: only its first (0 %) row.
TEST_F(ResultsTest, SlotTableFirstRowOnlyForAnEmptyRange) {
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
  // The heading is followed by a line of units and then the 0 % row, so that row is at head + 2.
  // The size is asserted before indexing so that a short listing fails cleanly instead of reading
  // past the end.
  ASSERT_GT(l.size(), static_cast<std::size_t>(head) + 2);
  EXPECT_EQ(l[static_cast<std::size_t>(head) + 2].substr(0, 7), " 0.0000");
  // CCLMINK > CCLMAXK: the first row only.
  EXPECT_EQ(l.size(), static_cast<std::size_t>(head) + 3);
}

// With IOBSEG 2 the slot losses are based on the power of segments 2 and 3. SLOSS is a fraction
// per percent of coupling, so 0.1 is printed as 10.000%. The slot power at coupling k is k x SLOSS
// x that wall power.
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
  // Row head + 2 is the 0 % reference; the coupling loop starts at head + 3 with its own 0 % row,
  // so head + 5 holds 2 %. The columns are 7, 12, 12 and 11 characters wide, which gives the
  // offsets 7, 19 and 31 used to cut them out.
  const std::string& row = l[static_cast<std::size_t>(head) + 5];
  EXPECT_NEAR(std::stod(row.substr(0, 7)), 2.0, 1e-12);
  EXPECT_NEAR(std::stod(row.substr(7, 12)), 2.0 * 0.1 * S, 1e-3);
  // The stored energy does not change with the slot, so Q falls in the ratio of the powers. If the
  // outer-wall power were half of the total, the 2 % row would show Q divided by 1.1.
  EXPECT_NEAR(std::stod(row.substr(31, 11)), PostResultValues.CavityQ * v.POWER / (v.POWER + 0.2 * S), 0.01);
  // A step that cannot advance ends the table after its first coupling row.
  Pillbox();
  // The mesh has just been rebuilt, so the segments and the power run have to be prepared again in
  // the fixture's order. The reference v still holds, since it refers to the global variables.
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
  // The rows are the heading, the units, the 0 % reference and one coupling row. Adding a step of
  // zero would never reach the maximum, so the loop must detect it.
  EXPECT_EQ(again.size(), static_cast<std::size_t>(h2) + 4);
}

// Power and density units, the particle lines and the resistance lines.
TEST_F(ResultsTest, SummaryUnitsAndChoices) {
  // One complete run fills all results; afterwards WriteSummary alone is called on altered values,
  // which keeps the many cases cheap.
  WriteResults();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  ProblemVariablesData& v = ProblemVariables;
  const double Emax = PostResultValues.PeakSurfaceFields.Emax;
  // The unit changes late, so that the number stays large: 0.005 W prints as 5000 uW rather than 5
  // mW, and 5e6 W as 5000 kW rather than 5 MW. At 2e7 W the kW figure would be 20000, and MW is
  // used. The 0.5 W row looks at the Q line instead, which goes to exponent form at low power.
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
    // Written anew before every call, in V/m, from the value saved after the full run, so each
    // pass starts alike whatever the previous summary left in the field.
    PostResultValues.PeakSurfaceFields.Emax = Emax * 1e6;
    WriteSummary();
    const auto l = TakeListing();
    EXPECT_TRUE(Has(l, c.text)) << c.power;
    if (c.power == 0.5) {
      EXPECT_TRUE(Has(l, "E+")) << "exponent form";
    }
  }
  // Each row varies the particle code, the velocity or the resistance option and names one line
  // that must follow from it. The text "Resistivity" is a marker and is not searched for: that row
  // has RHO at 2e-6 and must report that the walls are not standard copper.
  const struct {
    double rmass, beta;
    int irtype;
    std::string text;
  } choices[] = {{-1.7, 0.5, 1, "Particle rest mass energy                 =     0.510999 MeV"},
                 {-2.0, 1.0, 2, "Beta =  1.0000000"},
                 {0.0, 0.5, 0, "Particle rest mass energy                 =   938.272029 MeV"},
                 {-9.0, 0.5, 0, "Particle rest mass energy                 =   938.272029 MeV"},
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
    // At beta 1 the kinetic energy is infinite and is left out. The whole line is compared,
    // because a search for part of it would also accept a line that goes on with an energy.
    if (c.beta == 1.0) {
      bool found = false;
      for (const auto& line : l) found = found || line == "Beta =  1.0000000";
      EXPECT_TRUE(found);
    }
  }
  // No power: no power lines, the units kept. No row field: no particle or
  // r/Q lines, the short normalisation and Q lines.
  v.IRTYPE = 0;
  v.RMASS = 0.0;
  v.BETA = 0.5;
  v.RS = 0.01;
  // The zero-power row has to run first: it checks that this label survives when no power is
  // printed. The 5 W row then replaces it with "(mW)", since 5 W is printed as 5000 mW.
  PostResultValues.PowerUnitLabel = "(kW)";
  const double cavity = PostResultValues.CavityLength;
  const struct {
    double power, cavityLength;
    std::vector<std::string> present, absent;
    const char* label;
  } tails[] = {
      {0.0, cavity, {"Particle rest mass energy", "Normalization factor for E0 ="}, {"Power dissipation", "Q    =", "r/Q"}, "(kW)"},
      {5.0,
       0.0,
       {"Normalization factor" + std::string(22, ' ') + "=    10000.000",
        "Q =  12345.0    " + std::string(21, ' ') + "Rs*Q =     123.4500 Ohm"},
       {"Particle rest mass energy", "Beta =", "r/Q", "Shunt impedance"},
       "(mW)"},
  };
  for (const auto& c : tails) {
    SCOPED_TRACE(c.power);
    TakeListing();
    v.POWER = c.power;
    // Solves Q = 2 pi f U / P for the energy that gives Q = 12345 at this power, so the expected Q
    // line has a round number and Rs*Q is 0.01 x 12345 = 123.45 Ohm. At zero power the energy is
    // zero as well.
    v.ENERGY = c.power * 12345.0 / (v.PI * 2e6 * v.FREQ);
    v.ASCALE = 1e4;
    // The length is held in two places and both are set, so that neither can still supply the real
    // cavity length in the row that has none.
    PostResultValues.CavityLength = ExtraProblemValues(4) = c.cavityLength;
    PostResultValues.PeakSurfaceFields.Emax = Emax * 1e6;
    WriteSummary();
    const auto l = TakeListing();
    for (const auto& text : c.present) EXPECT_TRUE(Has(l, text)) << text;
    for (const auto& text : c.absent) EXPECT_FALSE(Has(l, text)) << text;
    EXPECT_EQ(PostResultValues.PowerUnitLabel, c.label);
  }
}

// A planar problem: the stored energy per cm (divided by 2 pi) after a rule
// of 79 '-'.
TEST_F(ResultsTest, PlanarEnergyPerCmAfterARule) {
  Pillbox({.planar = true});
  testing::SetPillboxSegments();
  testing::PreparePowerRun({1, 2, 3});
  ProblemVariablesData& v = ProblemVariables;
  v.ERG = 3.0;
  v.ASCALE = 2.0;
  // NORM 3 takes ASCALE as given, so the factor of 2 set above enters the energy directly and is
  // not replaced by one computed from E0.
  v.NORM = 3;
  RunSettings.VOLTRINDATA = 1;
  WriteResults();
  // The leading 4 is ASCALE squared and the 3 is ERG. Both are set by hand, so the expected energy
  // does not depend on the solved field and can be held to 1e-12.
  const double energy = 4.0 * 3.0 / (v.CLIGHT * v.CLIGHT * 4e-9) / (2.0 * v.PI);
  EXPECT_NEAR(v.ENERGY, energy, 1e-12 * energy);
  const auto l = TakeListing();
  const int at = IndexOf(l, "Total cavity stored energy (from program Oscen): ");
  // The index must be at least 1 because the rule is read from the line before it.
  ASSERT_GE(at, 1);
  EXPECT_EQ(l[static_cast<std::size_t>(at) - 1], std::string(79, '-'));
  const std::string& line = l[static_cast<std::size_t>(at)];
  EXPECT_EQ(line.substr(line.size() - 10), " Joules/cm");
  EXPECT_NEAR(std::stod(line.substr(49, 15)), energy, 1e-6 * energy);
  // A planar problem writes no ion-linac file.
  EXPECT_EQ(RunSettings.VOLTRINDATA, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "cav.VTI"));
}

// NRMSEG outside 1..NSEG or without end points has no end point (never an
// index): NORM 2 is error 627, the other options leave HPHI as given.
TEST_F(ResultsTest, NormalisationSegmentWithoutEndPoint) {
  const struct {
    int nrmseg;
    bool noEnds;
    int norm, error;
  } cases[] = {{0, false, 2, 627}, {99, false, 0, 0}, {-3, false, 1, 0}, {2, true, 2, 627}, {2, true, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nrmseg);
    // A case can end in an error or wipe the end points of segment 2, so the whole fixture is
    // rebuilt before each one. Without this the later rows would inherit the damage.
    SetUp();
    ProblemVariablesData& v = ProblemVariables;
    v.NRMSEG = c.nrmseg;
    v.NORM = c.norm;
    v.HPHI = 1234.5;
    // The second index is the segment and the first picks one of its two ends; zero means that no
    // mesh point is recorded. The number 2 matches the NRMSEG of the rows that set noEnds.
    if (c.noEnds) BoundarySegmentList.nbends(1, 2) = BoundarySegmentList.nbends(2, 2) = 0;
    // A stale value that must be replaced by 0 even when the run fails, so that the summary cannot
    // take an old point for the end of the segment.
    PostResultValues.NormEndPoint = 77;
    WriteResults();
    EXPECT_EQ(Messages.ErrorNumber, c.error);
    EXPECT_EQ(PostResultValues.NormEndPoint, 0);
    if (c.error == 0) {
      EXPECT_EQ(v.HPHI, 1234.5);
    }
    TakeListing();
  }
}

// The stems take the factor of the last segment handled; with no segment
// listed, that of the global resistance, whatever an earlier run left.
TEST_F(ResultsTest, StemFactorStartsFromTheGlobalResistance) {
  testing::PreparePowerRun({});
  // An obviously wrong leftover: if the factor were not initialised before the loop over segments,
  // 123 would still be there after a run with an empty list.
  PostResultValues.RsFactor = 123.0;
  WriteResults();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  const double z0 = std::sqrt(ProblemVariables.FMU0 / ProblemVariables.EPS0);
  // With z0 near 377 Ohm and the fixture's resistance near 8.84e-3 Ohm the factor is about 3.1e-8,
  // which is why the tolerance is as small as 1e-15.
  EXPECT_NEAR(PostResultValues.RsFactor, ProblemVariables.RS / (2.0 * z0 * z0), 1e-15);
}

// The ion-linac file ends with the shunt-impedance data: the 0 % row and a
// row per coupling, Z at the total power of that coupling.
TEST_F(ResultsTest, SlotRowsOnTheIonLinacFile) {
  ProblemVariablesData& v = ProblemVariables;
  RunSettings.VOLTRINDATA = 1;
  v.ISLOT = 1;
  v.IOBSEG = 2;
  v.CCLMINK = 1.0;
  v.CCLMAXK = 2.0;
  v.CCLDELK = 1.0;
  v.SLOSS = 0.5;
  WriteResults();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  const auto vti = testing::ReadLines(dir.Path() / "cav.VTI");
  // The rows are addressed backward from the end, and n is unsigned, so fewer than six lines would
  // wrap the index around.
  ASSERT_GE(vti.size(), 6u);
  const std::size_t n = vti.size();
  EXPECT_EQ(vti[n - 6], "");
  EXPECT_EQ(vti[n - 5], "Shunt impedance data:");
  EXPECT_EQ(vti[n - 4], "Coupling(%)  Z(MOhm/m)");
  const double S = SegmentResults.wpow(2) + SegmentResults.wpow(3);
  // The 1e4 combines the units: (MV/m) squared gives 1e12, the length in cm gives 1e-2 and the
  // result in MOhm gives 1e-6. At 1 MV/m and about 949 W this is 80000 / 949, or 84.3 MOhm/m, as
  // in the figures of merit.
  const double zOf = 8.0 * 1e4;  // (E0 in MV/m)^2 x the normalisation length x 1e4
  const struct {
    const char* k;
    // SLOSS 0.5 adds half of the outer-wall power for each percent, hence 0.5 S at 1 % and 1.0 S
    // at 2 %. POWER itself stays the loss without slots and serves as the base for all three rows.
    double pt;
  } rows[] = {{"   0.000  ", v.POWER}, {"   1.000  ", v.POWER + 0.5 * S}, {"   2.000  ", v.POWER + 1.0 * S}};
  for (int i = 0; i < 3; ++i) {
    const std::string& row = vti[n - 3 + static_cast<std::size_t>(i)];
    ASSERT_EQ(row.size(), 25u) << row;
    EXPECT_EQ(row.substr(0, 10), rows[i].k);
    const double z = (1e-6 * v.EZERO) * (1e-6 * v.EZERO) * zOf / rows[i].pt;
    EXPECT_NEAR(std::stod(row.substr(10)), z, 1e-5 * z) << row;
  }
}

// An ion-linac file that cannot be created: one listing line and one box,
// however many rows were meant for it; the results go on.
TEST_F(ResultsTest, IonLinacFileThatCannotBeCreated) {
  // A directory that already has the file's name makes creation fail on any platform without
  // changing permissions.
  std::filesystem::create_directory(dir.Path() / "cav.VTI");
  ProblemVariablesData& v = ProblemVariables;
  RunSettings.VOLTRINDATA = 1;
  v.ISLOT = 1;
  v.IOBSEG = 2;
  v.CCLMINK = 1.0;
  v.CCLMAXK = 3.0;
  v.CCLDELK = 1.0;
  v.SLOSS = 0.5;
  WriteResults();
  EXPECT_EQ(Messages.ErrorNumber, 0);
  int boxes = 0;
  // Each comparison adds 1 for a text that holds the message, so the total counts repeats as well;
  // a plain search would not notice one box per row.
  for (const std::string& t : BoxTexts()) boxes += t.find("cav.VTI could not be created or written") != std::string::npos;
  EXPECT_EQ(boxes, 1);
  const auto l = TakeListing();
  int lines = 0;
  for (const std::string& t : l) lines += t.find("cav.VTI could not be created or written") != std::string::npos;
  EXPECT_EQ(lines, 1);
  const int head = IndexOf(l, "Coupling  Slot Power  Total Power    Q");
  ASSERT_GE(head, 0);
  // Heading, units, the 0 % row and couplings 1, 2 and 3 make six lines, and nothing follows them.
  // The table is complete, and the failure was reported before it.
  EXPECT_EQ(l.size(), static_cast<std::size_t>(head) + 6);
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "cav.VTI"));
}

// Slot rows whose total power is not positive print Q, Z and ZTT as 0; the
// table stops after 10000 coupling rows however wide its range.
TEST_F(ResultsTest, SlotTableLimits) {
  ProblemVariablesData& v = ProblemVariables;
  v.ISLOT = 1;
  v.IOBSEG = 1;
  v.CCLMINK = 0.0;
  v.CCLMAXK = 3.0;
  v.CCLDELK = 1.0;
  v.SLOSS = -1.0;  // each percent takes the whole outer-wall power away
  WriteResults();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  auto l = TakeListing();
  const int head = IndexOf(l, "Coupling  Slot Power  Total Power    Q");
  ASSERT_GE(head, 0);
  ASSERT_EQ(l.size(), static_cast<std::size_t>(head) + 7);
  EXPECT_GT(std::stod(l[static_cast<std::size_t>(head) + 3].substr(31, 11)), 0.0);  // 0 %: all power
  // With all three segments as outer wall the total at k percent is P(1 - k): P at 0, about zero
  // at 1, -P at 2 and -2P at 3. The 1 % row is passed over because rounding may decide its sign.
  // The zeros fill columns of 11, 10 and 10 characters.
  for (int k = 2; k <= 3; ++k) {
    const std::string& row = l[static_cast<std::size_t>(head) + 3 + static_cast<std::size_t>(k)];
    EXPECT_LT(std::stod(row.substr(19, 12)), 0.0) << row;
    EXPECT_EQ(row.substr(31), "       0.00     0.000     0.000") << row;
  }

  Pillbox();
  testing::SetPillboxSegments();
  testing::PreparePowerRun({1, 2, 3});
  v.ISLOT = 1;
  v.IOBSEG = 1;
  v.CCLMINK = 0.0;
  v.CCLMAXK = 1e9;
  v.CCLDELK = 1.0;
  v.SLOSS = 0.0;
  ResetRunResults();
  WriteResults();
  l = TakeListing();
  const int h2 = IndexOf(l, "Coupling  Slot Power  Total Power    Q");
  ASSERT_GE(h2, 0);
  // Three lines come before the coupling rows: heading, units and the 0 % reference. The couplings
  // then run from 0 to 9999, so the last row shows that the limit counts rows and not percent.
  EXPECT_EQ(l.size(), static_cast<std::size_t>(h2) + 3 + 10000);
  EXPECT_EQ(l[static_cast<std::size_t>(h2) + 3].substr(0, 7), " 0.0000");
  EXPECT_EQ(l.back().substr(0, 7), "*******");  // 9999 % overflows F7.4
}

// The normalisation line of each option.
TEST_F(ResultsTest, NormalisationLines) {
  WriteResults();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  ProblemVariablesData& v = ProblemVariables;
  const double Emax = PostResultValues.PeakSurfaceFields.Emax;
  PostResultValues.NormEndPoint = testing::PillboxPoint(v.KMAX, v.LMAX);  // (8, 10)
  // The values differ from one another so that a line printing the wrong variable cannot match,
  // for instance EZERO at 1.5 MV/m against EZEROT at 2.5.
  v.ASCALE = 12345.678;
  v.HPHI = 1500.0;
  v.EZERO = 1.5e6;
  v.EZEROT = 2.5e6;
  v.ENORM = 3e6;
  v.XNORM1 = 1.0;
  v.YNORM1 = 0.0;
  v.XNORM2 = 7.0;
  v.YNORM2 = 0.25;
  const struct {
    int norm, icylin;
    std::vector<std::string> lines;
  } cases[] = {
      {0, 1, {"Field normalization (NORM = 0):     EZERO =      1.50000 MV/m"}},
      {1, 1, {"Field normalization (NORM = 1):    EZEROT =      2.50000 MV/m"}},
      {1, 0, {"Field normalization (NORM = 1):     EZERO =      1.50000 MV/m"}},
      {2, 1,
       {"Field normalization (NORM = 2):      HPHI =      1500.00 A/m",
        "HPHI is at the end of segment   2, at X,Y =      8.00000 cm,  10.00000 cm"}},
      {3, 1, {"Field normalization (NORM = 3):    ASCALE =    12345.678"}},
      {4, 1,
       {"Field normalization (NORM = 4):     ENORM =      3.00000 MV/m",
        "for the integration path from point Z1,R1 =      1.00000 cm,   0.00000 cm",
        "to ending point                     Z2,R2 =      7.00000 cm,   0.25000 cm"}},
      {4, 0,
       {"Field normalization (NORM = 4):     ENORM =      3.00000 MV/m",
        "for the integration path from point X1,Y1 =      1.00000 cm,   0.00000 cm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.norm * 10 + c.icylin);
    TakeListing();
    v.NORM = c.norm;
    // Only the geometry flag is switched; the mesh stays as solved. It decides whether NORM 1
    // names EZEROT or EZERO, and whether the path of NORM 4 is labelled Z,R or X,Y.
    v.ICYLIN = c.icylin;
    PostResultValues.PeakSurfaceFields.Emax = Emax * 1e6;
    WriteSummary();
    const auto l = TakeListing();
    const int at = IndexOf(l, "All calculated values below refer to the mesh geometry only.");
    ASSERT_GE(at, 0);
    // The expected lines must follow the heading directly and in order, so an extra line between
    // them fails the case too.
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      ASSERT_LT(static_cast<std::size_t>(at) + 1 + i, l.size());
      EXPECT_EQ(l[static_cast<std::size_t>(at) + 1 + i], c.lines[i]);
    }
  }
}

// The surface-resistance lines of each option, the copper test, and the
// exponent forms of Q, Z and ZTT below 1 W.
TEST_F(ResultsTest, ResistanceLinesAndSmallPower) {
  WriteResults();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  ProblemVariablesData& v = ProblemVariables;
  const double Emax = PostResultValues.PeakSurfaceFields.Emax;
  const std::string blank20(20, ' ');
  // The first three rows share one resistivity: only the reference temperature of 20 with a
  // permeability of 1 counts as standard copper, and changing either one reverses the statement.
  // Under option 3 the statement appears when the resistivity differs from copper's and is left
  // out when it is equal.
  const struct {
    int irtype;
    double rs, rho, tempr, rfmu;
    std::vector<std::string> lines;  // in order, from the copper line or the first resistance line
    const char* absent;
  } cases[] = {
      {0, 8.8e-3, 1.7241e-6, 20.0, 1.0,
       {"Using standard room-temperature copper.",
        "Surface resistance" + std::string(23, ' ') + " =      8.80000 milliOhm",
        "Normal-conductor resistivity" + std::string(13, ' ') + " =      1.72410 microOhm-cm",
        "Operating temperature" + blank20 + " =      20.0000 C"},
       "Reference temperature"},
      {0, 8.8e-3, 1.7241e-6, 25.0, 1.0,
       {"Not using standard room-temperature copper.",
        "Operating temperature" + blank20 + " =      20.0000 C",
        "Reference temperature" + blank20 + " =      25.0000 C",
        "Reference resistivity" + blank20 + " =      1.72410 microOhm-cm",
        "Temperature coefficient of resistance     =  3.93000E-03 per deg C"},
       nullptr},
      {0, 8.8e-3, 1.7241e-6, 20.0, 2.0,
       {"Not using standard room-temperature copper.",
        "Surface relative permeability" + std::string(12, ' ') + " =      2.00000"},
       nullptr},
      {1, 2e-8, 0.0, 20.0, 1.0,
       {"Superconductor surface resistance" + std::string(8, ' ') + " =      20.0000 nanoOhm",
        "Operating temperature" + blank20 + " =       2.0000 K"},
       "copper"},
      {2, 0.0125, 0.0, 20.0, 1.0, {"User supplied surface resistance" + std::string(10, ' ') + "=   1.2500E-02 Ohm"},
       "copper"},
      {3, 8.8e-3, 2e-6, 20.0, 1.0,
       {"Not using standard room-temperature copper.",
        "Surface resistance" + std::string(23, ' ') + " =      8.80000 milliOhm",
        "Normal-conductor resistivity" + std::string(13, ' ') + " =      2.00000 microOhm-cm"},
       nullptr},
      {3, 8.8e-3, 1.7241e-6, 20.0, 1.0, {"Surface resistance" + std::string(23, ' ') + " =      8.80000 milliOhm"},
       "copper"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.irtype * 100 + c.tempr + c.rfmu);
    TakeListing();
    v.IRTYPE = c.irtype;
    v.RS = c.rs;
    v.RHO = c.rho;
    v.RHOC = v.RHOR = 1.7241e-6;
    v.TEMPC = 20.0;
    v.TEMPR = c.tempr;
    v.ALPHAT = 0.00393;
    v.RFMU = c.rfmu;
    v.TEMPK = 2.0;
    PostResultValues.PeakSurfaceFields.Emax = Emax * 1e6;
    WriteSummary();
    const auto l = TakeListing();
    // Holds the position of the latest line found. Each text must come at or after it, which
    // checks the order while allowing other lines in between. A missing text gives a negative
    // index, fails the check and leaves the position unchanged.
    int at = IndexOf(l, c.lines[0]);
    ASSERT_GE(at, 0) << c.lines[0];
    for (const auto& text : c.lines) {
      const int here = IndexOf(l, text);
      EXPECT_GE(here, at) << text;
      if (here >= 0) {
        EXPECT_EQ(l[static_cast<std::size_t>(here)], text);
      }
      at = std::max(at, here);
    }
    if (c.absent != nullptr) {
      EXPECT_FALSE(Has(l, c.absent));
    }
  }

  // 0.5 W: Q, Z and ZTT in exponent form; Rs*Q in Ohm up to 1e5, else MOhm.
  const PostResultValuesData& pr = PostResultValues;
  v.IRTYPE = 2;
  v.POWER = 0.5;
  // With T at 0.5 the second impedance is a quarter of the first. At 1 MV/m, 8 cm and 0.5 W these
  // are 80000 / 0.5 = 1.6E+05 and 4.0E+04 MOhm/m.
  v.T = 0.5;
  v.ENERGY = 0.5 * 12345.0 / (v.PI * 2e6 * v.FREQ);
  // The two resistances lie on either side of the unit change: 8.8e-3 x 12345 = 108.636 Ohm, while
  // 10 x 12345 = 123450 Ohm is above 1e5 and prints as 0.123 MOhm. Q is formed again by each
  // WriteSummary call from the energy and power set above.
  for (double rs : {8.8e-3, 10.0}) {
    TakeListing();
    v.RS = rs;
    PostResultValues.PeakSurfaceFields.Emax = Emax * 1e6;
    WriteSummary();
    const auto l = TakeListing();
    EXPECT_NEAR(pr.CavityQ, 12345.0, 1e-6);
    EXPECT_TRUE(Has(l, "Power dissipation                         =     500.0000 mW"));
    EXPECT_TRUE(Has(l, "Q    =    1.2345E+04      Shunt impedance =   1.6000E+05 MOhm/m"));
    const std::string rsq = rs < 1.0 ? "Rs*Q =   108.636 Ohm " : "Rs*Q =     0.123 MOhm";
    EXPECT_TRUE(Has(l, rsq + std::string(15, ' ') + "Z*T*T =   4.0000E+04 MOhm/m")) << rsq;
  }
}

}  // namespace
}  // namespace qz
