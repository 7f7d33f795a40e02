// Point classes of the completed mesh: which materials surround each point
// (ngo), whether its value is solved for, held on a boundary or prescribed
// (ktmp2 0, 4, 5), the class counts, and irlax, the points ordered by class
// with the drive point last.
#pragma once

#include <array>

namespace qz {

inline constexpr int kFreePoint = 0;
inline constexpr int kBoundaryPoint = 4;
inline constexpr int kSpecialPoint = 5;

// Regions of the six triangles round node i of row l: its upper triangle,
// then counter-clockwise round the point to its lower one.
std::array<int, 6> TriangleRegionsAround(int i, int l);

// Every triangle round the node lies in a region with a material; false
// for nodes of the guard ring.
bool SurroundedByMaterial(int i);

// Classifies and orders the points, counts NAIR, NINTER, NFE, NBND, NSPL,
// NPINP; warning 154 (and the RF stage disabled) for each fixed-value point
// outside every region.
void ClassifyPoints();

}  // namespace qz
