// The field interpolator on a pillbox built in code: accuracy against the
// TM010 field, exact reproduction of every RF r-z form's own basis, point
// location, points outside and in void, the node value, warning 194 and the
// planar and static fits.
#include "post/field_interpolator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/problem/numeric_helpers.h"
#include "post/field_fits.h"
#include "post/point_location.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"
#include "tests/post/pillbox_mesh.h"
#include "tests/post/test_polynomial.h"

namespace qz {
namespace {

using testing::BuildPillbox;
using testing::PillboxOptions;
using testing::PillboxPoint;
using testing::Poly;

// The point goes in through PointFields.X and Y, and the answers come back in run-wide objects:
// fields in PointFields, the chosen form in FieldFit, the points used in FitNeighbourhood and the
// triangle or node in PointLocation. A test therefore has to read or save what it needs before the
// next call.
class FieldInterpolatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resetting the run-wide objects keeps one test's point, fit and warning flag out of the next.
    // Without a fresh FieldFit, a warning 194 already shown would suppress the box that a later
    // test expects.
    script_ = &testing::FreshRunEnvironment();
    PointFields = PointFieldsData();
    FitNeighbourhood = FitNeighbourhoodData();
    FieldFit = FieldFitData();
    PointLocation = PointLocationData();
  }
  void TearDown() override { CloseAllUnits(); }

  // The hint is a mesh point number from which the search may start; 0 names none. The call can
  // change PointFields.X and Y, so the values after it need not be the ones passed here.
  static void Interpolate(double x, double y, int hint = 0) {
    PointFields.X = x;
    PointFields.Y = y;
    InterpolateFields(hint);
  }

  platform::ScriptedBackend* script_ = nullptr;
};

// Largest errors of H, Ez and Er against J1(kr), J0(kr) and 0 at random points.
struct ModeErrors {
  double h = 0.0, ez = 0.0, er = 0.0;
};

// Builds a new mesh of spacing h and samples it over z 0 to 8 and r 0 to 10. The fixed seed gives
// the coarse and the fine mesh the same points, so their errors can be compared directly. The last
// point's results stay in PointFields for the caller.
ModeErrors PillboxErrors(double h, int points) {
  BuildPillbox({.h = h});
  testing::FillPillboxMode();
  // Read after the mesh and the mode are set up, so that the Bessel functions use the wave number
  // of this problem.
  const double k = ProblemVariables.XK0;
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> z(0.0, 8.0), r(0.0, 10.0);
  ModeErrors e;
  for (int i = 0; i < points; ++i) {
    PointFields.X = z(random);
    PointFields.Y = r(random);
    InterpolateFields(0);
    EXPECT_EQ(PointFields.FieldsFound, 1);
    const double kr = k * PointFields.Y;
    e.h = std::max(e.h, std::fabs(PointFields.H - std::cyl_bessel_j(1.0, kr)));
    e.ez = std::max(e.ez, std::fabs(PointFields.Ez - std::cyl_bessel_j(0.0, kr)));
    e.er = std::max(e.er, std::fabs(PointFields.Er));
  }
  return e;
}

TEST_F(FieldInterpolatorTest, PillboxFieldsConvergeToTheTm010Mode) {
  const ModeErrors coarse = PillboxErrors(0.5, 2000);
  EXPECT_LT(coarse.h, 1.5e-3);
  EXPECT_LT(coarse.ez, 1.5e-2);
  EXPECT_LT(coarse.er, 2e-3);
  const ModeErrors fine = PillboxErrors(0.25, 2000);
  // Halving the spacing must cut the largest error by more than 3. An error that goes with h
  // squared falls by about 4 and passes; one that goes with h falls by 2 and fails. A coarse Ez
  // error of 1.2e-2, for example, needs a fine one below 4e-3.
  EXPECT_LT(3.0 * fine.h, coarse.h);
  EXPECT_LT(3.0 * fine.ez, coarse.ez);
  EXPECT_LT(3.0 * fine.er, coarse.er);
  // Both name sets agree after an r-z fit.
  EXPECT_EQ(PointFields.Ex, PointFields.Ez);
  EXPECT_EQ(PointFields.Ey, PointFields.Er);
  EXPECT_EQ(PointFields.H2, 0.0);
}

