/*
 * Turns each POA group of the input into a region that consists of one point. ReadSinglePoints
 * rewinds the input and loops over the groups, and StoreSinglePoint checks one group, converts its
 * coordinates, has a logical point assigned and writes the region. The region data pass through
 * the shared namelist values and entry 1 of the boundary lists. The tolerances, the mesh limits
 * and the mesh-point arrays must already be set.
 */
#include "mesh/generator/single_points.h"

#include <cmath>
#include <string>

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
#include "platform/platform.h"

namespace qz {

namespace {

void Listing(const std::string& line) {
  if (UnitOpen(kListingUnit)) WriteUnitLine(kListingUnit, line);
}

std::string ValuePair(const std::string& a, double va, const std::string& b, double vb) {
  return a + " =" + fortran::E(va, 16, 7) + "   " + b + " =" + fortran::E(vb, 16, 7);
}

// One POA group, the k-th, as a region of one point. False when the stage ends.
bool StoreSinglePoint(int k) {
  MeshGeneratorStateData& s = MeshGeneratorState;
  NamelistValuesData& v = NamelistValues;
  ProblemVariablesData& p = ProblemVariables;
  BoundaryListsData& b = BoundaryLists;
  // The region number is taken before the checks, so a group that fails has already raised NREG.
  v.IREG = p.NREG + 1;
  p.NREG = v.IREG;
  const std::string group = "POA namelist " + IntegerTextTrimmed(k);
  if (IsUnset(v.XA) || IsUnset(v.YA) || IsUnset(v.ASET)) {
    RaiseError(356,
               {group + " contains insufficient data.  Values for variables XA, YA,",
                "and ASET must be supplied.  The last line read was:", "",
                Trimmed(NamelistReaderState.LineCopy)},
               group + " contains insufficient data.  Values for variables XA, YA, " +
                   "and ASET must be supplied.  File OUTTRE.TXT lists the last line read.");
    return false;
  }
  const double conv = p.CONV, m = s.BoxMargin;
  // The values as typed are kept for the error message; the namelist values themselves are
  // converted in place. With CONV = 2.54, an XA of 10 becomes 25.4.
  const double userX = v.XA, userY = v.YA;
  v.XA *= conv;
  v.YA *= conv;
  // The limits are already in converted units. BoxMargin, a millionth of the mesh scale, accepts a
  // point on the boundary that rounding has pushed slightly outside.
  if (v.XA < s.XMIN - m || v.XA > s.XMAX + m || v.YA < s.YMIN - m || v.YA > s.YMAX + m) {
    const std::string program = Trimmed(RunState.TuningProgramName);
    RaiseError(357,
               {"A single-point boundary is outside the problem boundary.  Set the",
                "POA namelist variables XA,YA to valid coordinates and restart " + program + ".", "",
                ValuePair("XMIN", s.XMIN / conv, "YMIN", s.YMIN / conv),
                ValuePair("XMAX", s.XMAX / conv, "YMAX", s.YMAX / conv), ValuePair("XA", userX, "YA", userY)},
               "A single-point boundary is outside the problem boundary.  Set the POA namelist variables XA,YA to "
               "to valid coordinates and restart " + program + ".  File OUTTRE.TXT has more details.");
    return false;
  }
  v.CUR = v.ASET;
  v.DEN = v.ASETI;
  b.xr(1) = v.XA;
  b.yr(1) = v.YA;
  // Cleared to -1 so that no logical coordinates of an earlier region remain in entry 1 when the
  // assignment starts.
  b.kr(1) = b.lr(1) = -1;
  AssignLogicalPoint(v.XA, v.YA, b.kr(1), b.lr(1));
  if (Messages.ErrorNumber > 0) return false;
  Listing("");
  Listing("Single-point boundary value at X,Y =" + FormatReal(v.XA, 1, 7) + "," + FormatReal(v.YA, 1, 7) + ".");
  // A node that already carries another region's point keeps that point's place.
  const long node = static_cast<long>(b.lr(1)) * p.IMAX + b.kr(1) + 1;
  // The range test protects the array lookup below. With IMAX = 12, k = 3 and l = 2 give the index
  // 2 * 12 + 3 + 1 = 28.
  if (node >= 1 && node <= p.ITOT) {
    const double xa = LogicalMeshPoints.xxa(static_cast<int>(node)), ya = LogicalMeshPoints.yya(static_cast<int>(node));
    const double t = s.NodeTolerance;
    // Only a difference above the node tolerance in X or Y replaces the list coordinates. The
    // listing line above has already shown the requested position, not this one.
    if (!IsUnset(xa) && (std::fabs(xa - v.XA) > t || std::fabs(ya - v.YA) > t)) {
      b.xr(1) = xa;
      b.yr(1) = ya;
    }
  }
  WriteRegion();
  return Messages.ErrorNumber <= 0;
}

}  // namespace

void ReadSinglePoints() {
  if (MeshGeneratorSizes.PoaNamelistCount <= 0) return;
  MeshGeneratorStateData& s = MeshGeneratorState;
  NamelistValuesData& v = NamelistValues;
  // Single points match assigned points within a tenth of the mesh scale instead of the much
  // tighter node tolerance. The wide value stays in force after the return.
  s.AssignedMatchTolerance = s.WideTolerance;
  RewindUnit(kStageInputUnit);
  v.MAT = 1;
  v.IBOUND = -1;
  // The list length stays 1 for all groups, since StoreSinglePoint fills only entry 1.
  s.RegionListCount = 1;
  platform::StatusBar(1, "Reading single-point boundary values...");
  PollUserEvents(" ");
  int k = 0;
  for (int status = 0;;) {
    // Reset before each read, so that a group lacking a value is caught and does not inherit it
    // from the group before. ASETI may be omitted and is then 0.
    v.XA = v.YA = v.ASET = kUnsetReal;
    v.ASETI = 0.0;
    ReadNamelist("POA", status);
    if (Messages.ErrorNumber > 0 || status == 3) return;
    if (status == 2) {
      s.EndOfInputFlag = 1;
      return;
    }
    // Nothing is stored for this status and k does not advance; the next read is entered with -1.
    if (status == 1) {
      status = -1;
      continue;
    }
    if (!StoreSinglePoint(++k)) return;
  }
}

}  // namespace qz
