// The resonance search of the RF solver stage: cycle by cycle the field is
// solved at the trial k^2 and the root finder picks the next one, until the
// convergence test (loosened while the frequency is far from the tuning
// target) is met, MAXCY cycles are used or the user chose Finish.
#pragma once

#include <string>

namespace qz {

// The effective tolerances of the convergence test: E' for the relative
// k^2 change and RESIK, T' for |DSLOPE + 1|.
struct ConvergenceBand {
  double Epsik = 0.0;
  double Dstoler = 0.0;
};
// The band of a frequency error FREQERR against the target tolerance; the
// bands apply only while METHOD <= 3 and more than two trials were made.
ConvergenceBand ConvergenceBandFor(double freqerr, double tolerance, double epsik, int method, int trialCount);

// The run-log row of one cycle.
std::string CycleTableRow(int cycle, double freq, double freqerr, double epsik, double resik, double dstoler,
                          double dslope, int method);

// Runs the search from the first trial (XKSQ, FREQ set and the coefficients
// built for them), trialCount 0. Returns with ErrorNumber > 0 when a solve or
// the root finder failed; ResonanceOutcome.Converged tells whether the test
// was met.
void ResonanceSearch(int& trialCount);

}  // namespace qz
