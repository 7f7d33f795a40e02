// Region records read back from TAPE36: the header's values and listing,
// the drive lines, and the checks of the listed points with their errors.
#include <gtest/gtest.h>

#include "tests/mesh/completion/mesh_completion_support.h"

namespace qz::testing {
namespace {

using RegionRecords = MeshCompletionTest;

// Region 1: a small ring K 1..5, L 1..4; 6 rows of 7 points with the guard ring.
constexpr int kSmallItot = 42;
// The list has 15 points, from (1,1) round to (1,1) again, which is 60 numbers in TAPE36. As
// region 1 it fixes Kmax 5 and Lmax 4, the limits that the points of later regions are held to.
Tape36Region SmallRing() { return Ring(1, 1, 1, 5, 1, 4); }

// Takes the points as they are and, unlike Ring, adds no return to the first one. Header values
// not set here keep the defaults of Tape36Region, and the listing tests count on them: an
// untouched region is expected to list Material = 1 and boundary indicator 1.
Tape36Region Open(int number, std::vector<Tape36Point> points) {
  Tape36Region r;
  r.number = number;
  r.points = std::move(points);
  return r;
}

std::vector<std::string> Advice() { return AdviceLines(); }
// Lays the parts end to end with no separator. ContainsBlock wants consecutive lines, so a blank
// line between two messages has to be passed as an empty string.
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Expected with errors 403 to 406, where a point leaves the domain. Errors 407 to 409 compare two
// neighbouring points and come without it.
const std::vector<std::string> kCause = {"One possible cause of this error is a point in region 2 or",
                                         "higher that lies outside of the domain defined by region 1."};
// The box is the same for every case of PointChecks; only the error number and the listing tell
// the cases apart.
const std::string kPointBox =
    "The mesh optimization part of the run has aborted because of an error in the boundary-point data.  File "
    "OUTTRE.TXT will include more information.";

// The X,Y pair comes as ready text to match the listing's short form, such as 1,-0.5;
// std::to_string on doubles would give 1.000000 and -0.500000.
std::vector<std::string> Coordinates(int k, int l, const std::string& xy) {
  return {"Here are the logical and physical coordinates of the boundary point under",
          "consideration when the error occurred:", "(K,L) = (" + std::to_string(k) + "," + std::to_string(l) + ")",
          "(X,Y) = (" + xy + ")"};
}

// Each case puts a two-point region 2 after the ring: the first point is good and the second, or
// the step to it, breaks a rule.
TEST_F(RegionRecords, PointChecks) {
  const std::vector<std::string> path409 = {
      "Consecutive points along a boundary are inconsistent with a valid logical path.",
      "A likely cause of this problem is that two regions share a curving boundary, but",
      "do not have the same end points.  Try breaking up longer curves into more segments",
      "so the end points coincide with other boundary end points that lie on the same path."};
  struct Case {
    const char* name;
    std::vector<Tape36Point> points;
    int error;
    std::vector<std::string> block;
  };
  // Which point the coordinates name depends on the error. For 403 to 406 it is the offending
  // second point, so "L beyond" reports (3,5). For 407 to 409 it is the first of the pair, so
  // "same K,L" reports X,Y 0.5,0.5 and not 0.25,0.5. The step from (2,2) to (4,3) moves two in K
  // but one in L, which no mesh line does. When the two points also share X,Y, 408 is listed first
  // and the check still goes on to 409, the number returned.
  const std::vector<Case> cases = {
      {"L zero", {{3, 1, 1, 0}, {3, 0, 1, -0.5}}, 404,
       Join({{"Error 404", "L is negative or zero."}, kCause, Advice(), {"The last correct point is (K,L) = (3,1)."},
             Coordinates(3, 0, "1,-0.5")})},
      {"K zero", {{1, 2, 0, 1}, {0, 2, -0.5, 1}}, 403,
       Join({{"Error 403", "K is negative or zero."}, kCause, Advice(), {"The last correct point is (K,L) = (1,2)."},
             Coordinates(0, 2, "-0.5,1")})},
      {"L beyond", {{3, 4, 1, 1.5}, {3, 5, 1, 2.5}}, 406,
       Join({{"Error 406", "L exceeds Lmax."}, kCause, Advice(), {"The last correct point is (K,L) = (3,4)."},
             Coordinates(3, 5, "1,2.5")})},
      {"K beyond", {{5, 2, 2, 0.5}, {6, 2, 2.5, 0.5}}, 405,
       Join({{"Error 405", "K exceeds Kmax."}, kCause, Advice(), {"The last correct point is (K,L) = (5,2)."},
             Coordinates(6, 2, "2.5,0.5")})},
      {"same K,L", {{2, 2, 0.5, 0.5}, {2, 2, 0.25, 0.5}}, 407,
       Join({{"Error 407", "Two consecutive data points in this region have the same K,L coordinates."}, Advice(),
             {"The last correct point is (K,L) = (2,2)."}, Coordinates(2, 2, "0.5,0.5")})},
      {"same X,Y", {{2, 2, 0.5, 0.5}, {3, 2, 0.5, 0.5}}, 408,
       Join({{"Error 408", "Two consecutive data points in this region have the same X,Y coordinates."}, Advice(),
             {"The last correct point is (K,L) = (2,2)."}, Coordinates(2, 2, "0.5,0.5")})},
      {"off the diagonals", {{2, 2, 0.5, 0.5}, {4, 3, 1.5, 1}}, 409,
       Join({{"Error 409"}, path409, Advice(), Coordinates(2, 2, "0.5,0.5")})},
      {"same X,Y off the diagonals", {{2, 2, 0.5, 0.5}, {4, 3, 0.5, 0.5}}, 409,
       Join({{"Error 408", "Two consecutive data points in this region have the same X,Y coordinates."}, Advice(),
             {"", "Error 409"}, path409, Advice(), {"The last correct point is (K,L) = (2,2)."},
             Coordinates(2, 2, "0.5,0.5")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp has already run once for the test, so each case first closes the units and clears the
    // globals, then opens a new listing. The last SetUp is left for the framework's own TearDown
    // to undo.
    TearDown();
    SetUp();
    EXPECT_EQ(Run({SmallRing(), Open(2, c.points)}, {}, kSmallItot), c.error);
    const auto lines = ListingLines();
    EXPECT_TRUE(ContainsBlock(lines, c.block));
    // Error 409 alone lists no last correct point, but the case with 408 before it does. Both
    // return 409, so the choice goes by name.
    if (std::string(c.name) == "off the diagonals") {
      EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.starts_with("The last correct point"); }));
    }
    // One box is expected even where two errors are listed. The assertion also ends the test
    // before back() could be called on an empty list.
    ASSERT_EQ(ErrorBoxes(), 1);
    EXPECT_EQ(script->shown.back().text, kPointBox);
    EXPECT_FALSE(Contains(lines, "Relaxation parameters, 0 unknown points."));
  }
}

// The first region fixes the mesh; points of later regions are checked
// against it, and valid steps of every kind pass.
TEST_F(RegionRecords, ValidStepsPassAndTheFirstRegionSizesTheMesh) {
  // The steps take both slants, (2,2) to (3,4) and (4,2) to (3,4), where two rows go with one
  // column, and both straight directions, with jumps of two nodes among them. The path ends at
  // (3,4) and not at its start (2,2), so region 2 is listed as not closed.
  ASSERT_EQ(Run({SmallRing(), Open(2, {LatticePoint(2, 2), LatticePoint(3, 4), LatticePoint(2, 4),
                                       LatticePoint(2, 2), LatticePoint(4, 2), LatticePoint(3, 4)})},
                {}, kSmallItot),
            0);
  // Prepare does not set KMAX and LMAX, so they have to come from the records. They agree with the
  // ITOT it was given: (5 + 2) x (4 + 2) = 42.
  EXPECT_EQ(ProblemVariables.KMAX, 5);
  EXPECT_EQ(ProblemVariables.LMAX, 4);
  EXPECT_EQ(ProblemVariables.ITOT, 42);
  EXPECT_TRUE(Contains(ListingLines(), "Region 2 is not closed."));
}

TEST_F(RegionRecords, ListAndHeaderFaults) {
  const std::string suffix = SupportSuffix();
  const std::string readingBox = "An error has occurred reading boundary data.  File OUTTRE.TXT has more details.";
  struct Case {
    const char* name;
    int error;
    std::vector<std::string> block;
    std::string box;
  };
  // Makes the faulty input for a case and returns ErrorNumber. Any name other than 401, 410 and
  // 402 falls through to the region-number fault, so a new case needs its own branch.
  auto run = [&](const char* name) -> int {
    const std::string n = name;
    // The ring has 11 + 23 + 10 + 23 = 67 points, and Prepare would by default allow 68. A list
    // that just reaches the limit already counts as too many.
    if (n == "401") return Run(Pillbox(), PillboxSegments(), 338, 67);  // 268 numbers fill 4 MAXPPR
    // The pillbox with its guard ring needs (11 + 2) x (24 + 2) = 338 points, so 337 is one short.
    if (n == "410") return Run(Pillbox(), PillboxSegments(), 337);
    if (n == "402") {
      Tape36Region r = SmallRing();
      std::string text = Tape36RegionText(r);
      // Two more numbers ahead of the count text turn 60 into 62. If that text were not found,
      // insert would throw std::out_of_range.
      text.insert(text.find("  count"), " 7 8");
      return RunText(text, {r}, 0, kSmallItot);
    }
    // 411: a region number outside 1..NREG.
    Tape36Region r = SmallRing();
    // Two regions are passed to Prepare, so NREG is 2 and the message gives the range as 1 to 2.
    r.number = 5;
    WriteTape36({r, Open(2, {LatticePoint(1, 1)})}, {});
    Prepare({r, Open(2, {LatticePoint(1, 1)})}, 0, kSmallItot);
    LayMesh();
    return Messages.ErrorNumber;
  };
  const std::vector<Case> cases = {
      {"401", 401, Join({{"Error 401", "Region 1 has too many boundary points."}, Advice()}),
       "An internal error has occurred.  Region 1 has too many boundary points." + suffix},
      {"402", 402,
       Join({{"Error 402",
              "The number of boundary data values (K,L,X,Y) = 62 for this region is not a multiple of 4."},
             Advice()}),
       readingBox + suffix},
      {"410", 410, Join({{"Error 410", "Not enough memory is allocated for problem arrays."}, Advice()}),
       "Not enough memory is allocated for problem arrays." + suffix},
      {"411", 411, Join({{"Error 411", "Region number 5 in file TAPE36 is outside 1 to 2."}, Advice()}),
       readingBox + suffix},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    EXPECT_EQ(run(c.name), c.error);
    EXPECT_TRUE(ContainsBlock(ListingLines(), c.block));
    ASSERT_EQ(ErrorBoxes(), 1);
    EXPECT_EQ(script->shown.back().text, c.box);
    EXPECT_EQ(ErrorCatalogue(c.error).empty(), false);
  }
}

TEST_F(RegionRecords, HeaderValuesAndListing) {
  Tape36Region complex = Open(2, {LatticePoint(3, 2)});
  complex.cur = 1.5;
  // With a driving field, den is expected back in cui as the imaginary part, and ICCC is expected
  // to be 2.
  complex.den = 0.25;
  complex.itri = 1;
  complex.ibound = -1;
  Tape36Region right = Open(3, {LatticePoint(2, 3), LatticePoint(4, 3)});
  right.itri = 2;
  right.mat = 0;
  // The list switch comes back as jbound and has no line of its own in the region's listing.
  right.listSwitch = -1;
  ASSERT_EQ(Run({SmallRing(), complex, right}, {}, kSmallItot), 0);
  const MeshCompletionWorkData& w = MeshCompletionWork;
  EXPECT_EQ(ProblemVariables.ICCC, 2);
  EXPECT_EQ(w.cur(2), 1.5);
  EXPECT_EQ(w.cui(2), 0.25);
  EXPECT_EQ(w.itri(2), 1);
  EXPECT_EQ(w.ibound(2), -1);
  EXPECT_EQ(w.jbound(3), -1);
  EXPECT_EQ(RegionTable.mat(3), 0);
  EXPECT_EQ(w.ibsd(2), 0);
  const auto lines = ListingLines();
  // The header lines run straight on to the closing remark because MODT36 is not set here; when it
  // is 1, the point table stands between them.
  EXPECT_TRUE(ContainsBlock(lines, {"", "", "Region 2    Material = 1", "Region boundary indicator = -1",
                                    "Driving field = 1.5 + j*(0.25)", "Isosceles triangles",
                                    "Region 2 contains a single point."}));
  EXPECT_TRUE(ContainsBlock(lines, {"Region 3    Material = 0", "Region boundary indicator = 1", "Right triangles",
                                    "Region 3 is not closed."}));
}

TEST_F(RegionRecords, PointTableWhenAsked) {
  MeshCompletionSettings.MODT36 = 1;
  ASSERT_EQ(Run({SmallRing(), Open(2, {LatticePoint(3, 2)})}, {}, kSmallItot), 0);
  const auto lines = ListingLines();
  // For a single point the table is a heading and one row, so both are reached by counting back
  // from the closing remark. LatticePoint(3, 2) has X = 0.5 x 2 = 1, the 1.000000 looked for.
  auto at = std::find(lines.begin(), lines.end(), "Region 2 contains a single point.");
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at - 2), "     K    L       X               Y");
  EXPECT_TRUE((at - 1)->starts_with("     3    2"));
  EXPECT_NE((at - 1)->find("1.000000"), std::string::npos);
}

