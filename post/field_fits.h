// Local least-squares fits of the field interpolator: a short series of basis
// functions fitted to the solution values of the neighbourhood around a
// point, chosen to suit symmetry and boundary lines and the axis of r-z
// problems, and evaluated with its derivatives at the point.
#pragma once

#include <string>

#include "common/run/indexed.h"

namespace qz {

inline constexpr int kMaxFitPoints = 19;
inline constexpr int kMaxFitTerms = 12;

// The neighbourhood the interpolator collects before each fit.
struct FitNeighbourhoodData {
  int n = 0;  // listed points, 1..19; entry 1 is the center
  IndexedArray<int, 1, kMaxFitPoints> point{};
  IndexedArray<double, 1, kMaxFitPoints> x{}, y{};
  // Per listed point: its six neighbours and how many of them are valid.
  IndexedArray<IndexedArray<int, 1, 6>, 1, kMaxFitPoints> neighbours{};
  IndexedArray<int, 1, kMaxFitPoints> validNeighbours{};
  int nx = 0, ny = 0;  // distinct x and y values (closer than 0.1 spacing count as one)
  // Lines through the neighbourhood: a flag, the position (unset -1e99 when
  // none was found; it stays set when the flag is withdrawn), the mesh column
  // or row, and for fixed lines the value the points carry.
  int fixedXLine = 0;
  double xF = -1e99, fixedXValue = 0.0;
  int edgeXLine = 0;
  double xE = -1e99;
  int xLineColumn = 0;
  int fixedYLine = 0;
  double yF = -1e99, fixedYValue = 0.0;
  int edgeYLine = 0;
  double yE = -1e99;
  int yLineRow = 0;
  double F = 0.0;  // RF: reps(m) / XK0
  // Static sources.
  int sourceFlag = 0;  // some listed point carries a source density
  IndexedArray<double, 1, kMaxFitPoints> S{};
  int pointInSource = 0;
  double pointSourceValue = 0.0;
};
inline FitNeighbourhoodData FitNeighbourhood;

// Work data of the fits. a, saved and the two residual statistics belong to
// one interpolation; LargestCoefficient and LastTermRatio keep the values of
// the last fit that succeeded. Warning194Shown lives for the whole run.
struct FieldFitData {
  IndexedArray<double, 1, kMaxFitTerms> a{};
  IndexedArray<double, 1, kMaxFitTerms> saved{};
  double LargestCoefficient = 0.0;
  double LastTermRatio = 0.0;
  double RelativeResidualSum = 0.0;
  double RelativeResidualVariance = 0.0;
  // Subtracted from every point value (a fixed line's value in static fits).
  double ValueOffset = 0.0;
  int Order = 0;     // N of the last fit
  std::string Form;  // the form chosen last: "R1".."R12", "P1".."P9", "E1".."E3", "M1".."M3"
  int Warning194Shown = 0;
};
inline FieldFitData FieldFit;

// Basis values phi(1..N) and their x and y derivatives at a point.
struct BasisValues {
  IndexedArray<double, 1, kMaxFitTerms> phi{}, dx{}, dy{};
};
using BasisFunction = void (*)(double x, double y, BasisValues& out);

// Least-squares fit of N basis functions to the neighbourhood's values,
// with its statistics; warning 194 and all-zero coefficients when the normal
// matrix is singular.
void LocalLeastSquaresFit(int N, BasisFunction basis, double& determinant);

// Fits and evaluates at (X, Y) of PointFields.
void FitRfRz();
void FitXy();
void FitElectricRz();
void FitMagneticRz();

// Powers u^0..u^n and v^0..v^n of the harmonic bases' variables.
struct BasisPowersData {
  double u = 0.0, v = 0.0;
  IndexedArray<double, 0, 12> up{}, vp{};
};
inline BasisPowersData BasisPowers;
void PowersOfU(int n);
void PowersOfV(int n);

}  // namespace qz
