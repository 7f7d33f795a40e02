// The material check: reps and fmu of the materials the regions use, the
// material table in the stage listing, and errors 225 and 226.
#include "solver/material_check.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/problem/material_tables.h"
#include "common/problem/mesh_arrays.h"
#include "common/problem/problem_constants.h"
#include "common/run/stage_files.h"
#include "solver/solver_data.h"
#include "tests/solver/solver_test_support.h"

namespace qz {
namespace {

// Runs CheckMaterials on a two-region problem and checks the solver's material values, the listed
// table and the errors. The fixture fills the region and material tables, a test alters material 2
// or the region's material number, and the check turns the tables into reps and fmu. Its argument
// selects the listing: 2 writes the table between rules, 1 drops the leading rule, and 0 writes no
// table but still computes the values. Missing data gives error 225 and complex data error 226,
// each with one dialog.
const std::string kRule(79, '-');

class MaterialCheckTest : public testing::SolverTest {
 protected:
  void SetUp() override {
    SolverTest::SetUp();
    // The error texts quote this name, so the expected messages below depend on it.
    StageFileNames.SolutionFileShortName = "CELL01.T35";
    // Region 1 air, region 2 material 2; tables for materials 1..2.
    ProblemVariables.NREG = 2;
    ProblemVariables.MaterialCount = 2;
    RegionTable.mat.Allocate(2, 0);
    RegionTable.mat(1) = 1;
    RegionTable.mat(2) = 2;
    // An entry still holding this value counts as not given, so a test must fill material 2 before
    // a region may use it.
    const std::complex<double> unset(kUnsetReal, 0.0);
    MaterialTables.epsmt.Allocate(2, unset);
    MaterialTables.fmumt.Allocate(2, unset);
    // A marker the check would not produce from these inputs, so an entry still at -5.0 was not
    // written.
    MaterialSolverArrays.reps.Allocate(2, -5.0);
    MaterialSolverArrays.fmu.Allocate(2, -5.0);
  }
  // Takes complex values for both; a plain real argument gets a zero imaginary part and so counts
  // as a real material.
  void Material2(std::complex<double> eps, std::complex<double> mu) {
    MaterialTables.epsmt(2) = eps;
    MaterialTables.fmumt(2) = mu;
  }
};

TEST_F(MaterialCheckTest, OnlyAirListsTheNoMaterialLineBetweenRules) {
  RegionTable.mat(2) = 0;
  CheckMaterials(2);
  EXPECT_EQ(Messages.ErrorNumber, 0);
  // Entries 0 and 1 are filled without any table data: 0.0 for material 0 and 1.0 for air,
  // although the table entry for material 1 is still unset.
  EXPECT_EQ(MaterialSolverArrays.reps(0), 0.0);
  EXPECT_EQ(MaterialSolverArrays.fmu(0), 0.0);
  EXPECT_EQ(MaterialSolverArrays.reps(1), 1.0);
  EXPECT_EQ(MaterialSolverArrays.fmu(1), 1.0);
  EXPECT_EQ(MaterialSolverArrays.reps(2), -5.0);  // unused: left as it was
  EXPECT_EQ(RfSolverState.ComplexMaterialCount, 0);
  EXPECT_EQ(ListingLines(), (std::vector<std::string>{kRule, "No materials other than air or empty space.", kRule}));
}

TEST_F(MaterialCheckTest, RealMaterialIsListedWithItsValues) {
  Material2(4.0, 1.0);
  CheckMaterials(2);
  EXPECT_EQ(Messages.ErrorNumber, 0);
  // reps is the reciprocal of the permittivity, 1 / 4.0 = 0.25, while fmu takes the permeability
  // as it is. The listing shows the permittivity itself, 4.0000.
  EXPECT_EQ(MaterialSolverArrays.reps(2), 0.25);
  EXPECT_EQ(MaterialSolverArrays.fmu(2), 1.0);
  EXPECT_EQ(ListingLines(), (std::vector<std::string>{kRule, "Properties of materials other than air or empty space:",
                                                      "Region Material    eps          mu",
                                                      "    2      2       4.0000       1.0000    ", kRule}));
}

TEST_F(MaterialCheckTest, PostProcessorCodeListsWithoutTheLeadingRuleAndCodeZeroListsNothing) {
  Material2(4.0, 2.5);
  CheckMaterials(1);
  EXPECT_EQ(ListingLines(), (std::vector<std::string>{"Properties of materials other than air or empty space:",
                                                      "Region Material    eps          mu",
                                                      "    2      2       4.0000       2.5000    ", kRule}));
  ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTOSC.TXT", UnitMode::Write));
  // Wiped after the first call so that 2.5 can only come from the second, which shows that code 0
  // still computes.
  MaterialSolverArrays.fmu(2) = 0.0;
  CheckMaterials(0);
  EXPECT_EQ(MaterialSolverArrays.fmu(2), 2.5);
  EXPECT_TRUE(ListingLines().empty());
}

// One missing value is enough, as the permeability is given. The heading is already out when the
// gap is found, so the error lines follow it directly, with no row for the region.
TEST_F(MaterialCheckTest, MissingPermittivityIsError225WithoutClosingRule) {
  Material2({kUnsetReal, 0.0}, 1.0);
  CheckMaterials(2);
  EXPECT_EQ(Messages.ErrorNumber, 225);
  EXPECT_EQ(ListingLines(),
            (std::vector<std::string>{
                kRule, "Properties of materials other than air or empty space:", "Region Material    eps          mu",
                "", "Error 225", "File CELL01.T35 does not include material data for material ID2.",
                "You must define materials using MT namelists in the Trellan input file."}));
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_EQ(script->shown[0].text,
            "File CELL01.T35 does not include material data for material ID2.  You must define materials using MT "
            "namelists in the Trellan input file.");
}

TEST_F(MaterialCheckTest, MaterialBeyondTheTablesIsError225ForItsNumber) {
  RegionTable.mat(2) = 7;  // MaterialCount is 2: nothing is read beyond the tables
  CheckMaterials(2);
  EXPECT_EQ(Messages.ErrorNumber, 225);
  ASSERT_EQ(script->shown.size(), 1u);
  // The message must name the number the region asked for, 7, and not the last one in the tables.
  EXPECT_NE(script->shown[0].text.find("material ID7."), std::string::npos);
}

// A complex value does not stop the table: the row is written with the real parts, and the error
// follows it in place of the closing rule.
TEST_F(MaterialCheckTest, ComplexPermittivityIsError226AfterTheWholeTable) {
  Material2({4.0, 0.01}, 1.0);
  CheckMaterials(2);
  EXPECT_EQ(Messages.ErrorNumber, 226);
  // The reciprocal is taken of the real part alone, 1 / 4.0; the 0.01 only raises the count of
  // complex materials.
  EXPECT_EQ(MaterialSolverArrays.reps(2), 0.25);
  EXPECT_EQ(RfSolverState.ComplexMaterialCount, 1);
  EXPECT_EQ(ListingLines(), (std::vector<std::string>{
                                kRule, "Properties of materials other than air or empty space:",
                                "Region Material    eps          mu", "    2      2       4.0000       1.0000    ", "",
                                "Error 226", "File CELL01.T35 has at least one material with complex permittivity or",
                                "permeability.  You must run COscen on this problem."}));
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_EQ(script->shown[0].text,
            "File CELL01.T35 has at least one material with complex permittivity or permeability.  You must run "
            "COscen on this problem.");
}

TEST_F(MaterialCheckTest, ErrorLinesNeedAnOpenStageListing) {
  // Marks the stage listing as not open. The error number and the dialog still come, and only the
  // listing lines are dropped.
  RunState.ListingState = -1;
  Material2({kUnsetReal, 0.0}, 1.0);
  CheckMaterials(0);
  EXPECT_EQ(Messages.ErrorNumber, 225);
  EXPECT_TRUE(ListingLines().empty());
  EXPECT_EQ(script->shown.size(), 1u);
}

}  // namespace
}  // namespace qz
