// Trellan: the solver chain run in one go on one mesh-generator input, and
// the summary of its results.
#pragma once

namespace qz {

// The program's names, the flags of its one-go run, its hooks and the texts
// it hands to the stop menu; reads and writes nothing.
void StartTrellan();

// Trellan: the chain on the mesh-generator input named on the command line
// (as typed, else with ".QT" or ".QB" added when it has no extension), or,
// when none is named or the named one does not exist, on the one the
// stage's input resolution finds. Its files go beside the input. Prints the
// summary of the results and ends the process: 0, 1 for a fault in the
// input, 2 when a stage failed or the resonance search did not converge, 70
// when no input was chosen.
[[noreturn]] void RunTrellan();

}  // namespace qz
