// The grouped, vectorised and threaded block inversion against the
// step-by-step reference: the same inverse, right side and pivots bit for
// bit on blocks that exercise every path (row exchanges, zero diagonals,
// zero pivot-row values, signed zeros, groups cut short), and the same
// trials, FREQ, D and fields bit for bit on the pillbox and a drift-tube
// cell run through the chain, at 1, 2 and 4 threads.
#include "solver/block_inversion.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/run/allocation.h"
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

// The block as the step-by-step elimination kept in the tests leaves it.
Block ReferenceInverse(Block b) {
  const int n = static_cast<int>(b.r.size());
  testing::ReferenceBlockInversion(b.bb.data(), b.r.data(), b.pivot.data(), n, 1);
  return b;
}

void ExpectSameBlock(const Block& got, const Block& expected, const std::string& where) {
  EXPECT_TRUE(SameBits(got.bb, expected.bb)) << where;
  EXPECT_TRUE(SameBits(got.r, expected.r)) << where;
  EXPECT_EQ(got.pivot, expected.pivot) << where;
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

class BlockInversionGroupTest : public ::testing::Test {
 protected:
  void SetUp() override { WorkPerThread = 1; }
  void TearDown() override {
    UseWidestVectors = true;
    GroupSizeSetting = 0;
    HelperThreadCheck = nullptr;
    AllocationCheck = nullptr;
    WorkPerThread = kWorkPerThread;
  }
  const long long kWorkPerThread = WorkPerThread;
};

INSTANTIATE_TEST_SUITE_P(Blocks, BlockInversionTest,
                         ::testing::Values(BlockCase{"OnePoint", 1, Kind::Dense}, BlockCase{"Dense7", 7, Kind::Dense},
                                           BlockCase{"Dense97", 97, Kind::Dense},
                                           BlockCase{"Dense150", 150, Kind::Dense},
                                           BlockCase{"FixedPoints83", 83, Kind::FixedPoints},
                                           BlockCase{"Band70", 70, Kind::Band},
                                           BlockCase{"SignedZeros45", 45, Kind::SignedZeros}),
                         [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// Every group size the cache can choose (and the smallest), each with a
// short last group, on 1 to 4 threads and both vector widths.
TEST_F(BlockInversionGroupTest, EveryGroupSizeMatchesTheStepByStepElimination) {
  const BlockCase cases[] = {{"Dense150", 150, Kind::Dense}, {"FixedPoints97", 97, Kind::FixedPoints}};
  for (const BlockCase& c : cases) {
    const Block start = MakeBlock(c, 11);
    const Block expected = ReferenceInverse(start);
    for (const int group : {1, 8, 12, 16, 20, 24, 28, 32})
      for (const bool widest : {true, false})
        for (const int threads : {1, 2, 3, 4}) {
          GroupSizeSetting = group;
          UseWidestVectors = widest;
          Block got = start;
          ASSERT_TRUE(InvertBlock(got.bb.data(), got.r.data(), got.pivot.data(), c.n, threads));
          ExpectSameBlock(got, expected,
                          std::string(c.name) + " group " + std::to_string(group) + " threads " +
                              std::to_string(threads) + " wide " + std::to_string(widest));
        }
  }
}

// A fixed block of 300 points, its entries made from the bits of a seeded
// generator (no library distribution in between).
Block GoldenBlock() {
  const std::size_t n = 300;
  std::mt19937_64 random(20261217);
  auto value = [&random] { return static_cast<double>(random() >> 11) * 0x1p-52 - 1.0; };
  Block b{std::vector<double>(n * n), std::vector<double>(n), std::vector<std::int32_t>(n, 0)};
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) b.bb[j * n + i] = (i % 7 == 3 || j % 7 == 3) ? 0.0 : value();
  for (double& x : b.r) x = value();
  return b;
}

// FNV-1a over the bytes of the values.
template <typename T>
std::uint64_t HashBits(std::uint64_t h, const T* values, std::size_t count) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(values);
  for (std::size_t i = 0; i < count * sizeof(T); ++i) h = (h ^ bytes[i]) * 0x100000001b3ULL;
  return h;
}
constexpr std::uint64_t kHashStart = 0xcbf29ce484222325ULL;

std::uint64_t BlockHash(const Block& b) {
  const std::uint64_t h = HashBits(HashBits(kHashStart, b.bb.data(), b.bb.size()), b.r.data(), b.r.size());
  return HashBits(h, b.pivot.data(), b.pivot.size());
}

// The inverse's bits as this build makes them: a change of the compiler's
// floating-point flags (fused multiply-adds, reassociation) changes them.
constexpr std::uint64_t kGoldenBlockHash = 0x00601a7852621534ULL;

TEST_F(BlockInversionGroupTest, FixedBlockInvertsToTheRecordedBits) {
  const Block start = GoldenBlock();
  for (const int group : {0, 12, 32})
    for (const bool widest : {true, false})
      for (const int threads : {1, 4}) {
        GroupSizeSetting = group;
        UseWidestVectors = widest;
        Block got = start;
        ASSERT_TRUE(InvertBlock(got.bb.data(), got.r.data(), got.pivot.data(), 300, threads));
        const std::uint64_t h = BlockHash(got);
        EXPECT_EQ(h, kGoldenBlockHash) << std::hex << h << std::dec << " group " << group << " threads " << threads
                                       << " wide " << widest;
      }
  // The step-by-step elimination kept in the tests makes the same bits.
  EXPECT_EQ(BlockHash(ReferenceInverse(start)), kGoldenBlockHash);
}

// Helper threads that cannot be started leave the work to those there are.
TEST_F(BlockInversionGroupTest, ThreadsThatCannotStartLeaveTheWorkToTheOthers) {
  const BlockCase c{"Dense150", 150, Kind::Dense};
  const Block start = MakeBlock(c, 5);
  const Block expected = ReferenceInverse(start);
  static std::atomic<int> starts;
  for (const int allowed : {0, 1}) {
    // Helpers kept from earlier inversions would need no start.
    StopSolverPoolHelpers();
    starts = 0;
    static int limit;
    limit = allowed;
    HelperThreadCheck = [] { return starts.fetch_add(1) < limit; };
    Block got = start;
    ASSERT_TRUE(InvertBlock(got.bb.data(), got.r.data(), got.pivot.data(), c.n, 8));
    EXPECT_GT(starts.load(), allowed);  // a start was refused
    ExpectSameBlock(got, expected, "helpers started " + std::to_string(allowed));
  }
}

// Memory that runs out inside a helper's task ends the inversion with false,
// once every helper has stopped writing; the next inversion is whole.
TEST_F(BlockInversionGroupTest, FailedTaskEndsTheInversionAfterEveryHelperStopped) {
  // The pool returns only after every task it started has returned.
  struct Tasks {
    std::atomic<int> running{0};
    std::atomic<int> calls{0};
    std::atomic<int> runningAtReturn{0};
  };
  static Tasks tasks;
  for (int attempt = 0; attempt < 20; ++attempt) {
    tasks.running = 0;
    tasks.calls = 0;
    const bool ok = RunOnSolverPool(
        4, 400, 4,
        [](void*, int, int, int) {
          tasks.running.fetch_add(1);
          const bool fails = tasks.calls.fetch_add(1) == 5;
          std::this_thread::yield();
          tasks.running.fetch_sub(1);
          return !fails;
        },
        nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(tasks.running.load(), 0) << "attempt " << attempt;
  }

  const BlockCase c{"Dense150", 150, Kind::Dense};
  const Block start = MakeBlock(c, 6);
  const Block expected = ReferenceInverse(start);
  static std::atomic<int> calls;
  calls = 0;
  AllocationCheck = [](int error) { return error != 503 || calls.fetch_add(1) < 10; };
  Block got = start;
  EXPECT_FALSE(InvertBlock(got.bb.data(), got.r.data(), got.pivot.data(), c.n, 4));
  AllocationCheck = nullptr;
  got = start;
  ASSERT_TRUE(InvertBlock(got.bb.data(), got.r.data(), got.pivot.data(), c.n, 4));
  ExpectSameBlock(got, expected, "after the failure");
}

// A stop signal ends a threaded inversion between its groups, whether it
// was pending as the inversion began or came while this thread worked on
// the first group's columns with the helpers; the pool's helpers, still
// running, then serve the next inversion whole. Each case runs in a child
// of its own (a stop signal, once caught, stays for the life of the
// process); the child starts without helpers, since a fork keeps only the
// forking thread.
TEST_F(BlockInversionGroupTest, AStopEndsAThreadedInversionAndThePoolWorksAfter) {
  const BlockCase c{"Dense200", 200, Kind::Dense};
  const Block start = MakeBlock(c, 8);
  const Block expected = ReferenceInverse(start);
  enum Failure { kWarmUp = 10, kNotStopped, kWrongCode, kStoppedLate, kAfter, kBitsAfter };
  for (const bool during : {false, true}) {
    SCOPED_TRACE(during ? "stop during the first group" : "stop pending before");
    StopSolverPoolHelpers();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      platform::UseTerminal();
      platform::CatchStopSignals();
      platform::UseScripted();  // the stop path ends in ProgramExit, not in exit
      GroupSizeSetting = 8;
      // A first inversion starts the helpers and counts the chunks of a
      // whole one. The stop that comes during the inversion is raised in
      // this thread's first chunk, so that its handler has run before the
      // task returns.
      static std::atomic<int> chunks;
      static std::thread::id caller;
      static bool raiseInTask;
      caller = std::this_thread::get_id();
      raiseInTask = false;
      chunks = 0;
      AllocationCheck = [](int error) {
        if (error != 503) return true;
        chunks.fetch_add(1);
        if (std::this_thread::get_id() == caller && raiseInTask) {
          raiseInTask = false;
          raise(SIGTERM);
        }
        return true;
      };
      Block got = start;
      if (!InvertBlock(got.bb.data(), got.r.data(), got.pivot.data(), c.n, 4)) _exit(kWarmUp);
      const int whole = chunks.exchange(0);
      raiseInTask = during;
      if (!during) raise(SIGTERM);
      got = start;
      try {
        InvertBlock(got.bb.data(), got.r.data(), got.pivot.data(), c.n, 4);
        _exit(kNotStopped);
      } catch (const platform::ProgramExit& exit) {
        if (exit.code != platform::kExitTerminated) _exit(kWrongCode);
      }
      // Ended at the first group's end at the latest: far from a whole inversion's chunks.
      if (chunks.load() * 4 > whole) _exit(kStoppedLate);
      AllocationCheck = nullptr;
      // The end is decided now, so that the stop is not served again.
      got = start;
      if (!InvertBlock(got.bb.data(), got.r.data(), got.pivot.data(), c.n, 4)) _exit(kAfter);
      if (!SameBits(got.bb, expected.bb) || !SameBits(got.r, expected.r) || got.pivot != expected.pivot)
        _exit(kBitsAfter);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 warm-up failed, 11 not stopped, 12 wrong exit code, 13 stopped late, "
                                         "14 inversion after failed, 15 its bits differ";
  }
}

// The chunk hand-out on an interleaving of two runs: a helper of run 1
// loads its stretch's counter, used up at item 16; run 2 stores the
// stretch's new bound (32) before its new counter; the helper loads the new
// bound. It must leave: with the old counter unchanged, a claim would take
// items 16.. of run 2 and count them in the wrong run.
TEST(SolverPoolTest, AHelperLateFromTheLastRunTakesNothingOfTheNext) {
  using Kind = ChunkClaim::Kind;
  const auto at = [](unsigned run, int item) { return (std::uint64_t{run} << 32) | static_cast<std::uint32_t>(item); };
  struct Case {
    const char* what;
    std::uint64_t next, bound;
    Kind kind;
    int start, count;
  } cases[] = {
      {"old counter, new bound", at(1, 16), at(2, 32), Kind::Leave, 0, 0},
      {"new counter, old bound", at(2, 0), at(1, 16), Kind::Leave, 0, 0},
      {"both of the next run", at(2, 16), at(2, 32), Kind::Leave, 0, 0},
      {"a whole chunk", at(1, 8), at(1, 16), Kind::Take, 8, 5},
      {"the short last chunk", at(1, 14), at(1, 16), Kind::Take, 14, 2},
      {"used up", at(1, 16), at(1, 16), Kind::UsedUp, 0, 0},
      {"passed the bound", at(1, 20), at(1, 16), Kind::UsedUp, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChunkClaim claim = ClaimChunk(c.next, c.bound, 1, 5);
    EXPECT_EQ(claim.kind, c.kind);
    if (c.kind != Kind::Take) continue;
    EXPECT_EQ(claim.start, c.start);
    EXPECT_EQ(claim.count, c.count);
  }
}

// Runs the body on a thread of its own. When it has not returned within the
// time, the test fails and the process ends at once: threads that spin in
// the pool can be neither stopped nor joined.
template <typename Body>
void RunWithin(std::chrono::seconds limit, Body body) {
  std::atomic<bool> done{false};
  std::thread runner([&] {
    body();
    done.store(true);
  });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!done.load()) {
    ADD_FAILURE() << "the pool did not return within " << limit.count() << " s";
    std::fflush(stdout);
    std::_Exit(1);
  }
  runner.join();
}

// Many short jobs back to back on 8 threads, of changing sizes and chunks:
// a helper still busy with one job never takes a chunk of the next, and the
// pool returns only when every item of its own job is done, each once.
TEST(SolverPoolTest, EveryItemOfEveryShortJobIsProcessedExactlyOnce) {
  constexpr int kLargest = 257;
  struct Job {
    std::vector<std::atomic<int>> hits = std::vector<std::atomic<int>>(kLargest);
    int total = 0;
    std::atomic<int> outside{0};
  };
  Job job;
  const auto task = [](void* context, int, int start, int count) {
    Job& j = *static_cast<Job*>(context);
    for (int i = start; i < start + count; ++i) {
      if (i < 0 || i >= j.total)
        j.outside.fetch_add(1);
      else
        j.hits[static_cast<std::size_t>(i)].fetch_add(1, std::memory_order_relaxed);
    }
    return true;
  };
  // A pool that never returns (a helper that takes from a run it should
  // leave and starves it) fails the test within the bound instead of
  // holding the suite.
  RunWithin(std::chrono::seconds(60), [&] {
    int wrong = 0;
    for (int n = 0; n < 3000 && wrong == 0; ++n) {
      job.total = 1 + (n * 37) % kLargest;
      for (auto& h : job.hits) h.store(0, std::memory_order_relaxed);
      ASSERT_TRUE(RunOnSolverPool(8, job.total, 1 + n % 5, task, &job));
      for (int i = 0; i < kLargest; ++i) {
        const int expected = i < job.total ? 1 : 0;
        const int got = job.hits[static_cast<std::size_t>(i)].load();
        if (got != expected) {
          ADD_FAILURE() << "job " << n << " of " << job.total << " items: item " << i << " processed " << got
                        << " times";
          ++wrong;
        }
      }
    }
  });
  EXPECT_EQ(job.outside.load(), 0);
}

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
    UseWidestVectors = true;
    RunSettings.SOLVERTHREADS = 0;
    WorkPerThread = kWorkPerThread;
    testing::StageDriverTest::TearDown();
  }
  const long long kWorkPerThread = WorkPerThread;

  // The input through the chain with the inversion and the thread count
  // given; the trials it made.
  std::vector<Trial> Run(const std::string& name, const std::string& text, std::optional<double> target,
                         bool (*inversion)(double*, double*, std::int32_t*, int, int), int threads) {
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

// The trials' bits as this build makes them (see kGoldenBlockHash).
constexpr std::uint64_t kGoldenDriftTubeHash = 0xf336487efb7f30b3ULL;

TEST_F(ChainInversionTest, DriftTubeCellTrialsGiveTheRecordedBits) {
  const std::string text =
      std::regex_replace(Data("drift_tube_cell.QT"), std::regex("FREQ=352.2001012919"), "FREQ=349");
  for (const auto& [threads, widest] : {std::pair{1, true}, std::pair{4, true}, std::pair{4, false}}) {
    UseWidestVectors = widest;
    const std::vector<Trial> got = Run("DTL1.QT", text, {}, InvertBlock, threads);
    ASSERT_GE(got.size(), 3u);
    std::uint64_t h = kHashStart;
    for (const Trial& t : got) {
      h = HashBits(h, &t.freq, 1);
      h = HashBits(h, &t.d, 1);
      h = HashBits(h, t.field.data(), t.field.size());
    }
    EXPECT_EQ(h, kGoldenDriftTubeHash) << std::hex << h << std::dec << " threads " << threads << " wide " << widest;
  }
}

}  // namespace
}  // namespace qz
