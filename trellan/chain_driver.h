// The one-go run of the solver chain on one mesh-generator input, the way
// the drift-tube-linac program runs a cell: tuning mode, a one-go run, the
// problem constants reset and normalised, 26 setup parameters, the counts
// and extents of the input, and the frequency target. The driver of Trellan,
// shared with the stage-chain tool and the tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/control/tuning_interface.h"

namespace qz {

// What the tuning program knows of the input it wrote.
struct MeshInputSummary {
  int XLineRegionCount = 8;
  int YLineRegionCount = 8;
  int RegNamelistCount = 2;
  int PoNamelistCount = 0;
  GeometryExtentsData Extents;  // of region 1, in the input's length unit
  std::optional<double> Frequency;  // FREQ of the first REG namelist
};

// Reads the groups of the input: its counts, the extents of region 1 and FREQ.
// False when the file cannot be read.
bool SummarizeMeshInput(const std::string& path, MeshInputSummary& summary);

// The program's start: its names (the keyword names its settings section),
// the flags of a one-go run, the stages of the chain and the number of setup
// parameters each cell carries (0: Trellan's own run has none).
void StartOneGoRun(std::string_view programName, std::string_view keyword, int setupParameterCount = 0);

// The per-cell set-up before the mesh generator runs: the problem constants
// reset, E0 normalisation, INFODATA and the setup parameters, FREQ, the
// target (default: the input's FREQ, as target and as tolerance), the
// counts and extents of the input. False when the input cannot be read.
bool PrepareCell(const std::string& input, std::optional<double> target = {}, std::optional<double> tolerance = {});

// One run of the chain on the input: the per-cell set-up, the mesh generator
// (and the stages after it), then the stage files closed. The target and
// the tolerance default to the input's FREQ. Returns ErrorNumber; -1 when
// the input cannot be read.
int RunCell(const std::string& input, std::optional<double> target = {}, std::optional<double> tolerance = {});

}  // namespace qz
