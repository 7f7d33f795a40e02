// The fixture of the RF solver's tests: a fresh run environment with the
// scripted platform in a temporary directory, the solver's areas reset and
// the stage listing OUTOSC.TXT open as the RF stage opens it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/run/allocation.h"
#include "common/run/run_state.h"
#include "common/files/units.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"
#include "solver/scan_table.h"
#include "solver/solver_data.h"
#include "tests/solver/rf_pillbox.h"

namespace qz::testing {

class SolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script = &FreshRunEnvironment();
    ResetSolverData();
    AllocationCheck = nullptr;
    RunState.RunAllStages = 1;
    RunState.TuningMode = 1;
    RunState.StageNumber = 3;
    RunState.StageName = "Oscen";
    RunState.TuningProgramName = "DTLoscen";
    ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTOSC.TXT", UnitMode::Write));
    RunState.ListingState = 2;
  }
  void TearDown() override {
    AllocationCheck = nullptr;
    CloseAllUnits();
  }

  // The scan table as the search starts it: written beside its name until
  // it is ended.
  void StartTable() {
    StartScanTable();
    ASSERT_EQ(RfSolverState.ScanTableOpen, 1);
    ASSERT_FALSE(std::filesystem::exists("OscenScan.TBL"));
  }
  // True when the table is in place and ended ("EndData", "EndFile").
  bool TableEnded() {
    if (!std::filesystem::exists("OscenScan.TBL")) return false;
    const std::vector<std::string> table = ReadLines("OscenScan.TBL");
    return table.size() >= 2 && table[table.size() - 2] == "EndData" && table.back() == "EndFile";
  }

  // Closes the listing and returns its lines.
  std::vector<std::string> ListingLines() {
    CloseUnit(kListingUnit);
    return ReadLines("OUTOSC.TXT");
  }

  TempDir dir;
  platform::ScriptedBackend* script = nullptr;
};

}  // namespace qz::testing
