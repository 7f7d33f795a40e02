/*
 * Defines the shared tuning records and the rules applied around them. Tries are bracketed about
 * the target, carried values are traced back to their source, and BETA or LENGTH is turned into
 * beta-lambda. The tracing reads earlier problems, so their outcomes must already be recorded.
 */
#include "dtl/cell_tuning_state.h"

#include <algorithm>
#include <cmath>

namespace qz {

void TryBracket::Add(double value, double deviation) {
  if (known && deviation != 0.0) {
    (deviation < 0.0 ? below : above) = value;
    return;
  }
  // The nearest earlier try across the target wins: after 10 (-2) and 12 (-1), a try of 15 (+3)
  // first gives 10 to 15, then 12 to 15. A deviation of 0 makes no pair.
  for (const auto& [v, d] : tries) {
    if (!(d * deviation < 0.0)) continue;
    const double other = d < 0.0 ? below : above;
    if (known && std::fabs(v - value) >= std::fabs(other - value)) continue;
    known = true;
    (d < 0.0 ? below : above) = v;
    (deviation < 0.0 ? below : above) = value;
  }
  tries.emplace_back(value, deviation);
}

CellTuningStateData CellTuningState;
DtlProblemData DtlProblem;

bool OutcomeAccepted(CellOutcome outcome) {
  return outcome == CellOutcome::Accepted || outcome == CellOutcome::DoneBefore;
}

int UnacceptedOrigin(int i, int c) {
  // If 5 and 4 both carry the column, 4 was done before and 3 failed, the answer is 3; an accepted
  // 4 would give 0.
  for (int j = i; j > 1 && DtlCellTable.ValueSources(j, c) != kMarkNone; --j) {
    const CellOutcome outcome = CellTuningState.Outcome(j - 1);
    if (!OutcomeAccepted(outcome)) return j - 1;
    if (outcome != CellOutcome::DoneBefore) break;
  }
  return 0;
}

double CarriedValue(const DtlProblemColumnArray<double>& table, int i, int c, bool previousAccepted) {
  const double v = table(i - 1, c);
  return c == kDtlStart && previousAccepted ? std::fabs(v) : v;
}

bool CarriesGapWithRatio(const DtlProblemColumnArray<double>& table, int i) {
  const DtlCellTableData& t = DtlCellTable;
  if (i < 2 || t.ValueSources(i, kDtlGOverBetaLambda) == kMarkNone || t.ValueSources(i, kDtlGapLength) != kMarkNone ||
      t.PairResolution(i, kDtlGapLength) > 0.0)
    return false;
  return !RatioTaken(table(i, kDtlGOverBetaLambda));
}

double SetUpBetaLambda(double clight, double frequency, double phase, double beta, double length) {
  if (beta > 0.0) return clight * std::min(beta, 1.0) / (frequency * 1e6);
  // Inverse of CellLength: 5 cm at 360 degrees gives 2.5 cm, so the phase must not be 0.
  if (length > 0.0) return length * 180.0 / phase;
  return 0.0;
}

double CellLength(double betaLambda, double phase) { return betaLambda * phase / 180.0; }

bool RatioTaken(double ratio) { return ratio > 0.0 && ratio <= 1.0; }

const VariedDimension* VariedDimensionOf(int varyCode) {
  // Taken by reference, as the returned pointer must outlive the loop.
  for (const VariedDimension& d : kVariedDimensions)
    if (d.code == varyCode) return &d;
  return nullptr;
}

}  // namespace qz
