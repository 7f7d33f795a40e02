/*
 * Tests how AllocateMaterialTables picks, sizes and keeps its tables according to the stage name
 * and the two counts in ProblemVariables. The mesh stage gets input tables that are made anew and
 * zeroed at each call, while the solver stages share arrays that survive repeated calls and only
 * grow. Each test sets the stage and the counts first, calls the allocator, and then inspects the
 * global tables. A replaceable allocation check lets the last test force a failure and compare the
 * listing and the message box.
 */
#include "mesh/input/material_tables.h"

#include <gtest/gtest.h>

#include <string>

#include "common/run/allocation.h"
#include "common/run/errors.h"
#include "common/problem/material_tables.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/files/units.h"
#include "platform/platform.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"

namespace qz {
namespace {

using testing::Listing;

class MaterialTablesTest : public ::testing::Test {
 protected:
  // Also called by hand inside a test, so it must be able to start over from any state.
  void SetUp() override {
    script = &testing::FreshRunEnvironment();
    RunState.TuningMode = 1;
    // The hook is global; a refusal left by one test would make the allocations of the next one
    // fail.
    AllocationCheck = nullptr;
    ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTTRE.TXT", UnitMode::Write));
  }
  void TearDown() override {
    AllocationCheck = nullptr;
    CloseAllUnits();
  }

  // Must precede AllocateMaterialTables, which takes its sizes from these two values.
  void Counts(int materials, int tables) {
    ProblemVariables.MaterialCount = materials;
    ProblemVariables.MaterialTableCount = tables;
  }

  TempDir dir;
  platform::ScriptedBackend* script = nullptr;
};

TEST_F(MaterialTablesTest, MeshGeneratorGetsFreshZeroTablesThatEveryIndexFits) {
  RunState.StageName = "Trellan";
  Counts(4, 2);  // the stage driver's counts: material numbers up to 4, tables up to 2
  AllocateMaterialTables();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  MaterialInputTablesData& t = MaterialInputTables;
  ASSERT_TRUE(t.Allocated);
  // Material numbers (mattblsu, stacksu, mshapesu) and the table numbers that
  // an RF region takes from its material number both reach 4.
  EXPECT_EQ(t.mattblsu.High(), 4);
  EXPECT_EQ(t.mshapesu.High(), 4);
  EXPECT_EQ(t.stacksu.High(), 4);
  EXPECT_EQ(t.mtlengthsu.High(), 4);
  EXPECT_EQ(t.epsmtsu.High(), 4);
  EXPECT_EQ(t.gammamtsu.High(), 4);
  EXPECT_EQ(t.btablesu.rows, 201);
  EXPECT_EQ(t.btablesu.columns, 4);

  // Marks several tables, the highest row and index 0 among them, so that the zeros found later
  // prove a fresh allocation.
  t.mattblsu(4) = 7;
  t.epsmtsu(2) = {4.0, 0.1};
  t.btablesu(201, 4) = 1.5;
  t.stacksu(0) = 0.9;
  // The upper index is the larger of the two counts: 4 for (4, 2) before, and 3 for (2, 3) now.
  Counts(2, 3);
  AllocateMaterialTables();
  EXPECT_EQ(t.mattblsu.High(), 3);
  for (int i = 0; i <= 3; ++i) {
    EXPECT_EQ(t.mattblsu(i), 0);
    EXPECT_EQ(t.stacksu(i), 0.0);
  }
  EXPECT_EQ(t.epsmtsu(2), std::complex<double>(0.0, 0.0));
  EXPECT_EQ(t.btablesu(201, 3), 0.0);
  // The mesh stage leaves the solver's tables unallocated.
  EXPECT_FALSE(MaterialTables.Allocated);
}

TEST_F(MaterialTablesTest, SolverArraysAreAllocatedOnceAndGrownForMoreMaterials) {
  RunState.StageName = "Oscar";
  // The solver arrays follow the material count alone, so their upper index is 2 although there
  // are 4 tables.
  Counts(2, 4);
  AllocateMaterialTables();
  ASSERT_TRUE(MaterialTables.Allocated);
  EXPECT_EQ(MaterialTables.epsmt.High(), 2);
  EXPECT_EQ(MaterialTables.fmumt.High(), 2);
  EXPECT_EQ(MaterialSolverArrays.reps.High(), 2);
  EXPECT_EQ(MaterialSolverArrays.fmu.High(), 2);
  EXPECT_TRUE(IsUnset(MaterialTables.epsmt(2).real()));  // the material check refuses what nothing set
  EXPECT_FALSE(MaterialInputTables.Allocated);

  // These two values must come through the repeated calls and the growth below.
  MaterialSolverArrays.reps(2) = 0.25;
  MaterialTables.epsmt(2) = {4.0, 0.0};
  RunState.StageName = "Post";
  AllocateMaterialTables();
  // A smaller count must not shrink the arrays, or entry 2 and its value would be lost.
  Counts(1, 4);
  AllocateMaterialTables();
  EXPECT_EQ(MaterialSolverArrays.reps.High(), 2);
  EXPECT_EQ(MaterialSolverArrays.reps(2), 0.25);

  // Growth from 2 to 5 copies the old entries and leaves the added ones unset.
  Counts(5, 2);
  AllocateMaterialTables();
  EXPECT_EQ(MaterialTables.epsmt.High(), 5);
  EXPECT_EQ(MaterialSolverArrays.fmu.High(), 5);
  EXPECT_EQ(MaterialSolverArrays.reps(2), 0.25);
  EXPECT_EQ(MaterialTables.epsmt(2), std::complex<double>(4.0, 0.0));
  EXPECT_TRUE(IsUnset(MaterialTables.fmumt(5).real()));
  EXPECT_EQ(Messages.ErrorNumber, 0);
}

TEST_F(MaterialTablesTest, AFailedAllocationIsReportedAndLeavesNothingAllocated) {
  struct Case {
    const char* stage;
    int error;
  } cases[] = {{"Trellan", 290}, {"Oscar", 291}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    // Each turn needs an empty listing and fresh tables; the fixture's own SetUp covers the first
    // turn alone.
    SetUp();
    RunState.StageName = c.stage;
    Counts(2, 4);
    // Refuses every request, whatever its size, so the failure does not depend on the machine's
    // memory.
    AllocationCheck = [](int) { return false; };
    AllocateMaterialTables();
    EXPECT_EQ(Messages.ErrorNumber, c.error);
    EXPECT_FALSE(MaterialInputTables.Allocated);
    EXPECT_FALSE(MaterialTables.Allocated);
    // The storage is checked besides the flag, so a half-finished allocation would be noticed.
    EXPECT_TRUE(MaterialInputTables.mattblsu.data.empty());
    EXPECT_TRUE(MaterialSolverArrays.reps.data.empty());
    EXPECT_EQ(Listing(), "\nError " + std::to_string(c.error) +
                             "\nNot enough memory for 4 material tables and 2 materials.\n"
                             "Try freeing up more memory by closing otherapplications.\n");
    // Exactly one box per failure; the index below relies on it.
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].title, "Error " + std::to_string(c.error));
    EXPECT_EQ(script->shown[0].text,
              "There is not enough memory available for 4 material tables and 2 materials.   Try freeing up more "
              "memory by closing other applications.");
    script->shown.clear();
  }
}

}  // namespace
}  // namespace qz
