// The field interpolator on a pillbox of 161 x 201 points (h = 0.05 cm):
// along the axis row with the row's point as hint, and at random points
// without a hint.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/problem/mesh_arrays.h"
#include "common/problem/problem_constants.h"
#include "post/field_interpolator.h"
#include "tests/post/pillbox_mesh.h"

namespace {

void Setup() {
  qz::testing::BuildPillbox({.h = 0.05});
  qz::testing::FillPillboxMode();
}

void BM_AxisRowWithHint(benchmark::State& state) {
  Setup();
  const int KMAX = qz::ProblemVariables.KMAX;
  std::vector<double> z;
  std::vector<int> hint;
  // Stops one short of KMAX because each point is the midpoint between a node and its right-hand
  // neighbour I + 1: 160 points for KMAX = 161, the first at z = 0.025 cm. The left node serves as
  // the hint.
  for (int K = 1; K < KMAX; ++K) {
    const int I = qz::testing::PillboxPoint(K, 1);
    z.push_back(0.5 * (qz::MeshPointArrays.xx(I) + qz::MeshPointArrays.xx(I + 1)));
    hint.push_back(I);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    qz::PointFields.X = z[i];
    qz::PointFields.Y = 0.0;
    qz::InterpolateFields(hint[i]);
    benchmark::DoNotOptimize(qz::PointFields.Ez);
    if (++i == z.size()) i = 0;
  }
}
BENCHMARK(BM_AxisRowWithHint)->Unit(benchmark::kMicrosecond);

void BM_RandomPointsWithoutHint(benchmark::State& state) {
  Setup();
  // The fixed seed gives the same points in every run, so results can be compared. They are drawn
  // before the loop, over the full length of 8 cm and radius of 10 cm, to keep the generator out
  // of the timing.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> zd(0.0, 8.0), rd(0.0, 10.0);
  std::vector<double> z(4096), r(4096);
  for (std::size_t j = 0; j < z.size(); ++j) z[j] = zd(random), r[j] = rd(random);
  std::size_t i = 0;
  const int noHint = 0;
  for (auto _ : state) {
    qz::PointFields.X = z[i];
    qz::PointFields.Y = r[i];
    qz::InterpolateFields(noHint);
    benchmark::DoNotOptimize(qz::PointFields.H);
    // Starts over after 4096 points, however many iterations the library chooses.
    if (++i == z.size()) i = 0;
  }
}
BENCHMARK(BM_RandomPointsWithoutHint)->Unit(benchmark::kMicrosecond);

}  // namespace
