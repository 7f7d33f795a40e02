// DTLoscen tuning the first cell of the example tank (examples/tank01.DTL,
// tuned by the tank diameter) end to end, in process: start-up, the control
// file, every run of the stage chain, the run log and the rewritten control
// file. Reported: runs of the chain per tuning, seconds per run, and the
// program's own work (start-up, half-cell outline, mesh lines, the .QT file,
// the run log, the control and preference files and the two stage hooks) in
// milliseconds per run and as a share of the whole, elapsed and in processor
// time. The argument is the mesh size in units of 0.01 cm (1: the example's
// own mesh).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/example_tank.h"
#include "common/control/tuning_interface.h"
#include "dtl/dtloscen.h"
#include "platform/platform.h"

namespace {

using namespace qz;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Elapsed and processor time, so that the disk's waits (the kept files are
// flushed to the disk before they replace the old ones) show apart from the
// work itself.
struct Span {
  Clock::time_point wall = Clock::now();
  double cpu = bench::ProcessCpuSeconds();
};

struct Spent {
  double wall = 0.0;
  double cpu = 0.0;
  void Add(const Span& since) {
    wall += Seconds(Clock::now() - since.wall);
    cpu += bench::ProcessCpuSeconds() - since.cpu;
  }
};

// Time spent in the chain and, inside it, in the program's hooks.
struct ChainClock {
  int runs = 0;
  Spent chain;
  Spent hooks;
  void (*writeSegmentFile)() = nullptr;
  void (*sumFrequencyShifts)() = nullptr;
};
ChainClock Timing;

void TimedWriteSegmentFile() {
  const Span start;
  Timing.writeSegmentFile();
  Timing.hooks.Add(start);
}

void TimedSumFrequencyShifts() {
  const Span start;
  Timing.sumFrequencyShifts();
  Timing.hooks.Add(start);
}

// The program's chain with its hooks timed; the program has registered the
// hooks by the time it runs the chain.
void TimedChain(const std::string& meshInputName) {
  if (WriteSegmentFile != &TimedWriteSegmentFile) {
    Timing.writeSegmentFile = WriteSegmentFile;
    WriteSegmentFile = &TimedWriteSegmentFile;
  }
  if (SumFrequencyShifts != &TimedSumFrequencyShifts) {
    Timing.sumFrequencyShifts = SumFrequencyShifts;
    SumFrequencyShifts = &TimedSumFrequencyShifts;
  }
  const Span start;
  RunWholeChain(meshInputName);
  Timing.chain.Add(start);
  ++Timing.runs;
}

void TuneFirstCell(benchmark::State& state) {
  namespace fs = std::filesystem;
  const std::string control = bench::ExampleTankFirstCell(0.01 * static_cast<double>(state.range(0)));
  const fs::path previous = fs::current_path();
  const fs::path scratch = fs::temp_directory_path() / "qz-dtl-tuning-bench";
  for (const char* name : {"QZDIR", "QZINI", "HOME", "PATH"}) setenv(name, scratch.c_str(), 1);
  unsetenv("SCREENOUTPUT");

  Timing = ChainClock();
  Spent total;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    fs::current_path(scratch);
    std::ofstream(scratch / "tank01.DTL") << control;
    bench::FreshDtlProgram();
    DtlRunChain = &TimedChain;
    platform::SetProgramArguments(std::vector<std::string>{"DTLoscen", "tank01.DTL"});
    state.ResumeTiming();

    const Span start;
    int code = -1;
    try {
      RunDtlOscen();
    } catch (const platform::ProgramExit& exit) {
      code = exit.code;
    }
    total.Add(start);
    if (code != 0) {
      state.SkipWithError("the cell was not tuned");
      break;
    }
  }
  DtlRunChain = &RunWholeChain;
  fs::current_path(previous);
  fs::remove_all(scratch);

  const double runs = Timing.runs > 0 ? Timing.runs : 1.0;
  const double own = total.wall - Timing.chain.wall + Timing.hooks.wall;
  const double ownCpu = total.cpu - Timing.chain.cpu + Timing.hooks.cpu;
  state.counters["runs"] = benchmark::Counter(Timing.runs, benchmark::Counter::kAvgIterations);
  state.counters["s_per_run"] = total.wall / runs;
  state.counters["own_ms_per_run"] = 1e3 * own / runs;
  state.counters["own_percent"] = total.wall > 0.0 ? 100.0 * own / total.wall : 0.0;
  state.counters["own_cpu_ms_per_run"] = 1e3 * ownCpu / runs;
  state.counters["own_cpu_percent"] = total.cpu > 0.0 ? 100.0 * ownCpu / total.cpu : 0.0;
}
BENCHMARK(TuneFirstCell)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
