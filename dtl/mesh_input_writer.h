// The mesh-generator input of one run of the current cell (<prefix><seq>.QT):
// the title lines with the run's status title last, one REG group with the
// problem's constants, mesh spacing and line regions, each line commented,
// and one PO group per outline point.
#pragma once

#include <string>

namespace qz {

inline constexpr int kDtlMeshInputUnit = 22;

// The status title of the run, by the vary code: what is being adjusted and
// its value, the gap change of a perturbed-gap run, or that the cell is not
// tuned. Empty when the title stays as it was.
std::string RunStatusTitle();

// Writes DtlProblem.MeshInputName from the outline and line regions of the
// current cell. Sets the last title line to the status title and logs the
// titles (all in the first run, afterwards the status title); sets the
// tuning-mode PO count and the geometry extents the mesh generator takes.
// False when the file could not be written: the run log and an error box
// name it, and the problem cannot go on.
bool WriteMeshInputFile();

}  // namespace qz
