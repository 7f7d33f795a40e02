/*
 * Turns integrals of the unscaled electric field into ASCALE, the factor that brings the solution
 * to the level the user asked for. Both integrations put a point in cm into the shared
 * PointFields, call InterpolateFields, read the field back and add up trapezoids. NormalizeOnLine
 * sets ASCALE from its path; NormalizeOnAxis sets it for NORM 0 and 1 and otherwise needs it
 * already set, because it derives EZERO and HPHI from it. The two share AxisNormalization in
 * PostResultValues. A path or row that cannot be integrated raises an error and returns before
 * ASCALE changes.
 */
#include "post/normalisation_integrals.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/run/errors.h"
#include "common/text/fortran_format.h"
#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "post/field_interpolator.h"
#include "post/post_results.h"
#include "post/transit_time.h"

namespace qz {

namespace {

using fortran::AppendE;
using fortran::AppendF;

// Dividing by the larger part first keeps the squares from overflowing: for 3 and 4, q = 0.75 and
// the result is 4 * sqrt(1.5625) = 5. The zero test must come before the division, which would
// otherwise be 0 / 0.
double Modulus(double re, double im) {
  const double a = std::fabs(re), b = std::fabs(im);
  const double big = std::max(a, b), small = std::min(a, b);
  if (big == 0.0) return 0.0;
  const double q = small / big;
  return big * std::sqrt(1.0 + q * q);
}

void PathError(int number, std::string_view which) {
  const std::string w(which);
  RaiseError(number,
             {w + " point of the integration path for normalization option NORM = 4",
              "is not in the problem geometry.  Specify a valid path (XNORM1,YNORM1) to",
              "(XNORM2,YNORM2), or use another normalization option."},
             w + " point of the integration path for normalization option NORM = 4 is not in the problem" +
                 " geometry.  Specify a valid path (XNORM1,YNORM1) to (XNORM2,YNORM2), or use another normalization option.");
}

// Zero stands for no hint. Later samples start from the last located mesh point, which is usually
// close because the path is walked in short steps.
int lineHint = 0;  // NormalizeOnLine's start hint, kept between calls

// The field at a point of the path; false when it is not found.
bool PathField(double x, double y, double& ex, double& ey) {
  PointFields.X = x;
  PointFields.Y = y;
  InterpolateFields(lineHint);
  // FieldsFound is tested before any result is used, and the hint moves only to a real mesh point,
  // so a failed sample leaves the earlier hint in place.
  if (PointFields.FieldsFound == 0) return false;
  if (PointFields.LocatedPoint > 0) lineHint = PointFields.LocatedPoint;
  SignedInPlaneField(PointFields.Ex, PointFields.Ex2, PointFields.Ey, PointFields.Ey2, ex, ey);
  return true;
}

// Projects the field on the path direction as |E| * cos(field angle - path angle). With ex = 3, ey
// = 4 and a path along x this is 5 * cos(53.13 degrees) = 3; a field pointing against the path
// gives a negative value.
double Tangential(double ex, double ey, double angle) {
  if (ex == 0.0 && ey == 0.0) return 0.0;
  return std::sqrt(ex * ex + ey * ey) * std::cos(std::atan2(ey, ex) - angle);
}

}  // namespace

// One choice serves both components: the one with the larger modulus (x on a tie) decides which
// parts give the signs, so sx and sy do not mix the two. A part of exactly 0 counts as positive.
void SignedInPlaneField(double x, double x2, double y, double y2, double& sx, double& sy) {
  const double mx = Modulus(x, x2), my = Modulus(y, y2);
  const bool imaginary = (my <= mx && x < x2) || (mx < my && y < y2);
  const double px = imaginary ? x2 : x;
  const double py = imaginary ? y2 : y;
  sx = (px < 0.0 ? -1.0 : 1.0) * mx;
  sy = (py < 0.0 ? -1.0 : 1.0) * my;
}

void NormalizeOnLine() {
  ProblemVariablesData& v = ProblemVariables;
  PostResultValuesData& pr = PostResultValues;
  // CONV takes the user's length unit to the cm of the mesh. The listing at the end prints the
  // unconverted values.
  const double x1 = v.XNORM1 * v.CONV, y1 = v.YNORM1 * v.CONV;
  const double x2 = v.XNORM2 * v.CONV, y2 = v.YNORM2 * v.CONV;
  WorkingValues.W(11) = x1;
  WorkingValues.W(12) = y1;
  WorkingValues.W(13) = x2;
  WorkingValues.W(14) = y2;

  double ex1, ey1;
  // Both ends are sampled before the walk, so the error can tell which end is outside, and their
  // mesh points are needed for the step count.
  if (!PathField(x1, y1, ex1, ey1)) return PathError(628, "The starting");
  const int I1 = PointFields.LocatedPoint;
  const int L1 = I1 / v.IMAX, K1 = I1 - v.IMAX * L1 - 1;
  double ex2, ey2;
  if (!PathField(x2, y2, ex2, ey2)) return PathError(629, "The ending");
  const int I2 = PointFields.LocatedPoint;
  const int L2 = I2 / v.IMAX, K2 = I2 - v.IMAX * L2 - 1;

  const double dx = x2 - x1, dy = y2 - y1;
  // A path without length has no direction to project the field on, so it is refused before the
  // angle is taken.
  if (std::sqrt(dx * dx + dy * dy) == 0.0) {
    RaiseError(631,
               {"The integration path for normalization option NORM = 4 has zero length.  Specify",
                "a valid path (XNORM1,YNORM1) to (XNORM2,YNORM2), or use another normalization option."},
               "The integration path for normalization option NORM = 4 has zero length.  Specify a valid path"
               " (XNORM1,YNORM1) to (XNORM2,YNORM2), or use another normalization option.");
    return;
  }
  const double angle = std::atan2(dy, dx);
  // The step follows the mesh: about four samples per mesh step of logical distance, and at least
  // 20 in all. Ends 6 rows and 8 columns apart are 10 steps, giving n = 40; 3 rows and 4 columns
  // give 4 * 5 = 20. The cast drops the fraction before the factor 4 is applied.
  const int n = std::max(20, 4 * static_cast<int>(std::sqrt(static_cast<double>((L2 - L1) * (L2 - L1) +
                                                                                   (K2 - K1) * (K2 - K1)))));
  const double sx = dx / n, sy = dy / n;
  double tPrev = Tangential(ex1, ey1, angle);
  double mPrev = std::hypot(ex1, ey1);
  double sum = 0.0, magnitude = 0.0;
  double x = x1, y = y1;
  for (int i = 1; i <= n; ++i) {
    x += sx;
    y += sy;
    double ex, ey;
    if (!PathField(x, y, ex, ey)) return PathError(630, "An intermediate");
    const double t = Tangential(ex, ey, angle);
    const double mag = std::hypot(ex, ey);
    // Trapezoids of unit width: dividing by n afterwards gives the mean, so the path length itself
    // never enters. The field strength is summed the same way to serve as the yardstick for the
    // zero test.
    sum += 0.5 * (tPrev + t);
    magnitude += 0.5 * (mPrev + mag);
    tPrev = t;
    mPrev = mag;
  }
  // For a field at right angles to the path the cosine comes out near 6e-17 instead of 0.
  // Comparing with 1e-12 of the mean field strength catches this; dividing by such a remainder
  // would give a huge, meaningless ASCALE.
  const double mean = sum / n;
  // A field across the path leaves only rounding noise in the mean.
  if (mean == 0.0 || std::fabs(mean) <= 1e-12 * (magnitude / n)) {
    FormatReals({v.XNORM1, v.YNORM1, v.XNORM2, v.YNORM2}, 0, 6);
    auto slot = [](int i) { return Trimmed(FormattedValues.Slot[static_cast<std::size_t>(i)]); };
    RaiseError(632,
               {"The field integral is zero along the path between the following points", "",
                "(XNORM1,YNORM1) = (" + slot(1) + "," + slot(2) + ")",
                "(XNORM2,YNORM2) = (" + slot(3) + "," + slot(4) + ")", "",
                "You may be able to use option NORM = 4 if you specify another path.  Otherwise,",
                "use a different normalization option."},
               "The field integral is zero along the specified integration path.  File " + PostListingName() +
                   " has more details.");
    return;
  }
  // ENORM is in V/m and the sampled field in V/cm, hence the 0.01: ENORM = 1e6 and a mean of 2
  // give 1e4 / 2 = 5000. The sign of the mean carries over into ASCALE.
  v.ASCALE = v.ENORM * 0.01 / mean;
  MarkComputed("ASCALE");
  ListAtPostStage("ASCALE");
  MarkComputed("EZEROT");
  MarkComputed("EZERO");
  // Equality with ASCALE switches off the EZERO rescaling in NormalizeOnAxis, unless that routine
  // finds a nonzero row integral and overwrites this value.
  pr.AxisNormalization = v.ASCALE;

  PostLine("The field normalization factor ASCALE for this problem is based");
  std::string s = "upon ENORM =";
  AppendE(s, v.ENORM * 1e-6, 13, 5, 0, 1);
  PostLine(s + " MV/m for the field integral between points:");
  s = "XNORM1,YNORM1 =";
  AppendF(s, v.XNORM1, 15, 7);
  s += ",";
  AppendF(s, v.YNORM1, 14, 7);
  PostLine(s);
  s = "XNORM2,YNORM2 =";
  AppendF(s, v.XNORM2, 15, 7);
  s += ",";
  AppendF(s, v.YNORM2, 14, 7);
  PostLine(s);
}

void NormalizeOnAxis() {
  ProblemVariablesData& v = ProblemVariables;
  PostResultValuesData& pr = PostResultValues;
  const MeshPointArraysData& m = MeshPointArrays;
  const int L = std::abs(v.LINT);
  const bool e0Norm = v.NORM == 0 || v.NORM == 1;

  WorkingValues.W(3) = v.CLENGTH * v.CONV;
  RowExtent.L = L;
  RowExtent.K1 = 0;
  RowExtent.K2 = 0;
  FindRowExtent(L, RowExtent.K1, RowExtent.K2, RowExtent.I1, RowExtent.I2, RowExtent.Z1, RowExtent.Z2);
  const bool field = RowExtent.K1 != -1 && RowExtent.K2 != -1;
  double D = field ? RowExtent.Z2 - RowExtent.Z1 : 0.0;
  // Written as "not greater than 0" so that a NaN length ends as 0 too, like a negative one.
  if (!(D > 0.0)) D = 0.0;
  WorkingValues.W(4) = D;
  v.ZLONG = D / v.CONV;
  // Zero length is an error only for NORM 0 and 1, which take ASCALE from this row. The other
  // options go on with D = 0: the integral, transit times and table are skipped, but HPHI can
  // still be set.
  if (D == 0.0 && e0Norm) {
    RaiseError(633,
               {"The cavity length or the integration path is not correctly defined.  The logical",
                "row specified by LINT = " + IntegerTextTrimmed(v.LINT) +
                    " for normalization option NORM = 0 or 1 may not contain",
                "any fields.  Either use another logical row (LINT) or use NORM = 2 to  normalize to",
                "the field on a segment end point, NORM = 3 to set the value ASCALE, or NORM = 4 to",
                "normalize to an integral of E along a line between any two points in the geometry."},
               "The cavity length or the integration path is not correctly defined for normalizationoption NORM = 0 "
               "or 1.  File " +
                   PostListingName() + " has more details.");
    return;
  }

  std::vector<double> ztemp, eztemp;
  if (D != 0.0) {
    const double Zs = RowExtent.Z1, Ze = RowExtent.Z2;
    const int count = 2 * (RowExtent.I2 - RowExtent.I1 + 1);
    ztemp.reserve(static_cast<std::size_t>(count));
    eztemp.reserve(static_cast<std::size_t>(count));
    const int p = L % 2;
    bool first = true;
    double S = 0.0;
    double Z[3] = {0.0, 0.0, 0.0}, Fre[3] = {0.0, 0.0, 0.0}, Fim[3] = {0.0, 0.0, 0.0};
    double lastZ = 0.0, lastF = 0.0;
    for (int I = RowExtent.I1; I <= RowExtent.I2; ++I) {
      const int up = I + v.IMAX + p;
      PointFields.X = m.xx(I);
      PointFields.Y = m.yy(I);
      // The first point found only supplies the left end of the first trapezoid. It is sampled
      // again at k = 1, where Z[1] equals Z[0] and so adds nothing.
      if (first) {
        InterpolateFields(I);
        if (PointFields.FieldsFound == 0) continue;
        Z[0] = PointFields.X;
        Fre[0] = PointFields.Ez;
        Fim[0] = PointFields.Ez2;
        ztemp.push_back(Z[0]);
        eztemp.push_back(Modulus(Fre[0], Fim[0]));
        lastZ = Z[0];
        lastF = PointFields.Ez;
        first = false;
      }
      for (int k = 1; k <= 2; ++k) {
        if (k == 2) PointFields.X = m.xx(up);
        PointFields.Y = m.yy(I);
        InterpolateFields(I);
        if (PointFields.FieldsFound == 0) continue;
        Z[k] = PointFields.X;
        Fre[k] = PointFields.Ez;
        Fim[k] = PointFields.Ez2;
        // The interval must advance in z and overlap Zs to Ze, and only the overlap counts: with
        // Ze = 10, samples at 9.5 and 10.5 add a width of 0.5. The two field values are averaged
        // as they are, without interpolating to the cut.
        if (Z[k - 1] < Z[k] && Zs < Z[k] && Z[k - 1] < Ze) {
          const double dz = std::min(Z[k], Ze) - std::max(Z[k - 1], Zs);
          const double mk = Modulus(Fre[k], Fim[k]), mp = Modulus(Fre[k - 1], Fim[k - 1]);
          ztemp.push_back(Z[k]);
          eztemp.push_back(mk);
          S += 0.5 * (mk + mp) * dz;
          lastZ = Z[k];
          lastF = Fre[k];
        }
      }
      // The last accepted sample becomes the left end for the next row point, which joins the
      // trapezoids: row points at 0 and 1 with upper neighbours at 0.5 and 1.5 give 0 to 0.5, 0.5
      // to 1 and 1 to 1.5.
      Z[0] = lastZ;
      Fre[0] = lastF;
      Fim[0] = 0.0;
    }

    if (S == 0.0) {
      if (e0Norm) {
        RaiseError(634,
                   {"The field integral is zero along the logical row (LINT = " + IntegerTextTrimmed(v.LINT) +
                        ") specified for",
                    " normalization option 0 or 1.  You may be able to use option NORM = 0 or 1 if",
                    "you choose a different logical row (LINT).  Otherwise, use NORM = 2 to normalize",
                    "to the field at the end of a segment, NORM = 3 to set the value of ASCALE, or",
                    "NORM = 4 to normalize to an integral of E along a line between any two points in",
                    "the geometry."},
                   "The field integral is zero along the integration path specified for normalization option NORM = 0 "
                   "or 1.  File " +
                       PostListingName() + " has more details.");
        return;
      }
      // For NORM 2 to 4 a row without field is treated as having no length, which also turns off
      // the transit-time step and the table below. AxisNormalization keeps the value it came in
      // with.
      D = 0.0;
      WorkingValues.W(4) = 0.0;
      v.ZLONG = 0.0;
    } else {
      const double userLength = WorkingValues.W(3);
      const double Lc = userLength > 0.0 ? userLength : D;
      // S / Lc is the mean |Ez| in V/cm, and 0.01 converts EZERO from V/m: S = 20 over Lc = 10 is
      // a mean of 2, so EZERO = 1e6 gives 5000. A positive CLENGTH replaces only the divisor, not
      // the range of S: CLENGTH = 5 cm would give 2500.
      pr.AxisNormalization = v.EZERO * 0.01 * Lc / S;
      if (e0Norm) {
        v.ASCALE = pr.AxisNormalization;
        PostLine("The field normalization factor ASCALE for this problem is based");
        std::string s = "upon the ";
        if (userLength > 0.0) {
          s += "user-supplied cavity length CLENGTH  =";
          AppendF(s, v.CLENGTH, 15, 8);
          PostLine(s + ".");
          PostLine("E0 integration is over the calculated mesh-problem length");
          s = "ZLONG =";
          AppendF(s, v.ZLONG, 15, 8);
          PostLine(s + " " + ShortLengthUnit() + ".");
        } else {
          s += "calculated cavity length ZLONG  =";
          AppendF(s, v.ZLONG, 15, 8);
          PostLine(s + ".");
        }
      }
      MarkComputed("ASCALE");
      ListAtPostStage("ASCALE");
    }
  }

  // After a row integral the old EZERO cancels, leaving ASCALE * 100 * S / Lc, the mean row field
  // in V/m at the chosen scale: ASCALE = 3 and a mean of 2 V/cm give 600. Zero is excluded because
  // it is the divisor.
  if (!e0Norm && pr.AxisNormalization != 0.0 && pr.AxisNormalization != v.ASCALE)
    v.EZERO = v.ASCALE * v.EZERO / pr.AxisNormalization;

  if (D != 0.0 && v.ICYLIN == 1) {
    ListAtPostStage("EZEROT");
    TransitTimeSingleCell(0.0);
    // An error in either transit-time step ends the routine here, so HPHI is not set and no table
    // is written.
    if (Messages.ErrorNumber > 0) return;
    if (v.NCELL >= 1) TransitTimeByCell(0.0);
    if (Messages.ErrorNumber > 0) return;
  }

  // The end point must be a valid index of avector before it is read. NORM 2 is left out, so its
  // HPHI stays as it was.
  if (v.NORM != 2 && pr.NormEndPoint > 0 && pr.NormEndPoint <= m.avector.High()) {
    v.HPHI = pr.HFieldFactor * v.ASCALE * m.avector(pr.NormEndPoint);
    MarkComputed("HPHI");
  }

  if (D > 0.0) {
    const bool cyl = v.ICYLIN == 1;
    const std::string bracketed = BracketedLengthUnit();
    std::string s = std::string("Electric field along ") + (cyl ? "R" : "Y") + " =";
    AppendF(s, m.yy(RowExtent.I1) / v.CONV, 17, 6);
    PostLine(s);
    s = "for normalization ASCALE =";
    AppendF(s, v.ASCALE, 15, 6);
    PostLine(s + ":");
    PostLine("");
    PostLine(std::string(4, ' ') + (cyl ? "Z" : "X") + bracketed + std::string(6, ' ') + "E" + (cyl ? "z" : "x") +
         "(V/m)");
    // The factor 100 takes V/cm to V/m: a sample of 2 with ASCALE = 5000 is listed as 1e6. The
    // last row can lie beyond Z2, since samples were stored at their own z and only the
    // integration width was cut.
    for (std::size_t i = 0; i < ztemp.size(); ++i) {
      std::string row;
      AppendF(row, ztemp[i] / v.CONV, 10, 5);
      AppendE(row, eztemp[i] * 100.0 * v.ASCALE, 15, 6, 0, 1);
      PostLine(row);
    }
  }
}

}  // namespace qz