// Walks the axis in 161 points, 0.05 apart. H and Er must be exactly 0 there, not merely small,
// because the axis forms carry the factor r in both.
TEST_F(FieldInterpolatorTest, OnTheAxisHAndErVanishAndEzIsFlat) {
  BuildPillbox();
  testing::FillPillboxMode();
  double low = 1e9, high = -1e9;
  for (int i = 0; i <= 160; ++i) {
    Interpolate(8.0 * i / 160.0, 0.0);
    ASSERT_EQ(PointFields.FieldsFound, 1);
    EXPECT_EQ(PointFields.H, 0.0);
    EXPECT_EQ(PointFields.Er, 0.0);
    EXPECT_NEAR(PointFields.Ez, 1.0, 1.5e-2);
    low = std::min(low, PointFields.Ez);
    high = std::max(high, PointFields.Ez);
  }
  // Tighter than the 1.5e-2 allowed against the true value: a constant offset of Ez is accepted,
  // but not a ripple from one fit neighbourhood to the next.
  EXPECT_LT(high - low, 1e-3);
}

// Each RF r-z form fits a function of its own basis exactly.
struct FormCase {
  // The name expected in FieldFit.Form. The boundaries near a point choose the form, so fixedEnd,
  // rInner and the points must together lead to this one.
  const char* form;
  bool fixedEnd;
  double rInner;
  std::vector<std::pair<double, double>> points;  // (z, r)
  Poly f;                                          // r times the solution
};

// The factors mirror the boundary conditions. z8 makes f vanish at z = 8 and r2 at r = 2. Powers
// of r10 without a linear term give df/dr = 0 at r = 10, so Ez is 0 there, and z without a linear
// term gives Er = 0 at z = 0. A point at z = 4.1 or r = 5.1 is far from those edges, and its
// polynomial has no such limit in that direction. A new term must keep these conditions, or the
// form can no longer match it exactly.
std::vector<FormCase> FormCases() {
  const Poly z = Poly::Z(), r = Poly::R();
  const Poly r2 = r - 2.0, r10 = r - 10.0, z8 = z - 8.0;
  return {
      {"R1", false, 0.0, {{0.3, 0.0}, {0.3, 0.2}}, r * r * (1.0 + 0.3 * z * z) + 0.2 * r * r * r},
      {"R2", true, 0.0, {{7.8, 0.0}, {7.7, 0.2}}, r * r * z8 * (1.0 + 0.5 * r)},
      {"R3", false, 0.0, {{4.1, 0.0}, {4.1, 0.2}}, r * r * (1.0 + 0.1 * z) + 0.2 * r * r * r},
      {"R4", false, 0.0, {{0.2, 9.8}}, 1.0 + 0.2 * z * z + 0.1 * r10 * r10 + 0.05 * z * z * r10 * r10},
      {"R5", true, 2.0, {{7.8, 2.2}}, z8 * r2 * (1.0 + 0.3 * r2)},
      {"R6", true, 0.0, {{7.8, 9.8}}, z8 * (1.0 + 0.2 * r10 * r10 + 0.1 * r10 * r10 * r10)},
      {"R7", false, 2.0, {{0.2, 2.2}}, r2 * (1.0 + 0.2 * r2 + 0.1 * r2 * r2 + 0.3 * z * z + 0.1 * z * z * r2)},
      {"R8", false, 0.0, {{4.1, 9.8}}, (1.0 + 0.1 * z + 0.05 * z * z) * (1.0 + 0.2 * r10 * r10)},
      {"R9", false, 0.0, {{0.2, 5.1}}, r + 0.2 * r * r + 0.1 * r * r * r + 0.3 * r * z * z + 0.1 * r * r * z * z},
      {"R10", false, 2.0, {{4.1, 2.2}},
       r2 * (1.0 + 0.1 * z + 0.05 * z * z) + 0.2 * r2 * r2 + 0.1 * z * r2 * r2 + 0.1 * r2 * r2 * r2},
      {"R11", true, 0.0, {{7.8, 5.1}}, z8 * (1.0 + 0.2 * r + 0.1 * r * r)},
      {"R12", false, 0.0, {{4.1, 5.1}},
       r + 0.2 * r * r + 0.1 * r * z + 0.05 * r * r * z + 0.02 * r * r * (z * z - 0.25 * r * r) + 0.1 * r * r * r},
  };
}

