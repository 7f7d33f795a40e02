// The k-independent coefficients: planar cotangent couplings, the exact 1/r
// correction of cylindrical problems (checked through the static field
// H = r, which it must reproduce on any mesh), and the segment integrals.
#include "solver/weighting_factors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "common/problem/mesh_arrays.h"
#include "common/problem/problem_constants.h"
#include "solver/solver_data.h"
#include "tests/solver/solver_test_support.h"

namespace qz {
namespace {

using testing::PointIndex;

class WeightingFactorsTest : public testing::SolverTest {
 protected:
  void Build() {
    ASSERT_TRUE(AllocatePointWeights(ProblemVariables.ITOT));
    BuildWeightingFactors();
  }
  // Largest |residual| / (wt(0,I) |H(I)|) over the points whose six
  // triangles all lie inside the pillbox.
  template <typename Field>
  double WorstInteriorResidual(Field field) {
    double worst = 0.0;
    for (int l = 2; l <= ProblemVariables.LMAX - 1; ++l)
      for (int k = 2; k <= ProblemVariables.KMAX - 1; ++k) {
        const int i = PointIndex(k, l);
        const double scale = SolverWorkArrays.wt(0, i) * std::fabs(field(i));
        worst = std::max(worst, std::fabs(testing::EquationResidual(i, field)) / scale);
      }
    return worst;
  }
};

TEST_F(WeightingFactorsTest, EquilateralPointOfAPlanarMesh) {
  // Rows sqrt(3)/2 apart, odd rows shifted half a spacing: six equilateral
  // triangles round every inner point.
  testing::BuildLogicalMesh(
      3, 3, [](int k, int l) { return std::pair<double, double>(k + 0.5 * (l % 2), l * std::sqrt(3.0) / 2.0); });
  ProblemVariables.ICYLIN = 0;
  Build();
  const int i = PointIndex(2, 2);
  for (int j = 1; j <= 6; ++j) EXPECT_NEAR(SolverWorkArrays.wt(j, i), 62.3538290725, 1e-9) << j;
  EXPECT_NEAR(SolverWorkArrays.wt(0, i), 374.1229744349, 1e-9);
}

TEST_F(WeightingFactorsTest, AxisPointsKeepZeroColumns) {
  testing::BuildPillbox({});
  Build();
  for (int k = 1; k <= ProblemVariables.KMAX; ++k)
    for (int j = 0; j <= 6; ++j) EXPECT_EQ(SolverWorkArrays.wt(j, PointIndex(k, 1)), 0.0);
  EXPECT_GT(SolverWorkArrays.wt(0, PointIndex(3, 2)), 0.0);
}

TEST_F(WeightingFactorsTest, UniformAxialCurrentFieldSolvesTheCylindricalEquationOnAJitteredMesh) {
  // H = r is the static field of a uniform axial current: every interior
  // point's equation holds exactly, whatever the shape of its triangles.
  testing::Pillbox box;
  box.jitter = box.h / 5.0;
  box.seed = 17;
  testing::BuildPillbox(box);
  Build();
  EXPECT_LT(WorstInteriorResidual([](int i) { return MeshPointArrays.yy(i); }), 1e-12);
  // A field linear in z is not static in cylindrical coordinates.
  EXPECT_GT(WorstInteriorResidual([](int i) { return 1.0 + MeshPointArrays.xx(i); }), 1e-4);
}

TEST_F(WeightingFactorsTest, PlanarCouplingsReproduceEveryLinearField) {
  testing::Pillbox box;
  box.jitter = box.h / 5.0;
  box.seed = 5;
  box.icylin = 0;
  testing::BuildPillbox(box);
  Build();
  EXPECT_LT(
      WorstInteriorResidual([](int i) { return 0.3 + 0.7 * MeshPointArrays.xx(i) - 1.1 * MeshPointArrays.yy(i); }),
      1e-12);
}

TEST_F(WeightingFactorsTest, SegmentIntegrals) {
  double alpha = 0.0, beta = 0.0;
  // Parallel to the axis: the series with u = 0, no logarithm.
  SegmentIntegrals(1.0, 2.0, 1.5, 2.0, alpha, beta);
  EXPECT_EQ(alpha, -0.5 / 4.0);
  EXPECT_EQ(beta, 0.5 / 4.0);
  // Just above |u| = 0.01 the logarithm is taken, and agrees with the series.
  const double r1 = 1.0, r2 = r1 * (1.0 + 0.0100001) / (1.0 - 0.0100001);
  double la = 0.0, lb = 0.0, sa = 0.0, sb = 0.0;
  SegmentIntegrals(0.0, r1, 0.3, r2, alpha, beta);
  SegmentIntegralsByLogarithm(0.0, r1, 0.3, r2, la, lb);
  SegmentIntegralsBySeries(0.0, r1, 0.3, r2, sa, sb);
  EXPECT_EQ(alpha, la);
  EXPECT_EQ(beta, lb);
  EXPECT_NEAR(la, sa, 1e-10 * std::fabs(sa));
  EXPECT_NEAR(lb, sb, 1e-10 * std::fabs(sb));
  // A steep segment against the closed forms of the integrals.
  SegmentIntegrals(0.0, 1.0, 2.0, 3.0, alpha, beta);
  const double lam = std::log(3.0);
  EXPECT_NEAR(alpha, -2.0 * (1.0 / 2.0 - lam / 4.0), 1e-15);
  EXPECT_NEAR(beta, 2.0 * (3.0 * lam / 4.0 - 1.0 / 2.0), 1e-15);
}

}  // namespace
}  // namespace qz
