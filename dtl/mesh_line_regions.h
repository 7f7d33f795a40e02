// The mesh spacing of the current drift-tube cell, its drive point and, in a
// graded mesh, the line regions: bands of the logical mesh with a given number
// of intervals, fine around the drift-tube nose and coarser towards the
// middle of the gap, the axis, the middle of the drift tube and the tank wall.
// Region boundaries close to an outline corner move onto it, so that mesh
// lines pass through the corners.
#pragma once

#include <cstdint>

#include "common/run/indexed.h"

namespace qz {

inline constexpr int kDtlLineRegions = 9;  // boundaries 1..9 after the start at 0

struct DtlMeshLinesData {
  // Sizes by size code 1..4: dx, c dx, c^2 dx, c^3 dx (c the X increment);
  // the same for Y with dy = dx / sqrt 2 and the Y increment.
  IndexedArray<double, 1, 4> XSize{};
  IndexedArray<double, 1, 4> YSize{};
  double XIncrement = 0.0;
  double YIncrement = 0.0;
  // Boundaries 0..9 (cm; unset = the shared sentinel) and their logical
  // columns and rows; element 0 is the start at 0 (column and row 0 here,
  // written as 1).
  IndexedArray<double, 0, kDtlLineRegions> XREG{};
  IndexedArray<double, 0, kDtlLineRegions> YREG{};
  IndexedArray<int, 0, kDtlLineRegions> KREG{};
  IndexedArray<int, 0, kDtlLineRegions> LREG{};
  int KMAX = 0;  // one more than the column of z = L2
  int LMAX = 0;  // one more than the row of r = Rt
  // A radius on the drift-tube face below which the X regions keep the mesh
  // fine; a Y boundary may stand 3 dy above it.
  double FaceBand = 0.0;
  double FaceTop = 0.0;  // the face's upper end, Rd - a2

  double DX() const { return XSize(1); }
  double DY() const { return YSize(1); }
  bool XGraded() const { return XIncrement > 1.0; }
  bool YGraded() const { return YIncrement > 1.0; }
};
extern DtlMeshLinesData DtlMeshLines;

// The X regions before they become boundaries: start, end, size code and
// interval count of regions 1..Count, sorted by start.
struct XLineRegionPlan {
  IndexedArray<double, 1, kDtlLineRegions> Start{}, End{};
  IndexedArray<int, 1, kDtlLineRegions> SizeCode{};
  IndexedArray<std::int64_t, 1, kDtlLineRegions> Intervals{};
  int Count = 0;
};

// Chooses the spacing, the drive point (XDRI, YDRI) and the line regions of
// the outline BuildHalfCellOutline left. geometryError is 1 when the mesh
// spacing is not positive (MESH_SIZE 0 or less and no inner nose radius to
// take it from), or when the logical mesh would hold more than
// kMaxLogicalMeshPoints points (the interval counts are summed in 64 bits):
// the fault is then in the run log and an error box.
void SetMeshLineRegions(int& geometryError);

void PlanXLineRegions(XLineRegionPlan& plan);
// Stores the Y regions and returns LMAX as counted in 64 bits.
std::int64_t PlanYLineRegions();

}  // namespace qz
