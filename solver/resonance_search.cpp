/*
 * Drives the iteration on k^2 and decides when it may stop. ResonanceSearch resets the shared
 * state, lets Cycles run and then cleans up. Each cycle solves the field through
 * ResonanceHooks.SolveTrial, has NextTrialK2 choose the next trial, and tests the slope, step and
 * residual found in ProblemVariables. ErrorNumber is checked after both calls, since an error ends
 * the search without an ending line. When tuning, the tolerances widen with the distance from the
 * target frequency, and each cycle adds a row to the run log if that is open.
 */
#include "solver/resonance_search.h"

#include <algorithm>
#include <cmath>

#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/text/fortran_format.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "common/control/tuning_interface.h"
#include "common/files/units.h"
#include "platform/platform.h"
#include "solver/block_store.h"
#include "solver/root_finder.h"
#include "solver/scan_table.h"
#include "solver/solver_data.h"

namespace qz {

namespace {

void Listing(std::string_view line) {
  if (UnitOpen(kListingUnit)) WriteUnitLine(kListingUnit, line);
}

std::string Rule() { return "      " + std::string(64, '-'); }

// The ending of a search that stopped without an error, in the listing and
// the status line.
void Ending(const std::string& text) {
  Listing(Rule());
  Listing("      " + text);
  PollUserEvents(text);
}

void Warning155() {
  const std::string maxcy = IntegerTextTrimmed(ProblemVariables.MAXCY);
  RaiseWarning(155,
               {"Even though MAXCY = " + maxcy + ", this problem will stop after this iteration because it",
                "contains multiple fixed-potential points.  Frequency iteration requires just a",
                "single drive point."},
               "Even though MAXCY = " + maxcy + ", this problem will stop " +
                   "after this iteration because it contains multiple fixed-potentia l" +
                   "points.  Frequency iteration requires just a single drive point.");
}

// The cycles; true after one of the three endings, false on an error.
bool Cycles(int& trialCount) {
  ProblemVariablesData& pv = ProblemVariables;
  for (;;) {
    ++pv.ICYCLE;
    platform::StatusBar(1, "Cycle number " + IntegerTextTrimmed(pv.ICYCLE));
    PollUserEvents(" ");
    ResonanceHooks.SolveTrial();
    if (Messages.ErrorNumber > 0) return false;
    // Taken before NextTrialK2 moves on to another trial, so it stays the frequency at which the
    // field in memory was solved.
    ResonanceOutcome.SolvedFrequency = pv.FREQ;
    if (pv.NSPL > 1 && pv.MAXCY > 1) {
      Warning155();
      // With MAXCY at 1 the limit test below ends the search in this cycle, unless it has
      // converged, and the warning cannot come up a second time.
      pv.MAXCY = 1;
    }
    NextTrialK2(trialCount);
    if (Messages.ErrorNumber > 0) return false;

    const double s = std::fabs(pv.DSLOPE + 1.0);
    const double r = std::fabs(pv.DKSQ / pv.XKSQ);
    const double freqerr = std::fabs(pv.FREQ - TuningTarget.TargetFrequency);
    ConvergenceBand band{pv.EPSIK, 0.02};
    if (RunState.TuningMode == 1) {
      band = ConvergenceBandFor(freqerr, TuningTarget.FrequencyTolerance, pv.EPSIK, pv.METHOD, trialCount);
      if (UnitOpen(kRunLogUnit))
        WriteUnitLine(kRunLogUnit, CycleTableRow(pv.ICYCLE, pv.FREQ, freqerr, band.Epsik, pv.RESIK, band.Dstoler,
                                                 pv.DSLOPE, pv.METHOD));
    }
    // A next trial that repeats the one just solved, where D is 0, is the
    // root itself.
    const bool exactRoot = RootFinderState.RepeatsCurrent != 0 && RootFinderState.DriveValue == 0.0;
    // The residual must be within the band in all three alternatives, which then trade a looser
    // slope for a smaller relative step r. With EPSIK = 1e-4 and both DSTOLER values at 0.02, a
    // slope error s of 0.03 fails the first, but passes the second (limit 0.04) if r is below
    // 1e-5. The second and third use DSTOLER and EPSIK as given, not the widened band.
    const bool converged =
        exactRoot || (pv.RESIK < band.Epsik && ((s < band.Dstoler && r < band.Epsik) ||
                                                (s < 2.0 * pv.DSTOLER && r < 0.1 * pv.EPSIK) ||
                                                (s < 4.0 * pv.DSTOLER && r < 0.01 * pv.EPSIK)));
    const std::string cycle = IntegerTextTrimmed(pv.ICYCLE);
    if (converged) {
      ResonanceOutcome.Converged = 1;
      Ending("Solution converged at the start of cycle " + cycle + ".");
      FormatReals({RfSolverState.StartFrequency, pv.FREQ}, 1, 8);
      const std::string initial = "      Initial frequency =" + Trimmed(FormattedValues.Slot[1]);
      const std::string final = "Final frequency =" + Trimmed(FormattedValues.Slot[2]);
      std::string line = Fixed(initial, std::max<std::size_t>(70, initial.size() + final.size()));
      // The final frequency ends in column 70: a text of 30 characters starts at offset 40. If
      // both texts together exceed 70 characters, it follows the initial one directly, so neither
      // is overwritten.
      const std::size_t start = std::max<std::size_t>(70, initial.size() + final.size()) - final.size();
      line.replace(start, final.size(), final);
      Listing(TrimRight(line));
      PollUserEvents(TrimRight(line.substr(6)));
      return true;
    }
    // A next trial that repeats the one just solved would give the same
    // answer again: the search has nothing more to learn.
    if (pv.ICYCLE >= pv.MAXCY || RootFinderState.RepeatsCurrent != 0) {
      Ending("Solution terminated at the maximum number of iterations.");
      return true;
    }
    // Tested last, so a request made during a cycle that converges or uses up MAXCY gives that
    // ending instead, and FinishedAfterCycle stays 0.
    if (RunState.FinishRequested != 0) {
      ResonanceOutcome.FinishedAfterCycle = pv.ICYCLE;
      Ending("Solution terminated after cycle " + cycle + " at user request.");
      return true;
    }
  }
}

}  // namespace

// The tests run from the largest error down, so the first match is the widest band that applies.
// For tolerance 0.01, freqerr 0.5 and epsik 1e-5, 0.5 is not above 1 but is above 0.1, which gives
// 20 * 1e-5 = 0.0002 and 0.2. An error of exactly 2 tolerances already gets the strict band. The
// std::min limits cap the widening when epsik is large.
ConvergenceBand ConvergenceBandFor(double freqerr, double tolerance, double epsik, int method, int trialCount) {
  if (method > 3 || trialCount <= 2) return {epsik, 0.02};
  if (freqerr > 1000.0 * tolerance) return {std::min(2000.0 * epsik, 0.2), 0.8};
  if (freqerr > 100.0 * tolerance) return {std::min(200.0 * epsik, 0.02), 0.4};
  if (freqerr > 10.0 * tolerance) return {std::min(20.0 * epsik, 0.002), 0.2};
  if (freqerr > 2.0 * tolerance) return {std::min(4.0 * epsik, 0.0004), 0.1};
  return {epsik, 0.02};
}

std::string CycleTableRow(int cycle, double freq, double freqerr, double epsik, double resik, double dstoler,
                          double dslope, int method) {
  // The fields take 3 + 12 + 10 + 10 + 10 + 4 + 4 + 10 + 6 = 69 columns. The heading written by
  // ResonanceSearch is a fixed text, so a changed width has to be matched there.
  std::string row;
  fortran::AppendI(row, cycle, 3);
  fortran::AppendF(row, freq, 12, 5);
  fortran::AppendF(row, freqerr, 10, 5);
  fortran::AppendE(row, epsik, 10, 1, 0, 1);
  fortran::AppendE(row, resik, 10, 1, 0, 1);
  row += "  +-";
  fortran::AppendF(row, dstoler, 4, 2);
  fortran::AppendF(row, dslope, 10, 5);
  fortran::AppendI(row, method, 6);
  return row;
}

void ResonanceSearch(int& trialCount) {
  ProblemVariablesData& pv = ProblemVariables;
  pv.ICYCLE = 0;
  // Cleared before the cycles start, so a Finish left over from an earlier search does not end
  // this one after its first cycle.
  RunState.FinishRequested = 0;
  RunState.EscapeArmed = 1;
  ResonanceOutcome.Converged = 0;
  ResonanceOutcome.FinishedAfterCycle = 0;
  ResonanceOutcome.SolvedFrequency = 0.0;
  if (RunState.TuningMode == 1 && UnitOpen(kRunLogUnit))
    WriteUnitLine(kRunLogUnit, "Cycle   FREQ      FREQERR    EPSIK     RESIK   DSTOLER  DSLOPE   Method");

  const bool ended = Cycles(trialCount);
  // Every way out disarms the stop key and ends a started scan table once.
  RunState.EscapeArmed = 0;
  EndScanTable();
  // After an error SolutionTime keeps its old value and no elapsed time is listed; RunRfSolver
  // closes the scratch file in that case.
  if (!ended) return;
  CloseScratchFile();
  // The time counts from the start of the stage, so it includes the set-up work before the search.
  RfSolverState.SolutionTime = StageClock() - RfSolverState.StageStartTime;
  Listing("      Elapsed time  =" + fortran::F(RfSolverState.SolutionTime, 8, 2) + " sec");
}

}  // namespace qz
