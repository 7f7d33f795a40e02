// Field normalisation on the pillbox: ASCALE from the mean |Ez| along the
// axis (E0, E0T, a user length, a given ASCALE), from the mean field along a
// path (NORM 4), HPHI, the |Ez| table, and the errors 628 to 634.
#include <cmath>
#include <string>
#include <vector>

#include "tests/post/transit_test_support.h"

namespace qz {
namespace {

using testing::TransitTest;

// The base fixture has a pillbox with its field ready before each test body, so a test calls
// Pillbox() only to start over or to give it another field.
class NormalisationTest : public TransitTest {};

TEST_F(NormalisationTest, AxisE0SetsAscaleHphiAndListsTheTable) {
  // A negative start value that cannot pass for a result: left in place, it would give about -1 in
  // the HPHI check below instead of 1378.03.
  ProblemVariables.HPHI = -1.0;
  NormalizeOnAxis();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  const ProblemVariablesData& v = ProblemVariables;
  EXPECT_DOUBLE_EQ(v.ZLONG, 8.0);
  EXPECT_DOUBLE_EQ(WorkingValues.W(4), 8.0);
  // The wide bound ties ASCALE to the round figure of 1e4, within 1.5 %. The next line pins the
  // value this mesh gives, 9906.81, which lies 0.9 % below it.
  EXPECT_NEAR(v.ASCALE, 1e4, 150.0);
  EXPECT_NEAR(v.ASCALE, 9906.81, 0.01);
  EXPECT_DOUBLE_EQ(PostResultValues.AxisNormalization, v.ASCALE);
  // HPHI = H-factor x ASCALE x J1(kR) at the outer wall.
  EXPECT_NEAR(v.HPHI * 1e4 / v.ASCALE, 1378.03, 0.01);
  EXPECT_EQ(testing::Marker("HPHI"), ' ');
  EXPECT_EQ(testing::Marker("ASCALE"), ' ');
  // EZEROT follows T for NORM 0.
  EXPECT_NEAR(v.EZEROT, v.T * v.EZERO, 1e-6);

  const std::vector<std::string> l = TakeListing();
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l[0], "The field normalization factor ASCALE for this problem is based");
  EXPECT_EQ(l[1], "upon the calculated cavity length ZLONG  =     8.00000000.");
  const int head = IndexOf(l, "Electric field along R =");
  // Stops the test before a negative index is cast to size_t and used to address the listing.
  ASSERT_GE(head, 0);
  EXPECT_EQ(l[static_cast<std::size_t>(head)], "Electric field along R =         0.000000");
  EXPECT_EQ(l[static_cast<std::size_t>(head) + 1], "for normalization ASCALE =    9906.811161:");
  EXPECT_EQ(l[static_cast<std::size_t>(head) + 3], "    Z(cm)      Ez(V/m)");
  // The rows start four lines after the heading and run to the end of the listing, so the table
  // has to be the last thing NormalizeOnAxis writes.
  std::vector<std::string> rows(l.begin() + head + 4, l.end());
  ASSERT_EQ(rows.size(), 32u);
  EXPECT_EQ(rows.front().substr(0, 10), "   0.00000");
  EXPECT_EQ(rows.back().substr(0, 10), "   8.00000");
  for (const std::string& r : rows) {
    // A row is 10 characters of Z and 15 of Ez. The width is asserted first because substr(10)
    // throws on a row shorter than 10, and stod on an empty rest.
    ASSERT_EQ(r.size(), 25u) << r;
    EXPECT_NEAR(std::stod(r.substr(10)), 1e6, 1.5e4) << r;
  }
}

TEST_F(NormalisationTest, UserLengthScalesAscaleAndBothLengthsAreListed) {
  NormalizeOnAxis();
  const double full = ProblemVariables.ASCALE;
  Pillbox();
  // Discards what the first run listed, so that l[1] to l[3] below are lines of the CLENGTH run.
  TakeListing();
  ProblemVariables.CLENGTH = 7.0;
  NormalizeOnAxis();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  // E0 is the field integral divided by the length. Dividing by 7 instead of 8 raises the E0 of an
  // unscaled field, so a factor smaller by 7/8 reaches the same E0: 9906.81 becomes about 8668.46.
  EXPECT_NEAR(ProblemVariables.ASCALE, full * 7.0 / 8.0, 1e-9 * full);
  EXPECT_DOUBLE_EQ(WorkingValues.W(3), 7.0);
  const std::vector<std::string> l = TakeListing();
  EXPECT_EQ(l[1], "upon the user-supplied cavity length CLENGTH  =     7.00000000.");
  EXPECT_EQ(l[2], "E0 integration is over the calculated mesh-problem length");
  EXPECT_EQ(l[3], "ZLONG =     8.00000000 cm.");

  // A later problem without CLENGTH does not keep the earlier length.
  Pillbox();
  NormalizeOnAxis();
  EXPECT_DOUBLE_EQ(WorkingValues.W(3), 0.0);
  EXPECT_NEAR(ProblemVariables.ASCALE, full, 1e-9 * full);
}

TEST_F(NormalisationTest, E0tNormalisationMakesE0TimesTEqualE0t) {
  ProblemVariables.NORM = 1;
  // With NORM 1 this is the target and E0 the result: 1e6 / 0.487184 gives about 2.0526e6 V/m, and
  // ASCALE grows by the same factor from 9906.81 to about 20334.8.
  ProblemVariables.EZEROT = 1e6;
  NormalizeOnAxis();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  const ProblemVariablesData& v = ProblemVariables;
  EXPECT_NEAR(v.EZERO * v.T / v.EZEROT, 1.0, 1e-12);
  EXPECT_NEAR(v.EZERO, 1e6 / 0.487184, 5.0);
  EXPECT_NEAR(v.ASCALE, 9906.81 / 0.487184, 0.5);
  EXPECT_EQ(testing::Marker("EZERO"), ' ');
  // V0 of the listing is that of the new E0.
  EXPECT_TRUE(Has(TakeListing(), "     E0 = (1/L)*Int{Ez(z) dz} =    2.05261E+06 V/m"));
}

TEST_F(NormalisationTest, GivenAscaleReportsTheE0ItProduces) {
  NormalizeOnAxis();
  // E0 per unit of ASCALE depends only on the field shape and the length, so it must come out the
  // same for any given ASCALE. Here it is about 101, which makes E0 about 5.05e5 V/m at ASCALE
  // 5000.
  const double ratio = ProblemVariables.EZERO / ProblemVariables.ASCALE;
  for (int norm : {3, 4}) {
    SCOPED_TRACE(norm);
    Pillbox();
    ProblemVariables.NORM = norm;
    ProblemVariables.ENORM = 0.0;
    // For NORM 3 and 4 NormalizeOnAxis takes ASCALE as an input and keeps it. Under NORM 4 it is
    // normally the value NormalizeOnLine has just set; here it is given by hand.
    ProblemVariables.ASCALE = 5000.0;
    NormalizeOnAxis();
    ASSERT_EQ(Messages.ErrorNumber, 0);
    EXPECT_DOUBLE_EQ(ProblemVariables.ASCALE, 5000.0);
    EXPECT_NEAR(ProblemVariables.EZERO / ProblemVariables.ASCALE / ratio, 1.0, 1e-12);
    // HPHI is proportional to ASCALE: 1378.03 A/m at 1e4, half of that at 5000.
    EXPECT_NEAR(ProblemVariables.HPHI, 1378.03 * 0.5, 0.01);
  }
  // Without an end point HPHI is left alone.
  Pillbox();
  ProblemVariables.NORM = 3;
  ProblemVariables.ASCALE = 5000.0;
  ProblemVariables.HPHI = 123.0;
  PostResultValues.NormEndPoint = 0;
  NormalizeOnAxis();
  EXPECT_DOUBLE_EQ(ProblemVariables.HPHI, 123.0);
}

TEST_F(NormalisationTest, ZeroFieldIsAnErrorOnlyForE0Normalisations) {
  auto zero = [](double) { return 0.0; };
  // The unary plus turns the captureless lambda into a plain function pointer.
  Pillbox({}, +zero);
  NormalizeOnAxis();
  EXPECT_EQ(Messages.ErrorNumber, 634);
  std::vector<std::string> l = TakeListing();
  EXPECT_TRUE(Has(l, "The field integral is zero along the logical row (LINT = 1) specified for"));
  EXPECT_EQ(BoxTexts().back(),
            "The field integral is zero along the integration path specified for normalization option NORM = 0 or 1.  "
            "File " + (dir.Path() / "cav.QZO").string() + " has more details.");

  Pillbox({}, +zero);
  // Clears the 634 from the first half, so the check for 0 below speaks for this run alone.
  Messages.ErrorNumber = 0;
  ProblemVariables.NORM = 3;
  ProblemVariables.ASCALE = 5000.0;
  // An impossible transit-time factor: finding it unchanged afterwards shows that T was not
  // computed for a zero field.
  ProblemVariables.T = -7.0;
  NormalizeOnAxis();
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_DOUBLE_EQ(ProblemVariables.ZLONG, 0.0);
  EXPECT_DOUBLE_EQ(WorkingValues.W(4), 0.0);
  EXPECT_DOUBLE_EQ(ProblemVariables.EZERO, 1e6);
  EXPECT_DOUBLE_EQ(ProblemVariables.T, -7.0);
  l = TakeListing();
  EXPECT_FALSE(Has(l, "Electric field along"));
  EXPECT_FALSE(Has(l, "Transit-time"));
}

TEST_F(NormalisationTest, LineIntegralAlongTheAxisGivesEnorm) {
  ProblemVariablesData& v = ProblemVariables;
  v.NORM = 4;
  v.ENORM = 2.5e6;
  v.XNORM1 = 1.0;
  v.YNORM1 = 0.0;
  v.XNORM2 = 7.0;
  v.YNORM2 = 0.0;
  NormalizeOnLine();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  EXPECT_DOUBLE_EQ(PostResultValues.AxisNormalization, v.ASCALE);
  EXPECT_DOUBLE_EQ(WorkingValues.W(13), 7.0);
  const double ascale = v.ASCALE;
  // Has to follow NormalizeOnLine, whose ASCALE it keeps and turns into E0. The pillbox field is
  // nearly constant along the axis, so the mean over z = 1 to 7 and the mean over the full length
  // agree to 1e-3, and E0 comes out at ENORM.
  NormalizeOnAxis();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  EXPECT_DOUBLE_EQ(v.ASCALE, ascale);
  EXPECT_NEAR(v.EZERO / v.ENORM, 1.0, 1e-3);
  const std::vector<std::string> l = TakeListing();
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(l[0], "The field normalization factor ASCALE for this problem is based");
  EXPECT_EQ(l[1], "upon ENORM =  2.50000E+00 MV/m for the field integral between points:");
  EXPECT_EQ(l[2], "XNORM1,YNORM1 =      1.0000000,     0.0000000");
  EXPECT_EQ(l[3], "XNORM2,YNORM2 =      7.0000000,     0.0000000");
}

TEST_F(NormalisationTest, SignedComponentsOfAComplexField) {
  // x and x2 are the real and imaginary parts of one component, y and y2 those of the other. A
  // negative larger component makes both results positive rather than flipping the pair: (3, -4)
  // gives (3, 4), not (-3, 4). The all-zero case also guards against a NaN, which would fail the
  // comparison.
  struct Case {
    double x, x2, y, y2, sx, sy;
  } cases[] = {
      {3, 0, -4, 0, 3, 4},    // larger component negative: both positive
      {-3, 0, 1, 0, 3, 1},    // larger negative (x)
      {3, 0, -1, 0, 3, -1},   // the real field itself
      {0, -3, 0, 4, -3, 4},   // signs from the imaginary parts
      {0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    double sx, sy;
    SignedInPlaneField(c.x, c.x2, c.y, c.y2, sx, sy);
    EXPECT_DOUBLE_EQ(sx, c.sx);
    EXPECT_DOUBLE_EQ(sy, c.sy);
  }
}

TEST_F(NormalisationTest, PathAndRowErrors) {
  // The listing text may stand anywhere in the listing, while the box text has to open the last
  // message box, so it can be cut short.
  struct Case {
    const char* name;
    double x1, y1, x2, y2;
    int lint;
    int error;
    const char* listing;
    const char* box;
  } cases[] = {
      {"start outside", -1, 5, 7, 5, 1, 628, "The starting point of the integration path for normalization option NORM = 4",
       "The starting point of the integration path for normalization option NORM = 4 is not in the problem geometry."},
      {"end outside", 1, 5, 4, 15, 1, 629, "The ending point of the integration path for normalization option NORM = 4",
       "The ending point of the integration path"},
      {"across void", 1, 5, 7, 5, 1, 630, "An intermediate point of the integration path for normalization option NORM = 4",
       "An intermediate point"},
      {"zero length", 2, 3, 2, 3, 1, 631,
       "The integration path for normalization option NORM = 4 has zero length.  Specify",
       "The integration path for normalization option NORM = 4 has zero length.  Specify a valid path (XNORM1,YNORM1)"},
      {"end wall", 0, 1, 0, 9, 1, 632, "(XNORM2,YNORM2) = (0.0,9)",
       "The field integral is zero along the specified integration path.  File "},
      {"row 25", 1, 0, 7, 0, 25, 633, "row specified by LINT = 25 for normalization option NORM = 0 or 1 may not contain",
       "The cavity length or the integration path is not correctly defined for normalizationoption NORM = 0 or 1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pillbox();
    // Puts region 3 in a square inside the cavity, z 3 to 5 and r 4 to 6. The path from (1,5) to
    // (7,5) has both ends in the cavity but crosses the square, hence 630. The path up the end
    // wall z = 0 runs at right angles to the field, so its integral is zero, hence 632.
    testing::AssignRegions([](double z, double r) { return z > 3 && z < 5 && r > 4 && r < 6 ? 3 : 1; });
    Messages.ErrorNumber = 0;
    ProblemVariablesData& v = ProblemVariables;
    // Only the LINT case goes through NormalizeOnAxis, which needs NORM 0 or 1 to integrate along
    // a logical row; the others test the NORM 4 path.
    v.NORM = c.error == 633 ? 0 : 4;
    v.ENORM = 1e6;
    v.XNORM1 = c.x1;
    v.YNORM1 = c.y1;
    v.XNORM2 = c.x2;
    v.YNORM2 = c.y2;
    v.LINT = c.lint;
    // A marker value: a normalization that fails must leave ASCALE as it found it.
    const double ascale = v.ASCALE = 77.0;
    if (c.error == 633)
      NormalizeOnAxis();
    else
      NormalizeOnLine();
    EXPECT_EQ(Messages.ErrorNumber, c.error);
    EXPECT_DOUBLE_EQ(v.ASCALE, ascale);
    const std::vector<std::string> l = TakeListing();
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[0], "");
    EXPECT_EQ(l[1], "Error " + std::to_string(c.error));
    EXPECT_TRUE(Has(l, c.listing));
    EXPECT_EQ(BoxTexts().back().rfind(c.box, 0), 0u) << BoxTexts().back();
  }
}

}  // namespace
}  // namespace qz