TEST_F(RegionRecords, DriveLines) {
  Tape36Region line = Open(2, {LatticePoint(3, 2)});
  line.cur = 2.0;
  line.ibound = -1;
  // The numbers are the wavelength, the phase and the line's two end points. A wavelength of 0 is
  // replaced by one taken from the length: (0,0) to (3,0) is 3 long, so 6 is stored.
  line.drive = std::array<double, 6>{0.0, 45.0, 0.0, 0.0, 3.0, 0.0};
  ASSERT_EQ(Run({SmallRing(), line}, {}, kSmallItot), 0);
  ASSERT_EQ(SinusoidalDriveTable.Count, 1);
  const SinusoidalDriveLine& d = SinusoidalDriveTable.Lines(1);
  EXPECT_EQ(d.Region, 2);
  EXPECT_DOUBLE_EQ(d.Wavelength, 6.0);  // twice the line's length
  EXPECT_EQ(d.Phase, 45.0);
  EXPECT_EQ(d.X2, 3.0);
  EXPECT_EQ(MeshCompletionWork.ibsd(2), 1);
  // The listing shows the wavelength as read, 0, although the table already holds 6.
  EXPECT_TRUE(ContainsBlock(ListingLines(), {"Region boundary indicator = -1",
                                             "Sinusoidal drive with Wavelength    =       0.00000Starting phase =  "
                                             "    45.00000",
                                             "Driving field = 2"}));
}

