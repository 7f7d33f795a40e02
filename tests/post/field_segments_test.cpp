// The field segment list on the boundary of a hand-built pillbox mesh:
// the default list, the given list's order, the pruning of fixed-value
// segments and the bad entries.
#include <string>
#include <utility>
#include <vector>

#include "post/field_segments.h"
#include "tests/post/segment_test_support.h"

namespace qz {
namespace {

using testing::PostTest;

// A logical mesh of KMAX 5 by LMAX 4 whose boundary has four segments:
// 1 up column 1 from the axis, 2 along the top row, 3 down column KMAX to
// the axis, 4 back along the axis. Only the end points of each segment are
// boundary positions (2s - 1 and 2s).
class FieldSegmentsTest : public PostTest {
 protected:
  static constexpr int kKmax = 5;
  static constexpr int kLmax = 4;
  static constexpr int kImax = kKmax + 2;

  static int Point(int k, int l) { return l * kImax + k + 1; }

  void BuildPillbox(int nseg = 4) {
    testing::FreshPostRun(nseg);
    ProblemVariablesData& v = ProblemVariables;
    v.KPROB = 1;
    v.ICYLIN = 1;
    v.KMAX = kKmax;
    v.LMAX = kLmax;
    v.IMAX = kImax;
    v.ITOT = kImax * (kLmax + 2);
    MeshPointArrays.kscat.Allocate(v.ITOT, 0);
    MeshPointArrays.irlax.Allocate(v.ITOT, 0);
    v.NPINP = 10;
    MeshPointArrays.irlax(v.NPINP) = Point(3, 2);  // the drive point
    BoundarySegmentList.nbends.Allocate(2, nseg, 0);
    BoundarySegmentList.irowbound.Allocate(2 * nseg, 0);
    v.NPBOUND = 2 * nseg;
    if (nseg < 4) return;
    SetEnds(1, {1, 1}, {1, kLmax});
    SetEnds(2, {1, kLmax}, {kKmax, kLmax});
    SetEnds(3, {kKmax, kLmax}, {kKmax, 1});
    SetEnds(4, {kKmax, 1}, {1, 1});
  }

  void SetEnds(int s, std::pair<int, int> first, std::pair<int, int> last) {
    BoundarySegmentList.nbends(1, s) = 2 * s - 1;
    BoundarySegmentList.nbends(2, s) = 2 * s;
    BoundarySegmentList.irowbound(2 * s - 1) = Point(first.first, first.second);
    BoundarySegmentList.irowbound(2 * s) = Point(last.first, last.second);
  }

  static std::vector<int> List() {
    std::vector<int> list;
    for (int i = 1; i <= ProblemVariables.NPEG; ++i) list.push_back(FieldSegmentList.isegment(i));
    return list;
  }

