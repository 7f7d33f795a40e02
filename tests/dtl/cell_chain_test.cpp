// The example cell's mesh-generator input run through the stages built so
// far, with the tuning program's hooks: the mesh generator reads the file the
// writer made, and its mesh completion calls the segment-file hook on the
// real boundary.
#include <filesystem>

#include "common/run/errors.h"
#include "common/run/run_log.h"
#include "dtl/mesh_input_writer.h"
#include "dtl/stage_hooks.h"
#include "mesh/completion/mesh_completion.h"
#include "mesh/stage_chain.h"
#include "tests/dtl/half_cell_support.h"
#include "tests/tools/stage_chain_driver.h"

namespace qz {
namespace {

class CellChainTest : public testing::HalfCellTest {
 protected:
  void TearDown() override {
    WriteSegmentFile = nullptr;
    SumFrequencyShifts = nullptr;
    StageChain = StageChainData();
    HalfCellTest::TearDown();
  }
};

TEST_F(CellChainTest, ExampleCellMeshesAndItsSegmentFileNamesTheOutlineParts) {
  DtlProblem.MeshInputName = "DTL1.QT";
  DtlProblem.SegFileName = "DTL1.SEG";
  DtlCellTable.TitleCount = 1;
  CellTuningState.VaryName = "gap";
  CellTuningState.VaryValue = CellTuningState.CellGap;
  DtlCellTable.WorkingCopy(1, kDtlStemCount) = 2.0;
  ASSERT_EQ(Build(), std::make_pair(0, 0));
  ASSERT_TRUE(WriteMeshInputFile());
  RegisterDtlStageHooks();
  StageChain.CompleteMesh = CompleteMesh;
  testing::StartTuningProgram();
  const int error = testing::RunCell("DTL1.QT");
  CloseStageFiles();
  EXPECT_EQ(error, 0) << testing::ReadText(dir.Path() / "OUTTRE.TXT");

  // Every part found, in the order of the outline.
  const DtlSegmentRangesData& r = DtlSegmentRanges;
  ASSERT_TRUE(std::filesystem::exists(dir.Path() / "DTL1.SEG"));
  EXPECT_FALSE(r.SegmentFileFailed);
  EXPECT_GE(r.TankWallFirst, 1);
  EXPECT_GE(r.TankWallLast, r.TankWallFirst);
  EXPECT_EQ(r.StemFirst, r.TankWallLast + 1);
  EXPECT_GE(r.StemLast, r.StemFirst);
  EXPECT_EQ(r.DriftTubeFirst, r.StemLast + 1);
  EXPECT_GT(r.DriftTubeLast, r.DriftTubeFirst);  // the cylinder and the corner arc
  EXPECT_EQ(r.FaceFirst, r.DriftTubeLast);  // the corner arc, one segment, belongs to both
  EXPECT_GT(r.FaceLast, r.FaceFirst);

  // The post-processor's reader takes the file as written.
  const int nseg = ProblemVariables.NSEG;
  const std::vector<int> list = testing::ReadSegmentFileBack("DTL1.SEG", nseg);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front(), r.TankWallFirst);
  EXPECT_EQ(list[static_cast<std::size_t>(r.StemFirst - r.TankWallFirst)], -r.StemFirst);
  EXPECT_LE(list.back(), nseg);
  EXPECT_TRUE(testing::HasLines(Log(), {" Segment numbers in QZO output:"}));
}

}  // namespace
}  // namespace qz
