// The tuning program's hooks on boundaries built by hand from drift-tube
// outlines: the segment ranges, their run-log lines, the segment file (read
// back by the post-processor's reader) and the sums of the frequency shifts.
#include <filesystem>
#include <numeric>

#include "common/problem/mesh_arrays.h"
#include "dtl/stage_hooks.h"
#include "post/post_data.h"
#include "tests/dtl/half_cell_support.h"

namespace qz {
namespace {

using testing::HasLines;

// Fixture for the hooks, which take their input from shared program state rather than from
// arguments. A test sets the cell, calls Build for the outline, then BuildBoundary to turn that
// outline into mesh arrays, and only then runs a hook. BuildBoundary reads the outline as Build
// left it, so changing the order would give it an old one.
class StageHooksTest : public testing::HalfCellTest {
 protected:
  void SetUp() override {
    HalfCellTest::SetUp();
    // The ranges and the failure flag are shared state that outlives a test, so they start from
    // their defaults each time.
    DtlSegmentRanges = DtlSegmentRangesData();
    DtlProblem.SegFileName = "DTL1.SEG";
    WorkingValues.W(34) = 1e-6;
    WorkingValues.W(35) = 1e-6;
  }

  // A boundary along the outline built, piece k (from outline point k to
  // k + 1) split into splits[k - 1] segments; by default one each.
  void BuildBoundary(std::vector<int> splits = {}) {
    const OutlinePointListData& o = OutlinePointList;
    const int pieces = o.Count - 1;
    // Missing entries become 1, and entries beyond the last piece are dropped. The vector is a
    // copy, so the caller's list keeps its length.
    splits.resize(static_cast<std::size_t>(pieces), 1);
    const int segments = std::accumulate(splits.begin(), splits.end(), 0);
    MeshPointArrays = MeshPointArraysData();
    // Each segment stores both of its end points, so there are two entries per segment, and a
    // point shared by neighbours is stored twice.
    MeshPointArrays.xx.Allocate(2 * segments);
    MeshPointArrays.yy.Allocate(2 * segments);
    BoundarySegmentList = BoundarySegmentListData();
    BoundarySegmentList.irowbound.Allocate(2 * segments);
    BoundarySegmentList.nbends.Allocate(2, segments);
    int s = 0;
    for (int k = 1; k <= pieces; ++k) {
      const double x0 = o.AbsoluteX(k), y0 = o.AbsoluteY(k), x1 = o.AbsoluteX(k + 1), y1 = o.AbsoluteY(k + 1);
      const int n = splits[static_cast<std::size_t>(k - 1)];
      for (int i = 0; i < n; ++i) {
        ++s;
        for (int end = 1; end <= 2; ++end) {
          // Fraction of the piece at this end of the segment. With n = 3 and i = 1 the ends lie at
          // 1/3 and 2/3. The last segment ends at exactly 1, the outline's next point.
          const double t = static_cast<double>(i + end - 1) / n;
          // Ends 1 and 2 of segment s take positions 2s - 1 and 2s, so segment 5 has 9 and 10.
          const int position = 2 * s - 2 + end;
          MeshPointArrays.xx(position) = x0 + t * (x1 - x0);
          MeshPointArrays.yy(position) = y0 + t * (y1 - y0);
          // The row table maps each position to itself, so a bend number leads directly to its own
          // coordinates.
          BoundarySegmentList.irowbound(position) = position;
          BoundarySegmentList.nbends(end, s) = position;
        }
      }
    }
    ProblemVariables.NSEG = segments;
  }

  // The ranges as first and last pairs in the order face, tank wall, stem, drift tube. The
  // expected lists in the tests follow this order, not the order along the boundary.
  std::vector<int> Ranges() const {
    const DtlSegmentRangesData& r = DtlSegmentRanges;
    return {r.FaceFirst,  r.FaceLast,      r.TankWallFirst, r.TankWallLast,
            r.StemFirst,  r.StemLast,      r.DriftTubeFirst, r.DriftTubeLast};
  }

