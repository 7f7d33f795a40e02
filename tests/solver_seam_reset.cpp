// The solver's seams, put back after each test as the common ones are
// (seam_reset.cpp), in every test program that links the solver.
#include <gtest/gtest.h>

#include "solver/block_inversion.h"
#include "solver/block_store.h"
#include "solver/scratch_drive.h"

namespace qz {
namespace {

// The programs' values, taken before any test runs (each is initialised
// with a constant, before any code runs).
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

class SolverSeamReset : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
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
};

const bool kRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new SolverSeamReset);
  return true;
}();

}  // namespace
}  // namespace qz
