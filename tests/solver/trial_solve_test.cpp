// The trial solve: every free point's equation holds after it, in row
// blocks and in column blocks, fixed points keep their values, and the
// progress texts count the blocks.
#include "solver/trial_solve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/run/allocation.h"
#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/problem/mesh_arrays.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "resources/dialogs.h"
#include "solver/solver_data.h"
#include "tests/solver/solver_test_support.h"

namespace qz {
namespace {

using testing::PointIndex;

// Solves for the trial field on small meshes and checks it against the equations and prescribed
// values instead of stored fields. The tests build a mesh, set fixed points where they need them,
// call PrepareTrials with a k^2 and then SolveTrialK2, which leaves the field in
// MeshPointArrays.avector; a nonzero kscat marks a point whose value is prescribed. Around that
// path they also check the block layout, the progress texts, a failed allocation and the user's
// stop. Solver data is global, so tests that loop over meshes reset it themselves.
class TrialSolveTest : public testing::SolverTest {
 protected:
  // The largest residual of a free point's equation, relative to the
  // largest wt(0,I) |A(I)|.
  static double WorstFreeResidual() {
    const ProblemVariablesData& pv = ProblemVariables;
    double worst = 0.0, scale = 0.0;
    auto field = [](int i) { return MeshPointArrays.avector(i); };
    for (int l = 1; l <= pv.LMAX; ++l)
      for (int k = 1; k <= pv.KMAX; ++k) {
        const int i = PointIndex(k, l);
        // The scale takes in fixed points too, while the residual below is taken at free points
        // only. A field that is zero everywhere would leave the scale at zero, and the quotient
        // could not pass the less-than check.
        scale = std::max(scale, std::fabs(SolverWorkArrays.wt(0, i) * field(i)));
        if (MeshPointArrays.kscat(i) == 0) worst = std::max(worst, std::fabs(testing::EquationResidual(i, field)));
      }
    return worst / scale;
  }
  // Pairs each fixed point's index, counted from 1, with its value, so comparing two results
  // detects a change in which points are fixed as well as in their values.
  static std::vector<std::pair<int, double>> FixedValues() {
    std::vector<std::pair<int, double>> fixed;
    for (int i = 1; i <= ProblemVariables.ITOT; ++i)
      if (MeshPointArrays.kscat(i) != 0) fixed.emplace_back(i, MeshPointArrays.avector(i));
    return fixed;
  }
};

struct ShapeCase {
  // Becomes the end of the test's name, so it may hold no blanks or punctuation.
  const char* name;
  double radius, length, h;
  int blockLength, blockCount;
};

class TrialSolveShapeTest : public TrialSolveTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(TrialSolveShapeTest, FreeEquationsHoldAndFixedPointsKeepTheirValues) {
  const ShapeCase& c = GetParam();
  testing::Pillbox box;
  box.radius = c.radius;
  box.length = c.length;
  box.h = c.h;
  box.jitter = c.h / 5.0;
  testing::BuildPillbox(box);
  // Fixed values off zero on part of the boundary, so that they reach the
  // right sides through every coupling.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  // With KMAX = 11 this fixes k = 1, 4, 7 and 10 of the last row; the next loop fixes the even
  // rows of the last column. The points between them stay as the mesh builder left them.
  for (int k = 1; k <= ProblemVariables.KMAX; k += 3) {
    MeshPointArrays.kscat(PointIndex(k, ProblemVariables.LMAX)) = 1;
    MeshPointArrays.avector(PointIndex(k, ProblemVariables.LMAX)) = value(random);
  }
  for (int l = 2; l <= ProblemVariables.LMAX; l += 2) {
    MeshPointArrays.kscat(PointIndex(ProblemVariables.KMAX, l)) = 1;
    MeshPointArrays.avector(PointIndex(ProblemVariables.KMAX, l)) = value(random);
  }
  const auto fixed = FixedValues();
  // The lowest axisymmetric TM resonance of a pillbox has k = j01 / radius. The trial k^2 is 0.7
  // of its square, clear of that resonance: for radius 10, about 0.040 against 0.058.
  const double k0 = testing::kBesselZero01 / c.radius;
  ASSERT_TRUE(testing::PrepareTrials(0.7 * k0 * k0));
  EXPECT_EQ(RfSolverState.BlockLength, c.blockLength);
  EXPECT_EQ(RfSolverState.BlockCount, c.blockCount);