TEST_F(RegionRecords, SixthDriveLineIsError400) {
  std::vector<Tape36Region> regions = {SmallRing()};
  // Regions 2 to 7 bring six drive lines, one more than the table takes. Each gives its own
  // wavelength, 4, so error 412 cannot arise.
  for (int r = 2; r <= 7; ++r) {
    Tape36Region line = Open(r, {LatticePoint(r - 1, 2)});
    line.ibound = -1;
    line.cur = 1.0;
    line.drive = std::array<double, 6>{4.0, 0.0, 0.0, 0.0, 1.0, 0.0};
    regions.push_back(line);
  }
  // The loop puts region 7 at (6,2), beyond Kmax 5. Moving it to (2,3) leaves the sixth drive line
  // as its only fault, so 405 cannot get in the way of 400.
  regions[6].points = {LatticePoint(2, 3)};
  EXPECT_EQ(Run(regions, {}, kSmallItot), 400);
  EXPECT_EQ(SinusoidalDriveTable.Count, 5);
  const auto lines = ListingLines();
  EXPECT_TRUE(ContainsBlock(lines, {"Region boundary indicator = -1", "", "Error 400",
                                    "Too many sinusoidal drive lines, maximum allowed = 5."}));
  // The region's header is already in the listing when its drive line is refused.
  EXPECT_TRUE(Contains(lines, "Region 7    Material = 1"));
  EXPECT_EQ(script->shown.back().text, "There are too many sinusoidal drive lines.  The maximum allowed is 5.");
}

