// The post-processor stage on the code-built pillbox: the listing header,
// the segment file or its absence, the tail (solution records, the hook)
// and how errors end the stage.
#include <filesystem>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/material_tables.h"
#include "common/run_state.h"
#include "common/settings.h"
#include "common/stage_files.h"
#include "common/tuning_interface.h"
#include "common/units.h"
#include "post/post_stage.h"
#include "tests/post/segment_power_support.h"
#include "tests/post/transit_test_support.h"

namespace qz {
namespace {

int hookCalls = 0;
int errorAtHook = -1;
void CountingHook() {
  ++hookCalls;
  errorAtHook = Messages.ErrorNumber;
}

class PostStageTest : public testing::TransitTest {
 protected:
  void SetUp() override {
    TransitTest::SetUp();
    CloseUnit(kListingUnit);
    testing::SetPillboxSegments();
    ProblemVariablesData& v = ProblemVariables;
    v.NSEG = 4;
    v.CLIGHT = 2.99792458e10;
    v.EPS0 = 1.0 / (v.FMU0 * 2.99792458e8 * 2.99792458e8);
    v.ERG = testing::PillboxEnergy(10.0, 8.0) * v.CLIGHT * v.CLIGHT * 4e-9 / 1e8;
    v.INFODATA = 0;
    v.NPINP = 1;  // the drive point
    MeshPointArrays.irlax(1) = testing::PillboxPoint(5, 15);
    // The materials as the solver leaves them.
    MaterialTables.Allocated = true;
    MaterialTables.epsmt.Allocate(2, {1.0, 0.0});
    MaterialTables.fmumt.Allocate(2, {1.0, 0.0});
    StageFileNamesData& f = StageFileNames;
    f.InputFilePath = (dir.Path() / "cav.QT").string();
    f.SolutionFileName = (dir.Path() / "cav.T35").string();
    f.SolutionFilePath = f.SolutionFileName;
    f.SolutionFileShortName = "cav.T35";
    f.SolutionFileDirectory = dir.Path().string();
    ASSERT_TRUE(OpenBinaryUnit(kSolutionUnit, f.SolutionFileName, UnitMode::Write));
    hookCalls = 0;
    errorAtHook = -1;
    SumFrequencyShifts = &CountingHook;
  }
  void TearDown() override {
    SumFrequencyShifts = nullptr;
    TransitTest::TearDown();
  }
  std::vector<std::string> Listing() {
    CloseUnit(kListingUnit);
    return testing::ReadLines(dir.Path() / "cav.QZO");
  }
  std::uintmax_t SolutionSize() {
    CloseUnit(kSolutionUnit);
    return std::filesystem::file_size(dir.Path() / "cav.T35");
  }
};

TEST_F(PostStageTest, WithoutSegmentFileRunsTheDefaultList) {
  RunPostProcessor();
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(RunState.SolutionRecordsPending, 0);
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(ProblemVariables.LAST35, 4);
  EXPECT_GT(SolutionSize(), 0u);
  EXPECT_GT(ProblemVariables.POWER, 0.0);
  const auto l = Listing();
  ASSERT_GE(l.size(), 3u);
  EXPECT_TRUE(Has(l, "Program QZO  7.17  released 1-13-2006"));
  const int program = IndexOf(l, "Program QZO  7.17  released 1-13-2006");
  EXPECT_EQ(l[static_cast<std::size_t>(program) + 1], "");
  EXPECT_TRUE(Has(l, "Solution file " + StageFileNames.SolutionFileName + "."));
  EXPECT_FALSE(Has(l, "More input from file"));
  EXPECT_TRUE(Has(l, "No QZ.INI file found."));
  EXPECT_TRUE(Has(l, "Quazel output summary for problem description:"));
  EXPECT_TRUE(Has(l, "Wall segments:"));
}

TEST_F(PostStageTest, SegmentFileIsReadAndListed) {
  testing::WriteFile(dir.Path() / "cav.SEG", "E0 = 1000000\nParticleVelocity = 0.5\nFieldSegments\n 1 2 3\nEndData\nEnd\n");
  RunPostProcessor();
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(ProblemVariables.NPEG, 3);
  EXPECT_EQ(hookCalls, 1);
  const auto l = Listing();
  EXPECT_TRUE(Has(l, "More input from file " + (dir.Path() / "cav.SEG").string() + "."));
  EXPECT_NEAR(PostResultValues.CavityQ, 22781.29, 0.01 * 22781.29);
}

// A segment-file error ends the stage at once: no records, no hook; the
// chain's driver appends the records.
TEST_F(PostStageTest, SegmentFileErrorEndsTheStage) {
  testing::WriteFile(dir.Path() / "cav.SEG", "NoSuchKeyword = 3\nEnd\n");
  RunPostProcessor();
  EXPECT_GT(Messages.ErrorNumber, 600);
  EXPECT_EQ(RunState.SolutionRecordsPending, 1);
  EXPECT_EQ(hookCalls, 0);
  EXPECT_EQ(SolutionSize(), 0u);
}

// A failed material check does not end the stage: the results stop after
// the normalisation, the records are appended and the hook runs last with
// the error kept.
TEST_F(PostStageTest, MaterialErrorKeepsTheTail) {
  MaterialTables.epsmt(2) = {2.0, 0.1};  // region 2 holds material 2
  RunPostProcessor();
  EXPECT_EQ(Messages.ErrorNumber, 226);
  EXPECT_EQ(errorAtHook, 226);
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(RunState.SolutionRecordsPending, 0);
  EXPECT_GT(SolutionSize(), 0u);
  const auto l = Listing();
  EXPECT_FALSE(Has(l, "Quazel output summary"));
}

// The memory line switches from K to M above one million bytes.
TEST_F(PostStageTest, MemoryLine) {
  testing::WriteFile(dir.Path() / "cav.SEG", "NoSuchKeyword = 3\nEnd\n");
  const struct {
    int itot;
    const char* text;
  } cases[] = {{27777, "Memory used for cav.T35 arrays:     999.972 K"},
               {27778, "Memory used for cav.T35 arrays:       1.000 M"}};
  for (const auto& c : cases) {
    ProblemVariables.ITOT = c.itot;
    RunPostProcessor();
    const auto l = Listing();
    EXPECT_TRUE(Has(l, c.text)) << c.itot;
  }
}

}  // namespace
}  // namespace qz
