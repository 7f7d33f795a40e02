// Small numeric routines shared by the stages: signed triangle areas and an
// angle cotangent on the mesh, the volume a triangle sweeps about the axis,
// the in-place inversion of a small dense matrix, a sort of three parallel
// arrays, swaps, the lookup of a boundary point and a linear least-squares fit.
// Lengths are in cm; arrays are indexed from 1.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/run/indexed.h"

namespace qz {

// Signed area: positive when the points run counter-clockwise.
inline double TriangleArea(double x1, double y1, double x2, double y2, double x3, double y3) {
  return 0.5 * ((x3 - x2) * y1 + (x1 - x3) * y2 + (x2 - x1) * y3);
}

// Area of the points i, i+1, j (the reversed form: i, j, i+1).
inline double NeighbourTriangleArea(const IndexedVector<double>& x, const IndexedVector<double>& y, int i, int j) {
  return TriangleArea(x(i), y(i), x(i + 1), y(i + 1), x(j), y(j));
}
inline double NeighbourTriangleAreaReversed(const IndexedVector<double>& x, const IndexedVector<double>& y, int i,
                                            int j) {
  return TriangleArea(x(i), y(i), x(j), y(j), x(i + 1), y(i + 1));
}

// Cotangent of the angle at point i of the triangle i, j, k of area a.
inline double AngleCotangent(const IndexedVector<double>& x, const IndexedVector<double>& y, int i, int j, int k,
                             double a) {
  return ((x(j) - x(i)) * (x(k) - x(i)) + (y(j) - y(i)) * (y(k) - y(i))) / (a + a);
}

// Volume between the lines y = m1 x + b1 (inner) and y = m2 x + b2 (outer)
// turned about the x axis over [xa, xb].
double RevolvedBandVolume(double xa, double xb, double m1, double b1, double m2, double b2);

// Volume of the ring the triangle sweeps turning about the x axis (y >= 0).
double RevolutionVolume(double x1, double y1, double x2, double y2, double x3, double y3);

// Gauss-Jordan inversion with full pivoting of the n by n matrix a, stored
// column by column (a[(j-1)*n + (i-1)] is A(i,j)), in place. The determinant
// is 0 for a singular matrix, which is then left partly transformed.
void InvertMatrix(std::span<double> a, int n, double& determinant);

// Selection sort ascending by key; the two other arrays follow their keys.
// Among equal keys the last one is taken first (the sort is not stable).
void SortThreeArrays(std::span<double> keys, std::span<double> second, std::span<double> third, int n);

inline void SwapNames(std::string& a, std::string& b) { a.swap(b); }
inline void SwapIntegers(int& a, int& b) { std::swap(a, b); }
inline void SwapReals(double& a, double& b) { std::swap(a, b); }

// The first boundary segment, from firstSegment to NSEG, whose first
// (selector 1) or last (selector 2) point lies within the point-match
// tolerances of (x, y); 0 when none does.
void FindBoundaryPoint(int& found, double x, double y, int firstSegment, int selector);

// Linear least-squares fit of m coefficients over n points: basis(point,
// values) fills values[0..m-1] with the basis values and returns the point's
// value. False when the normal equations are singular.
bool LeastSquaresFit(int n, int m, const std::function<double(int, std::span<double>)>& basis,
                     std::vector<double>& coefficients);

// Where a line region crosses an arc of an axis-parallel ellipse: of the two
// roots centre - h and centre + h, the one on the segment. That is the root
// inside the segment's band (low + band .. high - band) when the other lies
// beyond it, otherwise the one nearer the segment's start (the lower on a tie).
double ArcRoot(double centre, double h, double low, double high, double start, double band);

}  // namespace qz
