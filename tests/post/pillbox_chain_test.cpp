// The pillbox R 10 cm, length 8 cm through the whole chain: mesh generator,
// RF solver and post-processor on tests/data/post/pillbox.QT with its segment
// file, the post-processor's figures against the analytic TM010 mode; the
// half pillbox (tests/data/post/half_pillbox.*) against the full one.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/files/units.h"
#include "mesh/completion/mesh_completion.h"
#include "mesh/stage_chain.h"
#include "post/post_data.h"
#include "post/post_results.h"
#include "post/power_table.h"
#include "post/results_summary.h"
#include "post/segment_power.h"
#include "tests/mesh/stage_driver_support.h"
#include "tests/solver/rf_pillbox.h"

namespace qz {
namespace {

// The analytic TM010 mode of the pillbox (x01 = 2.4048256, J1(x01) =
// 0.5191475), copper at 20 C, E0 = 1 MV/m, beta 0.5, Zc at the middle.
constexpr double kFrequency = 1147.42528;     // MHz
constexpr double kRs = 8.837375e-3;           // Ohm
constexpr double kEnergy = 2.998749e-3;       // J
constexpr double kPower = 948.9997;           // W
constexpr double kCylinderPower = 421.7776;   // W
constexpr double kEndPower = 263.6110;        // W, each end
constexpr double kQ = 22781.29;
constexpr double kRsQ = 201.3268;             // Ohm
constexpr double kShuntImpedance = 84.2993;   // MOhm/m
constexpr double kShuntImpedanceTT = 20.0529; // MOhm/m
constexpr double kROverQ = 70.4187;           // Ohm
constexpr double kWakeLoss = 0.126921;        // V/pC
constexpr double kTransitTime = 0.4877264;
constexpr double kV0 = 80000.0;               // V
constexpr double kHAverage = 1378.035;        // A/m on the cylinder
constexpr double kAverageDensity = 0.839100;  // W/cm^2
constexpr double kHMax = 1544.514;            // A/m on an end wall
constexpr double kHMaxR = 7.6562;             // cm
constexpr double kMaxDensity = 1.054088;      // W/cm^2
constexpr double kBOverE = 1.94089;           // mT/(MV/m)
constexpr double kKilpatrick = 30.39296;      // MV/m
constexpr double kKilpatrickRatio = 0.0329020;
const double kEndArea = 100.0 * std::acos(-1.0);        // cm^2
const double kCylinderArea = 160.0 * std::acos(-1.0);   // cm^2

// What one run of the chain leaves: the post-processor's variables, the
// per-entry segment results and the listing.
struct Figures {
  int error = -1;
  bool converged = false;
  int pendingRecords = -1;
  ProblemVariablesData v;
  PostResultValuesData pr;
  double stemShift = 0.0;
  double kilpatrick = 0.0;             // MV/m at the solved frequency
  std::vector<double> wpow, surface, zequ, requ, sege;  // entry j at [j - 1]
  std::vector<std::string> listing;

  // The first listing line that contains the text ("" when none does).
  std::string Line(const std::string& text) const {
    for (const auto& l : listing)
      if (l.find(text) != std::string::npos) return l;
    return {};
  }
  bool Has(const std::string& text) const { return !Line(text).empty(); }
  // The index-th number (from 0) among the blank-separated words that follow
  // the text on its line (a word's trailing comma ignored); NaN when absent.
  double Printed(const std::string& text, int index) const {
    const std::string line = Line(text);
    if (line.empty()) return std::nan("");
    std::istringstream words(line.substr(line.find(text) + text.size()));
    std::string w;
    while (words >> w) {
      if (w.back() == ',') w.pop_back();
      double x = 0.0;
      const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), x);
      if (ec == std::errc() && end == w.data() + w.size() && index-- == 0) return x;
    }
    return std::nan("");
  }
};

// One figure against its expected value, within a relative tolerance or,
// when relative is false, an absolute one.
struct Check {
  const char* name;
  double value;
  double expected;
  double tolerance;
  bool relative = true;
};

void ExpectFigures(const std::vector<Check>& checks) {
  for (const Check& c : checks) {
    const double allowed = c.relative ? c.tolerance * std::fabs(c.expected) : c.tolerance;
    EXPECT_NEAR(c.value, c.expected, allowed)
        << c.name << ": off by " << (c.expected != 0.0 ? 100.0 * (c.value / c.expected - 1.0) : c.value - c.expected)
        << (c.expected != 0.0 ? " %" : "");
  }
}

