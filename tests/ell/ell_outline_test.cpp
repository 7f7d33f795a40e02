// The cell outline and its line regions, checked on the mesh-generator input
// that ELLFORM writes, read back by the small reader of the test support.
#include <cmath>
#include <filesystem>
#include <set>

#include "tests/ell/ell_test_support.h"

namespace qz {
namespace {

using testing::BuildableProblem;
using testing::QbContents;
using testing::QbPoint;
using testing::ReadQb;
using testing::ReadText;
using testing::WriteText;

constexpr double kLight = 29979245800.0;  // cm/s
constexpr double kTol = 1e-9;

class EllOutlineTest : public testing::EllTest {
 protected:
  // Runs ELLFORM in process on the control text and reads back the .QB of the root.
  QbContents Run(const std::string& control, const std::string& root) {
    WriteText(dir.Path() / "cav.ELL", control);
    EXPECT_EQ(RunInProcess({"cav.ELL"}), 0);
    EXPECT_TRUE(std::filesystem::exists(root + ".QB")) << ::testing::PrintToString(ShownTexts());
    return ReadQb(ReadText(root + ".QB"));
  }
};

// (dz/A)^2 + (dr/B)^2 of a point relative to an arc's centre.
double EllipseValue(const QbPoint& arc, double dz, double dr) {
  const double b = arc.a / arc.aovrb;
  return (dz / arc.a) * (dz / arc.a) + (dr / b) * (dr / b);
}

// Cosine of the angle between a line direction and the normal of an arc's
// ellipse at a point on it: 0 when the line is tangent there.
double NormalCosine(const QbPoint& arc, double z, double r, double lz, double lr) {
  const double b = arc.a / arc.aovrb;
  const double gz = (z - arc.x0) / (arc.a * arc.a);
  const double gr = (r - arc.y0) / (b * b);
  return (gz * lz + gr * lr) / (std::hypot(gz, gr) * std::hypot(lz, lr));
}

// The control text with its START line replaced.
std::string WithStart(std::string text, const std::string& start) {
  return text.replace(text.find("START 0"), 7, start);
}

struct OutlineCase {
  const char* name;
  std::string control;
  std::string root;
  double halfCell;                   // expected Lh
  bool oddCells;                     // first cell a half cell from its equator
  int cellsDrawn;
  std::set<double> wallAngles;       // degrees from the vertical
  bool endIrisAsInner = false;       // START 5: the end iris ellipse keeps the inner one's size
};

TEST_F(EllOutlineTest, OutlineIsClosedTangentAndOfTheRightLength) {
  const std::string example = ReadText(testing::ExampleFile("cavity9.ELL"));
  const OutlineCase cases[] = {
      {"example: 9 cells, beta 1, beam tube", example, "9CELL1", kLight / 1.3e9 / 4.0, true, 5, {8.0}},
      {"8 cells by LENGTH, flats, a different end set, two tubes",
       BuildableProblem("NUMBEROFCELLS 8\nDOME_B 3.8\nEQUATOR_FLAT 0.6\nIRIS_FLAT 0.4\n"
                        "RIGHT_WALL_ANGLE 10\nRIGHT_DOME_B 3.6\nRIGHT_BORE_RADIUS 4.0\nRIGHT_BEAM_TUBE 8\n"
                        "SECOND_BEAM_TUBE 4\nSECOND_TUBE_RADIUS 5\n",
                        "LENGTH 12"),
       "8CELL1", 6.0, false, 4, {8.0, 10.0}},
      {"7 cells, FULL_CELL overruled by parity, vertical inner wall, end iris kept (START 5)",
       WithStart(BuildableProblem("FULL_CELL\nNUMBEROFCELLS 7\nLEFT_WALL_ANGLE 0\nRIGHT_WALL_ANGLE 3\n"
                                  "RIGHT_BEAM_TUBE 6\n",
                                  "BETA 0.9"),
                 "START 5"),
       "7CELL1", 0.9 * kLight / 1.3e9 / 4.0, true, 4, {0.0, 3.0}, true},
  };
  for (const OutlineCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const QbContents q = Run(c.control, c.root);
    const std::vector<QbPoint>& p = q.points;
    ASSERT_GE(p.size(), 5u);

    // Closed: from the origin around and back to it along the axis.
    EXPECT_FALSE(p.front().arc);
    EXPECT_FALSE(p.back().arc);
    EXPECT_EQ(p.front().Z(), 0.0);
    EXPECT_EQ(p.front().R(), 0.0);
    EXPECT_EQ(p.back().Z(), 0.0);
    EXPECT_EQ(p.back().R(), 0.0);
    EXPECT_EQ(p[p.size() - 2].R(), 0.0);

    // Every arc starts where the piece before it ends and ends on its own
    // ellipse; Z never runs back before the closing piece.
    double maxR = 0.0;
    for (std::size_t i = 1; i < p.size(); ++i) {
      maxR = std::max(maxR, p[i].R());
      if (i + 1 < p.size()) {
        EXPECT_GE(p[i].Z(), p[i - 1].Z() - kTol) << "point " << i + 1;
      }
      if (!p[i].arc) continue;
      EXPECT_NEAR(EllipseValue(p[i], p[i - 1].Z() - p[i].x0, p[i - 1].R() - p[i].y0), 1.0, kTol) << i + 1;
      EXPECT_NEAR(EllipseValue(p[i], p[i].x, p[i].y), 1.0, kTol) << "point " << i + 1;
    }

    // The wall lines (a line between two arcs) are tangent to both ellipses
    // at their ends and tilted by a wall angle.
    int walls = 0;
    for (std::size_t i = 1; i + 1 < p.size(); ++i) {
      if (p[i].arc || !p[i - 1].arc || !p[i + 1].arc) continue;
      ++walls;
      const double lz = p[i].Z() - p[i - 1].Z();
      const double lr = p[i].R() - p[i - 1].R();
      EXPECT_NEAR(NormalCosine(p[i - 1], p[i - 1].Z(), p[i - 1].R(), lz, lr), 0.0, kTol) << "point " << i + 1;
      EXPECT_NEAR(NormalCosine(p[i + 1], p[i].Z(), p[i].R(), lz, lr), 0.0, kTol) << "point " << i + 1;
      const double angle = std::atan2(std::abs(lz), std::abs(lr)) * 180.0 / M_PI;
      bool known = false;
      for (double a : c.wallAngles) known = known || std::abs(angle - a) < 1e-9;
      EXPECT_TRUE(known) << "wall angle " << angle << " at point " << i + 1;
    }
    EXPECT_EQ(walls, 2 * c.cellsDrawn - (c.oddCells ? 1 : 0));
    if (c.endIrisAsInner) {
      const QbPoint& endIris = p[p.size() - 4];  // before the tube, the end plane and the axis
      ASSERT_TRUE(endIris.arc);
      EXPECT_EQ(endIris.a, p[p.size() - 9].a);  // the last inner iris: before a wall, two domes, a wall
      // The wall angle, not the iris plane, places it.
      EXPECT_GT(std::abs(endIris.Z() - (2 * c.cellsDrawn - 1) * c.halfCell), 1e-3);
    }

    // Equator planes: the middles of the stretches where the outline touches
    // the equator radius, 2 Lh apart, the first a half cell or a cell from Z = 0.
    std::vector<double> equators;
    double first = -1.0;
    for (std::size_t i = 1; i + 1 < p.size(); ++i) {
      if (std::abs(p[i].R() - maxR) > kTol) {
        if (first >= 0.0) equators.push_back(0.5 * (first + p[i - 1].Z()));
        first = -1.0;
      } else if (first < 0.0) {
        first = p[i].Z();
      }
    }
    // Z = 0 is the middle plane: an equator (odd cell count) or an iris.
    EXPECT_EQ(p[1].Z(), 0.0);
    if (c.oddCells) {
      EXPECT_NEAR(p[1].R(), maxR, kTol);
      ASSERT_FALSE(equators.empty());
      equators.erase(equators.begin());  // the half equator at the middle plane
    } else {
      EXPECT_LT(p[1].R(), maxR - 1.0);
    }
    ASSERT_EQ(static_cast<int>(equators.size()), c.cellsDrawn - (c.oddCells ? 1 : 0));
    const double firstEquator = c.oddCells ? 2.0 * c.halfCell : c.halfCell;
    for (std::size_t j = 0; j < equators.size(); ++j)
      EXPECT_NEAR(equators[j], firstEquator + 2.0 * c.halfCell * static_cast<double>(j), 1e-9) << "equator " << j;
    TearDown();
  }
}

TEST_F(EllOutlineTest, EachGeometryCheckStopsTheProblemWithItsText) {
  const std::string head = "Problem with this cell geometry.  ";
  const std::string tooShort = " short compared to the mesh spacing.";
  struct Case {
    std::string extra;
    std::string text;
    std::string start = "START 0";
  };
  // h = 0.02 LENGTH = 0.2306 cm; 9 cells (odd), so the left-side checks run
  // although the first cell is a half cell.
  const Case cases[] = {
      {"LEFT_EQUATOR_FLAT 0.2\n", head + "The left-side equator flat is too" + tooShort},
      {"RIGHT_EQUATOR_FLAT 0.2\n", head + "The right-side equator flat is too" + tooShort},
      {"LEFT_IRIS_FLAT 0.2\n", head + "The left-side iris flat is too" + tooShort},
      {"RIGHT_IRIS_FLAT 0.2\n", head + "The right-side iris flat is too" + tooShort},
      {"LEFT_WALL_ANGLE 45.5\n", head + "The left-side wall angle is not between 0 and 45 degrees."},
      {"RIGHT_WALL_ANGLE -0.5\n", head + "The right-side wall angle is not between 0 and 45 degrees."},
      {"LEFT_DOME_A/B 1.5\n",
       head + "There is no room for the  iris ellipse segment on the left.  Reduce the equator  "
              "flat, iris flat, dome size, or wall angle."},
      {"LEFT_BORE_RADIUS 5.6\n",
       head + "The dome ellipse and iris  ellipse overlap on the left leaving no room for the  wall angle segment."},
      {"RIGHT_DOME_A/B 1.5\n",
       head + "There is no room for the  iris ellipse segment on the right.  Reduce the equator  "
              "flat, iris flat, dome size, or wall angle."},
      {"RIGHT_WALL_ANGLE 12\n",
       head + "The beam-tube length is not long enough to tune by adjusting the right-side wall angle.", "START 5"},
      {"RIGHT_BORE_RADIUS 5.6\n",
       head + "The dome ellipse and iris  ellipse overlap on the right leaving no room for the  wall angle segment."},
      // 20 cells with both flats need 103 outline points.
      {"NUMBEROFCELLS 20\nDOME_B 3.5\nEQUATOR_FLAT 1\nIRIS_FLAT 0.5\n",
       head + "The outline of 20 cells needs 103 boundary points; no more than 99 fit.  Reduce NumberOfCells, "
              "or leave out equator or iris flats."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    SetUp();
    WriteText(dir.Path() / "cav.ELL", WithStart(BuildableProblem(c.extra), c.start));
    EXPECT_EQ(RunInProcess({"cav.ELL"}), 2);  // the problem is skipped
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].title, "Error");
    EXPECT_EQ(script->shown[0].text, c.text);
    EXPECT_FALSE(std::filesystem::exists(EllProblem.RootName + ".QB"));
    EXPECT_FALSE(std::filesystem::exists(EllProblem.RootName + ".SEG"));
    TearDown();
  }
}

TEST_F(EllOutlineTest, ParityOfTheCellCountSetsTheFirstCellAndTheBoundaryConditions) {
  for (int cells : {8, 9}) {
    SCOPED_TRACE(cells);
    SetUp();
    // The control file asks for the other kind; the parity decides.
    Run(BuildableProblem("NUMBEROFCELLS " + std::to_string(cells) + (cells % 2 ? "\nFULL_CELL\n" : "\nHALF_CELL\n")),
        std::to_string(cells) + "CELL1");
    EXPECT_EQ(EllCellTable.FullCellFlag, cells % 2 ? 0 : 1);
    EXPECT_EQ(EllOutline.CellsDrawn, (cells + 1) / 2);
    EXPECT_EQ(ProblemVariables.NBSLF, cells % 2 ? 1 : 0);
    EXPECT_EQ(ProblemVariables.NBSRT, 0);
    EXPECT_EQ(ProblemVariables.NREG, 1);
    TearDown();
  }
}

// The Y line regions as written: YREG values, LREG rows, LMAX, or DY alone.
TEST_F(EllOutlineTest, LineRegions) {
  const double d1 = 0.2 / std::sqrt(2.0);
  const double d2 = 2 * d1;
  struct Case {
    const char* name;
    std::string extra;
    std::vector<double> yreg;
    std::vector<double> lreg;
    double lmax;  // 0: not written
  };
  const Case cases[] = {
      {"INCREMENT 1: a uniform spacing", "INCREMENT 1\n", {}, {}, 0},
      {"five regions from the smaller bore",
       "RIGHT_BORE_RADIUS 4.0\n",
       {2 * d1, 2 * d1 + 2 * d2, 3.5 - 3 * d1 - 2 * d2, 3.5 - 3 * d1},
       {1, 3, 5, 8, 10},
       62},
      {"a region line moves onto an outline point within 1.5 rows",
       "RIGHT_BORE_RADIUS 4.0\nRIGHT_BEAM_TUBE 5\nSECOND_BEAM_TUBE 3\nSECOND_TUBE_RADIUS 2.6\n",
       {2 * d1, 2 * d1 + 2 * d2, 2.6, 3.5 - 3 * d1},
       {1, 3, 5, 8, 10},
       62},
      {"three regions", "BORE_RADIUS 1.5\n", {2 * d1, 1.5 - 3 * d1}, {1, 3, 6}, 6 + std::round((10.3 - (1.5 - 3 * d1)) / d1) + 1},
      {"a bore too small for more than the first region", "BORE_RADIUS 1.2\n", {}, {1}, std::round(10.3 / d1) + 1},
      // Grading of 5 % makes a region shorter than half a row: it keeps one row.
      {"never a region without rows",
       "INCREMENT 1.05\nBORE_RADIUS 1.34\n",
       {2 * d1, 2 * d1 + 2.1 * d1, 1.34 - 3 * d1 - 2.1 * d1, 1.34 - 3 * d1},
       {1, 3, 5, 6, 8},
       8 + std::round((10.3 - (1.34 - 3 * d1)) / d1) + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    QbContents q = Run(BuildableProblem("MESH_SIZE 0.2\n" + c.extra), "9CELL1");
    if (c.lmax == 0) {
      ASSERT_EQ(q.reg["DY"].size(), 1u);
      EXPECT_NEAR(q.reg["DY"][0], d1, 1e-12);
      EXPECT_EQ(q.reg.count("YREG") + q.reg.count("LREG") + q.reg.count("LMAX"), 0u);
    } else {
      EXPECT_EQ(q.reg.count("DY"), 0u);
      ASSERT_EQ(q.reg["YREG"].size(), c.yreg.size());
      for (std::size_t i = 0; i < c.yreg.size(); ++i) EXPECT_NEAR(q.reg["YREG"][i], c.yreg[i], 1e-11) << i;
      EXPECT_EQ(q.reg["LREG"], c.lreg);
      ASSERT_EQ(q.reg["LMAX"].size(), 1u);
      EXPECT_EQ(q.reg["LMAX"][0], c.lmax);
    }
    EXPECT_EQ(q.reg["DX"], std::vector<double>{0.2});
    TearDown();
  }
}

}  // namespace
}  // namespace qz
