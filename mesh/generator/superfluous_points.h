// Physical positions of the nodes of a traced boundary segment: the inner
// nodes of a straight segment evenly spaced along it (and reassigned to
// points already placed on their nodes), those of a curve on the positions
// the tracer computed, repeated points dropped, and the first turn of a
// straight path checked for a degenerate or turned-over triangle. Also the
// small point routines that the path finder and the line regions share.
#pragma once

namespace qz {

// Works on the current segment, region list positions
// SegmentStartIndex..RegionListCount, as SegmentGeometry and NT describe it;
// selector is the column of xpnt, ypnt of the chain kept (0 traced forward,
// 1 backward). RegionListCount receives the segment's last position.
// Warning 145; error 363.
void RemoveSuperfluousPoints(int selector);

// The first global boundary point on node (k, l) gives x, y.
void AssignedNodeCoordinates(const int& k, const int& l, double& x, double& y);

// Aligns (k, l, x, y) with the current region's input points 1..RegionPointTotal-1:
// the column and X of each at the same X, the row and Y of each at the
// same Y (the last match wins), then the position of the first on the node.
void SnapToSegmentEnds(int& k, int& l, double& x, double& y);

// Drops the points first+1..last of the region list that repeat the point
// before them (same node, or the same place within NodeTolerance); the
// points after them move down. last receives the new last position.
void RemoveRepeatedPoints(int first, int& last);

}  // namespace qz
