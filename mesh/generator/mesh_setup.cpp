/*
 * Turns the counts and logical size of a problem into sized, cleared work arrays, then places the
 * points of the triangular lattice in them. The steps share global data groups: SetMeshCapacities
 * supplies limits that the line-region and fixed-point allocators read, the boundary lists need
 * KMAX, LMAX and the line counts, and the lattice needs the mesh-point arrays and filled
 * line-region tables. Except for the line-region arrays, a group is reallocated when a later
 * problem outgrows it and is otherwise just refilled. The functions return nothing, so a failed
 * size check or allocation shows only in the error state.
 */
#include "mesh/generator/mesh_setup.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/run/allocation.h"
#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/text/fortran_format.h"
#include "common/problem/material_tables.h"
#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "common/control/mesh_input_lines.h"
#include "common/control/tuning_interface.h"
#include "common/run/stage_files.h"
#include "common/files/units.h"
#include "mesh/generator/line_regions.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/input/namelist_reader.h"

namespace qz {

namespace {

std::string Int(std::int64_t n) { return std::to_string(n); }
std::string Program() { return Trimmed(RunState.TuningProgramName); }

// A size that must fit the 32-bit range; false when it does not.
bool Fits32(std::int64_t n) { return n >= 0 && n <= INT_MAX; }

// Serves two cases of AllocateFixedPointArrays: a length beyond the 32-bit range, found before
// anything is allocated, and an allocation that did not succeed.
void FailFixedPoints() {
  RaiseError(302,
             {"Not enough memory for boundary-point arrays.  Free up more memory and then restart " + Program() + "."},
             "There is not enough memory available for the boundary-point arrays.  Free up more memory and then "
             "restart " + Program() + ".");
}

// The length is 64-bit because it may be a request that was refused for not fitting an int; the
// message then still shows the size wanted.
void FailBoundaryLists(std::int64_t mxlog) {
  RaiseError(304,
             {"Not enough memory for internal arrays of length " + Int(mxlog) + ".  You can try a smaller",
              "setting for InternalArrays in the [" + Program() + "] section of QZ.INI.  If the code",
              "fails with an array overflow message, then you need to free up more memory."},
             "There is not enough memory available for internal arrays of length " + Int(mxlog) +
                 ".  You can try a smaller setting for InternalArrays in the [" + Program() +
                 "] section of QZ.INI.  If the code fails with an array overflow message, then you need to free "
                 "up more memory.");
}

// Error 310; its listing has no blank line before "Error".
void FailMeshPoints(std::int64_t itot) {
  Messages.ErrorNumber = kMeshTooLarge;
  const std::string text = "Not enough memory to start " + Program() + " with " + Int(itot) + " mesh points.";
  // The listing lines are skipped when the unit is not open; the message box below appears either
  // way.
  if (UnitOpen(kListingUnit)) {
    WriteUnitLine(kListingUnit, "Error" + fortran::I(kMeshTooLarge, 4));
    WriteUnitLine(kListingUnit, text);
  }
  SetMessageText("There is not enough memory available to start " + Program() + " with " + Int(itot) +
                 " mesh points.");
  ErrorBox(Messages.MessageText, RunSettings.MessageTime);
}

// A logical mesh of more points than the mesh generator takes is refused as
// the main programs refuse it (error 310, before any allocation): its
// listing lines and box name the mesh as too fine, not the memory as short.
bool MeshWithinLimit() {
  const ProblemVariablesData& p = ProblemVariables;
  // Multiplied as doubles, since the product of two large int dimensions could overflow before it
  // is compared with the limit.
  const double points = static_cast<double>(p.KMAX) * static_cast<double>(p.LMAX);
  if (points <= kMaxLogicalMeshPoints) return true;
  Messages.ErrorNumber = kMeshTooLarge;
  // The stem drops folder and extension, so an input path ending in "work/cavity.am" is reported
  // as "cavity".
  const std::string problem = std::filesystem::path(StageFileNames.InputFilePath).stem().string();
  const std::vector<std::string> lines = MeshTooLargeLines(problem, NamelistValues.DX, points, "DX");
  if (UnitOpen(kListingUnit)) {
    WriteUnitLine(kListingUnit, "Error" + fortran::I(kMeshTooLarge, 4));
    for (const std::string& line : lines) WriteUnitLine(kListingUnit, line);
  }
  SetMessageText(MeshTooLargeBoxText(lines));
  ErrorBox(Messages.MessageText, RunSettings.MessageTime);
  return false;
}

// A memory line in the listing and, in tuning mode, the run log.
void MemoryLine(const std::string& label, std::int64_t bytes, int width) {
  // The units are decimal and the switch comes strictly above one million: 1000000 bytes print as
  // 1000.000 K, 1500000 bytes as 1.500 M.
  const bool mega = bytes > 1000000;
  const double size = mega ? static_cast<double>(bytes) * 1e-6 : static_cast<double>(bytes) * 0.001;
  const std::string line = label + fortran::F(size, width, 3) + (mega ? " M" : " K");
  WriteUnitLine(kListingUnit, line);
  if (RunState.TuningMode == 1) WriteUnitLine(kRunLogUnit, line);
}

}  // namespace

void AllocateLineRegionArrays() {
  MeshGeneratorSizesData& z = MeshGeneratorSizes;
  LogicalMeshWorkData& w = LogicalMeshWork;
  if (!w.xreg.data.empty()) {
    // Allocated once per process: the capacities stay those of the first problem.
    z.XLineCapacity = w.xreg.High() - 1;
    z.YLineCapacity = w.yreg.High() - 1;
  } else {
    const int nx = z.XLineCapacity, ny = z.YLineCapacity;
    LogicalMeshWorkData fresh;
    // The product is checked in 64 bits first, because the two reserve arrays below are sized with
    // the plain int product nx * ny. A product out of range skips the allocation and takes the
    // same error path.
    const bool ok = Fits32(static_cast<std::int64_t>(nx) * ny) && TryAllocate(301, [&] {
      fresh.xreg.Allocate(nx + 1);
      fresh.yreg.Allocate(ny + 1);
      fresh.kreg.Allocate(nx + 1);
      fresh.lreg.Allocate(ny + 1);
      fresh.linex.Allocate(nx);
      fresh.liney.Allocate(ny);
      // The spacing tables reach two past the capacity. Entry capacity + 1 holds the spacing
      // behind the last line region, and CloseLineRegionTables writes entry count + 2, which is
      // capacity + 2 when every line slot is used.
      fresh.dxt.Allocate(nx + 2);
      fresh.dyt.Allocate(ny + 2);
      fresh.kreserve.Allocate(nx * ny);
      fresh.lreserve.Allocate(nx * ny);
    });
    if (!ok) {
      const std::string x = Int(nx), y = Int(ny);
      RaiseError(301,
                 {"Not enough memory for " + x + " X-regions and " + y + " Y-regions.",
                  "Try freeing up more memory by closing applications."},
                 "There is not enough memory available for " + x + " X-regions and " + y + " Y-regions." +
                     "  Try freeing up more memory by closing applications.");
      return;
    }
    // The shared group is replaced only after all its arrays exist. After a failure it is still
    // empty, so the next call tries the allocation again.
    w = std::move(fresh);
  }
  // The start values of every problem.
  std::fill(w.xreg.data.begin(), w.xreg.data.end(), kUnsetReal);
  std::fill(w.yreg.data.begin(), w.yreg.data.end(), kUnsetReal);
  std::fill(w.dxt.data.begin(), w.dxt.data.end(), kUnsetReal);
  std::fill(w.dyt.data.begin(), w.dyt.data.end(), kUnsetReal);
  std::fill(w.kreg.data.begin(), w.kreg.data.end(), 0);
  std::fill(w.lreg.data.begin(), w.lreg.data.end(), 0);
  std::fill(w.linex.data.begin(), w.linex.data.end(), -1);
  std::fill(w.liney.data.begin(), w.liney.data.end(), -1);
  std::fill(w.kreserve.data.begin(), w.kreserve.data.end(), 0);
  std::fill(w.lreserve.data.begin(), w.lreserve.data.end(), 0);
  w.XLineCount = 0;
  w.YLineCount = 0;
}

void SetMeshCapacities() {
  MeshGeneratorSizesData& z = MeshGeneratorSizes;
  if (RunState.TuningMode == 1) {
    z.XLineCapacity = TuningInputCounts.XLineRegionCount;
    z.YLineCapacity = TuningInputCounts.YLineRegionCount;
    z.RegNamelistCount = TuningInputCounts.RegNamelistCount;
    z.PoNamelistCount = TuningInputCounts.PoNamelistCount;
    // A zero count also makes ReadSinglePoints return at once, so no POA group is read in tuning
    // mode.
    z.PoaNamelistCount = 0;
  } else {
    // At least four line slots are kept in each direction, even for an input without line regions.
    z.XLineCapacity = std::max(z.PrescanXLineCount, 4);
    z.YLineCapacity = std::max(z.PrescanYLineCount, 4);
  }
  z.PoNamelistCount = std::max(z.PoNamelistCount, 10);
  // Room for the points of every PO group on every line slot. With the minimum capacities this is
  // (4 + 4) * 10 = 80. The sum and product are formed in 64 bits and then capped at INT_MAX, so an
  // extreme input gives a huge request and not a negative one.
  const std::int64_t estimate = (static_cast<std::int64_t>(z.XLineCapacity) + z.YLineCapacity) * z.PoNamelistCount;
  z.BoundaryPointEstimate = static_cast<int>(std::min<std::int64_t>(estimate, INT_MAX));
  z.maxinput = z.BoundaryPointEstimate;
  // Line regions and single points are stored as regions too, so they count here. One REG group,
  // four slots each way and no POA group give 1 + 4 + 4 + 4 + 0 = 13.
  const std::int64_t regions = static_cast<std::int64_t>(z.RegNamelistCount) + 4 + z.XLineCapacity + z.YLineCapacity +
                               z.PoaNamelistCount;
  z.RegionCapacity = static_cast<int>(std::min<std::int64_t>(regions, INT_MAX));
}

void ResetMeshGeneratorProblem() {
  LogicalMeshWorkData& w = LogicalMeshWork;
  // On arrays that are not yet allocated these fills do nothing. The array sizes and the line
  // counts are left alone here; AllocateLineRegionArrays is what zeroes the counts.
  std::fill(w.linex.data.begin(), w.linex.data.end(), -1);
  std::fill(w.liney.data.begin(), w.liney.data.end(), -1);
  for (auto* a : {&w.xreg, &w.yreg, &w.dxt, &w.dyt}) std::fill(a->data.begin(), a->data.end(), kUnsetReal);
  std::fill(w.kreg.data.begin(), w.kreg.data.end(), 0);
  std::fill(w.lreg.data.begin(), w.lreg.data.end(), 0);

  NamelistValuesData& nv = NamelistValues;
  nv.DX = -1.0;
  nv.DY = 0.0;
  nv.RX = 2.0;
  nv.RY = 2.0;
  nv.STACKING = kUnsetReal;
  nv.LINES = nv.LINESX = nv.LINESY = -1;
  nv.IPDIAG = 0;
  nv.MODT36 = 0;
  nv.DTL = nv.CCL = nv.RFQ = nv.CCDTL = 0;

  ProblemVariablesData& p = ProblemVariables;
  // 1e30 means that no mesh size is known yet. SetMeshTolerances takes the smaller of W(19) and
  // W(20), so a direction still at 1e30 does not decide the scale as long as the other one has
  // been set.
  p.DXMIN = p.DYMIN = 1e30;
  WorkingValues.W(19) = WorkingValues.W(20) = 1e30;
  p.CONV = 1.0;
  p.MODE = kNotGivenInteger;
  p.NSEG = p.NPBOUND = p.MAXPPR = p.ICYCLE = 0;

  MaterialInputTablesData& m = MaterialInputTables;
  std::fill(m.mattblsu.data.begin(), m.mattblsu.data.end(), kNotGivenInteger);
  std::fill(m.mshapesu.data.begin(), m.mshapesu.data.end(), -1);

  MeshGeneratorStateData& s = MeshGeneratorState;
  s.BoundaryPointCount = s.LineCrossingCount = s.OverlapPointCount = s.NewEntryCount = 0;
  s.SegmentStartIndex = s.AssignLookAhead = 0;
  // The region lists are 1-based, so the list position and the first segment start at 1 while the
  // counters above start at 0.
  s.RegionListCount = 1;
  s.RegionFirstSegment = 1;
  s.GeometryErrorFlag = s.FirstRegionDone = s.SpecialPotentialGiven = 0;
}

void SetMeshTolerances() {
  MeshGeneratorStateData& s = MeshGeneratorState;
  // W(19) and W(20) must have been given real mesh sizes since the reset, or every tolerance below
  // is scaled from 1e30. With h = 0.5, WideTolerance is 0.05, SnapTolerance 0.005, PointTolerance
  // 0.0005 and NodeTolerance 0.000005.
  const double h = std::min(WorkingValues.W(19), WorkingValues.W(20));
  s.MeshScale = h;
  s.WideTolerance = 0.1 * h;
  s.SnapTolerance = 0.01 * h;
  s.PointTolerance = 0.001 * h;
  s.NodeTolerance = 1e-5 * h;
  // Starts at the tight node tolerance; ReadSinglePoints later widens it to WideTolerance for its
  // own points.
  s.AssignedMatchTolerance = s.NodeTolerance;
  s.BoxMargin = 1e-6 * h;
  s.CrossingTolerance = 1e-8 * h;
}

void AllocateFixedPointArrays() {
  MeshGeneratorSizesData& z = MeshGeneratorSizes;
  // A multiplier below 1 is raised to 1 and stored back, so the arrays are never shorter than the
  // estimate.
  NamelistValues.BNDMULT = std::max(1.0, NamelistValues.BNDMULT);
  // Computed from the estimate and not from maxinput, so a second call does not apply the
  // multiplier twice. An estimate of 80 and a multiplier of 1.5 give 120.
  const double wanted = std::trunc(NamelistValues.BNDMULT * z.BoundaryPointEstimate);
  if (!(wanted <= static_cast<double>(INT_MAX))) return FailFixedPoints();
  z.maxinput = static_cast<int>(wanted);
  FixedPointListData& f = FixedPointList;
  RegionInputArraysData& r = RegionInputArrays;
  const int n = z.maxinput, regions = z.RegionCapacity;
  // The fixed-point and region arrays are replaced together if either is too short. When only the
  // regions have grown, the fixed-point arrays are remade at the present n, which may be less than
  // before; MaxinputAllocated follows the new length.
  const bool fresh = f.x0i.data.empty() || n > z.MaxinputAllocated || regions > r.curi.High();
  if (fresh) {
    // Freed first, so that the old and the new group are never held together.
    f = FixedPointListData();
    r = RegionInputArraysData();
    const bool ok = TryAllocate(302, [&] {
      for (auto* a : {&f.x0i, &f.y0i, &f.xi, &f.yi, &f.aaai, &f.bbbi, &f.xz2s, &f.yz2s, &f.x2s, &f.y2s, &f.a2s, &f.b2s})
        a->Allocate(n);
      for (auto* a : {&f.kki, &f.lli, &f.nti, &f.iregno, &f.indxg, &f.nts, &f.k2s, &f.l2s}) a->Allocate(n);
      r.curi.Allocate(regions);
      r.deni.Allocate(regions);
      r.sinedrvi.Allocate(2, regions);
      for (auto* a : {&r.mati, &r.itrii, &r.iboundi}) a->Allocate(regions);
    });
    if (!ok) {
      f = FixedPointListData();
      r = RegionInputArraysData();
      // With the arrays emptied and the recorded length zero, the next problem allocates afresh
      // and does not rely on a partly built group.
      z.MaxinputAllocated = 0;
      return FailFixedPoints();
    }
    z.MaxinputAllocated = n;
  }
  for (auto* a : {&f.x0i, &f.y0i, &f.xi, &f.yi, &f.aaai, &f.bbbi, &f.xz2s, &f.yz2s, &f.x2s, &f.y2s, &f.a2s, &f.b2s,
                  &r.curi, &r.deni})
    std::fill(a->data.begin(), a->data.end(), kUnsetReal);
  std::fill(r.sinedrvi.data.begin(), r.sinedrvi.data.end(), kUnsetReal);
  for (auto* a : {&f.kki, &f.lli, &f.nti, &f.iregno, &f.indxg, &f.nts, &f.k2s, &f.l2s, &r.mati, &r.itrii, &r.iboundi})
    std::fill(a->data.begin(), a->data.end(), 0);
}

void AllocateBoundaryLists() {
  MeshGeneratorSizesData& z = MeshGeneratorSizes;
  const LogicalMeshWorkData& w = LogicalMeshWork;
  const ProblemVariablesData& p = ProblemVariables;
  if (!MeshWithinLimit()) return;
  // A mesh beyond the 32-bit range fails as its mesh points would.
  if (p.KMAX > INT_MAX - 2 || p.LMAX > INT_MAX - 2)
    return FailMeshPoints((static_cast<std::int64_t>(p.KMAX) + 2) * (static_cast<std::int64_t>(p.LMAX) + 2));
  // Twice the square root of the point count, a length that grows like the perimeter of the mesh.
  // It is charged once for each REG group, with at least ten groups assumed.
  const double root = std::trunc(2.0 * std::sqrt(static_cast<double>(p.KMAX) * static_cast<double>(p.LMAX)));
  // Each line region may need a full column or row, plus one more of each. For a 100 by 100 mesh
  // without line regions and with one REG group this is 100 + 100 + 200 * 10 = 2200. The
  // InternalArrays setting can raise the result but not lower it.
  const double formula = (w.XLineCount + 1.0) * p.LMAX + (w.YLineCount + 1.0) * p.KMAX +
                         root * std::max(z.RegNamelistCount, 10);
  const double wanted = std::max(formula, static_cast<double>(RunSettings.INTERNALARRAYS));
  // The limit is half of INT_MAX because kg, lg, xg and yg are allocated with 2 * n entries, and
  // that product must still fit an int.
  if (!(wanted <= static_cast<double>(INT_MAX) / 2)) {
    // Converting a double beyond the 64-bit range is undefined, so larger values are reported as
    // INT64_MAX.
    return FailBoundaryLists(wanted <= 9.2e18 ? static_cast<std::int64_t>(wanted) : INT64_MAX);
  }
  z.mxlog = static_cast<int>(wanted);
  // A segment gets one slot for every four list entries, so 2200 entries allow 550 segments.
  z.SegmentCapacity = z.mxlog / 4;
  BoundaryListsData& b = BoundaryLists;
  const int n = z.mxlog, segments = z.SegmentCapacity;
  // The arrays only grow. After a smaller problem they are longer than mxlog, so mxlog and not the
  // array length is the limit in force.
  if (b.kr.data.empty() || n > z.MxlogAllocated) {
    b = BoundaryListsData();
    const bool ok = TryAllocate(304, [&] {
      for (auto* a : {&b.kr, &b.lr, &b.kk, &b.ll}) a->Allocate(n);
      b.xr.Allocate(n);
      b.yr.Allocate(n);
      b.kg.Allocate(2 * n);
      b.lg.Allocate(2 * n);
      b.xg.Allocate(2 * n);
      b.yg.Allocate(2 * n);
      for (int c = 0; c < 2; ++c) {
        b.xpnt[c].Allocate(n);
        b.ypnt[c].Allocate(n);
      }
      for (auto* a : {&b.k1, &b.l1, &b.k2, &b.l2}) a->Allocate(segments);
    });
    if (!ok) {
      b = BoundaryListsData();
      z.MxlogAllocated = 0;
      return FailBoundaryLists(n);
    }
    z.MxlogAllocated = n;
  }
  for (auto* a : {&b.kr, &b.lr, &b.kk, &b.ll, &b.kg, &b.lg, &b.k1, &b.l1, &b.k2, &b.l2})
    std::fill(a->data.begin(), a->data.end(), 0);
  for (auto* a : {&b.xr, &b.yr, &b.xg, &b.yg, &b.xpnt[0], &b.xpnt[1], &b.ypnt[0], &b.ypnt[1]})
    std::fill(a->data.begin(), a->data.end(), 0.0);
}

void AllocateMeshPointArrays() {
  MeshGeneratorSizesData& z = MeshGeneratorSizes;
  ProblemVariablesData& p = ProblemVariables;
  const std::int64_t itot = (static_cast<std::int64_t>(p.KMAX) + 2) * (static_cast<std::int64_t>(p.LMAX) + 2);
  // ITOT and IMAX are ints, so both are checked before they are stored. On failure they keep their
  // former values and the 64-bit total goes into the message.
  if (!Fits32(itot) || !Fits32(static_cast<std::int64_t>(p.KMAX) + 2)) return FailMeshPoints(itot);
  p.ITOT = static_cast<int>(itot);
  // The row length includes one border point at each end, just as ITOT includes a border row below
  // and above. Point (k, l) therefore has the index l * IMAX + k + 1.
  p.IMAX = p.KMAX + 2;
  WriteUnitLine(kListingUnit, "ITOT      =  " + Int(p.ITOT));
  PollUserEvents("Total number of mesh points:" + fortran::I(p.ITOT, 18));

  MeshPointArraysData& m = MeshPointArrays;
  LogicalMeshPointsData& l = LogicalMeshPoints;
  const int n = p.ITOT;
  if (m.xx.data.empty() || n > z.MeshArraysAllocated) {
    m = MeshPointArraysData();
    l = LogicalMeshPointsData();
    const bool ok = TryAllocate(kMeshTooLarge, [&] {
      for (auto* a : {&m.xx, &m.yy, &m.avector, &l.xxa, &l.yya}) a->Allocate(n);
      m.irlax.Allocate(n);
      for (auto* a : {&m.iregup, &m.iregdn, &m.kfilt}) a->Allocate(n);
      for (auto* a : {&m.kscat, &m.ngo, &l.inmesh, &l.treg}) a->Allocate(n);
    });
    if (!ok) {
      m = MeshPointArraysData();
      l = LogicalMeshPointsData();
      z.MeshArraysAllocated = 0;
      return FailMeshPoints(itot);
    }
    z.MeshArraysAllocated = n;
  }
  MemoryLine("Memory used for the solution file:", 36 * itot, 12);
  for (auto* a : {&m.xx, &m.yy}) std::fill(a->data.begin(), a->data.end(), 0.0);
  std::fill(m.irlax.data.begin(), m.irlax.data.end(), 0);
  for (auto* a : {&m.iregup, &m.iregdn, &m.kfilt}) std::fill(a->data.begin(), a->data.end(), 0);
  for (auto* a : {&m.kscat, &m.ngo, &l.inmesh, &l.treg}) std::fill(a->data.begin(), a->data.end(), 0);
  // The unset mark in xxa and yya says that no region has placed a point on that node yet;
  // StoreSinglePoint tests for it.
  for (auto* a : {&l.xxa, &l.yya, &m.avector}) std::fill(a->data.begin(), a->data.end(), kUnsetReal);
  const std::int64_t nx = z.XLineCapacity, ny = z.YLineCapacity;
  // The factors are widened before multiplying: 128 times a maxinput of 20000000 is 2560000000,
  // more than an int holds. SegmentCapacity and mxlog come from AllocateBoundaryLists, so that
  // step has to run first.
  const std::int64_t setup = 16 * static_cast<std::int64_t>(z.SegmentCapacity) + 88 * static_cast<std::int64_t>(z.mxlog) +
                             48 * static_cast<std::int64_t>(z.RegionCapacity) + 128 * static_cast<std::int64_t>(z.maxinput) +
                             8 * nx * ny + 48 * ny + 48 * nx + 2 * itot;
  MemoryLine("Memory used for Trellan setup data:", setup, 10);
}

void LayInitialLattice() {
  const ProblemVariablesData& p = ProblemVariables;
  const LogicalMeshWorkData& w = LogicalMeshWork;
  const MeshGeneratorSizesData& z = MeshGeneratorSizes;
  const MeshGeneratorStateData& s = MeshGeneratorState;
  MeshPointArraysData& m = MeshPointArrays;
  LogicalMeshPointsData& l = LogicalMeshPoints;
  const int nx = w.XLineCount, ny = w.YLineCount;
  // Spacing after X line region i (0: before the first); the last one's
  // spacing runs to XMAX.
  auto sx = [&](int i) { return i == 0 ? w.dxt(1) : i == nx ? w.dxt(z.XLineCapacity + 1) : w.dxt(i + 1); };
  // The spacing above the last line region is kept at capacity + 1 and not at ny + 1, because
  // fewer line regions than the capacity may be in use. The function above does the same for X.
  auto ty = [&](int j) { return j == ny ? w.dyt(z.YLineCapacity + 1) : w.dyt(j + 1); };
  const int itri = NamelistValues.ITRI;  // the first region's, already settled
  // For ITRI other than 2 the rows are staggered about XMIN. With XMIN = 0 and a spacing of 1, odd
  // rows start at 0.25 and even rows at -0.25, half a mesh apart.
  const double shift = itri == 2 ? 0.0 : 0.25 * w.dxt(1);
  const int imax = p.KMAX + 2;
  double dy = w.dyt(1);
  for (int row = 1; row <= p.LMAX; ++row) {
    const int parity = row % 2;
    // Index of point k = 1 in this row: row * imax is the left border point's index less one.
    int n = row * imax + 2;
    double dx = sx(0);
    if (row == 1) {
      m.xx(n) = s.XMIN + shift;
      m.yy(n) = s.YMIN;
    } else {
      m.xx(n) = itri == 2 || parity == 1 ? s.XMIN + shift : s.XMIN - 0.5 * dx + shift;
      // The last line region below this row wins, which relies on lreg rising with j. If lreg(1)
      // is 5, rows 2 to 5 are spaced by dyt(1) and row 6 is the first to use ty(1).
      for (int j = 1; j <= ny; ++j)
        if (w.lreg(j) < row) dy = ty(j);
      m.yy(n) = m.yy(n - imax) + dy;
    }
    l.inmesh(n) = 1;
    for (int k = 2; k <= p.KMAX; ++k) {
      ++n;
      for (int i = 1; i <= nx; ++i) {
        if (w.kreg(i) < k) dx = sx(i);
        // The step that crosses a line region mixes both spacings, so that the staggered rows
        // straddle the line. With XMIN = 0, spacings 1 then 2 and kreg = 4, the line is at x = 3;
        // the odd row goes from 2.25 by 0.25 * 2 + 0.75 * 1 = 1.25 to 3.5, a quarter of the new
        // spacing beyond it.
        if (parity == 1 && k == w.kreg(i)) dx = 0.25 * sx(i) + 0.75 * sx(i - 1);
        // Even rows cross one point later. In the same example k = 4 lies at 2.75 and the step
        // 0.75 * 2 + 0.25 * 1 = 1.75 leads to 4.5, midway between the odd row's 3.5 and 5.5. This
        // test must follow the plain spacing test, which also matches here and would otherwise
        // win.
        if (parity == 0 && k == w.kreg(i) + 1) dx = 0.75 * sx(i) + 0.25 * sx(i - 1);
      }
      m.xx(n) = m.xx(n - 1) + dx;
      m.yy(n) = m.yy(n - 1);
      l.inmesh(n) = 1;
    }
  }

  // Logical points reserved where two line regions drawn as lines cross.
  LogicalMeshWorkData& lw = LogicalMeshWork;
  int count = 0;
  for (int i = 1; i <= nx; ++i)
    for (int j = 1; j <= ny; ++j)
      if (w.linex(i) == 1 && w.liney(j) == 1) {
        // The count cannot pass the reserve arrays, which hold one entry for each pair of X and Y
        // line slots.
        ++count;
        lw.kreserve(count) = w.kreg(i);
        lw.lreserve(count) = w.lreg(j);
      }
  MeshGeneratorState.ReservedPointCount = count;
  if (count > 0) {
    WriteUnitLine(kListingUnit, "");
    WriteUnitLine(kListingUnit, "Logical coordinates reserved for line-region intersections:");
    WriteUnitLine(kListingUnit, "Point    K     L");
    for (int e = 1; e <= count; ++e)
      WriteUnitLine(kListingUnit, fortran::I(e, 4) + fortran::I(lw.kreserve(e), 6) + fortran::I(lw.lreserve(e), 6));
  }
  MeshGeneratorState.FirstRegionDone = 1;
}

void CloseLineRegionTables() {
  LogicalMeshWorkData& w = LogicalMeshWork;
  const MeshGeneratorSizesData& z = MeshGeneratorSizes;
  const MeshGeneratorStateData& s = MeshGeneratorState;
  auto close = [](IndexedVector<double, 0>& dt, IndexedVector<int, 0>& reg, IndexedVector<double, 0>& pos,
                  int count, int capacity, double hi) {
    // Entry 0 and logical coordinate 1 describe the stretch before the first line region, so a
    // lookup can treat it like any other.
    dt(0) = dt(1);
    reg(0) = 1;
    pos(count + 1) = hi;
    // An explicit spacing for the last stretch is taken from its fixed place at capacity + 1; if
    // none was given, the stretch goes on with the spacing before it. The entry after it repeats
    // the value.
    dt(count + 1) = !IsUnset(dt(capacity + 1)) ? dt(capacity + 1) : dt(count);
    dt(count + 2) = dt(count + 1);
  };
  close(w.dxt, w.kreg, w.xreg, w.XLineCount, z.XLineCapacity, s.XMAX);
  close(w.dyt, w.lreg, w.yreg, w.YLineCount, z.YLineCapacity, s.YMAX);
}

}  // namespace qz
