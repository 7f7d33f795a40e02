// The closed logical paths of every region: each boundary segment traced on
// the logical triangular mesh (or taken over from an earlier region that
// shares it), its nodes placed, the region written to the boundary-point
// file.
#pragma once

namespace qz {

// Every region of the input as a closed chain of nodes: the overlap
// pre-pass, the default drive point, the segment end table, the listing.
// Errors 322, 324, 325, 329, 360 and those of the routines it calls.
void FindLogicalPaths();

// Traces the segment that SegmentGeometry and NT describe from the start
// node (K1, L1) to the end node (K2, L2) of PathSearchState: the path
// kk, ll (1..n) and, for arcs and hyperbolas, the positions of its inner
// nodes in xpnt, ypnt of the direction (0 forward, 1 backward). failed is
// 1 when the path got trapped (its marks then cleared). Errors 306, 328,
// 361, 362, 366.
void LogicalPath(int direction, int& n, int& failed);

}  // namespace qz
