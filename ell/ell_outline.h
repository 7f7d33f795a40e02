// The outline of the modelled half of a multi-cell elliptical cavity: the
// cells from the middle plane (Z = 0) to the cavity's end and the end beam
// tube, in the Z-R half plane (cm). Each half-cell runs from an iris to the
// equator: iris flat, iris ellipse arc, wall line at the wall angle, dome
// ellipse arc, equator flat; the wall line is tangent to both ellipses.
#pragma once

#include "common/run/indexed.h"

namespace qz {

inline constexpr int kEllBoundaryCapacity = 100;

// Kinds of a boundary point.
inline constexpr int kEllLinePoint = 0;  // straight line to (X, Y), absolute
inline constexpr int kEllArcPoint = 2;   // elliptic arc to (X, Y), relative to the centre (X0, Y0)

struct EllBoundaryPoint {
  int Kind = kEllLinePoint;
  double X = 0.0;
  double Y = 0.0;
  double X0 = 0.0;     // arc centre
  double Y0 = 0.0;
  double A = 0.0;      // arc semi-axis along Z
  double AOVRB = 0.0;  // arc ratio A/B
};

// The outline points 1..EllBoundaryCount - 1 and, after them, the cleared
// entry that closes the outline at (0, 0).
struct EllBoundaryPointsData {
  IndexedArray<EllBoundaryPoint, 1, kEllBoundaryCapacity> Point;
  int EllBoundaryCount = 0;  // outline points + 1
};

extern EllBoundaryPointsData EllBoundaryPoints;

// Mesh spacings: 1..4 h, r h, r^2 h, r^3 h; 5..8 the same over sqrt 2;
// 9 the ratio r = INCREMENT.
struct MeshSpacingTableData {
  IndexedArray<double, 1, 9> Spacing{};
  double H() const { return Spacing(1); }
  double Increment() const { return Spacing(9); }
  double D1() const { return Spacing(5); }  // h / sqrt 2
  double D2() const { return Spacing(6); }  // r h / sqrt 2
  double D3() const { return Spacing(7); }  // r^2 h / sqrt 2
};

extern MeshSpacingTableData MeshSpacingTable;

// What the line regions and the two writers read of the outline.
struct EllOutlineData {
  double HalfCellLength = 0.0;  // Lh = LENGTH / 2
  double EquatorRadius = 0.0;   // Req = DIAMETER / 2
  double OutlineZMin = 0.0;
  double OutlineZMax = 0.0;  // Z of the last outline point
  int CellsDrawn = 0;        // (NumberOfCells + 1) / 2
};

extern EllOutlineData EllOutline;

// Builds the outline of the current problem (EllProblem.CurrentProblem) from
// its working-table row: the mesh spacings, the outline points, the drive
// point XDRI, YDRI and the boundary conditions of the problem variables, and
// FullCellFlag from the parity of NumberOfCells. geometryError is 0, or 1
// when a check failed (the error box has then been shown).
void BuildEllipticalCell(int& geometryError);

}  // namespace qz
