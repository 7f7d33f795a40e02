// The RF solver stage on a pillbox (R 10 cm, Lz 5 cm) from 0.95 f0, with the
// eliminated blocks in memory and in the scratch file (a directory under the
// current one, which must lie on a local disk). Reported: mesh points, block
// length, MB of blocks moved each way per trial, trials, seconds per trial
// and FREQ's error against the analytic mode. Arguments: columns along the
// length (224 gives about 100k points), 0 memory / 1 disk.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <filesystem>

#include "common/run/errors.h"
#include "common/problem/material_tables.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"
#include "common/control/tuning_interface.h"
#include "common/files/units.h"
#include "solver/rf_stage.h"
#include "solver/solver_data.h"
#include "tests/solver/rf_pillbox.h"

namespace {

using namespace qz;

void StageOnPillbox(benchmark::State& state) {
  const bool disk = state.range(1) == 1;
  const std::filesystem::path scratch = std::filesystem::current_path() / "rf_stage_bench.scratch";
  std::filesystem::create_directories(scratch);
  RunSettings.STORETEMPDATAINRAM = disk ? "NO" : "";
  RunSettings.TAPE40 = scratch.string();
  RunState.TuningProgramName = "DTLoscen";
  RunState.TuningMode = 1;
  RunState.RunAllStages = 1;
  StageFileNames.SolutionFileName = StageFileNames.SolutionFileShortName = "PILLBOX.T35";

  testing::ResetSolverData();
  testing::Pillbox box;
  box.h = box.length / static_cast<double>(state.range(0));
  double f0 = 0.0;
  int trials = 0;
  double freq = 0.0;
  double seconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    testing::BuildPillbox(box);
    ProblemVariablesData& pv = ProblemVariables;
    ProblemConstantTable.ActiveConstantDictionary = InitialRfConstantDictionary();
    MaterialTables.epsmt(1) = {1.0, 0.0};
    MaterialTables.fmumt(1) = {1.0, 0.0};
    pv.MAXCY = 19;
    pv.EPSIK = 1e-6;
    pv.DSTOLER = 0.02;
    f0 = testing::FrequencyOfK2(std::pow(testing::kBesselZero01 / box.radius, 2));
    pv.FREQ = 0.95 * f0;
    TuningTarget = {f0, 1.0};
    state.ResumeTiming();
    const double start = StageClock();
    RunRfSolver();
    seconds += StageClock() - start;
    CloseUnit(kListingUnit);
    if (Messages.ErrorNumber != 0) {
      state.SkipWithError("the stage failed");
      break;
    }
    trials += pv.ICYCLE;
    freq = pv.FREQ;
  }
  const ProblemVariablesData& pv = ProblemVariables;
  const double n = std::min(pv.KMAX, pv.LMAX);
  state.counters["points"] = pv.ITOT;
  state.counters["n"] = n;
  state.counters["MB_each_way"] = 8.0 * n * n * (std::max(pv.KMAX, pv.LMAX) - 1) / 1e6;
  state.counters["trials"] = benchmark::Counter(trials, benchmark::Counter::kAvgIterations);
  state.counters["s_per_trial"] = trials > 0 ? seconds / trials : 0.0;
  state.counters["freq_error"] = (f0 - freq) / f0;
  std::filesystem::remove_all(scratch);
}

BENCHMARK(StageOnPillbox)
    ->ArgsProduct({{50, 224}, {0, 1}})
    ->ArgNames({"columns", "disk"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
