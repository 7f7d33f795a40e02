/*
 * Adds regions that follow from the finished logical mesh: X lines, then Y lines, then either a
 * drive point or a single point region, depending on KPROB. Each one takes the next region number
 * through NewRegion, builds its points in kr, lr, xr and yr, sets RegionListCount and hands over
 * to WriteRegion. Those lists are shared, so one region must be written before the next is begun.
 * Failures travel through Messages.ErrorNumber, and a failed line ends the stage before any point
 * is added.
 */
#include "mesh/generator/add_line_regions.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/text/fortran_format.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "mesh/generator/boundary_file.h"
#include "mesh/generator/logical_points.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/input/namelist_reader.h"
#include "mesh/generator/superfluous_points.h"
#include "platform/platform.h"

namespace qz {

namespace {

void Listing(const std::string& line) {
  // The listing may not be open at this stage; the line is then dropped.
  if (UnitOpen(kListingUnit)) WriteUnitLine(kListingUnit, line);
}

// The next region number, with the values every added region starts from.
void NewRegion(int mat, double cur, int ibound) {
  NamelistValuesData& v = NamelistValues;
  ProblemVariablesData& p = ProblemVariables;
  v.IREG = p.NREG + 1;
  // The number is taken at once, so NREG has already grown if the region fails later on.
  p.NREG = v.IREG;
  v.MAT = mat;
  v.CUR = cur;
  v.DEN = 0.0;
  v.IBOUND = ibound;
}

// Records the position of a region-list entry on its node.
void RecordNodePosition(int k, int l, double x, double y) {
  const long node = static_cast<long>(l) * ProblemVariables.IMAX + k + 1;
  // Entries off the mesh, such as a point still at K = -1, are skipped instead of indexing outside
  // the arrays. With IMAX = 12, (K,L) = (3,2) is node 2 * 12 + 3 + 1 = 28.
  if (k < 0 || l < 0 || node < 1 || node > ProblemVariables.ITOT) return;
  LogicalMeshPoints.xxa(static_cast<int>(node)) = x;
  LogicalMeshPoints.yya(static_cast<int>(node)) = y;
}

// One line region along x = xreg(r) (xLine) or y = yreg(r). False when the
// stage ends.
bool AddLineRegion(bool xLine, int r) {
  const MeshGeneratorStateData& s = MeshGeneratorState;
  const LogicalMeshWorkData& w = LogicalMeshWork;
  const FixedPointListData& f = FixedPointList;
  BoundaryListsData& b = BoundaryLists;
  const ProblemVariablesData& p = ProblemVariables;
  const int mxlog = MeshGeneratorSizes.mxlog;
  // The two directions share all of the code but report under their own error and warning numbers.
  const int overflow = xLine ? 326 : 327;
  const std::string axis = xLine ? "X" : "Y", logical = xLine ? "K" : "L";
  const double position = xLine ? w.xreg(r) : w.yreg(r);
  const int lineNumber = xLine ? w.kreg(r) : w.lreg(r);
  NewRegion(1, 0.0, 1);

  // The column (row) of the line: that of a region point on it, if any.
  int line = lineNumber;
  // There is no early exit, so the last matching point decides when several lie within the
  // tolerance.
  for (int i = 1; i <= s.RegionPointTotal - 1; ++i) {
    const double at = xLine ? f.x2s(i) : f.y2s(i);
    if (std::fabs(position - at) < s.NodeTolerance) line = xLine ? f.k2s(i) : f.l2s(i);
  }

  int count = 0;
  auto append = [&](int k, int l, double x, double y, bool snap) {
    // Counted and tested before the write, so nothing is stored past mxlog entries. The caller
    // must return at once on false, because count is then one too high.
    if (++count > mxlog) {
      Messages.ErrorNumber = overflow;
      ReportInternalArrays();
      return false;
    }
    b.kr(count) = k;
    b.lr(count) = l;
    b.xr(count) = x;
    b.yr(count) = y;
    if (snap) AssignedNodeCoordinates(b.kr(count), b.lr(count), b.xr(count), b.yr(count));
    SnapToSegmentEnds(b.kr(count), b.lr(count), b.xr(count), b.yr(count));
    // Comes last, so that the node gets the position as it stands in the list after the calls
    // above.
    RecordNodePosition(b.kr(count), b.lr(count), b.xr(count), b.yr(count));
    return true;
  };

  // Crossings with the boundaries.
  for (int g = 1; g <= s.BoundaryPointCount; ++g) {
    // Both the logical column or row and the physical position must agree. A boundary point at the
    // right X but on another column does not lie on this line's path.
    const bool onLine = xLine ? b.kg(g) == line && std::fabs(b.xg(g) - position) <= s.NodeTolerance
                              : b.lg(g) == line && std::fabs(b.yg(g) - position) <= s.NodeTolerance;
    if (onLine && !append(b.kg(g), b.lg(g), b.xg(g), b.yg(g), false)) return false;
  }
  const std::string value = FormatReal(position / p.CONV, 1, 7);
  // Only a warning at this point, since crossings with lines of the other direction may still
  // supply the missing ends.
  if (count <= 1)
    RaiseWarning(xLine ? 137 : 138, {"Cannot add all of line at " + axis + "REG =" + value + "."},
                 "Cannot add all of line at " + axis + "REG =" + value + ".");

  // Crossings with the line regions of the other direction.
  const int others = xLine ? w.YLineCount : w.XLineCount;
  for (int o = 1; o <= others; ++o) {
    // These crossings are computed, not found among boundary points, so snap is on: coordinates
    // already assigned to the node are to take precedence over the nominal ones.
    const bool ok = xLine ? append(w.kreg(r), w.lreg(o), w.xreg(r), w.yreg(o), true)
                          : append(w.kreg(o), w.lreg(r), w.xreg(o), w.yreg(r), true);
    if (!ok) return false;
  }

  // Along the line, without repeated nodes or steps back.
  if (count > 2) {
    auto along = [&](int i) { return xLine ? b.yr(i) : b.xr(i); };
    // A bubble sort in which pass i brings the smallest remaining value down to place i - 1. Y
    // values 3, 1, 2 become 1, 3, 2 after the first pass and 1, 2, 3 after the second. All four
    // arrays are swapped together to keep each point whole.
    for (int i = 2; i <= count; ++i)
      for (int j = count; j >= i; --j)
        if (along(j) <= along(j - 1)) {
          std::swap(b.kr(j), b.kr(j - 1));
          std::swap(b.lr(j), b.lr(j - 1));
          std::swap(b.xr(j), b.xr(j - 1));
          std::swap(b.yr(j), b.yr(j - 1));
        }
    int i = 2;
    while (i <= count) {
      const bool same = b.kr(i) == b.kr(i - 1) && b.lr(i) == b.lr(i - 1);
      // Sorting went by physical position, so the logical coordinate can still run backwards; such
      // a point would make the path double back.
      const bool back = xLine ? b.lr(i) < b.lr(i - 1) : b.kr(i) < b.kr(i - 1);
      if (!same && !back) {
        ++i;
        continue;
      }
      // Closes the gap, and i stays put because the entry that moved into its place must be tested
      // as well. For an X line, L values 1, 4, 4, 3, 6 lose the second 4, then the 3, and end as
      // 1, 4, 6.
      for (int j = i; j < count; ++j) {
        b.kr(j) = b.kr(j + 1);
        b.lr(j) = b.lr(j + 1);
        b.xr(j) = b.xr(j + 1);
        b.yr(j) = b.yr(j + 1);
      }
      --count;
    }
  }
  // Stored only after the clean-up, so that WriteRegion sees the final length.
  MeshGeneratorState.RegionListCount = count;

  // The first entry completes the sentence begun by the error for no end points; the one-point
  // warning below leaves it out by starting at begin() + 1.
  const std::vector<std::string> details = {
      "coarse near the line region, or there are too many other intersecting lines nearby.",
      axis + "REG(" + IntegerTextTrimmed(r) + ") =" + value,
      logical + "REG(" + IntegerTextTrimmed(r) + ") = " + IntegerTextTrimmed(lineNumber)};
  // No points at all ends the stage, while a single point only draws a warning and is still
  // written as a region.
  if (count == 0) {
    std::vector<std::string> lines = {"No end points found for the " + axis +
                                      " line region below.  The mesh may be too"};
    lines.insert(lines.end(), details.begin(), details.end());
    RaiseError(xLine ? 364 : 365, lines,
               "Trellan could not determine end points for one of the " + axis + " line regions." +
                   "  File OUTTRE.TXT has more details.  The mesh may be too coarse near the line" +
                   " region, or there are too many other intersecting lines nearby.");
    return false;
  }
  if (count == 1) {
    std::vector<std::string> lines = {"Only one end point found for the line"};
    lines.insert(lines.end(), details.begin() + 1, details.end());
    RaiseWarning(xLine ? 139 : 140, lines,
                 std::string("Trellan could find only one end point for ") + (xLine ? "an X" : "a Y") +
                     " line region.  File OUTTRE.TXT has more details.");
  }
  Listing("");
  Listing("Line region at " + axis + " =" + value + ", " + logical + " = " + IntegerTextTrimmed(lineNumber) + ".");
  WriteRegion();
  // WriteRegion's own failure shows only in ErrorNumber, so it is turned into the return value
  // here.
  return Messages.ErrorNumber <= 0;
}

bool AddLines() {
  const LogicalMeshWorkData& w = LogicalMeshWork;
  for (const bool xLine : {true, false}) {
    const int n = xLine ? w.XLineCount : w.YLineCount;
    // An unset first position rules out the whole direction, whatever its count says.
    if (n < 1 || IsUnset(xLine ? w.xreg(1) : w.yreg(1))) continue;
    for (int r = 1; r <= n; ++r) {
      PollUserEvents(" ");
      // A zero in linex or liney passes over that line without using up a region number.
      if ((xLine ? w.linex(r) : w.liney(r)) != 0 && !AddLineRegion(xLine, r)) return false;
    }
  }
  return true;
}

// "name =value   name =value" with E16.7 values.
std::string ValuePair(const std::string& a, double va, const std::string& b, double vb) {
  return a + " =" + fortran::E(va, 16, 7) + "   " + b + " =" + fortran::E(vb, 16, 7);
}

void AddDrivePoint() {
  MeshGeneratorStateData& s = MeshGeneratorState;
  ProblemVariablesData& p = ProblemVariables;
  BoundaryListsData& b = BoundaryLists;
  // Unlike the other added regions, this one starts with a current of 1 and a boundary indicator
  // of -1.
  NewRegion(1, 1.0, -1);
  s.RegionListCount = 1;
  // References, not copies: a change that the placement makes to W(1) or W(2) shows in x and y.
  // That is why xr and yr are filled before the call.
  double& x = WorkingValues.W(1);
  double& y = WorkingValues.W(2);
  const ProblemBoxData& box = s.ProblemBox;
  // Points exactly on the edge of the box are accepted.
  if (x < box.Xmin || x > box.Xmax || y < box.Ymin || y > box.Ymax) {
    const std::string program = Trimmed(RunState.TuningProgramName);
    const double conv = p.CONV;
    RaiseError(353,
               {"The drive point is outside the problem boundary.  Set REG namelist",
                "variables XDRI,YDRI to valid coordinates and restart " + program + ".", "",
                ValuePair("XMIN", s.XMIN / conv, "YMIN", s.YMIN / conv),
                ValuePair("XMAX", s.XMAX / conv, "YMAX", s.YMAX / conv), ValuePair("XDRI", p.XDRI, "YDRI", p.YDRI)},
               "The drive point is outside the problem boundary.  Set REG namelist variables XDRI,YDRI to valid "
               "coordinates and restart " + program + ".  File OUTTRE.TXT has more details.");
    return;
  }
  // In force from the placement to the writing of the region, so each exit after this line has to
  // clear it again.
  s.DrivePointMode = 1;
  b.xr(1) = x;
  b.yr(1) = y;
  b.kr(1) = b.lr(1) = -1;
  // The placement may move W1, W2 onto an earlier point; the region keeps
  // the given position.
  AssignLogicalPoint(x, y, b.kr(1), b.lr(1));
  if (Messages.ErrorNumber > 0) {
    s.DrivePointMode = 0;
    return;
  }
  RecordNodePosition(b.kr(1), b.lr(1), b.xr(1), b.yr(1));
  Listing("");
  Listing("");
  Listing("Drive point at X =" + FormatReal(p.XDRI, 1, 7) + ", K = " + IntegerTextTrimmed(b.kr(1)) +
          ", Y =" + FormatReal(p.YDRI, 1, 7) + ", L = " + IntegerTextTrimmed(b.lr(1)) + ".");
  WriteRegion();
  s.DrivePointMode = 0;
}

void AddPointRegion() {
  ProblemVariablesData& p = ProblemVariables;
  BoundaryListsData& b = BoundaryLists;
  NewRegion(1, 0.0, 1);
  MeshGeneratorState.RegionListCount = 1;
  b.xr(1) = WorkingValues.W(30);
  b.yr(1) = WorkingValues.W(31);
  // The node is not searched for here: KBZERO, LBZERO and the position in W(30) and W(31) must
  // have been set before this call.
  b.kr(1) = p.KBZERO;
  b.lr(1) = p.LBZERO;
  RecordNodePosition(b.kr(1), b.lr(1), b.xr(1), b.yr(1));
  Listing("");
  Listing("");
  Listing("Point region at X =" + FormatReal(p.XBZERO, 1, 7) + ", K = " + IntegerTextTrimmed(p.KBZERO) +
          ", Y =" + FormatReal(p.YBZERO, 1, 7) + ", L = " + IntegerTextTrimmed(p.LBZERO) + ".");
  WriteRegion();
}

}  // namespace

void AddLineRegions() {
  MeshGeneratorStateData& s = MeshGeneratorState;
  const ProblemVariablesData& p = ProblemVariables;
  platform::StatusBar(1, "Adding line regions...");
  PollUserEvents(" ");
  if (NamelistValues.LINES > 0) {
    s.LineRegionMode = 1;
    const bool ok = AddLines();
    // Cleared before the result is tested, so that a failure does not leave the mode on.
    s.LineRegionMode = 0;
    if (!ok) return;
  }
  // The two kinds exclude each other. A drive point also needs more than one region point and no
  // special potential, while the point region needs both of its coordinates set.
  if (p.KPROB == 1 && s.RegionPointTotal > 1 && s.SpecialPotentialGiven == 0) {
    AddDrivePoint();
  } else if (p.KPROB == 0 && !IsUnset(p.XBZERO) && !IsUnset(p.YBZERO)) {
    AddPointRegion();
  }
}

}  // namespace qz
