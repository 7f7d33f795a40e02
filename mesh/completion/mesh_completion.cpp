/*
 * Runs the mesh stage in two halves: LayMesh turns the region records of TAPE36 into a first set
 * of node positions, and FinishMesh smooths them, computes the final values and writes the mesh.
 * The steps pass their results through shared areas, chiefly MeshCompletionWork, MeshPointArrays,
 * ProblemVariables and WorkingValues, so their order is fixed: arrays are sized, then cleared,
 * then filled. A step that fails stops the sequence, and Messages.ErrorNumber tells the caller how
 * the stage ended. Bad triangles are judged last, when the mesh file has already been written.
 */
#include "mesh/completion/mesh_completion.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/run/allocation.h"
#include "common/problem/constant_listing.h"
#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/text/fortran_format.h"
#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/control/tuning_interface.h"
#include "common/files/units.h"
#include "common/problem/solution_file.h"
#include "common/run/stage_files.h"
#include "common/text/text.h"
#include "mesh/completion/fixed_values.h"
#include "mesh/completion/interior_points.h"
#include "mesh/completion/mesh_optimisation.h"
#include "mesh/completion/point_classes.h"
#include "mesh/completion/region_fill.h"
#include "mesh/completion/region_records.h"
#include "mesh/completion/segment_ends.h"
#include "mesh/completion/triangle_repair.h"
#include "platform/platform.h"

