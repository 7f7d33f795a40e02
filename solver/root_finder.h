// The resonance root finder: after each trial solution it evaluates the
// drive-point function D(k^2), keeps the history of the search sorted with
// slope and curvature estimates, a bracket and up to three best points, and
// chooses the next trial k^2 by numbered rules that steer to the zero of D
// with slope -1 and away from the slope +1 ("zero-frequency") roots. It
// explains each step in the listing and the status lines.
#pragma once

#include <string>

#include "common/run/indexed.h"

namespace qz {

// The history of a search, 1..MAXCY+1: k^2 and D in the order of
// evaluation, the same sorted by k^2 with slope and curvature estimates.
// cdel and cerg belong to the complex solver, which is never run.
struct RootFinderHistoryData {
  IndexedVector<double> xk, d1, xks, d1s, pd1s, pd2s, cdel, cerg;
  int Size = 0;  // the size recorded at the last allocation
};
extern RootFinderHistoryData RootFinderHistory;

// Grows the history to at least size elements (never shrinks it) and sets
// every element to zero. False when the allocation failed (error 504 is the
// caller's).
bool AllocateRootFinderHistory(int size);

struct BestPoint {
  double x = 0.0;  // k^2
  double d = 0.0;  // D
  double p = 0.0;  // D'
  int j = 0;       // first history index with this D
};

// What the root finder keeps from one call to the next within a search; it
// starts from zero at the first call of every search.
struct RootFinderStateData {
  int GuardCount = 0;  // MAXCY + 1
  int DriveUpper = 0;
  int DriveLower = 0;
  int CurrentIndex = 0;
  double BracketLow = 0.0;
  int BracketLowIndex = 0;
  double BracketHigh = 0.0;
  int BracketHighIndex = 0;
  IndexedArray<BestPoint, 1, 3> BestPoints{};
  int BestCount = 0;
  int BestIndex = 0;
  int WindowLowIndex = 0;
  int WindowHighIndex = 0;
  int PickIndex = 0;
  int RestartPending = 0;
  int FallbackCount = 0;
  int NearPlusOneCount = 0;
  double StepPercent = 0.0;
  int RestrictPercent = 0;
  int RulePointA = -1;
  int RulePointB = -1;
  double DriveValue = 0.0;
  int UseUpperRoot = 0;
  int SearchTrials = 0;     // every trial of this search, restarts included
  int RepeatsCurrent = 0;   // 1 when the next trial is the k^2 just solved
  std::string RootName;     // "lower" or "upper" of rule 2
  // Work lines 1 and 3 of the values handed back last.
  std::string WorkLine1;
  std::string WorkLine3;
};
extern RootFinderStateData RootFinderState;

// The calls of the search that need a mesh: the trial solution, the
// evaluation of D at the drive point and the update of the coefficients for
// a new k^2. Tests put functions of k^2 in their place.
struct ResonanceHooksData {
  void (*SolveTrial)();
  void (*EvaluateDrive)(double& d);
  void (*UpdateCoefficients)();
};
ResonanceHooksData DefaultResonanceHooks();
extern ResonanceHooksData ResonanceHooks;

// One step of the search: D at the current XKSQ is recorded, the next trial
// chosen (METHOD, XKSQ, DKSQ, XK0, FREQ, DSLOPE, RESIK) and the coefficients
// updated for it. trialCount is 0 before the first call of a search; a
// restart sets it back to 1 (and ICYCLE to 1). Error 514 when the search
// runs out of trials, 516 when D or the next k^2 is not a finite number.
void NextTrialK2(int& trialCount);

}  // namespace qz
