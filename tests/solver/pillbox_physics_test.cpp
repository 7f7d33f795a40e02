// The RF solver on a pillbox cavity of radius 10 cm and length 5 cm: the
// zero of the drive-point function is the discrete TM010 resonance, the
// same wherever the drive point lies, within a small second-order error of
// the analytic k0 = j01 / R.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "common/run/errors.h"
#include "common/problem/problem_constants.h"
#include "tests/solver/solver_test_support.h"

namespace qz {
namespace {

class PillboxPhysicsTest : public testing::SolverTest {
 protected:
  double k0sq = std::pow(testing::kBesselZero01 / 10.0, 2);

  void Build(double h, int driveK = 0, int driveL = 0) {
    testing::Pillbox box;
    box.h = h;
    box.driveK = driveK;
    box.driveL = driveL;
    testing::BuildPillbox(box);
    ASSERT_TRUE(testing::PrepareTrials(k0sq));
  }
  // The zero of D by bisection between a k^2 with D > 0 and one with D < 0.
  static double Resonance(double below, double above) {
    for (int i = 0; i < 60; ++i) {
      const double mid = 0.5 * (below + above);
      (testing::DriveFunctionAt(mid) > 0.0 ? below : above) = mid;
    }
    return 0.5 * (below + above);
  }
};

TEST_F(PillboxPhysicsTest, ResonanceIsTheSameForEveryDrivePoint) {
  // Mid-cavity, near the axis, near the outer wall, on the wall's corner and
  // on an end wall.
  const std::pair<int, int> drives[] = {{6, 11}, {2, 3}, {9, 20}, {11, 21}, {1, 14}};
  for (const auto& [k, l] : drives) {
    testing::ResetSolverData();
    Build(0.5, k, l);
    EXPECT_LT(testing::DriveFunctionAt(k0sq), 0.0) << k << "," << l;
    EXPECT_GT(testing::DriveFunctionAt(0.999 * k0sq), 0.0) << k << "," << l;
    const double root = Resonance(0.999 * k0sq, k0sq);
    EXPECT_NEAR(root / k0sq - 1.0, -1.0030e-4, 0.00005e-4) << k << "," << l;
    const double step = 1e-6 * k0sq;
    const double slope = (testing::DriveFunctionAt(root + step) - testing::DriveFunctionAt(root - step)) / (2.0 * step);
    EXPECT_NEAR(slope, -1.0, 0.005) << k << "," << l;
    EXPECT_EQ(Messages.ErrorNumber, 0);
  }
}

TEST_F(PillboxPhysicsTest, FrequencyErrorFallsWithTheSquareOfTheSpacing) {
  const std::pair<double, double> cases[] = {{1.0, -2.158e-4}, {0.5, -5.015e-5}, {0.25, -1.209e-5}};
  for (const auto& [h, expected] : cases) {
    testing::ResetSolverData();
    Build(h);
    const double error = std::sqrt(Resonance(0.999 * k0sq, k0sq) / k0sq) - 1.0;
    EXPECT_NEAR(error, expected, 0.001 * std::fabs(expected)) << h;
    EXPECT_NEAR(error, -0.02 * h * h / 100.0, 0.1 * 0.02 * h * h / 100.0) << h;
  }
}

}  // namespace
}  // namespace qz
