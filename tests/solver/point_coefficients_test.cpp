// The k^2 part of the coefficients, the stored energy and the drive-point
// function, with their errors 515 and 516.
#include "solver/point_coefficients.h"
#include "solver/scratch_drive.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/problem/mesh_arrays.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/files/units.h"
#include "solver/solver_data.h"
#include "solver/weighting_factors.h"
#include "tests/solver/solver_test_support.h"

namespace qz {
namespace {

using testing::PointIndex;

// J1, odd in its argument (the guard ring lies at negative radius).
double J1(double x) { return x < 0.0 ? -std::cyl_bessel_j(1.0, -x) : std::cyl_bessel_j(1.0, x); }

// Prepares only the weighting factors, not the block arrays, so the tests can call the
// coefficient, energy and drive-point routines directly on the global arrays. Build may be called
// again within a test to switch to another mesh.
class PointCoefficientsTest : public testing::SolverTest {
 protected:
  // The weights must be allocated for ITOT points before they are built. A failed assertion here
  // returns from Build only, not from the calling test.
  void Build(const testing::Pillbox& box = {}) {
    testing::BuildPillbox(box);
    ASSERT_TRUE(AllocatePointWeights(ProblemVariables.ITOT));
    BuildWeightingFactors();
  }
  // The argument is a change of k^2 added to what the coefficients already hold, not a new total.
  // XKSQ and XK0 stay as they are, unlike in testing::SetTrialK2.
  void Apply(double dksq) {
    ProblemVariables.DKSQ = dksq;
    PointCoefficients();
  }
  // Covers all ITOT points, guard ring included. The callback gets a point index and is a plain
  // function pointer, so lambdas passed here cannot capture.
  void FillField(double (*h)(int)) {
    for (int i = 1; i <= ProblemVariables.ITOT; ++i) MeshPointArrays.avector(i) = h(i);
  }
  // Overwrites the field in avector and returns the energy that StoredEnergy leaves in ERG.
  double Energy(double (*h)(int)) {
    FillField(h);
    StoredEnergy();
    return ProblemVariables.ERG;
  }
};

TEST_F(PointCoefficientsTest, KSquaredTermIsThirtySixTimesTheTriangleAreas) {
  testing::Pillbox box;
  // Moving interior points by up to 0.1 cm makes the triangles unequal, so the area sum is tested
  // on an irregular mesh.
  box.jitter = box.h / 5.0;
  Build(box);
  const int i = PointIndex(5, 7);
  // A full copy is needed because Apply changes the weights in place.
  const PointWeights before = SolverWorkArrays.wt;
  // Centre weight minus the six neighbour weights is the left side of the point's equation for H =
  // 1. Differencing it before and after Apply isolates the k^2 part.
  auto rowSum = [](const PointWeights& wt, int p) {
    double s = wt(0, p);
    for (int j = 1; j <= 6; ++j) s -= wt(j, p);
    return s;
  };
  Apply(1.0);
  const PointNeighbours nb = NeighboursOf(i, ProblemVariables.IMAX);
  double areas = 0.0;
  for (int j = 1; j <= 6; ++j) areas += TriangleAreaAround(i, nb, j);
  // H = 1: the change is 108 times the point's median-dual area.
  EXPECT_NEAR(rowSum(SolverWorkArrays.wt, i) - rowSum(before, i), -36.0 * areas, 1e-12 * 36.0 * areas);
}

TEST_F(PointCoefficientsTest, ZeroChangeKeepsCoefficientsAndSetsTheFrequency) {
  Build();
  const std::vector<double> before = SolverWorkArrays.wt.data;
  ProblemVariables.XK0 = 0.5;
  Apply(0.0);
  EXPECT_EQ(SolverWorkArrays.wt.data, before);
  // The frequency is c k / (2 pi) in MHz, where 5e-7 combines the factor 1/2 with 1e-6. For k =
  // 0.5 per cm this gives about 2385.67 MHz, set even though the change of k^2 is zero.
  EXPECT_DOUBLE_EQ(ProblemVariables.FREQ, 0.5 * 2.99792458e10 * 5e-7 / M_PI);
}

TEST_F(PointCoefficientsTest, ChangesAddUp) {
  Build();
  const std::vector<double> start = SolverWorkArrays.wt.data;
  Apply(0.03);
  Apply(0.02);
  const std::vector<double> twoSteps = SolverWorkArrays.wt.data;
  // Putting the starting weights back makes the single step of 0.05 begin where the steps of 0.03
  // and 0.02 began.
  SolverWorkArrays.wt.data = start;
  Apply(0.05);
  for (std::size_t n = 0; n < start.size(); ++n)
    EXPECT_NEAR(twoSteps[n], SolverWorkArrays.wt.data[n], 1e-12 * (1.0 + std::fabs(start[n]))) << n;
}

TEST_F(PointCoefficientsTest, OnlyPointsExactlyOnTheAxisAreSkipped) {
  Build();
  // With all weights cleared, a nonzero value afterwards can only come from Apply.
  std::fill(SolverWorkArrays.wt.data.begin(), SolverWorkArrays.wt.data.end(), 0.0);
  // Lifts one axis point off the axis by a tiny amount; its neighbour (3, 1) stays at exactly y =
  // 0 and must be skipped.
  MeshPointArrays.yy(PointIndex(4, 1)) = 1e-12;
  Apply(1.0);
  EXPECT_EQ(SolverWorkArrays.wt(0, PointIndex(3, 1)), 0.0);
  EXPECT_NE(SolverWorkArrays.wt(0, PointIndex(4, 1)), 0.0);
}

TEST_F(PointCoefficientsTest, StoredEnergyIsExactForLinearFieldsAndConvergesForTheMode) {
  Build();
  EXPECT_NEAR(Energy([](int) { return 1.0; }), 250.0, 1e-10);  // Lz R^2 / 2
  // The radius is looked up at each call, so the same function also serves the finer mesh built
  // below.
  auto mode = [](int i) { return J1(testing::kBesselZero01 / 10.0 * MeshPointArrays.yy(i)); };
  const double exact = 5.0 * 100.0 * std::pow(std::cyl_bessel_j(1.0, testing::kBesselZero01), 2) / 2.0;
  EXPECT_NEAR(exact, 67.3785, 1e-4);
  // The coarse energy has to be taken before Build replaces the mesh.
  const double coarse = Energy(mode);
  EXPECT_NEAR(coarse, 67.2643, 1e-4);
  testing::Pillbox fine;
  fine.h = 0.25;
  Build(fine);
  // The error at h = 0.5 over the error at h = 0.25; second-order convergence gives 2^2 = 4.
  const double ratio = (exact - coarse) / (exact - Energy(mode));
  EXPECT_NEAR(ratio, 4.0, 0.1);
  EXPECT_EQ(Messages.ErrorNumber, 0);
}

TEST_F(PointCoefficientsTest, DriveFunctionIsIndependentOfTheFieldScale) {
  Build();
  for (int i = 1; i <= ProblemVariables.ITOT; ++i)
    MeshPointArrays.avector(i) = J1(0.3 * MeshPointArrays.yy(i)) * (1.0 + 0.01 * (i % 7));
  double d1 = 0.0, d3 = 0.0;
  FormDriveNeighbourSums();
  DrivePointFunction(d1);
  for (double& a : MeshPointArrays.avector.data) a *= 3.0;
  // The neighbour sums still hold products with the old field and must be formed again after the
  // scaling, or numerator and energy would belong to different fields.
  FormDriveNeighbourSums();
  DrivePointFunction(d3);
  EXPECT_NE(d1, 0.0);
  EXPECT_NEAR(d3, d1, 1e-13 * std::fabs(d1));
  // The pair sums: upper left and upper right, lower left and left, right and lower right.
  const int n = ProblemVariables.NDRI;
  const PointNeighbours nb = NeighboursOf(n, ProblemVariables.IMAX);
  const PointWeights& wt = SolverWorkArrays.wt;
  const IndexedVector<double>& a = MeshPointArrays.avector;
  EXPECT_EQ(RfSolverState.DriveNeighbourSums(1), a(nb(2)) * wt(2, n) + a(nb(1)) * wt(1, n));
  EXPECT_EQ(RfSolverState.DriveNeighbourSums(2), a(nb(4)) * wt(4, n) + a(nb(3)) * wt(3, n));
  EXPECT_EQ(RfSolverState.DriveNeighbourSums(3), a(nb(6)) * wt(6, n) + a(nb(5)) * wt(5, n));
}

// Errors that end the search: listing lines, the scratch file closed, the
// scan table ended, the box; D keeps its value.
struct SearchErrorCase {
  // Becomes the suffix of the generated test name, so it may hold only letters, digits and
  // underscores.
  const char* name;
  double fieldValue;  // at every point
  int error;
  std::vector<std::string> lines;
  std::string box;
};

class DriveFunctionErrorTest : public PointCoefficientsTest, public ::testing::WithParamInterface<SearchErrorCase> {};

TEST_P(DriveFunctionErrorTest, EndsTheSearchCleanly) {
  const SearchErrorCase& c = GetParam();
  Build();
  for (double& a : MeshPointArrays.avector.data) a = c.fieldValue;
  StartTable();
  // A real descriptor lets the test ask the system whether it was closed. The name is removed at
  // once, but the open file lives on until the close.
  const int fd = ::open("scratch.40", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ::unlink("scratch.40");
  ScratchFileState.Descriptor = fd;
  RunState.ScratchFileOpen = 1;

  FormDriveNeighbourSums();
  // A marker value that shows whether the error path wrote to D.
  double d = -7.0;
  DrivePointFunction(d);
  EXPECT_EQ(Messages.ErrorNumber, c.error);
  EXPECT_EQ(d, -7.0);
  EXPECT_EQ(RunState.ScratchFileOpen, 0);
  EXPECT_EQ(ScratchFileState.Descriptor, -1);
  // fcntl fails on a closed descriptor, which proves the file itself was closed and not just the
  // state reset.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(RfSolverState.ScanTableOpen, 0);
  EXPECT_TRUE(TableEnded());
  // The listing holds exactly a blank line, the error number and the wrapped message; any further
  // output fails the comparison.
  std::vector<std::string> expected{"", "Error " + std::to_string(c.error)};
  expected.insert(expected.end(), c.lines.begin(), c.lines.end());
  EXPECT_EQ(ListingLines(), expected);
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_EQ(script->shown[0].text, c.box);
  EXPECT_FALSE(ErrorCatalogue(c.error).empty());
}

// A field of zeros gives zero energy and error 515. NaN does not compare equal to zero, so that
// field has its own error, 516.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriveFunctionErrorTest,
    ::testing::Values(
        SearchErrorCase{
            "ZeroField",
            0.0,
            515,
            {"The cavity stored energy is zero.  This may indicate a", "problem with the drive-point placement."},
            "The cavity stored energy is zero.  This may indicate a problem with the drive-point "
            "placement."},
        SearchErrorCase{"FieldNotANumber",
                        std::numeric_limits<double>::quiet_NaN(),
                        516,
                        {"The drive-point function is not a finite number.  The field solution may",
                         "have met a singular set of equations or an overflow."},
                        "The drive-point function is not a finite number.  The field solution may have met a "
                        "singular set of equations or an overflow."}),
    [](const ::testing::TestParamInfo<SearchErrorCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz
