// Transit-time steps on fields whose integrals vanish exactly: E0T
// normalisation with a zero transit-time factor, and cells without voltage
// in the cell-by-cell listing and beta tables.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tests/post/transit_test_support.h"

namespace qz {
namespace {

using testing::OddHalf;
using testing::ReadLines;


class TransitZeroTest : public testing::TransitTest {
 protected:
  // The half pillbox (0..4 cm, gap centre at its start) with a field that
  // vanishes at the centre: mirrored as an odd field, so the cosine sums of
  // the two halves cancel exactly.
  void OddHalfCell() {
    Pillbox({.D = 4.0}, OddHalf);
    for (int L = 1; L <= ProblemVariables.LMAX; ++L) {
      const int I = testing::PillboxPoint(1, L);
      MeshPointArrays.kscat(I) = 1;
      MeshPointArrays.avector(I) = 0.0;
    }
    ProblemVariables.ZCTR = 0.0;
  }

  // The gap's field kept between z = from and z = to only: far enough
  // from that stretch the interpolated field is exactly 0.
  void FieldBetween(double from, double to) {
    Pillbox();
    testing::FillAvector([from, to](double z, double r) {
      return z >= from && z <= to ? std::cyl_bessel_j(1.0, ProblemVariables.XK0 * r) : 0.0;
    });
    ProblemVariables.KMETHOD = 0;
  }

  // The count lines from the one before the first line that holds text.
  static std::vector<std::string> From(const std::vector<std::string>& l, const std::string& text, int count) {
    const int i = IndexOf(l, text) - 1;
    if (i < 0 || i + count > static_cast<int>(l.size())) return {};
    return std::vector<std::string>(l.begin() + i, l.begin() + i + count);
  }
};

// E0T normalisation divides by T. T is the modulus of the cosine and sine
// sums: an odd field alone leaves the sine sum, and only a zero wave number
// (a design frequency so small that k underflows) makes both vanish.
TEST_F(TransitZeroTest, E0tNormalisationNeedsANonzeroTransitTimeFactor) {
  struct Case {
    const char* name;
    int norm;
    double freqd;
    int error;
  } cases[] = {
      {"odd field, NORM 1", 1, 0.0, 0},
      {"odd field, k = 0, NORM 1", 1, std::numeric_limits<double>::denorm_min(), 636},
      {"odd field, k = 0, NORM 3", 3, std::numeric_limits<double>::denorm_min(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OddHalfCell();
    Messages.ErrorNumber = 0;
    ProblemVariablesData& v = ProblemVariables;
    v.NORM = c.norm;
    v.ASCALE = 1e4;
    v.EZEROT = 5e5;
    v.FREQD = c.freqd;
    v.ITFILE = 1;
    v.T = -1.0;
    PostResultValues.TransitFactors(1, kTRight) = 42.0;
    TakeListing();
    NormalizeOnAxis();
    ASSERT_EQ(Messages.ErrorNumber, c.error);
    const std::vector<std::string> l = TakeListing();
    const std::vector<std::string> table = ReadLines(dir.Path() / "TRANSIT.TBL");
    ASSERT_FALSE(table.empty());
    if (c.error == 0) {
      const TransitFactorTable& t = PostResultValues.TransitFactors;
      EXPECT_EQ(t.TSum(1), 0.0);
      EXPECT_EQ(v.T, std::fabs(t.SSum(1)));
      if (c.norm == 1) {
        EXPECT_GT(v.T, 0.1);
        EXPECT_NEAR(v.EZERO * v.T / v.EZEROT, 1.0, 1e-12);
        EXPECT_TRUE(std::isfinite(v.ASCALE));
      } else {
        EXPECT_EQ(v.T, 0.0);
        EXPECT_EQ(v.EZEROT, 0.0);
        EXPECT_EQ(v.ASCALE, 1e4);
        EXPECT_TRUE(Has(l, "          Transit-time factor =    0.000000 (when Zc = Zec)"));
      }
      EXPECT_EQ(table.back(), "EndFile");
      continue;
    }
    // The error leaves T, the factors and the normalisation as they were,
    // lists no results and leaves TRANSIT.TBL without its closing lines.
    EXPECT_EQ(v.T, -1.0);
    EXPECT_EQ(PostResultValues.TransitFactors(1, kTRight), 42.0);
    EXPECT_EQ(v.EZERO, 1e6);
    EXPECT_EQ(v.ASCALE, PostResultValues.AxisNormalization);
    EXPECT_TRUE(std::isfinite(v.ASCALE));
    EXPECT_EQ(From(l, "Error 636", 3),
              (std::vector<std::string>{"", "Error 636",
                                        "The integral of Ez is zero along row L = 1.  Cannot calculate "
                                        "transit-time factors."}));
    EXPECT_EQ(BoxTexts().back(),
              "The integral of Ez is zero along row L = 1.  QZO cannot calculate transit-time factors.");
    EXPECT_FALSE(Has(l, "Transit-time factor ="));
    EXPECT_FALSE(Has(l, "Electric field along"));
    EXPECT_NE(table.back(), "EndFile");
    EXPECT_FALSE(Has(table, "EndData"));
  }
}

// A cell without field has V0 = 0: its factors are 0, not the quotient of
// zero sums; when it is the last cell the T and S rows are left out.
TEST_F(TransitZeroTest, CellsWithoutVoltage) {
  const std::string zeros = std::string(3, ' ') + "0.00000" + std::string(4, ' ');
  struct Case {
    const char* name;
    double from, to;  // the field's extent along z
    int empty;        // the cell without voltage
  } cases[] = {
      {"last cell", -1.0, 2.5, 2},
      {"first cell", 5.5, 9.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldBetween(c.from, c.to);
    Cells({{{0, 2, 4, 100}}, {{4, 6, 8, 100}}});
    NormalizeOnAxis();
    ASSERT_EQ(Messages.ErrorNumber, 0);
    const CellTransitRow& none = CellTransitTable.Cell(c.empty);
    EXPECT_EQ(none.V0, 0.0);
    for (int r = 1; r <= 3; ++r)
      for (int col = kTLeft; col <= kSRight; ++col) EXPECT_EQ(none.TransitFactors(r, col), 0.0);
    EXPECT_GT(CellTransitTable.Cell(3 - c.empty).TransitFactors.TSum(1), 0.5);

    const std::vector<std::string> l = TakeListing();
    const std::string rule(89, '-');
    const int v0 = IndexOf(l, "Cell    L (cm)       Beta       V0 (kV)      E0 (MV/m)        T         E0*T (MV/m)");
    ASSERT_GE(v0, 0);
    EXPECT_EQ(l[static_cast<std::size_t>(v0 + c.empty)],
              std::to_string(c.empty).insert(0, 2, ' ') + "    4.000000    0.551145       0.000      0.000000" +
                  "      0.000000      0.000000");
    const std::string head = "Cell      T             T'            T\"              S             S'            S\"";
    const int ts = IndexOf(l, head);
    ASSERT_GE(ts, 0);
    const auto at = [&](int i) { return l[static_cast<std::size_t>(ts + i)]; };
    if (c.empty == 2) {
      EXPECT_EQ(at(1), rule);
    } else {
      EXPECT_EQ(at(1), "  1" + zeros + zeros + zeros + "  " + zeros + zeros + zeros);
      EXPECT_EQ(at(2).substr(0, 3), "  2");
      EXPECT_EQ(at(3), rule);
    }
  }
}

// The beta scan over a cell without voltage writes zero factors. Beta is
// advanced by adding the step: 0.8 + 20 x 0.01 lands just above 1, so the
// last row warns (184) for every cell.
TEST_F(TransitZeroTest, BetaTableOfACellWithoutVoltage) {
  FieldBetween(-1.0, 2.5);
  Cells({{{0, 2, 4, 100}}, {{4, 6, 8, 100}}});
  NormalizeOnAxis();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  TakeListing();
  ProblemVariablesData& v = ProblemVariables;
  v.IBETA = 1;
  v.BETA1 = 0.8;
  v.BETA2 = 1.0;
  v.DBETA = 0.01;
  Messages.WarningNumber = 0;
  ScanTransitTimeVsBeta();
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(Messages.WarningNumber, 184);

  std::vector<std::string> one, two;
  for (const auto& [name, rows] : {std::pair{"TBETA01.TBL", &one}, std::pair{"TBETA02.TBL", &two}}) {
    const std::vector<std::string> l = ReadLines(dir.Path() / name);
    const auto data = std::find(l.begin(), l.end(), "Data"), end = std::find(data, l.end(), "EndData");
    ASSERT_NE(end, l.end()) << name;
    rows->assign(data + 1, end);
  }
  ASSERT_EQ(two.size(), 21u);
  ASSERT_EQ(one.size(), 21u);
  std::string zeroRow = "   6.0000  0.0000";
  for (int n = 0; n < 7; ++n) zeroRow += "  0.000000";
  EXPECT_EQ(two.front(), "0.800000" + zeroRow);
  EXPECT_EQ(two.back(), "1.000000" + zeroRow);
  EXPECT_EQ(one.back().substr(0, 8), "1.000000");
  EXPECT_NE(one.back().substr(25, 10), "  0.000000");

  const std::vector<std::string> l = TakeListing();
  for (const char* cell : {"1", "2"}) {
    const int w = IndexOf(l, std::string(" calculated for cell ") + cell + " is an unphysical value.");
    ASSERT_GE(w, 1) << cell;
    EXPECT_EQ(l[static_cast<std::size_t>(w) - 1], "Warning 184");
    EXPECT_EQ(l[static_cast<std::size_t>(w) + 1],
              "BETA = 1 assumed.  To prevent this warning you can do one of the following things:");
  }
}

}  // namespace
}  // namespace qz