class PostPillboxChainTest : public testing::StageDriverTest {
 protected:
  // A fresh run of the chain on the fixture ("pillbox" or "half_pillbox") with
  // the mesh interval DX set to dx, under a problem name of its own.
  Figures Solve(const std::string& fixture, double dx) {
    const std::string name = fixture + std::to_string(++runs_);
    const std::filesystem::path data = std::filesystem::path(QZ_TEST_DATA) / "post";
    std::string input = testing::ReadText(data / (fixture + ".QT"));
    const std::size_t at = input.find("DX=0.5,");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) input.replace(at, 7, "DX=" + std::to_string(dx) + ",");
    WriteFile(name + ".QT", input);
    std::filesystem::copy_file(data / (fixture + ".SEG"), name + ".SEG",
                               std::filesystem::copy_options::overwrite_existing);

    // Everything a fresh program run starts with.
    CloseAllUnits();
    script = &testing::FreshRunEnvironment();
    testing::FreshMeshGenerator();
    testing::StartTuningProgram();
    testing::ResetSolverData();
    PostResultValues = PostResultValuesData();
    StemFrequencyShift = 1.0;  // as an earlier problem with stems leaves it
    StageChain.CompleteMesh = &CompleteMesh;
    EXPECT_TRUE(OpenTextUnit(kRunLogUnit, "run.LOG", UnitMode::Write));

