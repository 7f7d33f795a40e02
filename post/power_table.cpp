/*
 * Turns each row of the stem table into a power, a frequency shift and a length by following it
 * down through the mesh, then folds these into the run totals and prints the power tables.
 * StemFieldsAndPower comes first: WalkStem overwrites the row's length and fills StemPostResults,
 * and the totals are built from those. WritePowerTable later reads the same arrays, so calling it
 * before the walk would print the lengths as they were entered. The sign of a value carries
 * meaning throughout: a negative radius is a half stem, a negative length a post with a free tip,
 * and a negative entry in the segment list a stem segment. WritePowerTable also settles the
 * outer-wall range that the coupling-slot table reads.
 */
#include "post/power_table.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/run/errors.h"
#include "common/problem/material_tables.h"
#include "common/text/fortran_format.h"
#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/text/text.h"
#include "post/post_results.h"
#include "post/segment_power.h"

namespace qz {

StemPostResultsData StemPostResults;
double StemFrequencyShift = 0.0;

namespace {

using fortran::AppendG;
using fortran::AppendI;

const std::string kRule94(94, '-');

void G(std::string& line, double v, int w, int d) { AppendG(line, v, w, d, 0, 1); }

void CoordinateLetters(std::string& c1, std::string& c2) {
  const bool cyl = ProblemVariables.ICYLIN != 0;
  c1 = cyl ? "Z" : "X";
  c2 = cyl ? "R" : "Y";
}

// The text quotes the current IOBSEG, so callers must raise the warning before they replace IOBSEG
// with the default segment.
void WarnOuterSegment(int number) {
  const std::string o = IntegerTextTrimmed(ProblemVariables.IOBSEG);
  const std::string d = IntegerTextTrimmed(FieldSegmentList.isegment(1));
  RaiseWarning(number,
               {"The starting outer boundary segment " + o + " is not among the list of segments",
                "specified for power calculations.  The default starting segment " + d + " will be used."},
               "The starting outer boundary segment " + o + " is not among the" + " " +
                   "list of segments specified for power calculations.  The default starting segment " + d +
                   " will be used.");
}

// The total comes in unscaled and is brought to the chosen power unit here. With withShift set,
// the line also shows StemFrequencyShift, which must be fully summed by then.
void TotalLine(double total, bool withShift) {
  PostLine(kRule94);
  std::string line = std::string(36, ' ') + "Total";
  G(line, total * PostResultValues.PowerUnitFactor, 16, 4);
  if (withShift) {
    line += std::string(12, ' ');
    G(line, StemFrequencyShift, 12, 4);
  }
  PostLine(line);
}

}  // namespace

namespace {

// Warning 180: a stem-table row outside the mesh's Z range (or one whose
// column cannot be followed inside the mesh).
void WarnStemOutside(int i, double z) {
  const std::string zt = Trimmed(FormatReal(z / ProblemVariables.CONV, 1, 7));
  const std::string unit = ShortLengthUnit();
  const std::string n = IntegerTextTrimmed(i);
  RaiseWarning(180, {"Stem " + n + " at Z =" + zt + " " + unit + " is outside the problem geometry."},
               "Stem " + n + " at Z =" + zt + " " + Trimmed(unit) + " is outside the problem geometry.");
}

// Converts between point numbers, which start at 1, and rows and columns, which start at 0. With
// IMAX = 10, point 23 is in row 2, column 2, and row * IMAX + column + 1 gives 23 again.
struct StemWalk {
  int IMAX = 0, ITOT = 0;
  bool Valid(int P) const { return P >= 1 && P <= ITOT; }
  int Row(int P) const { return (P - 1) / IMAX; }
  int Column(int P) const { return P - 1 - IMAX * Row(P); }
};

// One stem-table row: its power, shift and length. False when the walk
// cannot stay inside the mesh.
bool WalkStem(int i, double Rw) {
  const ProblemVariablesData& v = ProblemVariables;
  const MeshPointArraysData& m = MeshPointArrays;
  PostResultValuesData& pr = PostResultValues;
  const StemWalk w{v.IMAX, v.ITOT};
  const double Z = StemPostTable.Z(i);
  const double Rs = std::abs(StemPostTable.RadiusValue(i));
  // The sign of the radius is only a flag for a half stem; the geometry uses the absolute value
  // Rs.
  const bool half = StemPostTable.RadiusValue(i) < 0.0;
  const double given = StemPostTable.LengthValue(i);
  // A given length is measured inward from the outer wall, so Rw = 20 and a length of 5 put the
  // end at radius 15. Without a length the end is 0, and the walk is left to find where the stem
  // stops. The length must be read before it is cleared below, because the result goes into the
  // same table entry.
  const double Re = given > 0.0 ? Rw - given : 0.0;
  double& length = StemPostTable.LengthValue(i);
  double& power = StemPostResults.Power(i);
  double& shift = StemPostResults.Shift(i);
  length = power = shift = 0.0;
  if (Z < WorkingValues.MeshXMin() || Z > WorkingValues.MeshXMax()) return false;
  // A point number outside the mesh reads as 0, the same as a point off the field, so the searches
  // can probe P + 1 or P - 1 at the edges without a range check of their own.
  const auto ngo = [&](int P) { return w.Valid(P) ? m.ngo(P) : 0; };
  const int limit = v.ITOT + 1;  // no search takes more steps than there are points

  // Column search in the top rows.
  int P = v.LMAX * v.IMAX + v.KMAX / 2 + 1;
  int guard = 0;
  while (ngo(P) == 0 || ngo(P + 1) == 0) {
    P -= v.IMAX;
    if (!w.Valid(P) || w.Row(P) < 1 || ++guard > limit) return false;
  }
  int d, Q;
  // The search starts near the middle of the row and moves toward Z. With d = 1 it comes from the
  // right and P stops on the left point of the cell holding Z; with d = 0 it comes from the left
  // and P stops on the right point. Either way Q is the left point. The direction d is kept, as it
  // later decides which cell is used when Z falls exactly on a mesh point.
  if (m.xx(P) >= Z) {
    P += 1;
    d = 1;
    while (m.xx(P) > Z) {
      P -= 1;
      // When the step leaves the field, the search drops one row and stays in the same column, so
      // it can pass under an outer wall that slopes or steps down.
      if (ngo(P) == 0 || ngo(P + 1) == 0) P -= v.IMAX;
      if (!w.Valid(P) || w.Row(P) < 1 || ++guard > limit) return false;
    }
    Q = P;
  } else {
    d = 0;
    while (m.xx(P) < Z) {
      P += 1;
      if (ngo(P) == 0 || ngo(P - 1) == 0) P -= v.IMAX;
      if (!w.Valid(P) || w.Row(P) < 1 || ++guard > limit) return false;
    }
    Q = P - 1;
  }
  int K = w.Column(Q);

  // Top point: down column K from the top row to the first row where Q and
  // Q + 1 both lie in the field.
  int L0 = v.LMAX;
  Q = L0 * v.IMAX + K + 1;
  while (ngo(Q) == 0 || ngo(Q + 1) == 0) {
    --L0;
    if (L0 < 1) return false;
    Q = L0 * v.IMAX + K + 1;
  }
  // Linear interpolation along the mesh edge from q to q + 1. With Z1 = 1, Z2 = 3 and Z = 1.5, t
  // is 0.25, so the result is a quarter of the way to the right-hand value. Two points at equal Z
  // give t = 0 and the left-hand values, which avoids a division by zero.
  const auto interpolate = [&](int q, double& r, double& h) {
    const double Z1 = m.xx(q), Z2 = m.xx(q + 1);
    const double t = Z2 != Z1 ? (Z - Z1) / (Z2 - Z1) : 0.0;
    r = m.yy(q) + (m.yy(q + 1) - m.yy(q)) * t;
    h = m.avector(q) + (m.avector(q + 1) - m.avector(q)) * t;
  };
  double Rprev, Hprev;
  interpolate(Q, Rprev, Hprev);
  const double Rtop = std::max(m.yy(Q), m.yy(Q + 1));
  const double z0 = pr.FreeSpaceImpedance;
  const double eps = 2.220446049250313e-16;

  // Each turn handles the piece of stem between the previous row, held in Rprev and Hprev, and
  // this one. K is updated in every row because mesh columns may drift sideways, so the cell
  // holding Z need not stay in one column.
  for (int L = L0 - 1; L >= 1; --L) {
    P = L * v.IMAX + K + 1;
    // Bracket Z between Q and Q + 1 of this row.
    bool found = false;
    // Z of a point of this row; a point beyond the row matches nothing.
    const auto x = [&](int p) { return w.Valid(p) && w.Row(p) == L ? m.xx(p) : std::nan(""); };
    // Points outside the row give NaN, for which each of these comparisons is false, so a bracket
    // cannot be formed across the end of a row.
    const auto at = [&](int p) { return std::abs(x(p) - Z) < eps; };
    for (int step = 0; step <= v.IMAX && !found; ++step) {
      if (!w.Valid(P) || w.Row(P) != L) return false;
      const double xm2 = x(P - 2), xm1 = x(P - 1), x0 = x(P), x1 = x(P + 1), x2 = x(P + 2);
      found = true;
      // The two branches differ when Z lies exactly on a mesh point. If Z equals the value at P, d
      // = 1 takes the cell to the right of P and d = 0 the cell to its left, so the walk stays on
      // the side it started from.
      if (d == 1) {
        if (at(P) || (x0 < Z && Z < x1))
          Q = P;
        else if (at(P - 1) || (xm1 < Z && Z < x0))
          Q = P - 1;
        else if (at(P + 1) || (x1 < Z && Z < x2))
          Q = P + 1;
        else
          found = false;
      } else {
        if (at(P) || (xm1 < Z && Z < x0))
          Q = P - 1;
        else if (at(P - 1) || (xm2 < Z && Z < xm1))
          Q = P - 2;
        else if (at(P + 1) || (x0 < Z && Z < x1))
          Q = P;
        else
          found = false;
      }
      if (!found) P += Z < x0 ? -1 : 1;
    }
    if (!found || !w.Valid(Q + 1) || w.Row(Q) != L || w.Row(Q + 1) != L) return false;
    K = w.Column(Q);
    if (shift > 0.0 && (ngo(Q) == 0 || ngo(Q + 1) == 0)) {
      // This row is not counted, so the length runs to the last row whose piece was added.
      length = Rtop - Rprev;
      break;
    }
    double Rhere, Hhere;
    interpolate(Q, Rhere, Hhere);
    // True when the given end lies between this row and the previous one. With Re = 15 and rows at
    // radius 16 and 14, the last piece is 16 - 15 = 1 long instead of 2.
    const bool ends = Re > Rhere;
    double dR;
    if (!ends) {
      dR = Rprev - Rhere;
    } else {
      // The minus sign marks a post with a free tip. StemFieldsAndPower adds the tip area for it,
      // and WritePowerTable prints the row as a post.
      length = -(Rtop - Re);
      dR = Rprev - Re;
    }
    // A piece with no positive extent adds nothing, which also keeps dR out of the divisions below
    // when it is zero.
    if (dR > 0.0) {
      const double delta = Hprev - Hhere;
      // For a full row step this is the exact integral of the squared field when the field varies
      // linearly. With Hhere = 1, Hprev = 3 and dR = 2, it is 2 * (1 + 2 + 4/3) = 8.667.
      const double IH = dR * (Hhere * Hhere + Hhere * delta + delta * delta / 3.0);
      double Pi = v.ASCALE * v.ASCALE * 4.0 * pr.RsFactor * Rs * v.PI * IH;
      // The tip takes the mean loss density of the last piece: its area is PI * Rs * Rs against 2
      // * PI * Rs * dR for the side, a ratio of Rs / (2 * dR). With Rs = 1 and dR = 2, the tip
      // adds a quarter of Pi.
      double T = ends ? Rs * Pi / (2.0 * dR) : 0.0;
      const double ah = 0.01 * z0 * Hhere, ap = 0.01 * z0 * Hprev;
      // The electric term comes from the change of radius times field between the rows. For a full
      // step den equals Rprev squared minus Rhere squared. The magnetic term Ht is the square of
      // the mean of both field values.
      const double num = Rprev * ap - Rhere * ah, den = dR * (Rhere + Rprev);
      const double Et = 4.0 * num * num / (den * den * v.XKSQ);
      const double Ht = 0.25 * (ah + ap) * (ah + ap);
      pr.ShiftIntegral = std::abs(dR) * (Et - Ht);
      pr.StemSectionArea = v.PI * Rs * Rs;
      // The minus sign makes a stem in a mainly electric region lower the frequency and one in a
      // mainly magnetic region raise it.
      const double dff = -2.0 * pr.StemSectionArea * pr.ShiftIntegral / pr.ShiftNormalizer;
      double df = v.FREQ * dff;
      // T was taken from the full Pi above, so the tip of a half post keeps half its power even
      // though the side keeps a quarter.
      if (half) {
        Pi *= 0.25;
        T *= 0.5;
        df *= 0.5;
      }
      power += Pi + T;
      shift += df;
    }
    if (ends) break;
    Rprev = Rhere;
    Hprev = Hhere;
    // The material test uses the cell point on the side the walk came from: Q + 1 for d = 1, Q for
    // d = 0. The stem ends here, with a positive length, when the region above that point has a
    // material number above 0 and the region below has 0.
    const int side = d == 1 ? Q + 1 : Q;
    if (RegionTable.mat(m.iregup(side)) > 0 && RegionTable.mat(m.iregdn(side)) == 0) {
      length = Rtop - Rhere;
      break;
    }
  }
  // If the rows run out before one of the end conditions is met, the power and shift are kept and
  // the length stays 0.
  return true;
}

}  // namespace

void StemFieldsAndPower() {
  ProblemVariablesData& v = ProblemVariables;
  const int nstem = std::min(v.NSTEM, kMaxStems);
  if (v.ICYLIN == 1 && nstem > 0) {
    // The outer wall's radius: the first point of the top row off the axis.
    double Rw = 0.0;
    for (int I = v.LMAX * v.IMAX + 1; I <= std::min(v.LMAX * v.IMAX + v.IMAX, v.ITOT); ++I)
      if (MeshPointArrays.yy(I) > 1e-7) {
        Rw = MeshPointArrays.yy(I);
        break;
      }
    for (int i = 1; i <= nstem; ++i) {
      if (!WalkStem(i, Rw)) {
        // WalkStem adds straight into the result arrays, so a walk that fails part of the way down
        // leaves partial sums. They are cleared here so that the totals below take nothing from
        // this row.
        StemPostTable.LengthValue(i) = StemPostResults.Power(i) = StemPostResults.Shift(i) = 0.0;
        WarnStemOutside(i, StemPostTable.Z(i));
      }
    }
    for (int i = 1; i <= nstem; ++i) {
      const double R = std::abs(StemPostTable.RadiusValue(i)), Lr = std::abs(StemPostTable.LengthValue(i));
      // This adds to what POWER already holds, as the area sum below does, so a second call
      // without resetting both would count the stems twice.
      v.POWER += StemPostResults.Power(i);
      double tip = StemPostTable.LengthValue(i) < 0.0 ? v.PI * R * R : 0.0;
      double side = 2.0 * v.PI * R * Lr;
      if (StemPostTable.RadiusValue(i) < 0.0) {
        tip *= 0.5;  // a free half-post tip counts half, like its power
        // A half stem adds half its side surface but covers a strip 2 * R wide on the end wall.
        // With R = 1 and Lr = 10, the net gain is 31.4 - 20 = 11.4.
        side = 0.5 * side - 2.0 * R * Lr;
      }
      TotalConductorArea() += side + tip;
    }
  }
  v.SAREA = TotalConductorArea() / (v.CONV * v.CONV);
  double shift = 0.0;
  // The corrected frequency takes its shift from two sources: wall segments marked as stems by a
  // negative number, and the rows of the stem table.
  for (int j = 1; j <= v.NPEG; ++j)
    if (FieldSegmentList.isegment(j) < 0) shift += SegmentResults.zequ(j);
  for (int i = 1; i <= nstem; ++i) shift += StemPostResults.Shift(i);
  v.FREQC = v.FREQ + shift;
  // Entry 0 is a sentinel for WritePowerTable, which compares each segment with the one before it.
  // 9999 keeps the first segment from looking like a continuation, so its starting point is
  // printed.
  FieldSegmentList.isegment(0) = 9999;
  PostResultValues.CavityLength = WorkingValues.W(4);
}

void WritePowerTable() {
  ProblemVariablesData& v = ProblemVariables;
  PostResultValuesData& pr = PostResultValues;
  const SegmentResultsData& r = SegmentResults;
  const FieldSegmentListData& list = FieldSegmentList;
  std::string c1, c2;
  CoordinateLetters(c1, c2);
  const std::string u = BracketedLengthUnit();
  if (v.NPEG > 0) {
    PostLine("");
    PostLine("Wall segments:");
    PostLine("Segment   " + c1 + "end        " + c2 + "end           Emax       Power       P/A          dF/d" + c1 +
             "      dF/d" + c2);
    PostLine(std::string(10, ' ') + u + std::string(8, ' ') + u + std::string(10, ' ') + "(MV/m)" + std::string(6, ' ') +
             pr.PowerUnitLabel + std::string(6, ' ') + pr.DensityUnitLabel + "     (MHz/mm)   (MHz/mm)");
    PostLine(kRule94);
    double wallTotal = 0.0, stemTotal = 0.0;
    StemFrequencyShift = 0.0;
    bool stemHeader = false;
    pr.OuterWallLast = v.NPEG;
    // Finds where the outer wall starts in the segment list. With segments 3, 4, 7 and a
    // MaxListedSegment of 7, IOBSEG = 4 gives index 2. A value of 5 lies in the range but is not
    // listed and raises 177; 9 lies beyond it and raises 178. Both then fall back to the first
    // listed segment, which -1 selects without a warning.
    if (v.ISLOT == 1) {
      if (v.IOBSEG == -1) {
        pr.OuterWallFirst = 1;
        v.IOBSEG = list.isegment(1);
      } else if (list.isegment(1) <= v.IOBSEG && v.IOBSEG <= list.MaxListedSegment) {
        pr.OuterWallFirst = 0;
        for (int j = 1; j <= v.NPEG && pr.OuterWallFirst == 0; ++j)
          if (list.isegment(j) == v.IOBSEG) pr.OuterWallFirst = j;
        if (pr.OuterWallFirst == 0) {
          WarnOuterSegment(177);
          pr.OuterWallFirst = 1;
          v.IOBSEG = list.isegment(1);
        }
      } else {
        WarnOuterSegment(178);
        pr.OuterWallFirst = 1;
        v.IOBSEG = list.isegment(1);
      }
    }
    const double conv = v.CONV;
    for (int j = 1; j <= v.NPEG; ++j) {
      const int e = list.isegment(j), s = std::abs(e);
      if (BoundarySegmentList.nbends(1, s) < 1) {
        std::string line;
        AppendI(line, s, 4);
        PostLine(line + std::string(5, ' ') + "This segment ignored.  See warning message above.");
        continue;
      }
      const bool stem = e < 0;
      if (stem) {
        if (!stemHeader) {
          stemHeader = true;
          // The first stem segment closes the wall table with its total and opens the stem table;
          // stemHeader keeps this from happening again.
          TotalLine(wallTotal, false);
          const bool many = v.NHSTEM >= 2;
          std::string h = "Stem segments [for";
          AppendI(h, many ? v.NHSTEM : 1, 2);
          h += std::string(" half ") + (many ? "stems" : "stem") + " of radius";
          fortran::AppendF(h, v.RSTEM, 9, 5);
          PostLine("");
          PostLine(h + " " + ShortLengthUnit() + "]:");
          const bool cyl = v.ICYLIN == 1;
          PostLine("Segment   " + std::string(cyl ? "Z" : "X") + "end        " + (cyl ? "R" : "Y") +
                   "end                      Power       P/A          dF");
          PostLine(std::string(10, ' ') + u + std::string(8, ' ') + u + std::string(22, ' ') + pr.PowerUnitLabel +
                   std::string(6, ' ') + pr.DensityUnitLabel + "     (MHz/mm)");
          PostLine(kRule94);
        }
        stemTotal += r.wpow(j);
        StemFrequencyShift += r.zequ(j);
      } else {
        wallTotal += r.wpow(j);
      }
      const double prevZ = j == 1 ? 0.0 : r.zend(j - 1), prevR = j == 1 ? 0.0 : r.rend(j - 1);
      // A starting point is printed when the segment does not carry on from the previous one, by
      // number or by coordinates. In the list 3, 4, 7, segment 4 needs no such line if it begins
      // where 3 ended, while 7 gets one.
      if (s != std::abs(list.isegment(j - 1)) + 1 || r.zbeg(j) != prevZ || r.rbeg(j) != prevR) {
        std::string line(6, ' ');
        G(line, r.zbeg(j) / conv, 13, 5);
        G(line, r.rbeg(j) / conv, 13, 5);
        PostLine(line);
        // The first break after the start of the outer wall ends its range. For the list 3, 4, 7
        // starting at index 1, the break at j = 3 sets the end to 2. Later breaks change nothing
        // because the end no longer equals NPEG.
        if (v.ISLOT != 0 && pr.OuterWallFirst < j && pr.OuterWallLast == v.NPEG) pr.OuterWallLast = j - 1;
      }
      const double pa = r.surface(j) > 0.0 ? pr.DensityUnitFactor * r.wpow(j) / r.surface(j) : 0.0;
      std::string line;
      AppendI(line, e, 4);
      line += "  ";
      G(line, r.zend(j) / conv, 13, 5);
      G(line, r.rend(j) / conv, 13, 5);
      if (stem) {
        line += std::string(13, ' ');
      } else {
        line += " ";
        G(line, r.sege(j), 12, 4);
      }
      G(line, r.wpow(j) * pr.PowerUnitFactor, 12, 4);
      G(line, pa, 12, 4);
      G(line, r.zequ(j), 12, 4);
      if (!stem) G(line, r.requ(j), 12, 4);
      PostLine(line);
    }
    if (!stemHeader)
      TotalLine(wallTotal, false);
    else if (list.isegment(v.NPEG) < 0)
      TotalLine(stemTotal, true);
  }

  if (v.NSTEM > 0) {
    PostLine("");
    PostLine(" Stem and post-coupler power and frequency shifts:");
    PostLine("        Type    Z Position    Radius       Length      Power         dF");
    PostLine(std::string(19, ' ') + u + std::string(8, ' ') + u + std::string(8, ' ') + u + std::string(8, ' ') +
             pr.PowerUnitLabel + "         (MHz)");
    PostLine(kRule94);
    double stemPower = 0.0, stemShift = 0.0, postPower = 0.0, postShift = 0.0;
    bool half = false;
    const double conv = v.CONV;
    for (int i = 1; i <= std::min(v.NSTEM, kMaxStems); ++i) {
      const bool isHalf = StemPostTable.RadiusValue(i) <= 0.0;
      // This is the sign WalkStem gave the length, not the one entered, so the type is known only
      // after the walk.
      const bool post = StemPostTable.LengthValue(i) <= 0.0;
      half = half || isHalf;
      (post ? postPower : stemPower) += StemPostResults.Power(i);
      (post ? postShift : stemShift) += StemPostResults.Shift(i);
      std::string line;
      AppendI(line, i, 4);
      line += std::string("  ") + (isHalf ? "Half" : "Full") + " " + (post ? "post" : "stem");
      G(line, StemPostTable.Z(i) / conv, 13, 5);
      G(line, std::abs(StemPostTable.RadiusValue(i)) / conv, 12, 5);
      G(line, std::abs(StemPostTable.LengthValue(i)) / conv, 12, 5);
      G(line, StemPostResults.Power(i) * pr.PowerUnitFactor, 12, 4);
      line += isHalf ? " *" : "  ";
      G(line, StemPostResults.Shift(i), 12, 4);
      PostLine(line);
    }
    // Subtotals appear only if stems and posts both have a nonzero shift; otherwise the total line
    // is enough.
    if (postShift != 0.0 && stemShift != 0.0) {
      PostLine(kRule94);
      for (int k = 0; k < 2; ++k) {
        std::string line = std::string(36, ' ') + (k == 0 ? "Stem" : "Post") + " subtotal:";
        G(line, (k == 0 ? stemPower : postPower) * pr.PowerUnitFactor, 14, 4);
        G(line, k == 0 ? stemShift : postShift, 14, 4);
        PostLine(line);
      }
    }
    std::string line = std::string(44, ' ') + "Total:";
    G(line, (stemPower + postPower) * pr.PowerUnitFactor, 14, 4);
    G(line, stemShift + postShift, 14, 4);
    PostLine(line);
    if (half) PostLine("     * Half-stem or half-post power is the net end-wall increase.");
  }

  if (std::abs(v.FREQC - v.FREQ) > 0.001) {
    PostLine(kRule94);
    PostLine("Cavity frequency corrected for stems and post couplers = " + Trimmed(FormatReal(v.FREQC, 0, 9)) +
             " MHz");
  }
}

}  // namespace qz
