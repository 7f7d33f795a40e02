// A scripted stage chain for the tuning program: in place of the mesh
// generator, RF solver and post-processor it sets what the program reads
// back after a run (FREQ, EZERO, EZEROT, the tuning rate, the stem shift,
// whether the RF stage ran and converged) from the working row of the cell,
// and writes a solution file as the real chain does. The whole program then
// runs in process on the scripted platform.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/problem/solution_file.h"
#include "common//problem/problem_constants.h"
#include "common/files/run_lock.h"
#include "common/run/stage_files.h"
#include "common/control/tuning_interface.h"
#include "dtl/dtloscen.h"
#include "post/power_table.h"
#include "tests/dtl/dtl_test_support.h"

namespace qz::testing {

// What one scripted run reports.
struct ScriptedRun {
  double freq = 0.0;        // MHz
  double tuningRate = 0.0;  // as the frequency-shift hook leaves it
  double stemShift = 0.0;   // MHz
  int rfEnabled = 1;
  int converged = 1;
  double ezero = 0.0;  // the field level EZERO the post-processor leaves (V/m); 0 leaves it as it was
  int finishedAfterCycle = 0;  // the user's Finish ended the search after this cycle
};

// One call of the chain as the script saw it.
struct ScriptedCall {
  std::string meshInputName;
  std::string segFileName;
  int problem = 0;
  int runNumber = 0;
  std::vector<double> working;  // the working row, columns 1..kDtlColumns at index 1..
  double dslope = 0.0;
  double target = 0.0;     // the tuning target the RF solver reads, MHz
  double tolerance = 0.0;  // and its tolerance, MHz
  double cellGap = 0.0;    // the gap the outline used, cm
  int stemRingRun = 0;
  double ezero = 0.0;  // EZERO as the run starts, V/m
};

// The working value of a column of the current cell.
inline double WorkingValue(int column) {
  return DtlCellTable.WorkingCopy(CellTuningState.ProblemIndex, column);
}

// A linear cell model: f = f0 + dfdD (D - D0) + dfdg (g - g0), with D the
// tank diameter and g the gap length (cm); the tuning rate is the slope of
// the varied dimension as the hook reports it (one fifth of df/dx).
struct LinearCell {
  double f0 = 352.2, d0 = 52.0, g0 = 2.0;
  double dfdD = -13.0, dfdg = 9.0;
  double stemShift = 0.0;
  ScriptedRun operator()() const {
    ScriptedRun r;
    r.freq = f0 + dfdD * (WorkingValue(kDtlDiameter) - d0) + dfdg * (WorkingValue(kDtlGapLength) - g0);
    const int code = static_cast<int>(std::trunc(WorkingValue(kDtlStart)));
    r.tuningRate = (code == 4 ? dfdg : dfdD) / 5.0;
    r.stemShift = stemShift;
    return r;
  }
};

inline std::function<ScriptedRun()> ChainScript;
inline std::vector<ScriptedCall> ChainCalls;

// A script that reports the runs in order, the last one again once the list
// is used up.
inline std::function<ScriptedRun()> RunSequence(std::vector<ScriptedRun> runs) {
  return [runs = std::move(runs), next = std::size_t{0}]() mutable {
    const ScriptedRun& r = runs[std::min(next, runs.size() - 1)];
    ++next;
    return r;
  };
}

inline void ScriptedChain(const std::string& meshInputName) {
  ScriptedCall call;
  call.meshInputName = meshInputName;
  call.segFileName = DtlProblem.SegFileName;
  call.problem = CellTuningState.ProblemIndex;
  call.runNumber = CellTuningState.RunNumber;
  call.working.push_back(0.0);
  for (int c = 1; c <= kDtlColumns; ++c) call.working.push_back(WorkingValue(c));
  call.dslope = ProblemVariables.DSLOPE;
  call.target = TuningTarget.TargetFrequency;
  call.tolerance = TuningTarget.FrequencyTolerance;
  call.cellGap = CellTuningState.CellGap;
  call.stemRingRun = CellTuningState.StemRingRun;
  call.ezero = ProblemVariables.EZERO;
  ChainCalls.push_back(call);

  const ScriptedRun r = ChainScript ? ChainScript() : ScriptedRun{ProblemVariables.FREQ};
  ProblemVariables.FREQ = r.freq;
  if (r.ezero != 0.0) ProblemVariables.EZERO = r.ezero;
  ProblemVariables.EZEROT = ProblemVariables.EZERO * 0.8;
  CellTuningState.TuningRate = r.tuningRate;
  StemFrequencyShift = r.stemShift;
  RunState.RfStageEnabled = r.rfEnabled;
  ResonanceOutcome.Converged = r.converged;
  ResonanceOutcome.FinishedAfterCycle = r.finishedAfterCycle;
  // The solution file the chain leaves beside the input: <root>.T35.
  const std::string solution = meshInputName.substr(0, meshInputName.rfind('.')) + ".T35";
  WriteText(solution, "solution\n");
  StageFileNames.SolutionFilePath = std::filesystem::absolute(solution).string();
  NoteSolutionFileMade(solution);
  // The length tolerance the mesh stage leaves (its smallest interval x 1e-8),
  // which the stem ring's volume rule reads.
  WorkingValues.AbscissaTolerance = 0.2 * 1e-8;
}

// The tuning program in process with the scripted chain: the control file
// written under its name, the program run with the arguments; returns the
// exit code.
class ScriptedChainTest : public DtlTest {
 protected:
  void SetUp() override {
    DtlTest::SetUp();
    ChainScript = nullptr;
    ChainCalls.clear();
    DtlRunChain = &ScriptedChain;
  }
  void TearDown() override {
    DtlRunChain = &RunWholeChain;
    ChainScript = nullptr;
    DtlTest::TearDown();
  }

  // The settings file of the run (QZ.INI in the current directory).
  void WriteSettings(const std::string& text) { WriteText(dir.Path() / "QZ.INI", text); }

  int RunProgram(const std::string& controlText, const std::string& name = "tank.DTL") {
    WriteText(dir.Path() / name, controlText);
    platform::SetProgramArguments(std::vector<std::string>{"DTLoscen", name});
    // The run's end gives up its directory, as the end of its process would.
    int code = -1;
    try {
      RunDtlOscen();
    } catch (const platform::ProgramExit& exit) {
      code = exit.code;
    }
    ReleaseOutputDirectory();
    return code;
  }
};

}  // namespace qz::testing