    Figures f;
    f.error = testing::RunCell(name + ".QT", 1147.4253, 1147.4253);
    f.pendingRecords = RunState.SolutionRecordsPending;
    f.v = ProblemVariables;
    f.pr = PostResultValues;
    f.stemShift = StemFrequencyShift;
    KilpatrickField(f.kilpatrick);
    for (int j = 1; j <= ProblemVariables.NPEG; ++j) {
      f.wpow.push_back(SegmentResults.wpow(j));
      f.surface.push_back(SegmentResults.surface(j));
      f.zequ.push_back(SegmentResults.zequ(j));
      f.requ.push_back(SegmentResults.requ(j));
      f.sege.push_back(SegmentResults.sege(j));
    }
    CloseAllUnits();
    f.listing = testing::ReadLines(name + ".QZO");
    for (const auto& l : testing::ReadLines("OUTOSC.TXT"))
      f.converged = f.converged || l.find("Solution converged") != std::string::npos;
    return f;
  }

  // The full pillbox's figures against the analytic mode. The field-level
  // figures (stored energy, power, shunt impedance, r/Q, power densities)
  // carry the second-order error of the field level on the axis, 1.5 % at
  // DX 0.5: they are checked only when fieldLevel is set.
  static void ExpectAnalytic(const Figures& f, double dx, bool fieldLevel) {
    ASSERT_EQ(f.error, 0);
    ASSERT_FALSE(f.listing.empty()) << "the chain did not reach the post-processor";
    ASSERT_EQ(f.wpow.size(), 3u);
    EXPECT_TRUE(f.converged);
    EXPECT_EQ(f.pendingRecords, 0);
    const ProblemVariablesData& v = f.v;
    const PostResultValuesData& pr = f.pr;
    const auto& peak = pr.PeakSurfaceFields;
    const double rsAtSolved = std::sqrt(v.PI * v.FMU0 * v.FREQ * 1e6 * 1.7241e-8);
    std::vector<Check> checks = {
        {"frequency", v.FREQ, kFrequency, 2e-4},
        {"Rs at the solved frequency", v.RS, rsAtSolved, 1e-9},
        {"Rs", v.RS, kRs, 1e-4},
        {"Q", pr.CavityQ, kQ, 0.01},
        {"printed Q", f.Printed("Q    =", 0), kQ, 0.01},
        {"Rs Q", pr.CavityQ * v.RS, kRsQ, 0.01},
        {"printed Rs Q", f.Printed("Rs*Q =", 0), kRsQ, 0.01},
        {"T", v.T, kTransitTime, 0.005},
        {"E0 T", v.EZEROT, kTransitTime * 1e6, 0.005},
        {"V0", f.Printed("V0 = Int{Ez(z) dz} =", 0), kV0, 1e-4},
        {"H average", f.Printed("Average magnetic field on the outer wall  =", 0), kHAverage, 0.01},
        {"HPHI", v.HPHI, kHAverage, 0.01},
        {"Hmax", v.HMAX, kHMax, 0.01},
        {"printed Hmax", f.Printed("Maximum H (at ", 0), kHMax, 0.01},
        {"R of Hmax", peak.HmaxR, kHMaxR, dx, false},
        {"Emax (MV/m)", v.EMAX * 1e-6, 1.0, 0.02},
        {"R of Emax", peak.EmaxR, 0.0, 0.0, false},
        {"Emax/E0", f.Printed("Peak-to-average ratio Emax/E0", 0), 1.0, 0.02},
        {"Bmax/Emax", f.Printed("Ratio of peak fields Bmax/Emax", 0), kBOverE, 0.02},
        {"Kilpatrick field", f.kilpatrick, kKilpatrick, 1e-4},
        {"Kilpatrick ratio", f.Printed("Maximum E (at ", 1), kKilpatrickRatio, 0.02},
        {"area of the end z = 0", f.surface[0], kEndArea, 1e-9},
        {"area of the cylinder", f.surface[1], kCylinderArea, 1e-9},
        {"area of the end z = 8", f.surface[2], kEndArea, 1e-9},
        {"SAREA", v.SAREA, 2.0 * kEndArea + kCylinderArea, 1e-9},
        {"power share of the end z = 0", f.wpow[0] / v.POWER, 5.0 / 18.0, 0.005},
        {"power share of the cylinder", f.wpow[1] / v.POWER, 4.0 / 9.0, 0.005},
        {"power share of the end z = 8", f.wpow[2] / v.POWER, 5.0 / 18.0, 0.005},
        {"df/dR of the cylinder", f.requ[1], -v.FREQ / 100.0, 0.01},
        {"df/dz of the end z = 0", f.zequ[0], 0.0, 0.1, false},
        {"df/dz of the end z = 8", f.zequ[2], 0.0, 0.1, false},
        {"FREQC - FREQ", v.FREQC - v.FREQ, 0.0, 0.0, false},
        {"StemFrequencyShift", f.stemShift, 0.0, 0.0, false},
    };
    if (fieldLevel) {
      const std::vector<Check> level = {
          {"stored energy", v.ENERGY, kEnergy, 0.01},
          {"power", v.POWER, kPower, 0.01},
          {"power on the end z = 0", f.wpow[0], kEndPower, 0.01},
          {"power on the cylinder", f.wpow[1], kCylinderPower, 0.01},
          {"power on the end z = 8", f.wpow[2], kEndPower, 0.01},
          {"Z", pr.ShuntImpedance, kShuntImpedance, 0.01},
          {"ZTT", pr.ShuntImpedanceTT, kShuntImpedanceTT, 0.01},
          {"r/Q", f.Printed("r/Q  =", 0), kROverQ, 0.01},
          {"wake loss", f.Printed("Wake loss parameter =", 0), kWakeLoss, 0.01},
          {"P/A at H average", f.Printed("Average magnetic field on the outer wall  =", 1), kAverageDensity, 0.01},
          {"P/A at Hmax", f.Printed("Maximum H (at ", 1), kMaxDensity, 0.01},
      };
      checks.insert(checks.end(), level.begin(), level.end());
    }
    ExpectFigures(checks);
    // Emax lies at the axis end of an end wall.
    EXPECT_TRUE(peak.EmaxZ == 0.0 || peak.EmaxZ == 8.0) << peak.EmaxZ;
    EXPECT_TRUE(peak.HmaxZ == 0.0 || peak.HmaxZ == 8.0) << peak.HmaxZ;
    EXPECT_TRUE(f.Has("Particle rest mass energy                 =   938.272029 MeV"));
    EXPECT_TRUE(f.Has("Beta =  0.5000000          Kinetic energy =      145.151 MeV"));
    EXPECT_TRUE(f.Has("Treating the problem geometry as a single full cell:"));
    EXPECT_FALSE(f.Has("Cavity frequency corrected for stems and post couplers"));
    EXPECT_EQ(pr.CavityLength, 8.0);
    EXPECT_EQ(pr.NormalizationLength, 8.0);
  }

  int runs_ = 0;
};

TEST_F(PostPillboxChainTest, AnalyticFiguresAtDx05) {
  ExpectAnalytic(Solve("pillbox", 0.5), 0.5, false);
}

// At DX 0.25 the field level is close enough for every figure, the
// energy, power and shunt-impedance figures included.
TEST_F(PostPillboxChainTest, AllAnalyticFiguresAtDx025) {
  ExpectAnalytic(Solve("pillbox", 0.25), 0.25, true);
}

