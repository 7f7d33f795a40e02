// One trial solve of the RF solver on a pillbox (R 10 cm, Lz 5 cm) at about
// 45k, 180k and 700k mesh points: h = Lz / m with m = 148, 298 and 590
// (blocks of m + 1 points, 2m + 1 blocks), the eliminated blocks in memory.
// Each size runs the step-by-step reference inversion on one thread and the
// grouped one on 1, 2, 4 and all threads (the second argument: -1 the
// reference, 0 all threads, else the thread count). GFLOP/s counts 2 n^3
// per block inversion, the trial's time includes the band products and the
// block store. Old and new run in the same program so that a busy machine
// affects both alike; repeat with --benchmark_repetitions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "common/run/errors.h"
#include "common/problem/mesh_arrays.h"
#include "common/problem/problem_constants.h"
#include "common/run/settings.h"
#include "solver/block_inversion.h"
#include "solver/solver_data.h"
#include "solver/trial_solve.h"
#include "tests/solver/reference_inversion.h"
#include "tests/solver/rf_pillbox.h"

namespace {

using namespace qz;

void SolveTrialK2OnPillbox(benchmark::State& state) {
  testing::ResetSolverData();
  Messages.ErrorNumber = 0;
  testing::Pillbox box;
  box.h = box.length / static_cast<double>(state.range(0));
  testing::BuildPillbox(box);
  const double k0 = testing::kBesselZero01 / box.radius;
  if (!testing::PrepareTrials(0.9 * k0 * k0)) {
    state.SkipWithError("set-up failed");
    return;
  }
  const bool reference = state.range(1) < 0;
  BlockInversion = reference ? testing::ReferenceBlockInversion : InvertBlock;
  RunSettings.SOLVERTHREADS = reference ? 1 : static_cast<int>(state.range(1));
  for (auto _ : state) {
    SolveTrialK2();
    benchmark::DoNotOptimize(MeshPointArrays.avector.data.data());
  }
  if (Messages.ErrorNumber != 0) state.SkipWithError("solve failed");

  const double n = RfSolverState.BlockLength;
  const double count = RfSolverState.BlockCount;
  state.SetLabel(reference ? "reference" : "grouped");
  state.counters["ITOT"] = ProblemVariables.ITOT;
  state.counters["n"] = n;
  state.counters["threads"] = reference ? 1 : SolverThreadCount();
  state.counters["GFLOP/s"] =
      benchmark::Counter(count * 2.0 * n * n * n * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  BlockInversion = InvertBlock;
  RunSettings.SOLVERTHREADS = 0;
}

BENCHMARK(SolveTrialK2OnPillbox)
    ->ArgsProduct({{148, 298, 590}, {-1, 1, 2, 4, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