TEST_F(FieldInterpolatorTest, EveryRzFormReproducesItsOwnBasis) {
  for (const FormCase& c : FormCases()) {
    BuildPillbox({.fixedEnd = c.fixedEnd, .rInner = c.rInner});
    // 16 steps of 0.5 over the length of 8 give 17 columns. The grid is 17 by 21 for the cases
    // with an inner radius too, so the listed points keep their place relative to the boundaries.
    ASSERT_EQ(ProblemVariables.KMAX, 17);
    ASSERT_EQ(ProblemVariables.LMAX, 21);
    testing::FillAvectorFromRTimes([&](double z, double r) { return c.f(z, r); });
    // With f = r H, the fields are Ez = F (df/dr)/r and Er = -F (df/dz)/r. For H = J1(kr) this
    // gives Ez = J0(kr), the mode used in the pillbox tests.
    const double F = 1.0 / ProblemVariables.XK0;
    for (const auto& [X, Y] : c.points) {
      SCOPED_TRACE(std::string(c.form) + " at (" + std::to_string(X) + ", " + std::to_string(Y) + ")");
      Interpolate(X, Y);
      ASSERT_EQ(PointFields.FieldsFound, 1);
      EXPECT_EQ(FieldFit.Form, c.form);
      double H, Ez, Er;
      // At r = 0 the quotient f/r would be 0/0, so the polynomial is divided by r before it is
      // evaluated. For R1 at z = 0.3, (df/dr)/r is 2(1 + 0.027) + 0.6 r, which gives 2.054 on the
      // axis.
      if (Y == 0.0) {
        H = c.f.DivR()(X, 0.0);
        Ez = F * c.f.Dr().DivR()(X, 0.0);
        Er = -F * c.f.Dz().DivR()(X, 0.0);
      } else {
        H = c.f(X, Y) / Y;
        Ez = F * c.f.Dr()(X, Y) / Y;
        Er = -F * c.f.Dz()(X, Y) / Y;
      }
      // One scale for all three components, since some are exactly 0, as H and Er on the axis, and
      // a relative tolerance of their own would be 0.
      const double scale = std::max({std::fabs(H), std::fabs(Ez), std::fabs(Er)});
      EXPECT_NEAR(PointFields.H, H, 1e-9 * scale);
      EXPECT_NEAR(PointFields.Ez, Ez, 1e-9 * scale);
      EXPECT_NEAR(PointFields.Er, Er, 1e-9 * scale);
    }
  }
  // A singular matrix in any of the forms would have put up a box.
  EXPECT_TRUE(script_->shown.empty());
}

