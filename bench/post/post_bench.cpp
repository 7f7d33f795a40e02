// The post-processor's results step on a pillbox of about 10000 points
// (R 10 cm, length 8 cm, h = 0.09 cm) with the TM010 field, every wall
// listed: normalisation, power, shifts, summary and power table.
#include <benchmark/benchmark.h>

#include <cmath>

#include "common/run/errors.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/files/units.h"
#include "post/post_data.h"
#include "post/post_results.h"
#include "post/results.h"
#include "post/segment_file.h"
#include "tests/post/segment_power_support.h"

namespace {

void Setup() {
  using namespace qz;
  ProblemVariables = ProblemVariablesData();
  ProblemVariablesData& v = ProblemVariables;
  v.PI = 4.0 * std::atan(1.0);
  v.CLIGHT = 2.99792458e10;
  v.FMU0 = 4.0 * v.PI * 1e-7;
  ProblemConstantTable = ProblemConstantTableData();
  ProblemConstantTable.ActiveConstantDictionary = FixedConstantDictionaries.RfConstantDictionary;
  ResetProblemConstants();
  RunState.StageNumber = 4;
  RunState.StageName = "QZO";
  RunSettings.VOLTRINDATA = 0;
  testing::BuildPillbox({.h = 0.09});
  testing::FillPillboxMode();
  testing::SetPillboxSegments();
  testing::PreparePowerRun({1, 2, 3});
  v.LINT = 1;
  v.ZCTR = 4.0;
  v.BETA = 0.5;
  v.KMETHOD = 1;
  v.NORM = 0;
  v.EZERO = v.EZEROT = 1e6;
  v.NRMSEG = 2;
  v.IRTYPE = 0;
  v.RFMU = 1.0;
  v.RHOC = testing::kCopperResistivity;
  OpenTextUnit(kListingUnit, "/dev/null", UnitMode::Write);
}

void BM_WriteResultsPillbox(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    qz::Messages.ErrorNumber = 0;
    qz::ResetRunResults();
    qz::WriteResults();
    benchmark::DoNotOptimize(qz::ProblemVariables.POWER);
  }
  // A run that stopped early would time only part of the work.
  if (qz::Messages.ErrorNumber != 0 || !(qz::ProblemVariables.POWER > 0.0))
    state.SkipWithError("the results step did not complete");
  state.counters["points"] = qz::ProblemVariables.KMAX * qz::ProblemVariables.LMAX;
}
BENCHMARK(BM_WriteResultsPillbox)->Unit(benchmark::kMillisecond);

}  // namespace
