// The mesh generator's first half on the 9-cell elliptical cavity that
// ELLFORM writes (KMAX 274, LMAX 55, about 900 boundary points): input,
// lattice, logical paths of every segment and the closed TAPE36, as the
// drift-tube-linac program runs it for each try of a cell.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "common/run/errors.h"
#include "common/run/run_state.h"
#include "common/files/units.h"
#include "mesh/mesh_generator.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/stage_chain.h"
#include "platform/platform.h"
#include "tests/tools/stage_chain_driver.h"

namespace {

using namespace qz;

void FirstHalfToTape36(benchmark::State& state) {
  platform::UseScripted();
  const std::filesystem::path previous = std::filesystem::current_path();
  const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "qz-logical-paths-bench";
  std::filesystem::create_directories(scratch);
  std::filesystem::copy_file(std::filesystem::path(QZ_TEST_DATA) / "mesh" / "cavity9.QB", scratch / "cavity9.QB",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::current_path(scratch);
  testing::StartTuningProgram();
  StageChain = StageChainData();  // the first half only
  for (auto _ : state) {
    testing::PrepareCell("cavity9.QB");
    RunMeshGenerator("cavity9.QB");
    if (Messages.ErrorNumber != 0) {
      state.SkipWithError("the mesh generator failed");
      break;
    }
    CloseAllUnits();
  }
  state.counters["boundary points"] = MeshGeneratorState.BoundaryPointCount;
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(scratch);
}
BENCHMARK(FirstHalfToTape36)->Unit(benchmark::kMillisecond);

}  // namespace
