// The closed outline of one half cell of a drift-tube linac in the (z, r)
// plane: from the middle of the gap (z = 0) to the middle of the drift tube
// (z = L/2), from the axis to the tank wall. Boundary points joined by
// straight lines and circular arcs, the dimensions of the drift-tube nose,
// face and corner derived on the way, and the corner points the stage hooks
// look for in the mesh.
#pragma once

#include "common/run/indexed.h"

namespace qz {

inline constexpr int kMaxOutlinePoints = 100;
inline constexpr int kOutlineLine = 0;  // a straight line from the previous point
inline constexpr int kOutlineArc = 2;   // a circular arc from the previous point

// Derived dimensions of the current cell, cm (the face angle in radians).
struct HalfCellDimensionsData {
  double phi = 0.0;  // face angle
  double Rd = 0.0;   // drift-tube outer radius
  double hg = 0.0;   // half gap: axial position of the nose tip
  double ro = 0.0;   // outer nose radius of the outline (the inner one at a face angle of 0 or less)
  double f = 0.0;    // flat length of the outline (0 at a face angle of 0 or less)
  double L2 = 0.0;   // half cell length
  double Rt = 0.0;   // tank radius
  double a1 = 0.0;   // Rc sin phi
  double a2 = 0.0;   // radial extent of the corner arc
  double y1 = 0.0;   // radius where the straight face meets the outer nose arc
  double h = 0.0;    // radial height of the straight face
  double z1 = 0.0;   // axial position of the lower end of the face
  double z2 = 0.0;   // axial extent of the face
  double z3 = 0.0;   // axial extent of the corner arc
  double zz = 0.0;   // length of the drift tube's outer cylinder inside the half cell
};
extern HalfCellDimensionsData HalfCellDimensions;

// Points 1..Count; the last one is the closing point (0, 0). For an arc,
// X and Y are the end point relative to the centre (X0, Y0).
struct OutlinePointListData {
  IndexedArray<double, 1, kMaxOutlinePoints> X{}, Y{}, X0{}, Y0{};
  IndexedArray<int, 1, kMaxOutlinePoints> Kind{};
  int Count = 0;

  double AbsoluteX(int k) const { return Kind(k) == kOutlineArc ? X0(k) + X(k) : X(k); }
  double AbsoluteY(int k) const { return Kind(k) == kOutlineArc ? Y0(k) + Y(k) : Y(k); }
};
extern OutlinePointListData OutlinePointList;

struct OutlinePoint {
  double x = 0.0;
  double y = 0.0;
};

// Corner points of the outline, absolute, cm.
struct OutlineReferencePointsData {
  OutlinePoint TankWallStart;     // (0, Rt)
  OutlinePoint TankWallEnd;       // (L2, Rt)
  OutlinePoint CylinderEnd;       // middle-plane end of the outer cylinder (the stem ring's foot)
  OutlinePoint CylinderNoseEnd;   // (z1 + z2 + z3, Rd)
  OutlinePoint FaceUpperEnd;      // end of the corner arc (the cylinder's end without one)
  OutlinePoint BoreLineStart;     // where the line along the bore starts
  OutlinePoint BoreEnd;           // (L2, rb)
};
extern OutlineReferencePointsData OutlineReferencePoints;

// Builds the outline of the current problem's working row (and CellGap,
// StemRingRun of CellTuningState). geometryError is 0, or 1 after a cell
// that cannot be built: the fault is then in the run log and an error box.
// A face angle of 0 or less draws the nose with OUTER_NOSE_RADIUS equal to
// INNER_NOSE_RADIUS and FLAT_LENGTH 0, leaving the working row as it is (the
// run log says so when that differs from the row), so that the rewritten
// control file keeps the values the file gave. Sets NREG to 1.
void BuildHalfCellOutline(int& geometryError);

// True when the working row (with CellGap, StemRingRun) gives an outline
// without a geometry fault; reports nothing and changes no outline.
bool HalfCellOutlineFits();

}  // namespace qz
