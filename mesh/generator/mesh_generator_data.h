// Run-wide data of the mesh generator's first half: the stage driver's
// scalars and flags, its length tolerances, and the array groups it sizes
// once per problem (fixed points and region work, per-region input values,
// boundary lists, logical mesh marks). The arrays are allocated on first use
// and allocated anew only when a later problem needs more room.
#pragma once

#include <cstdint>

#include "common/run/indexed.h"
#include "common/problem/problem_constants.h"

namespace qz {

// The problem box: the extents of region 1 widened by BoxMargin (cm).
struct ProblemBoxData {
  double Xmin = 0.0;
  double Xmax = 0.0;
  double Ymin = 0.0;
  double Ymax = 0.0;
};

struct MeshGeneratorStateData {
  // Problem extents (cm), from the outline of region 1.
  double XMIN = 0.0;
  double XMAX = 0.0;
  double YMIN = 0.0;
  double YMAX = 0.0;
  ProblemBoxData ProblemBox;

  // Angles of the boundary readers.
  double HalfPi = 0.0;
  double ThreeHalfPi = 0.0;
  double TwoPi = 0.0;
  double FiveHalfPi = 0.0;
  double ThreePi = 0.0;

  // Length tolerances (cm), from MeshScale = the smallest line-region interval.
  double MeshScale = 0.0;
  double WideTolerance = 0.0;
  double SnapTolerance = 0.0;
  double PointTolerance = 1e-10;
  double NodeTolerance = 0.0;
  double AssignedMatchTolerance = 0.0;
  double BoxMargin = 0.0;
  double CrossingTolerance = 0.0;

  // Flags of the boundary-point files and the passes.
  int Tape37InUse = 0;
  int ExtraRegionFlag = 0;  // region 1 duplicated after the line regions
  int LineCrossingMode = 0;
  int LineRegionMode = 0;
  int DrivePointMode = 0;
  int GeometryErrorFlag = 0;  // a fault of the geometry (a point off the box or with no node, an
                              // inconsistent arc or hyperbola, overlapping triangles)
  int FirstRegionDone = 0;
  int SpecialPotentialGiven = 0;
  int InternalIronTableUsed = 0;
  int EndOfInputFlag = 0;
  // The stage's error concerns its input, which it could not open (a fault
  // of the input), not a file it writes (error 239 both).
  int InputNotOpened = 0;

  // Counters.
  int RegionCount = 0;
  int MtGroupCount = 0;
  int NewEntryCount = 0;
  int UserTableCount = 0;
  int RegionPointCount = 0;
  int RegionPointTotal = 0;
  int FixedPointCount = 0;
  int BoundaryPointCount = 0;
  int InputPointCount = 0;  // BoundaryPointCount when the path finder starts
  int LineCrossingCount = 0;
  int OverlapPointCount = 0;
  int SegmentStartIndex = 0;
  int AssignLookAhead = 0;
  int RegionListCount = 1;
  int RegionFirstSegment = 1;
  int ReservedPointCount = 0;  // entries of kreserve, lreserve
};
extern MeshGeneratorStateData MeshGeneratorState;

// Every boundary point of every region in input order, and the current
// region's points (1..maxinput).
struct FixedPointListData {
  IndexedVector<double> x0i, y0i, xi, yi, aaai, bbbi;
  IndexedVector<std::int32_t> kki, lli, nti, iregno, indxg;
  IndexedVector<double> xz2s, yz2s, x2s, y2s, a2s, b2s;
  IndexedVector<std::int32_t> nts, k2s, l2s;
};
extern FixedPointListData FixedPointList;

// The REG values of each region (1..RegionCapacity).
struct RegionInputArraysData {
  IndexedVector<double> curi, deni;
  IndexedMatrix<double> sinedrvi;  // (1..2, region)
  IndexedVector<std::int32_t> mati, itrii, iboundi;
};
extern RegionInputArraysData RegionInputArrays;

// The region boundary list, the traced path, the global boundary-point list
// and the segment end points.
struct BoundaryListsData {
  IndexedVector<std::int32_t> kr, lr, kk, ll;  // 1..mxlog
  IndexedVector<double> xr, yr;
  IndexedVector<std::int32_t> kg, lg;          // 1..2 mxlog
  IndexedVector<double> xg, yg;
  IndexedVector<double> xpnt[2], ypnt[2];      // xpnt[direction](1..mxlog), direction 0 forward, 1 backward
  IndexedVector<std::int32_t> k1, l1, k2, l2;  // 1..SegmentCapacity
};
extern BoundaryListsData BoundaryLists;

// Per mesh point (1..ITOT), beside the shared MeshPointArrays.
struct LogicalMeshPointsData {
  IndexedVector<double> xxa, yya;        // positions of boundary points placed on mesh points
  IndexedVector<std::int8_t> inmesh;     // 1: the point has a position
  IndexedVector<std::int8_t> treg;       // 1: the point lies on a traced path
};
extern LogicalMeshPointsData LogicalMeshPoints;

// The mesh completion's copies of the driver's settings.
struct MeshCompletionSettingsData {
  int MODT36 = 0;
  int IPDIAG = 0;
};
extern MeshCompletionSettingsData MeshCompletionSettings;

// Allocated sizes of the shared arrays of the solver chain.
struct ArraySizeBlockData {
  int SegmentsAllocated = 0;        // nbends
  int BoundaryPointsAllocated = 0;  // irowbound
  int RegionsAllocated = -1;        // mat, den (0..n)
};
extern ArraySizeBlockData ArraySizeBlock;

}  // namespace qz
