// Logical coordinates of physical points: the placement of a boundary point
// on a node (K, L) of the logical mesh by a local search over neighbouring
// nodes, the candidate lists it and the path tracer build, the tracer's
// choice of the next node, the small geometric routines of the path finder
// and the report of an overflow of its internal arrays.
//
// Node index I = L * IMAX + K + 1; its neighbours, by position: 0 the node,
// 1 below left, 2 below right, 3 left, 4 right, 5 above left, 6 above right.
#pragma once

#include <array>
#include <cassert>
#include <string>

namespace qz {

// The nodes that IsAssignedNeighbour offers, 1..Count.
struct CandidateListData {
  int Count = 0;
  std::array<int, 7> Node{};
  int& operator()(int j) {
    assert(j >= 1 && j <= 7);
    return Node[static_cast<std::size_t>(j - 1)];
  }
};

struct LogicalPlacementData {
  int NodeUnderTest = 0;  // node whose neighbourhood IsAssignedNeighbour lists
  CandidateListData CandidateList;
  // |dX|, |dY| of the last move of SnapToAssignedPoint (0 when it found nothing).
  double SnapDistanceX = 0.0;
  double SnapDistanceY = 0.0;
};
extern LogicalPlacementData LogicalPlacement;

// The path tracer's search area: the tracer fills it, ChooseBestPoint reads
// and updates it. Positions are logical (u = K + (L mod 2)/2, v = L) for
// straight segments and arcs, cm for hyperbolas.
struct PathSearchStateData {
  int K1 = 0, L1 = 0;  // start node
  int K2 = 0, L2 = 0;  // end node
  int EndNode = 0;     // its index
  int StepK = 1;       // sign(K2 - K1), +1 for 0
  int StepL = 1;       // sign(L2 - L1), +1 for 0
  int CurrentK = 0, CurrentL = 0, CurrentNode = 0;
  double TargetX = 0.0, TargetY = 0.0;
  int BestNode = 0;
  double BestScore = 1e10;
  double BestX = 0.0, BestY = 0.0;
  int SecondNode = 0;
  double SecondScore = 1e10;
  double SecondX = 0.0, SecondY = 0.0;
  int ChosenNode = 0;
  double StartX = 0.0, StartY = 0.0;  // where the next target is placed from
  double FarX = 0.0, FarY = 0.0;      // hyperbola: the far point ahead
  double FarDistanceSq = 0.0;         // and its squared distance from the start position
};
extern PathSearchStateData PathSearchState;

// Places the physical point (x, y) (cm) on a node: k, l (-1 = not fixed)
// restrict it to that column or row and receive the node. The point may be
// moved onto an earlier one (x, y change). A point both of whose coordinates
// are fixed is left alone. Errors 344 (345, 346 while line-region crossings
// are inserted).
void AssignLogicalPoint(double& x, double& y, int& k, int& l);

// Builds CandidateList around NodeUnderTest for the point (x, y): the one
// neighbour (or the node) on whose recorded boundary point it lies, else the
// node itself and its neighbours on the mesh or on the current path that the
// fixed k or l allow. The path tracer passes coincidence = false: its
// target is no physical point, so only the neighbourhood is listed.
void IsAssignedNeighbour(const int& k, const int& l, const double& x, const double& y, bool coincidence = true);

// The path tracer's judgement of candidate j of CandidateList from path node
// n: J receives the candidate, reached 1 when it is the segment's end node.
void ChooseBestPoint(const int& n, const int& j, int& J, int& reached);

// Foot (xf, yf) of the perpendicular from (x0, y0) on the line through
// (xl, yl) with direction (dx, dy); (xl, yl) itself for a zero direction.
void ProjectOntoLine(double& xf, double& yf, const double& x0, const double& y0, const double& dx, const double& dy,
                     const double& xl, const double& yl);

// Nearest point (xf, yf) to (x0, y0) of the ellipse (xc + a cos t, yc + b sin t),
// by a secant search from the angle theta. theta receives the angle found,
// or exactly -1 on failure (xf, yf then unchanged).
void NearestEllipsePoint(double& theta, double& xf, double& yf, const double& x0, const double& y0, const double& a,
                         const double& b, const double& xc, const double& yc);

// Copies the traced path kk, ll (1..n, forwards or, with reverse != 0,
// backwards) into the region list SegmentStartIndex..RegionListCount.
// Error 329.
void CopyPathToRegion(const int& reverse, const int& n);

// Reports the overflow of an internal array (ErrorNumber 324..329, set by
// the caller).
void ReportInternalArrays();

// What was being done when the internal arrays of error 324..329 overflowed.
std::string OverflowActivity(int errorNumber);

// The first point of the global boundary-point list within SnapTolerance of
// (x, y) in both coordinates gives k, l, x, y; the distances moved go into
// LogicalPlacement (both 0, and nothing changes, when none is near).
void SnapToAssignedPoint(int& k, int& l, double& x, double& y);

// Appends a placed point to the global boundary-point list and records its
// position on its node. False after error 324 (the list is full).
bool AppendGlobalPoint(int k, int l, double x, double y);

}  // namespace qz
