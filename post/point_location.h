// Point location in the logical triangular mesh: the mesh triangle that holds
// the interpolator's point (X, Y), or the mesh node it sits on, and the
// material there. Works on MeshPointArrays and RegionTable with the shared
// mesh indexing I = L*IMAX + K + 1 (guard ring at K = 0, KMAX+1 and L = 0,
// LMAX+1); keeps nothing between calls.
#pragma once

#include "common/run/indexed.h"

namespace qz {

// Mesh addressing of point I: its row, column, the point above and below it
// (the right-hand one of the two neighbours), from its own row's parity.
int MeshRow(int point);
int MeshColumn(int point);
int PointAbove(int point);
int PointBelow(int point);
// True for an index 1..ITOT.
bool InMesh(int point);
// The material of a region, 0 (void) for a region outside the region table.
int RegionMaterial(int region);

enum class LocationKind { None, Node, Triangle };

// The result of the last LocatePoint call.
struct PointLocationData {
  int EndPoint = 0;  // the mesh point where location ended
  int K = 0;
  int L = 0;
  int Status = 0;  // 0 found, 2 failed
  LocationKind Kind = LocationKind::None;
  // Triangle kind: its vertices, the one with the smallest sub-area last;
  // node kind: the node in Vertex(1).
  IndexedArray<int, 1, 3> Vertex{};
  // SubArea(j): the area of the triangle with the point in place of
  // Vertex(j) (cm^2, each at least 0).
  IndexedArray<double, 1, 3> SubArea{};
  int Material = 0;
  // Descent memory: the center before the last improvement and the one
  // before that (0 when none).
  int PreviousCenter = 0;
  int EarlierCenter = 0;
  // The smallest sub-area still counted as inside (negative, cm^2).
  double AreaTolerance = 0.0;
  // Cleared when the point is not on a node (read by the interpolator).
  int NodeValueSwitch = 0;
};
inline PointLocationData PointLocation;

// Locates PointFields' (X, Y). start is a copy of the caller's hint (may be
// set to 0 here); point, K, L and status are outputs; the rest of the result
// is in PointLocation. AreaTolerance must be set before the call.
void LocatePoint(int& start, int& point, int& K, int& L, int& status);

// Moves point to a mesh point near (X, Y); records the previous centers.
void DescendToNearestPoint(int& point);

// The start search without a usable hint: a climb up column 1 to the first
// row at or above Y (status 2 when it runs past the last point), then a scan
// along that row towards X.
void ClimbRowsForStart(int& point, int& status);
void ScanRowForStart(int& point);

}  // namespace qz
