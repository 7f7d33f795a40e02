// A drift-tube cell set up directly in the working table, as the tuning loop
// leaves it before a run: the example cell of 352.2 MHz, its gap and cell
// length from BETA and G_OVER_BETA_LAMBDA, and the outline, mesh lines and
// files built from it.
#pragma once

#include <cmath>
#include <map>

#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/settings.h"
#include "common/files/units.h"
#include "dtl/half_cell_outline.h"
#include "dtl/mesh_line_regions.h"
#include "post/post_data.h"
#include "post/segment_file.h"
#include "tests/dtl/dtl_test_support.h"
#include "tests/post/segment_test_support.h"

namespace qz::testing {

// The example cell's columns.
inline const std::map<int, double> kExampleCell = {
    {kDtlFrequency, 352.2},      {kDtlBeta, 0.08},         {kDtlDiameter, 52.0},  {kDtlDriftTubeDiameter, 9.0},
    {kDtlBoreRadius, 1.0},       {kDtlCornerRadius, 0.5},  {kDtlInnerNoseRadius, 0.2},
    {kDtlOuterNoseRadius, 0.2},  {kDtlFlatLength, 0.0},    {kDtlFaceAngle, 0.0},  {kDtlMeshSize, 0.1},
    {kDtlIncrement, 2.0},        {kDtlYIncrement, 0.0},    {kDtlStart, 4.0},      {kDtlGOverBetaLambda, 0.21},
};

// The segment file read by the post-processor's reader for a mesh of nseg
// segments: no error and no warning; the field-segment list as read.
inline std::vector<int> ReadSegmentFileBack(const std::string& name, int nseg) {
  FreshPostRun(nseg);
  RunSettings.INCLUDEDIRICHLETSEGS = 1;
  EXPECT_TRUE(OpenTextUnit(kStageInputUnit, name, UnitMode::Read));
  ReadPostInput();
  CloseUnit(kStageInputUnit);
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(Messages.WarningNumber, 0);
  std::vector<int> list;
  for (int j = 1; j <= ProblemVariables.NPEG; ++j) list.push_back(FieldSegmentList.isegment(j));
  return list;
}

class HalfCellTest : public DtlTest {
 protected:
  void SetUp() override {
    DtlTest::SetUp();
    OutlinePointList = OutlinePointListData();
    HalfCellDimensions = HalfCellDimensionsData();
    OutlineReferencePoints = OutlineReferencePointsData();
    DtlMeshLines = DtlMeshLinesData();
    ProblemVariables.PI = 4.0 * std::atan(1.0);
    ProblemVariables.CLIGHT = 2.99792458e10;
    ResetProblemConstants();
    ControlFile.RunLogPath = (dir.Path() / "cell.LOG").string();
    ASSERT_TRUE(OpenTextUnit(kRunLogUnit, ControlFile.RunLogPath, UnitMode::Write));
    SetCell();
  }

  // The example cell with the changes; cell length beta lambda, gap
  // G_OVER_BETA_LAMBDA x beta lambda (unless the changes give GAP_LENGTH).
  void SetCell(const std::map<int, double>& changes = {}) {
    CellTuningState.ProblemIndex = 1;
    CellTuningState.ProblemCount = 1;
    CellTuningState.RunNumber = 1;
    CellTuningState.StemRingRun = 0;
    auto& row = DtlCellTable.WorkingCopy;
    for (int c = 1; c <= kDtlColumns; ++c) row(1, c) = IsUnset(DtlColumn(c).initial) ? 0.0 : DtlColumn(c).initial;
    for (const auto& [c, v] : kExampleCell) row(1, c) = v;
    for (const auto& [c, v] : changes) row(1, c) = v;
    const double betaLambda = row(1, kDtlBeta) * ProblemVariables.CLIGHT / (row(1, kDtlFrequency) * 1e6);
    CellTuningState.BetaLambda = betaLambda;
    row(1, kDtlLength) = betaLambda;
    CellTuningState.CellGap =
        changes.contains(kDtlGapLength) ? row(1, kDtlGapLength) : row(1, kDtlGOverBetaLambda) * betaLambda;
    ProblemVariables.FREQ = row(1, kDtlFrequency);
  }

  // Outline and mesh lines; the geometry-error flags of the two.
  std::pair<int, int> Build() {
    int outline = -1, lines = -1;
    BuildHalfCellOutline(outline);
    if (outline == 0) SetMeshLineRegions(lines);
    return {outline, lines};
  }

  static std::string Text(double value) { return FormatReal(value); }

  // The run log so far.
  std::string Log() {
    FlushUnit(kRunLogUnit);
    return RunLog();
  }
};

}  // namespace qz::testing