// Halving DX shrinks the errors of f and U by about 4 (second order), those
// of P and Q by at least 0.6, wherever the coarse error exceeds 0.05 %.
TEST_F(PostPillboxChainTest, ErrorsConvergeWithTheMeshInterval) {
  const Figures coarse = Solve("pillbox", 0.5);
  const Figures fine = Solve("pillbox", 0.25);
  ASSERT_EQ(coarse.error, 0);
  ASSERT_EQ(fine.error, 0);
  struct Converging {
    const char* name;
    double coarse, fine, exact, ratio;
  } figures[] = {
      {"frequency", coarse.v.FREQ, fine.v.FREQ, kFrequency, 0.4},
      {"stored energy", coarse.v.ENERGY, fine.v.ENERGY, kEnergy, 0.4},
      {"power", coarse.v.POWER, fine.v.POWER, kPower, 0.6},
      {"Q", coarse.pr.CavityQ, fine.pr.CavityQ, kQ, 0.6},
  };
  for (const auto& c : figures) {
    const double e1 = std::fabs(c.coarse / c.exact - 1.0), e2 = std::fabs(c.fine / c.exact - 1.0);
    if (e1 > 5e-4)
      EXPECT_LE(e2, c.ratio * e1) << c.name << ": " << 100 * e1 << " % at DX 0.5, " << 100 * e2 << " % at DX 0.25";
    else
      EXPECT_LE(e2, 5e-4) << c.name << ": " << 100 * e2 << " % at DX 0.25";
  }
}

// The half pillbox Z 0..4, its symmetry plane not listed and the gap centre
// at z = 0, on the same mesh lines as the full one: the same frequency, T,
// Q, Z, wall fields and shifts; half the energy, power, r/Q and V0; a half
// cell whose cavity length is the full 8 cm.
TEST_F(PostPillboxChainTest, HalfPillboxMatchesTheFullOne) {
  const Figures full = Solve("pillbox", 0.5);
  const Figures half = Solve("half_pillbox", 0.5);
  ASSERT_EQ(full.error, 0);
  ASSERT_EQ(half.error, 0);
  ASSERT_EQ(full.wpow.size(), 3u);
  ASSERT_EQ(half.wpow.size(), 2u);
  EXPECT_TRUE(half.converged);
  const ProblemVariablesData &h = half.v, &f = full.v;
  ExpectFigures({
      {"frequency", h.FREQ, f.FREQ, 1e-5},
      {"T", h.T, f.T, 1e-4},
      {"Q", half.pr.CavityQ, full.pr.CavityQ, 1e-4},
      {"Z", half.pr.ShuntImpedance, full.pr.ShuntImpedance, 2e-4},
      {"ZTT", half.pr.ShuntImpedanceTT, full.pr.ShuntImpedanceTT, 3e-4},
      {"HPHI", h.HPHI, f.HPHI, 1e-4},
      {"H average", half.Printed("Average magnetic field on the outer wall  =", 0),
       full.Printed("Average magnetic field on the outer wall  =", 0), 1e-4},
      // The peak H is picked from points and edge midpoints in the walk
      // order of the end walls, which differs between the two.
      {"Hmax", h.HMAX, f.HMAX, 1e-3},
      {"Emax of the end z = 0", half.sege[0], full.sege[0], 1e-4},
      {"power on the end z = 0", half.wpow[0], full.wpow[0], 2e-4},
      {"power on the cylinder", half.wpow[1], 0.5 * full.wpow[1], 2e-4},
      {"df/dR of the cylinder", half.requ[1], full.requ[1], 1e-4},
      {"df/dz of the end z = 0", half.zequ[0], 0.0, 0.1, false},
      {"area", h.SAREA, kEndArea + 0.5 * kCylinderArea, 1e-9},
      {"stored energy", h.ENERGY, 0.5 * f.ENERGY, 2e-4},
      {"power", h.POWER, 0.5 * f.POWER, 2e-4},
      {"r/Q", half.Printed("r/Q  =", 0), 0.5 * full.Printed("r/Q  =", 0), 3e-4},
      {"V0", half.Printed("V0 = Int{Ez(z) dz} =", 0), 0.5 * kV0, 1e-4},
      // The axis point of the only end wall is its first point, which the
      // peak search leaves out: Emax is the next point's, within 2 %.
      {"Emax (MV/m)", h.EMAX * 1e-6, 1.0, 0.02},
  });
  EXPECT_TRUE(half.Has("Treating the problem geometry as a single half cell:"));
  EXPECT_EQ(half.pr.CavityLength, 8.0);
  EXPECT_EQ(half.pr.NormalizationLength, 4.0);
  EXPECT_EQ(h.FREQC, h.FREQ);
}

}  // namespace
}  // namespace qz