  std::vector<std::string> SegLines() { return testing::ReadLines(dir.Path() / DtlProblem.SegFileName); }

  std::vector<int> ReadBack(int nseg) { return testing::ReadSegmentFileBack(DtlProblem.SegFileName, nseg); }
};

// With one segment per piece, segment numbers equal piece numbers. Segment 5 belongs to both the
// drift-tube range 4 to 5 and the face range 5 to 7, yet it is listed once in the file.
TEST_F(StageHooksTest, ExampleRangesLogAndSegmentFile) {
  SetCell({{kDtlStemCount, 2.0}, {kDtlStemDiameter, 1.6}});
  ASSERT_EQ(Build(), std::make_pair(0, 0));
  BuildBoundary();
  WriteDtlSegmentFile();
  EXPECT_EQ(Ranges(), (std::vector<int>{5, 7, 2, 2, 3, 3, 4, 5}));
  EXPECT_TRUE(HasLines(Log(), {" Segment numbers in QZO output:", " Drift-tube stem             3 to  3",
                               " All metal surfaces          2 to  8", " df/dr for tank wall         2",
                               " df/dz for d.t. diameter     4 to  5", " df/dz for d.t. face         5 to  7"}));
  // The stem diameter 1.6 appears as the radius 0.8, and the stem segment is the one written with
  // a minus sign.
  EXPECT_EQ(SegLines(), (std::vector<std::string>{"NumberOfHalfStems =    2", "StemRadius =    0.8000000",
                                                  "FieldSegments  ; Negative numbers are drift-tube stem segments",
                                                  "   2", "  -3", "   4   5   6   7   8", "EndData", "End"}));
  EXPECT_FALSE(DtlSegmentRanges.SegmentFileFailed);
  EXPECT_EQ(ReadBack(10), (std::vector<int>{2, -3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(ProblemVariables.NHSTEM, 2);
}

// Each case changes what fixes the ranges: the splits, the stem count, a stem ring or the length
// of the face. The file's text and the list read back are checked separately, so a line commented
// out with a semicolon must be present in the text but absent from the list.
TEST_F(StageHooksTest, SplitSegmentsNoStemsStemRingAndAOneSegmentFace) {
  struct Case {
    const char* name;
    std::map<int, double> cell;
    int stemRing;
    std::vector<int> splits;
    std::vector<int> ranges;
    std::vector<std::string> lines;
    std::vector<int> list;
  };
  // In the first case the pieces 1, 3, 2, 4 and 2 segments long put the tank wall at 2 to 4, the
  // stem at 5 to 6 and the drift tube at 7 to 12. Its last piece, 11 to 12, also opens the face,
  // which runs on through 5 and 3 more segments to 20. The positive numbers wrap after 15 on a
  // line. In the ring case the stem takes one segment more, which moves the later ranges up by
  // one.
  const Case cases[] = {
      {"segments split by line-region crossings",
       {{kDtlStemCount, 4.0}, {kDtlStemDiameter, 2.0}},
       0,
       {1, 3, 2, 4, 2, 5, 3, 6, 1, 1},
       {11, 20, 2, 4, 5, 6, 7, 12},
       {"NumberOfHalfStems =    4", "StemRadius =     1.000000",
        "FieldSegments  ; Negative numbers are drift-tube stem segments", "   2   3   4", "  -5  -6",
        "   7   8   9  10  11  12  13  14  15  16  17  18  19  20  21", "  22  23  24  25  26", "EndData", "End"},
       {2, 3, 4, -5, -6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26}},
      {"no stems: the stem lines commented",
       {{kDtlStemCount, 0.0}, {kDtlStemDiameter, 1.6}},
       0,
       {},
       {5, 7, 2, 2, 3, 3, 4, 5},
       {"; No stems in this problem. To include stems", "; uncomment the next two lines, enter a nonzero",
        "; stem count and radius, and uncomment the line", "; of negative segment numbers.",
        ";NumberOfHalfStems =    0", ";StemRadius =    0.8000000",
        "FieldSegments  ; Negative numbers are drift-tube stem segments", "   2", ";  -3", "   4   5   6   7   8",
        "EndData", "End"},
       {2, 4, 5, 6, 7, 8}},
      {"a stem-ring run: the stem runs down to the ring's foot",
       {{kDtlStemCount, 2.0}, {kDtlStemDiameter, 1.6}, {kDtlStemRingW, 1.0}, {kDtlStemRingH, 10.0}},
       1,
       {},
       {6, 8, 2, 2, 3, 4, 5, 6},
       {"NumberOfHalfStems =    2", "StemRadius =    0.8000000",
        "FieldSegments  ; Negative numbers are drift-tube stem segments", "   2", "  -3  -4", "   5   6   7   8   9",
        "EndData", "End"},
       {2, -3, -4, 5, 6, 7, 8, 9}},
      {"a face of one segment: no corner, no inner nose",
       {{kDtlStemCount, 1.0}, {kDtlCornerRadius, 0.0}, {kDtlInnerNoseRadius, 0.0}},
       0,
       {},
       {5, 5, 2, 2, 3, 3, 4, 4},
       {"NumberOfHalfStems =    1", "StemRadius =    0.5000000",
        "FieldSegments  ; Negative numbers are drift-tube stem segments", "   2", "  -3", "   4   5   6", "EndData",
        "End"},
       {2, -3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetCell(c.cell);
    // Set on every pass, so that the ring case's 1 does not carry over into the case after it.
    CellTuningState.StemRingRun = c.stemRing;
    ASSERT_EQ(Build(), std::make_pair(0, 0));
    BuildBoundary(c.splits);
    const int nseg = ProblemVariables.NSEG;
    WriteDtlSegmentFile();
    EXPECT_EQ(Ranges(), c.ranges);
    EXPECT_EQ(SegLines(), c.lines);
    EXPECT_EQ(ReadBack(nseg), c.list);
  }
  // The tank wall of three segments logs both ends.
  EXPECT_TRUE(HasLines(Log(), {" df/dr for tank wall         2 to  4"}));
}

// The hook sums over the ranges that WriteDtlSegmentFile has stored, so that call comes first. The
// drift-tube sum has its sign reversed: segments 4 and 5 give -(3 + 4) = -7. Segment 5 counts
// twice, with its radial value there and its axial value in the face sum 40 + 50 + 60 = 150.
TEST_F(StageHooksTest, FrequencyShiftSumsAndTuningRate) {
  ASSERT_EQ(Build(), std::make_pair(0, 0));
  BuildBoundary();
  WriteDtlSegmentFile();
  struct Case {
    const char* name;
    std::vector<int> list;
    int code;
    double tank, tube, face, rate;
  } cases[] = {
      {"vary the tank", {2, 4, 5, 6, 7, 8, -3}, 2, 1.0, -(3.0 + 4.0), 40.0 + 50.0 + 60.0, 1.0},
      {"vary the drift tube", {2, 4, 5, 6, 7, 8, -3}, 3, 1.0, -7.0, 150.0, -7.0},
      {"vary the gap", {2, 4, 5, 6, 7, 8, -3}, 4, 1.0, -7.0, 150.0, 150.0},
      {"vary the face angle", {2, 4, 5, 6, 7, 8, -3}, 5, 1.0, -7.0, 150.0, 0.0},
      {"no tuning", {2, 4, 5, 6, 7, 8, -3}, 1, 1.0, -7.0, 150.0, 0.0},
      // The face's last segment is not listed: its sum runs to the end.
      {"a range end missing", {2, 4, 5, 6, 8, -3}, 4, 1.0, -7.0, 40.0 + 50.0 + 70.0, 160.0},
  };
  // The ranges stay the same for all cases; only the segment list and the start code change.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.list.size());
    ProblemVariables.NPEG = n;
    // Sized for each case, because the last list has six entries and the others seven.
    FieldSegmentList.isegment.Allocate(n);
    SegmentResults.requ.Allocate(n);
    SegmentResults.zequ.Allocate(n);
    for (int j = 1; j <= n; ++j) {
      const int s = c.list[static_cast<std::size_t>(j - 1)];
      // The stem entry -3 gets -4 and -40. In the last case the face sum passes segment 8 and
      // reaches this entry, but the expected 160 shows that it adds nothing.
      FieldSegmentList.isegment(j) = s;
      SegmentResults.requ(j) = s - 1.0;          // segment 2: 1, 4: 3, 5: 4
      SegmentResults.zequ(j) = 10.0 * (s - 1);   // 5: 40, 6: 50, 7: 60, 8: 70
    }
    // The start code picks the sum that becomes the tuning rate: 2 the tank, 3 the drift tube, 4
    // the face. Codes 1 and 5 give 0.
    DtlCellTable.WorkingCopy(1, kDtlStart) = c.code;
    // A value no case expects, so a rate of 0 proves that the hook wrote it and did not merely
    // leave it alone.
    CellTuningState.TuningRate = 99.0;
    SumDtlFrequencyShifts();
    EXPECT_DOUBLE_EQ(DtlSegmentRanges.TankSum, c.tank);
    EXPECT_DOUBLE_EQ(DtlSegmentRanges.DriftTubeSum, c.tube);
    EXPECT_DOUBLE_EQ(DtlSegmentRanges.FaceSum, c.face);
    EXPECT_DOUBLE_EQ(CellTuningState.TuningRate, c.rate);
  }
  // The log is checked after all cases; the 160 line can come only from the last one.
  EXPECT_TRUE(HasLines(Log(), {" df/dr =   1.0000000 for segments  2 to  2.", " df/dr =  -7.0000000 for segments  4 to  5.",
                               " df/dz = 160.0000000 for segments  5 to  7."}));
}

TEST_F(StageHooksTest, ASegmentFileThatCannotBeWrittenIsKeptAndReported) {
  ASSERT_EQ(Build(), std::make_pair(0, 0));
  BuildBoundary();
  // An old file that may not be replaced.
  testing::WriteText(dir.Path() / "DTL1.SEG", "stale\n");
  // This replaces all permission bits with read-only for the owner, so the hook cannot open the
  // file for writing while the test can still read it.
  std::filesystem::permissions(dir.Path() / "DTL1.SEG", std::filesystem::perms::owner_read);
  WriteDtlSegmentFile();
  EXPECT_TRUE(DtlSegmentRanges.SegmentFileFailed);
  // The user's file stays as it was.
  EXPECT_EQ(testing::ReadText(dir.Path() / "DTL1.SEG"), "stale\n");
  // Exactly one message box is expected, and the fatal check keeps the next line from indexing an
  // empty list.
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_TRUE(script->shown[0].text.starts_with("The segment file DTL1.SEG could not be written: "));
  EXPECT_NE(Log().find("This cell fails."), std::string::npos);

  // A later run that can write it clears the flag.
  std::filesystem::permissions(dir.Path() / "DTL1.SEG", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  // The boundary is still in place, so the second call differs from the first only in the file's
  // permissions.
  WriteDtlSegmentFile();
  EXPECT_FALSE(DtlSegmentRanges.SegmentFileFailed);
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "DTL1.SEG"));
}

TEST_F(StageHooksTest, RegisteredAsTheStagesHooks) {
  // Cleared first, so that the checks below can pass only if the registration itself sets both
  // pointers.
  WriteSegmentFile = nullptr;
  SumFrequencyShifts = nullptr;
  RegisterDtlStageHooks();
  EXPECT_EQ(WriteSegmentFile, &WriteDtlSegmentFile);
  EXPECT_EQ(SumFrequencyShifts, &SumDtlFrequencyShifts);
  // The pointers outlive this test, so they are cleared again to keep later tests from running
  // with these hooks installed.
  WriteSegmentFile = nullptr;
  SumFrequencyShifts = nullptr;
}

}  // namespace
}  // namespace qz