namespace qz {

namespace {

constexpr int kTape36Unit = 36;
constexpr const char* kTape36Name = "TAPE36";

void Listing(const std::string& line) { WriteUnitLine(kListingUnit, line); }

template <typename T, int Lo>
void Zero(IndexedVector<T, Lo>& v) {
  // Clears the full storage and keeps its size, so arrays grown for a larger problem hold no old
  // values.
  std::fill(v.data.begin(), v.data.end(), T());
}

// Step 2: the work arrays, each group grown when the problem needs more.
bool AllocateWork() {
  MeshCompletionWorkData& w = MeshCompletionWork;
  const ProblemVariablesData& p = ProblemVariables;
  // Negative counts become 0, and the record arrays get room for at least one point.
  const int points = std::max(p.ITOT, 0), regions = std::max(p.NREG, 0), record = std::max(p.MAXPPR, 1);
  const bool ok = TryAllocate(308, [&] {
    // After a problem of 5000 points, one of 3000 keeps the arrays and one of 6000 replaces all
    // six. The test for empty storage makes the first call allocate even when the problem has no
    // points.
    if (points > w.PointsAllocated || w.ampoint.data.empty()) {
      w.ampoint.Allocate(points);
      w.ktmp2.Allocate(points);
      w.kdirich.Allocate(points);
      w.kregl.Allocate(points);
      w.ktaga.Allocate(points);
      w.ktmp1.Allocate(points);
      // Recorded only once the whole group has its storage, so the count never promises more than
      // the arrays hold.
      w.PointsAllocated = points;
    }
    if (regions > w.RegionsAllocated || w.itri.data.empty()) {
      w.cur.Allocate(regions);
      w.cui.Allocate(regions);
      w.ibound.Allocate(regions);
      w.jbound.Allocate(regions);
      w.ibsd.Allocate(regions);
      w.itri.Allocate(regions);
      w.area.Allocate(regions);
      w.RegionsAllocated = regions;
    }
    if (record > w.RecordPointsAllocated) {
      // bb takes four values for each point of a record, so 10 points need 40.
      w.bb.Allocate(4 * record);
      w.k_setup.Allocate(record);
      w.l_setup.Allocate(record);
      w.x_setup.Allocate(record);
      w.y_setup.Allocate(record);
      w.RecordPointsAllocated = record;
    }
  });
  if (ok) return true;
  // A failed group is allocated afresh next time.
  w = MeshCompletionWorkData();
  // This path writes its own listing lines and box instead of going through RaiseError, so it sets
  // the number itself.
  Messages.ErrorNumber = 308;
  const std::string points_text = IntegerTextTrimmed(p.ITOT);
  if (UnitOpen(kListingUnit)) {
    // The field width of 4 puts the blank between the word and 308.
    Listing("Error" + fortran::I(308, 4));
    Listing("Not enough memory to continue mesh optimization with " + points_text + " mesh points.");
  }
  SetMessageText("There is not enough memory available to continue mesh optimization with " + points_text +
                 " mesh points.");
  ErrorBox(Messages.MessageText, RunSettings.MessageTime);
  return false;
}

// Step 3: the estimate 24 ITOT + 56 NREG + 72 MAXPPR bytes.
void MemoryLine() {
  const ProblemVariablesData& p = ProblemVariables;
  // The 64-bit factors keep the products from overflowing an int on large meshes. For ITOT =
  // 50000, NREG = 10 and MAXPPR = 1000 the sum is 1272560 bytes, listed as 1.273 M; exactly
  // 1000000 would still be listed in K.
  const std::int64_t bytes = 24LL * p.ITOT + 56LL * p.NREG + 72LL * p.MAXPPR;
  const bool mega = bytes > 1000000;
  const double amount = static_cast<double>(bytes) * (mega ? 1e-6 : 1e-3);
  Listing("Memory used for additional setup arrays:" + fortran::F(amount, 9, 3) + (mega ? " M" : " K"));
}

// Step 5.
void ResetArrays() {
  // Needs the arrays at their final size, so it follows AllocateWork. Each loop groups arrays of
  // one type, as a braced list of pointers requires.
  MeshCompletionWorkData& w = MeshCompletionWork;
  for (auto* a : {&w.ibound, &w.jbound, &w.ibsd, &w.k_setup, &w.l_setup, &w.ktmp1}) Zero(*a);
  for (auto* a : {&w.cur, &w.cui, &w.bb, &w.x_setup, &w.y_setup}) Zero(*a);
  Zero(w.itri);
  Zero(w.area);
  for (auto* a : {&w.ampoint, &w.ktmp2, &w.kdirich}) Zero(*a);
  Zero(w.kregl);
  Zero(w.ktaga);
  w.LineSourceCount = 0;

  MeshPointArraysData& m = MeshPointArrays;
  Zero(m.kscat);
  Zero(m.ngo);
  Zero(m.iregup);
  Zero(m.iregdn);
  Zero(m.kfilt);
  Zero(m.irlax);
  Zero(m.avector);
  // Zero is a valid coordinate, so unplaced points carry a marker instead. The interior placement
  // and the final census test for it to find points that never got a position.
  std::fill(m.xx.data.begin(), m.xx.data.end(), kUnsetReal);
  std::fill(m.yy.data.begin(), m.yy.data.end(), kUnsetReal);
  Zero(RegionTable.mat);
  Zero(RegionTable.den);
  Zero(BoundarySegmentList.irowbound);

  ProblemVariablesData& p = ProblemVariables;
  // Later passes add to counters such as NPONTS, so a second problem would otherwise continue the
  // count of the first.
  p.KMAX = p.LMAX = p.NSPL = p.NEGAT = p.NAIR = p.NFE = p.NINTER = p.NBND = p.NPBOUND = p.NPONTS = 0;
  SinusoidalDriveTable = SinusoidalDriveTableData();
  // Enabled afresh for each problem, because a drive point on a Dirichlet boundary turns it off
  // for the one before.
  RunState.RfStageEnabled = 1;
}

// Step 6: the mesh intervals and length tolerances in cm.
void SetWorkingValues() {
  const ProblemVariablesData& p = ProblemVariables;
  WorkingValuesData& v = WorkingValues;
  v.W(18) = p.DX1 * p.CONV;
  v.W(19) = p.DXMIN * p.CONV;
  v.W(20) = p.DYMIN * p.CONV;
  // Each factor fills an x and y pair, from W(32) and W(33) up to W(40) and W(41). A minimum x
  // interval of 0.1 cm gives 0.01 in W(32) and 1e-9 in W(40).
  const double factors[5] = {0.1, 0.01, 1e-4, 1e-6, 1e-8};
  for (int i = 0; i < 5; ++i) {
    v.W(32 + 2 * i) = v.W(19) * factors[i];
    v.W(33 + 2 * i) = v.W(20) * factors[i];
  }
  // The geometric mean of the finest pair, so it must follow the loop: 1e-9 and 4e-9 give 2e-9.
  v.AbscissaTolerance = std::sqrt(v.W(40) * v.W(41));
  RunState.StageNumber = 2;
}

// Step 11: classification, the bad-triangle search and the smoothing,
// repeated once when bad triangles remain. False when the stage ends.
bool ClassifyAndOptimise() {
  // The first smoothing runs even when no triangle is bad; only the second depends on the search.
  // Triangles still bad after that do not fail this step: the census in FinishMeshValues finds
  // them again and sets NEGAT.
  ClassifyPoints();
  int bad = FindBadTriangles();
  if (bad > 0) Listing("Attempting to fix " + IntegerTextTrimmed(bad) + " bad triangles...");
  OptimizeMeshSor();
  // OptimizeMeshSor hands back no result here, so a failure shows only in the error number.
  if (Messages.ErrorNumber > 0) return false;
  bad = FindBadTriangles();
  if (bad > 0) {
    Listing("Attempting to fix " + IntegerTextTrimmed(bad) + " bad triangles...");
    OptimizeMeshSor();
    if (Messages.ErrorNumber > 0) return false;
  }
  return true;
}

// Step 15: the tuning program's setup parameters, max(INFODATA, 0) values
// then as many 20-character names; entries the program did not size are
// written as 0 and blanks.
bool WriteSetupParameters() {
  const SetupParametersData& s = SetupParameters;
  const int n = std::max(ProblemVariables.INFODATA, 0);
  RecordBuilder r;
  // All values come before all names, and both runs have n entries whatever the tables hold. With
  // INFODATA = 3 and tables of 2, the record is two values and a 0, then two names and a blank
  // one.
  for (int i = 1; i <= n; ++i) r.Real64(i <= s.tpvalue.High() ? s.tpvalue(i) : 0.0);
  for (int i = 1; i <= n; ++i)
    r.Text(i <= s.tpname.High() ? std::string_view(s.tpname(i)) : std::string_view(), kSetupParameterNameLength);
  return WriteSolutionRecord(r.Data());
}

// Step 16: bad triangles left in the written mesh.
void TriangleVerdict() {
  ProblemVariablesData& p = ProblemVariables;
  if (p.NEGAT >= 1) {
    RaiseWarning(152,
                 {"The mesh has overlapping and/or zero-area triangles, which means that some mesh",
                  "points are logically out of sequence.  Running Trellan with a finer mesh may",
                  "help.  Moving or eliminating line regions near the triangles listed above is more",
                  "likely to solve this problem."},
                 "The mesh has overlapping or zero-area triangles.  File OUTTRE.TXT has more information.");
    // The text goes out as a warning, so the error number is set separately. It makes FinishMesh
    // return false although the mesh file is already written.
    Messages.ErrorNumber = 493;
  } else if (p.NEGAT <= -1) {
    RaiseWarning(153,
                 {"The mesh has near-zero-area triangles.",
                  "The bad triangles will likely affect convergence in program Oscen or COscen.",
                  "Frequency scans may show erratic behavior of the D(k^2) function (use Grivel to",
                  "display frequency-scan data in file OscenScan.TBL).  Running Trellan with a finer",
                  "mesh may help.  Moving or eliminating line regions near the triangles listed above",
                  "is more likely to solve this problem."},
                 "The mesh has near-zero-area triangles.  File OUTTRE.TXT has more information.");
    // Near-zero triangles are only warned about; clearing NEGAT leaves the problem without a
    // bad-triangle mark.
    p.NEGAT = 0;
  }
}

// Only RF problems are completed here.
void StaticProblemError() {
  const std::string name = Trimmed(StageFileNames.InputFilePath);
  RaiseError(144, {"Static problems (KPROB = 0) cannot be completed by this mesh generator."},
             "The input file " + name +
                 " describes a static problem (KPROB = 0), which this mesh generator cannot complete.");
}

}  // namespace

bool LayMesh() {
  // 1. TAPE36 and the first status text.
  Messages.ErrorNumber = 0;
  // Cleared first so that a code left by some earlier call is not given as the reason for this
  // failure.
  errno = 0;
  if (!OpenTextUnit(kTape36Unit, kTape36Name, UnitMode::Read)) {
    const std::string reason = errno != 0 ? std::strerror(errno) : "unknown reason";
    const std::string text = std::string("The file ") + kTape36Name + " could not be opened: " + reason + ".";
    RaiseError(kMeshFileError, {text}, text);
    return false;
  }
  RunState.CurrentInputUnit = kTape36Unit;
  Listing("");
  Listing("Processing boundary data...");
  platform::StatusBar(1, "Processing boundary data...");
  PollUserEvents(" ");

  // 2-6.
  if (!AllocateWork()) return false;
  MemoryLine();
  LengthUnitName();
  // Must come before the region pass, since it wipes the coordinates, region tables and counts
  // that the pass builds up.
  ResetArrays();
  SetWorkingValues();

  // 7. The region pass.
  for (int record = 1; record <= ProblemVariables.NREG; ++record) {
    // Records are read and laid one at a time because the setup arrays have room for a single
    // record. The region number comes from the record itself, not from the loop counter.
    int region = 0, count = 0;
    if (!ReadRegionRecord(record, region, count)) return false;
    LayRegion(region, count);
  }

  // 8, 9. The segments, then the tuning program's segment file.
  if (!ReadSegmentEnds()) return false;
  // The writer is a hook that may be null, in which case no segment file is made. It runs before
  // the interior points are placed.
  if (RunState.TuningMode == 1 && WriteSegmentFile != nullptr) WriteSegmentFile();

  // 10. The interior points.
  return PlaceInteriorPoints();
}

bool FinishMesh() {
  if (!ClassifyAndOptimise()) return false;
  // 12-14.
  if (!FinishMeshValues()) return false;
  ListProblemConstants(0);
  // Comes after FinishMeshValues, so that the field values, drive point and statistics are final
  // when the file is written. The setup parameters follow as a further record.
  WriteTape35();
  if (Messages.ErrorNumber > 0) return false;
  // 15.
  if (RunState.TuningMode == 1 && !WriteSetupParameters()) return false;
  // 16.
  TriangleVerdict();
  return Messages.ErrorNumber == 0;
}

void CompleteMesh() {
  // Cleared here as well as in LayMesh, because a static problem never gets that far.
  Messages.ErrorNumber = 0;
  if (ProblemVariables.KPROB != 1) {
    StaticProblemError();
    return;
  }
  // The result of FinishMesh is dropped: callers of this function learn the outcome from
  // Messages.ErrorNumber.
  if (LayMesh()) FinishMesh();
}

}  // namespace qz
