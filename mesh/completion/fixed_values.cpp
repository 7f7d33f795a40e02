/*
 * One scan over the nodes gives fixed-value points their prescribed values and adds each node's
 * upper and lower triangle to running totals, which FinishMeshValues then turns into user units.
 * Counters that matter only during the scan live in Census, while areas, volume and extents build
 * up in numbered slots of WorkingValues. The tolerances in W(19) and W(20), the point classes and
 * the irlax list must be ready beforehand, since the pass only reads them. An axis value stops the
 * scan at once, but missing coordinates are counted to the end and reported together.
 */
#include "mesh/completion/fixed_values.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/problem/numeric_helpers.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "mesh/completion/mesh_completion_data.h"
#include "mesh/completion/point_classes.h"
#include "mesh/completion/triangle_repair.h"

namespace qz {

namespace {

void Listing(const std::string& line) { WriteUnitLine(kListingUnit, line); }

// The drive-point list: max(NSPL, 1) entries, grown only, cleared.
void ClearDrivePointList() {
  // The fills cover the whole storage, so entries beyond the present count, left by a larger
  // problem, are cleared as well.
  DrivePointListData& d = DrivePointList;
  const int n = std::max(ProblemVariables.NSPL, 1);
  if (n > d.nbdrive.High()) {
    d.nbdrive.Allocate(n);
    d.avecini.Allocate(n);
  }
  std::fill(d.nbdrive.data.begin(), d.nbdrive.data.end(), 0);
  std::fill(d.avecini.data.begin(), d.avecini.data.end(), 0.0);
}

void AxisValueError(int r) {
  const std::string region = IntegerTextTrimmed(r);
  RaiseError(452,
             {"Region " + region + " specifies a boundary value at r = 0 where there is no magnetic",
              "field for cylindrically symmetric problems.  Check the drive-point assignment", "in the input file."},
             "Region " + region +
                 " specifies a boundary value at r = 0 where there is no magnetic field for cylindrically symmetric "
                 "problems.  Check the drive-point assignment in the input file.");
}

void DirichletDriveWarning() {
  const ProblemVariablesData& p = ProblemVariables;
  // FormatReals leaves its texts in the shared slots of FormattedValues, so they are copied out
  // before anything else can format a number.
  FormatReals({p.XDRI, p.YDRI});
  const std::string at = Trimmed(FormattedValues.Slot[1]) + "," + Trimmed(FormattedValues.Slot[2]);
  RaiseWarning(151,
               {"Drive point XDRI,YDRI = " + at + " is on a Dirichlet boundary where there is",
                "no magnetic field.  Programs Oscen and COscen will not run.  You can inspect the",
                "mesh with WQZplot if no other errors occur.  Check the Trellan input file and",
                "be sure that XDRI,YDRI is in a location likely to have appreciable magnetic field",
                "in the modes of interest."},
               "The drive point XDRI,YDRI = " + at +
                   " is on a Dirichlet boundary.  You can inspect the mesh with WQZplot if no other errors occur.  "
                   "File OUTTRE.TXT has more information.");
  // This turns off the RF stage only; the caller still finishes and reports success, so the mesh
  // can be inspected.
  RunState.RfStageEnabled = 0;
}

// The pass's running state.
struct Census {
  double tolerance = 0.0;  // cm^2
  int triangles = 0;
  // Counts nodes, not triangles: a node whose two triangles both lack a corner adds one.
  int undefined = 0;
  int reference = 0;  // R0 of the 1/r fall-off, 0 until the first such point
  int drivePoints = 0;
};

// Step 2.1: the prescribed value of a fixed-value point. False on error 452.
bool SetFixedValue(Census& c, int i) {
  MeshPointArraysData& m = MeshPointArrays;
  const MeshCompletionWorkData& w = MeshCompletionWork;
  const ProblemVariablesData& p = ProblemVariables;
  const int r = w.ktaga(i);
  // Only a negative ibound marks a region that prescribes a value; a node with tag 0 belongs to no
  // such region.
  if (r == 0 || w.ibound(r) >= 0) return true;
  // The 1/r scaling below divides by yy(i), so a point on the axis has to leave here.
  if (p.ICYLIN == 1 && m.yy(i) == 0.0) {
    AxisValueError(r);
    return false;
  }
  double imaginary;
  if (w.ibsd(r) < 1) {
    if (p.ICYLIN == 1) {
      // The first such point of the scan serves as reference for the rest of the pass. With the
      // reference at r = 2 and cur = 5, a point at r = 4 gets 5 * 2 / 4 = 2.5.
      if (c.reference == 0) c.reference = i;
      const double scale = m.yy(c.reference) / m.yy(i);
      m.avector(i) = scale * w.cur(r);
      imaginary = scale * w.cui(r);
    } else {
      m.avector(i) = w.cur(r);
      imaginary = w.cui(r);
    }
  } else {
    const SinusoidalDriveLine& line = SinusoidalDriveTable.Lines(w.ibsd(r));
    // The phase is given in degrees, the sine argument in radians. For wavelength 4, phase 0 and a
    // point at distance 1 from (X1, Y1), k * d is pi / 2, so the point gets the full cur and its
    // imaginary part is practically 0.
    const double k = 2.0 * p.PI / line.Wavelength, phase = p.PI * line.Phase / 180.0;
    const double d = std::hypot(m.xx(i) - line.X1, m.yy(i) - line.Y1);
    m.avector(i) = std::sin(k * d + phase) * w.cur(r);
    imaginary = std::sin(0.5 * p.PI + k * d + phase) * w.cui(r);
  }
  // Only special points drive the RF solver; a fixed-value point outside
  // every region keeps its value but stays out of the list.
  if (p.NSPL > 1 && w.ktmp2(i) == kSpecialPoint && m.ngo(i) != 0 && c.drivePoints < p.NSPL) {
    // The list holds NSPL entries, so the count test above keeps this index in range. With a
    // single special point the list stays zero.
    ++c.drivePoints;
    DrivePointList.nbdrive(c.drivePoints) = i;
    DrivePointList.avecini(c.drivePoints) = imaginary;
  }
  return true;
}

// Step 3: one triangle of region r owned by node (k, l), third corner j.
void Count(Census& c, int r, double a, const char* which, int i, int j, int k, int l, double x2, double y2) {
  // The area goes into both W(15), the total, and W(23), which becomes the average once the scan
  // is over. The minimum in W(21) takes positive areas only, so a folded triangle cannot become
  // the smallest one.
  WorkingValuesData& v = WorkingValues;
  ProblemVariablesData& p = ProblemVariables;
  const MeshPointArraysData& m = MeshPointArrays;
  ++c.triangles;
  v.W(15) += a;
  v.W(23) += a;
  v.W(22) = std::max(v.W(22), a);
  if (a > 0.0) v.W(21) = std::min(v.W(21), a);
  if (p.ICYLIN == 1) v.W(16) += RevolutionVolume(m.xx(i), m.yy(i), x2, y2, m.xx(j), m.yy(j));
  MeshCompletionWorkData& w = MeshCompletionWork;
  // With a tolerance of 1e-4, an area of 5e-5 takes the second branch: it still counts towards its
  // region but is reported.
  if (a >= c.tolerance) {
    w.area(r) += a;
  } else if (a > 0.0) {
    w.area(r) += a;
    ReportBadTriangle(which, "near", i, j, k, l, a);
    // Set only from 0, so a near-zero triangle never hides an earlier negative one; the last
    // branch overwrites -1 with 1.
    if (p.NEGAT == 0) p.NEGAT = -1;
  } else {
    // Negative, zero, or not a number at all.
    ReportBadTriangle(which, "negative or", i, j, k, l, a);
    p.NEGAT = 1;
  }
}

}  // namespace

// Kept outside the unnamed namespace because PlaceInteriorPoints raises the same error for points
// it cannot place.
void UndefinedPointsError(int count) {
  const std::string points = IntegerTextTrimmed(count) + (count == 1 ? " point with" : " points with");
  RaiseError(453,
             {"The mesh has " + points + " undefined coordinates.  This could indicate a",
              "problem with an unclosed region or a region boundary that intersects itself."},
             "The mesh has " + points +
                 " undefined coordinates.  This could indicate a problem with an unclosed region or a region "
                 "boundary that intersects itself.");
}

bool FinishMeshValues() {
  MeshPointArraysData& m = MeshPointArrays;
  MeshCompletionWorkData& w = MeshCompletionWork;
  ProblemVariablesData& p = ProblemVariables;
  WorkingValuesData& v = WorkingValues;

  // 1.
  Census c;
  // Both factors are in cm already: minimum intervals of 0.1 by 0.1 give a tolerance of 1e-4 cm^2.
  c.tolerance = 0.01 * v.W(19) * v.W(20);
  // Starts huge so that the first positive area replaces it.
  v.W(21) = 1e30;
  v.W(22) = v.W(23) = v.W(15) = v.W(16) = 0.0;
  std::fill(w.area.data.begin(), w.area.data.end(), 0.0);
  ClearDrivePointList();

  // 2. One scan: values, then the two triangles of each node.
  const int imax = p.IMAX;
  const auto unset = [&](int n) { return IsUnset(m.xx(n)) || IsUnset(m.yy(n)); };
  for (int l = 1; l <= p.LMAX; ++l) {
    const int shift = l % 2;
    for (int k = 1; k <= p.KMAX; ++k) {
      // Odd rows reach one index further to the neighbours above and below. With IMAX = 10 and i =
      // 25, u and d are 36 and 16 on an odd row, 35 and 15 on an even one.
      const int i = NodeIndex(k, l), u = i + imax + shift, d = i - imax + shift;
      if (!SetFixedValue(c, i)) return false;
      const int up = m.iregup(i), down = m.iregdn(i);
      const bool upperInside = RegionTable.mat(up) != 0, lowerInside = RegionTable.mat(down) != 0;
      if ((upperInside && (unset(i) || unset(i + 1) || unset(u))) ||
          (lowerInside && (unset(i) || unset(i + 1) || unset(d)))) {
        // One missing corner skips both triangles of the node, as an area taken from the unset
        // marker would spoil the totals.
        ++c.undefined;
        continue;
      }
      if (upperInside)
        Count(c, up, NeighbourTriangleArea(m.xx, m.yy, i, u), "upper", i, u, k, l, m.xx(i + 1), m.yy(i + 1));
      // Count takes a positive area as good, and the corners i, i + 1, d turn the opposite way
      // from i, i + 1, u, hence the separate area function.
      if (lowerInside)
        Count(c, down, NeighbourTriangleAreaReversed(m.xx, m.yy, i, d), "lower", i, d, k, l, m.xx(i + 1),
              m.yy(i + 1));
    }
  }

  // 4.
  if (c.undefined > 0) {
    UndefinedPointsError(c.undefined);
    return false;
  }

  // 5. Statistics in user units.
  if (c.triangles > 0) v.W(23) /= c.triangles;
  // CONV is the number of cm in a user unit, so areas divide by its square and the volume by its
  // cube: with 2.54, 6.4516 cm^2 becomes 1.
  const double conv = p.CONV, conv2 = conv * conv;
  p.XYAREA = v.W(15) / conv2;
  p.TRIMIN = v.W(21) / conv2;
  p.TRIMAX = v.W(22) / conv2;
  p.TRIAVG = v.W(23) / conv2;
  p.VOLUME = v.W(16) / (conv2 * conv);

  // 6. Extents of the points inside the problem.
  if (p.NPINP >= 1) {
    const int first = m.irlax(1);
    // Seeding from a real point keeps the origin out of the extents when the mesh does not reach
    // it.
    v.W(6) = v.W(7) = m.xx(first);
    v.W(8) = v.W(9) = m.yy(first);
    for (int n = 2; n <= p.NPINP; ++n) {
      const int i = m.irlax(n);
      if (i <= 0) continue;
      v.W(6) = std::min(v.W(6), m.xx(i));
      v.W(7) = std::max(v.W(7), m.xx(i));
      v.W(8) = std::min(v.W(8), m.yy(i));
      v.W(9) = std::max(v.W(9), m.yy(i));
    }
  }
  p.XMING = v.W(6) / conv;
  p.XMAXG = v.W(7) / conv;
  p.YMING = v.W(8) / conv;
  p.YMAXG = v.W(9) / conv;

  // 7. The drive point: the last special point.
  if (p.KPROB == 1 && RunState.RfStageEnabled == 1 && p.NPINP >= 1) {
    p.NDRI = m.irlax(p.NPINP);
    // Undoes the node numbering i = IMAX * L + K + 1: with IMAX = 10, node 47 gives L = 4 and K =
    // 6.
    p.LDRI = p.NDRI / imax;
    p.KDRI = p.NDRI - imax * p.LDRI - 1;
    v.W(1) = m.xx(p.NDRI);
    v.W(2) = m.yy(p.NDRI);
    // These must be set before the Dirichlet warning, which prints them.
    p.XDRI = v.W(1) / conv;
    p.YDRI = v.W(2) / conv;
    // Without a special point the last entry is a boundary point, where the
    // field is held and the solver has nothing to drive.
    if ((p.ICYLIN == 1 && m.yy(p.NDRI) == 0.0) || p.NSPL == 0) DirichletDriveWarning();
  }

  // 8.
  Listing("Generation completed.");
  PollUserEvents("Generation completed.");
  // Bad triangles do not fail the pass; NEGAT carries them to the verdict made after the mesh is
  // written.
  return true;
}

}  // namespace qz