// The located triangle holds the point: its sub-areas are inside the
// tolerance and add up to its area, and the located point is a vertex.
void ExpectInsideLocatedTriangle() {
  const PointLocationData& loc = PointLocation;
  // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
  // point.
  ASSERT_EQ(PointFields.FieldsFound, 1);
  ASSERT_EQ(loc.Kind, LocationKind::Triangle);
  const auto& xx = MeshPointArrays.xx;
  const auto& yy = MeshPointArrays.yy;
  const int a = loc.Vertex(1), b = loc.Vertex(2), c = loc.Vertex(3);
  const double area = std::fabs(TriangleArea(xx(a), yy(a), xx(b), yy(b), xx(c), yy(c)));
  double sum = 0.0;
  for (int j = 1; j <= 3; ++j) {
    // The tolerance is a lower limit that lets a sub-area of exactly 0 pass, as on an edge. The
    // sum alone would not do: signed sub-areas add up to the triangle's area for a point outside
    // it as well.
    EXPECT_GE(loc.SubArea(j), loc.AreaTolerance);
    sum += loc.SubArea(j);
  }
  EXPECT_NEAR(sum, area, 1e-12);
  EXPECT_TRUE(PointFields.LocatedPoint == a || PointFields.LocatedPoint == b || PointFields.LocatedPoint == c);
}

// A point exactly on a node must be reported as that node and not as one of the triangles that
// meet there.
TEST_F(FieldInterpolatorTest, LocatesNodesAndTrianglesFromAnyHint) {
  BuildPillbox();
  testing::FillPillboxMode();
  testing::ForEachPillboxPoint([&](int I, int, int) {
    Interpolate(MeshPointArrays.xx(I), MeshPointArrays.yy(I));
    EXPECT_EQ(PointLocation.Kind, LocationKind::Node);
    EXPECT_EQ(PointFields.LocatedPoint, I);
  });
  const int farCorner = PillboxPoint(ProblemVariables.KMAX, ProblemVariables.LMAX);
  // No hint, the corner farthest from the origin, column 0 although columns start at 1, and a
  // number beyond the last mesh point. A useless hint may not change whether the point is found.
  const int hints[] = {0, farCorner, PillboxPoint(0, 7), ProblemVariables.ITOT + 5};
  // The generator stands outside the hint loop, so the four hints are tried on different sets of
  // 200 points.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> z(0.0, 8.0), r(0.0, 10.0);
  for (int hint : hints) {
    for (int i = 0; i < 200; ++i) {
      SCOPED_TRACE("hint " + std::to_string(hint));
      Interpolate(z(random), r(random), hint);
      ExpectInsideLocatedTriangle();
    }
  }
  // On the edge between two triangles: one of them, with a sub-area of 0.
  Interpolate(4.25, 4.5);
  ExpectInsideLocatedTriangle();
  // Either neighbour may be chosen, but the zero must be in the third sub-area, so the order of
  // the vertices is part of what is checked.
  EXPECT_EQ(PointLocation.SubArea(3), 0.0);
}

