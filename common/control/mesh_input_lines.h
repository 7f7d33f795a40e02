// Lines shared by the mesh-generator inputs the main programs write: a
// setting with its comment at a given column, the field-normalisation lines
// and the surface-resistance lines of the REG group.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qz {

// The most points (KMAX x LMAX) of a logical mesh that a problem may ask of
// the mesh generator; its counts and its block store give out beyond.
inline constexpr double kMaxLogicalMeshPoints = 1e7;

// The point count of a refusal is exact below this; a count at or above it
// (the planners' interval counts saturate there) is given as "more than" it.
inline constexpr double kMeshPointCountShown = 1e15;

// The three lines that refuse a problem whose logical mesh of `points` points
// (mesh spacing `spacing` cm, from the setting `setting`: MESH_SIZE of a
// control file, DX of a mesh-generator input) exceeds kMaxLogicalMeshPoints;
// the box text is the first two joined by a blank, then two blanks and the third.
std::vector<std::string> MeshTooLargeLines(std::string_view problem, double spacing, double points,
                                           std::string_view setting = "MESH_SIZE");
std::string MeshTooLargeBoxText(const std::vector<std::string>& lines);

// Column of the comments of the REG group's lines.
inline constexpr int kMeshInputCommentColumn = 34;

// The text with a comment starting at the column (1-based), or two blanks
// after the text when the text reaches that far; the text is never cut.
std::string WithComment(std::string_view text, std::string_view comment, int column);

// "NORM=" with EZEROT or EZERO, by NORM of the problem variables.
void AppendNormalizationLines(std::vector<std::string>& lines);

// "IRTYPE=" with the values of its surface-resistance method (0..3). Any
// other method gives the bare "IRTYPE=" line when otherMethodLine is set,
// else no line.
void AppendSurfaceResistanceLines(std::vector<std::string>& lines, bool otherMethodLine);

}  // namespace qz
