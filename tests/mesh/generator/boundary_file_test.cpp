// The boundary-point file's records byte for byte from fabricated region
// lists, the routing between TAPE36 and TAPE37, the renumbering of a node,
// and the placement of a traced segment's nodes (even spacing, curve points,
// repeated points, the first turn, reassignment), with their messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/settings.h"
#include "common/files/protected_files.h"
#include "mesh/generator/boundary_file.h"
#include "mesh/generator/boundary_points.h"
#include "mesh/generator/line_crossings.h"
#include "mesh/generator/logical_points.h"
#include "mesh/generator/logical_paths.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/input/namelist_reader.h"
#include "mesh/generator/superfluous_points.h"
#include "tests/mesh/stage_driver_support.h"

namespace qz {
namespace {

// Checks the writing of region records and the placing of segment points on hand-built lists. The
// first fixture runs a box once to get the lists allocated, then resets the counters, so a test
// loads its own region and calls a routine directly. Reading a tape back closes its unit, and a
// test that writes again must reopen it. The second fixture builds on the first: it clears the
// earlier and fixed points, loads one segment with its chain of nodes, and reads the list back
// after the call. Errors and warnings are taken from the shared message state and the listing.
struct P {
  int k, l;
  double x, y;
};

// A real as the file shows it: fixed point right-aligned in 13 columns and
// 4 blanks, or exponent form right-aligned in 17.
std::string Fixed17(const std::string& text) { return std::string(13 - text.size(), ' ') + text + "    "; }
// Exponent form has no trailing blanks, because the exponent takes the four columns that fixed
// point leaves empty.
std::string Exp17(const std::string& text) { return std::string(17 - text.size(), ' ') + text; }
std::string Fixed15(const std::string& text) { return std::string(11 - text.size(), ' ') + text + "    "; }
// The text must not be longer than the width: the unsigned difference would wrap to a huge count
// and the string constructor would throw.
std::string Right(const std::string& text, std::size_t width) { return std::string(width - text.size(), ' ') + text; }
std::string Zero17() { return Tape36Number(0.0, 17); }
// For a string of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string
// is erased.
std::string Trim(std::string s) { return s.erase(s.find_last_not_of(' ') + 1); }

class BoundaryFileTest : public testing::StageDriverTest {
 protected:
  void SetUp() override {
    StageDriverTest::SetUp();
    // A 12 x 12 box with square cells: h = 1 cm, the lists allocated.
    ASSERT_EQ(RunBox("KPROB=1, DX=1, DY=1", 12, 12), 0);
    // With h = 1 cm, the limits stated in units of h can be written in the tests as plain
    // coordinates.
    ASSERT_DOUBLE_EQ(MeshGeneratorState.MeshScale, 1.0);
    ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTTRE.TXT", UnitMode::Write));
    ASSERT_TRUE(OpenTextUnit(kTape36Unit, kTape36Name, UnitMode::Write));
    ProblemVariables.NPBOUND = ProblemVariables.MAXPPR = 0;
    ProblemVariables.NSEG = 0;
    MeshGeneratorState.Tape37InUse = 0;
    MeshGeneratorState.ExtraRegionFlag = 0;
    NamelistValuesData& v = NamelistValues;
    v.MAT = 2;
    v.CUR = 1.5;
    v.DEN = 0.0;
    v.ITRI = 0;
    v.IBOUND = 1;
    // Unset means no drive line, so headers take the short form until a test sets it.
    v.SINEDRV(1) = kUnsetReal;
  }
  static void Region(const std::vector<P>& points) {
    BoundaryListsData& b = BoundaryLists;
    int q = 0;
    for (const P& p : points) {
      ++q;
      b.kr(q) = p.k;
      b.lr(q) = p.l;
      b.xr(q) = p.x;
      b.yr(q) = p.y;
    }
    MeshGeneratorState.RegionListCount = q;
  }
  static std::vector<std::string> Tape(const char* name = kTape36Name) {
    CloseUnit(std::string(name) == kTape36Name ? kTape36Unit : kTape37Unit);
    return testing::ReadLines(name);
  }
  static std::string Row(int k, int l, const std::string& x, const std::string& y) {
    return Trim(" " + Right(std::to_string(k), 6) + Right(std::to_string(l), 6) + " " + x + " " + y);
  }
};

TEST_F(BoundaryFileTest, RecordsByteForByte) {
  // The offsets show two limits: -3e-9 h is written as zero, and a gap of 1e-6 h counts as closed.
  // The third point has one value too small and one too large for fixed point with nine digits.
  const double h = 1.0;
  // Short header; the closing point 1e-6 h off the first is written on it.
  Region({{1, 1, 0.0, 0.0}, {2, 1, 0.5, -3e-9 * h}, {3, 1, 1.5e-5, 2.0e9}, {1, 1, 1e-6 * h, 0.0}});
  WriteRegionPoints(kTape36Unit, 4);
  // The list is changed too, not just the row in the file, so later steps see a region that closes
  // exactly.
  EXPECT_EQ(BoundaryLists.xr(4), 0.0);
  // Long header: the drive line in cm, then the region's first and last point.
  NamelistValues.SINEDRV(1) = 2.0;
  NamelistValues.SINEDRV(2) = 90.0;
  Region({{5, 5, 3.0, 4.0}, {6, 5, 3.5, 4.0}, {5, 5, 3.0, 4.0}});
  WriteRegionPoints(kTape36Unit, 5);
  // Writing consumes the drive line; were it left set, region 6 would get a long header as well.
  EXPECT_TRUE(IsUnset(NamelistValues.SINEDRV(1)));
  // A single point: its header and one last row.
  NamelistValues.IBOUND = -1;
  Region({{7, 3, 6.0, 2.0}});
  WriteRegionPoints(kTape36Unit, 6);

  const std::string head = " " + Right("4", 6) + Right("2", 6) + " " + Fixed17("1.50000000") + " " + Zero17();
  const std::string tail = "  0  1  0  region";
  // A point row is 1 + 6 + 6 + 1 + 17 + 1 + 17 = 49 columns. The count tag stands after the full
  // width, so the blanks that Row cut from the last row of region 4 are put back before it.
  EXPECT_EQ(Tape(), (std::vector<std::string>{
                        head + tail,
                        Row(1, 1, Zero17(), Zero17()),
                        Row(2, 1, Fixed17("0.500000000"), Zero17()),
                        Row(3, 1, Exp17("1.500000000E-05"), Exp17("2.000000000E+09")),
                        Row(1, 1, Zero17(), Zero17()) + std::string(49 - Row(1, 1, Zero17(), Zero17()).size(), ' ') +
                            "  count",
                        "",
                        " " + Right("5", 6) + Right("2", 6) + " " + Fixed17("1.50000000") + " " + Zero17() + "  0  1  0",
                        Trim(" " + Fixed15("2.000000") + Fixed15("90.00000")),
                        " " + Fixed15("3.000000") + Fixed15("4.000000") + Fixed15("3.000000") + Fixed15("4.000000") +
                            "  region",
                        Row(5, 5, Fixed17("3.00000000"), Fixed17("4.00000000")),
                        Row(6, 5, Fixed17("3.50000000"), Fixed17("4.00000000")),
                        " " + Right("5", 6) + Right("5", 6) + " " + Fixed17("3.00000000") + " " + Fixed17("4.00000000") +
                            "  count",
                        "",
                        " " + Right("6", 6) + Right("2", 6) + " " + Fixed17("1.50000000") + " " + Zero17() +
                            "  0 -1  0  region",
                        " " + Right("7", 6) + Right("3", 6) + " " + Fixed17("6.00000000") + " " + Fixed17("2.00000000") +
                            "  count",
                        ""}));
  // A region adds its points plus one: 4 + 1, 3 + 1 and 1 + 1. The maximum is the largest of
  // these, 5.
  EXPECT_EQ(ProblemVariables.NPBOUND, 5 + 4 + 2);
  EXPECT_EQ(ProblemVariables.MAXPPR, 5);
  EXPECT_TRUE(ContainsInOrder(ListingLines(), {"", "Region 4 mesh points", "      K     L        X                 Y",
                                               Row(1, 1, Zero17(), Zero17()),
                                               Row(2, 1, Fixed17("0.500000000"), Zero17()), "", "Region 6 mesh points"}));
}

// The table fixes where WriteRegion sends a region. With line regions present, a Dirichlet region
// 1 goes to both files, and a fixed-value region opens TAPE37 and goes there alone; once TAPE37 is
// open, later regions follow it. Regions written in the line or drive-point pass go to TAPE36
// instead.
TEST_F(BoundaryFileTest, RoutingBetweenTheFileAndTheHoldingFile) {
  struct Case {
    const char* name;
    int lineRegions, tape37, linePass, drivePass, region, ibound;
    std::vector<int> records36, records37;  // region numbers, in order
    bool duplicated;
  };
  const std::vector<Case> cases = {
      {"no line regions", 0, 0, 0, 0, 1, 0, {1}, {}, false},
      {"neither Dirichlet nor fixed values", 1, 0, 0, 0, 2, 1, {2}, {}, false},
      {"region 1 Dirichlet with line regions", 1, 0, 0, 0, 1, 0, {1}, {1}, true},
      {"region 2 fixed values with line regions", 1, 0, 0, 0, 2, -1, {}, {2}, false},
      {"once TAPE37 is open, any region", 1, 1, 0, 0, 3, 1, {}, {3}, false},
      {"a line region stays in place", 1, 1, 1, 0, 3, 1, {3}, {}, false},
      {"the drive-point region in place", 1, 0, 0, 1, 4, -1, {4}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(OpenTextUnit(kTape36Unit, kTape36Name, UnitMode::Write));
    std::filesystem::remove(kTape37Name);
    MeshGeneratorStateData& s = MeshGeneratorState;
    s.Tape37InUse = 0;
    if (c.tape37 == 1) {
      ASSERT_TRUE(OpenTextUnit(kTape37Unit, kTape37Name, UnitMode::ReadWrite));
      s.Tape37InUse = 1;
    }
    s.LineRegionMode = c.linePass;
    s.DrivePointMode = c.drivePass;
    s.ExtraRegionFlag = 0;
    LogicalMeshWork.XLineCount = c.lineRegions;
    NamelistValues.IREG = c.region;
    NamelistValues.IBOUND = c.ibound;
    ProblemVariables.NPBOUND = 0;
    Region({{1, 1, 0.0, 0.0}, {2, 1, 1.0, 0.0}, {1, 1, 0.0, 0.0}});
    WriteRegion();
    ASSERT_EQ(Messages.ErrorNumber, 0);
    // Header lines are known by their ending, and the region number sits in the six columns after
    // the leading blank.
    auto regions = [](const std::vector<std::string>& lines) {
      std::vector<int> r;
      for (const auto& l : lines)
        if (l.ends_with("region")) r.push_back(std::stoi(l.substr(1, 6)));
      return r;
    };
    EXPECT_EQ(regions(Tape()), c.records36);
    const bool opened = s.Tape37InUse == 1;
    EXPECT_EQ(opened, c.tape37 == 1 || !c.records37.empty());
    if (opened) {
      EXPECT_EQ(regions(Tape(kTape37Name)), c.records37);
      s.Tape37InUse = 0;
    }
    EXPECT_EQ(s.ExtraRegionFlag, c.duplicated ? 1 : 0);
    // Three points plus one make 4 per record; the duplicated region is counted in both files,
    // giving 8.
    EXPECT_EQ(ProblemVariables.NPBOUND, 4 * static_cast<int>(c.records36.size() + c.records37.size()));
    const auto lines = ListingLines();
    ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTTRE.TXT", UnitMode::Append));
    if (c.duplicated) {
      EXPECT_TRUE(ContainsInOrder(lines, {"", "Region 1 includes a Dirichlet boundary.  This region will be duplicated in",
                                          "file TAPE36 after the line regions so that line regions do not interfere with",
                                          "the boundary condition."}));
    }
  }
  LogicalMeshWork.XLineCount = 0;
}

TEST_F(BoundaryFileTest, RenumberingMovesOnlyThePointRowsOfTheNode) {
  // A header whose region and material read 7 and 12 stays.
  NamelistValues.MAT = 12;
  // The region and material numbers fill the same columns as K and L, so the header starts just
  // like a row for node (7, 12). The node itself is the first and the last row.
  Region({{7, 12, 1.0, 2.0}, {7, 13, 1.0, 3.0}, {8, 13, 2.0, 3.0}, {7, 12, 1.0, 2.0}});
  WriteRegionPoints(kTape36Unit, 7);
  WriteRegionPoints(kTape37Unit, 7);
  CloseUnit(kTape36Unit);
  // Closing gets the rows to disk for the comparison copy; append mode then puts the unit back at
  // the end of the file, ready for further regions.
  ASSERT_TRUE(OpenTextUnit(kTape36Unit, kTape36Name, UnitMode::Append));
  const std::vector<std::string> before = testing::ReadLines(kTape36Name);
  BoundaryListsData& b = BoundaryLists;
  MeshGeneratorStateData& s = MeshGeneratorState;
  s.BoundaryPointCount = 2;
  b.kg(1) = 7, b.lg(1) = 12, b.kg(2) = 7, b.lg(2) = 13;
  ProblemVariables.NSEG = 1;
  // The stored segment starts and ends on the node, which shows that the two ends are treated
  // differently.
  b.k1(1) = 7, b.l1(1) = 12, b.k2(1) = 7, b.l2(1) = 12;
  // The current segment starts at position 2, so position 1 belongs to the part already placed and
  // position 4, the same node, to the segment still in work.
  s.SegmentStartIndex = 2;
  RenumberNodeFile(7, 12, 8, 12);
  ASSERT_EQ(Messages.ErrorNumber, 0);
  std::vector<std::string> expected = before;
  // Index 0 is the header, so 1 and 4 are the first and last points. The twelve columns replaced
  // are the two six-column integers; the coordinates after them stay as they are.
  for (std::size_t q : {1u, 4u}) expected[q].replace(1, 12, "     8    12");
  EXPECT_EQ(Tape(), expected);
  EXPECT_EQ(Tape(kTape37Name), expected);
  EXPECT_FALSE(std::filesystem::exists("TAPE46"));
  EXPECT_FALSE(std::filesystem::exists("TAPE47"));
  EXPECT_EQ(b.kg(1), 8);
  EXPECT_EQ(b.kg(2), 7);
  EXPECT_EQ(b.kr(1), 8);  // the current region before its segment
  EXPECT_EQ(b.kr(4), 7);
  EXPECT_EQ(b.k1(1), 7);  // segment starts stay
  EXPECT_EQ(b.k2(1), 8);
}

// A control file named as one of the mesh generator's scratch files (the
// holding file, the copies a renumbering makes) is never written over: the
// stage ends on error 239 naming both files.
TEST_F(BoundaryFileTest, ScratchFilesNeverWriteOverTheControlFile) {
  const std::string control = "; a control file\nSTART 1\n";
  Region({{7, 12, 1.0, 2.0}, {7, 13, 1.0, 3.0}, {8, 13, 2.0, 3.0}, {7, 12, 1.0, 2.0}});
  for (const char* name : {"TAPE37", "TAPE46", "TAPE47"}) {
    SCOPED_TRACE(name);
    std::ofstream(name) << control;
    ClearProtectedFiles();
    ProtectFile(name, "control file");
    Messages.ErrorNumber = 0;
    // TAPE47 is the copy made of the holding file, so that case needs one in use. It is opened
    // under another name to stay clear of the TAPE37 left by the first case.
    MeshGeneratorState.Tape37InUse = std::string(name) == "TAPE47" ? 1 : 0;
    if (MeshGeneratorState.Tape37InUse == 1) {
      ASSERT_TRUE(OpenTextUnit(kTape37Unit, "holding", UnitMode::ReadWrite));
    }
    if (std::string(name) == "TAPE37")
      WriteRegionPoints(kTape37Unit, 7);
    else
      RenumberNodeFile(7, 12, 8, 12);
    EXPECT_EQ(Messages.ErrorNumber, 239);
    EXPECT_NE(Messages.MessageText.find(" is the control file " + std::filesystem::absolute(name).string()),
              std::string::npos)
        << Messages.MessageText;
    CloseUnit(kTape37Unit);
    EXPECT_EQ(testing::ReadText(name), control);
    ASSERT_TRUE(OpenTextUnit(kTape36Unit, kTape36Name, UnitMode::Write));
  }
  ClearProtectedFiles();
}

// ---- Superfluous points --------------------------------------------------

class SegmentPointsTest : public BoundaryFileTest {
 protected:
  // A straight segment (x1, y1)-(x2, y2) at positions start.. of the region list.
  static void Segment(int kind, double x1, double y1, double x2, double y2, const std::vector<P>& nodes, int start = 1) {
    // The kind is 1 for a straight segment and 2 for a curved one. The line's ends come from the
    // geometry, so the coordinates given with the nodes can be placeholders that the placement
    // overwrites.
    NamelistValues.NT = kind;
    SegmentGeometryData& g = SegmentGeometry;
    g.X1 = x1, g.Y1 = y1, g.X2 = x2, g.Y2 = y2;
    BoundaryListsData& b = BoundaryLists;
    int q = start - 1;
    for (const P& p : nodes) {
      ++q;
      b.kr(q) = p.k, b.lr(q) = p.l, b.xr(q) = p.x, b.yr(q) = p.y;
    }
    MeshGeneratorState.SegmentStartIndex = start;
    MeshGeneratorState.RegionListCount = q;
  }
  static std::vector<P> List() {
    std::vector<P> out;
    const BoundaryListsData& b = BoundaryLists;
    for (int q = 1; q <= MeshGeneratorState.RegionListCount; ++q) out.push_back({b.kr(q), b.lr(q), b.xr(q), b.yr(q)});
    return out;
  }
  // No earlier boundary points, no fixed points.
  void SetUp() override {
    BoundaryFileTest::SetUp();
    // The box run leaves its own points in these lists, and a segment passing near one could be
    // moved onto it.
    MeshGeneratorState.BoundaryPointCount = MeshGeneratorState.InputPointCount = 0;
    MeshGeneratorState.FixedPointCount = 0;
  }
};

bool operator==(const P& a, const P& b) { return a.k == b.k && a.l == b.l && a.x == b.x && a.y == b.y; }
// Found by the test framework through the argument's namespace, so a failed comparison prints
// nodes instead of raw bytes.
void PrintTo(const P& p, std::ostream* os) { *os << "(" << p.k << "," << p.l << " " << p.x << "," << p.y << ")"; }

TEST_F(SegmentPointsTest, StraightAndCurvedSegmentsGetTheirPositions) {
  // One interval: only the ends.
  Segment(1, 0, 0, 1, 0, {{2, 3, 9, 9}, {3, 3, 9, 9}});
  RemoveSuperfluousPoints(0);
  EXPECT_EQ(List(), (std::vector<P>{{2, 3, 0, 0}, {3, 3, 1, 0}}));
  // Even spacing along a row.
  Segment(1, 0, 0, 3, 0, {{2, 3, 0, 0}, {3, 3, 0, 0}, {4, 3, 0, 0}, {5, 3, 0, 0}});
  RemoveSuperfluousPoints(0);
  EXPECT_EQ(List(), (std::vector<P>{{2, 3, 0, 0}, {3, 3, 1, 0}, {4, 3, 2, 0}, {5, 3, 3, 0}}));
  // A curve traced backward (m = 4): its points 4, 3, 2.
  for (int q = 1; q <= 5; ++q) {
    BoundaryLists.xpnt[1](q) = 10.0 * q;
    BoundaryLists.ypnt[1](q) = -q;
  }
  // Curve point q lies at (10q, -q), so a result names its source: (40, -4) is point 4. Points 1
  // and 5 do not appear, because the two end nodes take (0, 0) and (5, 5) from the line.
  Segment(2, 0, 0, 5, 5, {{2, 3, 0, 0}, {3, 3, 0, 0}, {4, 3, 0, 0}, {5, 3, 0, 0}, {6, 3, 0, 0}});
  RemoveSuperfluousPoints(1);
  EXPECT_EQ(List(), (std::vector<P>{{2, 3, 0, 0}, {3, 3, 40, -4}, {4, 3, 30, -3}, {5, 3, 20, -2}, {6, 3, 5, 5}}));
}

TEST_F(SegmentPointsTest, RepeatedPointsCollapse) {
  // Of points alike in node or in place the first one stays, at its own coordinates. In the third
  // row a gap of 5e-6 cm is taken as the same place.
  struct Case {
    const char* name;
    std::vector<P> in, out;
  } cases[] = {
      {"none", {{1, 1, 0, 0}, {2, 1, 1, 0}, {3, 1, 2, 0}, {4, 1, 3, 0}}, {{1, 1, 0, 0}, {2, 1, 1, 0}, {3, 1, 2, 0}, {4, 1, 3, 0}}},
      {"same node", {{1, 1, 0, 0}, {2, 1, 1, 0}, {2, 1, 1.5, 0}, {4, 1, 3, 0}}, {{1, 1, 0, 0}, {2, 1, 1, 0}, {4, 1, 3, 0}}},
      {"same place", {{1, 1, 0, 0}, {2, 1, 1, 0}, {3, 1, 1 + 5e-6, 0}, {4, 1, 3, 0}}, {{1, 1, 0, 0}, {2, 1, 1, 0}, {4, 1, 3, 0}}},
      {"three alike", {{1, 1, 0, 0}, {2, 1, 1, 0}, {2, 1, 1, 0}, {2, 1, 1, 0}, {4, 1, 3, 0}}, {{1, 1, 0, 0}, {2, 1, 1, 0}, {4, 1, 3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Segment(1, 0, 0, 3, 0, c.in);
    int last = MeshGeneratorState.RegionListCount - 1;
    // The range covers the inner points, and last is passed by reference and shrinks with each
    // point removed. With five points it starts at 4; three alike leave it at 2, the end point
    // moves to 3, and the count becomes 3.
    RemoveRepeatedPoints(2, last);
    MeshGeneratorState.RegionListCount = last + 1;
    EXPECT_EQ(List(), c.out);
  }
}

TEST_F(SegmentPointsTest, SharedPointRoutines) {
  BoundaryListsData& b = BoundaryLists;
  MeshGeneratorStateData& s = MeshGeneratorState;
  s.BoundaryPointCount = 2;
  b.kg(1) = 4, b.lg(1) = 5, b.xg(1) = 3.0, b.yg(1) = 4.0;
  // A second point on the same node with another place: the first one in the list decides.
  b.kg(2) = 4, b.lg(2) = 5, b.xg(2) = 9.0, b.yg(2) = 9.0;
  double x = 0, y = 0;
  AssignedNodeCoordinates(4, 5, x, y);
  EXPECT_EQ(x, 3.0);
  EXPECT_EQ(y, 4.0);
  // Snapped within 0.01 h in both coordinates, not at 0.01 h.
  int k = -1, l = -1;
  x = 3.0 + 0.005, y = 4.0 - 0.009;
  SnapToAssignedPoint(k, l, x, y);
  EXPECT_EQ(std::make_pair(k, l), std::make_pair(4, 5));
  EXPECT_EQ(x, 3.0);
  k = l = -1, x = 3.011, y = 4.0;
  SnapToAssignedPoint(k, l, x, y);
  EXPECT_EQ(k, -1);
  // Segment ends: column and X of a point at the same X, row and Y of one
  // at the same Y; then the position of the point on that node.
  FixedPointListData& f = FixedPointList;
  s.RegionPointTotal = 4;
  const P ends[4] = {{2, 2, 1.0, 1.0}, {6, 2, 5.0, 1.0}, {6, 8, 5.0, 7.0}, {2, 2, 1.0, 1.0}};
  for (int j = 1; j <= 4; ++j) f.k2s(j) = ends[j - 1].k, f.l2s(j) = ends[j - 1].l, f.x2s(j) = ends[j - 1].x, f.y2s(j) = ends[j - 1].y;
  // X matches column 6 within 5e-6 and Y matches row 8; node (6, 8) is among the ends, and its
  // exact 5 and 7 replace the given position.
  k = 3, l = 8, x = 5.0 + 5e-6, y = 7.0 - 5e-6;
  SnapToSegmentEnds(k, l, x, y);
  EXPECT_EQ(std::make_pair(k, l), std::make_pair(6, 8));
  EXPECT_EQ(x, 5.0);
  EXPECT_EQ(y, 7.0);
}

TEST_F(SegmentPointsTest, AFlatFirstTurnIsError363) {
  // (2,2), (3,2), (2,3): an elementary triangle of the even row 2; the
  // evenly spaced points make it flat.
  Segment(1, 0, 0, 2, 0, {{2, 2, 0, 0}, {3, 2, 0, 0}, {2, 3, 0, 0}});
  RemoveSuperfluousPoints(0);
  EXPECT_EQ(Messages.ErrorNumber, 363);
  // The middle point was interpolated to (1, 0), in line with both ends, so the triangle had no
  // area. That point is gone, and the two ends remain with the error.
  EXPECT_EQ(List(), (std::vector<P>{{2, 2, 0, 0}, {2, 3, 2, 0}}));
  EXPECT_TRUE(ContainsInOrder(
      ListingLines(),
      {"", "Error 363", "An error occurred after removing superfluous points from a segment that includes the",
       "end point X,Y = 0.0, 0.0.  The segment now has zero length.  Try a smaller",
       "mesh spacing in this part of the geometry.  If the problem remains with one-half or",
       "one-quarter the current mesh size, please email the input file to " + std::string(kSupportContact) + "."}));
  EXPECT_EQ(script->shown.back().text,
            "An error occurred after removing superfluous points from a segment that includes the end point X,Y = "
            "0.0, 0.0.  File OUTTRE.TXT has more details." + SupportRequestText());
  // A turn whose nodes make no elementary triangle is not tested.
  Messages.ErrorNumber = 0;
  ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTTRE.TXT", UnitMode::Append));
  Segment(1, 0, 0, 2, 0, {{2, 2, 0, 0}, {3, 2, 0, 0}, {3, 3, 0, 0}});
  RemoveSuperfluousPoints(0);
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(MeshGeneratorState.RegionListCount, 3);
}

TEST_F(SegmentPointsTest, PointsOnEarlierPointsAreReassigned) {
  BoundaryListsData& b = BoundaryLists;
  MeshGeneratorStateData& s = MeshGeneratorState;
  // An earlier point on the line, 0.005 h from the interpolated one: taken silently.
  s.BoundaryPointCount = 1;
  b.kg(1) = 3, b.lg(1) = 2, b.xg(1) = 1.005, b.yg(1) = 0.0;
  Segment(1, 0, 0, 2, 0, {{2, 2, 0, 0}, {3, 2, 0, 0}, {4, 2, 0, 0}});
  RemoveSuperfluousPoints(0);
  EXPECT_EQ(Messages.ErrorNumber, 0);
  // Index 1 is position 2 of the list. The node was already the right one, and X moves from 1 to
  // the earlier 1.005.
  EXPECT_EQ(List()[1], (P{3, 2, 1.005, 0.0}));

  // Half a spacing off the line: an inner point of an earlier chain, (3,2)
  // between (3,1) and (3,3), moves to their free common neighbour (4,2).
  ASSERT_TRUE(OpenTextUnit(kTape36Unit, kTape36Name, UnitMode::Write));
  s.BoundaryPointCount = 4;
  s.InputPointCount = 0;
  const P earlier[4] = {{9, 9, 7.0, 7.0}, {3, 1, 1.0, -0.5}, {3, 2, 1.0, 0.5}, {3, 3, 1.0, 1.5}};
  // Loaded before each of the two runs, because the first one moves point 3 to another node.
  auto setEarlier = [&] {
    for (int g = 1; g <= 4; ++g)
      b.kg(g) = earlier[g - 1].k, b.lg(g) = earlier[g - 1].l, b.xg(g) = earlier[g - 1].x, b.yg(g) = earlier[g - 1].y;
  };
  setEarlier();
  // The middle node is placed at (1, 0), but the chain holds the same node at (1, 0.5), so both
  // cannot have it.
  Segment(1, 0, 0, 2, 0, {{2, 2, 0, 0}, {3, 2, 0, 0}, {3, 3, 0, 0}});
  RemoveSuperfluousPoints(0);
  EXPECT_EQ(Messages.ErrorNumber, 0);
  // The new segment keeps both node and place; the earlier point is the one that gives way.
  EXPECT_EQ(List()[1], (P{3, 2, 1.0, 0.0}));
  EXPECT_EQ(std::make_pair(b.kg(3), b.lg(3)), std::make_pair(4, 2));
  EXPECT_TRUE(Contains(ListingLines(), "Replacing earlier occurrences of K,L = 3,2 with K,L = 4,2."));

  // The same with the common neighbour taken: warning 145, the point stays reassigned.
  ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTTRE.TXT", UnitMode::Append));
  setEarlier();
  // An unrelated point now holds (4, 2), so the earlier point has nowhere to go.
  b.kg(1) = 4, b.lg(1) = 2;
  Segment(1, 0, 0, 2, 0, {{2, 2, 0, 0}, {3, 2, 0, 0}, {3, 3, 0, 0}});
  Messages.WarningShowFlags(145) = 1;
  RemoveSuperfluousPoints(0);
  EXPECT_EQ(Messages.WarningNumber, 145);
  // This time the segment gives way: its point leaves the line and takes the earlier place, 0.5 cm
  // off.
  EXPECT_EQ(List()[1], (P{3, 2, 1.0, 0.5}));
  EXPECT_EQ(std::make_pair(b.kg(3), b.lg(3)), std::make_pair(3, 2));
  EXPECT_TRUE(ContainsInOrder(ListingLines(),
                              {"", "Warning 145", "An interpolated boundary point is being reassigned to the",
                               "previously defined physical coordinates of point K,L = 3,2.",
                               "Interpolated point: X,Y = 1,0.0", "Reassigned point:   X,Y = 1,0.5",
                               "Distance from line      = 0.5"}));
  EXPECT_EQ(script->shown.back().text,
            "An interpolated boundary point is being reassigned to the physical coordinates of a previously defined "
            "point.  File OUTTRE.TXT has more details.");
}

}  // namespace
}  // namespace qz
