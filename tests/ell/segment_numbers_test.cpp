// The mesh segments that outline segments become once the mesh generator has
// split them where they cross line regions, on small hand-made outlines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ell/ell_segment_numbers.h"

namespace qz {
namespace {

EllMeshPoint Line(double x, double y) { return {1, x, y, 0.0, 0.0, 0.0, 0.0}; }
EllMeshPoint Arc(double x, double y, double xc, double yc, double a, double b) { return {2, x, y, xc, yc, a, b}; }

std::vector<int> Range(int from, int to) {
  std::vector<int> numbers;
  for (int n = from; n <= to; ++n) numbers.push_back(n);
  return numbers;
}

TEST(SegmentNumbersTest, WallSegmentsNumberedAsTheMeshSplitsThem) {
  // A half cell: centre plane up to the equator, the equator dome (a quarter
  // circle), a wall line, the iris (a quarter of an ellipse of A/B 1.5), a
  // beam tube, the end plane and the axis.
  const std::vector<EllMeshPoint> cell = {
      Line(0.0, 0.0),  Line(0.0, 10.0), Arc(4.0, 6.0, 0.0, 6.0, 4.0, 4.0), Line(4.5, 4.0),
      Arc(6.0, 3.0, 6.0, 4.0, 1.5, 1.0), Line(9.0, 3.0), Line(9.0, 0.0), Line(0.0, 0.0)};
  struct Case {
    std::string name;
    std::vector<EllMeshPoint> outline;
    std::vector<double> xLines, yLines;
    std::vector<int> inserted;  // per outline segment 1, 2, ...
    std::vector<int> wall;      // outline segments 2 .. size - 3
  } cases[] = {
      {"no line regions", cell, {}, {}, {0, 0, 0, 0, 0, 0, 0}, Range(2, 5)},
      {"graded rows under the bore: centre and end planes", cell, {}, {0.5, 1.5, 2.5},
       {3, 0, 0, 0, 0, 3, 0}, Range(5, 8)},
      {"a row across the iris arc", cell, {}, {3.5}, {1, 0, 0, 1, 0, 0, 0}, {3, 4, 5, 6, 7}},
      {"a row across the dome and the centre plane", cell, {}, {8.0}, {1, 1, 0, 0, 0, 0, 0}, {3, 4, 5, 6, 7}},
      // Rows 3, 4 and 6 end wall segments (row 3 also runs along the beam
      // tube) and cross only the centre plane; the columns run along the
      // centre and end planes and end the axis.
      {"rows and columns only on segment ends", cell, {0.0, 9.0}, {3.0, 4.0, 6.0},
       {3, 0, 0, 0, 0, 0, 0}, Range(5, 8)},
      {"a column across the dome, the iris and the axis", cell, {2.0, 5.0}, {}, {0, 1, 0, 1, 0, 0, 2},
       {2, 3, 4, 5, 6, 7}},
      // The right half of a circle, from (0, -5) through (5, 0) to (0, 5):
      // the column at X = 3 crosses it twice.
      {"an arc crossed twice",
       {Line(-1.0, -5.0), Line(0.0, -5.0), Arc(0.0, 5.0, 0.0, 0.0, 5.0, 5.0), Line(-1.0, 5.0), Line(-1.0, -5.0)},
       {3.0}, {}, {0, 2, 0, 0}, {2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int> inserted = LineCrossingPoints(c.outline, c.xLines, c.yLines, 0.1);
    ASSERT_EQ(inserted.size(), c.outline.size());
    EXPECT_EQ(std::vector<int>(inserted.begin() + 1, inserted.end()), c.inserted);
    EXPECT_EQ(MeshSegmentNumbers(inserted, 2, static_cast<int>(c.outline.size()) - 3), c.wall);
  }
}

}  // namespace
}  // namespace qz