TEST_F(RegionRecords, DriveLineWithoutWavelengthOrLengthIsError412) {
  Tape36Region line = Open(2, {LatticePoint(3, 2)});
  line.ibound = -1;
  line.cur = 1.0;
  // The wavelength is 0 and both ends are (1,1), so the length is 0 as well and cannot supply one.
  line.drive = std::array<double, 6>{0.0, 0.0, 1.0, 1.0, 1.0, 1.0};
  EXPECT_EQ(Run({SmallRing(), line}, {}, kSmallItot), 412);
  const std::string text = "The sinusoidal drive line of region 2 has neither a wavelength nor a length.";
  EXPECT_TRUE(ContainsBlock(ListingLines(), Join({{"Error 412", text}, Advice()})));
  EXPECT_EQ(script->shown.back().text, text + SupportSuffix());
  // The catalogue text is general, while the listing and the box name the region.
  EXPECT_EQ(ErrorCatalogue(412), "A sinusoidal drive line has neither a wavelength nor a length.");
}

TEST_F(RegionRecords, ClosedRingWithMovedLastPointWarns149) {
  std::vector<Tape36Region> regions = Pillbox();
  // Shifts only X of the ring's last point, from 0 to 1e-6, and keeps its K,L at (1,1). Closure
  // goes by K,L, so the region still counts as closed and the run goes on with a warning.
  regions[0].points.back().x += 1e-6;
  ASSERT_EQ(Run(regions, PillboxSegments()), 0);
  EXPECT_EQ(Messages.WarningNumber, 149);
  EXPECT_TRUE(ContainsBlock(ListingLines(), {"", "Warning 149",
                                             "The first and last points of this region have the same K,L,",
                                             "but different X,Y coordinates.", "Region 1 is closed."}));
  EXPECT_EQ(script->shown.back().text,
            "The first and last points of a region have the same K,L, but different X,Y coordinates.");
  // The mesh is still filled: 10 x 23 cells of two triangles each make 460.
  EXPECT_EQ(Triangles(1).count, 460);
}

}  // namespace
}  // namespace qz::testing
