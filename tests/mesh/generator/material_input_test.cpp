// The MT groups of a mesh-generator input read into the material input
// tables, with their checks, on a box run through the whole first half.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/problem/material_tables.h"
#include "common/problem/problem_constants.h"
#include "common/run/settings.h"
#include "common/problem/solution_file.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "mesh/completion/mesh_completion.h"
#include "mesh/stage_chain.h"
#include "tests/mesh/stage_driver_support.h"

namespace qz {
namespace {

// Feeds small box inputs through the mesh generator and checks the material tables, the error and
// warning numbers, the listing and the solution file's records. Tests that loop over cases call
// Fresh before each one, since all these results are global.
class MaterialInputTest : public testing::StageDriverTest {
 protected:
  void Fresh() {
    TearDown();
    SetUp();
  }
};

std::string BoxWith(const std::string& reg, const std::string& groups) {
  // reg goes into the first REG group of a closed 10 by 5 box. groups is added unchanged after the
  // outline, so it must hold complete groups, each ending its own line; it may be empty or start a
  // further region.
  return "Box\n&REG " + reg +
         " &\n&PO X=0,Y=0 &\n&PO X=10,Y=0 &\n&PO X=10,Y=5 &\n&PO X=0,Y=5 &\n&PO X=0,Y=0 &\n" + groups;
}

TEST_F(MaterialInputTest, TableOfCases) {
  // These are references to the globals, so the check functions below see the tables as they stand
  // when called, after each case's run.
  const MaterialInputTablesData& m = MaterialInputTables;
  const ProblemVariablesData& p = ProblemVariables;
  const std::string statics = "KPROB=0, DX=0.5";
  const std::string rf = "KPROB=1, DX=0.5";
  struct Case {
    const char* name;
    std::string reg, groups;
    int error;
    // Called for each case, failing ones included, so a case with nothing to check gives an empty
    // lambda; calling an empty std::function would throw.
    std::function<void()> check;
    std::vector<std::string> listing;
  };
  // Besides the errors, several cases pin a converted value: AEASY = -90 is stored as 270 and MU =
  // 4 as a gamma of 0.25.
  const std::vector<Case> cases = {
      {"BH from B = 0: entries 2 and 3, gamma(0) extrapolated", statics,
       "&MT GAMMA=1, BH=0,0,100,0.5,200,0.8 &\n", 0,
       [&] {
         EXPECT_EQ(m.mtypemtsu(1), 3);
         EXPECT_EQ(m.mtlengthsu(1), 3);
         EXPECT_EQ(m.btablesu(1, 1), 0.0);
         // Gamma is H/B, which the pair (0, 0) cannot give. The next pairs give 0.5/100 = 0.005
         // and 0.8/200 = 0.004, and the straight line through them reaches 0.006 at B = 0.
         EXPECT_NEAR(m.gtablesu(1, 1), 0.006, 1e-15);
         EXPECT_EQ(m.btablesu(2, 1), 100.0);
         EXPECT_NEAR(m.gtablesu(2, 1), 0.005, 1e-15);
         EXPECT_NEAR(m.gtablesu(3, 1), 0.004, 1e-15);
         // In the static cases that check it, NMATR is one more than the number of MT groups.
         EXPECT_EQ(p.NMATR, 2);
       },
       {}},
      {"BGAM from B = 0 keeps its first pair", statics, "&MT GAMMA=1, BGAM=0,0.002,100,0.003 &\n", 0,
       [&] {
         // Gamma is given directly here, so the pair at B = 0 needs no extrapolation and the table
         // keeps its two entries.
         EXPECT_EQ(m.mtlengthsu(1), 2);
         EXPECT_EQ(m.gtablesu(1, 1), 0.002);
         EXPECT_EQ(m.gtablesu(2, 1), 0.003);
       },
       {}},
      {"gamma(0) not positive: warning 141", statics, "&MT GAMMA=1, BGAM=100,0.001,200,0.004 &\n", 0,
       [&] {
         // The line through (100, 0.001) and (200, 0.004) falls to -0.002 at B = 0, so the gamma
         // of the first pair is used there instead.
         EXPECT_EQ(Messages.WarningNumber, 141);
         EXPECT_EQ(m.gtablesu(1, 1), 0.001);
       },
       {"Warning 141", "The extrapolated value of GAMMA at B = 0 for the MT namelist",
        "with material ID 1 is negative.  The table will use the", "GAMMA value from the point B,GAMMA = 100, 0.001.",
        "You may wish to supply more data for this table near B = 0."}},
      {"a single pair above B = 0", statics, "&MT GAMMA=1, BGAM=100,0.001 &\n", 0,
       [&] {
         // One pair defines no slope, so its gamma also serves at B = 0, without the warning.
         EXPECT_EQ(m.gtablesu(1, 1), 0.001);
         EXPECT_NE(Messages.WarningNumber, 141);
       },
       {}},
      {"a second group without a table reuses the first's", statics,
       "&MT GAMMA=1, BGAM=0,0.002,100,0.003 &\n&MT GAMMA=2 &\n", 0,
       [&] {
         EXPECT_EQ(m.mtlengthsu(2), 2);
         EXPECT_EQ(m.gtablesu(2, 2), 0.003);
         EXPECT_EQ(m.gammamtsu(2), 2.0);
         EXPECT_EQ(p.NMATR, 3);
       },
       {}},
      {"a magnet", statics, "&MT GAMMA=1, HCEPT=-1000, BCEPT=1.2, AEASY=-90 &\n", 0,
       [&] { EXPECT_EQ(m.aeasymtsu(1), 270.0); }, {}},
      {"no magnet: both intercepts 0", statics, "&MT GAMMA=1, HCEPT=0, BCEPT=0 &\n", 0, [] {}, {}},
      {"HCEPT positive", statics, "&MT GAMMA=1, HCEPT=1000, BCEPT=1.2 &\n", 425, [] {},
       {"Error 425", "HCEPT is positive in the MT namelist with MTID = 1.  This value",
        "must be negative unless both HCEPT and BCEPT are zero."}},
      {"one intercept", statics, "&MT GAMMA=1, BCEPT=1.2 &\n", 421, [] {}, {}},
      {"MU gives gamma", statics, "&MT MU=4 &\n", 0, [&] { EXPECT_EQ(m.gammamtsu(1), 0.25); }, {}},
      {"MU zero", statics, "&MT MU=0 &\n", 430, [] {},
       {"Error 430", "The value of MU in the MT namelist for material ID 1 is zero."}},
      {"an odd table", statics, "&MT GAMMA=1, BGAM=0,0.002,100 &\n", 426, [] {}, {}},
      {"B falling", statics, "&MT GAMMA=1, BGAM=0,0.002,100,0.003,50,0.004 &\n", 429, [] {},
       {"Error 429", "The following table entry for material ID 1 has decreasing B:",
        "B,Gamma = 5.0000000E+01, 4.0000000E-03", "B must increase monotonically in material tables."}},
      {"RF without MT groups", rf, "", 0,
       [&] {
         // Material 1 has epsilon and mu of 1 in an RF problem without any group.
         EXPECT_EQ(m.epsmtsu(1), std::complex<double>(1.0, 0.0));
         EXPECT_EQ(m.fmumtsu(1), std::complex<double>(1.0, 0.0));
         EXPECT_EQ(p.NMATR, 0);
       },
       {}},
      {"RF material 2", rf, "&REG MAT=2 &\n&PO X=1,Y=1 &\n&PO X=2,Y=1 &\n&PO X=2,Y=2 &\n&PO X=1,Y=1 &\n"
       "&MT EPSILON=2,0.5, MU=1 &\n", 0,
       [&] {
         // The two numbers after EPSILON are the real and imaginary parts. The group names no MTID
         // and is stored as material 2.
         EXPECT_EQ(m.epsmtsu(2), std::complex<double>(2.0, 0.5));
         EXPECT_EQ(p.NMATR, 1);
       },
       {}},
      {"RF material 2 undefined", rf,
       "&REG MAT=2 &\n&PO X=1,Y=1 &\n&PO X=2,Y=1 &\n&PO X=2,Y=2 &\n&PO X=1,Y=1 &\n", 443, [] {},
       {"Error 443", "Material data for MAT = 2 has not been defined.  Use an MT namelist",
        "with MTID = 2 and include values for EPSILON and MU."}},
      {"RF MTID 1", rf, "&MT MTID=1, EPSILON=2, MU=1 &\n", 420, [] {},
       {"Error 420", "MT namelist 1 has an invalid MTID number: 1.  User-defined materials are"}},
      {"RF: four groups", rf, "&MT EPSILON=2 &\n&MT EPSILON=2 &\n&MT EPSILON=2 &\n&MT EPSILON=2 &\n", 319, [] {},
       {"Error 319", "Too many MT namelists containing user-defined materials.  Please"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // One case expects warning 141 and another its absence, so no number may carry over from the
    // case before.
    Messages.WarningNumber = 0;
    WriteFile("box.QT", BoxWith(c.reg, c.groups));
    ASSERT_TRUE(testing::PrepareCell("box.QT"));
    // Cleared after PrepareCell, so the run sees zeros whatever that call left in them.
    RunState.TuningMode = RunState.RunAllStages = 0;
    RunMeshGenerator("box.QT");
    EXPECT_EQ(Messages.ErrorNumber, c.error);
    c.check();
    // An empty list asks nothing of the listing.
    EXPECT_TRUE(ContainsInOrder(ListingLines(), c.listing));
  }
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

TEST_F(MaterialInputTest, StatisticsAndArrayUsageOfThePillbox) {
  RunSettings.ARRAYUSAGE = 1;
  StageChain.CompleteMesh = &CompleteMesh;
  // With no solver linked in, the chain ends after the completion.
  StageChain.RunRfSolver = nullptr;
  ASSERT_EQ(Run(Fixture("pillbox_drive.QT")), 0);
  const auto lines = ListingLines();
  EXPECT_FALSE(Contains(lines, "Warning 151"));  // the drive point reaches the completion
  // The whole percentages are cut off, not rounded: 68/500 is 13.6 and is printed as 13, while
  // 71/1000 gives 7. The allocation lines keep one decimal: 67/500 = 13.4 and 5/160 = 3.1.
  EXPECT_TRUE(ContainsInOrder(lines, {"MXLOG  =     500", "NPOTOT =      71  NPOTOT/2*MXLOG =   7%",
                                               "MAXPPR =      68  MAXPPR/MXLOG   =  13%",
                                               "   mxlog allocated =     500, used =      67,   13.4%",
                                               "maxinput allocated =     160, used =       5,    3.1%"}));
  // This fixture does not set SAVETAPE36, so the boundary-point file is gone once the mesh is
  // complete.
  EXPECT_FALSE(std::filesystem::exists("TAPE36"));
}

TEST_F(MaterialInputTest, AFoundNodeAdjustmentFileEndsTheStage) {
  WriteFile("box.QT", BoxWith("KPROB=1, DX=0.5, MODT36=1", ""));
  // The file shares the input's base name and must exist before the run; together with MODT36=1 it
  // gives error 390.
  WriteFile("box.T36", "1 1 0.0 0.0\n");
  EXPECT_EQ(Run("box.QT"), 390);
  EXPECT_TRUE(Contains(ListingLines(), "Error 390"));
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// Sizes of the framed records (length, bytes, length) of a file.
std::vector<std::size_t> RecordSizes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::size_t> sizes;
  std::uint32_t n = 0;
  // Only the leading length is read; the seek then skips the data and the trailing length, so a
  // 96-byte record takes 104 bytes in the file. A file that cannot be opened gives an empty list.
  while (in.read(reinterpret_cast<char*>(&n), 4)) {
    sizes.push_back(n);
    in.seekg(n + 4, std::ios::cur);
  }
  return sizes;
}

// StandInCompletion takes no arguments, so the case's chosen error reaches it through this
// variable; 0 means none.
int standInError = 0;
// The completion, then the error a case chooses.
void StandInCompletion() {
  CompleteMesh();
  // An error from the real completion is kept, so the chosen one cannot hide it.
  if (Messages.ErrorNumber == 0) Messages.ErrorNumber = standInError;
}

TEST_F(MaterialInputTest, MaterialRecordsFollowTheCompletion) {
  struct Case {
    const char* name;
    std::string reg, groups;
    int completionError;
    std::vector<std::size_t> added;  // records after the completion's
    int warning;
  };
  // The case without MT groups must stay first, since the others are compared with its records. At
  // 32 bytes for each table, 96 means three material tables.
  const std::vector<Case> cases = {
      {"RF without MT", "KPROB=1, DX=0.5", "", 0, {}, 0},
      {"RF with MT", "KPROB=1, DX=0.5", "&MT EPSILON=2, MU=1 &\n", 0, {96}, 0},
      {"error 493 still appends", "KPROB=1, DX=0.5", "&MT EPSILON=2, MU=1 &\n", 493, {96}, 0},
      {"another error appends nothing", "KPROB=1, DX=0.5", "&MT EPSILON=2, MU=1 &\n", 490, {}, 0},
  };
  std::vector<std::size_t> plainRf;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    StageChain.CompleteMesh = &StandInCompletion;
    StageChain.RunRfSolver = nullptr;
    standInError = 0;
    WriteFile("box.QT", BoxWith(c.reg, c.groups));
    ASSERT_TRUE(testing::PrepareCell("box.QT"));
    RunState.TuningMode = RunState.RunAllStages = 0;
    // The completion's own records, for comparison.
    standInError = c.completionError;
    Messages.WarningNumber = 0;
    RunMeshGenerator("box.QT");
    if (c.completionError != 0) {
      EXPECT_EQ(Messages.ErrorNumber, c.completionError);
    }
    const std::string name = Trimmed(StageFileNames.SolutionFileName);
    // The unit is closed before the file is read back, so that buffered records are on disk.
    CloseUnit(35);
    const std::vector<std::size_t> sizes = RecordSizes(name);
    ASSERT_FALSE(sizes.empty()) << name << " error " << Messages.ErrorNumber;
    // The runs share one mesh: the records beyond those of the run without
    // MT groups are the material records (32 bytes per material table).
    if (std::string(c.name) == "RF without MT") plainRf = sizes;
    const std::size_t own = plainRf.size();
    // This must stop the test when records are missing, or the ranges below would run past the end
    // of sizes.
    ASSERT_GE(sizes.size(), own);
    EXPECT_EQ(std::vector<std::size_t>(sizes.begin(), sizes.begin() + static_cast<long>(own)), plainRf);
    EXPECT_EQ(std::vector<std::size_t>(sizes.begin() + static_cast<long>(own), sizes.end()), c.added);
    if (c.warning != 0) {
      EXPECT_EQ(Messages.WarningNumber, c.warning);
    }
  }
}

}  // namespace
}  // namespace qz
