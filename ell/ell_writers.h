// The two files of a problem: the mesh-generator input <root>.QB (title
// lines, one REG group, one PO group per outline point) and the
// post-processor settings <root>.SEG (keywords, the CellData table of the
// drawn cells and the FieldSegments list of the cavity wall).
#pragma once

#include <string>
#include <string_view>

namespace qz {

inline constexpr int kMeshInputUnit = 20;
inline constexpr int kSegFileUnit = 21;

// The text with a comment starting at the column (1-based), or two blanks
// after the text when the text reaches that far; the text is never cut.
std::string WithComment(std::string_view text, std::string_view comment, int column);

// Writes EllProblem.MeshInputName for the current problem. Limits the
// problem's BETATABLE to 0..2 in the working table. False when the file
// could not be created or written.
bool WriteBrevetInputFile();

// Writes EllProblem.SegFileName for the current problem and sets CLENGTH and
// DPHI. False when the file could not be created or written.
bool WriteSegSettingsFile();

}  // namespace qz