TEST_F(FieldInterpolatorTest, PointsOutsideOrInVoidGiveNoFields) {
  BuildPillbox();
  testing::FillPillboxMode();
  Interpolate(0.0, 5.1);
  // Reference values on the edge itself. A point moved onto the edge must repeat them bit for bit,
  // because the fit then starts from the same X.
  const double h = PointFields.H, ez = PointFields.Ez;
  // Just outside: moved onto the box edge.
  Interpolate(-1e-9, 5.1);
  EXPECT_EQ(PointFields.FieldsFound, 1);
  EXPECT_EQ(PointFields.X, 0.0);
  EXPECT_EQ(PointFields.H, h);
  EXPECT_EQ(PointFields.Ez, ez);
  Interpolate(8.0 + 1e-9, 10.0 + 1e-9);
  EXPECT_EQ(PointFields.X, 8.0);
  EXPECT_EQ(PointFields.Y, 10.0);
  EXPECT_EQ(PointFields.FieldsFound, 1);

  auto expectNothing = [&](double x, double y) {
    // The value 7 is put in first so that the zeros below prove the call cleared the fields and
    // did not leave old ones. The hint is a good mesh point, so the failure can come from the
    // location alone.
    PointFields.H = PointFields.Ez = PointFields.Er = 7.0;
    Interpolate(x, y, PillboxPoint(5, 5));
    EXPECT_EQ(PointFields.FieldsFound, 0);
    EXPECT_EQ(PointFields.LocatedPoint, 0);
    EXPECT_EQ(PointFields.H, 0.0);
    EXPECT_EQ(PointFields.Ez, 0.0);
    EXPECT_EQ(PointFields.Er, 0.0);
  };
  // A distance of 1e-9 outside is still moved onto the edge, while 1e-7 is already outside.
  expectNothing(-1e-7, 5.1);
  expectNothing(4.0, 10.001);
  // Comparisons with NaN are false, so a range test that asks whether x is too small or too large
  // would let it through.
  expectNothing(std::numeric_limits<double>::quiet_NaN(), 5.0);
  expectNothing(4.0, std::numeric_limits<double>::infinity());
  // A void block inside the box.
  testing::AssignRegions([](double z, double r) { return z > 2.0 && z < 4.0 && r > 4.0 && r < 6.0 ? 3 : 1; });
  // The centre of the block 2 < z < 4, 4 < r < 6, now in region 3. The next point, at z = 1, shows
  // that the rest of the mesh still gives fields.
  expectNothing(3.0, 5.0);
  Interpolate(1.0, 5.0);
  EXPECT_EQ(PointFields.FieldsFound, 1);
  // A region whose material has no permittivity counts as void.
  RegionTable.mat(3) = 9;
  expectNothing(3.0, 5.0);
  EXPECT_TRUE(script_->shown.empty());
}

TEST_F(FieldInterpolatorTest, NodeValueAndMaterialScaling) {
  BuildPillbox();
  testing::FillPillboxMode();
  const int node = PillboxPoint(9, 11);
  const double x = MeshPointArrays.xx(node), y = MeshPointArrays.yy(node);
  Interpolate(x, y);
  const double fittedH = PointFields.H, fittedEz = PointFields.Ez;
  EXPECT_NEAR(fittedH, MeshPointArrays.avector(node), 1.5e-3);
  // The fit does not pass exactly through the node. Without this difference the exact comparison
  // below could not tell the stored value from the fitted one.
  EXPECT_NE(fittedH, MeshPointArrays.avector(node));
  // With 0, H at a node is the stored mesh value. Ez still comes from the fit and stays the same.
  RunSettings.INTERPOLATENODEH = 0;
  Interpolate(x, y);
  EXPECT_EQ(PointFields.H, MeshPointArrays.avector(node));
  EXPECT_EQ(PointFields.H2, 0.0);
  EXPECT_EQ(PointFields.Ez, fittedEz);
  // Off the node the fitted value is used.
  Interpolate(x + 0.1, y);
  EXPECT_NE(PointFields.H, MeshPointArrays.avector(node));

  // The half z > 4 of a material with reps 0.5: Ez halves there.
  RunSettings.INTERPOLATENODEH = 1;
  testing::AssignRegions([](double z, double) { return z > 4.0 ? 2 : 1; });
  const double k = ProblemVariables.XK0;
  std::mt19937 random(3);
  std::uniform_real_distribution<double> r(0.0, 10.0);
  // The two samples run over z from 5 to 7.985 and from 0 to 2.985, a full unit or more from the
  // material boundary at z = 4. Both use the same radius, so the factor 0.5 is all that separates
  // the expected values.
  for (int i = 0; i < 200; ++i) {
    const double rr = r(random);
    Interpolate(5.0 + 3.0 * i / 200.0, rr);
    EXPECT_NEAR(PointFields.Ez, 0.5 * std::cyl_bessel_j(0.0, k * rr), 1.5e-2);
    Interpolate(3.0 * i / 200.0, rr);
    EXPECT_NEAR(PointFields.Ez, std::cyl_bessel_j(0.0, k * rr), 1.5e-2);
  }
}

