// Boundary segments read back from TAPE36 and found in the boundary list:
// the join of a segment whose start is the previous one's lost end, the
// absent segments, and a damaged or missing segment record.
#include <gtest/gtest.h>

#include "tests/mesh/completion/mesh_completion_support.h"

namespace qz::testing {
namespace {

using SegmentEnds = MeshCompletionTest;

const std::vector<std::string> kWarning150 = {
    "", "Warning 150", "End points for at least one boundary segment could not be located.  A segment end",
    "point that was close to (but not on) a line region may have been omitted.  QZO will",
    "ignore at least one segment."};

// The raw storage holds start and end of each segment in turn, and 0, 0 marks an absent one. The
// values are places in the boundary list, where the pillbox corners are 1 for (1,1), 11 for
// (11,1), 34 for (11,24), 44 for (1,24) and 67 for the return to (1,1).
std::vector<std::int32_t> Ends() { return BoundarySegmentList.nbends.data; }

TEST_F(SegmentEnds, LostEndJoinsTheNextSegment) {
  // (6,2) lies inside the ring, not on it, so the first segment loses its end. The second starts
  // at that same point, and the two become one from 1 to 34 in the second's place. The first is
  // left absent but still counts in NSEG.
  ASSERT_EQ(Run(Pillbox(), {{1, 1, 6, 2}, {6, 2, 11, 24}}), 0);
  EXPECT_EQ(ProblemVariables.NSEG, 2);
  EXPECT_EQ(Ends(), (std::vector<std::int32_t>{0, 0, 1, 34}));
  const auto lines = ListingLines();
  EXPECT_TRUE(ContainsBlock(lines, {"          Index    K     L     Index    K     L",
                                    "    2        1     1     1       34    11    24"}));
  EXPECT_TRUE(ContainsBlock(lines, kWarning150));
  EXPECT_EQ(Messages.WarningNumber, 150);
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_TRUE(script->shown.empty());  // the warning's box is off by default
}

TEST_F(SegmentEnds, MissingEndsLeaveAbsentSegments) {
  struct Case {
    const char* name;
    std::vector<Tape36Segment> segments;
    std::vector<std::int32_t> ends;
  };
  // In the second case the lost end (6,2) is not the next start (11,1), so nothing is joined. In
  // the third the search stands at 34 after the first segment: (1,1) comes again at 67, but no
  // (11,1) follows, so the second segment is absent although both its points are on the ring.
  for (const Case& c : {
           Case{"start not on the boundary", {{6, 2, 11, 24}, {11, 24, 1, 24}}, {0, 0, 34, 44}},
           Case{"end lost, next starts elsewhere", {{1, 1, 6, 2}, {11, 1, 11, 24}}, {0, 0, 11, 34}},
           Case{"search goes on from the last end", {{11, 1, 11, 24}, {1, 1, 11, 1}}, {11, 34, 0, 0}},
       }) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_EQ(Run(Pillbox(), c.segments), 0);
    EXPECT_EQ(Ends(), c.ends);
    EXPECT_TRUE(ContainsBlock(ListingLines(), kWarning150));
  }
}

TEST_F(SegmentEnds, NoSegmentRecordMeansNoSegments) {
  ASSERT_EQ(Run(Pillbox(), {}), 0);
  EXPECT_EQ(ProblemVariables.NSEG, 0);
  const auto lines = ListingLines();
  EXPECT_FALSE(Contains(lines, "Logical boundary segment end points for all regions:"));
  // 197 matches the 9 x 22 = 198 nodes inside the ring less the fixed drive point.
  EXPECT_TRUE(Contains(lines, "Relaxation parameters, 197 unknown points."));
}

TEST_F(SegmentEnds, DamagedHeadIsError451) {
  std::string regions;
  for (const auto& r : Pillbox()) regions += Tape36RegionText(r);
  // The first head has another leading number than the 9999999 that WriteTape36-style text uses in
  // the next test; the second has that number but a negative count.
  for (const char* head : {" 1234567       4 c\n     1     1    11     1\n", " 9999999      -2 c\n"}) {
    SCOPED_TRACE(head);
    TearDown();
    SetUp();
    EXPECT_EQ(RunText(regions + head, Pillbox(), 4), 451);
    const auto advice = AdviceLines();
    EXPECT_TRUE(ContainsBlock(ListingLines(), {"", "Error 451", "Cannot read the logical boundary segment end points.",
                                               advice[0], advice[1], advice[2]}));
    EXPECT_EQ(script->shown.back().text,
              "An error has occurred reading logical segment end points.  File TAPE36 may be corrupted." +
                  SupportSuffix());
    EXPECT_EQ(ProblemVariables.NPONTS, 0);
  }
}

TEST_F(SegmentEnds, TruncatedSegmentListEndsTheStage) {
  std::string text;
  for (const auto& r : Pillbox()) text += Tape36RegionText(r);
  // The head promises two segments and one follows. The head itself is good, so the fault is the
  // end of the file, 192, and not 451.
  text += " 9999999       2 c\n     1     1    11     1\n";
  EXPECT_EQ(RunText(text, Pillbox(), 2), 192);
  const auto advice = AdviceLines();
  EXPECT_TRUE(ContainsBlock(ListingLines(), {"Error 192", "Unexpected end of file TAPE36.", advice[0]}));
}

// A line past the line buffer after the regions is a damaged file, not its
// end: the stage ends on the read error instead of going on without segments.
TEST_F(SegmentEnds, ALineTooLongAfterTheRegionsIsAReadError) {
  std::string text;
  for (const auto& r : Pillbox()) text += Tape36RegionText(r);
  text += std::string(8001, '9') + "\n";
  // The regions before the long line are whole, so 191 can only come from reading on after them; a
  // file that just ended there would give no error.
  EXPECT_EQ(RunText(text, Pillbox(), 4), 191);
  EXPECT_TRUE(Contains(ListingLines(), "Error 191"));
}

TEST_F(SegmentEnds, MoreSegmentsThanTheFirstHalfCounted) {
  WriteTape36(Pillbox(), PillboxSegments());
  // Run would size the list from the segments written, so the steps are done by hand with room for
  // one while the file holds four. All four must be found. The last end is 67 and not 1, because
  // the search goes forward from 44.
  Prepare(Pillbox(), 1, 338);
  LayMesh();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(Ends(), (std::vector<std::int32_t>{1, 11, 11, 34, 34, 44, 44, 67}));
}

}  // namespace
}  // namespace qz::testing
