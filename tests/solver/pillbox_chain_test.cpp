// The pillbox R 10 cm, length 5 cm through the whole chain: the
// mesh-generator input in, the mesh completed, the RF solver's resonance
// search converged on the TM010 mode, its listing and run-log lines out.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/problem/mesh_arrays.h"
#include "common/problem/problem_constants.h"
#include "common/files/units.h"
#include "mesh/completion/mesh_completion.h"
#include "mesh/stage_chain.h"
#include "tests/mesh/stage_driver_support.h"
#include "tests/solver/rf_pillbox.h"

namespace qz {
namespace {

// Runs one pillbox input through the mesh generator, the mesh completion and the RF solver at
// three spacings and compares the results with the analytic mode. RunPillbox resets the shared
// global state, writes the spacing into the input, runs the cell and copies what the checks need
// into a Result, because the next run overwrites those globals and files. The test bounds each
// frequency error, checks the output text at DX 1 and the field at DX 0.5, and ends with the
// ratios of successive errors.
constexpr double kTargetMHz = 1147.4253;  // c j01 / (2 pi R), R = 10 cm
constexpr double kRadius = 10.0;

class PillboxChainTest : public testing::StageDriverTest {
 protected:
  struct Result {
    int error = 0;
    double freq = 0.0;
    double dslope = 0.0;
    std::vector<std::string> listing;
    std::vector<std::string> log;
  };
  // One cell: a fresh run environment, the input with the DX asked for.
  Result RunPillbox(double dx) {
    // Units left open by the previous spacing are closed before the run environment under them is
    // replaced.
    CloseAllUnits();
    script = &testing::FreshRunEnvironment();
    testing::FreshMeshGenerator();
    testing::ResetSolverData();
    testing::StartTuningProgram();
    StageChain.CompleteMesh = &CompleteMesh;  // the fixture's reset leaves the first half alone
    EXPECT_TRUE(OpenTextUnit(kRunLogUnit, "run.LOG", UnitMode::Write));
    std::ifstream in(std::string(QZ_TEST_DATA) + "/rf/pillbox.QT");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text = std::regex_replace(text, std::regex("KPROB=1,"), "KPROB=1, DX=" + std::to_string(dx) + ",");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before RunCell reads it.
    std::ofstream("pillbox.QT") << text;
    Result r;
    r.error = testing::RunCell("pillbox.QT", kTargetMHz, 1.0);
    r.freq = ProblemVariables.FREQ;
    r.dslope = ProblemVariables.DSLOPE;
    // Closing the units first puts the last buffered lines on disk for the two reads below.
    CloseAllUnits();
    r.listing = testing::ReadLines("OUTOSC.TXT");
    r.log = testing::ReadLines("run.LOG");
    return r;
  }
};

bool Has(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

TEST_F(PillboxChainTest, ConvergesOnTheAnalyticModeWithSecondOrderError) {
  std::vector<double> errors;
  for (const double dx : {1.0, 0.5, 0.25}) {
    const Result r = RunPillbox(dx);
    ASSERT_EQ(r.error, 0) << "DX " << dx;
    EXPECT_TRUE(Has(r.listing, "Solution converged")) << dx;
    const double error = (kTargetMHz - r.freq) / kTargetMHz;
    EXPECT_GT(error, 0.0) << dx;
    // The bound shrinks with the square of DX: 3e-4 at DX 1, 7.5e-5 at 0.5 and 1.875e-5 at 0.25.
    EXPECT_LE(error, 0.03 * (dx / kRadius) * (dx / kRadius)) << dx;
    EXPECT_LT(std::fabs(r.dslope + 1.0), 0.01) << dx;
    errors.push_back(error);
    if (dx == 1.0) {
      for (const char* text : {"Program Oscen", "Memory used for other Oscen arrays:", "Start cycle",
                               "Solution converged", "Initial frequency =", "Final frequency =", "Elapsed time"})
        EXPECT_TRUE(Has(r.listing, text)) << text;
      EXPECT_TRUE(Has(r.log, "Memory used for other Oscen arrays:"));
      EXPECT_TRUE(Has(r.log, "Cycle   FREQ      FREQERR"));
    }
    if (dx == 0.5) {
      // H = J1(k0 r), scaled to the drive point.
      const MeshPointArraysData& mp = MeshPointArrays;
      const ProblemVariablesData& pv = ProblemVariables;
      const double k0 = testing::kBesselZero01 / kRadius;
      const double drive = std::cyl_bessel_j(1.0, k0 * mp.yy(pv.NDRI));
      for (int l = 1; l <= pv.LMAX; ++l)
        for (int k = 1; k <= pv.KMAX; ++k) {
          // Column K = 0 of row L sits at L * IMAX + 1, so the loops from 1 step over the guard
          // points.
          const int i = l * pv.IMAX + k + 1;
          const double r = mp.yy(i);
          if (r < 0.0 || r > kRadius) continue;
          EXPECT_NEAR(mp.avector(i) / mp.avector(pv.NDRI), std::cyl_bessel_j(1.0, k0 * r) / drive, 5e-3)
              << "K " << k << " L " << l;
        }
    }
  }
  for (std::size_t i = 1; i < errors.size(); ++i) {
    // Halving DX should quarter a second-order error, so each ratio lies near 4; the band of 3 to
    // 5 leaves room for higher-order terms.
    EXPECT_GE(errors[i - 1] / errors[i], 3.0);
    EXPECT_LE(errors[i - 1] / errors[i], 5.0);
  }
}

}  // namespace
}  // namespace qz