// A single row of triangles: the axis fit R1 has a singular normal matrix.
class Warning194Test : public FieldInterpolatorTest {
 protected:
  // The base set-up must come first, since it resets the state that the mesh and the mode then
  // fill. A radius of 0.5 at a spacing of 0.5 leaves a single row of triangles, and the program
  // name appears in the text of the box.
  void SetUp() override {
    FieldInterpolatorTest::SetUp();
    BuildPillbox({.R = 0.5, .D = 2.0, .h = 0.5});
    testing::FillPillboxMode();
    RunState.TuningProgramName = "DTLoscen";
  }
  // Made before SetUp runs and removed after TearDown has closed the units, so the listing is
  // written here and is no longer open when the directory goes.
  TempDir dir_;
};

constexpr const char* kBoxStart =
    "An error has occurred inverting a matrix in the field interpolator.  Zero determinant encountered trying to "
    "interpolate fields at point X,Y = 1,0.0.  This error can occur if there are too few mesh points available with "
    "different coordinates in both X and Y directions.  Be sure the mesh is fine enough in this part of the "
    "geometry.  A thin area with only one row of mesh triangles is often a problem.";

TEST_F(Warning194Test, ListingBlockEveryTimeBoxOnlyOnce) {
  ASSERT_TRUE(OpenTextUnit(kListingUnit, "CELL01.QZO", UnitMode::Write));
  Interpolate(1.0, 0.0);
  // The point was located, so FieldsFound stays 1 although the fit failed. The fields are 0, and
  // the warning is the sign that they are not a result.
  EXPECT_EQ(PointFields.FieldsFound, 1);
  EXPECT_EQ(FieldFit.Form, "R1");
  EXPECT_EQ(PointFields.H, 0.0);
  EXPECT_EQ(PointFields.Ez, 0.0);
  EXPECT_EQ(PointFields.Er, 0.0);
  EXPECT_EQ(Messages.WarningNumber, 194);
  ASSERT_EQ(script_->shown.size(), 1u);
  EXPECT_EQ(script_->shown[0].title, "Warning 194");
  EXPECT_EQ(script_->shown[0].text, std::string(kBoxStart) +
                                        "  File CELL01.QZO contains more information and any additional instances "
                                        "of this error.  Program DTLoscen will continue. This warning will not "
                                        "appear again.");
  ASSERT_FALSE(script_->timers.empty());
  EXPECT_EQ(script_->timers.back().second, 100000);

  // Saved now because the second call fills FitNeighbourhood again, while the first listing block
  // describes this neighbourhood.
  const int n = FitNeighbourhood.n;
  std::vector<double> xs;
  for (int i = 1; i <= n; ++i) xs.push_back(FitNeighbourhood.x(i));
  Interpolate(1.5, 0.0);
  EXPECT_EQ(script_->shown.size(), 1u);
  // Closing the unit first makes sure the whole text is in the file before it is read.
  CloseUnit(kListingUnit);
  const std::vector<std::string> lines = testing::ReadLines("CELL01.QZO");
  const std::vector<std::string> head = {
      "",
      "Warning 194",
      "An error has occurred inverting a matrix in the field interpolator.",
      "Zero determinant encountered trying to interpolate fields at point",
      "X,Y = 1,0.0.",
      "This error can occur if there are too few mesh points available with",
      "different coordinates in both X and Y directions.  Be sure the mesh is",
      "fine enough in this part of the geometry.  A thin area with only one",
      "row of mesh triangles is often a problem.  Fit order is 3 using points:",
      "   N     K     L       X              Y"};
  // An ASSERT, because the loops below index up to this length.
  ASSERT_GE(lines.size(), head.size() + n);
  for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(lines[i], head[i]);
  for (int i = 1; i <= n; ++i) {
    const std::string& line = lines[head.size() + i - 1];
    // The columns are 4 + 6 + 6 + 15 + 15 = 46 characters wide: N in the first 4, then K and L,
    // and X from position 16.
    ASSERT_EQ(line.size(), 46u);
    EXPECT_EQ(std::stoi(line.substr(0, 4)), i);
    EXPECT_NEAR(std::stod(line.substr(16, 15)), xs[i - 1], 1e-6);
  }
  // The second point wrote a block of its own.
  EXPECT_EQ(lines[head.size() + n + 4], "X,Y = 1.5,0.0.");
}

