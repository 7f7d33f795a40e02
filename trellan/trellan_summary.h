// Trellan's summary on standard output: the frequency of the solved mode and
// the figures of merit, and the listings that the stages leave beside the
// input.
#pragma once

#include <string>

namespace qz {

// The listing of a stage beside the input: OUTTRE.TXT (stages 1 and 2),
// OUTOSC.TXT (3), the post-processor's <root>.QZO (4 and after).
std::string StageListing(const std::string& input, int stage);

// The frequency of the solved mode, then either the figures of merit with
// their units and a note on the part of the cavity they cover, or, when the
// segment file cannot carry them, the line that says what they need; then
// the name of the post-processor's listing. True when the figures were
// printed.
bool PrintSummary(const std::string& input);

}  // namespace qz
