/*
 * Checks the numeric helpers against results that can be worked out by hand, from signed triangle
 * areas and volumes of revolution to matrix inversion, sorting, boundary lookup and least squares.
 * Some helpers take tolerances and counts from program-wide structures instead of arguments, so
 * the fixture renews ProblemVariables and WorkingValues before each test, and a test then sets the
 * values its helper reads. Mesh and boundary tables are renewed by the test that uses them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/problem/mesh_arrays.h"
#include "common/problem/numeric_helpers.h"
#include "common/problem/problem_constants.h"

namespace qz {
namespace {

class NumericHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProblemVariables = ProblemVariablesData();
    // Has to follow the assignment above, which replaces the whole structure and PI with it.
    ProblemVariables.PI = 4.0 * std::atan(1.0);
    WorkingValues = WorkingValuesData();
  }
};

TEST_F(NumericHelpersTest, TriangleAreasAndCotangent) {
  EXPECT_EQ(TriangleArea(0, 0, 1, 0, 0, 1), 0.5);
  // The same triangle walked clockwise: exchanging the last two corners turns +0.5 into -0.5.
  EXPECT_EQ(TriangleArea(0, 0, 0, 1, 1, 0), -0.5);
  EXPECT_EQ(TriangleArea(0, 0, 1, 1, 2, 2), 0.0);
  IndexedVector<double> x, y;
  x.data = {0, 1, 0};
  y.data = {0, 0, 1};
  EXPECT_EQ(NeighbourTriangleArea(x, y, 1, 3), 0.5);
  EXPECT_EQ(NeighbourTriangleAreaReversed(x, y, 1, 3), -0.5);
  // The angle is the one at the first point named. Point 1 at (0,0) gives cotangent 0, point 2 at
  // (1,0) gives 1. The last argument equals the area of this triangle.
  EXPECT_EQ(AngleCotangent(x, y, 1, 2, 3, 0.5), 0.0);                // right angle
  EXPECT_NEAR(AngleCotangent(x, y, 2, 3, 1, 0.5), 1.0, 1e-15);        // 45 degrees
}

TEST_F(NumericHelpersTest, VolumeOfRevolutionOfAConeInEveryPointOrder) {
  WorkingValues.AbscissaTolerance = 1e-9;
  // Turned about the x axis, the triangle is a cone of radius 1 and height 1, so its volume is
  // pi/3 whichever corner comes first.
  const double cone = ProblemVariables.PI / 3.0;
  double p[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (auto& o : orders)
    EXPECT_NEAR(RevolutionVolume(p[o[0]][0], p[o[0]][1], p[o[1]][0], p[o[1]][1], p[o[2]][0], p[o[2]][1]), cone,
                1e-14);
  // A triangle with no vertical edge: (0,1), (1,2), (2,1) sweeps the volume
  // of a pair of cone frusta minus the cylinder inside; Pappus: 2 pi ybar A.
  EXPECT_NEAR(RevolutionVolume(0, 1, 1, 2, 2, 1), 2 * ProblemVariables.PI * (4.0 / 3.0) * 1.0, 1e-13);
  // Mean height (1 + 1 + 0.5) / 3 and area 2 * 0.5 / 2 = 0.5 go into the same rule.
  EXPECT_NEAR(RevolutionVolume(2, 1, 0, 1, 1, 0.5), 2 * ProblemVariables.PI * (2.5 / 3.0) * 0.5, 1e-13);
  EXPECT_EQ(RevolutionVolume(1, 0, 1, 1, 1, 2), 0.0);  // one vertical line
  WorkingValues.AbscissaTolerance = 0.0;
  EXPECT_EQ(RevolutionVolume(0, 0, 1, 0, 0, 1), 0.0);  // a vertical edge needs a tolerance
}

TEST_F(NumericHelpersTest, InvertMatrixGivesInverseAndDeterminant) {
  // The zero in the first pivot position forces a row or column exchange, which must show as the
  // sign of the determinant. This matrix is its own inverse.
  std::vector<double> swap = {0, 1, 1, 0};
  double det = 0;
  InvertMatrix(swap, 2, det);
  EXPECT_EQ(swap, (std::vector<double>{0, 1, 1, 0}));
  EXPECT_EQ(det, -1.0);

  std::vector<double> zeroRow = {1, 0, 2, 3, 0, 4, 5, 0, 6};  // column-major: row 2 is zero
  InvertMatrix(zeroRow, 3, det);
  EXPECT_EQ(det, 0.0);

  std::mt19937 random(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = 6;
  std::vector<double> a(n * n);
  for (auto& v : a) v = u(random);
  std::vector<double> inverse = a;
  InvertMatrix(inverse, n, det);
  ASSERT_NE(det, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double sum = 0;
      // Column-major storage: a[k * n + i] is row i, column k, so the sum is element (i, j) of the
      // product.
      for (int k = 0; k < n; ++k) sum += a[k * n + i] * inverse[j * n + k];
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-12);
    }
  // The determinant keeps its sign through the exchanges: a triangular matrix.
  std::vector<double> upper = {2, 0, 0, 1, 3, 0, 5, 7, -4};
  // The product of the diagonal, 2 * 3 * -4 = -24.
  InvertMatrix(upper, 3, det);
  EXPECT_NEAR(det, -24.0, 1e-12);
}

TEST_F(NumericHelpersTest, SortThreeArraysTakesTheLastOfEqualKeysFirst) {
  // Key 1 stands at positions 2 and 3. Position 3 comes out first, so 30 precedes 20: the order of
  // equal keys is part of the contract.
  std::vector<double> keys = {2, 1, 1}, second = {10, 20, 30}, third = {100, 200, 300};
  SortThreeArrays(keys, second, third, 3);
  EXPECT_EQ(keys, (std::vector<double>{1, 1, 2}));
  EXPECT_EQ(second, (std::vector<double>{30, 20, 10}));
  EXPECT_EQ(third, (std::vector<double>{300, 200, 100}));
}

TEST_F(NumericHelpersTest, FindBoundaryPointMatchesStrictlyWithinTolerances) {
  MeshPointArrays = MeshPointArraysData();
  MeshPointArrays.xx.data = {0.0, 1.0, 2.0, 3.0};
  MeshPointArrays.yy.data = {0.0, 0.0, 1.0, 1.0};
  BoundarySegmentList = BoundarySegmentListData();
  BoundarySegmentList.irowbound.data = {1, 2, 3, 4};
  BoundarySegmentList.nbends.Allocate(2, 2);
  BoundarySegmentList.nbends(1, 1) = 1;  // segment 1: points 1..2
  BoundarySegmentList.nbends(2, 1) = 2;
  BoundarySegmentList.nbends(1, 2) = 3;  // segment 2: points 3..4
  BoundarySegmentList.nbends(2, 2) = 4;
  ProblemVariables.NSEG = 2;
  WorkingValues.W(34) = 0.5;  // x tolerance
  WorkingValues.W(35) = 0.25; // y tolerance
  // The result is a segment number, or 0 for no match. Selector 1 compares with the first point of
  // a segment, 2 with its last. (2.4, 0.9) is 0.4 and 0.1 away from point 3 at (2, 1), so segment
  // 2 is found. A search from segment 3 is past NSEG and gives 0.
  struct Case {
    double x, y;
    int first, selector, found;
  } cases[] = {
      {0.1, 0.1, 1, 1, 1}, {2.4, 0.9, 1, 1, 2}, {2.5, 1.0, 1, 1, 0},  // exactly one tolerance away
      {3.0, 1.0, 1, 2, 2}, {1.0, 0.0, 1, 2, 1}, {1.0, 0.0, 2, 2, 0}, {0.0, 0.0, 3, 1, 0},
  };
  for (const auto& c : cases) {
    // Starts at a value that is no valid answer, so an expected 0 proves that the helper wrote it.
    int found = -1;
    FindBoundaryPoint(found, c.x, c.y, c.first, c.selector);
    EXPECT_EQ(found, c.found) << c.x << "," << c.y;
  }
  // A segment without its end point is passed over, never read at position 0.
  BoundarySegmentList.nbends(1, 1) = 0;
  int found = -1;
  FindBoundaryPoint(found, 2.0, 1.0, 1, 1);
  EXPECT_EQ(found, 2);
}

TEST_F(NumericHelpersTest, LeastSquaresFitsAStraightLineAndReportsSingularSystems) {
  // y = 2 + 3x sampled exactly.
  auto line = [](int point, std::span<double> values) {
    double x = point;
    values[0] = 1.0;
    values[1] = x;
    return 2.0 + 3.0 * x;
  };
  std::vector<double> c;
  ASSERT_TRUE(LeastSquaresFit(5, 2, line, c));
  EXPECT_NEAR(c[0], 2.0, 1e-12);
  EXPECT_NEAR(c[1], 3.0, 1e-12);
  // Both basis functions are 1 at every point, so the coefficients cannot be told apart and the
  // fit must return false.
  auto degenerate = [](int, std::span<double> values) {
    values[0] = 1.0;
    values[1] = 1.0;
    return 0.0;
  };
  EXPECT_FALSE(LeastSquaresFit(3, 2, degenerate, c));
}

}  // namespace
}  // namespace qz
