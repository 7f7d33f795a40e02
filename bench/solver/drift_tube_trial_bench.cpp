// One trial solve of the RF solver on a drift-tube cell: the first cell of
// the example tank (examples/tank01.DTL) at a finer MESH_size, its mesh made
// as DTLoscen makes it (the half-cell outline, the .QT file, the mesh
// generator and the mesh completion). The first trial of the cell's first
// run is timed, over and over at the same k^2; the run then ends as a Stop
// in the elimination would end it. Arguments: the mesh size in units of
// 0.00001 cm (720: about 180k points, blocks of 180 points; 357: about 714k
// points, blocks of 353), and -1 for the step-by-step reference inversion on
// one thread, 0 the grouped one on every thread, else its thread count. The
// grouped inversion puts a block on more threads only when its groups hold
// enough work (WorkPerThread), as in a real run: process_cpu_s, the
// processor time of all threads per trial, shows how many took part. Repeat
// with --benchmark_repetitions; each repetition makes the mesh again.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/example_tank.h"
#include "common/problem/mesh_arrays.h"
#include "common/problem/problem_constants.h"
#include "common/run/errors.h"
#include "common/run/settings.h"
#include "dtl/dtloscen.h"
#include "platform/platform.h"
#include "solver/block_inversion.h"
#include "solver/root_finder.h"
#include "solver/solver_data.h"
#include "solver/trial_solve.h"
#include "tests/solver/reference_inversion.h"

namespace {

using namespace qz;

// The error the elimination sets when the user stops it: the cell is
// abandoned and the run ends, without further trials.
constexpr int kStoppedInElimination = 56;

struct TimedTrial {
  benchmark::State* state = nullptr;
  bool reference = false;
  int threads = 0;
  bool timed = false;
  double points = 0.0;
  double blockLength = 0.0;
  int threadsUsed = 0;
  double processSeconds = 0.0;  // processor time of every thread, per trial
};
TimedTrial Timed;

// Stands in for the search's trial: times the first one, then stops the run.
void TimeTrial() {
  if (Timed.timed) return;
  Timed.timed = true;
  BlockInversion = Timed.reference ? testing::ReferenceBlockInversion : InvertBlock;
  RunSettings.SOLVERTHREADS = Timed.reference ? 1 : Timed.threads;
  const double start = bench::ProcessCpuSeconds();
  for (auto _ : *Timed.state) {
    SolveTrialK2();
    benchmark::DoNotOptimize(MeshPointArrays.avector.data.data());
  }
  Timed.processSeconds = (bench::ProcessCpuSeconds() - start) / static_cast<double>(Timed.state->iterations());
  Timed.points = ProblemVariables.ITOT;
  Timed.blockLength = RfSolverState.BlockLength;
  Timed.threadsUsed = Timed.reference ? 1 : SolverThreadCount();
  BlockInversion = InvertBlock;
  Messages.ErrorNumber = kStoppedInElimination;
}

void ChainWithTimedTrial(const std::string& meshInputName) {
  ResonanceHooks.SolveTrial = &TimeTrial;
  RunWholeChain(meshInputName);
}

void SolveTrialK2OnDriftTubeCell(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path previous = fs::current_path();
  const fs::path scratch = fs::temp_directory_path() / "qz-drift-tube-trial-bench";
  for (const char* name : {"QZDIR", "QZINI", "HOME", "PATH"}) setenv(name, scratch.c_str(), 1);
  unsetenv("SCREENOUTPUT");
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  fs::current_path(scratch);
  std::ofstream(scratch / "tank01.DTL") << bench::ExampleTankFirstCell(1e-5 * static_cast<double>(state.range(0)));

  bench::FreshDtlProgram();
  Timed = TimedTrial{&state, state.range(1) < 0, static_cast<int>(std::max<std::int64_t>(state.range(1), 0))};
  DtlRunChain = &ChainWithTimedTrial;
  platform::SetProgramArguments(std::vector<std::string>{"DTLoscen", "tank01.DTL"});
  try {
    RunDtlOscen();
  } catch (const platform::ProgramExit&) {
  }
  DtlRunChain = &RunWholeChain;
  ResonanceHooks = DefaultResonanceHooks();
  RunSettings.SOLVERTHREADS = 0;
  fs::current_path(previous);
  fs::remove_all(scratch);

  if (!Timed.timed) {
    state.SkipWithError("the cell's mesh or the solver's set-up failed");
    return;
  }
  state.SetLabel(Timed.reference ? "reference" : "grouped");
  state.counters["ITOT"] = Timed.points;
  state.counters["n"] = Timed.blockLength;
  state.counters["threads"] = Timed.threadsUsed;
  state.counters["process_cpu_s"] = Timed.processSeconds;
}

BENCHMARK(SolveTrialK2OnDriftTubeCell)
    ->ArgsProduct({{720, 357}, {-1, 1, 0}})
    ->ArgNames({"mesh", "threads"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
