/*
 * Computes the fields at PointFields.X, Y by least-squares fits of small polynomials to the nearby
 * mesh values in FitNeighbourhood, which must be filled first. Each problem type has a function
 * that picks a basis suited to the boundary lines close by, sets Origin and, where a fixed value
 * applies, ValueOffset, solves for the coefficients in FieldFit and turns them into field
 * components. That order matters, because PointValue and the basis functions read this state from
 * globals. For the same reason one point has to be finished before the next is started.
 */
#include "post/field_fits.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "common/run/errors.h"
#include "common/text/fortran_format.h"
#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/problem/numeric_helpers.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "post/field_interpolator.h"
#include "post/point_location.h"

namespace qz {

namespace {

// Rounding margin for the improvement test in RisingOrderFit: a variance that rises by no more
// than this does not stop the climb.
constexpr double kEpsilon = 2.220446049250313e-16;

// Origin of the basis variables u = x - x0, v = y - y0 of the current form.
struct BasisOriginData {
  double x0 = 0.0;
  double y0 = 0.0;
};
// Global because a basis function receives only x, y and its output. It must hold the same value
// during the fit and the evaluation after it, or the coefficients would be applied to shifted
// polynomials. In form P9 it is the evaluation point itself, so there the fitted value is just
// a(1) and the derivatives are a(2) and a(3).
BasisOriginData Origin;

// ---------------------------------------------------------------------------
// Warning 194: the normal matrix of a fit is singular.

void Warning194(int order) {
  Messages.WarningNumber = 194;
  const std::string x = Trimmed(FormatReal(PointFields.X, 0, 8));
  const std::string y = Trimmed(FormatReal(PointFields.Y, 0, 8));
  std::string text =
      "An error has occurred inverting a matrix in the field interpolator.  Zero determinant encountered trying to "
      "interpolate fields at point X,Y = " +
      x + "," + y +
      ".  This error can occur if there are too few mesh points available with different coordinates in both X and "
      "Y directions.  Be sure the mesh is fine enough in this part of the geometry.  A thin area with only one row of "
      "mesh triangles is often a problem.";
  // Each singular fit is reported in the listing, with the mesh column, row and coordinates of the
  // points used; the box only points to that file.
  if (UnitOpen(kListingUnit)) {
    WriteUnitLine(kListingUnit, "");
    WriteUnitLine(kListingUnit, "Warning" + fortran::I(194, 4));
    WriteUnitLine(kListingUnit, "An error has occurred inverting a matrix in the field interpolator.");
    WriteUnitLine(kListingUnit, "Zero determinant encountered trying to interpolate fields at point");
    WriteUnitLine(kListingUnit, "X,Y = " + x + "," + y + ".");
    WriteUnitLine(kListingUnit, "This error can occur if there are too few mesh points available with");
    WriteUnitLine(kListingUnit, "different coordinates in both X and Y directions.  Be sure the mesh is");
    WriteUnitLine(kListingUnit, "fine enough in this part of the geometry.  A thin area with only one");
    WriteUnitLine(kListingUnit,
                  "row of mesh triangles is often a problem.  Fit order is " + IntegerTextTrimmed(order) +
                      " using points:");
    WriteUnitLine(kListingUnit, "   N     K     L       X              Y");
    const FitNeighbourhoodData& nb = FitNeighbourhood;
    for (int i = 1; i <= nb.n; ++i) {
      std::string line;
      fortran::AppendI(line, i, 4);
      fortran::AppendI(line, MeshColumn(nb.point(i)), 6);
      fortran::AppendI(line, MeshRow(nb.point(i)), 6);
      fortran::AppendG(line, nb.x(i), 15, 6);
      fortran::AppendG(line, nb.y(i), 15, 6);
      WriteUnitLine(kListingUnit, line);
    }
    text += "  File " + Trimmed(UnitPath(kListingUnit)) + " contains more information and" +
            " any additional instances of this error.";
  } else {
    text += std::string("  No output file has been opened for writing additional details.") +
            "  Other points may be affected.";
  }
  if (!IsBlank(RunState.TuningProgramName))
    text += "  Program " + Trimmed(RunState.TuningProgramName) + " will continue.";
  text += " This warning will not appear again.";
  SetMessageText(text);
  // The flag is set before the show setting is tested, so a box suppressed by WarningShowFlags
  // also counts as shown.
  if (FieldFit.Warning194Shown == 0) {
    FieldFit.Warning194Shown = 1;
    if (Messages.WarningShowFlags(194) == 1) WarningBox(Messages.MessageText, 10 * RunSettings.MessageTime);
  }
}

// The value fitted at listed point i (with the static particular term).
double PointValue(int i) {
  // For RF r-z the mesh value is multiplied by r, and FitRfRz divides by r again at the end.
  // ValueOffset is taken off so that a basis that vanishes on a line can fit a nonzero fixed
  // value: with 100 on the line, a mesh value of 103 is fitted as 3, and the caller adds the 100
  // back.
  const FitNeighbourhoodData& nb = FitNeighbourhood;
  double w = MeshPointArrays.avector(nb.point(i));
  const FieldProblemKind kind = CurrentFieldProblemKind();
  const bool rz = ProblemVariables.ICYLIN == 1;
  if (kind == FieldProblemKind::Rf && rz) w *= nb.y(i);
  w -= FieldFit.ValueOffset;
  // The source terms are quadratic in the distance from the evaluation point, so they and their
  // gradients are zero there and the fitted derivatives need no correction. In x-y, (du^2 + dv^2)
  // / 4 has a Laplacian of 1; S = 8 at a distance of 1 adds 2.
  if (kind != FieldProblemKind::Rf && nb.sourceFlag != 0) {
    const double du = nb.x(i) - PointFields.X;
    const double dv = nb.y(i) - PointFields.Y;
    if (!rz)
      w += 0.25 * nb.S(i) * (du * du + dv * dv);
    else if (kind == FieldProblemKind::Electrostatic)
      w += nb.S(i) * (0.125 * dv * dv + 0.25 * du * du);
    else
      w += 0.25 * nb.x(i) * nb.S(i) * (du * du + dv * dv);
  }
  return w;
}

// The fitted function and its derivatives at (X, Y).
struct FittedValue {
  double f = 0.0, fx = 0.0, fy = 0.0;
};

FittedValue Evaluate(BasisFunction basis, int N) {
  BasisValues bv;
  // The derivatives come from the analytic dx and dy of each term, not from differences. N must
  // not exceed the number of terms the basis sets, since entries beyond it are not written.
  basis(PointFields.X, PointFields.Y, bv);
  FittedValue out;
  for (int k = 1; k <= N; ++k) {
    out.f += FieldFit.a(k) * bv.phi(k);
    out.fx += FieldFit.a(k) * bv.dx(k);
    out.fy += FieldFit.a(k) * bv.dy(k);
  }
  return out;
}

// Rising order: from N0 by step up to Nmax while the fit improves and its
// last term still counts; the order that fitted best is kept.
int RisingOrderFit(int N0, int step, int Nmax, BasisFunction basis) {
  // Variance steers the climb, because it charges for added terms, and the residual sum decides at
  // the end. With 8 points, form E1 can go through the orders 3, 5, 7 and 8; the last step is cut
  // short by Nmax.
  FieldFitData& fit = FieldFit;
  int N = N0;
  double determinant = 0.0;
  LocalLeastSquaresFit(N, basis, determinant);
  double S0 = fit.RelativeResidualSum;
  double V0 = fit.RelativeResidualVariance;
  // Starting at 1.0 lets the first pass depend only on the last-term ratio and the limit, as there
  // is no earlier fit to compare with.
  double improvement = 1.0;
  double previousDeterminant = 1.0;
  int previousN = N;
  for (;;) {
    if (improvement < -kEpsilon || fit.LastTermRatio <= RunSettings.CUTOFFTERM || N >= Nmax) break;
    fit.saved = fit.a;
    S0 = fit.RelativeResidualSum;
    V0 = fit.RelativeResidualVariance;
    previousN = N;
    // Never more terms than the limit (which is at most the point count).
    N = std::min(N + step, Nmax);
    LocalLeastSquaresFit(N, basis, determinant);
    improvement = V0 - fit.RelativeResidualVariance;
    // A determinant that collapses, say from 1e-3 to 1e-40, marks the larger matrix as useless.
    // Doubling a positive S0 makes the test after the loop see the new order as worse, so the
    // previous coefficients come back. A determinant of zero takes the same way.
    if (std::fabs(determinant) < 1e-34 * std::fabs(previousDeterminant)) {
      fit.RelativeResidualSum = 2.0 * S0;
      break;
    }
    previousDeterminant = determinant;
  }
  // The residual sum is compared, not the variance: an order whose variance rose while its sum
  // still fell is kept. If the loop ended before any raise, N equals previousN and there is
  // nothing to restore.
  if (S0 < fit.RelativeResidualSum && N > previousN) {
    N = previousN;
    fit.a = fit.saved;
    fit.RelativeResidualSum = S0;
    fit.RelativeResidualVariance = V0;
  }
  fit.Order = N;
  return N;
}

// ---------------------------------------------------------------------------
// Bases of the RF r-z fits (r = y).

void BasisR1(double x, double y, BasisValues& b) {
  // Only x is shifted; r stays the true radius, so that each term vanishes on the axis. Even
  // powers of u give a zero slope across the edge line x = x0.
  const double u = x - Origin.x0, r = y;
  b.phi(1) = r * r, b.dx(1) = 0.0, b.dy(1) = 2.0 * r;
  b.phi(2) = r * r * u * u, b.dx(2) = 2.0 * r * r * u, b.dy(2) = 2.0 * r * u * u;
  b.phi(3) = r * r * r, b.dx(3) = 0.0, b.dy(3) = 3.0 * r * r;
}
void BasisR2(double x, double y, BasisValues& b) {
  // The common factor u makes the fit zero on the fixed line x = x0, in addition to the axis.
  const double u = x - Origin.x0, r = y;
  b.phi(1) = r * r * u, b.dx(1) = r * r, b.dy(1) = 2.0 * r * u;
  b.phi(2) = r * r * r * u, b.dx(2) = r * r * r, b.dy(2) = 3.0 * r * r * u;
}
void BasisR3(double x, double y, BasisValues& b) {
  const double u = x - Origin.x0, r = y;
  b.phi(1) = r * r, b.dx(1) = 0.0, b.dy(1) = 2.0 * r;
  b.phi(2) = r * r * u, b.dx(2) = r * r, b.dy(2) = 2.0 * r * u;
  b.phi(3) = r * r * r, b.dx(3) = 0.0, b.dy(3) = 3.0 * r * r;
  b.phi(4) = r * r * u * u, b.dx(4) = 2.0 * r * r * u, b.dy(4) = 2.0 * r * u * u;
}
void BasisR4(double x, double y, BasisValues& b) {
  // With only even powers of u and v, the normal derivative is zero on both edge lines.
  const double u = x - Origin.x0, v = y - Origin.y0;
  b.phi(1) = 1.0, b.dx(1) = 0.0, b.dy(1) = 0.0;
  b.phi(2) = u * u, b.dx(2) = 2.0 * u, b.dy(2) = 0.0;
  b.phi(3) = v * v, b.dx(3) = 0.0, b.dy(3) = 2.0 * v;
  b.phi(4) = u * u * v * v, b.dx(4) = 2.0 * u * v * v, b.dy(4) = 2.0 * u * u * v;
}
void BasisR5(double x, double y, BasisValues& b) {
  const double u = x - Origin.x0, v = y - Origin.y0;
  b.phi(1) = u * v, b.dx(1) = v, b.dy(1) = u;
  b.phi(2) = u * v * v, b.dx(2) = v * v, b.dy(2) = 2.0 * u * v;
}
void BasisR6(double x, double y, BasisValues& b) {
  // The factor u gives zero on the fixed line, and the lack of a first power of v gives zero slope
  // across the edge line y = y0.
  const double u = x - Origin.x0, v = y - Origin.y0;
  b.phi(1) = u, b.dx(1) = 1.0, b.dy(1) = 0.0;
  b.phi(2) = u * v * v, b.dx(2) = v * v, b.dy(2) = 2.0 * u * v;
  b.phi(3) = u * v * v * v, b.dx(3) = v * v * v, b.dy(3) = 3.0 * u * v * v;
}
void BasisR7(double x, double y, BasisValues& b) {
  const double u = x - Origin.x0, v = y - Origin.y0;
  b.phi(1) = v, b.dx(1) = 0.0, b.dy(1) = 1.0;
  b.phi(2) = v * v, b.dx(2) = 0.0, b.dy(2) = 2.0 * v;
  b.phi(3) = v * v * v, b.dx(3) = 0.0, b.dy(3) = 3.0 * v * v;
  b.phi(4) = v * u * u, b.dx(4) = 2.0 * u * v, b.dy(4) = u * u;
  b.phi(5) = u * u * v * v, b.dx(5) = 2.0 * u * v * v, b.dy(5) = 2.0 * u * u * v;
}
void BasisR8(double x, double y, BasisValues& b) {
  const double u = x - Origin.x0, v = y - Origin.y0;
  b.phi(1) = 1.0, b.dx(1) = 0.0, b.dy(1) = 0.0;
  b.phi(2) = u, b.dx(2) = 1.0, b.dy(2) = 0.0;
  b.phi(3) = u * u, b.dx(3) = 2.0 * u, b.dy(3) = 0.0;
  b.phi(4) = v * v, b.dx(4) = 0.0, b.dy(4) = 2.0 * v;
  b.phi(5) = u * v * v, b.dx(5) = v * v, b.dy(5) = 2.0 * u * v;
  b.phi(6) = u * u * v * v, b.dx(6) = 2.0 * u * v * v, b.dy(6) = 2.0 * u * u * v;
}
void BasisR9(double x, double y, BasisValues& b) {
  const double u = x - Origin.x0, r = y;
  b.phi(1) = r, b.dx(1) = 0.0, b.dy(1) = 1.0;
  b.phi(2) = r * r, b.dx(2) = 0.0, b.dy(2) = 2.0 * r;
  b.phi(3) = r * r * r, b.dx(3) = 0.0, b.dy(3) = 3.0 * r * r;
  b.phi(4) = r * u * u, b.dx(4) = 2.0 * r * u, b.dy(4) = u * u;
  b.phi(5) = r * r * u * u, b.dx(5) = 2.0 * r * r * u, b.dy(5) = 2.0 * r * u * u;
}
void BasisR10(double x, double y, BasisValues& b) {
  const double u = x - Origin.x0, v = y - Origin.y0;
  b.phi(1) = v, b.dx(1) = 0.0, b.dy(1) = 1.0;
  b.phi(2) = v * v, b.dx(2) = 0.0, b.dy(2) = 2.0 * v;
  b.phi(3) = u * v, b.dx(3) = v, b.dy(3) = u;
  b.phi(4) = u * v * v, b.dx(4) = v * v, b.dy(4) = 2.0 * u * v;
  b.phi(5) = v * v * v, b.dx(5) = 0.0, b.dy(5) = 3.0 * v * v;
  b.phi(6) = v * u * u, b.dx(6) = 2.0 * u * v, b.dy(6) = u * u;
}
void BasisR11(double x, double y, BasisValues& b) {
  const double u = x - Origin.x0, r = y;
  b.phi(1) = u, b.dx(1) = 1.0, b.dy(1) = 0.0;
  b.phi(2) = u * r, b.dx(2) = r, b.dy(2) = u;
  b.phi(3) = u * r * r, b.dx(3) = r * r, b.dy(3) = 2.0 * u * r;
}
void BasisR12(double x, double y, BasisValues& b) {
  // The order of the terms matters: FitRfRz drops terms from the end when points or distinct
  // coordinates are few.
  const double u = x - Origin.x0, r = y;
  b.phi(1) = r, b.dx(1) = 0.0, b.dy(1) = 1.0;
  b.phi(2) = r * r, b.dx(2) = 0.0, b.dy(2) = 2.0 * r;
  b.phi(3) = r * u, b.dx(3) = r, b.dy(3) = u;
  b.phi(4) = r * r * u, b.dx(4) = r * r, b.dy(4) = 2.0 * r * u;
  // The same polynomial as flux degree 2 in kSeries, r^2 u^2 - r^4/4, so the factor 0.25 is fixed
  // by the equation. At r = 2, u = 3 it is 4 * (9 - 1) = 32.
  b.phi(5) = r * r * (u * u - 0.25 * r * r), b.dx(5) = 2.0 * r * r * u, b.dy(5) = 2.0 * r * u * u - r * r * r;
  b.phi(6) = r * r * r, b.dx(6) = 0.0, b.dy(6) = 3.0 * r * r;
}

// ---------------------------------------------------------------------------
// Bases of the planar fits.

void BasisP1(double x, double y, BasisValues& b) {
  // u^2 - v^2 satisfies Laplace's equation, so one term replaces two separate squares. All terms
  // are even in u and v, as two edge lines need.
  const double u = x - Origin.x0, v = y - Origin.y0;
  b.phi(1) = 1.0, b.dx(1) = 0.0, b.dy(1) = 0.0;
  b.phi(2) = u * u - v * v, b.dx(2) = 2.0 * u, b.dy(2) = -2.0 * v;
  b.phi(3) = u * u * v * v, b.dx(3) = 2.0 * u * v * v, b.dy(3) = 2.0 * u * u * v;
}
void BasisP2(double x, double y, BasisValues& b) {
  // Each term carries u v and so vanishes on both fixed lines; FitXy removes the line value
  // beforehand in static problems.
  const double u = x - Origin.x0, v = y - Origin.y0;
  b.phi(1) = u * v, b.dx(1) = v, b.dy(1) = u;
  b.phi(2) = u * v * v * v, b.dx(2) = v * v * v, b.dy(2) = 3.0 * u * v * v;
  b.phi(3) = u * u * u * v, b.dx(3) = 3.0 * u * u * v, b.dy(3) = u * u * u;
}
void BasisP3(double x, double y, BasisValues& b) {
  const double u = x - Origin.x0, v = y - Origin.y0;
  b.phi(1) = v, b.dx(1) = 0.0, b.dy(1) = 1.0;
  b.phi(2) = v * u * u, b.dx(2) = 2.0 * u * v, b.dy(2) = u * u;
  b.phi(3) = v * v * v * u * u, b.dx(3) = 2.0 * u * v * v * v, b.dy(3) = 3.0 * v * v * u * u;
}
void BasisP4(double x, double y, BasisValues& b) {
  const double u = x - Origin.x0, v = y - Origin.y0;
  b.phi(1) = u, b.dx(1) = 1.0, b.dy(1) = 0.0;
  b.phi(2) = u * v * v, b.dx(2) = v * v, b.dy(2) = 2.0 * u * v;
  b.phi(3) = u * u * u * v * v, b.dx(3) = 3.0 * u * u * v * v, b.dy(3) = 2.0 * u * u * u * v;
}
void BasisP5(double x, double y, BasisValues& b) {
  // Even in u for the edge line at x0, but free in v, where no line constrains the fit.
  const double u = x - Origin.x0, v = y - Origin.y0;
  b.phi(1) = 1.0, b.dx(1) = 0.0, b.dy(1) = 0.0;
  b.phi(2) = v, b.dx(2) = 0.0, b.dy(2) = 1.0;
  b.phi(3) = u * u - v * v, b.dx(3) = 2.0 * u, b.dy(3) = -2.0 * v;
  b.phi(4) = u * u * v, b.dx(4) = 2.0 * u * v, b.dy(4) = u * u;
  b.phi(5) = u * u * v * v, b.dx(5) = 2.0 * u * v * v, b.dy(5) = 2.0 * u * u * v;
}
void BasisP6(double x, double y, BasisValues& b) {
  const double u = x - Origin.x0, v = y - Origin.y0;
  b.phi(1) = 1.0, b.dx(1) = 0.0, b.dy(1) = 0.0;
  b.phi(2) = u, b.dx(2) = 1.0, b.dy(2) = 0.0;
  b.phi(3) = u * u - v * v, b.dx(3) = 2.0 * u, b.dy(3) = -2.0 * v;
  b.phi(4) = u * v * v, b.dx(4) = v * v, b.dy(4) = 2.0 * u * v;
  b.phi(5) = u * u * v * v, b.dx(5) = 2.0 * u * v * v, b.dy(5) = 2.0 * u * u * v;
}
void BasisP7(double x, double y, BasisValues& b) {
  const double u = x - Origin.x0, v = y - Origin.y0;
  b.phi(1) = u, b.dx(1) = 1.0, b.dy(1) = 0.0;
  b.phi(2) = u * v, b.dx(2) = v, b.dy(2) = u;
  b.phi(3) = u * v * v, b.dx(3) = v * v, b.dy(3) = 2.0 * u * v;
}
void BasisP8(double x, double y, BasisValues& b) {
  const double u = x - Origin.x0, v = y - Origin.y0;
  b.phi(1) = v, b.dx(1) = 0.0, b.dy(1) = 1.0;
  b.phi(2) = u * v, b.dx(2) = v, b.dy(2) = u;
  b.phi(3) = u * u * v, b.dx(3) = 2.0 * u * v, b.dy(3) = u * u;
}
void BasisP9(double x, double y, BasisValues& b) {
  // Terms 1 to 5 are harmonic, the last two are not. Since FitXy may cut the list short, the order
  // decides what is left: three terms give a plane, and the fourth adds curvature.
  const double u = x - Origin.x0, v = y - Origin.y0;
  b.phi(1) = 1.0, b.dx(1) = 0.0, b.dy(1) = 0.0;
  b.phi(2) = u, b.dx(2) = 1.0, b.dy(2) = 0.0;
  b.phi(3) = v, b.dx(3) = 0.0, b.dy(3) = 1.0;
  b.phi(4) = u * u - v * v, b.dx(4) = 2.0 * u, b.dy(4) = -2.0 * v;
  b.phi(5) = u * v, b.dx(5) = v, b.dy(5) = u;
  b.phi(6) = u * u * v, b.dx(6) = 2.0 * u * v, b.dy(6) = u * u;
  b.phi(7) = u * v * v, b.dx(7) = v * v, b.dy(7) = 2.0 * u * v;
}

// ---------------------------------------------------------------------------
// Axisymmetric harmonic polynomials P_d(z, r) (electrostatic r-z, x = r,
// y = z) and flux functions psi_d (magnetostatic r-z).

constexpr int kMaxDegree = 11;

// Rows are the degrees 0 to 11. Six columns are enough because 2k never exceeds 11, and entries
// with 2k above d stay zero.
struct SeriesCoefficients {
  // harmonic(d, k): coefficient of z^(d-2k) r^(2k) in P_d;
  // flux(d, k): coefficient of z^(d-2k) r^(2k+2) in psi_d.
  double harmonic[kMaxDegree + 1][kMaxDegree / 2 + 1] = {};
  double flux[kMaxDegree + 1][kMaxDegree / 2 + 1] = {};
};

constexpr SeriesCoefficients MakeSeriesCoefficients() {
  SeriesCoefficients s;
  for (int d = 0; d <= kMaxDegree; ++d) {
    double c = 1.0;
    double h = 1.0;
    for (int k = 0; 2 * k <= d; ++k) {
      s.flux[d][k] = c;
      s.harmonic[d][k] = h;
      c = -c * (d - 2 * k) * (d - 2 * k - 1) / ((2.0 * k + 2.0) * (2.0 * k + 4.0));
      // d!/((k!)^2 (d-2k)! 4^k) from k to k + 1.
      h = -h * (d - 2 * k) * (d - 2 * k - 1) / (4.0 * (k + 1.0) * (k + 1.0));
    }
  }
  return s;
}
constexpr SeriesCoefficients kSeries = MakeSeriesCoefficients();

// P_d and its derivatives from the power tables (u = r, v = z).
void HarmonicTerm(int d, double& value, double& dr, double& dz) {
  // The tables must already hold the powers of r and z at the wanted point, up to degree d. The
  // guards skip terms whose derivative is zero and whose index would be -1. For d = 2 at z = 2, r
  // = 1 the value is 4 - 0.5 = 3.5, dz is 4 and dr is -1.
  const auto& up = BasisPowers.up;
  const auto& vp = BasisPowers.vp;
  value = dr = dz = 0.0;
  for (int k = 0; 2 * k <= d; ++k) {
    const double c = kSeries.harmonic[d][k];
    value += c * vp(d - 2 * k) * up(2 * k);
    if (d - 2 * k >= 1) dz += c * (d - 2 * k) * vp(d - 2 * k - 1) * up(2 * k);
    if (k >= 1) dr += c * (2 * k) * vp(d - 2 * k) * up(2 * k - 1);
  }
}

// Electrostatic r-z bases: degrees first, first + step, ...
void HarmonicBasis(double x, double y, BasisValues& b, int first, int step, int count, int highest) {
  // r is not shifted, because these polynomials hold only about the true axis; z may be measured
  // from any origin. The argument highest must cover the top degree first + (count - 1) * step,
  // which for E2 is 1 + 5 * 2 = 11.
  BasisPowers.u = x;
  BasisPowers.v = y - Origin.y0;
  PowersOfU(highest);
  PowersOfV(highest);
  for (int k = 1; k <= count; ++k) HarmonicTerm(first + (k - 1) * step, b.phi(k), b.dx(k), b.dy(k));
}
void BasisE1(double x, double y, BasisValues& b) { HarmonicBasis(x, y, b, 0, 1, 11, 11); }
// Odd degrees are odd in z, so the fit is zero on the fixed line z = y0.
void BasisE2(double x, double y, BasisValues& b) { HarmonicBasis(x, y, b, 1, 2, 6, 11); }
// Even degrees are even in z, so the slope across the edge line z = y0 is zero.
void BasisE3(double x, double y, BasisValues& b) { HarmonicBasis(x, y, b, 0, 2, 6, 10); }

// psi_d / r, (1/r) dpsi/dz and (1/r) dpsi/dr: the division by r done on the
// polynomial, so all three are finite on the axis.
void FluxTerm(int d, double& overR, double& dzOverR, double& drOverR) {
  // For d = 2 at z = 2, r = 1 this gives overR = 3.75, dzOverR = 4 and drOverR = 7, the last being
  // twice the 3.5 of HarmonicTerm. On the axis only the k = 0 part of drOverR remains.
  const auto& up = BasisPowers.up;
  const auto& vp = BasisPowers.vp;
  overR = dzOverR = drOverR = 0.0;
  for (int k = 0; 2 * k <= d; ++k) {
    const double c = kSeries.flux[d][k];
    overR += c * vp(d - 2 * k) * up(2 * k + 1);
    if (d - 2 * k >= 1) dzOverR += c * (d - 2 * k) * vp(d - 2 * k - 1) * up(2 * k + 1);
    drOverR += c * (2 * k + 2) * vp(d - 2 * k) * up(2 * k);
  }
}

// Fills phi with psi itself, overR times r. The derivatives are set to zero because the fit does
// not read them; Evaluate would therefore return a zero field for these bases, and FitMagneticRz
// sums FluxTerm instead.
void FluxBasis(double x, double y, BasisValues& b, int first, int step, int count, int highest) {
  BasisPowers.u = x;
  BasisPowers.v = y - Origin.y0;
  // FluxTerm reads powers of r up to d + 1, one above the degree, so this table has to reach
  // further than the one for z.
  PowersOfU(std::min(highest + 2, 12));
  PowersOfV(highest);
  for (int k = 1; k <= count; ++k) {
    double overR, dz, dr;
    FluxTerm(first + (k - 1) * step, overR, dz, dr);
    b.phi(k) = overR * x;
    b.dx(k) = 0.0;
    b.dy(k) = 0.0;
  }
}
void BasisM1(double x, double y, BasisValues& b) { FluxBasis(x, y, b, 0, 2, 4, 6); }
void BasisM2(double x, double y, BasisValues& b) { FluxBasis(x, y, b, 1, 2, 4, 7); }
void BasisM3(double x, double y, BasisValues& b) { FluxBasis(x, y, b, 0, 1, 7, 6); }

}  // namespace

// Entries 0 and 1 are written whatever n is. Entries above n keep values from an earlier point, so
// n must cover the highest power read afterwards.
void PowersOfU(int n) {
  auto& p = BasisPowers.up;
  p(0) = 1.0;
  p(1) = BasisPowers.u;
  for (int k = 2; k <= n; ++k) p(k) = p(k - 1) * BasisPowers.u;
}

void PowersOfV(int n) {
  auto& p = BasisPowers.vp;
  p(0) = 1.0;
  p(1) = BasisPowers.v;
  for (int k = 2; k <= n; ++k) p(k) = p(k - 1) * BasisPowers.v;
}

// Solves the normal equations: it sums the products of the basis terms over the points, inverts
// that matrix and multiplies it by the right-hand side. The residual figures left in FieldFit
// steer RisingOrderFit. The work arrays have fixed sizes, so N may not exceed kMaxFitTerms, nor
// the point count kMaxFitPoints.
void LocalLeastSquaresFit(int N, BasisFunction basis, double& determinant) {
  FieldFitData& fit = FieldFit;
  const FitNeighbourhoodData& nb = FitNeighbourhood;
  // Clearing all coefficients lets a caller read terms beyond N as zero, as FitRfRz does with a(2)
  // and a(3) in form R3.
  fit.a.Fill(0.0);
  fit.Order = N;
  double matrix[kMaxFitTerms * kMaxFitTerms] = {};
  double rhs[kMaxFitTerms] = {};
  // Kept per point so that the residual pass needs no second call of the basis. Not initialized:
  // only the first n rows and N columns are written and read.
  double phi[kMaxFitPoints][kMaxFitTerms];
  double value[kMaxFitPoints];
  BasisValues bv;
  for (int i = 1; i <= nb.n; ++i) {
    const double w = PointValue(i);
    basis(nb.x(i), nb.y(i), bv);
    value[i - 1] = w;
    for (int j = 0; j < N; ++j) {
      phi[i - 1][j] = bv.phi(j + 1);
      rhs[j] += w * bv.phi(j + 1);
    }
    // Rows are packed N apart, not kMaxFitTerms, because the inversion gets one span of N * N
    // entries.
    for (int k = 0; k < N; ++k)
      for (int j = 0; j < N; ++j) matrix[k * N + j] += phi[i - 1][j] * phi[i - 1][k];
  }
  InvertMatrix(std::span<double>(matrix, static_cast<std::size_t>(N) * N), N, determinant);
  // The coefficients are still zero here, so the caller carries on with a fit of zero plus any
  // offset. The residual figures keep the values of the fit before.
  if (determinant == 0.0) {
    Warning194(N);
    return;
  }
  double largest = 0.0;
  for (int j = 0; j < N; ++j) {
    double s = 0.0;
    for (int k = 0; k < N; ++k) s += matrix[k * N + j] * rhs[k];
    fit.a(j + 1) = s;
    largest = std::max(largest, std::fabs(s));
  }
  fit.LargestCoefficient = largest;
  // Size of the last coefficient against the largest, from 0 to 1: coefficients 4, -8, 2 give 2 /
  // 8 = 0.25. RisingOrderFit stops when this is at or below the cutoff.
  fit.LastTermRatio = largest == 0.0 ? 0.0 : std::fabs(fit.a(N)) / largest;
  double ssr = 0.0;
  double sumAbs = 0.0;
  for (int i = 0; i < nb.n; ++i) {
    double e = -value[i];
    for (int k = 0; k < N; ++k) e += fit.a(k + 1) * phi[i][k];
    ssr += e * e;
    sumAbs += std::fabs(value[i]);
  }
  const double mean = nb.n > 0 ? sumAbs / nb.n : 0.0;
  // At least one degree of freedom is assumed, so that a fit with as many terms as points does not
  // divide by zero.
  int dof = nb.n - N;
  if (dof <= 1) dof = 1;
  if (mean == 0.0) {
    fit.RelativeResidualSum = ssr;
    fit.RelativeResidualVariance = ssr / dof;
  } else {
    // Scaling by the squared mean size makes the figures independent of the units. With 8 points,
    // 3 terms, ssr = 0.5 and mean = 2, the sum is 0.5 / 4 = 0.125 and the variance 0.5 / 5 / 4 =
    // 0.025. If all values are zero the unscaled figures above are used.
    fit.RelativeResidualSum = ssr / (mean * mean);
    fit.RelativeResidualVariance = ssr / dof / (mean * mean);
  }
}

// The fit works on r times H. The three forms that return early take every point with Y = 0, which
// is why the general path after them may divide by Y; a new form for axis points has to go before
// it.
void FitRfRz() {
  const FitNeighbourhoodData& nb = FitNeighbourhood;
  FieldFitData& fit = FieldFit;
  PointFieldsData& pf = PointFields;
  fit.ValueOffset = 0.0;
  const double X = pf.X;
  const double Y = pf.Y;
  const double F = nb.F;
  const int n = nb.n, nx = nb.nx, ny = nb.ny;
  const bool axisLine = nb.yF == 0.0;
  double determinant = 0.0;
  // Forms whose basis carries r^2: the division by Y is done on the polynomial.
  if (nb.edgeXLine && axisLine) {
    fit.Form = "R1";
    Origin = {nb.xE, 0.0};
    LocalLeastSquaresFit(3, BasisR1, determinant);
    const auto& a = fit.a;
    const double t = X - nb.xE;
    pf.H = Y * (a(1) + a(2) * t * t + a(3) * Y);
    pf.Ez = F * (2.0 * a(1) + 2.0 * a(2) * t * t + 3.0 * a(3) * Y);
    pf.Er = -2.0 * F * a(2) * Y * t;
    return;
  }
  if (nb.fixedXLine && axisLine) {
    fit.Form = "R2";
    Origin = {nb.xF, 0.0};
    LocalLeastSquaresFit(2, BasisR2, determinant);
    const auto& a = fit.a;
    const double t = X - nb.xF;
    pf.H = t * Y * (a(1) + a(2) * Y);
    pf.Ez = F * t * (2.0 * a(1) + 3.0 * a(2) * Y);
    pf.Er = -F * Y * (a(1) + a(2) * Y);
    return;
  }
  if (axisLine || Y == 0.0) {
    fit.Form = "R3";
    Origin = {X, 0.0};
    const int N = std::max(1, std::min({n, 4, nx, ny}));
    LocalLeastSquaresFit(N, BasisR3, determinant);
    const auto& a = fit.a;
    // u is zero at the evaluation point, so terms 2 and 4 drop out of H and Ez, and only term 2 is
    // left in Er.
    pf.H = a(1) * Y + a(3) * Y * Y;
    pf.Ez = F * (2.0 * a(1) + 3.0 * a(3) * Y);
    pf.Er = -F * a(2) * Y;
    return;
  }
  BasisFunction basis;
  int N;
  // The first match wins, so forms that use two lines stand before those that use one. With n = 4,
  // nx = ny = 3, an edge line in x and a fixed line in y, R7 and R9 need 5 points and R10 needs 6,
  // so the choice falls to R12 with 4 terms.
  if (n >= 4 && nx >= 2 && ny >= 3 && nb.edgeXLine && nb.edgeYLine) {
    fit.Form = "R4", basis = BasisR4, N = 4, Origin = {nb.xE, nb.yE};
  } else if (n >= 2 && nx >= 2 && ny >= 2 && nb.fixedXLine && nb.fixedYLine) {
    fit.Form = "R5", basis = BasisR5, N = 2, Origin = {nb.xF, nb.yF};
  } else if (n >= 3 && nx >= 2 && ny >= 2 && nb.edgeYLine && nb.fixedXLine) {
    fit.Form = "R6", basis = BasisR6, N = 3, Origin = {nb.xF, nb.yE};
  } else if (n >= 5 && nx >= 2 && ny >= 3 && nb.fixedYLine && nb.edgeXLine) {
    fit.Form = "R7", basis = BasisR7, N = 5, Origin = {nb.xE, nb.yF};
  } else if (n >= 6 && nx >= 3 && ny >= 2 && nb.edgeYLine) {
    fit.Form = "R8", basis = BasisR8, N = 6, Origin = {X, nb.yE};
  } else if (n >= 5 && nx >= 2 && ny >= 3 && nb.edgeXLine) {
    fit.Form = "R9", basis = BasisR9, N = 5, Origin = {nb.xE, 0.0};
  } else if (n >= 6 && nx >= 3 && ny >= 3 && nb.fixedYLine) {
    fit.Form = "R10", basis = BasisR10, N = 6, Origin = {X, nb.yF};
  } else if (n >= 3 && nx >= 2 && ny >= 3 && nb.fixedXLine) {
    fit.Form = "R11", basis = BasisR11, N = 3, Origin = {nb.xF, 0.0};
  } else {
    fit.Form = "R12", basis = BasisR12, Origin = {X, 0.0};
    // Fewer terms for fewer distinct coordinates; never more than the points.
    N = std::min(n, 6);
    // For example, 8 points with nx = 2 and ny = 4 are fitted with 5 terms, and with ny = 2 only 4
    // remain.
    if (nx < 3) N = std::min(N, 5);
    if (ny < 3) N = std::min(N, 4);
    N = std::max(N, 1);
  }
  LocalLeastSquaresFit(N, basis, determinant);
  const FittedValue v = Evaluate(basis, N);
  pf.H = v.f / Y;
  pf.Ez = F * v.fy / Y;
  pf.Er = -F * v.fx / Y;
}

void FitXy() {
  const FitNeighbourhoodData& nb = FitNeighbourhood;
  FieldFitData& fit = FieldFit;
  PointFieldsData& pf = PointFields;
  const FieldProblemKind kind = CurrentFieldProblemKind();
  const bool electrostatic = kind == FieldProblemKind::Electrostatic;
  const bool isStatic = kind != FieldProblemKind::Rf;
  const int n = nb.n, nx = nb.nx, ny = nb.ny;
  const double X = pf.X, Y = pf.Y;
  fit.ValueOffset = 0.0;
  BasisFunction basis;
  int N = 0;
  // Fixed order (N0 = Nmax) or rising.
  int N0 = 0, Nmax = 0;
  // Value held on the fixed line. It becomes the offset only in static problems; an RF fit with a
  // fixed line forces H to zero there.
  double lineValue = 0.0;
  if (n >= 3 && nx >= 2 && ny >= 2 && nb.edgeXLine && nb.edgeYLine) {
    fit.Form = "P1", basis = BasisP1, N0 = Nmax = 3, Origin = {nb.xE, nb.yE};
  } else if (n >= 3 && nx >= 2 && ny >= 2 && nb.fixedXLine && nb.fixedYLine) {
    fit.Form = "P2", basis = BasisP2, N0 = Nmax = 3, Origin = {nb.xF, nb.yF}, lineValue = nb.fixedXValue;
  } else if (n >= 3 && ny >= 3 && nb.edgeXLine && nb.fixedYLine) {
    fit.Form = "P3", basis = BasisP3, N0 = Nmax = 3, Origin = {nb.xE, nb.yF}, lineValue = nb.fixedYValue;
  } else if (n >= 3 && nx >= 3 && nb.fixedXLine && nb.edgeYLine) {
    fit.Form = "P4", basis = BasisP4, N0 = Nmax = 3, Origin = {nb.xF, nb.yE}, lineValue = nb.fixedXValue;
  } else if (n >= 5 && nx >= 2 && ny >= 3 && nb.edgeXLine) {
    fit.Form = "P5", basis = BasisP5, Nmax = 5, N0 = electrostatic ? 2 : 5, Origin = {nb.xE, Y};
  } else if (n >= 5 && nx >= 3 && ny >= 2 && nb.edgeYLine) {
    fit.Form = "P6", basis = BasisP6, Nmax = 5, N0 = electrostatic ? 2 : 5, Origin = {X, nb.yE};
  } else if (n >= 3 && nx >= 2 && ny >= 3 && nb.fixedXLine) {
    fit.Form = "P7", basis = BasisP7, N0 = Nmax = 3, Origin = {nb.xF, Y}, lineValue = nb.fixedXValue;
  } else if (n >= 3 && nx >= 3 && ny >= 2 && nb.fixedYLine) {
    fit.Form = "P8", basis = BasisP8, N0 = Nmax = 3, Origin = {X, nb.yF}, lineValue = nb.fixedYValue;
  } else {
    fit.Form = "P9", basis = BasisP9, Origin = {X, Y};
    // Ten points with nx = 2 and ny = 5 give Nmax = 3, a plane. An electrostatic fit then starts
    // at 2 terms and may rise to 3, while the other kinds use 3 at once.
    Nmax = std::min(n, 7);
    if (ny < 3) Nmax = std::min(Nmax, 4);
    if (nx < 3) Nmax = std::min(Nmax, 3);
    Nmax = std::max(Nmax, 1);
    N0 = electrostatic ? std::min(2, Nmax) : Nmax;
  }
  // Must be set before the fit, as PointValue subtracts it from each mesh value.
  if (isStatic) fit.ValueOffset = lineValue;
  if (N0 == Nmax) {
    double determinant = 0.0;
    N = N0;
    LocalLeastSquaresFit(N, basis, determinant);
  } else {
    N = RisingOrderFit(N0, 1, Nmax, basis);
  }
  const FittedValue v = Evaluate(basis, N);
  // Being constants, this and the offset enter only the potentials V and A, not the field
  // components.
  const double source = nb.pointInSource ? nb.pointSourceValue : 0.0;
  switch (kind) {
    case FieldProblemKind::Rf:
      pf.H = v.f;
      pf.Ex = nb.F * v.fy;
      pf.Ey = -nb.F * v.fx;
      break;
    case FieldProblemKind::Electrostatic:
      pf.V = v.f + fit.ValueOffset + source;
      pf.EAlongX = -v.fx;
      pf.EAlongY = -v.fy;
      break;
    case FieldProblemKind::Magnetostatic:
      pf.A = v.f + fit.ValueOffset + source;
      pf.BAlongX = v.fy;
      pf.BAlongY = -v.fx;
      break;
  }
}

void FitElectricRz() {
  const FitNeighbourhoodData& nb = FitNeighbourhood;
  FieldFitData& fit = FieldFit;
  PointFieldsData& pf = PointFields;
  fit.ValueOffset = 0.0;
  BasisFunction basis;
  int N0 = 2, step = 1, Nmax;
  // An edge line takes precedence if both flags are set, and then no offset is used.
  if (nb.edgeYLine) {
    fit.Form = "E3", basis = BasisE3, Origin = {0.0, nb.yE};
    Nmax = std::min(nb.n, 6);
  } else if (nb.fixedYLine) {
    fit.Form = "E2", basis = BasisE2, Origin = {0.0, nb.yF};
    Nmax = std::min(nb.n, 6);
    fit.ValueOffset = nb.fixedYValue;
  } else {
    fit.Form = "E1", basis = BasisE1, Origin = {0.0, pf.Y};
    // The free form raises the order two terms at a time, adding one even and one odd degree
    // together.
    N0 = 3, step = 2;
    Nmax = std::min(nb.n, 11);
  }
  // Keeps at least one term, and N0 within the limit: with 2 points form E1 starts and ends at 2
  // terms, although it asks for 3.
  Nmax = std::max(Nmax, 1);
  N0 = std::min(N0, Nmax);
  const int N = RisingOrderFit(N0, step, Nmax, basis);
  const FittedValue v = Evaluate(basis, N);
  pf.V = v.f + fit.ValueOffset + (nb.pointInSource ? nb.pointSourceValue : 0.0);
  pf.EAlongX = -v.fx;
  pf.EAlongY = -v.fy;
}

// Fits the flux function psi = r A. As the basis supplies no derivatives, the chosen first and
// step must match those of the basis, so that the sum below pairs each coefficient with its own
// degree.
void FitMagneticRz() {
  const FitNeighbourhoodData& nb = FitNeighbourhood;
  FieldFitData& fit = FieldFit;
  PointFieldsData& pf = PointFields;
  fit.ValueOffset = 0.0;
  BasisFunction basis;
  int N, first, step;
  if (nb.n >= 4 && nb.nx >= 3 && nb.ny >= 2 && nb.edgeYLine) {
    fit.Form = "M1", basis = BasisM1, N = 4, first = 0, step = 2, Origin = {0.0, nb.yE};
  } else if (nb.n >= 3 && nb.nx >= 3 && nb.ny >= 2 && nb.fixedYLine) {
    fit.Form = "M2", basis = BasisM2, N = 4, first = 1, step = 2, Origin = {0.0, nb.yF};
  } else {
    fit.Form = "M3", basis = BasisM3, N = std::max(1, std::min(nb.n, 7)), first = 0, step = 1,
    Origin = {0.0, pf.Y};
  }
  double determinant = 0.0;
  LocalLeastSquaresFit(N, basis, determinant);
  // A = psi / r and B from the flux function, divided by r term by term.
  BasisPowers.u = pf.X;
  // The fit left the power tables at the last mesh point, so they must be rebuilt for the
  // evaluation point before FluxTerm reads them.
  BasisPowers.v = pf.Y - Origin.y0;
  PowersOfU(12);
  PowersOfV(kMaxDegree);
  double A = 0.0, dz = 0.0, dr = 0.0;
  for (int k = 1; k <= N; ++k) {
    double overR, dzOverR, drOverR;
    FluxTerm(first + (k - 1) * step, overR, dzOverR, drOverR);
    A += fit.a(k) * overR;
    dz += fit.a(k) * dzOverR;
    dr += fit.a(k) * drOverR;
  }
  pf.A = A + (nb.pointInSource ? nb.pointSourceValue : 0.0);
  // With x as r and y as z, the r component is -(1/r) dpsi/dz and the z component (1/r) dpsi/dr.
  // Both are already divided by r, so they also hold at r = 0.
  pf.BAlongX = -dz;
  pf.BAlongY = dr;
}

}  // namespace qz
