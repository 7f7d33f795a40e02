// The mesh generator's and the solver's seams, put back after each test
// (seam_reset.h) in every test program that links the solver.
#include "mesh/stage_chain.h"
#include "solver/block_inversion.h"
#include "solver/block_store.h"
#include "solver/root_finder.h"
#include "solver/scratch_drive.h"
#include "tests/seam_reset.h"

namespace qz::testing {
namespace {

// The programs' values, taken before any test runs (each is initialised
// with a constant, before any code runs; the search's hooks are not, and
// are made anew).
const StageChainData kStageChain = StageChain;
const auto kBlockInversion = BlockInversion;
const int kGroupSizeSetting = GroupSizeSetting;
const bool kUseWidestVectors = UseWidestVectors;
const long long kWorkPerThread = WorkPerThread;
const auto kScratchCreate = ScratchCreate;
const auto kScratchWrite = ScratchWrite;
const auto kScratchRead = ScratchRead;
const auto kAvailableMemoryQuery = AvailableMemoryQuery;
const auto kDirectoryKindQuery = DirectoryKindQuery;
const auto kDirectoryFreeQuery = DirectoryFreeQuery;

void ResetSolverSeams() {
  StageChain = kStageChain;
  ResonanceHooks = DefaultResonanceHooks();
  BlockInversion = kBlockInversion;
  HelperThreadCheck = nullptr;
  GroupSizeSetting = kGroupSizeSetting;
  UseWidestVectors = kUseWidestVectors;
  WorkPerThread = kWorkPerThread;
  ScratchCreate = kScratchCreate;
  ScratchWrite = kScratchWrite;
  ScratchRead = kScratchRead;
  AvailableMemoryQuery = kAvailableMemoryQuery;
  DirectoryKindQuery = kDirectoryKindQuery;
  DirectoryFreeQuery = kDirectoryFreeQuery;
}

const bool kAdded = AddSeamReset(&ResetSolverSeams);

}  // namespace
}  // namespace qz::testing
