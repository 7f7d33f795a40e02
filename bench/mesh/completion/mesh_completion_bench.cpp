// Laying a rectangular region (walk and fill) and placing its interior
// points, one smoothing sweep, and the whole mesh completion from a
// boundary-point file to the solution file, on logical meshes of about 10k
// (KMAX = LMAX = 100) and 100k (KMAX = LMAX = 316) points. Every pass is a
// scan over the mesh, so the time per point should not grow with the size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/problem/mesh_arrays.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/stage_files.h"
#include "common/control/tuning_interface.h"
#include "common/files/units.h"
#include "mesh/completion/interior_points.h"
#include "mesh/completion/mesh_completion.h"
#include "mesh/completion/mesh_optimisation.h"
#include "mesh/completion/point_classes.h"
#include "mesh/completion/region_fill.h"
#include "platform/platform.h"
#include "tests/mesh/completion/tape36_writer.h"

namespace {

using namespace qz;

// A mesh of n x n nodes with region 1 listed by its four corners.
void SetUp(int n) {
  // Start values first, so nothing from an earlier benchmark in the process remains. ITOT counts
  // two nodes more than KMAX and LMAX in each direction: n = 100 gives 102 x 102 = 10404 points, n
  // = 316 gives 318 x 318 = 101124.
  ProblemVariablesData& p = ProblemVariables;
  p = ProblemVariablesData();
  p.KMAX = p.LMAX = n;
  p.IMAX = n + 2;
  p.ITOT = (n + 2) * (n + 2);
  p.NREG = 1;
  p.CONV = 1.0;
  MeshPointArraysData& m = MeshPointArrays;
  for (auto* a : {&m.xx, &m.yy, &m.avector}) a->Allocate(p.ITOT);
  for (auto* a : {&m.kscat, &m.ngo}) a->Allocate(p.ITOT);
  for (auto* a : {&m.iregup, &m.iregdn, &m.kfilt}) a->Allocate(p.ITOT);
  RegionTable.mat.Allocate(1, 1);
  RegionTable.den.Allocate(1, 0.0);
  BoundarySegmentList.irowbound.Allocate(4 * n);
  MeshCompletionWorkData& w = MeshCompletionWork;
  w = MeshCompletionWorkData();
  for (auto* a : {&w.ampoint, &w.ktmp2, &w.kdirich}) a->Allocate(p.ITOT);
  for (auto* a : {&w.kregl, &w.ktaga}) a->Allocate(p.ITOT);
  w.ktmp1.Allocate(p.ITOT);
  w.cur.Allocate(1);
  w.cui.Allocate(1);
  w.ibound.Allocate(1);
  w.jbound.Allocate(1);
  w.ibsd.Allocate(1);
  w.itri.Allocate(1);
  w.area.Allocate(1);
  w.k_setup.Allocate(5);
  w.l_setup.Allocate(5);
  w.x_setup.Allocate(5);
  w.y_setup.Allocate(5);
  // The first corner is repeated to close the ring, hence five entries and the 5 in LayRegion(1,
  // 5). The work arrays count from 1 and this table from 0. Coordinates are one less than the
  // logical indices: for n = 100 the second corner, K = 100, lies at X = 99.
  const int corners[5][2] = {{1, 1}, {n, 1}, {n, n}, {1, n}, {1, 1}};
  for (int i = 1; i <= 5; ++i) {
    w.k_setup(i) = corners[i - 1][0];
    w.l_setup(i) = corners[i - 1][1];
    w.x_setup(i) = w.k_setup(i) - 1.0;
    w.y_setup(i) = w.l_setup(i) - 1.0;
  }
}

// Takes the laid mesh back to the unlaid state without allocating again. Coordinates, the region
// numbers of the triangles and the two point counts must go back together, or the next LayRegion
// would start on the mesh of the pass before.
void Clear() {
  MeshPointArraysData& m = MeshPointArrays;
  std::fill(m.xx.data.begin(), m.xx.data.end(), kUnsetReal);
  std::fill(m.yy.data.begin(), m.yy.data.end(), kUnsetReal);
  std::fill(m.iregup.data.begin(), m.iregup.data.end(), 0);
  std::fill(m.iregdn.data.begin(), m.iregdn.data.end(), 0);
  ProblemVariables.NPBOUND = 0;
  ProblemVariables.NPONTS = 0;
}

void LayAndPlaceRectangle(benchmark::State& state) {
  platform::ScriptedBackend& script = platform::UseScripted();
  const int n = static_cast<int>(state.range(0));
  SetUp(n);
  for (auto _ : state) {
    state.PauseTiming();
    Clear();
    // Emptied outside the timed part, so that texts collected in one pass do not pile up over the
    // iterations.
    script.statusTexts.clear();
    state.ResumeTiming();
    LayRegion(1, 5);
    PlaceInteriorPoints();
    benchmark::DoNotOptimize(MeshPointArrays.xx.data.data());
  }
  // Clear zeroes NPONTS before each pass, so this checks the last one: all nodes off the outer
  // ring must have been placed, 98 x 98 = 9604 for n = 100.
  if (Messages.ErrorNumber != 0 || ProblemVariables.NPONTS != (n - 2) * (n - 2)) state.SkipWithError("wrong mesh");
  state.counters["ITOT"] = ProblemVariables.ITOT;
  // The two flags together give time / (iterations x ITOT). A pass of 1 ms at ITOT = 10404 shows
  // as about 96 ns per point; the nodes beyond KMAX and LMAX are counted too.
  state.counters["s/point"] = benchmark::Counter(ProblemVariables.ITOT, benchmark::Counter::kIsIterationInvariantRate |
                                                                              benchmark::Counter::kInvert);
}

BENCHMARK(LayAndPlaceRectangle)->Arg(100)->Arg(316)->Unit(benchmark::kMicrosecond);

// Reads ITOT from the global problem variables, so it belongs after the timed loop, while the mesh
// just measured is still the current one.
void PerPointCounters(benchmark::State& state) {
  state.counters["ITOT"] = ProblemVariables.ITOT;
  state.counters["s/point"] = benchmark::Counter(ProblemVariables.ITOT, benchmark::Counter::kIsIterationInvariantRate |
                                                                              benchmark::Counter::kInvert);
}

// One smoothing sweep of the laid rectangle (EPSO so large that the first
// sweep converges).
void SmoothingSweep(benchmark::State& state) {
  platform::ScriptedBackend& script = platform::UseScripted();
  const int n = static_cast<int>(state.range(0));
  SetUp(n);
  MeshPointArrays.irlax.Allocate(ProblemVariables.ITOT);
  // Clear leaves region number 0 in iregup and iregdn; this is the entry that a material lookup
  // with that number reads.
  RegionTable.mat(0) = 0;
  // The mesh is laid and classified once, before the loop. Later iterations sweep over the
  // coordinates the earlier ones left, which does not change the amount of work as long as each
  // stops after one sweep.
  Clear();
  LayRegion(1, 5);
  PlaceInteriorPoints();
  ClassifyPoints();
  ProblemVariables.KPROB = 1;
  ProblemVariables.RHOXY = 1.6;
  ProblemVariables.IRMAX = 25;
  ProblemVariables.EPSO = 1e300;
  for (auto _ : state) {
    OptimizeMeshSor();
    state.PauseTiming();
    script.statusTexts.clear();
    state.ResumeTiming();
  }
  // LCYCLE must be 1, or the time per point would cover several sweeps instead of one.
  if (Messages.ErrorNumber != 0 || ProblemVariables.LCYCLE != 1) state.SkipWithError("no sweep");
  PerPointCounters(state);
}

BENCHMARK(SmoothingSweep)->Arg(100)->Arg(316)->Unit(benchmark::kMicrosecond);

// The stage driver's and the tuning program's part for an n x n rectangle
// (X = K - 1, Y = L - 1 cm) listed by its corners, with a drive point in
// the middle: the boundary-point file and the arrays.
void PrepareWholeStage(int n, double epso) {
  using testing::Tape36Point;
  using testing::Tape36Region;
  // The outline is a closed ring of five points, the drive a separate region with a single point.
  // Integer division keeps that point on a node: n = 100 puts it at K = L = 50, X = Y = 49.
  Tape36Region ring;
  ring.ibound = 0;
  for (auto [k, l] : {std::pair{1, 1}, {n, 1}, {n, n}, {1, n}, {1, 1}})
    ring.points.push_back({k, l, k - 1.0, l - 1.0});
  Tape36Region drive;
  drive.number = 2;
  drive.cur = 1.0;
  drive.ibound = -1;
  drive.listSwitch = -1;
  drive.points = {{n / 2, n / 2, n / 2 - 1.0, n / 2 - 1.0}};
  // The four segments are the sides of the rectangle in ring order, each given as K, L of its
  // start and K, L of its end. Their number has to agree with NSEG below.
  testing::WriteTape36({ring, drive}, {{1, 1, n, 1}, {n, 1, n, n}, {n, n, 1, n}, {1, n, 1, 1}});

  ProblemVariablesData& p = ProblemVariables;
  // Unlike SetUp, this leaves KMAX, LMAX and IMAX at their start values and gives only the total
  // ITOT.
  p = ProblemVariablesData();
  p.KPROB = 1;
  p.NREG = 2;
  p.ITOT = (n + 2) * (n + 2);
  p.MAXPPR = 6;
  p.CONV = 1.0;
  p.DXMIN = p.DYMIN = p.DX1 = 1.0;
  p.ICYLIN = 1;
  p.NBSUP = p.NBSRT = p.NBSLF = 1;
  p.NBSLO = 0;
  p.PI = 4.0 * std::atan(1.0);
  p.NSEG = 4;
  p.NPBOUND = 8;
  p.RHOXY = 1.6;
  p.OMEGAM = 0.001;
  p.IRMAX = 25;
  p.EPSO = epso;
  p.INFODATA = 26;
  SetupParameters.tpvalue.Allocate(26, 1.0);
  SetupParameters.tpname.Allocate(26, std::string(20, ' '));
  MeshPointArraysData& m = MeshPointArrays;
  for (auto* a : {&m.xx, &m.yy, &m.avector}) a->Allocate(p.ITOT);
  for (auto* a : {&m.kscat, &m.ngo}) a->Allocate(p.ITOT);
  for (auto* a : {&m.iregup, &m.iregdn, &m.kfilt}) a->Allocate(p.ITOT);
  m.irlax.Allocate(p.ITOT);
  RegionTable.mat.Allocate(p.NREG);
  RegionTable.den.Allocate(p.NREG);
  BoundarySegmentList.nbends.Allocate(2, p.NSEG);
  BoundarySegmentList.irowbound.Allocate(p.NPBOUND);
  StageFileNames.InputFilePath = "RECTANGLE.QT";
  RunState.TuningMode = 1;
  // Handed over in its start state on every pass; SetUp, by contrast, allocates these arrays
  // itself because it calls the single steps without the stage around them.
  MeshCompletionWork = MeshCompletionWorkData();
}

// The whole stage from TAPE36 to the solution file, in a scratch directory.
void WholeStage(benchmark::State& state, double epso) {
  platform::ScriptedBackend& script = platform::UseScripted();
  const int n = static_cast<int>(state.range(0));
  const std::filesystem::path previous = std::filesystem::current_path();
  const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "qz-mesh-completion-bench";
  std::filesystem::create_directories(scratch);
  // Has to come before PrepareWholeStage, which names its input file without a directory.
  std::filesystem::current_path(scratch);
  for (auto _ : state) {
    state.PauseTiming();
    // Repeated for every iteration, untimed, so that each CompleteMesh starts from a newly written
    // boundary-point file and fresh arrays rather than from its own results.
    PrepareWholeStage(n, epso);
    script.statusTexts.clear();
    state.ResumeTiming();
    CompleteMesh();
    state.PauseTiming();
    // Closes the units of this pass before the next one writes its files again; the time for
    // closing stays out of the result.
    CloseAllUnits();
    state.ResumeTiming();
  }
  if (Messages.ErrorNumber != 0) state.SkipWithError("the stage failed");
  state.counters["LCYCLE"] = ProblemVariables.LCYCLE;
  PerPointCounters(state);
  // Leaves the scratch directory before deleting it, so the process is not left in a directory
  // that no longer exists.
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(scratch);
}

// The two variants differ only in EPSO, the convergence limit of the smoothing. The LCYCLE counter
// tells how many sweeps the last iteration took, and so how much of the difference in time is
// smoothing.
void WholeStageConverged(benchmark::State& state) { WholeStage(state, 1.0e-6); }
void WholeStageOneSweep(benchmark::State& state) { WholeStage(state, 1.0); }

BENCHMARK(WholeStageConverged)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond);
BENCHMARK(WholeStageOneSweep)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond);

}  // namespace
