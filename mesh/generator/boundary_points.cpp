/*
 * Turns the PO namelist groups into boundary points and checks the segment that ends at each of
 * them. ReadBoundaryPoint does this in two passes: pass 0 is driven by ScanRegions, which reads
 * region 1 for its extents and its closure, and pass 1 also lists the point and places it in the
 * logical mesh. Points go into arrays chosen by the pass, and CheckConsecutivePoints works from
 * the last two of them. It leaves the segment's ends, angles and box in SegmentGeometry, which the
 * checks, the messages and the scan read next. RegionPointCount must already include the point
 * being read.
 */
#include "mesh/generator/boundary_points.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/text/fortran_format.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/stage_files.h"
#include "common/text/text.h"
#include "common/control/tuning_interface.h"
#include "common/files/units.h"
#include "mesh/generator/line_crossings.h"
#include "mesh/generator/logical_points.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/input/namelist_reader.h"

namespace qz {

// Describes the latest segment only; each call of Describe overwrites it.
SegmentGeometryData SegmentGeometry;
BoundaryInputData BoundaryInput;

namespace {

// Angles closer to zero than this count as zero.
constexpr double kAngleZero = 2.220446049250313e-16;

// The points of a region as one pass keeps them: the scan its own, the
// region pass the region work arrays of the fixed-point group.
struct PointArrays {
  IndexedVector<double>& xz2s;
  IndexedVector<double>& yz2s;
  IndexedVector<double>& x2s;
  IndexedVector<double>& y2s;
  IndexedVector<double>& a2s;
  IndexedVector<double>& b2s;
  IndexedVector<std::int32_t>& nts;
};

// The scan's arrays, held only while ScanRegions runs.
struct ScanArraysData {
  IndexedVector<double> xz2s, yz2s, x2s, y2s, a2s, b2s;
  IndexedVector<std::int32_t> nts;
};
ScanArraysData ScanArrays;

// The bundle holds references, so storing through it changes the shared arrays of that pass. The
// two sets keep the scan from touching the region's points.
PointArrays Arrays(int pass) {
  if (pass == 0) {
    ScanArraysData& a = ScanArrays;
    return {a.xz2s, a.yz2s, a.x2s, a.y2s, a.a2s, a.b2s, a.nts};
  }
  FixedPointListData& f = FixedPointList;
  return {f.xz2s, f.yz2s, f.x2s, f.y2s, f.a2s, f.b2s, f.nts};
}

// NamelistValues and SegmentGeometry are handed over by reference, so the call also rewrites NT,
// A, B, THETA and RADIUS of the current point. What is needed of them afterwards must be read with
// that in mind.
void Describe(int pass, int& n) {
  PointArrays a = Arrays(pass);
  NamelistValuesData& v = NamelistValues;
  SegmentGeometryData& g = SegmentGeometry;
  int capacity = a.x2s.High();
  CheckConsecutivePoints(v.NT, g.Xc, g.Yc, v.A, v.B, g.X1, g.Y1, g.X2, g.Y2, v.THETA, v.RADIUS, g.Phi1, g.Phi2, g.Xmin,
                         g.Xmax, g.Ymin, g.Ymax, n, a.xz2s, a.yz2s, a.x2s, a.y2s, a.a2s, a.b2s, a.nts, capacity);
}

std::string Int(int n) { return IntegerTextTrimmed(n); }
// A value in messages: one leading blank, 7 significant digits.
std::string Value(double v) { return FormatReal(v, 1, 7); }
// A length (cm) in the input's unit.
std::string Length(double cm) { return Value(cm / ProblemVariables.CONV); }

// The unit's own path serves when no input path is recorded, and only the file name goes into
// messages.
std::string InputName() {
  std::string path = Trimmed(StageFileNames.InputFilePath);
  if (path.empty()) path = UnitPath(kStageInputUnit);
  return std::filesystem::path(path).filename().string();
}

// ---- Messages --------------------------------------------------------------

void NtError(int number, int point, int region) {
  const std::string where = " point " + Int(point) + " in region " + Int(region);
  std::vector<std::string> lines;
  if (number == 330)
    lines = {"Incorrect entry for" + where + ".  Allowed values for NT are:",
             " NT = 1: straight line segment",
             " NT = 2: circular or elliptical arc centered at X0,Y0",
             " NT = 3: hyperbola centered at X0,Y0",
             " NT = 4: counterclockwise circular arc of a given radius",
             " NT = 5: clockwise circular arc of a given radius"};
  else
    lines = {"Bad PO namelist data for region " + Int(region) + ", point " + Int(point) + ".",
             "The first point on a boundary cannot indicate a curved segment.  Be sure",
             "the first point does not have NT > 1."};
  RaiseError(number, lines,
             "There is an incorrect entry for variable NT on" + where + ".  File OUTTRE.TXT has more details.");
}

std::string InsufficientLine(int point, int region) {
  return "Insufficient or incorrect data for point " + Int(point) + " in region " + Int(region) + ".";
}
std::string InsufficientBox(int point, int region) {
  return "There is insufficient or incorrect data for point " + Int(point) + " in region " + Int(region) + ".";
}

// NT = 4 gives error 334 and NT = 5 gives 335, with the same text apart from the number of the
// kind.
void RadiusMissing(int point, int region, int nt) {
  const std::string sentence =
      "A positive value for input variable RADIUS must be specified for NT =" + fortran::I(nt, 2) + ".";
  RaiseError(nt == 4 ? 334 : 335, {InsufficientLine(point, region), sentence},
             InsufficientBox(point, region) + " " + sentence);
}

void ZeroRadius(bool ellipse, int point, int region) {
  std::vector<std::string> lines = {"Bad PO namelist data for region " + Int(region) + ", point " + Int(point) + "."};
  if (ellipse)
    lines.insert(lines.end(), {"The ellipse has zero area.  Ellipses with setting AOVRB > 1 have the major",
                               "axis along X.  Be sure to enter the ellipse center X0,Y0 if different from",
                               "0,0 plus an endpoint on the ellipse as X,Y or R,THETA relative to X0,Y0."});
  else
    lines.insert(lines.end(), {"The radius of the arc is zero.  Be sure to enter the center of the circle",
                               "X0,Y0 if different from 0,0, plus an endpoint on the arc as X,Y or R,THETA",
                               "relative to X0,Y0."});
  RaiseError(ellipse ? 338 : 337, lines,
             "There is a bad PO namelist entry data for point " + Int(point) + " in region" + Int(region) +
                 ".  File OUTTRE.TXT contains additional details.");
}

// Error 339: the end points of an arc do not lie on its ellipse.
void ArcInconsistent(int n, int region, double d1, double d2) {
  const SegmentGeometryData& g = SegmentGeometry;
  const NamelistValuesData& v = NamelistValues;
  const double pi = ProblemVariables.PI;
  // The polar form is given about the centre and in degrees, as THETA is entered, so that it can
  // be compared with the input.
  const double theta = std::atan2(g.Y2 - g.Yc, g.X2 - g.Xc) * 180.0 / pi;
  const double r = std::sqrt((g.X2 - g.Xc) * (g.X2 - g.Xc) + (g.Y2 - g.Yc) * (g.Y2 - g.Yc));
  const std::string head = "Data for an arc in region " + Int(region) + " is inconsistent.";
  std::vector<std::string> lines = {head,
                                    "",
                                    "Center:  X0 =" + Length(g.Xc) + ", Y0 =" + Length(g.Yc),
                                    "Point " + Int(n - 1) + ": X =" + Length(g.X1) + ", Y =" + Length(g.Y1),
                                    "Point " + Int(n) + ": X =" + Length(g.X2) + ", Y =" + Length(g.Y2) +
                                        ", THETA =" + Value(theta) + ", R =" + Length(r)};
  // A ratio within 1e-13 of 1 counts as a circle, where the implied value is a radius and not the
  // A of an ellipse.
  const std::string label = std::fabs(v.AOVRB - 1.0) < 1e-13 ? "Radius R =" : "Ellipse parameter A =";
  lines.push_back(label + Length(d1) + " implied by point " + Int(n - 1) + ".");
  lines.push_back(label + Length(d2) + " implied by point " + Int(n) + ".");
  MeshGeneratorState.GeometryErrorFlag = 1;
  RaiseError(339, lines, head + "  File OUTTRE.TXT has more details.");
}

void PointsCoincide(int n, double x, double y) {
  const int region = NamelistValues.IREG;
  RaiseError(342,
             {"Two consecutive boundary points (points " + Int(n - 1) + " and " + Int(n) + " in region " + Int(region) +
                  ")",
              "have the same physical coordinates: X =" + Length(x) + ", Y =" + Length(y)},
             "Two consecutive boundary points have the same physical coordinates.  File OUTTRE.TXT contains more "
             "information.");
}

void CentreOnStart(int n, double xc, double yc) {
  const std::string start = "The center of the arc to point " + Int(n) + " in region " + Int(NamelistValues.IREG) +
                            " coincides with point " + Int(n - 1) + ",";
  RaiseError(343, {start, "the end of the last segment:  X0 =" + Length(xc) + ", Y0 =" + Length(yc)},
             start + " which is the end of the last segment.  File OUTTRE.TXT lists the coordinates.");
}

void OutsideProblem(int point, int region, double x, double y) {
  const MeshGeneratorStateData& s = MeshGeneratorState;
  const double conv = ProblemVariables.CONV;
  auto row = [](const char* a, double va, const char* b, double vb) {
    return std::string(a) + " =" + fortran::E(va, 16, 7) + "   " + b + " =" + fortran::E(vb, 16, 7);
  };
  const std::string head =
      "Point " + Int(point) + " in region " + Int(region) + " is outside the problem boundary.";
  RaiseError(352,
             {head, row("XMIN", s.XMIN / conv, "YMIN", s.YMIN / conv), row("XMAX", s.XMAX / conv, "YMAX", s.YMAX / conv),
              row("   X", x / conv, "   Y", y / conv)},
             head + "  File OUTTRE.TXT has more details.");
  // The flag records a geometry error in addition to the error number; errors 339 and 341 set it
  // too.
  MeshGeneratorState.GeometryErrorFlag = 1;
}

void IgnoredAxisRatio(int point, int region, double ratio) {
  const std::string where = " for region " + Int(region) + ", point " + Int(point) + ".";
  RaiseWarning(126, {"Ignoring the value AOVRB =" + Value(ratio) + where, "Assuming AOVRB = 1.0."},
               "Trellan is ignoring the value AOVRB =" + Value(ratio) + where + "  Assuming AOVRB = 1.0.");
}

// ---- The listing row of a point ------------------------------------------

void RowField(std::string& row, int column, double value) {
  // Columns count from 1 and each field takes 12 characters, so column 12 fills indexes 11 to 22
  // and one blank remains before column 24. The row must already have its full length, because
  // text is replaced and not inserted.
  if (IsUnset(value)) return;
  row.replace(static_cast<std::size_t>(column - 1), 12, fortran::E(value, 12, 4));
}

// ---- Extents of the scan --------------------------------------------------

void Widen(GeometryExtentsData& e, const SegmentGeometryData& g) {
  e.Xmin = std::min(e.Xmin, g.Xmin);
  e.Xmax = std::max(e.Xmax, g.Xmax);
  e.Ymin = std::min(e.Ymin, g.Ymin);
  e.Ymax = std::max(e.Ymax, g.Ymax);
}

// The closure test of region 1: within 1e-13 of the extents of the first point.
bool ClosesOutline(const GeometryExtentsData& e, double x0, double y0, double x, double y) {
  // Each direction has its own limit. For an outline 10 wide and 2 high, X may differ by 1e-12 and
  // Y by 2e-13.
  return std::fabs(x - x0) <= std::fabs(e.Xmax - e.Xmin) * 1e-13 && std::fabs(y - y0) <= std::fabs(e.Ymax - e.Ymin) * 1e-13;
}

}  // namespace

// Has to run before each PO group is read, since otherwise a value missing there would be taken
// over from the point before. Without an NT the segment is a straight line.
void PresetPointValues() {
  NamelistValuesData& v = NamelistValues;
  v.NT = 1;
  v.X0 = v.Y0 = v.X = v.Y = v.R = v.RADIUS = v.A = v.B = v.THETA = v.AOVRB = kUnsetReal;
  v.NEW = kNotGivenInteger;
}

void ReportHyperbolaError(int n) {
  const SegmentGeometryData& g = SegmentGeometry;
  const NamelistValuesData& v = NamelistValues;
  const double conv = ProblemVariables.CONV;
  // Both ends should satisfy (X-Xc)*(Y-Yc) = c, so each X yields the Y it implies. The lengths are
  // in cm, and c, being an area, is divided by CONV twice for the message.
  const double c = v.RADIUS * v.RADIUS * 0.5;
  const double ya = c / (g.X1 - g.Xc) + g.Yc;
  const double yb = c / (g.X2 - g.Xc) + g.Yc;
  const std::string head = "Data for a hyperbola in region " + Int(v.IREG) + " is inconsistent.";
  MeshGeneratorState.GeometryErrorFlag = 1;
  RaiseError(341,
             {head,
              "Equation is (X-X0)*(Y-Y0) = R^2/2 =" + Value(c / (conv * conv)) + " for R =" + Length(v.RADIUS) +
                  ", X0 =" + Length(g.Xc) + ", Y0 =" + Length(g.Yc) + ".",
              "Point " + Int(n - 1) + ": X =" + Length(g.X1) + ", Y =" + Length(g.Y1),
              "Point " + Int(n) + ": X =" + Length(g.X2) + ", Y =" + Length(g.Y2),
              "Y =" + Length(ya) + " implied by X from point " + Int(n - 1) + ".",
              "Y =" + Length(yb) + " implied by X from point " + Int(n) + "."},
             head + "  File OUTTRE.TXT has more details.");
}

void CheckConsecutivePoints(int& Kind, double& Xc, double& Yc, double& A, double& B, double& X1, double& Y1,
                            double& X2, double& Y2, double& Theta, double& Radius, double& Phi1, double& Phi2,
                            double& Xmin, double& Xmax, double& Ymin, double& Ymax, int& N,
                            IndexedVector<double>& xz2s, IndexedVector<double>& yz2s, IndexedVector<double>& x2s,
                            IndexedVector<double>& y2s, IndexedVector<double>& a2s, IndexedVector<double>& b2s,
                            IndexedVector<std::int32_t>& nts, [[maybe_unused]] int& capacity) {
  // A segment needs a point before it, so the first point of a region must not come here.
  assert(N >= 2 && N <= capacity);
  MeshGeneratorStateData& s = MeshGeneratorState;
  // A tolerance of exactly zero means it was not set yet; the default then stays in the shared
  // state for later calls.
  if (s.PointTolerance == 0.0) s.PointTolerance = 1e-10;
  const double t = s.PointTolerance;
  // A segment's kind, centre and axes are stored with the point where it ends.
  Kind = nts(N);
  X1 = x2s(N - 1);
  Y1 = y2s(N - 1);
  X2 = x2s(N);
  Y2 = y2s(N);
  // The box of the two ends is final for a line. It also serves a hyperbola, since a branch of
  // (X-X0)*(Y-Y0) = constant only rises or only falls between them. An arc may widen it below.
  Xmin = std::min(X1, X2);
  Xmax = std::max(X1, X2);
  Ymin = std::min(Y1, Y2);
  Ymax = std::max(Y1, Y2);
  if (std::fabs(X1 - X2) < t && std::fabs(Y1 - Y2) < t) return PointsCoincide(N, X2, Y2);
  if (Kind == 1) {
    // These are cleared in NamelistValues too, so a RADIUS entered for a straight line does not
    // survive this call.
    Phi1 = Phi2 = Radius = A = B = kUnsetReal;
  } else if (Kind == 2) {
    Xc = xz2s(N);
    Yc = yz2s(N);
    A = a2s(N);
    B = b2s(N);
    // The angle of the start would have no meaning if it lay on the centre.
    if (std::fabs(Y1 - Yc) < t && std::fabs(X1 - Xc) < t) return CentreOnStart(N, Xc, Yc);
    // Tiny angles are snapped to zero, so that rounding below the axis does not turn a start at 0
    // into one near a full turn.
    auto angle = [](double dy, double dx) {
      double phi = dy == 0.0 && dx == 0.0 ? 0.0 : std::atan2(dy, dx);
      return std::fabs(phi) < kAngleZero ? 0.0 : phi;
    };
    Phi1 = angle(Y1 - Yc, X1 - Xc);
    // The start angle now lies from 0 up to, but not including, a full turn. The end angle is
    // moved by whole turns to suit it.
    if (Phi1 < 0.0) Phi1 += s.TwoPi;
    Phi2 = angle(Y2 - Yc, X2 - Xc);
    // The short way round; exactly half a turn runs counterclockwise.
    while (Phi1 >= ProblemVariables.PI + Phi2) Phi2 += s.TwoPi;
    while (Phi2 > ProblemVariables.PI + Phi1) Phi2 -= s.TwoPi;
    // An arc from 350 to 10 degrees has its end moved to 370 by the loops above. It passes 360, so
    // its right-hand extreme Xc + A enters the box.
    const double lo = std::min(Phi1, Phi2), hi = std::max(Phi1, Phi2);
    // The comparisons are strict because the ends are in the box already. Two angles per direction
    // are enough: the start lies within one turn from 0 and the end less than half a turn before
    // it or at most half a turn after it.
    auto passes = [&](double a, double b) { return (lo < a && a < hi) || (lo < b && b < hi); };
    if (passes(0.0, s.TwoPi)) Xmax = Xc + A;
    if (passes(ProblemVariables.PI, s.ThreePi)) Xmin = Xc - A;
    if (passes(s.HalfPi, s.FiveHalfPi)) Ymax = Yc + B;
    if (passes(s.ThreeHalfPi, -s.HalfPi)) Ymin = Yc - B;
  } else if (Kind == 3) {
    Xc = xz2s(N);
    Yc = yz2s(N);
    // For a hyperbola the array of A values holds RADIUS, as ReadBoundaryPoint stored it.
    Radius = a2s(N);
    Theta = A = B = kUnsetReal;
  }
}

// Describes the segment ending at point N from the arrays of the region pass.
void DescribeRegionSegment(int& N) { Describe(1, N); }

bool RegionClosedAtPoint() {
  const MeshGeneratorStateData& s = MeshGeneratorState;
  const FixedPointListData& f = FixedPointList;
  const int n = s.RegionPointCount;
  // Fewer than three points, counting the repeated first one, do not make a closed region.
  if (n < 3) return false;
  return std::fabs(f.x2s(n) - f.x2s(1)) < s.NodeTolerance && std::fabs(f.y2s(n) - f.y2s(1)) < s.NodeTolerance;
}

void ReadBoundaryPoint(int pass) {
  NamelistValuesData& v = NamelistValues;
  MeshGeneratorStateData& s = MeshGeneratorState;
  const ProblemVariablesData& p = ProblemVariables;
  // During the scan CONV is 1, so there the lengths stay in the input's unit; in the region pass
  // they become cm.
  const double conv = p.CONV;
  int n = s.RegionPointCount;
  const int region = v.IREG;
  PointArrays a = Arrays(pass);

  // 1. Lengths into cm.
  for (double* length : {&v.X, &v.X0, &v.Y, &v.Y0, &v.RADIUS, &v.R, &v.A, &v.B})
    if (!IsUnset(*length)) *length *= conv;

  // 2. The kind.
  if (v.NT < 1 || v.NT > 5) return NtError(330, n, region);
  // The first point has no predecessor, while the curved kinds read point n - 1 further down.
  if (n == 1 && v.NT != 1) return NtError(331, n, region);

  // 3. RADIUS and R stand for each other on lines, arcs and hyperbolas.
  if (v.NT <= 3) {
    // For NT = 4 and 5 the two stay apart: R is the polar distance of the end point and RADIUS the
    // radius of the arc.
    if (IsUnset(v.RADIUS) && !IsUnset(v.R)) v.RADIUS = v.R;
    if (IsUnset(v.R) && !IsUnset(v.RADIUS)) v.R = v.RADIUS;
  }

  // 4. The listing row, in the input's unit; blank where a value is not given.
  std::string& row = BoundaryInput.PointRowText;
  // Number and kind take 10 characters, and the padding provides the positions that RowField
  // overwrites.
  row = fortran::I(n, 6) + fortran::I(v.NT, 4);
  row.resize(kPointRowLength, ' ');
  auto user = [conv](double cm) { return IsUnset(cm) ? cm : cm / conv; };
  RowField(row, 12, user(v.X0));
  RowField(row, 24, user(v.Y0));
  RowField(row, 36, user(v.X));
  RowField(row, 48, user(v.Y));
  RowField(row, 60, user(v.R));
  RowField(row, 72, v.THETA);
  // The defaults for the centre are set only after the row was filled, so the listing shows a
  // blank where none was entered.
  if (IsUnset(v.X0)) v.X0 = 0.0;
  if (IsUnset(v.Y0)) v.Y0 = 0.0;

  // 5. The end point, from X, Y or R, THETA about X0, Y0.
  const bool noX = IsUnset(v.X), noY = IsUnset(v.Y);
  // Polar values are used only if neither X nor Y is given: R = 2 with THETA = 90 gives 0, 2. If
  // just one of them is missing, it counts as zero and R and THETA play no part.
  if (noX && noY) {
    if (v.NT == 3) return RaiseError(333, {InsufficientLine(n, region)}, InsufficientBox(n, region));
    if (IsUnset(v.R) || IsUnset(v.THETA))
      return RaiseError(332, {InsufficientLine(n, region)}, InsufficientBox(n, region));
    v.X = v.R * std::cos(v.THETA * p.PI / 180.0);
    v.Y = v.R * std::sin(v.THETA * p.PI / 180.0);
  } else if (noX) {
    v.X = 0.0;
  } else if (noY) {
    v.Y = 0.0;
  }
  // X and Y are entered relative to X0, Y0. They must be shifted before step 6, which replaces X0,
  // Y0 with the centre it finds.
  v.X += v.X0;
  v.Y += v.Y0;

  // 6. An arc of a given radius: its centre, to the left of the chord for a
  // counterclockwise arc (NT = 4), to the right for a clockwise one.
  if (v.NT == 4 || v.NT == 5) {
    // Written as a negated comparison so that a RADIUS that is not a number is refused as well.
    if (!(v.RADIUS > 0.0)) return RadiusMissing(n, region, v.NT);
    const double px = a.x2s(n - 1), py = a.y2s(n - 1);
    const double chord = std::sqrt((v.X - px) * (v.X - px) + (v.Y - py) * (v.Y - py));
    // Half the chord over the radius is the cosine of the angle between the chord and the line to
    // the centre. Above 1 the chord is longer than the diameter and no such circle exists.
    const double half = chord / (2.0 * v.RADIUS);
    if (half > 1.0) {
      const std::string first = "There is a problem with point " + Int(n) + " in region " + Int(region) + ".";
      const std::string second =
          "Points are too far apart to be connected by an arc with RADIUS =" + Length(v.RADIUS) + ".";
      return RaiseError(336, {first, second}, first + " " + second);
    }
    // From 0,0 to 1,1 with RADIUS 1 the chord is 1.4142 and half is 0.7071, so alpha is 45
    // degrees. NT = 4 adds it to the chord's 45 degrees and puts the centre at 0,1; NT = 5
    // subtracts it and gives 1,0.
    double alpha = std::acos(half);
    if (v.NT == 5) alpha = -alpha;
    const double psi = std::atan2(v.Y - py, v.X - px) + alpha;
    v.X0 = px + v.RADIUS * std::cos(psi);
    v.Y0 = py + v.RADIUS * std::sin(psi);
    // From here on the arc is an ordinary NT = 2 about a known centre. Clearing A and B makes step
    // 7 take both from RADIUS.
    v.NT = 2;
    v.A = v.B = kUnsetReal;
  }

  // 7. The axes of an arc.
  if (v.NT == 2) {
    if (IsUnset(v.A) && IsUnset(v.B)) {
      // Without a radius the distance from the centre to the end point serves. The start point is
      // compared with it in step 10.
      if (IsUnset(v.RADIUS)) v.RADIUS = std::sqrt((v.X0 - v.X) * (v.X0 - v.X) + (v.Y0 - v.Y) * (v.Y0 - v.Y));
      v.A = v.B = v.RADIUS;
      v.AOVRB = 1.0;
    } else if (!IsUnset(v.A) && v.B > 0.0) {
      // When both axes are given, their ratio replaces an AOVRB that was entered.
      v.AOVRB = v.A / v.B;
    } else if (IsUnset(v.A) && v.B > 0.0 && v.AOVRB > 0.0) {
      // B = 2 with AOVRB = 1.5 gives A = 3.
      v.A = v.AOVRB * v.B;
    } else if (v.AOVRB > 0.0) {
      // If A is missing too, both axes stay open here and step 9 works out A from the end point.
      v.B = IsUnset(v.A) ? kUnsetReal : v.A / v.AOVRB;
    } else {
      // Not given, or not positive (a B of A/AOVRB would be negative or
      // infinite): a circle. The region pass warns of a value it ignores.
      if (!IsUnset(v.AOVRB) && pass == 1) IgnoredAxisRatio(n, region, v.AOVRB);
      v.AOVRB = 1.0;
      v.B = v.A;
    }
    RowField(row, 84, user(v.A));
    RowField(row, 96, user(v.B));
    if (IsUnset(v.RADIUS)) v.RADIUS = v.A;
  }

  // 8. The region pass: listing, problem box, logical mesh, global list.
  if (pass == 1) {
    if (UnitOpen(kListingUnit)) WriteUnitLine(kListingUnit, Trimmed(row));
    const double m = s.BoxMargin;
    // The margin lets points on the edge of the problem pass in spite of rounding.
    const bool outside = v.X < s.XMIN - m || v.X > s.XMAX + m || v.Y < s.YMIN - m || v.Y > s.YMAX + m;
    // The error does not end the step at once: the point still gets its logical node and its place
    // in the global list, and the return after that keeps it out of the region's arrays.
    if (outside) OutsideProblem(n, region, v.X, v.Y);
    FixedPointListData& f = FixedPointList;
    f.k2s(n) = -1;
    f.l2s(n) = -1;
    // The number is compared with its earlier value and not with zero, because OutsideProblem may
    // have raised an error just before.
    const int before = Messages.ErrorNumber;
    AssignLogicalPoint(v.X, v.Y, f.k2s(n), f.l2s(n));
    if (Messages.ErrorNumber != before) return;
    if (!AppendGlobalPoint(f.k2s(n), f.l2s(n), v.X, v.Y)) return;
    if (outside) return;
  }

  // 9. The point into the region's arrays.
  a.xz2s(n) = v.X0;
  a.yz2s(n) = v.Y0;
  a.x2s(n) = v.X;
  a.y2s(n) = v.Y;
  a.nts(n) = v.NT;
  if (v.NT == 2) {
    // With AOVRB = 2 and the centre at 0,0, an end point at 0,1 gives A = 2, and B = A / AOVRB = 1
    // below.
    if (IsUnset(v.A)) v.A = std::sqrt(((v.Y0 - v.Y) * v.AOVRB) * ((v.Y0 - v.Y) * v.AOVRB) + (v.X0 - v.X) * (v.X0 - v.X));
    a.a2s(n) = v.A;
    a.b2s(n) = v.A / v.AOVRB;
  } else if (v.NT == 3) {
    // CheckConsecutivePoints reads this back as RADIUS when it describes the hyperbola.
    a.a2s(n) = v.RADIUS;
  }

  // 10. The segment that ends here.
  if (n < 2) return;
  // Works from the arrays, so it has to follow step 9. It also finds coincident points and an arc
  // whose centre lies on its start.
  Describe(pass, n);
  if (Messages.ErrorNumber > 0) return;
  const SegmentGeometryData& g = SegmentGeometry;
  if (v.NT == 2) {
    // Tested before the consistency check, whose limit is a fraction of A and would shrink to
    // nothing for a zero radius.
    if (v.RADIUS == 0.0) return ZeroRadius(std::fabs(v.AOVRB - 1.0) >= 1e-13, n, region);
    // Gives the A of the ellipse with this centre and ratio that runs through the point;
    // stretching Y by AOVRB turns it into a circle of radius A.
    auto implied = [&](double x, double y) {
      const double dy = (g.Yc - y) * v.AOVRB, dx = g.Xc - x;
      return std::sqrt(dy * dy + dx * dx);
    };
    const double d1 = implied(g.X1, g.Y1), d2 = implied(g.X2, g.Y2);
    // Each end may deviate by 0.1 percent: for A = 10 the implied values must lie between 9.99 and
    // 10.01.
    if (std::fabs(d1 - v.A) > 0.001 * v.A || std::fabs(d2 - v.A) > 0.001 * v.A) ArcInconsistent(n, region, d1, d2);
  } else if (v.NT == 3) {
    if (!(v.RADIUS > 0.0)) {
      const std::string first = "There is a problem with point " + Int(n) + " in region " + Int(region) + ".";
      const std::string second = "Hyperbolas must include a positive value for PO namelist variable R.";
      return RaiseError(340, {first, second}, first + "  " + second);
    }
    // With RADIUS = 2 about 0,0 the constant is 2, so an end at X = 1 must have Y = 2 within 0.1
    // percent.
    const double c = v.RADIUS * v.RADIUS / 2.0;
    const double ya = c / (g.X1 - g.Xc) + g.Yc;
    const double yb = c / (g.X2 - g.Xc) + g.Yc;
    // An end on the asymptote gives no finite Y and fails as well.
    if (!std::isfinite(ya) || !std::isfinite(yb) || std::fabs(g.Y1 - ya) > 0.001 * std::fabs(ya) ||
        std::fabs(g.Y2 - yb) > 0.001 * std::fabs(yb))
      ReportHyperbolaError(n);
  }
}

void ScanRegions() {
  NamelistValuesData& v = NamelistValues;
  MeshGeneratorStateData& s = MeshGeneratorState;
  ProblemVariablesData& p = ProblemVariables;
  // A negative size is treated as zero, and the first point then already exceeds the capacity.
  const int capacity = std::max(MeshGeneratorSizes.maxinput, 0);
  // 1. Arrays of the scan's own: the region pass allocates the region's later.
  ScanArraysData& a = ScanArrays;
  for (auto* r : {&a.xz2s, &a.yz2s, &a.x2s, &a.y2s, &a.a2s, &a.b2s}) r->Allocate(capacity, 0.0);
  a.nts.Allocate(capacity, 0);
  struct Release {
    // Runs on every return, including those after errors, so the scan's memory is not held into
    // the region pass.
    ~Release() { ScanArrays = ScanArraysData(); }
  } release;

  // 2.
  v.IREG = 1;
  // With a factor of 1 the extents found here are in the input's own unit. The function does not
  // restore CONV, so it still is 1 afterwards.
  p.CONV = 1.0;
  GeometryExtentsData& e = GeometryExtents;
  // The limits start reversed, so the first segment replaces all four.
  e = {1e30, -1e30, 1e30, -1e30};
  s.RegionPointCount = 0;
  int regCount = 0, curved = 0;
  double firstX = 0.0, firstY = 0.0, lastX = 0.0, lastY = 0.0;
  RewindUnit(kStageInputUnit);
  const std::string file = InputName();

  // 3.
  for (int status = 0;;) {
    PresetPointValues();
    ReadNamelist("PO", status);
    // An error, or status 3, ends the scan without a further message. Status 1 stands for a group
    // other than PO and status 2 for the end of the input.
    if (Messages.ErrorNumber > 0 || status == 3) return;
    if (status == 1) {
      // MT and POA are passed over; the second REG namelist ends region 1.
      if (Trimmed(NamelistReaderState.FoundGroupName) == "REG" && ++regCount == 2) break;
      status = -1;
      continue;
    }
    if (status == 2) {
      // Reaching the end without a REG group is an error; after one REG it simply ends region 1.
      if (regCount == 0) {
        const std::string text =
            "There is no REG namelist in file " + file + ".  This is probably not an Trellan input file.";
        return RaiseError(102, {text}, text);
      }
      break;
    }
    if (regCount == 0) {
      const std::string text = "There is no REG namelist before the first PO namelist in file " + file + ".";
      return RaiseError(103, {text}, text);
    }
    // The count goes up before the call because ReadBoundaryPoint uses it as the index of the new
    // point.
    const int n = ++s.RegionPointCount;
    // Checked before anything is stored, since the arrays hold exactly this many points. The error
    // number is set first and CheckBoundaryCapacity is called with it in place.
    if (n > capacity) {
      Messages.ErrorNumber = 320;
      CheckBoundaryCapacity();
      return;
    }
    ReadBoundaryPoint(0);
    if (Messages.ErrorNumber != 0) return;
    // Arcs entered as NT = 4 or 5 are counted too, as ReadBoundaryPoint has turned them into 2 by
    // now.
    if (v.NT > 1) ++curved;
    // The first point ends no segment, so SegmentGeometry has nothing of this region to add to the
    // extents yet.
    if (n == 1) {
      firstX = lastX = v.X;
      firstY = lastY = v.Y;
      continue;
    }
    lastX = v.X;
    lastY = v.Y;
    // The segment's box holds both ends and the extremes of an arc.
    Widen(e, SegmentGeometry);
    // Back on its first point the outline is closed; PO groups that follow
    // make region 2.
    if (n >= 3 && ClosesOutline(e, firstX, firstY, lastX, lastY)) break;
  }

  // 4. End of region 1.
  const int points = s.RegionPointCount;
  if (points + curved == 0) {
    const std::string text = "There are no PO namelist entries after the first REG namelist in file " + file + ".";
    return RaiseError(140, {text}, text);
  }
  // A curved segment counts double, since fewer of them can enclose an area. A triangle with its
  // closing point gives 4 and passes, as does a circle of two arcs with 3 + 2 = 5; a line and one
  // arc with 3 + 1 = 4 just passes.
  if (points + curved < 4) {
    const std::string text = "The first region contains too few PO namelist entries to make a closed area.";
    return RaiseError(141, {text}, text);
  }
  // The closure limits are left in the shared working values as well as being used in the test
  // below.
  WorkingValues.W(40) = std::fabs(e.Xmax - e.Xmin) * 1e-13;
  WorkingValues.W(41) = std::fabs(e.Ymax - e.Ymin) * 1e-13;
  // A scan that ended on its first point passes this by the same limits. The test catches outlines
  // cut off by the second REG or by the end of the input.
  if (std::fabs(lastX - firstX) > WorkingValues.W(40) || std::fabs(lastY - firstY) > WorkingValues.W(41))
    RaiseError(142,
              {"The first region is not closed.  Be sure that the last segment", "ends on point 1 in region 1."},
              "The first region is not closed.  Be sure that the last segment ends on point 1 in region 1.");
}

}  // namespace qz
