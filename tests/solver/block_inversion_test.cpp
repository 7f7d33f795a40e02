// The grouped, vectorised and threaded block inversion against the
// step-by-step reference: the same inverse, right side and pivots bit for
// bit on blocks that exercise every path (row exchanges, zero diagonals,
// zero pivot-row values, signed zeros, groups cut short), and the same
// trials, FREQ, D and fields bit for bit on the pillbox and a drift-tube
// cell run through the chain, at 1, 2 and 4 threads.
#include "solver/block_inversion.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/run/errors.h"
#include "common/problem/mesh_arrays.h"
#include "common/problem/problem_constants.h"
#include "common/run/settings.h"
#include "mesh/completion/mesh_completion.h"
#include "mesh/stage_chain.h"
#include "solver/root_finder.h"
#include "tests/mesh/stage_driver_support.h"
#include "tests/solver/reference_inversion.h"
#include "tests/solver/rf_pillbox.h"

namespace qz {
namespace {

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

struct Block {
  std::vector<double> bb, r;
  std::vector<std::int32_t> pivot;
};

enum class Kind { Dense, FixedPoints, Band, SignedZeros };

struct BlockCase {
  const char* name;
  int n;
  Kind kind;
};

// A block of the kind asked for: dense with row exchanges; dense with the
// rows and columns of fixed points zero (zero diagonals); a band whose
// columns take few steps; entries and right side with negative zeros.
Block MakeBlock(const BlockCase& c, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  const auto n = static_cast<std::size_t>(c.n);
  Block b{std::vector<double>(n * n, 0.0), std::vector<double>(n), std::vector<std::int32_t>(n, 0)};
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) {
      double& e = b.bb[j * n + i];
      switch (c.kind) {
        case Kind::Dense:
          e = value(random);
          break;
        case Kind::FixedPoints:
          e = (i % 5 == 2 || j % 5 == 2) ? 0.0 : value(random) + (i == j ? 0.5 : 0.0);
          break;
        case Kind::Band:
          e = (i + 2 >= j && j + 2 >= i) ? value(random) + (i == j ? 3.0 : 0.0) : 0.0;
          break;
        case Kind::SignedZeros:
          e = random() % 3 == 0 ? -0.0 : value(random);
          break;
      }
    }
  for (std::size_t i = 0; i < n; ++i) b.r[i] = c.kind == Kind::SignedZeros && i % 4 == 1 ? -0.0 : value(random);
  return b;
}

class BlockInversionTest : public ::testing::TestWithParam<BlockCase> {
 protected:
  void SetUp() override { WorkPerThread = 1; }
  void TearDown() override {
    UseWidestVectors = true;
    WorkPerThread = kWorkPerThread;
  }
  const long long kWorkPerThread = WorkPerThread;
};

TEST_P(BlockInversionTest, MatchesTheStepByStepEliminationBitForBit) {
  const BlockCase& c = GetParam();
  for (unsigned seed = 1; seed <= 3; ++seed) {
    const Block start = MakeBlock(c, seed);
    Block expected = start;
    testing::ReferenceBlockInversion(expected.bb.data(), expected.r.data(), expected.pivot.data(), c.n, 1);
    for (const bool widest : {true, false})
      for (const int threads : {1, 2, 4}) {
        UseWidestVectors = widest;
        Block got = start;
        InvertBlock(got.bb.data(), got.r.data(), got.pivot.data(), c.n, threads);
        EXPECT_TRUE(SameBits(got.bb, expected.bb)) << "seed " << seed << " threads " << threads << " wide " << widest;
        EXPECT_TRUE(SameBits(got.r, expected.r)) << "seed " << seed << " threads " << threads << " wide " << widest;
        EXPECT_EQ(got.pivot, expected.pivot) << "seed " << seed << " threads " << threads;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockInversionTest,
                         ::testing::Values(BlockCase{"OnePoint", 1, Kind::Dense}, BlockCase{"Dense7", 7, Kind::Dense},
                                           BlockCase{"Dense97", 97, Kind::Dense},
                                           BlockCase{"Dense150", 150, Kind::Dense},
                                           BlockCase{"FixedPoints83", 83, Kind::FixedPoints},
                                           BlockCase{"Band70", 70, Kind::Band},
                                           BlockCase{"SignedZeros45", 45, Kind::SignedZeros}),
                         [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST(SolverThreadCountTest, TheProcessorsOfTheAffinityLimitedBySolverThreads) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int available = CPU_COUNT(&set);
  const std::pair<int, int> cases[] = {{0, available}, {1, 1}, {2, std::min(2, available)}, {1024, available}};
  for (const auto& [setting, expected] : cases) {
    RunSettings.SOLVERTHREADS = setting;
    EXPECT_EQ(SolverThreadCount(), expected) << setting;
  }
  RunSettings.SOLVERTHREADS = 0;
}

// Every trial of a resonance search: its FREQ, D and field.
struct Trial {
  double freq = 0.0;
  double d = 0.0;
  std::vector<double> field;
  bool operator==(const Trial& o) const {
    return std::memcmp(&freq, &o.freq, sizeof freq) == 0 && std::memcmp(&d, &o.d, sizeof d) == 0 &&
           SameBits(field, o.field);
  }
};

std::vector<Trial> trials;

void RecordSolve() {
  SolveTrialK2();
  trials.push_back({ProblemVariables.FREQ, 0.0, MeshPointArrays.avector.data});
}

void RecordDrive(double& d) {
  DefaultResonanceHooks().EvaluateDrive(d);
  if (!trials.empty()) trials.back().d = d;
}

class ChainInversionTest : public testing::StageDriverTest {
 protected:
  void TearDown() override {
    BlockInversion = &InvertBlock;
    RunSettings.SOLVERTHREADS = 0;
    WorkPerThread = kWorkPerThread;
    testing::StageDriverTest::TearDown();
  }
  const long long kWorkPerThread = WorkPerThread;

  // The input through the chain with the inversion and the thread count
  // given; the trials it made.
  std::vector<Trial> Run(const std::string& name, const std::string& text, std::optional<double> target,
                         void (*inversion)(double*, double*, std::int32_t*, int, int), int threads) {
    CloseAllUnits();
    script = &testing::FreshRunEnvironment();
    testing::FreshMeshGenerator();
    testing::ResetSolverData();
    testing::StartTuningProgram();
    StageChain.CompleteMesh = &CompleteMesh;
    ResonanceHooks.SolveTrial = RecordSolve;
    ResonanceHooks.EvaluateDrive = RecordDrive;
    BlockInversion = inversion;
    RunSettings.SOLVERTHREADS = threads;
    WorkPerThread = 1;  // the fixtures' small blocks on every thread asked for
    trials.clear();
    std::ofstream(name) << text;
    EXPECT_EQ(testing::RunCell(name, target, target ? std::optional<double>(1.0) : std::nullopt), 0) << name;
    CloseAllUnits();
    return trials;
  }

  void ExpectSameTrials(const std::string& name, const std::string& text, std::optional<double> target = {}) {
    const std::vector<Trial> expected = Run(name, text, target, testing::ReferenceBlockInversion, 1);
    ASSERT_GE(expected.size(), 3u) << name;
    for (const int threads : {1, 2, 4}) {
      const std::vector<Trial> got = Run(name, text, target, InvertBlock, threads);
      ASSERT_EQ(got.size(), expected.size()) << name << " threads " << threads;
      for (std::size_t t = 0; t < got.size(); ++t)
        EXPECT_TRUE(got[t] == expected[t]) << name << " threads " << threads << " trial " << t;
    }
  }

  static std::string Data(const std::string& file) {
    std::ifstream in(std::string(QZ_TEST_DATA) + "/rf/" + file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(ChainInversionTest, PillboxTrialsAreTheReferenceOnesBitForBit) {
  // DX 0.25 cm: blocks of a few pivot groups, the last one cut short.
  const std::string text =
      std::regex_replace(Data("pillbox.QT"), std::regex("KPROB=1,"), "KPROB=1, DX=0.25,");
  ExpectSameTrials("pillbox.QT", text, 1147.4253);
}

TEST_F(ChainInversionTest, DriftTubeCellTrialsAreTheReferenceOnesBitForBit) {
  // The example tank's first cell (blocks of 137 points, 726 blocks),
  // started off its resonance so that the search makes several trials.
  const std::string text =
      std::regex_replace(Data("drift_tube_cell.QT"), std::regex("FREQ=352.2001012919"), "FREQ=349");
  ExpectSameTrials("DTL1.QT", text);
}

}  // namespace
}  // namespace qz
