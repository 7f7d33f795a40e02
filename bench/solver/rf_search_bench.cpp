// The whole resonance search on a pillbox (R 10 cm, Lz 5 cm) at about 10k
// and 100k mesh points, from 0.95 f0 with EPSIK 1e-6 and the target f0 +- 1
// MHz. Reported: the free points (unknowns), the trials, the time per trial,
// FREQ and its relative error against the analytic j01 c / (2 pi R), and the
// search time over trials x trial time (the root finder's own cost).
#include <benchmark/benchmark.h>

#include <cmath>

#include "common/run/errors.h"
#include "common/problem/mesh_arrays.h"
#include "common/problem/problem_constants.h"
#include "common/control/tuning_interface.h"
#include "solver/resonance_search.h"
#include "solver/root_finder.h"
#include "solver/solver_data.h"
#include "solver/trial_solve.h"
#include "tests/solver/rf_pillbox.h"

namespace {

using namespace qz;

int Trials = 0;
double TrialSeconds = 0.0;

void TimedSolve() {
  SolveTrialK2();
  ++Trials;
  TrialSeconds += RfSolverState.SolutionTime;
}

void SearchOnPillbox(benchmark::State& state) {
  testing::ResetSolverData();
  Messages.ErrorNumber = 0;
  testing::Pillbox box;
  box.h = box.length / static_cast<double>(state.range(0));
  testing::BuildPillbox(box);
  ProblemVariablesData& pv = ProblemVariables;
  const double k0sq = std::pow(testing::kBesselZero01 / box.radius, 2);
  const double start = 0.95 * 0.95 * k0sq;
  if (!testing::PrepareTrials(start)) {
    state.SkipWithError("set-up failed");
    return;
  }
  pv.MAXCY = 19;
  pv.EPSIK = 1e-6;
  pv.DSTOLER = 0.02;
  TuningTarget = {testing::FrequencyOfK2(k0sq), 1.0};
  ResonanceHooks = DefaultResonanceHooks();
  ResonanceHooks.SolveTrial = TimedSolve;

  double searchSeconds = 0.0;
  int searches = 0;
  Trials = 0;
  TrialSeconds = 0.0;
  for (auto _ : state) {
    testing::SetTrialK2(start);
    AllocateRootFinderHistory(pv.MAXCY + 1);
    RfSolverState.StartFrequency = pv.FREQ;
    const double begin = StageClock();
    RfSolverState.StageStartTime = begin;
    int trials = 0;
    ResonanceSearch(trials);
    searchSeconds += StageClock() - begin;
    ++searches;
    if (Messages.ErrorNumber != 0 || ResonanceOutcome.Converged != 1) {
      state.SkipWithError("search failed");
      return;
    }
  }
  const double analytic = testing::kBesselZero01 * pv.CLIGHT / (2.0 * pv.PI * box.radius) * 1e-6;
  state.counters["free"] = testing::FreePointCount();
  state.counters["trials"] = static_cast<double>(Trials) / searches;
  state.counters["s/trial"] = TrialSeconds / Trials;
  state.counters["FREQ"] = pv.FREQ;
  state.counters["error"] = pv.FREQ / analytic - 1.0;
  state.counters["search/trials"] = searchSeconds / TrialSeconds;
}

BENCHMARK(SearchOnPillbox)->Arg(69)->Arg(222)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

}  // namespace
