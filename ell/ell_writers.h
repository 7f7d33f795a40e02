// The two files of a problem: the mesh-generator input <root>.QB (title
// lines, one REG group, one PO group per outline point) and the
// post-processor settings <root>.SEG (keywords, the CellData table of the
// drawn cells and the FieldSegments list of the cavity wall).
#pragma once

#include <string>
#include <string_view>

#include "common/control/mesh_input_lines.h"

namespace qz {

inline constexpr int kMeshInputUnit = 20;
inline constexpr int kSegFileUnit = 21;

// Writes the lines of EllProblem.MeshInputName for the current problem to
// kMeshInputUnit, which the caller has opened (and closes). Limits the
// problem's BETATABLE to 0..2 in the working table.
void WriteBrevetInputFile();

// Writes the lines of EllProblem.SegFileName for the current problem to
// kSegFileUnit, which the caller has opened (and closes); sets CLENGTH and
// DPHI. Runs after WriteBrevetInputFile, whose limit of BETATABLE it reads.
void WriteSegSettingsFile();

}  // namespace qz
