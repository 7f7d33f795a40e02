// What the benchmarks that run DTLoscen on the example tank share: the
// example's first cell at a mesh size of their choice, a fresh start of the
// program in process, and the processor time of the process.
#pragma once

#include <time.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "common/control/tuning_interface.h"
#include "dtl/cell_tuning_state.h"
#include "dtl/dtl_control_file.h"
#include "tests/common/test_support.h"

namespace qz::bench {

// The example (examples/tank01.DTL) up to its first START, at the mesh size
// given.
inline std::string ExampleTankFirstCell(double meshSize) {
  std::ifstream in(std::filesystem::path(QZ_EXAMPLES_DIR) / "tank01.DTL");
  std::stringstream text;
  text << in.rdbuf();
  std::string control = text.str();
  const std::size_t start = control.find("\nSTART");
  control = control.substr(0, control.find('\n', start + 1) + 1) + "ENDFILE\n";
  std::ostringstream mesh;
  mesh << "\nMESH_size " << meshSize;
  return std::regex_replace(control, std::regex(R"(\nMESH_size +[0-9.]+)"), mesh.str());
}

// The run environment and DTLoscen's own areas back to their start values,
// as a new process would have them.
inline void FreshDtlProgram() {
  testing::FreshRunEnvironment();
  DtlCellTable = DtlCellTableData();
  DtlMaterialSettings = DtlMaterialSettingsData();
  CellTuningState = CellTuningStateData();
  DtlProblem = DtlProblemData();
  SetupParameters = SetupParametersData();
}

// Processor time of the process (all its threads), in seconds.
inline double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace qz::bench
