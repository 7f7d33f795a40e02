// One trial solve of the RF solver on a pillbox (R 10 cm, Lz 5 cm) at about
// 10k and 100k mesh points: h = Lz / 69 (KMAX 70, LMAX 139) and h = Lz / 222
// (KMAX 223, LMAX 445). The block elimination costs about BlockCount n^3
// multiply-adds, n = min(KMAX, LMAX).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "common/errors.h"
#include "common/mesh_arrays.h"
#include "common/problem_constants.h"
#include "solver/solver_data.h"
#include "solver/trial_solve.h"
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
  for (auto _ : state) {
    SolveTrialK2();
    benchmark::DoNotOptimize(MeshPointArrays.avector.data.data());
  }
  if (Messages.ErrorNumber != 0) state.SkipWithError("solve failed");

  const double n = RfSolverState.BlockLength;
  const double count = RfSolverState.BlockCount;
  const int free = testing::FreePointCount();
  state.counters["ITOT"] = ProblemVariables.ITOT;
  state.counters["n"] = n;
  state.counters["BlockCount"] = count;
  state.counters["free"] = free;
  state.counters["madd/s"] = benchmark::Counter(count * n * n * n, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(SolveTrialK2OnPillbox)->Arg(69)->Arg(222)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
