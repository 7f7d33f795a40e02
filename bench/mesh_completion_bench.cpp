// Laying a rectangular region (walk and fill) and placing its interior
// points, on logical meshes of about 10k (KMAX = LMAX = 100) and 100k
// (KMAX = LMAX = 316) points. Every pass is a scan over the mesh, so the
// time per point should not grow with the size.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "common/errors.h"
#include "common/mesh_arrays.h"
#include "common/problem_constants.h"
#include "common/run_state.h"
#include "mesh/interior_points.h"
#include "mesh/mesh_completion.h"
#include "mesh/region_fill.h"
#include "platform/platform.h"

namespace {

using namespace qz;

// A mesh of n x n nodes with region 1 listed by its four corners.
void SetUp(int n) {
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
  const int corners[5][2] = {{1, 1}, {n, 1}, {n, n}, {1, n}, {1, 1}};
  for (int i = 1; i <= 5; ++i) {
    w.k_setup(i) = corners[i - 1][0];
    w.l_setup(i) = corners[i - 1][1];
    w.x_setup(i) = w.k_setup(i) - 1.0;
    w.y_setup(i) = w.l_setup(i) - 1.0;
  }
}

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
    script.statusTexts.clear();
    state.ResumeTiming();
    LayRegion(1, 5);
    PlaceInteriorPoints();
    benchmark::DoNotOptimize(MeshPointArrays.xx.data.data());
  }
  if (Messages.ErrorNumber != 0 || ProblemVariables.NPONTS != (n - 2) * (n - 2)) state.SkipWithError("wrong mesh");
  state.counters["ITOT"] = ProblemVariables.ITOT;
  state.counters["s/point"] = benchmark::Counter(ProblemVariables.ITOT, benchmark::Counter::kIsIterationInvariantRate |
                                                                              benchmark::Counter::kInvert);
}

BENCHMARK(LayAndPlaceRectangle)->Arg(100)->Arg(316)->Unit(benchmark::kMicrosecond);

}  // namespace
