// The post-processor stage of the chain: its listing and header, its own
// input (the segment file), the field segment list, the surface resistance,
// the material check, the results, the solution records and the tuning
// program's hook.
#pragma once

namespace qz {

// ErrorNumber 0 or the first error met on return; SolutionRecordsPending is
// 0 once the stage reached its tail.
void RunPostProcessor();

}  // namespace qz