  SolveTrialK2();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  EXPECT_LT(WorstFreeResidual(), 1e-10);
  // Exact equality is meant: the solve may not alter a prescribed value even by rounding.
  EXPECT_EQ(FixedValues(), fixed);
  EXPECT_GT(RfSolverState.SolutionTime, 0.0);
  EXPECT_EQ(BlockStore.NextVectorColumn, 1);  // everything pushed was popped
  EXPECT_EQ(BlockStore.NextBlockSlot, 1);
}

// The block length is the smaller of the two point counts and the block count the larger.
// RowBlocks has 5 / 0.5 + 1 = 11 points along its length and 10 / 0.5 + 1 = 21 across its radius,
// hence 11 and 21; ColumnBlocks has 41 and 5, so its blocks run the other way.
INSTANTIATE_TEST_SUITE_P(
    Shapes, TrialSolveShapeTest,
    ::testing::Values(ShapeCase{"RowBlocks", 10.0, 5.0, 0.5, 11, 21}, ShapeCase{"ColumnBlocks", 2.0, 20.0, 0.5, 5, 41},
                      ShapeCase{"Square", 5.0, 5.0, 0.5, 11, 11}, ShapeCase{"TwoPointRows", 5.0, 0.5, 0.5, 2, 11},
                      ShapeCase{"TwoPointColumns", 0.5, 5.0, 0.5, 2, 11}, ShapeCase{"TwoBlocks", 0.5, 0.5, 0.5, 2, 2}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

TEST_F(TrialSolveTest, AllFixedMeshesKeepTheirValues) {
  // The pillbox, a mesh one point wide (blocks of one point) and a mesh of
  // a single point (one block, nothing pushed).
  const std::pair<int, int> shapes[] = {{11, 21}, {1, 6}, {4, 1}, {1, 1}};
  for (const auto& [kmax, lmax] : shapes) {
    testing::ResetSolverData();
    // The second coordinate is the radius here; l + 1 puts the first row at 2, off the axis, where
    // the weights would be zero.
    testing::BuildLogicalMesh(kmax, lmax, [](int k, int l) { return std::pair<double, double>(k, l + 1.0); });
    ProblemVariables.ICYLIN = 1;
    std::mt19937 random(kmax * 100 + lmax);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    for (int i = 1; i <= ProblemVariables.ITOT; ++i) {
      MeshPointArrays.kscat(i) = 1;
      MeshPointArrays.avector(i) = value(random);
    }
    const std::vector<double> prescribed = MeshPointArrays.avector.data;
    ASSERT_TRUE(testing::PrepareTrials(0.01));
    SolveTrialK2();
    ASSERT_EQ(Messages.ErrorNumber, 0);
    EXPECT_EQ(MeshPointArrays.avector.data, prescribed) << kmax << " x " << lmax;
  }
}

// Memory for the inversion's work areas that runs out ends the trial with
// the block arrays' allocation error; the next trial starts afresh.
TEST_F(TrialSolveTest, InversionOutOfMemoryIsError503) {
  testing::BuildPillbox({});
  ASSERT_TRUE(testing::PrepareTrials(0.01));
  // Refuses only the allocation reported as error 503. It is set after PrepareTrials, so that only
  // the solve's own requests can fail.
  AllocationCheck = [](int error) { return error != 503; };
  SolveTrialK2();
  EXPECT_EQ(Messages.ErrorNumber, 503);
  AllocationCheck = nullptr;
  const std::vector<std::string> lines = ListingLines();
  const std::string n = std::to_string(RfSolverState.BlockLength);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 2],
            "Not enough memory for the tridiagonal submatrices of dimension " + n + "x" + n + ".");
  // Cleared by hand so that the last check speaks of the second solve alone.
  Messages.ErrorNumber = 0;
  ASSERT_TRUE(testing::PrepareTrials(0.01));
  SolveTrialK2();
  EXPECT_EQ(Messages.ErrorNumber, 0);
}

// The block count is twice the radius plus one, as 4.0 gives 9. The record number is padded to the
// width of that count: 5 of 9 needs no blanks, 5 of 100 needs two.
struct ProgressCase {
  double radius;
  int count;
  std::string writing;  // of block 5 or 12
  std::string reading;
};

TEST_F(TrialSolveTest, ProgressTextsCountTheBlocksInTheirWidth) {
  const ProgressCase cases[] = {
      {29.5, 60, "Writing record 12 of 60", "Reading record 12 of 60"},
      {4.0, 9, "Writing record 5 of 9", "Reading record 5 of 9"},
      {49.5, 100, "Writing record   5 of 100", "Reading record   5 of 100"},
  };
  for (const ProgressCase& c : cases) {
    testing::ResetSolverData();
    // The scripted platform outlives the loop's passes, so texts of the previous mesh would spoil
    // the count below.
    script->statusTexts.clear();
    testing::Pillbox box;
    box.radius = c.radius;
    box.length = 1.0;
    testing::BuildPillbox(box);
    ASSERT_TRUE(testing::PrepareTrials(0.01));
    ASSERT_EQ(RfSolverState.BlockCount, c.count);
    SolveTrialK2();
    const std::vector<std::string>& texts = script->statusTexts;
    // Blocks 1..count-1 while writing, then count-1..1 while reading.
    ASSERT_EQ(texts.size(), 2u * (c.count - 1));
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.writing), texts.end()) << c.count;
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.reading), texts.end()) << c.count;
  }
}

