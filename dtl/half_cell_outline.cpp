#include "dtl/half_cell_outline.h"

#include <cmath>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/text/free_format.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "dtl/cell_tuning_state.h"
#include "dtl/dtl_control_file.h"
#include "dtl/dtl_messages.h"

namespace qz {

HalfCellDimensionsData HalfCellDimensions;
OutlinePointListData OutlinePointList;
OutlineReferencePointsData OutlineReferencePoints;

namespace {

void AddLine(double x, double y) {
  OutlinePointListData& o = OutlinePointList;
  const int k = ++o.Count;
  o.Kind(k) = kOutlineLine;
  o.X(k) = x;
  o.Y(k) = y;
}

void AddArc(double x0, double y0, double x, double y) {
  OutlinePointListData& o = OutlinePointList;
  const int k = ++o.Count;
  o.Kind(k) = kOutlineArc;
  o.X0(k) = x0;
  o.Y0(k) = y0;
  o.X(k) = x;
  o.Y(k) = y;
}

OutlinePoint LastPoint() {
  const OutlinePointListData& o = OutlinePointList;
  return {o.AbsoluteX(o.Count), o.AbsoluteY(o.Count)};
}

using FaultLines = std::vector<std::string>;

std::string Length(double value) { return Trimmed(FormatReal(value)); }

// A fault that makes the outline cross itself or leave the cell; empty when
// none.
FaultLines InputFault(double D, double Rc, double ri, double ro, double f, double theta, double d, double rb,
                      double g, double H, bool stemRing) {
  if (!(g > 0.0)) return {"The gap length is not positive."};
  if (!(std::fabs(theta) < 90.0)) return {"The face angle must lie between -90 and 90 degrees."};
  if (!(D > d)) return {"The drift-tube diameter is not below the cavity diameter."};
  if (!(rb > 0.0)) return {"The bore radius is not positive."};
  if (Rc < 0.0 || ri < 0.0 || ro < 0.0 || f < 0.0) return {"A corner or nose radius or the flat length is negative."};
  // A tip on or inside the drift tube folds the ring into it; one on or
  // beyond the tank wall leaves the cell.
  if (stemRing && !(H > d / 2.0 && H < D / 2.0))
    return {"STEMRINGH = " + Length(H) + " must lie between the drift-tube radius " + Length(d / 2.0) +
            " and the tank radius " + Length(D / 2.0) + "."};
  return {};
}

// The inputs of the outline: the working row of the current problem, cm
// (the face angle in degrees), with the gap and the ring flag of the tuning.
struct CellInputs {
  double L, D, Rc, ri, theta, d, rb, W, H, g;
  bool stemRing;
};

CellInputs Inputs() {
  const int p = CellTuningState.ProblemIndex;
  const auto& row = DtlCellTable.WorkingCopy;
  return {row(p, kDtlLength),          row(p, kDtlDiameter),   row(p, kDtlCornerRadius),
          row(p, kDtlInnerNoseRadius), row(p, kDtlFaceAngle),  row(p, kDtlDriftTubeDiameter),
          row(p, kDtlBoreRadius),      row(p, kDtlStemRingW),  row(p, kDtlStemRingH),
          CellTuningState.CellGap,     CellTuningState.StemRingRun == 1};
}

// The dimensions of the working row's cell into HalfCellDimensions; the
// fault lines when the drift tube does not fit into the cell. A face angle of
// 0 or less gives the nose one arc: the outer nose radius is the inner one
// and the flat is 0.
FaultLines Dimensions() {
  const int p = CellTuningState.ProblemIndex;
  const auto& row = DtlCellTable.WorkingCopy;
  const auto [L, D, Rc, ri, theta, d, rb, W, H, g, stemRing] = Inputs();

  HalfCellDimensionsData& c = HalfCellDimensions;
  const double pi = 4.0 * std::atan(1.0);
  c.phi = theta * pi / 180.0;
  c.Rd = d / 2.0;
  c.hg = g / 2.0;
  c.ro = theta <= 0.0 ? ri : row(p, kDtlOuterNoseRadius);
  c.f = theta <= 0.0 ? 0.0 : row(p, kDtlFlatLength);
  const double ro = c.ro, f = c.f;
  if (FaultLines fault = InputFault(D, Rc, ri, ro, f, theta, d, rb, g, H, stemRing); !fault.empty()) return fault;

  c.a1 = Rc * std::sin(c.phi);
  c.a2 = Rc - c.a1;
  c.y1 = rb + ri + f + ro * std::sin(c.phi);
  c.h = c.Rd - c.a2 - c.y1;
  if (c.h < 0.0) return {"The drift-tube radii are too large."};
  c.L2 = L / 2.0;
  c.z1 = (1.0 - std::cos(c.phi)) * ro + c.hg;
  c.z2 = c.h * std::tan(c.phi);
  c.z3 = Rc * std::cos(c.phi);
  c.zz = c.L2 - c.z1 - c.z2 - c.z3;
  if (c.zz <= 0.0)
    return {"The cell is not long enough for the drift-tube nose.", "Try a smaller face angle or smaller corner radius."};
  // A face leaning back past the middle of the gap, a nose reaching past the
  // middle of the drift tube, or a stem ring wider than the cylinder would
  // make the outline cross itself.
  if (c.z1 + c.z2 <= 0.0)
    return {"The drift-tube face reaches past the middle of the gap.", "Try a smaller negative face angle."};
  if (c.hg + ri >= c.L2) return {"The drift-tube nose reaches past the middle of the drift tube."};
  if (stemRing && W / 2.0 >= c.zz) return {"The stem ring is wider than the drift tube's outer cylinder."};
  c.Rt = D / 2.0;
  return {};
}

// The run-log line of a try whose face angle replaces the user's outer nose
// radius or flat.
void LogNoseSubstitution() {
  const int p = CellTuningState.ProblemIndex;
  const auto& row = DtlCellTable.WorkingCopy;
  const double theta = row(p, kDtlFaceAngle);
  if (theta > 0.0 || (row(p, kDtlOuterNoseRadius) == HalfCellDimensions.ro && row(p, kDtlFlatLength) == 0.0)) return;
  WriteLogLine(FreeFormatLine("Face angle", theta, "is not above 0: this outline uses OUTER_NOSE_RADIUS =",
                              HalfCellDimensions.ro, "and FLAT_LENGTH = 0."));
}

}  // namespace

bool HalfCellOutlineFits() {
  const HalfCellDimensionsData saved = HalfCellDimensions;
  const bool fits = Dimensions().empty();
  HalfCellDimensions = saved;
  return fits;
}

void BuildHalfCellOutline(int& geometryError) {
  geometryError = 0;
  ProblemVariables.NREG = 1;
  OutlinePointList = OutlinePointListData();
  if (const FaultLines fault = Dimensions(); !fault.empty()) {
    ReportCellGeometryFault(fault);
    geometryError = 1;
    return;
  }
  LogNoseSubstitution();

  const auto [L, D, Rc, ri, theta, d, rb, W, H, g, stemRing] = Inputs();
  const HalfCellDimensionsData& c = HalfCellDimensions;
  const double ro = c.ro, f = c.f;

  OutlineReferencePointsData& ref = OutlineReferencePoints;
  const double cylinderEnd = c.z1 + c.z2 + c.z3;
  AddLine(0.0, 0.0);
  AddLine(0.0, c.Rt);
  AddLine(c.L2, c.Rt);
  if (stemRing) {
    AddLine(c.L2, H);
    AddLine(c.L2 - W / 2.0, c.Rd);
  } else {
    AddLine(c.L2, c.Rd);
  }
  ref.CylinderEnd = LastPoint();
  AddLine(cylinderEnd, c.Rd);
  if (Rc > 0.0) AddArc(cylinderEnd, c.Rd - Rc, -Rc * std::cos(c.phi), Rc * std::sin(c.phi));
  ref.FaceUpperEnd = LastPoint();
  AddLine(c.z1, c.y1);
  const bool outerArc = theta != 0.0 && (f > 0.0 || (f == 0.0 && ri != ro));
  if (outerArc) {
    AddArc(c.hg + ro, rb + ri + f, -ro, 0.0);
    if (f > 0.0) AddLine(c.hg, rb + ri);
  }
  if (ri > 0.0) AddArc(c.hg + ri, rb + ri, 0.0, -ri);
  ref.BoreLineStart = LastPoint();
  AddLine(c.L2, rb);
  AddLine(c.L2, 0.0);
  ++OutlinePointList.Count;  // the closing point (0, 0), a line back to the first

  ref.TankWallStart = {0.0, c.Rt};
  ref.TankWallEnd = {c.L2, c.Rt};
  ref.CylinderNoseEnd = {cylinderEnd, c.Rd};
  ref.BoreEnd = {c.L2, rb};
}

}  // namespace qz
