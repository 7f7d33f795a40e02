#include "dtl/mesh_line_regions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/control/mesh_input_lines.h"
#include "common/problem/problem_constants.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "dtl/cell_tuning_state.h"
#include "dtl/dtl_control_file.h"
#include "dtl/dtl_messages.h"
#include "dtl/half_cell_outline.h"

namespace qz {

DtlMeshLinesData DtlMeshLines;

namespace {

// Indices are stored (and written) as 32-bit numbers only after the size
// check, which keeps them far below this.
constexpr std::int64_t kIndexLimit = 2147483647;

int Stored(std::int64_t index) { return static_cast<int>(std::min(index, kIndexLimit)); }

double Working(int column) { return DtlCellTable.WorkingCopy(CellTuningState.ProblemIndex, column); }

// Lengths and ratios of the plan that are equal in exact arithmetic may
// differ by rounding in their last bits; within this relative margin they
// are taken as equal, so that a last-bit change of a dimension (or another
// compiler) cannot change a count of the plan.
constexpr double kPlanMargin = 4e-12;

bool Near(double a, double b) { return std::fabs(a - b) <= kPlanMargin * std::max(std::fabs(a), std::fabs(b)); }

// a < b, and a <= b, with a and b within the margin taken as equal.
bool Below(double a, double b) { return a < b && !Near(a, b); }
bool NotAbove(double a, double b) { return a <= b || Near(a, b); }

// The nearest whole number, a half (within the margin) away from zero.
double NearestWhole(double ratio) {
  const double half = std::floor(ratio) + 0.5;
  if (Near(ratio, half)) return half + std::copysign(0.5, half);
  return std::round(ratio);
}

// The nearest whole number, at least the minimum; 64 bits, so that a very
// fine mesh cannot overflow the sums of the plan.
std::int64_t Intervals(double ratio, std::int64_t minimum) {
  return std::max(minimum, static_cast<std::int64_t>(NearestWhole(std::clamp(ratio, -1e15, 1e15))));
}

// Points of the logical mesh along a uniformly spaced direction.
double UniformPoints(double extent, double spacing) { return NearestWhole(extent / spacing) + 1.0; }

// A logical mesh of more points than the mesh generator takes is refused:
// the run-log block and the error box; false then.
bool MeshSizeFits(double spacing, double points) {
  if (points <= kMaxLogicalMeshPoints) return true;
  const std::vector<std::string> lines = MeshTooLargeLines(DtlProblem.RootName, spacing, points);
  ReportCellFault({lines[0], lines[1], lines[2]}, MeshTooLargeBoxText(lines));
  return false;
}

void FlatWarning() {
  for (int i = 1; i <= 12; ++i) Messages.MessageLines(i).clear();
  SetMessageLine(1, "Warning:   There is only one mesh division along the");
  SetMessageLine(2, "flat on the drift-tube nose.  If Trellan has trouble");
  SetMessageLine(3, "try a finer mesh or set FLAT_LENGTH = 0.");
  WriteMessageBlock(3);
  SetMessageText(Trimmed(Messages.MessageLines(1)) + " " + Trimmed(Messages.MessageLines(2)) + " " +
                 Trimmed(Messages.MessageLines(3)));
  WarningBox(Messages.MessageText, RunSettings.MessageTime);
}

// Moves each boundary onto the last outline point (the closing point left
// out) that lies below it by less than 1.5 of the cells under it, or above
// it by less than 1.5 of the cells over it.
void SnapBoundaries(IndexedArray<double, 0, kDtlLineRegions>& reg, const IndexedArray<int, 0, kDtlLineRegions>& index,
                    double end, int indexMax, bool alongX) {
  const OutlinePointListData& o = OutlinePointList;
  for (int j = 1; j <= kDtlLineRegions - 1 && !IsUnset(reg(j)); ++j) {
    const double left = 1.5 * (reg(j) - reg(j - 1)) / (index(j) - index(j - 1));
    const double right = !IsUnset(reg(j + 1)) ? 1.5 * (reg(j + 1) - reg(j)) / (index(j + 1) - index(j))
                                              : 1.5 * (end - reg(j)) / (indexMax - index(j));
    for (int k = 2; k <= o.Count - 1; ++k) {
      const double p = alongX ? o.AbsoluteX(k) : o.AbsoluteY(k);
      if ((p < reg(j) && reg(j) - p < left) || (p >= reg(j) && p - reg(j) < right)) reg(j) = p;
    }
  }
}

}  // namespace

void PlanXLineRegions(XLineRegionPlan& plan) {
  const HalfCellDimensionsData& c = HalfCellDimensions;
  DtlMeshLinesData& m = DtlMeshLines;
  const auto& size = m.XSize;
  const double dx = size(1), dx2 = size(2), dx3 = size(3);
  const double ri = Working(kDtlInnerNoseRadius);
  const double Rc = Working(kDtlCornerRadius);

  plan = XLineRegionPlan();
  plan.Start.Fill(0.0);
  plan.End.Fill(c.L2);
  plan.SizeCode(1) = 1;
  plan.Count = 1;

  // A face leaning back (a negative face angle) brings the corner nearer
  // the middle of the gap than the nose tip: the regions then start from the
  // corner's nearest point and end past the nose, so that they stay in order.
  const double c0 = c.L2 - c.zz;  // the cylinder's nose-side end
  const bool leaningBack = c.phi < 0.0;
  const double tip = leaningBack ? std::min(c.hg, c0 - Rc) : c.hg;

  // The gap side: coarser towards the middle of the gap.
  if (Below(3.0 * (dx + dx2), tip)) {
    plan.SizeCode(2) = 2;
    plan.Start(1) = tip - 3.0 * dx;
    plan.End(2) = plan.Start(1);
    if (Below(3.0 * (dx2 + dx3), plan.Start(1))) {
      plan.SizeCode(3) = 3;
      plan.Start(2) = plan.Start(1) - 3.0 * dx2;
      plan.End(3) = plan.Start(2);
      plan.Count = 3;
    } else {
      plan.Count = 2;
    }
  }

  // The drift-tube side: fine up the face, coarser along the cylinder.
  const double a = std::max(c.hg + ri, c.z1);
  const double b = c.z1 + c.z2 - a;
  double E = std::min((leaningBack ? std::max(c0, a) : c0) + 3.0 * dx, c.L2);
  double F = 0.0;
  if (Below(3.0 * (dx + dx2), b) && (Rc == 0.0 || Below(dx2, Rc / 2.0))) {
    E = a + 3.0 * dx;
    F = c.h * (E - c.z1) / c.z2 + c.y1;  // the face's radius at z = E
  }
  auto startRegion = [&](double start, int sizeCode, double faceRadius) {
    const int k = ++plan.Count;
    plan.Start(k) = start;
    plan.SizeCode(k) = sizeCode;
    if (0.0 < faceRadius && faceRadius < c.Rd) m.FaceBand = std::max(m.FaceBand, faceRadius);
    return k;
  };
  if (Below(3.0 * (dx + dx2), c.L2 - E)) {
    plan.End(1) = E;
    const int k = startRegion(E, 2, F);
    const double t = c0 - c.z3;  // the face's upper end
    if (NotAbove(t, E) || NotAbove(t - E, 2.0 * dx3 + 3.0 * dx2) || (Rc != 0.0 && NotAbove(Rc / 2.0, dx3))) {
      E = std::min(3.0 * dx2 + std::max(c0, E), c.L2);
      F = c.Rd;
    } else {
      E = E + 3.0 * dx2;
      F = c.h * (E - c.z1) / c.z2 + c.y1;
    }
    if (Below(2.0 * dx3 + 3.0 * dx2, c.L2 - E)) {
      plan.End(k) = E;
      startRegion(E, 3, F);
    }
  }

  // By start, ascending: the smallest start among j..Count (the last of
  // equal ones) changes places with region j.
  for (int j = 1; j <= plan.Count - 1; ++j) {
    int smallest = j;
    for (int i = j + 1; i <= plan.Count; ++i)
      if (plan.Start(i) <= plan.Start(smallest)) smallest = i;
    if (smallest != j) {
      std::swap(plan.Start(j), plan.Start(smallest));
      std::swap(plan.End(j), plan.End(smallest));
      std::swap(plan.SizeCode(j), plan.SizeCode(smallest));
    }
  }
  for (int j = 1; j <= plan.Count; ++j)
    plan.Intervals(j) = Intervals((plan.End(j) - plan.Start(j)) / size(plan.SizeCode(j)), 2);
}

std::int64_t PlanYLineRegions() {
  const HalfCellDimensionsData& c = HalfCellDimensions;
  DtlMeshLinesData& m = DtlMeshLines;
  const auto& size = m.YSize;
  const double dy = size(1), dy2 = size(2);
  const double rb = Working(kDtlBoreRadius);
  const double Rc = Working(kDtlCornerRadius);
  auto& y = m.YREG;

  // Fine at the axis, coarser up the bore, fine again under the nose.
  const double g = 3.0 * (dy + dy2);
  int nY = 0;
  std::int64_t L = 0;
  IndexedArray<std::int64_t, 0, kDtlLineRegions> rows{};
  double top = 0.0;
  if (Below(g, rb)) {
    y(1) = 2.0 * dy;
    rows(1) = 3;
    y(2) = rb - 3.0 * dy;
    const std::int64_t n = Intervals((rb - 3.0 * dy) / dy2, 3);
    rows(2) = n + 3;
    L = n + 6;
    nY = 2;
    top = rb - 3.0 * dy;
  }
  // Fine up the lower face, then coarser.
  int first = 1;
  if (RunSettings.ALLOWYREGINGAP != 0 && Below(g, m.FaceTop - m.FaceBand) && (Rc == 0.0 || Below(dy2, Rc / 2.0))) {
    ++nY;
    y(nY) = m.FaceBand + 3.0 * dy;
    L += Intervals((y(nY) - top) / dy, 3);
    rows(nY) = L;
    first = 2;
  }
  // Above the drift tube, coarser towards the tank wall.
  int last = first;
  double r = c.Rd;
  for (int s = first; s <= 3; ++s) {
    const double step = (s == first ? 3.0 : 5.0) * size(s);
    if (Below(step + 3.0 * size(s + 1), c.Rt - r)) {
      r += step;
      ++nY;
      y(nY) = r;
      if (s == first) ProblemVariables.YDRI = r;
      L += Intervals((y(nY) - y(nY - 1)) / size(s), 2);
      rows(nY) = L;
      last = s;
    }
  }
  const std::int64_t lmax = L + 1 + Intervals((c.Rt - y(nY)) / size(std::min(last + 1, 4)), 2);
  // Stored once the size of the mesh has been checked.
  for (int j = 0; j <= kDtlLineRegions; ++j) m.LREG(j) = Stored(rows(j));
  m.LMAX = Stored(lmax);
  return lmax;
}

void SetMeshLineRegions(int& geometryError) {
  geometryError = 0;
  DtlMeshLinesData& m = DtlMeshLines;
  const HalfCellDimensionsData& c = HalfCellDimensions;
  m.XREG.Fill(kUnsetReal);
  m.YREG.Fill(kUnsetReal);
  m.KREG.Fill(0);
  m.LREG.Fill(0);
  m.KMAX = 0;
  m.LMAX = 0;

  const double meshSize = Working(kDtlMeshSize);
  const double dx = meshSize > 0.0 ? meshSize : 0.2 * Working(kDtlInnerNoseRadius);
  if (!(dx > 0.0)) {
    ReportCellGeometryFault({"The mesh spacing is not positive: give MESH_SIZE a positive value",
                             "when INNER_NOSE_RADIUS is 0."});
    geometryError = 1;
    return;
  }
  m.XIncrement = Working(kDtlIncrement);
  m.YIncrement = Working(kDtlYIncrement) > 0.0 ? Working(kDtlYIncrement) : m.XIncrement;
  const double dy = dx / std::sqrt(2.0);
  const double f = c.f;  // the flat the outline drew
  if (0.0 < f && f <= dx) FlatWarning();

  m.XSize(1) = dx;
  m.YSize(1) = dy;
  for (int s = 2; s <= 4; ++s) {
    m.XSize(s) = m.XIncrement * m.XSize(s - 1);
    m.YSize(s) = m.YIncrement * m.YSize(s - 1);
  }
  m.XREG(0) = 0.0;
  m.YREG(0) = 0.0;
  m.FaceBand = c.y1;
  m.FaceTop = c.Rd - c.a2;
  ProblemVariables.XDRI = c.z1 + c.z2;
  ProblemVariables.YDRI = c.Rd + 2.0 * dx;

  double columns = UniformPoints(c.L2, dx);
  double rows = UniformPoints(c.Rt, dy);
  if (m.XGraded()) {
    XLineRegionPlan plan;
    PlanXLineRegions(plan);
    ++plan.Intervals(1);
    std::int64_t k = 0;
    int boundary = 0;
    for (int j = 1; j <= plan.Count; ++j) {
      k += plan.Intervals(j);
      if (plan.End(j) < c.L2 && boundary < kDtlLineRegions) {
        ++boundary;
        m.XREG(boundary) = plan.End(j);
        m.KREG(boundary) = Stored(k);
      }
    }
    columns = static_cast<double>(k + 1);
    m.KMAX = Stored(k + 1);
  }
  if (m.YGraded()) rows = static_cast<double>(PlanYLineRegions());
  if (!MeshSizeFits(dx, columns * rows)) {
    geometryError = 1;
    return;
  }
  if (m.XGraded()) SnapBoundaries(m.XREG, m.KREG, c.L2, m.KMAX, true);
  if (m.YGraded()) SnapBoundaries(m.YREG, m.LREG, c.Rt, m.LMAX, false);
}

}  // namespace qz
