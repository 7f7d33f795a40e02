// Trellan's summary on standard output: the frequency of the solved mode and
// the figures of merit, and the listings that the stages leave beside the
// input.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qz {

// The listing of a stage beside the input: OUTTRE.TXT (stages 1 and 2),
// OUTOSC.TXT (3), the post-processor's <root>.QZO (4 and after).
std::string StageListing(const std::string& input, int stage);

// One resonance search of the run (MHz): where it started, the trial whose
// field it handed back, the frequency it found from that field, its cycles,
// and whether its convergence test was met.
struct SearchRecord {
  double Start = 0.0;
  double Solved = 0.0;
  double Found = 0.0;
  int Cycles = 0;
  bool Converged = false;
};

// The search the chain has just run.
SearchRecord LastSearch();

// True for a search that met its test at its first trial: it took the slope
// of D as -1 without measuring it, which a mode and a false stop alike pass.
bool EndedAtFirstTrial(const SearchRecord& search);

// True when the field solved lies so near the frequency found (a relative
// k^2 step below a hundredth of EPSIK, the solver's own tightest test, and
// never looser than at the default EPSIK) that the difference is
// negligible: a first trial that close is a mode.
bool NegligibleStep(const SearchRecord& search);

// True for a search that ended where a mode may be: one that did not
// converge, a first-trial end with a negligible step, or an end of several
// cycles on a last step within the default EPSIK at most.
bool Settled(const SearchRecord& search);

// The searches of a run: the first, then, while the last is not settled,
// one more from the frequency it found
// (searchFrom runs it, from that start in MHz), at most 4 more; the first
// one first.
std::vector<SearchRecord> SearchUntilSettled(const SearchRecord& first,
                                             const std::function<SearchRecord(double start)>& searchFrom);

// What the searches say of the frequency found, in lines: nothing for one
// settled search of several cycles; for a first-trial end or an unsettled
// one, a mode (a negligible
// last first-trial step, or the frequency found again in several cycles,
// within the default EPSIK at most), no mode (another frequency found),
// not confirmed (the last search did not converge) or may not be a mode (a
// last search that did not settle).
std::string SearchVerdict(const std::vector<SearchRecord>& searches);

// The frequency of the solved mode, what the searches of the run say of it
// (a start at a mode; searches again from a first-trial end), where the
// field of the figures was solved when that is not negligibly far from it,
// then either the figures of merit with their units and a note on the part
// of the cavity they cover, or, when the segment file cannot carry them,
// the line that says what they need; then the name of the post-processor's
// listing. The last search is the one whose files and figures these are.
// True when the figures were printed.
bool PrintSummary(const std::string& input, const std::vector<SearchRecord>& searches);

}  // namespace qz
