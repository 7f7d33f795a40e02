#include "ell/ell_outline.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/run/errors.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "ell/ell_control_file.h"
#include "ell/ellform.h"

namespace qz {

EllBoundaryPointsData EllBoundaryPoints;
MeshSpacingTableData MeshSpacingTable;
EllOutlineData EllOutline;

namespace {

// The columns of one parameter set: the inner set (LEFT_) shapes every
// half-cell but the outer half of the last cell, which takes the end set (RIGHT_).
struct ParameterColumns {
  int domeB, domeAB, wallAngle, equatorFlat, irisFlat, irisAB, boreRadius;
};
constexpr ParameterColumns kInnerColumns{kEllLeftDomeB,    kEllLeftDomeAB, kEllLeftWallAngle, kEllLeftEquatorFlat,
                                         kEllLeftIrisFlat, kEllLeftIrisAB, kEllLeftBoreRadius};
constexpr ParameterColumns kEndColumns{kEllRightDomeB,    kEllRightDomeAB, kEllRightWallAngle, kEllRightEquatorFlat,
                                       kEllRightIrisFlat, kEllRightIrisAB, kEllRightBoreRadius};

// One half-cell profile; u runs from the equator plane (0) to the iris plane (Lh).
struct HalfCell {
  double B = 0.0, A = 0.0, domeRatio = 0.0;  // dome semi-axes and A/B
  double wallAngle = 0.0;                    // degrees
  double tanAlpha = 0.0;
  double e = 0.0, f = 0.0, Rb = 0.0, q = 0.0;  // equator flat, iris flat, bore radius, iris a/b
  double zt = 0.0, rt = 0.0;                   // dome tangent point
  double phi = 0.0, k = 0.0;
  double w = 0.0, a = 0.0, b = 0.0;  // iris ellipse centre and semi-axes
  double zi = 0.0, ri = 0.0;         // iris tangent point
};

// The dome ellipse and the wall direction of a set.
HalfCell DomeOf(int p, const ParameterColumns& c, double Req) {
  const EllCellTableData& t = EllCellTable;
  HalfCell s;
  s.B = t.WorkTable(p, c.domeB);
  s.domeRatio = t.WorkTable(p, c.domeAB);
  s.A = s.domeRatio * s.B;
  s.wallAngle = t.WorkTable(p, c.wallAngle);
  s.e = t.WorkTable(p, c.equatorFlat);
  s.f = t.WorkTable(p, c.irisFlat);
  s.q = t.WorkTable(p, c.irisAB);
  s.Rb = t.WorkTable(p, c.boreRadius);
  const double alpha = s.wallAngle * EllProblem.RadiansPerDegree;
  s.tanAlpha = std::tan(alpha);
  const double theta = std::atan(s.tanAlpha / s.domeRatio);
  s.zt = s.e + s.A * std::cos(theta);
  s.rt = Req - s.B + s.B * std::sin(theta);
  const double tt = s.tanAlpha / s.q;
  s.phi = std::atan(tt);
  s.k = std::sqrt(1.0 + tt * tt) - tt;
  return s;
}

// The iris ellipse that fills the room between the dome and the iris flat.
void IrisFromFlat(HalfCell& s, double Lh) {
  s.w = Lh - s.f;
  s.a = ((s.w - s.zt) - s.tanAlpha * (s.rt - s.Rb)) / s.k;
  s.b = s.a / s.q;
}

// An iris ellipse of the given size, placed where the wall line meets it.
void IrisOfSize(HalfCell& s, double a) {
  s.a = a;
  s.b = a / s.q;
  s.w = s.zt + s.tanAlpha * (s.rt - s.Rb) + a * s.k;
}

void IrisTangentPoint(HalfCell& s) {
  s.zi = s.w - s.a * std::cos(s.phi);
  s.ri = s.Rb + (1.0 - std::sin(s.phi)) * s.b;
}

constexpr std::string_view kGeometryHead = "Problem with this cell geometry.";

// The error box of a failed check: line 1 (the head and its tail), line 2
// and, when given, line 3 after the separator.
void GeometryFault(std::string_view headTail, std::string_view line2, std::optional<std::string_view> line3,
                   std::string_view separator) {
  SetMessageLine(1, std::string(kGeometryHead) + std::string(headTail));
  SetMessageLine(2, line2);
  SetMessageLine(3, line3.value_or(""));
  std::string text = Trimmed(Messages.MessageLines(1)) + "  " + Trimmed(Messages.MessageLines(2));
  if (line3) text += std::string(separator) + Trimmed(Messages.MessageLines(3));
  SetMessageText(text);
  ErrorBox(Messages.MessageText, RunSettings.MessageTime);
}

constexpr std::string_view kTooShort = "short compared to the mesh spacing.";
constexpr std::string_view kNoRoom = "  There is no room for the";
constexpr std::string_view kOverlap = "  The dome ellipse and iris";
constexpr std::string_view kReduce = "flat, iris flat, dome size, or wall angle.";

bool FlatTooShort(double flat, double h) { return flat != 0.0 && flat < 0.9 * h; }
bool AngleOutOfRange(double degrees) { return degrees < 0.0 || degrees > 45.0; }

// Appends outline points; counts them all, stores those that leave room for
// the closing entry.
struct PointAppender {
  std::int64_t count = 0;  // a cell count near the largest integer needs about three times as many
  void Store(const EllBoundaryPoint& point) {
    ++count;
    if (count < kEllBoundaryCapacity) EllBoundaryPoints.Point(static_cast<int>(count)) = point;
  }
  void Line(double z, double r) { Store({kEllLinePoint, z, r, 0.0, 0.0, 0.0, 0.0}); }
  void Arc(double x0, double y0, double a, double ratio, double x, double y) {
    Store({kEllArcPoint, x, y, x0, y0, a, ratio});
  }
  bool Fits() const { return count < kEllBoundaryCapacity; }
};

// Iris to equator, Z rising from the iris plane at z0.
void LeftHalf(PointAppender& out, const HalfCell& s, double z0, double Lh, double Req) {
  if (s.f > 0.0) out.Line(z0 + s.f, s.Rb);
  out.Arc(z0 + s.f, s.Rb + s.b, s.a, s.q, s.a * std::cos(s.phi), -s.b * std::sin(s.phi));
  out.Line(z0 + Lh - s.zt, s.rt);
  out.Arc(z0 + Lh - s.e, Req - s.B, s.A, s.domeRatio, 0.0, s.B);
  if (s.e > 0.0) out.Line(z0 + Lh, Req);
}

// Equator to iris, Z rising from the equator plane at z0 + Lh.
void RightHalf(PointAppender& out, const HalfCell& s, double z0, double Lh, double Req, bool last) {
  if (s.e > 0.0) out.Line(z0 + Lh + s.e, Req);
  out.Arc(z0 + Lh + s.e, Req - s.B, s.A, s.domeRatio, s.zt - s.e, s.rt - (Req - s.B));
  if (last) {
    ProblemVariables.XDRI = z0 + Lh + s.e;
    ProblemVariables.YDRI = Req - s.B;
  }
  out.Line(z0 + Lh + s.zi, s.ri);
  out.Arc(z0 + Lh + s.w, s.Rb + s.b, s.a, s.q, 0.0, -s.b);
  if (!last && s.f > 0.0) out.Line(z0 + 2.0 * Lh, s.Rb);
}

}  // namespace

void BuildEllipticalCell(int& geometryError) {
  geometryError = 0;
  EllCellTableData& t = EllCellTable;
  const int p = EllProblem.CurrentProblem;
  EllBoundaryPoints.Point.Fill(EllBoundaryPoint{});
  EllBoundaryPoints.EllBoundaryCount = 0;
  ProblemVariables.NREG = 1;

  const double length = t.WorkTable(p, kEllLength);
  const double meshSize = t.WorkTable(p, kEllMeshSize);
  const double h = meshSize > 0.0 ? meshSize : 0.02 * length;
  const double r = t.WorkTable(p, kEllIncrement);
  MeshSpacingTableData& m = MeshSpacingTable;
  m.Spacing(1) = h;
  m.Spacing(2) = r * h;
  m.Spacing(3) = r * r * h;
  m.Spacing(4) = r * r * r * h;
  for (int i = 1; i <= 4; ++i) m.Spacing(i + 4) = m.Spacing(i) / std::sqrt(2.0);
  m.Spacing(9) = r;

  EllOutlineData& o = EllOutline;
  const double Lh = 0.5 * length;
  const double Req = 0.5 * t.WorkTable(p, kEllDiameter);
  o.HalfCellLength = Lh;
  o.EquatorRadius = Req;
  o.OutlineZMin = 0.0;
  o.OutlineZMax = 0.0;
  o.CellsDrawn = t.NumberOfCells / 2 + t.NumberOfCells % 2;

  // The parity decides the first cell before any check reads the flag.
  t.FullCellFlag = t.NumberOfCells % 2 == 0 ? 1 : 0;

  HalfCell inner = DomeOf(p, kInnerColumns, Req);
  HalfCell end = DomeOf(p, kEndColumns, Req);
  IrisFromFlat(inner, Lh);
  IrisTangentPoint(inner);

  auto fail = [&geometryError](std::string_view headTail, std::string_view line2,
                               std::optional<std::string_view> line3, std::string_view separator) {
    GeometryFault(headTail, line2, line3, separator);
    geometryError = 1;
  };
  // The inner set shapes half-cells whatever the parity (a cavity of 3 or
  // more cells always has inner half-cells), so its checks always run.
  if (FlatTooShort(inner.e, h)) return fail("", "The left-side equator flat is too", kTooShort, " ");
  if (FlatTooShort(end.e, h)) return fail("", "The right-side equator flat is too", kTooShort, " ");
  if (FlatTooShort(inner.f, h)) return fail("", "The left-side iris flat is too", kTooShort, " ");
  if (FlatTooShort(end.f, h)) return fail("", "The right-side iris flat is too", kTooShort, " ");
  if (AngleOutOfRange(inner.wallAngle))
    return fail("", "The left-side wall angle is not between 0 and 45 degrees.", std::nullopt, "");
  if (AngleOutOfRange(end.wallAngle))
    return fail("", "The right-side wall angle is not between 0 and 45 degrees.", std::nullopt, "");
  if (inner.a < h)
    return fail(kNoRoom, "iris ellipse segment on the left.  Reduce the equator", kReduce, "  ");
  if (inner.rt - inner.ri < h)
    return fail(kOverlap, "ellipse overlap on the left leaving no room for the", "wall angle segment.", "  ");

  const double rightBeamTube = t.WorkTable(p, kEllRightBeamTube);
  const double secondBeamTube = t.WorkTable(p, kEllSecondBeamTube);
  const double secondTubeRadius = t.WorkTable(p, kEllSecondTubeRadius);
  if (std::abs(std::trunc(t.WorkTable(p, kEllStart))) == 5.0) {
    // The end iris keeps the inner iris's size; the wall angle places it.
    IrisOfSize(end, inner.a);
    if (Lh + rightBeamTube + secondBeamTube < end.w)
      return fail("", "The beam-tube length is not long enough to", "tune by adjusting the right-side wall angle.",
                  " ");
  } else {
    IrisFromFlat(end, Lh);
    if (end.a < h)
      return fail(kNoRoom, "iris ellipse segment on the right.  Reduce the equator", kReduce, "  ");
  }
  IrisTangentPoint(end);
  if (end.rt - end.ri < h)
    return fail(kOverlap, "ellipse overlap on the right leaving no room for the", "wall angle segment.", "  ");

  ProblemVariables.NBSRT = 0;
  ProblemVariables.NBSLF = t.FullCellFlag == 1 ? 0 : 1;

  PointAppender out;
  out.Line(0.0, 0.0);
  double z0 = 0.0;
  if (t.FullCellFlag == 1) {
    out.Line(0.0, inner.Rb);
  } else {
    out.Line(0.0, Req);
    z0 = -Lh;
  }
  for (int cell = 1; cell <= o.CellsDrawn; ++cell) {
    const bool last = cell == o.CellsDrawn;
    const std::int64_t before = out.count;
    if (cell > 1 || t.FullCellFlag == 1) LeftHalf(out, inner, z0, Lh, Req);
    RightHalf(out, last ? end : inner, z0, Lh, Req, last);
    if (!out.Fits() && cell > 1 && cell < o.CellsDrawn - 1) {
      // The list is full: each inner cell still to come adds the points this
      // one did, which are counted without drawing them.
      const int inners = o.CellsDrawn - 1 - cell;
      out.count += (out.count - before) * inners;
      z0 += 2.0 * Lh * inners;
      cell += inners;
    }
    if (last) {
      const double zEnd = z0 + 2.0 * Lh;
      if (rightBeamTube <= 0.0) {
        if (end.f > 0.0) out.Line(zEnd, end.Rb);
        out.Line(zEnd, 0.0);
      } else {
        out.Line(zEnd + rightBeamTube, end.Rb);
        if (secondBeamTube > 0.0) {
          out.Line(zEnd + rightBeamTube, secondTubeRadius);
          out.Line(zEnd + rightBeamTube + secondBeamTube, secondTubeRadius);
        }
        out.Line(zEnd + rightBeamTube + secondBeamTube, 0.0);
      }
    }
    z0 += 2.0 * Lh;
  }

  if (!out.Fits()) {
    // The point list holds the outline and its closing entry.
    EllBoundaryPoints.Point.Fill(EllBoundaryPoint{});
    SetMessageText(std::string(kGeometryHead) + "  The outline of " + IntegerTextTrimmed(t.NumberOfCells) +
                   " cells needs " + std::to_string(out.count) + " boundary points; no more than " +
                   IntegerTextTrimmed(kEllBoundaryCapacity - 1) +
                   " fit.  Reduce NumberOfCells, or leave out equator or iris flats.");
    ErrorBox(Messages.MessageText, RunSettings.MessageTime);
    geometryError = 1;
    return;
  }
  o.OutlineZMax = EllBoundaryPoints.Point(static_cast<int>(out.count)).X;
  EllBoundaryPoints.EllBoundaryCount = static_cast<int>(out.count) + 1;
}

}  // namespace qz
