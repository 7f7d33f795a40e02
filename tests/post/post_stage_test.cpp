// The post-processor stage on the code-built pillbox: the listing header,
// the segment file or its absence, the tail (solution records, the hook)
// and how errors end the stage.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/run/allocation.h"
#include "common/run/errors.h"
#include "common/problem/material_tables.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"
#include "common/text/text.h"
#include "common/control/tuning_interface.h"
#include "common/files/units.h"
#include "mesh/completion/mesh_completion.h"
#include "mesh/stage_chain.h"
#include "post/post_results.h"
#include "post/post_stage.h"
#include "post/power_table.h"
#include "tests/mesh/stage_driver_support.h"
#include "tests/post/segment_power_support.h"
#include "tests/post/transit_test_support.h"
#include "tests/solver/rf_pillbox.h"

namespace qz {
namespace {

int hookCalls = 0;
int errorAtHook = -1;
int pendingAtHook = -1;
void CountingHook() {
  ++hookCalls;
  errorAtHook = Messages.ErrorNumber;
  pendingAtHook = RunState.SolutionRecordsPending;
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
    pendingAtHook = -1;
    SumFrequencyShifts = &CountingHook;
  }
  void TearDown() override {
    SumFrequencyShifts = nullptr;
    AllocationCheck = nullptr;
    RunSettings = RunSettingsData();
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
  // The default list: the end wall on column 1 and the axis left out, the
  // end-wall run on the last column removed.
  ASSERT_EQ(ProblemVariables.NPEG, 1);
  EXPECT_EQ(FieldSegmentList.isegment(1), 2);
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
  // Every run starts from fresh results, whatever an earlier run left.
  PostResultValuesData& pr = PostResultValues;
  pr.CavityQ = pr.ShuntImpedance = pr.ShuntImpedanceTT = 5.0;
  pr.OuterWallFirst = 4;
  pr.OuterWallLast = 7;
  StemFrequencyShift = 0.25;
  StemPostResults.Power(1) = StemPostResults.Shift(1) = 3.0;
  RunPostProcessor();
  EXPECT_EQ(pr.CavityQ, 0.0);
  EXPECT_EQ(pr.ShuntImpedance, 0.0);
  EXPECT_EQ(pr.ShuntImpedanceTT, 0.0);
  EXPECT_EQ(pr.OuterWallFirst, 1);
  EXPECT_EQ(pr.OuterWallLast, 0);
  EXPECT_EQ(StemFrequencyShift, 0.0);
  EXPECT_EQ(StemPostResults.Power(1), 0.0);
  EXPECT_EQ(StemPostResults.Shift(1), 0.0);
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

// A bad entry of the segment list (621): the results stop after the
// normalisation, the records are appended and the hook runs last, the error
// kept.
TEST_F(PostStageTest, BadSegmentEntryKeepsTheTail) {
  testing::WriteFile(dir.Path() / "cav.SEG", "FieldSegments\n 2 -99\nEndData\nEnd\n");
  RunPostProcessor();
  EXPECT_EQ(Messages.ErrorNumber, 621);
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(errorAtHook, 621);
  EXPECT_EQ(pendingAtHook, 0);
  EXPECT_EQ(ProblemVariables.LAST35, 4);
  EXPECT_GT(SolutionSize(), 0u);
  const auto l = Listing();
  EXPECT_TRUE(Has(l, "The FieldSegments list specifies an invalid segment number at segment-array"));
  EXPECT_FALSE(Has(l, "Total cavity stored energy"));
  EXPECT_FALSE(Has(l, "Quazel output summary"));
  EXPECT_FALSE(Has(l, "Wall segments:"));
}

// A static problem: no solution records, yet the tail runs; the ion-linac
// file stays off for the rest of the run, so a later RF problem writes none.
TEST_F(PostStageTest, StaticProblem) {
  RunSettings.VOLTRINDATA = 1;
  ProblemVariables.KPROB = 0;
  RunPostProcessor();
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(RunState.SolutionRecordsPending, 0);
  EXPECT_EQ(pendingAtHook, 0);
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(SolutionSize(), 0u);
  EXPECT_EQ(RunSettings.VOLTRINDATA, 0);
  const auto l = Listing();
  EXPECT_TRUE(Has(l, "Fields on segment 1."));
  EXPECT_FALSE(Has(l, "Quazel output summary"));

  ASSERT_TRUE(OpenBinaryUnit(kSolutionUnit, StageFileNames.SolutionFileName, UnitMode::Write));
  ProblemVariables.KPROB = 1;
  RunPostProcessor();
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_TRUE(Has(Listing(), "Quazel output summary"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "cav.VTI"));
}

// Warning 205: the settings file was found but not read. The listing always
// tells; the box only when access was denied and the warning is shown.
TEST_F(PostStageTest, SettingsFileNotRead) {
  const struct {
    int status, flag;
    bool box;
  } cases[] = {{EACCES, 1, true}, {EPERM, 1, true}, {EIO, 1, false}, {EACCES, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status * 10 + c.flag);
    script->shown.clear();
    Messages.WarningNumber = 0;
    Messages.WarningShowFlags(205) = c.flag;
    RunSettings.SettingsFileFullPath = "/etc/qz/QZ.INI";
    RunSettings.SettingsFileStamp = "Mon Jan 05 10:00:00 2026";
    RunSettings.SettingsOpenStatus = c.status;
    ASSERT_TRUE(OpenBinaryUnit(kSolutionUnit, StageFileNames.SolutionFileName, UnitMode::Write));
    RunPostProcessor();
    EXPECT_EQ(Messages.ErrorNumber, 0);
    EXPECT_EQ(Messages.WarningNumber, 205);
    const auto l = Listing();
    const int at = IndexOf(l, "QZ.INI file: /etc/qz/QZ.INI Mon Jan 05 10:00:00 2026");
    ASSERT_GE(at, 0);
    ASSERT_GT(l.size(), static_cast<std::size_t>(at) + 4);
    EXPECT_EQ(l[static_cast<std::size_t>(at) + 1], "");
    EXPECT_EQ(l[static_cast<std::size_t>(at) + 2], "Warning 205");
    EXPECT_EQ(l[static_cast<std::size_t>(at) + 3],
              "DTLoscen failed to read above QZ.INI file.  It may in use by another program.");
    EXPECT_EQ(l[static_cast<std::size_t>(at) + 4].rfind("Memory used for ", 0), 0u);
    int boxes = 0;
    for (const auto& d : script->shown) {
      if (d.title != "Warning 205") continue;
      ++boxes;
      EXPECT_EQ(d.text, "DTLoscen failed to read the QZ.INI file.  It may in use by another program.  File " +
                            (dir.Path() / "cav.QZO").string() +
                            " has the complete path to the QZ.INI file the code attempted to read.");
    }
    EXPECT_EQ(boxes, c.box ? 1 : 0);
    // A later run lists the warning again, without a second box.
    script->shown.clear();
    ASSERT_TRUE(OpenBinaryUnit(kSolutionUnit, StageFileNames.SolutionFileName, UnitMode::Write));
    RunPostProcessor();
    EXPECT_TRUE(Has(Listing(), "DTLoscen failed to read above QZ.INI file.  It may in use by another program."));
    EXPECT_TRUE(script->shown.empty());
  }
}

// The generator's setup parameters, the unset ones left out.
TEST_F(PostStageTest, SetupParameterLines) {
  ProblemVariables.INFODATA = 3;
  SetupParameters.tpname.Allocate(3, std::string(kSetupParameterNameLength, ' '));
  SetupParameters.tpvalue.Allocate(3, -1e99);
  SetupParameters.tpname(1) = "GAP";
  SetupParameters.tpvalue(1) = 2.5;
  SetupParameters.tpname(2) = "UNSET";
  SetupParameters.tpname(3) = "FACEANGLE";
  SetupParameters.tpvalue(3) = 0.125;
  RunPostProcessor();
  const auto l = Listing();
  const int at = IndexOf(l, "This problem originated with the program DTLoscen,");
  ASSERT_GE(at, 1);
  ASSERT_GT(l.size(), static_cast<std::size_t>(at) + 5);
  const std::vector<std::string> expected = {"",
                                             "This problem originated with the program DTLoscen,",
                                             "which used the following setup parameters.",
                                             "",
                                             "GAP" + std::string(17, ' ') + "  2.5",
                                             "FACEANGLE" + std::string(11, ' ') + "  0.125"};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(l[static_cast<std::size_t>(at) - 1 + i], expected[i]);
  EXPECT_FALSE(Has(l, "UNSET"));
}

// The material tables cannot be allocated: the header is still written and
// the stage ends there, segment file or not; the chain appends the records.
TEST_F(PostStageTest, MaterialTableAllocationEndsTheStage) {
  for (bool segmentFile : {false, true}) {
    SCOPED_TRACE(segmentFile);
    if (segmentFile) testing::WriteFile(dir.Path() / "cav.SEG", "FieldSegments\n 1 2 3\nEndData\nEnd\n");
    RunState.TuningMode = 1;
    MaterialTables = MaterialTablesData();
    AllocationCheck = [](int number) { return number != 291; };
    ASSERT_TRUE(OpenBinaryUnit(kSolutionUnit, StageFileNames.SolutionFileName, UnitMode::Write));
    RunPostProcessor();
    AllocationCheck = nullptr;
    EXPECT_EQ(Messages.ErrorNumber, 291);
    EXPECT_EQ(RunState.SolutionRecordsPending, 1);
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(SolutionSize(), 0u);
    const auto l = Listing();
    EXPECT_TRUE(Has(l, "Memory used for cav.T35 arrays:"));
    EXPECT_FALSE(Has(l, "Segment numbers for field calculations"));
    EXPECT_FALSE(Has(l, "Power and fields on"));
  }
}

// A listing that cannot be created: error 639 with the path and the reason;
// the stage ends.
TEST_F(PostStageTest, ListingThatCannotBeCreatedIs639) {
  StageFileNames.InputFilePath = (dir.Path() / "missing" / "cav.QT").string();
  RunPostProcessor();
  EXPECT_EQ(Messages.ErrorNumber, 639);
  EXPECT_EQ(ErrorCatalogue(639), "The post-processor listing could not be created or written.");
  EXPECT_EQ(hookCalls, 0);
  EXPECT_EQ(RunState.SolutionRecordsPending, 1);
  ASSERT_FALSE(script->shown.empty());
  const auto& box = script->shown.back();
  EXPECT_EQ(box.title, "Error 639");
  EXPECT_NE(box.text.find((dir.Path() / "missing" / "cav.QZO").string()), std::string::npos) << box.text;
  EXPECT_NE(box.text.find(std::strerror(ENOENT)), std::string::npos) << box.text;
  // The listing lies beside the input.
  std::filesystem::create_directory(dir.Path() / "missing");
  ASSERT_TRUE(OpenBinaryUnit(kSolutionUnit, StageFileNames.SolutionFileName, UnitMode::Write));
  RunPostProcessor();
  EXPECT_EQ(Messages.ErrorNumber, 0);
  CloseUnit(kListingUnit);
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "missing" / "cav.QZO"));
}

// Records of the solution file that have the length of a header record: one
// for the mesh and one per solution block.
int HeaderRecords(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  int headers = 0;
  std::uint32_t size = 0;
  while (in.read(reinterpret_cast<char*>(&size), 4)) {
    if (size == 4730) ++headers;
    in.seekg(size + 4, std::ios::cur);
  }
  return headers;
}

class PostChainTest : public testing::StageDriverTest {};

// The whole chain with a segment file that cannot be read: the stage ends
// at the file and the chain appends the one solution block itself.
TEST_F(PostChainTest, SegmentFileErrorLeavesOneSolutionBlock) {
  testing::ResetSolverData();
  StageChain.CompleteMesh = &CompleteMesh;
  std::filesystem::copy_file(testing::PostDataFile("pillbox.QT"), "pillbox.QT",
                             std::filesystem::copy_options::overwrite_existing);
  WriteFile("pillbox.SEG", "FieldSegments\n 1 2 3\nNoSuchKeyword = 3\nEnd\n");
  const int error = testing::RunCell("pillbox.QT", 1147.4253, 1147.4253);
  EXPECT_GT(error, 600);
  EXPECT_LT(error, 639);
  ASSERT_TRUE(std::filesystem::exists("pillbox.QZO"));
  EXPECT_EQ(HeaderRecords(Trimmed(StageFileNames.SolutionFilePath)), 2);
}

}  // namespace
}  // namespace qz
