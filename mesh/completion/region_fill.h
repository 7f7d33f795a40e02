// One region laid on the logical mesh: its boundary walked from listed point
// to listed point along rows, columns and diagonals, the nodes placed and
// marked, the boundary list extended, a closed region's triangles filled and
// an open source region's value loaded onto its nodes.
#pragma once

#include <cstdint>

namespace qz {

// Lays region r from the pointCount points of the set-up arrays.
void LayRegion(int r, int pointCount);

// Appends a node to irowbound (NPBOUND + 1), growing the list when full.
void AppendBoundaryNode(std::int32_t node);

}  // namespace qz