TEST_F(Warning194Test, WithoutListingOrSwitchedOff) {
  Interpolate(1.0, 0.0);
  ASSERT_EQ(script_->shown.size(), 1u);
  EXPECT_EQ(script_->shown[0].text, std::string(kBoxStart) +
                                        "  No output file has been opened for writing additional details.  Other "
                                        "points may be affected.  Program DTLoscen will continue. This warning will "
                                        "not appear again.");
  // Clearing the flag makes the box possible again, so its absence below is due to the show flag
  // alone. The warning still counts as shown when the box is switched off.
  FieldFit = FieldFitData();
  Messages.WarningShowFlags(194) = 0;
  Interpolate(1.0, 0.0);
  EXPECT_EQ(script_->shown.size(), 1u);
  EXPECT_EQ(FieldFit.Warning194Shown, 1);
}

// Planar and static problems on the same mesh, without the axis.
TEST_F(FieldInterpolatorTest, PlanarAndStaticFitsAreExactOnTheirBases) {
  BuildPillbox({.planar = true});
  const double F = 1.0 / ProblemVariables.XK0;
  // The squares enter as x * x - y * y, so f satisfies Laplace's equation, as does x * y.
  auto f = [](double x, double y) { return 1.0 + 0.5 * x - 0.3 * y + 0.2 * (x * x - y * y) + 0.1 * x * y; };
  testing::FillAvector(f);
  const double X = 4.1, Y = 5.1;
  Interpolate(X, Y);
  EXPECT_EQ(FieldFit.Form, "P9");
  EXPECT_NEAR(PointFields.H, f(X, Y), 1e-9);
  // Ex is F df/dy and Ey is -F df/dx. At (4.1, 5.1) the derivatives are -1.93 and 2.65.
  EXPECT_NEAR(PointFields.Ex, F * (-0.3 - 0.4 * Y + 0.1 * X), 1e-9);
  EXPECT_NEAR(PointFields.Ey, -F * (0.5 + 0.4 * X + 0.1 * Y), 1e-9);
  EXPECT_EQ(PointFields.Ez, PointFields.Ex);
  EXPECT_EQ(PointFields.Er, PointFields.Ey);

  // Electrostatic planar: a rising fit.
  ProblemVariables.KPROB = 0;
  // KPROB = 0 makes the problem static, and XJFACT then separates electrostatic (0) from
  // magnetostatic (1). The mesh is kept and just its node values are replaced.
  ProblemVariables.XJFACT = 0.0;
  testing::FillAvector([](double x, double y) { return x * x - y * y + 0.5 * x; });
  Interpolate(X, Y);
  EXPECT_EQ(FieldFit.Form, "P9");
  EXPECT_NEAR(PointFields.V, X * X - Y * Y + 0.5 * X, 1e-9);
  // The field is minus the gradient of V: -8.7 along x and 10.2 along y at this point.
  EXPECT_NEAR(PointFields.EAlongX, -(2.0 * X + 0.5), 1e-9);
  EXPECT_NEAR(PointFields.EAlongY, 2.0 * Y, 1e-9);

  // Electrostatic r-z (x the radius, y along the axis): V = z^2 - r^2/2.
  ProblemVariables.ICYLIN = 1;
  // The factor 1/2 makes V a solution in r-z: the radial part of the Laplacian gives -2 and the
  // axial part +2.
  testing::FillAvector([](double r, double z) { return z * z - 0.5 * r * r; });
  Interpolate(X, Y);
  EXPECT_EQ(FieldFit.Form, "E1");
  EXPECT_NEAR(PointFields.V, Y * Y - 0.5 * X * X, 1e-9);
  EXPECT_NEAR(PointFields.EAlongX, X, 1e-9);
  EXPECT_NEAR(PointFields.EAlongY, -2.0 * Y, 1e-9);

  // Magnetostatic r-z: psi = r^2 z^2 - r^4/4, A = psi/r, also on the axis.
  ProblemVariables.XJFACT = 1.0;
  testing::FillAvector([](double r, double z) { return r * r * z * z - 0.25 * r * r * r * r; });
  // The expected values are written with the division by r already done, so they also hold at r =
  // 0, where BAlongY is 2 * 5.1 * 5.1 = 52.02.
  for (double r : {X, 0.0}) {
    SCOPED_TRACE("r = " + std::to_string(r));
    Interpolate(r, Y);
    ASSERT_EQ(PointFields.FieldsFound, 1);
    EXPECT_EQ(FieldFit.Form, "M3");
    EXPECT_NEAR(PointFields.A, r * Y * Y - 0.25 * r * r * r, 1e-8);
    EXPECT_NEAR(PointFields.BAlongX, -2.0 * r * Y, 1e-8);
    EXPECT_NEAR(PointFields.BAlongY, 2.0 * Y * Y - r * r, 1e-8);
  }
  // The node value of r A on the axis gives A = 0, not a division by 0.
  RunSettings.INTERPOLATENODEA = 0;
  const int axisNode = PillboxPoint(1, 11);
  Interpolate(MeshPointArrays.xx(axisNode), MeshPointArrays.yy(axisNode));
  EXPECT_EQ(PointFields.A, 0.0);
  EXPECT_TRUE(std::isfinite(PointFields.BAlongY));
}

