/*
 * Samples Ez along mesh row |LINT| and integrates it, with its cosine and sine moments and their
 * derivatives, into transit-time factors for the whole geometry or cell by cell. One row walker
 * does the stepping and clipping; the integrals and the electrical-centre search each hand it
 * their own step function. Both top-level routines fix the velocity first and store the structure
 * wave number in CAPK, because the centre search reads it there; then they choose the field sign,
 * walk and normalise. A beta above zero gives table rows for a velocity scan, otherwise the shared
 * results and the listing are filled. RowExtent must already hold the row's field limits.
 */
#include "post/transit_time.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/run/errors.h"
#include "common/text/fortran_format.h"
#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "post/field_interpolator.h"
#include "post/point_location.h"
#include "post/post_data.h"
#include "post/transit_time_tables.h"

namespace qz {

namespace {

using fortran::AppendE;
using fortran::AppendF;
using fortran::AppendG;
using fortran::AppendI;

constexpr double kDegreesPerRadian = 57.29577951308232;

// The sign of LINT is dropped here, so the walk, the listing and the error texts agree on the row.
int Row() { return std::abs(ProblemVariables.LINT); }

// Ez at (z, r) from the interpolator; false when the point is not found.
bool SampleEz(double z, double r, int hint, double& ez) {
  // The interpolator takes its point and returns its field through the global PointFields, so each
  // sample overwrites the one before and Ez is copied out at once. The caller's ez stays unchanged
  // when the point is not found.
  PointFields.X = z;
  PointFields.Y = r;
  InterpolateFields(hint);
  if (PointFields.FieldsFound == 0) return false;
  ez = PointFields.Ez;
  return true;
}

// The field is kept without ASCALE or sign: the centre search uses it as it is, and
// WalkTransitIntegrals multiplies by the walk's Scale.
struct Sample {
  double z = 0.0;
  double e = 0.0;  // raw Ez
};

// The row walk: two samples per mesh point of row |LINT| (at the point and
// at its upper-right neighbour, both at the point's radius), the first at Zs;
// every accepted step (a, b, h) goes to step, the first sample to first. A
// step is clipped to [Zs, Ze]; a sample beyond Ze is replaced by one at Ze.
// A located sample becomes the previous one even when its step is dropped.
void WalkRow(double Zs, double Ze, int Kfirst, int Klast, bool hintlessEnds,
             const std::function<void(const Sample&)>& first,
             const std::function<void(const Sample&, const Sample&, double)>& step) {
  const ProblemVariablesData& v = ProblemVariables;
  const MeshPointArraysData& m = MeshPointArrays;
  const int L = Row();
  // On odd rows the upper-right neighbour lies one column further on. With IMAX = 50, column 3 of
  // row 1 is point 54 and its neighbour 54 + 50 + 1 = 105, column 4 of row 2; on an even row the
  // neighbour has the same column number.
  const int p = L % 2;
  const int kFrom = std::max(Kfirst, 1);
  // The walk goes one column past Klast because the field ends at the point to the right of the
  // last column with material, which is the point FindRowExtent returns as I2.
  const int kTo = std::min(Klast + 1, v.KMAX + 1);
  bool firstPoint = true;
  Sample prev;
  for (int K = kFrom; K <= kTo; ++K) {
    const int I = L * v.IMAX + K + 1;
    if (!InMesh(I)) break;
    const double R = m.yy(I);
    for (int j = 0; j < 2; ++j) {
      double z;
      int hint = I;
      if (j == 0) {
        // The first sample is taken at Zs itself and not at the mesh point, so that the integral
        // starts at the limit even when Zs falls between two columns.
        z = firstPoint ? Zs : m.xx(I);
        if (firstPoint && hintlessEnds) hint = 0;
      } else {
        const int up = I + v.IMAX + p;
        // Without a neighbour inside the mesh this column contributes its own point only.
        if (!InMesh(up)) continue;
        z = m.xx(up);
      }
      double e = 0.0;
      if (!SampleEz(z, R, hint, e)) {
        if (firstPoint) break;  // the next point counts as the first again
        continue;
      }
      Sample b{z, e};
      if (firstPoint) {
        firstPoint = false;
        prev = b;
        if (first) first(prev);
        continue;
      }
      // A sample that does not advance, or a step wholly outside the limits, adds nothing, but
      // prev still moves. With Zs = 2.0 and a neighbour at 1.8, prev falls back to 1.8, and a next
      // sample at 2.3 then gives h = 2.3 - 2.0 = 0.3.
      if (b.z <= prev.z || b.z <= Zs || prev.z >= Ze) {
        prev = b;
        continue;
      }
      double h;
      if (prev.z >= Zs && b.z <= Ze) {
        h = b.z - prev.z;
      } else if (prev.z < Zs) {
        // Only the length is clipped at the lower limit; the sample behind Zs keeps its own
        // position and field.
        h = b.z - Zs;
      } else {
        double eEnd = 0.0;
        // A step across Ze is closed by a fresh sample at Ze. With prev at 9.8, the next point at
        // 10.4 and Ze = 10.0, the step is 0.2 long; prev then stands at Ze, so samples further on
        // are dropped by the test above.
        if (!SampleEz(Ze, R, hintlessEnds ? 0 : I, eEnd)) {
          prev = b;
          continue;
        }
        b = Sample{Ze, eEnd};
        h = Ze - prev.z;
      }
      step(prev, b, h);
      prev = b;
    }
  }
}

// The seven integrands at a sample of field E (already signed and scaled).
void Integrands(double z, double E, const TransitWalk& w, double g[7]) {
  // Positions count from the reference point Zc. Dividing u by beta-lambda, once for the first and
  // twice for the second derivatives, gives all seven integrands the unit of E. Entries 1 to 3
  // belong to T and 4 to 6 to S, an order AddToSide and the table columns depend on.
  const double u = z - w.Zc;
  const double c = std::cos(w.K * u);
  const double s = std::sin(w.K * u);
  const double bl = w.BetaLambda;
  g[0] = E;
  g[1] = E * c;
  g[2] = u * E * s / bl;
  g[3] = u * u * E * c / (bl * bl);
  g[4] = E * s;
  g[5] = u * E * c / bl;
  g[6] = u * u * E * s / (bl * bl);
}

// Row r takes its T part from G[r] and its S part from G[r + 3]. G[0], the plain field integral,
// is left to the caller, which needs it for V0 and A. A fraction below 1 serves a step that
// straddles Zc.
void AddToSide(TransitFactorTable& t, const double G[7], double fraction, int tColumn, int sColumn) {
  for (int r = 1; r <= 3; ++r) {
    t(r, tColumn) += fraction * G[r];
    t(r, sColumn) += fraction * G[r + 3];
  }
}

// A positive FREQD takes the place of FREQ. WaveNumberForTransit makes the same choice, and the
// two must stay in step or the listed frequency and wave number would describe different waves.
double FrequencyForTransit() {
  const ProblemVariablesData& v = ProblemVariables;
  return v.FREQD > 0.0 ? v.FREQD : v.FREQ;
}
double WaveNumberForTransit() {
  const ProblemVariablesData& v = ProblemVariables;
  // The 2e6 holds both the 2 of 2 pi and the change from MHz to Hz. With CLIGHT in cm/s, FREQD =
  // 805 gives about 0.1687 radians/cm.
  return v.FREQD > 0.0 ? v.PI * 2e6 * v.FREQD / v.CLIGHT : v.XK0;
}

// Must run before Unphysical, so that a velocity a little above 1 is taken as 1 without a warning.
// With a tolerance of 0.0001, 1.00005 becomes 1.0 while 1.0002 stays and is then rejected.
void ApplyBetaTolerance(double& beta) {
  if (beta > 1.0 && beta - 1.0 < RunSettings.BETATOLERANCE) beta = 1.0;
}
bool Unphysical(double beta) { return beta <= 0.0 || beta > 1.0; }
// The setting counts only if it is a physical velocity itself; 0 or 1.2 gives 1.0. The result can
// therefore be divided by and passes Unphysical.
double AssumedBeta() {
  const double a = RunSettings.ASSUMEDBETA;
  return a > 0.0 && a <= 1.0 ? a : 1.0;
}
std::string BetaText(double beta) { return FormatReal(beta, 1, 10); }
std::string TuningName() { return Trimmed(RunState.TuningProgramName); }

const char* kBoxTail = " for more information after this job ends.";

// Number 181 selects the whole-geometry wording; TransitTimeByCell passes 183 and gets the
// multicell one. BETA has already been replaced when this is called, so both the old and the
// assumed value are passed in.
void WarnSuppliedBeta(int number, double old, double assumed) {
  const std::string o = BetaText(old), n = BetaText(assumed);
  std::vector<std::string> lines;
  if (number == 181) {
    lines = {"The particle velocity BETA =" + o + " supplied" + " for this problem is an unphysical value.",
             "BETA =" + n + " assumed.  To prevent this warning you can do one of the following things:",
             "1. Change BETA to a value greater than zero and no greater than 1.0,",
             "2. Set KMETHOD = 0 and supply consistent settings for phase length DPHI and the",
             "   actual cavity length or the value of variable CLENGTH, if present,",
             "3. Set a larger value of BetaTolerance in the " + TuningName() + " section of QZ.INI (useful",
             "   if BETA is from a calculation in a code that creates the Trellan input file."};
  } else {
    lines = {"The particle velocity BETA =" + o + " supplied" + " for this multicell problem is an unphysical value.",
             "BETA =" + n + " assumed.  To prevent this warning you can do one of the following things:",
             "1. Change BETA to a value greater than zero and no greater than 1.0,",
             "2. Set KMETHOD = 0 and supply consistent settings for the phase length DPHI",
             "   (or the optional phases in the CellData table) and the cell lengths,",
             "3. Set a larger value of BetaTolerance in the " + TuningName() + " section of QZ.INI (useful",
             "   if BETA is from a calculation in a code that creates the Trellan input file",
             "   and file " + Trimmed(StageFileNames.StageInputShortName) + " containing the CellData table."};
  }
  RaiseWarning(number, lines,
               "The particle velocity BETA =" + o + " supplied for this problem is " +
                   "an unphysical value.  QZO will assume BETA =" + n + ".  Check file " + PostListingName() +
                   kBoxTail);
}

// Used when BETA was derived from DPHI and the length, so the advice is about making phase and
// length consistent rather than about BETA itself.
void WarnCalculatedBeta(double old, double assumed) {
  const std::string o = BetaText(old), n = BetaText(assumed);
  RaiseWarning(182,
               {"The particle velocity BETA =" + o + " calculated" + " for this problem is an unphysical value.",
                "BETA =" + n + " assumed.  To prevent this warning you can do one of the following things:",
                "1. Modify the cavity geometry to use a physical length consistent with the phase length,",
                "2. Use variable CLENGTH to specify a length consistent with the phase length,",
                "3. Set variable DPHI to a phase length consistent with the physical length,",
                "4. Set KMETHOD = 1 to use the supplied BETA for the transit-time integrals,",
                "5. Set a larger value of BetaTolerance in the " + TuningName() + " section of QZ.INI."},
               "The particle velocity BETA =" + o + " calculated for this problem is " +
                   "an unphysical value.  QZO will assume BETA =" + n + ".  Check file " + PostListingName() +
                   kBoxTail);
}

// Raised inside the cell loop, so one run can give this warning for several cells.
void WarnCellBeta(int cell, double old, double assumed) {
  const std::string o = BetaText(old), n = BetaText(assumed), c = IntegerTextTrimmed(cell);
  RaiseWarning(184,
               {"The particle velocity BETA =" + o + " calculated" + " for cell " + c + " is an unphysical value.",
                "BETA =" + n + " assumed.  To prevent this warning you can do one of the following things:",
                "1. Modify the cavity geometry to use consistent cell and phase lengths,",
                "2. Change the default phase length DPHI or the optional phases in the",
                "   CellData table to be consistent with the physical cell lengths,",
                "3. Set KMETHOD = 1 and supply a fixed BETA for the transit-time integrals,",
                "5. Set a larger value of BetaTolerance in the " + TuningName() + " section of QZ.INI (useful",
                "   if cells are intended to be at or very near BETA = 1."},
               "The particle velocity BETA =" + o + " calculated for cell " + c +
                   " is an unphysical value.  QZO will assume BETA =" + n + ".  Check file " + PostListingName() +
                   kBoxTail);
}

// Wave number, structure wave number and velocity of the whole geometry;
// returns the velocity used.
double ChooseWholeGeometryVelocity(double scanBeta, double k, double L) {
  ProblemVariablesData& v = ProblemVariables;
  double K, used;
  if (scanBeta > 0.0) {
    K = k / scanBeta;
    // In a scan the phase follows from the velocity: k = 0.2, beta = 0.5 and L = 10 give K = 0.4
    // and DPHI = 4 radians, or about 229.2 degrees.
    v.DPHI = kDegreesPerRadian * K * L;
    used = scanBeta;
  } else if (v.NCELL > 0 && v.KMETHOD != 1) {
    // With a cell table and no fixed velocity, K comes from the table's phase per length, and BETA
    // and DPHI are left alone.
    K = CellGeometryTable.CellPhasePerLength;
    if (K > 0.0) {
      used = k / K;
    } else {  // no usable phases: beta 1
      K = k;
      used = 1.0;
    }
  } else if (v.KMETHOD == 1) {
    // K is formed only after the tolerance and any replacement, so it matches the BETA in use and
    // the division never meets a zero BETA.
    ApplyBetaTolerance(v.BETA);
    if (Unphysical(v.BETA)) {
      const double old = v.BETA;
      v.BETA = AssumedBeta();
      WarnSuppliedBeta(181, old, v.BETA);
    }
    used = v.BETA;
    K = k / v.BETA;
    v.DPHI = kDegreesPerRadian * K * L;
    MarkComputed("DPHI");
    ListAtPostStage("DPHI");
    ListNowhere("BETA");
  } else {
    // Here the phase is given and the velocity derived. DPHI = 180 over L = 10 gives K = 0.3142,
    // and with k = 0.2 BETA becomes 0.6366.
    K = (v.DPHI / kDegreesPerRadian) / L;
    v.BETA = k / K;
    ApplyBetaTolerance(v.BETA);
    MarkComputed("BETA");
    ListAtPostStage("BETA");
    ListNowhere("DPHI");
    if (Unphysical(v.BETA)) {
      const double old = v.BETA;
      v.BETA = AssumedBeta();
      WarnCalculatedBeta(old, v.BETA);
      // The phase no longer fits the assumed velocity, so K is formed again from BETA.
      K = k / v.BETA;
    }
    used = v.BETA;
  }
  // CAPK carries K to the header, to FindElectricalCenter and to the walk; the return value holds
  // only the velocity.
  v.CAPK = K;
  return used;
}

std::string F(double value, int w, int d) { return fortran::F(value, w, d); }

// Has to follow ChooseWholeGeometryVelocity, because it prints the CAPK set there. Positions are
// held in cm and divided by CONV for the listing's length unit.
void WriteSingleCellHeader(double f, double k, double beta, double Zc, double Zec, bool symmetric) {
  const ProblemVariablesData& v = ProblemVariables;
  const std::string unit = ShortLengthUnit();
  const std::string R = FormatReal(MeshPointArrays.yy(RowExtent.I1) / v.CONV, 0, 7);
  const std::string dq = "\"";
  PostLine("");
  PostLine("Transit-time factor integrals and partial derivatives with repect to k");
  PostLine("TT = (1/V0)Int{Ez(z) cos k(z-Zc) dz} - tan(phi)(1/V0)Int{Ez(z) sin k(z-Zc) dz}");
  PostLine("TT = T - tan(phi) S");
  PostLine("T' and S' are partial derivative with respect to k.");
  PostLine("T" + dq + " and S" + dq + " are second partial derivatives.");
  PostLine("");
  PostLine("For symmetric half cells (Zs = Zc), the computations are done using");
  PostLine("integration limits Zs to Ze, but reported results correspond to a lower");
  PostLine("limit of integration equal to -Ze.");
  PostLine("");
  PostLine("Integrals along logical row L = " + IntegerTextTrimmed(Row()) + " [R = " + R + " " + unit + "]");
  PostLine("between logical coordinates K = " + IntegerTextTrimmed(RowExtent.K1) + " and " +
       IntegerTextTrimmed(RowExtent.K2));
  PostLine("");
  PostLine("Integration lower limit:   Zs =" + F(RowExtent.Z1 / v.CONV, 13, 7) + " " + unit +
       (symmetric ? "   (See note above.)" : ""));
  PostLine("Integration upper limit:   Ze =" + F(RowExtent.Z2 / v.CONV, 13, 7) + " " + unit);
  PostLine("Center of gap:             Zc =" + F(Zc / v.CONV, 13, 7) + " " + unit);
  PostLine("Electrical center:        Zec =" + F(Zec / v.CONV, 13, 7) + " " + unit);
  PostLine("Frequency for T integrals     =" + F(f, 13, 7) + " MHz");
  PostLine("Wave number:    k = 2pif/c    =" + F(k, 13, 7) + " radians/cm");
  PostLine("Particle velocity:    beta    =" + F(beta, 13, 7));
  PostLine("Structure wave number: k/beta =" + F(v.CAPK, 13, 7) + " radians/cm");
}

void WriteSingleCellResults(double V0, bool symmetric) {
  const ProblemVariablesData& v = ProblemVariables;
  const TransitFactorTable& t = PostResultValues.TransitFactors;
  // V0 is in volts and Z in cm, so the factor 100 gives V/m: 1000 V over 10 cm is 10000 V/m. For a
  // symmetric half cell the caller passes the voltage of the half only, to match this length.
  const double E0 = V0 * 100.0 / (RowExtent.Z2 - RowExtent.Z1);
  std::string s = "           V0 = Int{Ez(z) dz} =";
  AppendE(s, V0, 15, 5, 0, 1);
  PostLine(s + " V");
  s = "     E0 = (1/L)*Int{Ez(z) dz} =";
  AppendE(s, E0, 15, 5, 0, 1);
  PostLine(s + " V/m");
  PostLine(std::string("Treating the problem geometry as a single ") + (symmetric ? "half" : "full") + " cell:");
  // Several cells, or a second-derivative sum beyond 0.01 in either direction, count as signs of a
  // multigap geometry.
  if (v.NCELL > 1 || std::fabs(t.TSum(3)) > 0.01 || std::fabs(t.SSum(3)) > 0.01) {
    PostLine("The single-cell results may not be useful for a multigap geometry.");
    if (v.NCELL == 0)
      PostLine("Consider supplying a CellData table in file " + Trimmed(StageFileNames.StageInputShortName) + ".");
    if (v.NCELL > 1) PostLine("See the cell by cell results to follow.");
  }
  PostLine("          Transit-time factor =" + F(v.T, 12, 6) + " (when Zc = Zec)");
  const std::string dq = "\"";
  const std::string labels[6] = {"T ", "S ", "T'", "S'", "T" + dq, "S" + dq};
  const double values[6] = {t.TSum(1), t.SSum(1), t.TSum(2), t.SSum(2), t.TSum(3), t.SSum(3)};
  for (int i = 0; i < 6; ++i) {
    std::string row = std::string(27, ' ') + labels[i] + " =  ";
    AppendG(row, values[i], 14, 6, 0, 1);
    PostLine(row);
  }
  PostLine(std::string(79, '-'));
}

}  // namespace

void FindRowExtent(int L, int& K1, int& K2, int& I1, int& I2, double& Z1, double& Z2) {
  const ProblemVariablesData& v = ProblemVariables;
  const MeshPointArraysData& m = MeshPointArrays;
  if (L < 1 || L > v.LMAX) {
    K1 = K2 = -1;
    return;
  }
  // The incoming K1 and K2 are search limits and must be read before the results overwrite them. A
  // value outside 1..KMAX - 1 sets no limit at that end.
  const int lower = K1 > 0 && K1 < v.KMAX ? K1 : 1;
  const int upperEnd = K2 > 0 && K2 < v.KMAX ? K2 + 1 : v.KMAX;
  K1 = -1;
  for (int k = lower; k <= upperEnd - 1; ++k) {
    const int I = L * v.IMAX + k + 1;
    if (RegionMaterial(m.iregup(I)) > 0) {
      K1 = k;
      I1 = I;
      break;
    }
  }
  K2 = -1;
  if (K1 == -1) return;
  // Index L * IMAX + k is the point of column k - 1, so the search looks left of k. If columns 3
  // to 7 have material, it stops at k = 8 with K2 = 7 and I2 on column 8, the right edge of the
  // field. It tests column K1 last, so K2 is found whenever K1 was.
  for (int k = upperEnd; k >= K1 + 1; --k) {
    const int I = L * v.IMAX + k;
    if (RegionMaterial(m.iregup(I)) > 0) {
      K2 = k - 1;
      I2 = I + 1;
      break;
    }
  }
  Z1 = m.xx(I1);
  if (K2 != -1) Z2 = m.xx(I2);
}

void WalkTransitIntegrals(const TransitWalk& w, TransitSums& sums) {
  const ProblemVariablesData& v = ProblemVariables;
  // A reference point within one mesh spacing of Zs means that only the upper half of a symmetric
  // cell is present.
  const bool symmetric = std::fabs(w.Zc - w.Zs) < WorkingValues.MeshSpacingX();
  auto row = [&](double z, const double g[7]) {
    if (!w.TableRows) return;
    double scaled[7];
    // The factor 1e-4 turns V/cm into the MV/m of the table: 10000 V/cm is 1 MV/m.
    for (int n = 0; n < 7; ++n) scaled[n] = g[n] * 1e-4;
    WriteTransitRow(z / v.CONV, scaled);
  };
  auto first = [&](const Sample& a) {
    // The flag belongs to the caller and can be shared by several walks. Each step writes only its
    // end sample, so the starting one needs this row; once the flag is cleared, later cells do not
    // write their start again.
    if (w.FirstRowPending == nullptr || !*w.FirstRowPending) return;
    *w.FirstRowPending = false;
    double g[7];
    Integrands(a.z, w.Scale * a.e, w, g);
    row(a.z, g);
  };
  auto step = [&](const Sample& a, const Sample& b, double h) {
    double ga[7], gb[7], G[7];
    Integrands(a.z, w.Scale * a.e, w, ga);
    Integrands(b.z, w.Scale * b.e, w, gb);
    // Trapezoid rule over the clipped length h, for all seven integrands at once.
    for (int n = 0; n < 7; ++n) G[n] = 0.5 * (ga[n] + gb[n]) * h;
    row(b.z, gb);
    TransitFactorTable& t = sums.Sums;
    if (symmetric) {
      // The missing lower half contributes as much to V0 and A as the upper one, hence the factor
      // 2.
      sums.V0 += 2.0 * G[0];
      sums.A += 2.0 * std::fabs(G[0]);
      AddToSide(t, G, 1.0, kTRight, kSRight);
      for (int r = 1; r <= 3; ++r) {
        // The left columns are set from the running right ones, not added to. T mirrors with the
        // sign Sigma and S with the opposite sign, so for Sigma = 1 the two S halves cancel, and
        // for Sigma = -1 the two T halves do.
        t(r, kTLeft) = w.Sigma * t(r, kTRight);
        t(r, kSLeft) = -w.Sigma * t(r, kSRight);
      }
      return;
    }
    sums.V0 += G[0];
    sums.A += std::fabs(G[0]);
    if (b.z <= w.Zc) {
      AddToSide(t, G, 1.0, kTLeft, kSLeft);
    } else if (a.z >= w.Zc) {
      AddToSide(t, G, 1.0, kTRight, kSRight);
    } else {
      // A step across Zc is shared out by length. From 1.0 to 3.0 with Zc = 2.5, f = 0.5 / 2.0 =
      // 0.25 goes to the right and 0.75 to the left.
      const double f = (b.z - w.Zc) / (b.z - a.z);
      AddToSide(t, G, f, kTRight, kSRight);
      AddToSide(t, G, 1.0 - f, kTLeft, kSLeft);
    }
  };
  WalkRow(w.Zs, w.Ze, w.Kfirst, w.Klast, false, first, step);
}

void CenterFieldSign(double Zc, double& scale, bool& zeroField) {
  const double ascale = ProblemVariables.ASCALE;
  // The sign is taken on the axis, whichever row is integrated, and without a hint because no mesh
  // point is known to be near. A point that is not found counts as zero field and gives +ASCALE.
  PointFields.X = Zc;
  PointFields.Y = 0.0;
  InterpolateFields(0);
  const double ez = PointFields.FieldsFound != 0 ? PointFields.Ez : 0.0;
  const double ez2 = PointFields.FieldsFound != 0 ? PointFields.Ez2 : 0.0;
  scale = ez < 0.0 ? -ascale : ascale;
  // Both field parts must vanish; a zero Ez with a nonzero Ez2 is not a zero field.
  zeroField = std::hypot(ez, ez2) == 0.0;
}

void FindElectricalCenter(double Zs, double& Zc, double Ze, int Kfirst, int Klast) {
  const double K = ProblemVariables.CAPK;
  const double dz = Ze - Zs;
  // Written as negated comparisons so that a NaN returns here as well.
  if (!(K > 0.0) || !(dz > 0.0)) return;
  const double pi = 4.0 * std::atan(1.0);
  double shift = dz;
  // The shift starts at dz, a ratio of 1, so at least one pass runs. A pass that moves the centre
  // by no more than 1e-12 of the length ends the search.
  for (int pass = 0; pass < 100 && std::fabs(shift) / dz > 1e-12; ++pass) {
    double C = 0.0, Sn = 0.0;
    // The centre is held fixed during a pass; the shift found is applied after the walk.
    const double center = Zc;
    WalkRow(Zs, Ze, Kfirst, Klast, true, nullptr, [&](const Sample& a, const Sample& b, double h) {
      const double ua = a.z - center, ub = b.z - center;
      // The trapezoid's factor 0.5, ASCALE and the field sign are left out, because only the ratio
      // of Sn to C matters after the folding below.
      C += h * (a.e * std::cos(K * ua) + b.e * std::cos(K * ub));
      Sn += h * (a.e * std::sin(K * ua) + b.e * std::sin(K * ub));
    });
    double phi = std::atan2(Sn, C);
    // A reversed field turns the phase by pi without moving the centre, so phi is folded to within
    // a quarter turn: 3.0 becomes -0.1416. With K = 0.3, a phase of 0.06 then moves Zc by 0.2 cm.
    if (phi < -0.5 * pi) phi += pi;
    if (phi > 0.5 * pi) phi -= pi;
    shift = phi / K;
    if (!std::isfinite(shift) || !std::isfinite(Zc + shift)) break;
    Zc += shift;
  }
}

void TransitTimeSingleCell(double beta) {
  ProblemVariablesData& v = ProblemVariables;
  PostResultValuesData& pr = PostResultValues;
  // Normal mode keeps results and prints; a scan call only adds a row to the beta table.
  const bool normal = !(beta > 0.0);
  const std::string row = IntegerTextTrimmed(Row());

  const double L = v.CLENGTH != 0.0 ? WorkingValues.W(3) : WorkingValues.W(4);
  if (!(L > 0.0)) {
    RaiseError(635,
               {"No cavity boundaries on logical row L = " + row + ".  Cannot calculate transit-time integrals."},
               "There are no cavity boundaries on row L = " + row + ".  QZO cannot calculate the transit-time integrals.");
    return;
  }
  SingleCellRecord.Zstart = RowExtent.Z1;
  SingleCellRecord.Zend = RowExtent.Z2;
  SingleCellRecord.L = L;
  double Zc = v.ZCTR * v.CONV;
  WorkingValues.W(10) = Zc;

  const double f = FrequencyForTransit();
  const double k = WaveNumberForTransit();
  pr.TransitFrequency = f;
  pr.TransitWaveNumber = k;
  // Sets CAPK as well, so it has to come before the header, the centre search and the walk.
  const double used = ChooseWholeGeometryVelocity(beta, k, L);
  if (normal) {
    pr.ParticleBeta = used;
    OpenTransitTable();
  }
  // Beta-lambda is 2 pi beta / k: with beta = 0.5 and k = 0.2 it is 15.71 cm.
  const double betaLambda = 2.0 * v.PI * used / k;

  pr.GapCenter = Zc;
  double Zec = Zc;
  const double spacing = WorkingValues.MeshSpacingX();
  // With Zc within a mesh spacing of either end only half of the gap is there, so the search is
  // left out and Zec stays at Zc.
  if (std::fabs(RowExtent.Z1 - Zc) > spacing && std::fabs(RowExtent.Z2 - Zc) > spacing)
    FindElectricalCenter(RowExtent.Z1, Zec, RowExtent.Z2, RowExtent.K1, RowExtent.K2);
  pr.ElectricalCenter = Zec;
  const double givenZc = Zc;

  const bool symmetric = std::fabs(Zc - RowExtent.Z1) < spacing;
  if (normal) {
    WriteSingleCellHeader(f, k, used, Zc, Zec, symmetric);
  } else if (v.IBETA == 2 || v.IBETA == 4) {
    // For these IBETA values the scan integrates about the electrical centre; givenZc still holds
    // the old reference for the delZ column.
    Zc = Zec;
    WorkingValues.W(10) = Zec;
  }

  TransitWalk w;
  w.Zs = RowExtent.Z1;
  w.Ze = RowExtent.Z2;
  w.Zc = Zc;
  w.Kfirst = RowExtent.K1;
  w.Klast = RowExtent.K2;
  w.K = v.CAPK;
  w.BetaLambda = betaLambda;
  bool zeroField = false;
  CenterFieldSign(Zc, w.Scale, zeroField);
  // A field that vanishes at the centre is taken as odd about it, so a mirrored half gets the
  // opposite sign.
  w.Sigma = zeroField ? -1.0 : 1.0;
  bool firstRowPending = true;
  w.TableRows = normal && TransitTableOpen();
  w.FirstRowPending = &firstRowPending;
  TransitSums sums;
  WalkTransitIntegrals(w, sums);

  auto zeroIntegral = [&] {
    RaiseError(636,
               {"The integral of Ez is zero along row L = " + row + ".  Cannot calculate transit-time factors."},
               "The integral of Ez is zero along row L = " + row + ".  QZO cannot calculate transit-time factors.");
    if (normal) CloseTransitTable(false);
  };
  // Must be tested before the division by A below.
  if (sums.A == 0.0) return zeroIntegral();

  TransitFactorTable factors;
  for (int r = 1; r <= 3; ++r)
    for (int c = kTLeft; c <= kSRight; ++c) factors(r, c) = sums.Sums(r, c) / sums.A;
  const double Tmag = std::hypot(factors.TSum(1), factors.SSum(1));
  // E0T normalisation divides by T: a zero T fails like a zero integral,
  // before anything of this problem's results is kept.
  if (normal && v.NORM == 1 && !(Tmag > 0.0 && std::isfinite(Tmag))) return zeroIntegral();
  if (normal) CloseTransitTable(true);

  if (!normal) {
    WriteBetaTableRow(0, beta, Zc, Zec - givenZc, factors, Tmag);
    return;
  }
  pr.TransitFactors = factors;
  if (v.NORM == 1) {
    v.T = Tmag;
    const double oldE0 = v.EZERO;
    // ASCALE has to be updated while EZERO still holds its old value. With EZERO = 1e6, EZEROT =
    // 1.6e6 and T = 0.8, the new EZERO is 2e6 and ASCALE doubles.
    v.ASCALE = v.ASCALE / v.EZERO * v.EZEROT / v.T;
    v.EZERO = v.EZEROT / v.T;
    // V0 was integrated with the old ASCALE, so it is scaled by the same ratio instead of walking
    // the row again.
    sums.V0 *= v.EZERO / oldE0;
    MarkComputed("ASCALE");
    ListAtPostStage("ASCALE");
    MarkComputed("EZERO");
  } else {
    v.T = Tmag;
    v.EZEROT = v.T * v.EZERO;
    MarkComputed("EZEROT");
  }
  // The walk doubled V0 for a mirrored half, while the listing describes the half cell itself.
  WriteSingleCellResults(symmetric ? 0.5 * sums.V0 : sums.V0, symmetric);
}

void TransitTimeByCell(double beta) {
  ProblemVariablesData& v = ProblemVariables;
  PostResultValuesData& pr = PostResultValues;
  CellGeometryTableData& cells = CellGeometryTable;
  CellTransitTableData& ct = CellTransitTable;
  const MeshPointArraysData& m = MeshPointArrays;
  const bool normal = !(beta > 0.0);
  const int row = Row();

  const double f = FrequencyForTransit();
  const double k = WaveNumberForTransit();
  pr.TransitFrequency = f;
  pr.TransitWaveNumber = k;
  int Kfirst = RowExtent.K1;
  if (normal) OpenTransitTable();

  // Rows searched for the gap: up to the first whose column-0 point reaches
  // half the radius of the top row.
  bool top = false;
  double threshold = 0.0;
  for (int I = v.LMAX * v.IMAX + 1; I <= v.LMAX * v.IMAX + v.IMAX; ++I)
    if (m.yy(I) > 1e-7) {
      top = true;
      threshold = 0.5 * m.yy(I);
      break;
    }
  // If no row reaches the threshold, M stays one above the top row; FindRowExtent reports that row
  // as empty and the gap search passes over it.
  int M = v.LMAX + 1;
  for (int L = 1; top && L <= v.LMAX; ++L)
    if (m.yy(L * v.IMAX + 1) >= threshold) {
      M = L;
      break;
    }

  if (normal) {
    PostLine("Cell by cell transit-time factor results");
    PostLine("");
    std::string s = "Integrals along logical row L =";
    AppendI(s, row, 4);
    PostLine(s + std::string(10, ' ') + "[R = " + FormatReal(m.yy(RowExtent.I1) / v.CONV, 0, 7) + " " + ShortLengthUnit() +
         "]");
    PostLine("Frequency for T integrals     =" + F(f, 13, 7) + " MHz");
    PostLine("Wave number:      k = 2pif/c  =" + F(k, 13, 7) + " radians/cm");
    PostLine("");
    PostLine(std::string(20, ' ') + "Gap     Electrical");
    PostLine("Cell    Start      Center     Center       End     Kfirst  Klast");
  }
  bool fixedVelocity = false;
  double K = 0.0;
  // A scan, or KMETHOD = 1, gives all cells the same velocity and K. Otherwise the loop derives
  // both from each cell's phase and does not use the fixed values.
  if (!normal) {
    ct.CellBeta = beta;
    K = k / beta;
    fixedVelocity = true;
  } else if (v.KMETHOD == 1) {
    ApplyBetaTolerance(v.BETA);
    if (Unphysical(v.BETA)) {
      const double old = v.BETA;
      v.BETA = AssumedBeta();
      WarnSuppliedBeta(183, old, v.BETA);
    }
    ct.CellBeta = v.BETA;
    K = k / v.BETA;
    fixedVelocity = true;
  }
  const double fixedBeta = ct.CellBeta;
  const double fixedK = K;

  bool firstRowPending = true;
  for (int i = 1; i <= v.NCELL; ++i) {
    CellTransitRow& cell = ct.Cell(i);
    if (normal && TransitTableOpen()) {
      std::string s = "; cell";
      AppendI(s, i, 3);
      WriteTransitLine(s);
    }
    double Zs = cells.Zstart(i), Ze = cells.Zend(i);
    const double Zc = cells.Zcenter(i);
    const double L = Ze - Zs;
    // Checked before the length is used as a divisor. One bad cell ends the whole calculation, and
    // the cells after it are not reached.
    if (!(L > 0.0)) {
      const std::string c = IntegerTextTrimmed(i);
      RaiseError(637,
                 {"Cell " + c + " has zero or negative length.", "ZSTART  = " + FormatReal(cells.Zstart(i) / v.CONV, 0, 6),
                  "ZCENTER = " + FormatReal(cells.Zcenter(i) / v.CONV, 0, 6),
                  "ZSTOP   = " + FormatReal(cells.Zend(i) / v.CONV, 0, 6),
                  "Cannot calculate Ez integrals.  Check entries in the CellData table."},
                 "Cell " + c + " has zero or negative length. QZO cannot calculate Ez integrals.  File " +
                     PostListingName() + " has more details.");
      if (normal) CloseTransitTable(false);
      return;
    }
    // The end cells are stretched to the limits of the field on the row, so that field beyond the
    // table's entries is integrated too. L keeps the length from the table, and the phase and E0
    // are based on that.
    if (i == 1) Zs = std::min(Zs, RowExtent.Z1);
    if (i == v.NCELL) Ze = std::max(Ze, RowExtent.Z2);

    if (fixedVelocity) {
      ct.CellBeta = fixedBeta;
      K = fixedK;
      // In a scan the table's phases are left as they are.
      if (normal) cells.Phase(i) = kDegreesPerRadian * L * K;
    } else {
      K = cells.Phase(i) / kDegreesPerRadian / L;
      // A cell without a phase is treated as beta = 1.
      if (K == 0.0) K = k;
      ct.CellBeta = k / K;
      ApplyBetaTolerance(ct.CellBeta);
    }
    cell.Beta = ct.CellBeta;
    if (Unphysical(ct.CellBeta)) {
      const double old = ct.CellBeta;
      ct.CellBeta = AssumedBeta();
      WarnCellBeta(i, old, ct.CellBeta);
      K = k / ct.CellBeta;
    }
    // FindElectricalCenter reads K from CAPK, so it has to be set again for each cell before the
    // search.
    v.CAPK = K;

    // Klast is the column before the first one at or beyond Ze, and WalkRow goes one further. With
    // columns 1 cm apart from z = 0 and Ze = 10.3, column 11 is the first beyond, Klast is 10, and
    // the sample at 11 is replaced by one at Ze.
    int Klast = v.KMAX;
    for (int col = std::max(Kfirst, 0); col <= v.KMAX; ++col)
      if (m.xx(row * v.IMAX + col + 1) >= Ze) {
        Klast = col - 1;
        break;
      }
    const double betaLambda = 2.0 * v.PI * ct.CellBeta / k;

    // The gap is the narrowest field extent found going up from row 1, with L as the starting
    // value.
    double gap = L;
    for (int r = 1; r <= M; ++r) {
      // FindRowExtent overwrites its limits with results, so each row starts again from the cell's
      // own columns.
      int k1 = Kfirst, k2 = Klast, i1 = 0, i2 = 0;
      double z1 = 0.0, z2 = 0.0;
      FindRowExtent(r, k1, k2, i1, i2, z1, z2);
      if (k1 == -1 || k2 == -1) continue;
      const double width = z2 - z1;
      if (width < gap) {
        gap = width;
      } else if (width < L && width > 1.05 * gap) {
        break;
      }
    }
    // A centre at one end of the cell means that only half of the gap was measured.
    if (std::fabs(Zc - Zs) < 1e-4 || std::fabs(Zc - Ze) < 1e-4) gap *= 2.0;
    pr.GapLength = gap;
    cell.GapOverBetaLambda = gap * v.FREQ * 1e6 / (ct.CellBeta * v.CLIGHT);

    double Zec = Zc;
    const double tenth = static_cast<double>(0.01f);
    // The search is skipped when Zc lies within about 1 percent of L from either end, which is 0.1
    // cm in a 10 cm cell.
    if (std::fabs(Zs - Zc) / L > tenth && std::fabs(Ze - Zc) / L > tenth)
      FindElectricalCenter(Zs, Zec, Ze, Kfirst, Klast);

    if (normal) {
      std::string s;
      AppendI(s, i, 3);
      AppendF(s, Zs / v.CONV, 12, 5);
      for (double z : {Zc, Zec, Ze}) AppendF(s, z / v.CONV, 11, 5);
      AppendI(s, Kfirst, 8);
      AppendI(s, Klast, 7);
      PostLine(s);
    }
    double about = Zc;
    if (!normal && (v.IBETA == 2 || v.IBETA == 4)) {
      about = Zec;
    } else {
      cell.Zec = Zec;
    }

    TransitWalk w;
    w.Zs = Zs;
    w.Ze = Ze;
    w.Zc = about;
    w.Kfirst = Kfirst;
    w.Klast = Klast;
    w.K = K;
    w.BetaLambda = betaLambda;
    bool zeroField = false;
    CenterFieldSign(about, w.Scale, zeroField);
    w.Sigma = 1.0;
    w.TableRows = normal && TransitTableOpen();
    w.FirstRowPending = &firstRowPending;
    TransitSums sums;
    WalkTransitIntegrals(w, sums);

    TransitFactorTable factors;
    // With no net voltage the factors stay as constructed. Dividing by |V0| leaves the sign of
    // each integral as it was.
    if (sums.V0 != 0.0)
      for (int r = 1; r <= 3; ++r)
        for (int c = kTLeft; c <= kSRight; ++c) factors(r, c) = sums.Sums(r, c) / std::fabs(sums.V0);
    if (normal) {
      cell.V0 = sums.V0;
      cell.RawSums = sums.Sums;
      cell.TransitFactors = factors;
      cell.E0 = sums.V0 / L;
    } else {
      const double tb = std::hypot(factors.TSum(1), factors.SSum(1));
      WriteBetaTableRow(i, beta, about, Zec - Zc, factors, tb);
    }
    // The next cell starts one column before this cell's Klast, so the columns around the boundary
    // are walked again; WalkRow clips the overlap at the new Zs.
    Kfirst = Klast - 1;
  }

  // A scan never opened the integrand table and prints no listing.
  if (!normal) return;
  CloseTransitTable(true);
  const std::string rule(89, '-');
  PostLine(rule);
  PostLine("Axial field integral V0 = Int{Ez(z) dz} and E0 = V0/L from Zs to Ze:");
  PostLine("");
  PostLine("Cell    L " + BracketedLengthUnit() + "       Beta       V0 (kV)      E0 (MV/m)        T         E0*T (MV/m)");
  for (int i = 1; i <= v.NCELL; ++i) {
    const CellTransitRow& cell = ct.Cell(i);
    const double L = cells.Zend(i) - cells.Zstart(i);
    double E0 = 1e-4 * cell.E0;
    // The walk doubled V0 for a cell centred on its start while L is only the half length, so E0
    // is halved.
    if (cells.Zcenter(i) - cells.Zstart(i) == 0.0) E0 *= 0.5;
    const double T = cell.TransitFactors.TSum(1);
    std::string s;
    AppendI(s, i, 3);
    AppendF(s, L / v.CONV, 12, 6);
    AppendF(s, cell.Beta, 12, 6);
    // E0 is in MV/m and L in cm, so 1e4 gives volts and 0.001 kilovolts: 2 MV/m over 10 cm is 200
    // kV.
    AppendF(s, 0.001 * 1e4 * E0 * L, 12, 3);
    AppendF(s, E0, 14, 6);
    AppendF(s, T, 14, 6);
    AppendF(s, E0 * T, 14, 6);
    PostLine(s);
  }
  PostLine(rule);
  PostLine("Cell      T             T'            T\"              S             S'            S\"");
  // The rows are left out when the last cell has no voltage.
  const bool lastHasVoltage = ct.Cell(v.NCELL).V0 != 0.0;
  for (int i = 1; lastHasVoltage && i <= v.NCELL; ++i) {
    const TransitFactorTable& t = ct.Cell(i).TransitFactors;
    std::string s;
    AppendI(s, i, 3);
    for (int r = 1; r <= 3; ++r) AppendG(s, t.TSum(r), 14, 6, 0, 1);
    s += "  ";
    for (int r = 1; r <= 3; ++r) AppendG(s, t.SSum(r), 14, 6, 0, 1);
    PostLine(s);
  }
  PostLine(rule);
}

}  // namespace qz
