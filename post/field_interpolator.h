// The field interpolator of the post-processor: the field at any point of the
// solved mesh. The caller puts the point into PointFields and calls
// InterpolateFields with a start-point hint; the interpolator locates the
// point, collects up to 19 mesh points of the same material around it, finds
// symmetry and boundary lines through them and has the local least-squares
// fit evaluate the solution and its field there.
#pragma once

#include "common/run/indexed.h"

namespace qz {

// The interpolator's shared record: X, Y are the input (cm, mesh
// coordinates; in r-z problems X is along the axis and Y the radius), the
// rest its results. RF results: H (the solution value), Ez/Ex along x,
// Er/Ey along y, each with a second component that is always 0. Static
// results: V and E along x and y (electrostatic), A and B along x and y
// (magnetostatic).
struct PointFieldsData {
  double X = 0.0;
  double Y = 0.0;
  int FieldsFound = 0;   // 1: located in non-void material and fitted
  int LocatedPoint = 0;  // the mesh point where location ended; 0 when it did not get there
  double H = 0.0, H2 = 0.0;
  double Ez = 0.0, Ez2 = 0.0;
  double Er = 0.0, Er2 = 0.0;
  double Ex = 0.0, Ex2 = 0.0;
  double Ey = 0.0, Ey2 = 0.0;
  double V = 0.0, EAlongX = 0.0, EAlongY = 0.0;
  double A = 0.0, BAlongX = 0.0, BAlongY = 0.0;
};
inline PointFieldsData PointFields;

// Kinds of problem the interpolator serves.
enum class FieldProblemKind { Rf, Electrostatic, Magnetostatic };
FieldProblemKind CurrentFieldProblemKind();

// Fills PointFields for its (X, Y); hint is a mesh point near the point (a
// value below 1, beyond the mesh or at a point outside all regions counts as
// none); it is only read.
void InterpolateFields(const int& hint);

// How many of the six triangles around the point have the material; 0 when
// the point lies outside all regions.
void CountMaterialTriangles(int point, int& count, int material);

// The six neighbours counter-clockwise from the right (I+1, above(I),
// above(I)-1, I-1, below(I)-1, below(I)) and how many of them are valid.
void SixNeighbours(int point, int& count, IndexedArray<int, 1, 6>& list);

// Selection sort of keys(1..n) ascending, list following; among equal keys
// the later one is taken first.
void SortByDistance(IndexedArray<double, 1, 18>& keys, IndexedArray<int, 1, 18>& list, int n);

}  // namespace qz