// A node with its full rings of 6 and 12 neighbours makes 19 points. At x = 0.2 the edge cuts
// these rings, so 19 is reached just when the third ring may fill the gaps.
TEST_F(FieldInterpolatorTest, ThirdRingFillsPlanarRfNeighbourhoodsOnly) {
  BuildPillbox({.planar = true});
  testing::FillPillboxMode();
  RunSettings.THIRDNN_RF_XY = 1;
  Interpolate(0.2, 5.1);
  EXPECT_EQ(FitNeighbourhood.n, 19);
  RunSettings.THIRDNN_RF_XY = 0;
  Interpolate(0.2, 5.1);
  EXPECT_LT(FitNeighbourhood.n, 19);

  BuildPillbox();
  testing::FillPillboxMode();
  RunSettings.THIRDNN_RF_XY = 1;
  // Both switches are on, yet the r-z neighbourhood stays below 19 points, so neither of them
  // fills it.
  RunSettings.THIRDNN_RF_RZ = 1;
  Interpolate(0.2, 5.1);
  EXPECT_LT(FitNeighbourhood.n, 19);
}

// The order of equal keys is fixed, and a stable sort would reverse it. Keys 3, 1, 2, 1 with
// entries 10, 20, 30, 40 become 1, 1, 2, 3 with 40, 20, 30, 10: the entry that stood later comes
// first.
TEST(SortByDistanceTest, LaterEqualKeyComesFirst) {
  IndexedArray<double, 1, 18> keys;
  IndexedArray<int, 1, 18> list;
  const double k[] = {3.0, 1.0, 2.0, 1.0};
  for (int i = 1; i <= 4; ++i) keys(i) = k[i - 1], list(i) = 10 * i;
  SortByDistance(keys, list, 4);
  EXPECT_EQ(list(1), 40);
  EXPECT_EQ(list(2), 20);
  EXPECT_EQ(list(3), 30);
  EXPECT_EQ(list(4), 10);
  // The keys are moved together with the list, so the two stay matched after the sort.
  EXPECT_EQ(keys(4), 3.0);
}

}  // namespace
}  // namespace qz
