// The whole resonance search with the real trial solution on the pillbox
// cavity: it must land on the zero of the drive-point function, with slope
// -1, in a few cycles, and explain every cycle in the listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/problem/problem_constants.h"
#include "common/control/tuning_interface.h"
#include "solver/resonance_search.h"
#include "solver/root_finder.h"
#include "tests/solver/solver_test_support.h"

namespace qz {
namespace {

class PillboxSearchTest : public testing::SolverTest {};

TEST_F(PillboxSearchTest, FindsTheZeroOfTheDrivePointFunction) {
  testing::Pillbox box;
  box.h = 0.5;
  testing::BuildPillbox(box);
  ProblemVariablesData& pv = ProblemVariables;
  const double k0sq = std::pow(testing::kBesselZero01 / box.radius, 2);
  ASSERT_TRUE(testing::PrepareTrials(0.95 * 0.95 * k0sq));
  pv.MAXCY = 19;
  pv.EPSIK = 1e-6;
  pv.DSTOLER = 0.02;
  ASSERT_TRUE(AllocateRootFinderHistory(pv.MAXCY + 1));
  TuningTarget = {testing::FrequencyOfK2(k0sq), 1.0};
  RfSolverState.StartFrequency = pv.FREQ;
  RfSolverState.StageStartTime = StageClock();

  int trials = 0;
  ResonanceSearch(trials);
  ASSERT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(ResonanceOutcome.Converged, 1);
  EXPECT_LE(pv.ICYCLE, 6);
  EXPECT_LT(std::fabs(pv.DSLOPE + 1.0), 0.01);
  const double freq = pv.FREQ;

  // The zero of D by bisection on the same mesh.
  double below = 0.999 * k0sq, above = k0sq;
  ASSERT_GT(testing::DriveFunctionAt(below), 0.0);
  ASSERT_LT(testing::DriveFunctionAt(above), 0.0);
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (below + above);
    (testing::DriveFunctionAt(mid) > 0.0 ? below : above) = mid;
  }
  EXPECT_NEAR(freq / testing::FrequencyOfK2(0.5 * (below + above)) - 1.0, 0.0, 1e-8);

  const std::vector<std::string> lines = ListingLines();
  const auto count = [&](const std::string& text) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  const long cycles = pv.ICYCLE;
  EXPECT_EQ(count("D(k^2) ="), cycles);
  EXPECT_EQ(count("      Solution time ="), cycles);
  EXPECT_EQ(count("Start cycle"), cycles);
  EXPECT_EQ(count("Current point"), cycles - 1);
  EXPECT_EQ(count("BEST="), cycles - 1 + count("Cannot find consistent"));
  EXPECT_EQ(count("               Using ") + count("               Stepping"), cycles);
  for (const std::string& l : lines) {
    if (l.find("D(k^2) =") != std::string::npos || l.find("freq =") != std::string::npos ||
        l.find("del(k^2) =") != std::string::npos) {
      EXPECT_EQ(l.size(), 70u) << l;
    }
  }
}

}  // namespace
}  // namespace qz
