/*
 * Walks the listed boundary segments and writes the fields along them and, for an RF problem,
 * their power and the frequency shift of displacing them. SegmentFieldsAndPower drives the work:
 * per entry it settles a surface resistance, samples edge ends and midpoints through the shared
 * PointFields record, sums |H|^2 over edges that border metal, and scales the sums into
 * SegmentResults. Static problems take a shorter path that lists field components and potential.
 * POWER, the conductor area and the peak fields are added to and not cleared here, so their
 * starting values must be set before the call.
 */
#include "post/segment_power.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

#include "common/run/errors.h"
#include "common/text/fortran_format.h"
#include "common/problem/material_tables.h"
#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/text/text.h"
#include "post/field_interpolator.h"
#include "post/post_data.h"
#include "post/post_results.h"

namespace qz {

namespace {

using fortran::AppendE;
using fortran::AppendF;
using fortran::AppendG;
using fortran::AppendI;
using Complex = std::complex<double>;

const std::string kRule79(79, '-');

// The superconductor's gap constant, kept at single precision.
const double kGapConstant = static_cast<double>(1.83f);

std::string Int(int v) { return IntegerTextTrimmed(v); }

// Inverts the numbering P = IMAX * L + K + 1, in which a mesh row takes IMAX numbers. With IMAX =
// 10, point 23 gives L = 2 and K = 23 - 20 - 1 = 2.
void PointKL(int P, int& K, int& L) {
  const int IMAX = ProblemVariables.IMAX;
  L = P / IMAX;
  K = P - IMAX * L - 1;
}

// Fields at (z, r) from the interpolator, scaled.
struct SurfaceField {
  Complex h;       // unscaled solution value
  double H = 0.0;  // A/m, signed (listing)
  double Habs = 0.0;
  double Eabs = 0.0;  // V/m
};

// The interpolator takes its position from PointFields and leaves its answer there, so the values
// are copied out before the next call overwrites them. The hint passed on is a mesh point at or
// next to the position. H keeps the sign of the real part, for the listing and HCORNER; Habs joins
// both parts and serves the maxima.
SurfaceField FieldAt(double z, double r, int hint) {
  PointFields.X = z;
  PointFields.Y = r;
  InterpolateFields(hint);
  const PointFieldsData& f = PointFields;
  const double a = ProblemVariables.ASCALE;
  const double hf = PostResultValues.HFieldFactor;
  SurfaceField s;
  // Left without ASCALE because the edge integrals square it; the caller applies ASCALE squared
  // once, to the finished sums.
  s.h = Complex(f.H, f.H2);
  s.H = a * f.H * hf;
  s.Habs = a * hf * std::sqrt(f.H * f.H + f.H2 * f.H2);
  s.Eabs = 100.0 * a * std::sqrt(f.Ez * f.Ez + f.Ez2 * f.Ez2 + f.Er * f.Er + f.Er2 * f.Er2);
  return s;
}

std::string CoordinateHeading() {
  const bool cyl = ProblemVariables.ICYLIN != 0;
  return std::string(cyl ? "Z" : "X") + std::string(13, ' ') + (cyl ? "R" : "Y");
}

// The line arrives with its leading columns filled: 5 + 6 + 6 = 17 characters for a numbered
// point, or 17 blanks for a midpoint, so both kinds of row line up.
void ListRow(std::string line, double z, double r, const SurfaceField& f) {
  const double conv = ProblemVariables.CONV;
  AppendG(line, z / conv, 14, 6, 0, 1);
  AppendG(line, r / conv, 14, 6, 0, 1);
  AppendE(line, f.H, 12, 4, 0, 1);
  AppendE(line, f.Eabs, 12, 4, 0, 1);
  PostLine(line);
}

std::string Labelled(const std::string& label, double v, int w, int d, const std::string& tail, bool fixed = false) {
  std::string line = label;
  if (fixed)
    AppendF(line, v, w, d);
  else
    AppendE(line, v, w, d, 0, 1);
  return line + tail;
}

void WarnNoEndPoints(int s) {
  const std::string t = Int(s);
  RaiseWarning(179,
               {"Ignoring segment " + t + ".  Trellan did not list this segment's",
                "starting or ending K,L coordinates on any of the boundaries.",
                "See file OUTTRE.TXT for more information about segments."},
               "QZO is ignoring segment " + t + ".  Trellan did not " +
                   "list this segment's starting or ending K,L coordinates on any of the " +
                   "boundaries.  File OUTTRE.TXT contains information about segments.");
}

// Half-edge integrals of |H|^2 with H and R linear over the half.
struct HalfIntegrals {
  double ds = 0.0;   // integral of |H|^2 ds
  double rds = 0.0;  // integral of |H|^2 R ds
};

// With t running from 0 to 1 over the half, |A + t d|^2 = aa + 2 t ad + t^2 dd. I0 is its integral
// and I1 the integral with an extra factor t, which the radius Ra + h * sinSlope * t needs. For A
// = 1, B = 3, h = 2: aa = 1, ad = 2, dd = 4, so I0 = 4.333 and ds = 8.667.
HalfIntegrals Half(Complex A, Complex B, double h, double Ra, double sinSlope) {
  const Complex d = B - A;
  const double aa = std::norm(A), ad = (A * std::conj(d)).real(), dd = std::norm(d);
  const double I0 = aa + ad + dd / 3.0;
  const double I1 = aa / 2.0 + 2.0 / 3.0 * ad + dd / 4.0;
  return {h * I0, h * (Ra * I0 + h * sinSlope * I1)};
}

struct EdgeSums {
  double length = 0.0, area = 0.0, IH = 0.0, IHr = 0.0;
};

// Treats the edge as two halves that meet at the midpoint, so H follows three samples instead of
// one straight line. IHr already holds the 2 pi of a full turn, while IH is a plain line integral;
// the caller must not add the turn again.
void AccumulateEdge(EdgeSums& e, double Z1, double R1, double Z2, double R2, Complex Hprev, Complex Hm, Complex Hc) {
  const double pi = ProblemVariables.PI;
  const double h = 0.5 * std::hypot(Z2 - Z1, R2 - R1);
  // Coincident points would divide by zero in the cosine below.
  if (h <= 0.0) return;
  const double c = (Z2 - Z1) / (2.0 * h);
  // The sine takes its sign from the direction in R, since the radius may fall along the edge. The
  // clamp at 0 keeps rounding in c * c from sending a negative number to the root.
  const double sn = (R2 - R1 > 0.0 ? 1.0 : (R2 - R1 < 0.0 ? -1.0 : 0.0)) * std::sqrt(std::max(0.0, 1.0 - c * c));
  const double Rm = 0.5 * (R1 + R2);
  const HalfIntegrals a = Half(Hprev, Hm, h, R1, sn), b = Half(Hm, Hc, h, Rm, sn);
  e.length += 2.0 * h;
  // Sum of two cone surfaces, equal to pi * length * (R1 + R2). A radial edge from R = 1 to R = 3
  // has h = 1 and Rm = 2, giving pi * (3 + 5) = 8 pi, the area of that ring.
  e.area += pi * h * ((R1 + Rm) + (Rm + R2));
  e.IH += a.ds + b.ds;
  e.IHr += 2.0 * pi * (a.rds + b.rds);
}

// Call it after SegmentSurfaceResistance, which may replace a non-positive TEMPK in the table; the
// listing then shows the temperature really used. Option 2 has no parameters to list, as its
// resistance is itself the input.
void ListResistanceParameters(int t, int s) {
  const ResistanceSegmentTableData& r = ResistanceSegmentTable;
  switch (t) {
    case 0:
      PostLine(Labelled("Operating temperature,    TEMPC =", r.tempcs(s), 8, 3, " C", true));
      PostLine(Labelled("Reference resistivity,     RHOR =", r.rhors(s), 14, 6, " Ohm-cm"));
      PostLine(Labelled("Reference temperature,    TEMPR =", r.temprs(s), 8, 3, " C", true));
      PostLine(Labelled("Temperature coefficient, ALPHAT =", r.alphats(s), 14, 6, " /C"));
      PostLine(Labelled("Relative permeability,     RFMU =", r.rfmus(s), 7, 3, "", true));
      break;
    case 1:
      PostLine(Labelled("Operating temperature,    TEMPK =", r.tempks(s), 7, 3, " K", true));
      PostLine(Labelled("Critical temperature,        TC =", r.tcs(s), 7, 3, " K", true));
      PostLine(Labelled("Residual resistance,     RESIDR =", r.residrs(s), 14, 6, " Ohm"));
      break;
    case 3:
      PostLine(Labelled("Resistivity,                RHO =", r.rhos(s), 14, 6, " Ohm-cm"));
      PostLine(Labelled("Relative permeability,     RFMU =", r.rfmus(s), 7, 3, "", true));
      break;
    default:
      break;
  }
}

// Static problems: the field components, magnitude and potential per point.
struct StaticColumns {
  const char* names[4];
  const char* units[4];
};

StaticColumns StaticTable() {
  const bool magnetic = CurrentFieldProblemKind() == FieldProblemKind::Magnetostatic;
  const bool cyl = ProblemVariables.ICYLIN != 0;
  if (magnetic)
    return {{cyl ? "Bz" : "Bx", cyl ? "Br" : "By", "|B|", "A "}, {"(G)   ", "(G)   ", "(G)   ", "(G-cm)"}};
  return {{cyl ? "Ez" : "Ex", cyl ? "Er" : "Ey", "|E|", "V "}, {"(V/cm)", "(V/cm)", "(V/cm)", "(V)"}};
}

// nbends holds the first and last positions of the segment in irowbound, which in turn gives mesh
// point numbers. Only mesh points are sampled here, without midpoints, and nothing is summed. The
// caller must have checked that the segment has end points.
void StaticSegment(int s) {
  const BoundarySegmentListData& b = BoundarySegmentList;
  const MeshPointArraysData& m = MeshPointArrays;
  const int first = b.nbends(1, s), last = b.nbends(2, s);
  int K0, L0, Kn, Ln;
  PointKL(b.irowbound(first), K0, L0);
  PointKL(b.irowbound(last), Kn, Ln);
  PostLine(kRule79);
  PostLine("Fields on segment " + Int(s) + "." + std::string(5, ' ') + "K,L = " + Int(K0) + "," + Int(L0) + " to " +
           Int(Kn) + "," + Int(Ln));
  PostLine("");
  const StaticColumns c = StaticTable();
  PostLine("   K    L" + std::string(8, ' ') + CoordinateHeading() + std::string(11, ' ') + c.names[0] +
           std::string(10, ' ') + c.names[1] + std::string(10, ' ') + c.names[2] + std::string(9, ' ') + c.names[3]);
  const std::string u = BracketedLengthUnit();
  PostLine(std::string(15, ' ') + u + std::string(10, ' ') + u + std::string(8, ' ') + c.units[0] +
           std::string(6, ' ') + c.units[1] + std::string(6, ' ') + c.units[2] + std::string(6, ' ') + c.units[3]);
  const bool magnetic = CurrentFieldProblemKind() == FieldProblemKind::Magnetostatic;
  const double conv = ProblemVariables.CONV;
  for (int k = first; k <= last; ++k) {
    const int P = b.irowbound(k);
    PointFields.X = m.xx(P);
    PointFields.Y = m.yy(P);
    InterpolateFields(P);
    const PointFieldsData& f = PointFields;
    const double fx = magnetic ? f.BAlongX : f.EAlongX, fy = magnetic ? f.BAlongY : f.EAlongY;
    const double pot = magnetic ? f.A : f.V;
    int K, L;
    PointKL(P, K, L);
    std::string line;
    AppendI(line, K, 5);
    AppendI(line, L, 5);
    AppendG(line, m.xx(P) / conv, 14, 6, 0, 1);
    AppendG(line, m.yy(P) / conv, 14, 6, 0, 1);
    AppendE(line, fx, 12, 4, 0, 1);
    AppendE(line, fy, 12, 4, 0, 1);
    AppendE(line, std::hypot(fx, fy), 12, 4, 0, 1);
    AppendE(line, pot, 12, 4, 0, 1);
    PostLine(line);
  }
}

// Clears the whole row of a skipped entry, so that slot j cannot show values from earlier work.
void ZeroResults(int j) {
  SegmentResultsData& r = SegmentResults;
  r.zbeg(j) = r.rbeg(j) = r.zend(j) = r.rend(j) = 0.0;
  r.zequ(j) = r.requ(j) = r.sege(j) = r.surface(j) = r.wpow(j) = 0.0;
}

void ListAreaLines(double surface, double wpow, double maxPA, double avgPA) {
  PostLine(Labelled("Surface Area =", surface, 12, 4, " cm^2"));
  PostLine(Labelled("Power        =", wpow, 12, 4, " W"));
  PostLine(Labelled("Maximum P/A  =", maxPA, 12, 4, " W/cm^2"));
  PostLine(Labelled("Average P/A  =", avgPA, 12, 4, " W/cm^2"));
}

void ListSummary(const char* kind, double emax, double hmax) {
  PostLine("");
  PostLine(std::string("Summary for the above ") + kind + " segment:");
  PostLine(Labelled("Emax         =", emax, 12, 4, " V/m"));
  PostLine(Labelled("Hmax         =", hmax, 12, 4, " A/m"));
}

}  // namespace

void EdgeMaterials(int I, int J, int& m1, int& m2) {
  const int IMAX = ProblemVariables.IMAX;
  const MeshPointArraysData& m = MeshPointArrays;
  const auto mat = [](int region) { return RegionTable.mat(region); };
  // Odd rows are shifted by half a step, which moves the numbers of the neighbours above and below
  // by one. With IMAX = 10, point 23 (row 2) has 32 and 33 above it, while point 33 (row 3) has 43
  // and 44.
  const int p = (I / IMAX) % 2;
  const int up = I + IMAX + p, dn = I - IMAX + p;
  m1 = m2 = 0;
  if (J == I + 1) {
    m1 = mat(m.iregup(I));
    m2 = mat(m.iregdn(I));
  } else if (J == up) {
    m1 = mat(m.iregup(I));
    m2 = mat(m.iregdn(up - 1));
  } else if (J == up - 1) {
    m1 = mat(m.iregup(I - 1));
    m2 = mat(m.iregdn(up - 1));
  } else if (J == I - 1) {
    m1 = mat(m.iregup(I - 1));
    m2 = mat(m.iregdn(I - 1));
  } else if (J == dn - 1) {
    m1 = mat(m.iregup(dn - 1));
    m2 = mat(m.iregdn(I - 1));
  } else if (J == dn) {
    m1 = mat(m.iregup(dn - 1));
    m2 = mat(m.iregdn(I));
  }
}

// Options 0 and 3 use the skin-effect formula sqrt(pi * f * mu * rho), where 0.01 turns Ohm-cm
// into Ohm-m and 1e6 turns MHz into Hz. Option 1 is the superconductor's formula plus a residual
// part, and option 2 returns the tabled value.
bool SegmentSurfaceResistance(int s, double& rs) {
  const ProblemVariablesData& v = ProblemVariables;
  ResistanceSegmentTableData& r = ResistanceSegmentTable;
  const double f = v.FREQ * 1e6, mu0 = v.FMU0;
  switch (r.irtypes(s)) {
    case 0: {
      // Resistivity grows linearly from the reference temperature: with a coefficient of 0.004 and
      // 25 degrees above the reference, rho is 1.1 times RHOR.
      const double rho = r.rhors(s) * (1.0 + r.alphats(s) * (r.tempcs(s) - r.temprs(s)));
      rs = std::sqrt(0.01 * rho * v.PI * mu0 * r.rfmus(s) * f);
      return true;
    }
    case 1: {
      // The temperature divides twice below, so a non-positive one becomes 2 K. It is stored back
      // in the table, where the parameter listing reads it.
      if (r.tempks(s) <= 0.0) r.tempks(s) = 2.0;
      const double T = r.tempks(s), ghz = v.FREQ * 0.001;
      rs = 9e-5 * ghz * ghz / T * std::exp(-kGapConstant * r.tcs(s) / T) + r.residrs(s);
      return true;
    }
    case 2:
      rs = r.rss(s);
      return true;
    case 3:
      rs = std::sqrt(0.01 * r.rhos(s) * v.PI * mu0 * r.rfmus(s) * f);
      return true;
    default:
      return false;
  }
}

// Sums (Et - Ht) over the edges, where Et comes from the slope of the solution along the edge and
// Ht from its mean. The result goes to the shared ShiftIntegral, which is cleared first, so a
// caller must use it before asking for another mode.
void SegmentShiftIntegral(int mode, int s) {
  const ProblemVariablesData& v = ProblemVariables;
  const MeshPointArraysData& m = MeshPointArrays;
  const BoundarySegmentListData& b = BoundarySegmentList;
  double& sum = PostResultValues.ShiftIntegral;
  sum = 0.0;
  const double z0 = PostResultValues.FreeSpaceImpedance;
  const bool cyl = v.ICYLIN != 0;
  int P1 = b.irowbound(b.nbends(1, s));
  for (int k = b.nbends(1, s) + 1; k <= b.nbends(2, s); ++k) {
    const int P2 = b.irowbound(k);
    const double Z1 = m.xx(P1), R1 = m.yy(P1), Z2 = m.xx(P2), R2 = m.yy(P2);
    // P1 stays where it is when points coincide, and the next edge then starts from the same
    // position; dl2 would be zero otherwise.
    if (Z1 == Z2 && R1 == R2) continue;
    const double dR = R2 - R1, dZ = Z2 - Z1, dl2 = dR * dR + dZ * dZ, Rsum = R1 + R2;
    const double a1 = 0.01 * z0 * m.avector(P1), a2 = 0.01 * z0 * m.avector(P2);
    double Et, Ht;
    if (cyl) {
      // The radius sum divides Et, so an edge on the axis ends the work with a warning;
      // ShiftIntegral keeps what the earlier edges added.
      if (Rsum == 0.0) {
        const std::string t = Int(s);
        RaiseWarning(189,
                     {"The average radial coordinate on part of segment " + t + " is zero.  You should ",
                      "not try to calculate power along R = 0 for cylindrically symmetric problems."},
                     "The average  radial coordinate on part of segment " + t +
                         " is zero.  You should not try to calculate power along R = 0 for cylindrically "
                         "symmetric problems.");
        return;
      }
      // In cylindrical problems the electric part follows the slope of R times the solution,
      // divided by the mean radius Rsum / 2; the square of that half gives the factor 4.
      const double d = R2 * a2 - R1 * a1;
      Et = 4.0 * d * d / (Rsum * Rsum * v.XKSQ * dl2);
      Ht = 0.25 * (a1 + a2) * (a1 + a2);
    } else {
      // Both terms are twice the square of their edge value. Together with the weight of pi this
      // makes 2 pi, where the cylindrical case gets 2 pi times the mean radius from pi * Rsum.
      Et = 2.0 * (a2 - a1) * (a2 - a1) / (v.XKSQ * dl2);
      Ht = 0.5 * (a1 + a2) * (a1 + a2);
    }
    const double weight = cyl ? v.PI * Rsum : v.PI;
    // A displacement along Z sweeps volume in proportion to the edge's extent in R, and one along
    // R in proportion to its extent in Z. An edge from R = 1 to R = 3 has weight * |dR| = 4 pi * 2
    // = 8 pi, the ring it sweeps per unit of Z. Stems take |dR| without the turn, as their
    // cross-section is applied by the caller.
    if (mode == 0)
      sum += (Et - Ht) * std::abs(dR);
    else if (mode == 1)
      sum += (Et - Ht) * weight * std::abs(dR);
    else if (mode == 2)
      sum += (Et - Ht) * weight * std::abs(dZ);
    P1 = P2;
  }
}

void SegmentFieldsAndPower() {
  ProblemVariablesData& v = ProblemVariables;
  PostResultValuesData& pr = PostResultValues;
  PeakSurfaceFieldsData& peak = pr.PeakSurfaceFields;
  SegmentResultsData& res = SegmentResults;
  const MeshPointArraysData& m = MeshPointArrays;
  const BoundarySegmentListData& b = BoundarySegmentList;
  const bool rf = v.KPROB == 1;
  const bool cyl = v.ICYLIN != 0;
  const double conv = v.CONV;
  pr.DifferentRsSegmentCount = 0;
  int cornerCount = 0;
  v.HCORNER = 0.0;
  // A segment of an unknown option keeps the last resistance; the run starts
  // from the global one.
  double rs = v.RS;
  const std::string u = BracketedLengthUnit();

  for (int j = 1; j <= v.NPEG; ++j) {
    // The sign of an entry marks a stem segment; the tables are indexed by its absolute value.
    const int entry = FieldSegmentList.isegment(j);
    const int s = std::abs(entry);
    const bool stem = entry < 0;
    const char* kind = stem ? "stem" : "wall";
    // A first position below 1 means that no boundary points are known for the segment. The test
    // must come before irowbound is read with it.
    if (b.nbends(1, s) < 1) {
      ZeroResults(j);
      WarnNoEndPoints(s);
      continue;
    }
    const int first = b.nbends(1, s), last = b.nbends(2, s);
    const int P0 = b.irowbound(first), Pn = b.irowbound(last);
    res.zbeg(j) = m.xx(P0);
    res.rbeg(j) = m.yy(P0);
    res.zend(j) = m.xx(Pn);
    res.rend(j) = m.yy(Pn);
    res.zequ(j) = res.requ(j) = 0.0;
    if (!rf) {
      StaticSegment(s);
      continue;
    }

    int K0, L0, Kn, Ln;
    PointKL(P0, K0, L0);
    PointKL(Pn, Kn, Ln);
    PostLine(kRule79);
    PostLine("Power and fields on " + std::string(kind) + " segment " + Int(s) + "." + std::string(5, ' ') +
             "K,L = " + Int(K0) + "," + Int(L0) + " to " + Int(Kn) + "," + Int(Ln));
    const int t = ResistanceSegmentTable.irtypes(s);
    std::string option = "This segment uses surface resistance option IRTYPE =";
    AppendI(option, t, 2);
    PostLine(option);
    if (SegmentSurfaceResistance(s, rs)) {
      std::string line = Labelled("Surface resistance,          Rs =", rs, 14, 6, " Ohm");
      if (t != 2) line += " calculated from:";
      PostLine(line);
      ListResistanceParameters(t, s);
    }
    // The half is the time average of a sinusoidal field, as loss per area is Rs * |H|^2 / 2.
    pr.RsFactor = rs / (2.0 * pr.FreeSpaceImpedanceSquared);
    // Counts segments that differ from the global RS by more than 1e-6 Ohm, so small rounding
    // differences between the two calculations do not count.
    if (std::abs(rs - v.RS) > 1e-6) ++pr.DifferentRsSegmentCount;
    PostLine("");
    PostLine("   m     K     L" + std::string(8, ' ') + CoordinateHeading() + "            H          |E|");
    PostLine(std::string(22, ' ') + u + std::string(10, ' ') + u + "         (A/m)       (V/m)");

    // First point: listed, but it raises no maximum.
    SurfaceField fp = FieldAt(m.xx(P0), m.yy(P0), P0);
    {
      std::string row;
      AppendI(row, 1, 5);
      AppendI(row, K0, 6);
      AppendI(row, L0, 6);
      ListRow(row, m.xx(P0), m.yy(P0), fp);
    }
    // The segment maximum of E starts from the first point, while that of H starts from 0 and is
    // raised only by later samples. The first point's H still enters the first edge integral
    // through hPrev.
    double emax = fp.Eabs, hmax = 0.0;
    EdgeSums sums;
    Complex hPrev = fp.h;
    int Pp = P0;
    int count = 1;
    for (int k = first + 1; k <= last; ++k) {
      const int P = b.irowbound(k);
      const double zc = m.xx(P), rc = m.yy(P);
      const double zm = 0.5 * (m.xx(Pp) + zc), rm = 0.5 * (m.yy(Pp) + rc);
      const SurfaceField fc = FieldAt(zc, rc, P);
      const SurfaceField fm = FieldAt(zm, rm, P);
      emax = std::max({emax, fm.Eabs, fc.Eabs});
      hmax = std::max({hmax, fm.Habs, fc.Habs});
      if (fc.Eabs > peak.Emax) {
        peak.Emax = fc.Eabs;
        peak.EmaxZ = zc / conv;
        peak.EmaxR = rc / conv;
      } else if (fm.Eabs > peak.Emax) {
        peak.Emax = fm.Eabs;
        peak.EmaxZ = zm / conv;
        peak.EmaxR = rm / conv;
      }
      if (fc.Habs > peak.Hmax) {
        peak.Hmax = fc.Habs;
        peak.HmaxZ = zc / conv;
        peak.HmaxR = rc / conv;
      } else if (fm.Habs > peak.Hmax) {
        peak.Hmax = fm.Habs;
        peak.HmaxZ = zm / conv;
        peak.HmaxR = rm / conv;
      }
      // The corner range is inclusive at both ends. Two signed values are added per edge, so a
      // segment of 3 edges gives 6 to the mean taken after the loop.
      if (v.ICORNER1 <= s && s <= v.ICORNER2) {
        v.HCORNER += fm.H + fc.H;
        cornerCount += 2;
      }
      ListRow(std::string(17, ' '), zm, rm, fm);
      int K, L;
      PointKL(P, K, L);
      std::string row;
      AppendI(row, ++count, 5);
      AppendI(row, K, 6);
      AppendI(row, L, 6);
      ListRow(row, zc, rc, fc);
      int m1, m2;
      EdgeMaterials(P, Pp, m1, m2);
      // Exactly one side with material 0 makes the edge a metal boundary. Edges inside the
      // problem, and pairs that are not mesh neighbours (both 0), add nothing, though their fields
      // are still listed and enter the maxima.
      if ((m1 == 0) != (m2 == 0)) AccumulateEdge(sums, m.xx(Pp), m.yy(Pp), zc, rc, hPrev, fm.h, fc.h);
      hPrev = fc.h;
      Pp = P;
    }

    res.surface(j) = cyl ? sums.area : sums.length;
    // Stored in MV/m, while the listing gives V/m.
    res.sege(j) = emax * 1e-6;
    const double a2 = v.ASCALE * v.ASCALE;
    ListSummary(kind, emax, hmax);
    if (stem) {
      // Four times the wall's factor of 5e-5, because the field at the side of a round stem across
      // a uniform H reaches 2 H.
      const double maxPA = hmax * hmax * rs * 2e-4;
      double avgPA = 0.0;
      res.wpow(j) = res.surface(j) = 0.0;
      if (StemRadiusCm() > 0.0) {
        // Each unit of NHSTEM stands for a strip of width pi * radius. The 2 is the mean of (2
        // sin)^2 around the stem, the same field pattern that gives the maximum its 4. Without a
        // positive radius, power and area stay 0.
        res.wpow(j) = a2 * 2.0 * v.NHSTEM * pr.RsFactor * StemRadiusCm() * v.PI * sums.IH;
        res.surface(j) = v.NHSTEM * sums.length * v.PI * StemRadiusCm();
        avgPA = res.surface(j) > 0.0 ? res.wpow(j) / res.surface(j) : 0.0;
        v.POWER += res.wpow(j);
      }
      ListAreaLines(res.surface(j), res.wpow(j), maxPA, avgPA);
      SegmentShiftIntegral(0, s);
      if (Messages.ErrorNumber > 0) return;
      // Negative against the wall's shift, which is quoted for volume added to the cavity: a stem
      // takes volume away.
      const double dff = -(pr.StemSectionArea * v.NHSTEM * pr.ShiftIntegral) / pr.ShiftNormalizer;
      res.zequ(j) = dff * v.FREQ;
      const bool many = v.NHSTEM >= 2;
      std::string line = Labelled("df           =", res.zequ(j), 12, 4, " MHz for");
      AppendI(line, many ? v.NHSTEM : 1, 2);
      line += std::string(" ") + (many ? "stems" : "stem") + " with radius =";
      AppendF(line, v.RSTEM, 8, 3);
      PostLine(line + " " + ShortLengthUnit() + ".");
      PostLine(Labelled("df/f         =", dff, 12, 4, ""));
    } else if (res.surface(j) == 0.0) {
      res.wpow(j) = 0.0;
      PostLine("This segment is not on a metal boundary.");
      PostLine("No power or frequency shifts will be calculated.");
    } else {
      // Half of Rs * H^2 in W/m^2, times 1e-4 for W/cm^2. H = 1000 A/m on 0.01 Ohm gives 0.5
      // W/cm^2.
      const double maxPA = hmax * hmax * rs * 5e-5;
      res.wpow(j) = a2 * pr.RsFactor * (cyl ? sums.IHr : sums.IH);
      const double avgPA = res.surface(j) > 0.0 ? res.wpow(j) / res.surface(j) : 0.0;
      v.POWER += res.wpow(j);
      ListAreaLines(res.surface(j), res.wpow(j), maxPA, avgPA);
      // Returns false when an error is pending, and the whole routine then stops at once, without
      // the HCORNER mean or the closing rule.
      const auto shift = [&](int mode, double& out, const char* axis) {
        SegmentShiftIntegral(mode, s);
        if (Messages.ErrorNumber > 0) return false;
        // The 0.1 cm in a millimetre turns the shift per cm into the shift per mm of displacement.
        const double dff = pr.ShiftIntegral * 0.1 / pr.ShiftNormalizer;
        out = dff * v.FREQ;
        PostLine(Labelled(std::string("df/d") + axis + "        =", out, 12, 4,
                          " MHz/mm (for volume added to the cavity)"));
        PostLine(Labelled("df/f         =", dff, 12, 4, ""));
        return true;
      };
      // The end points decide which shifts are worked out. A wall from (0, 5) to (10, 5) has no
      // change in R, so only df/dr is calculated and zequ keeps the 0 set at the start.
      if (std::abs(res.rend(j) - res.rbeg(j)) > 0.0 && !shift(1, res.zequ(j), "z")) return;
      if (std::abs(res.zend(j) - res.zbeg(j)) > 0.0 && !shift(2, res.requ(j), "r")) return;
    }
    TotalConductorArea() += res.surface(j);
  }
  // With no corner samples HCORNER stays at 0 and the division is skipped.
  if (cornerCount > 0) v.HCORNER /= cornerCount;
  PostLine(kRule79);
}

}  // namespace qz
