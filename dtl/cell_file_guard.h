// The files a drift-tube cell writes, checked against the control file
// before its first run.
#pragma once

namespace qz {

// True, with the run-log block and the error box, when a file the current
// cell would write is the control file: the mesh-generator input, segment
// file, listing, solution file and (when VOLTRINDATA is on) transit-time
// file of its runs, of its stem-ring runs and of its perturbed-gap run, the
// stages' listings and scratch file, the solution registry and the
// rewritten control file.
bool CellWouldWriteControlFile();

}  // namespace qz