// An Escape during the elimination opens the stop menu at the next push.
class TrialSolveStopTest : public TrialSolveTest, public ::testing::WithParamInterface<int> {};

TEST_P(TrialSolveStopTest, StopEndsTheSolveOtherChoicesLetItFinish) {
  const int button = GetParam();
  testing::BuildPillbox({});
  ASSERT_TRUE(testing::PrepareTrials(0.05));
  SolveTrialK2();
  const std::vector<double> undisturbed = MeshPointArrays.avector.data;
  // Reading the lines closes the listing, so it is reopened for appending; opening it for writing
  // would lose the lines just counted.
  const std::size_t listed = ListingLines().size();
  ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTOSC.TXT", UnitMode::Append));
  StartTable();

  // The key and the answer are queued before the solve, in the order they are used: 27 is the
  // Escape code that brings up the menu, and the button then answers it.
  RunState.EscapeArmed = 1;
  script->Push(platform::EventType::KeyPress, 27);
  script->PushButtonPress(button);
  SolveTrialK2();

  ASSERT_EQ(script->shown.size(), 1u);  // the stop menu, no error box
  EXPECT_EQ(script->shown[0].id, resources::kStopMenuDialog);
  EXPECT_EQ(ListingLines().size(), listed);  // no listing line
  if (button == resources::kButtonStop) {
    EXPECT_EQ(Messages.ErrorNumber, 56);
    // On Stop the solve has to end the table itself; after the other choices it stays open, and
    // the test ends it.
    EXPECT_EQ(RfSolverState.ScanTableOpen, 0);
    EXPECT_TRUE(TableEnded());
  } else {
    EXPECT_EQ(Messages.ErrorNumber, 0);
    // The same prepared trial is solved twice, so an interruption that lets it finish must give
    // exactly the same field.
    EXPECT_EQ(MeshPointArrays.avector.data, undisturbed);
    EXPECT_EQ(RfSolverState.ScanTableOpen, 1);
    EXPECT_FALSE(TableEnded());
    EndScanTable();
    EXPECT_TRUE(TableEnded());
    EXPECT_EQ(RunState.FinishRequested, button == resources::kButtonFinish ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Choices, TrialSolveStopTest,
                         ::testing::Values(resources::kButtonStop, resources::kButtonFinish, resources::kButtonCancel));

}  // namespace
}  // namespace qz
