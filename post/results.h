// The results step of the post-processor: field normalisation, stored
// energy, the shared factors, the segment, stem and summary steps, the
// shunt-impedance data of the ion-linac file and the coupling-slot table.
#pragma once

namespace qz {

// The results of a run that must not reach it from an earlier problem: Q,
// shunt impedances, stem results and the outer-wall range.
void ResetRunResults();

// ErrorNumber > 0 on return: the results are incomplete (error 627, or an
// error of the normalisation or of an earlier step of the stage).
void WriteResults();

}  // namespace qz