  // The given entries as a FIELDSEGMENTS table would leave them.
  static void Give(const std::vector<int>& entries) {
    ProblemVariables.NPEG = 0;
    for (int e : entries) FieldSegmentList.isegment(++ProblemVariables.NPEG) = e;
  }
};

TEST_F(FieldSegmentsTest, DefaultListOfAnRfCavityLeavesOutAxisAndEndWalls) {
  BuildPillbox();
  ASSERT_EQ(ProblemVariables.NPEG, -1);
  SetupFieldSegments();
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(List(), (std::vector<int>{2}));  // -3 appended, then removed as the end wall at the axis
  EXPECT_EQ(FieldSegmentList.MaxListedSegment, 2);

  BuildPillbox();
  ProblemVariables.NCELL = 3;
  SetupFieldSegments();
  EXPECT_EQ(List(), (std::vector<int>{2}));

  // A segment the mesh gave no end points stays a wall entry.
  BuildPillbox(5);
  SetupFieldSegments();
  EXPECT_EQ(List(), (std::vector<int>{2, 5}));

  // An x-y or static problem lists every segment.
  BuildPillbox();
  ProblemVariables.ICYLIN = 0;
  SetupFieldSegments();
  EXPECT_EQ(List(), (std::vector<int>{1, 2, 3, 4}));

  BuildPillbox(0);
  SetupFieldSegments();
  EXPECT_EQ(ProblemVariables.NPEG, 0);
  EXPECT_EQ(FieldSegmentList.MaxListedSegment, 0);
}

TEST_F(FieldSegmentsTest, EndWallRunsAreRemovedWhole) {
  // Column KMAX in two segments from the top down to the axis, after a top
  // segment: the run starts at the axis end and goes up the list.
  BuildPillbox(5);
  SetEnds(3, {kKmax, kLmax}, {kKmax, 2});
  SetEnds(4, {kKmax, 2}, {kKmax, 1});
  SetEnds(5, {kKmax, 1}, {1, 1});
  SetupFieldSegments();
  EXPECT_EQ(List(), (std::vector<int>{2}));

  // A run whose first entry starts at the axis goes on through the later entries.
  BuildPillbox();
  Give({3, 4, 2});
  SetEnds(3, {kKmax, 1}, {kKmax, 2});
  SetEnds(4, {kKmax, 2}, {kKmax, kLmax});
  FindEndWallSegment(kKmax, BoundarySegmentList.irowbound, ProblemVariables.NPBOUND, BoundarySegmentList.nbends,
                     FieldSegmentList.isegment, 4);
  EXPECT_EQ(List(), (std::vector<int>{2}));

  // Without an end on the axis nothing is removed.
  BuildPillbox();
  Give({2, 3});
  SetEnds(3, {kKmax, kLmax}, {kKmax, 2});
  FindEndWallSegment(kKmax, BoundarySegmentList.irowbound, ProblemVariables.NPBOUND, BoundarySegmentList.nbends,
                     FieldSegmentList.isegment, 4);
  EXPECT_EQ(List(), (std::vector<int>{2, 3}));
}

TEST_F(FieldSegmentsTest, GivenListIsSortedWithStemSegmentsLast) {
  for (int kprob : {1, 0}) {
    BuildPillbox(7);
    ProblemVariables.KPROB = kprob;
    for (int s = 5; s <= 7; ++s) SetEnds(s, {2, 2}, {3, 3});
    Give({3, 1, -7, 2, -5});
    SetupFieldSegments();
    EXPECT_EQ(Messages.ErrorNumber, 0);
    EXPECT_EQ(List(), (std::vector<int>{1, 2, 3, -5, -7}));
    EXPECT_EQ(FieldSegmentList.MaxListedSegment, 3);
  }
  BuildPillbox();
  Give({-4, -2});
  SetupFieldSegments();
  EXPECT_EQ(List(), (std::vector<int>{-2, -4}));
  EXPECT_EQ(FieldSegmentList.MaxListedSegment, -2);
}

TEST_F(FieldSegmentsTest, StraightSegmentsFixedAtBothEndsAreDropped) {
  auto fixTop = [&] {
    MeshPointArrays.kscat(Point(1, kLmax)) = 1;
    MeshPointArrays.kscat(Point(kKmax, kLmax)) = 1;
  };
  BuildPillbox();
  fixTop();
  Give({2, 4});
  SetupFieldSegments();
  EXPECT_EQ(List(), (std::vector<int>{4}));

  BuildPillbox();
  fixTop();
  MeshPointArrays.irlax(ProblemVariables.NPINP) = Point(kKmax, kLmax);
  Give({2, 4});
  SetupFieldSegments();
  EXPECT_EQ(List(), (std::vector<int>{2, 4}));

  BuildPillbox();
  fixTop();
  RunSettings.INCLUDEDIRICHLETSEGS = 1;
  Give({2, 4});
  SetupFieldSegments();
  EXPECT_EQ(List(), (std::vector<int>{2, 4}));
  RunSettings.INCLUDEDIRICHLETSEGS = 0;

  // A slanted segment stays, and so does a static problem's.
  BuildPillbox();
  SetEnds(2, {1, kLmax}, {kKmax, kLmax - 1});
  MeshPointArrays.kscat(Point(1, kLmax)) = 1;
  MeshPointArrays.kscat(Point(kKmax, kLmax - 1)) = 1;
  Give({2});
  SetupFieldSegments();
  EXPECT_EQ(List(), (std::vector<int>{2}));

  BuildPillbox();
  fixTop();
  ProblemVariables.KPROB = 0;
  Give({2});
  SetupFieldSegments();
  EXPECT_EQ(List(), (std::vector<int>{2}));
}

TEST_F(FieldSegmentsTest, EntryOutsideTheSegmentsIsError621) {
  for (int kprob : {1, 0}) {
    BuildPillbox();
    ProblemVariables.KPROB = kprob;
    TakeListing();
    script->shown.clear();
    Give({2, -9});
    SetupFieldSegments();
    EXPECT_EQ(Messages.ErrorNumber, 621);
    EXPECT_EQ(List(), (std::vector<int>{2, -9}));  // left as it was
    EXPECT_EQ(TakeListing(),
              (std::vector<std::string>{"", "Error 621",
                                        "The FieldSegments list specifies an invalid segment number at segment-array",
                                        "location 2.  Segment number = 9."}));
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].text,
              "The FieldSegments list specifies an invalid segment number at segment-array location 2; segment "
              "number = 9.");
  }
}

TEST_F(FieldSegmentsTest, RemoveSegmentEntriesKeepsTheOrder) {
  BuildPillbox(6);
  Give({1, 2, 3, 4, 5, 6});
  RemoveSegmentEntries(2, 4, FieldSegmentList.isegment, 6);
  EXPECT_EQ(List(), (std::vector<int>{1, 5, 6}));
  RemoveSegmentEntries(3, 3, FieldSegmentList.isegment, 6);
  EXPECT_EQ(List(), (std::vector<int>{1, 5}));
}

}  // namespace
}  // namespace qz
