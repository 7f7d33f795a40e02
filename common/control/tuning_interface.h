// What a tuning program hands the stages of the chain before each run: the
// counts of the mesh-generator input it wrote (in place of a pre-scan), the
// extents of its outline, the frequency the RF solver converges to, the
// setup parameters the solution file carries, and the hooks the stages call
// back.
#pragma once

#include <string>

#include "common/run/indexed.h"

namespace qz {

// Counts of the mesh-generator input, set by the tuning program.
struct TuningInputCountsData {
  int XLineRegionCount = 0;  // 8 in this system
  int YLineRegionCount = 0;  // 8
  int RegNamelistCount = 0;  // 2
  int PoNamelistCount = 0;   // PO groups of the cell's input
};
inline TuningInputCountsData TuningInputCounts;

// Minimum and maximum X and Y of the outline written, in the input's length
// unit (in tuning mode in place of the mesh generator's first pass).
struct GeometryExtentsData {
  double Xmin = 0.0;
  double Xmax = 0.0;
  double Ymin = 0.0;
  double Ymax = 0.0;
};
inline GeometryExtentsData GeometryExtents;

// The target frequency and the tolerance (MHz) of the RF solver's
// convergence in tuning mode.
struct TuningTargetData {
  double TargetFrequency = 0.0;
  double FrequencyTolerance = 0.0;
};
inline TuningTargetData TuningTarget;

// What the RF solver hands back about its last resonance search: 1 when the
// convergence test was met, 0 when it stopped at MAXCY, at the user's Finish
// or on an error; the cycle after which the user's Finish ended it (0: it did
// not). A Finish is the user's acceptance of the last trial. The field handed
// back is that of the last trial solved, at SolvedFrequency (MHz); FREQ is
// the next trial the root finder chose from it.
struct ResonanceOutcomeData {
  int Converged = 0;
  int FinishedAfterCycle = 0;
  double SolvedFrequency = 0.0;
};
inline ResonanceOutcomeData ResonanceOutcome;

inline constexpr int kSetupParameterNameLength = 20;

// The cell parameters the solution file carries (1..INFODATA), sized by the
// tuning program.
struct SetupParametersData {
  IndexedVector<double> tpvalue;
  IndexedVector<std::string> tpname;  // 20 characters each
};
inline SetupParametersData SetupParameters;

// Hooks the tuning program supplies: the mesh completion calls
// WriteSegmentFile once the boundary segments are known, the post-processor
// calls SumFrequencyShifts last. Null when no tuning program has set them.
inline void (*WriteSegmentFile)() = nullptr;
inline void (*SumFrequencyShifts)() = nullptr;

}  // namespace qz
