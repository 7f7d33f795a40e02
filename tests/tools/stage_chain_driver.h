// The one-go chain driver of Trellan under the names the tests use; the
// stage-chain tool starts it as DTLoscen runs a cell.
#pragma once

#include "trellan/chain_driver.h"

namespace qz::testing {

using qz::MeshInputSummary;
using qz::PrepareCell;
using qz::RunCell;
using qz::SummarizeMeshInput;

// The names and flags of the drift-tube-linac program, and the stages.
inline void StartTuningProgram() { StartOneGoRun("DTLoscen", "DTLOSCEN", 26); }

}  // namespace qz::testing
