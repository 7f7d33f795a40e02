// The half-cell outline and the mesh lines of drift-tube cells: the example
// cell's points, spacing and line regions, the edge cases, the faults, and
// geometric invariants over a table of valid cells.
#include <array>
#include <cstdio>
#include <functional>
#include <cmath>
#include <string>
#include <vector>

#include "tests/dtl/half_cell_support.h"

namespace qz {
namespace {

using testing::HalfCellTest;

// A value to 13 significant digits.
std::string Digits13(double value) {
  char text[32];
  // At most 20 characters come out (sign, 13 digits, point, and an exponent such as e-308), so 32
  // hold any double with its closing zero.
  std::snprintf(text, sizeof text, "%.13g", value);
  return text;
}

// A point as the mesh-generator input gives it: kind, centre, end.
std::string Describe(int k) {
  // For an arc, X and Y are the end point relative to the centre X0, Y0; for a line they are the
  // end point itself. So "arc (1.215007565928,4) (-0.5,0.0)" ends at (0.7150075659284,4). Where a
  // test needs the end of an arc in cell coordinates, it takes AbsoluteX and AbsoluteY.
  const OutlinePointListData& o = OutlinePointList;
  auto t = [](double v) { return FormatReal(v); };
  if (o.Kind(k) == kOutlineArc) return "arc (" + t(o.X0(k)) + "," + t(o.Y0(k)) + ") (" + t(o.X(k)) + "," + t(o.Y(k)) + ")";
  return "(" + t(o.X(k)) + "," + t(o.Y(k)) + ")";
}

std::vector<std::string> Points() {
  std::vector<std::string> points;
  // Points are numbered from 1, so Points()[0] is point 1.
  for (int k = 1; k <= OutlinePointList.Count; ++k) points.push_back(Describe(k));
  return points;
}

template <int Hi>
std::vector<std::string> Texts(const IndexedArray<double, 0, Hi>& values) {
  std::vector<std::string> texts;
  // The list ends at the first unset entry or at Hi, whichever comes first. A direction without
  // grading gives an empty list.
  for (int j = 1; j <= Hi && !IsUnset(values(j)); ++j) texts.push_back(FormatReal(values(j)));
  return texts;
}

template <int Hi>
std::vector<int> Indices(const IndexedArray<int, 0, Hi>& values, int count) {
  std::vector<int> out;
  // Entry 0 is taken too, so the result has count + 1 values. The caller gives the count, since
  // nothing in these integer arrays is tested here for being unset.
  for (int j = 0; j <= count; ++j) out.push_back(values(j));
  return out;
}

TEST_F(HalfCellTest, ExampleCellOutlineSpacingAndLineRegions) {
  // Build gives the error flags of the outline and of the mesh lines. The second stays -1 when the
  // outline fails, so (0, 0) also shows that both steps ran.
  ASSERT_EQ(Build(), std::make_pair(0, 0));
  const HalfCellDimensionsData& c = HalfCellDimensions;
  EXPECT_EQ(Text(CellTuningState.BetaLambda), "6.809595865985");
  EXPECT_EQ(Text(c.L2), "3.404797932993");
  EXPECT_EQ(Text(CellTuningState.CellGap), "1.430015131857");
  EXPECT_EQ(ProblemVariables.NREG, 1);
  // The half gap is 0.715. The corner arc of 0.5 starts at x = 0.715 + 0.5 = 1.215 with its centre
  // at y = 4.5 - 0.5 = 4, and the nose arc of 0.2 begins at y = 1 + 0.2 = 1.2 and ends on the bore
  // line at y = 1.
  EXPECT_EQ(Points(), (std::vector<std::string>{
                          "(0.0,0.0)", "(0.0,26)", "(3.404797932993,26)", "(3.404797932993,4.5)",
                          "(1.215007565928,4.5)", "arc (1.215007565928,4) (-0.5,0.0)", "(0.7150075659284,1.2)",
                          "arc (0.9150075659284,1.2) (0.0,-0.2)", "(3.404797932993,1)", "(3.404797932993,0.0)",
                          "(0.0,0.0)"}));

  const DtlMeshLinesData& m = DtlMeshLines;
  EXPECT_EQ(Text(m.DX()), "0.1");
  // DY is DX over the square root of 2: 0.1 / 1.41421 = 0.0707107.
  EXPECT_EQ(Digits13(m.DY()), "0.07071067811865");
  EXPECT_EQ(Text(ProblemVariables.XDRI), "0.7150075659284");
  EXPECT_EQ(Text(ProblemVariables.YDRI), "4.924264068712");
  // The boundary lies 3 dx past the start of the cylinder: 1.215 + 0.3 = 1.515. That is 15.15
  // cells of 0.1, rounded to 15, and the first region gets one more, so KREG(1) is 16. The other
  // 1.89 cm take 9 cells of 0.2, and KMAX is 16 + 9 + 1 = 26.
  EXPECT_EQ(Texts(m.XREG), (std::vector<std::string>{"1.515007565928"}));
  EXPECT_EQ(Indices(m.KREG, 1), (std::vector<int>{0, 16}));
  EXPECT_EQ(m.KMAX, 26);
  // Boundaries lie 3 dy to either side of the nose: 1 - 0.2121 = 0.7879 and 1.2 + 0.2121 = 1.4121.
  // The fourth is 6 dy above the drift tube, 4.5 + 0.4243 = 4.9243, and YDRI sits on it.
  EXPECT_EQ(Texts(m.YREG), (std::vector<std::string>{"0.1414213562373", "0.787867965644", "1.412132034356",
                                                     "4.924264068712", "6.338477631085"}));
  EXPECT_EQ(Indices(m.LREG, 5), (std::vector<int>{0, 3, 9, 21, 46, 51}));
  EXPECT_EQ(m.LMAX, 87);
  EXPECT_TRUE(script->shown.empty());
}

TEST_F(HalfCellTest, SlopedFaceWithFlatNose) {
  // A face angle above 0 is needed here: at 0 the outline would replace the outer radius and the
  // flat by its own values.
  SetCell({{kDtlFaceAngle, 10.0}, {kDtlOuterNoseRadius, 0.4}, {kDtlFlatLength, 0.1}});
  ASSERT_EQ(Build(), std::make_pair(0, 0));
  const OutlinePointListData& o = OutlinePointList;
  ASSERT_EQ(o.Count, 13);
  // The outer arc has its centre at x = 0.715 + 0.4 = 1.115 and y = 1 + 0.2 + 0.1 = 1.3. The
  // sloped face touches it 10 degrees above the tip: x = 1.115 - 0.4 cos 10 = 0.7211, y = 1.3 +
  // 0.4 sin 10 = 1.3695.
  EXPECT_EQ(Describe(7), "(0.7210844647236,1.369459271067)");
  EXPECT_EQ(Text(o.AbsoluteX(8)) + "," + Text(o.AbsoluteY(8)), "0.7150075659284,1.3");
  EXPECT_EQ(Describe(9), "(0.7150075659284,1.2)");
  EXPECT_EQ(Text(ProblemVariables.XDRI), "1.200229198524");
  EXPECT_EQ(Text(ProblemVariables.XDRI), Text(o.AbsoluteX(6)));  // the corner arc's end
  // The flat of 0.1 cm is one mesh interval long.
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_EQ(script->shown[0].text,
            "Warning:   There is only one mesh division along the flat on the drift-tube nose.  If Trellan has "
            "trouble try a finer mesh or set FLAT_LENGTH = 0.");
  EXPECT_TRUE(testing::HasLines(Log(), {"flat on the drift-tube nose.  If Trellan has trouble"}));
}

TEST_F(HalfCellTest, EdgeCases) {
  struct Case {
    const char* name;
    std::map<int, double> cell;
    // Runs after the build and reads the global areas, so it sees the state of its own case only.
    std::function<void()> check;
    int stemRing = 0;
    int allowGap = 1;
  };
  const DtlMeshLinesData& m = DtlMeshLines;
  const HalfCellDimensionsData& c = HalfCellDimensions;
  auto& row = DtlCellTable.WorkingCopy;
  const Case cases[] = {
      {"h = 0 is accepted: the face has no height",
       {{kDtlBoreRadius, 1.0}, {kDtlInnerNoseRadius, 1.5}, {kDtlOuterNoseRadius, 1.5}, {kDtlCornerRadius, 1.0},
        {kDtlDriftTubeDiameter, 7.0}},
       [&] {
         // The radii use up the whole height: 1 (bore) + 1.5 (nose) + 1 (corner) = 3.5, the
         // drift-tube radius. The face keeps its point although it has no length, so the count is
         // the 11 of the example.
         EXPECT_EQ(c.h, 0.0);
         EXPECT_EQ(OutlinePointList.Count, 11);
       }},
      {"face angle 0 draws the nose with the inner radius and no flat, keeping the working row",
       {{kDtlOuterNoseRadius, 0.4}, {kDtlFlatLength, 0.3}},
       [&] {
         // The replacement values go to HalfCellDimensions alone. The working row keeps what the
         // user gave.
         EXPECT_EQ(row(1, kDtlOuterNoseRadius), 0.4);
         EXPECT_EQ(row(1, kDtlFlatLength), 0.3);
         EXPECT_EQ(c.ro, 0.2);
         EXPECT_EQ(c.f, 0.0);
         EXPECT_TRUE(testing::HasLines(
             Log(), {" Face angle 0 is not above 0: this outline uses OUTER_NOSE_RADIUS = 0.2 and FLAT_LENGTH = 0."}))
             << Log();
         EXPECT_EQ(OutlinePointList.Count, 11);
         EXPECT_EQ(Describe(7), "(0.7150075659284,1.2)");  // a vertical face at the half gap
       }},
      {"face angle 20, flat 0, equal nose radii: one nose arc from the face to the bore",
       {{kDtlFaceAngle, 20.0}},
       [&] {
         // With equal radii and no flat, both nose arcs would share one centre, so a single arc
         // from the face to the bore stands for them.
         EXPECT_EQ(OutlinePointList.Count, 11);
         EXPECT_EQ(OutlinePointList.Kind(8), kOutlineArc);
         EXPECT_EQ(Describe(8), "arc (0.9150075659284,1.2) (0.0,-0.2)");
       }},
      {"flat 0, nose radii differ: outer arc to the tip, then the inner arc",
       {{kDtlFaceAngle, 20.0}, {kDtlOuterNoseRadius, 0.4}},
       [&] {
         // The two centres are at the same height, 1.2, with x = 0.715 + 0.4 = 1.115 and 0.715 +
         // 0.2 = 0.915. Both arcs are vertical at the tip, so they join without a kink, but the
         // tip needs a point of its own.
         EXPECT_EQ(OutlinePointList.Count, 12);
         EXPECT_EQ(Describe(8), "arc (1.115007565928,1.2) (-0.4,0.0)");
         EXPECT_EQ(Describe(9), "arc (0.9150075659284,1.2) (0.0,-0.2)");
       }},
      {"no corner arc: the cylinder's end joins the face",
       {{kDtlCornerRadius, 0.0}},
       [&] {
         EXPECT_EQ(OutlinePointList.Count, 10);
         EXPECT_EQ(Describe(5), "(0.7150075659284,4.5)");
         EXPECT_EQ(Describe(6), "(0.7150075659284,1.2)");
       }},
      {"no inner nose arc: the bore line starts at the last outer piece",
       {{kDtlFaceAngle, 10.0}, {kDtlInnerNoseRadius, 0.0}, {kDtlOuterNoseRadius, 0.4}, {kDtlFlatLength, 0.3}},
       [&] {
         // The flat now runs down to the bore radius: the outer arc ends at y = 1 + 0.3 = 1.3, and
         // point 9 is a sharp corner at y = 1.
         EXPECT_EQ(OutlinePointList.Count, 12);
         EXPECT_EQ(Describe(9), "(0.7150075659284,1)");
         EXPECT_EQ(Describe(10), "(3.404797932993,1)");
       }},
      {"the stem ring adds one point",
       {{kDtlStemRingW, 1.0}, {kDtlStemRingH, 10.0}},
       [&] {
         // The tip, at STEMRINGH on the drift tube's middle plane, comes before the foot, which
         // lies half the ring's width away: 3.4048 - 0.5 = 2.9048. The two replace the single
         // corner at (3.4048,4.5).
         EXPECT_EQ(OutlinePointList.Count, 12);
         EXPECT_EQ(Describe(4), "(3.404797932993,10)");
         EXPECT_EQ(Describe(5), "(2.904797932993,4.5)");
       },
       1},
      {"MESH_SIZE 0 takes a fifth of the inner nose radius",
       {{kDtlMeshSize, 0.0}, {kDtlInnerNoseRadius, 0.5}, {kDtlOuterNoseRadius, 0.5}},
       [&] {
         EXPECT_EQ(Text(m.DX()), "0.1");
         EXPECT_EQ(Digits13(m.DY()), "0.07071067811865");
       }},
      {"INCREMENT 1 grades neither direction",
       {{kDtlIncrement, 1.0}},
       [&] {
         // YINCREMENT is 0 in the example cell and takes the value of INCREMENT, so a single
         // change turns off the grading of both directions.
         EXPECT_TRUE(IsUnset(m.XREG(1)));
         EXPECT_TRUE(IsUnset(m.YREG(1)));
         EXPECT_EQ(Text(ProblemVariables.YDRI), "4.7");  // Rd + 2 dx when Y is not graded
       }},
      {"YINCREMENT 0 takes INCREMENT for Y",
       {{kDtlIncrement, 2.0}, {kDtlYIncrement, 0.0}},
       [&] { EXPECT_EQ(m.YSize(2), 2.0 * m.YSize(1)); }},
      {"YINCREMENT 1 leaves Y ungraded, X graded",
       {{kDtlYIncrement, 1.0}},
       [&] {
         EXPECT_FALSE(IsUnset(m.XREG(1)));
         EXPECT_TRUE(IsUnset(m.YREG(1)));
         EXPECT_EQ(Text(ProblemVariables.YDRI), "4.7");
       }},
      {"a short half gap gives no gap-side region",
       {{kDtlGOverBetaLambda, 0.2643}},  // hg = 0.8999 < 3 (dx + dx2)
       [&] { EXPECT_EQ(Text(m.XREG(1)), Text(c.L2 - c.zz + 3 * 0.1)); }},
      {"a long half gap gives two regions on the gap side",
       {{kDtlGOverBetaLambda, 0.65}},  // hg = 2.213 > 3 (dx + dx2) + 3 (dx2 + dx3)
       [&] {
         // The cells get finer toward the drift tube. Three of 0.1 and three of 0.2 are set aside
         // before the half gap of 2.2131, which puts the boundaries at 1.3131 and 1.9131.
         EXPECT_EQ(Text(m.XREG(1)), Text(c.hg - 0.3 - 0.6));
         EXPECT_EQ(Text(m.XREG(2)), Text(c.hg - 0.3));
         EXPECT_EQ(m.KREG(1), 4);  // 1.313 / dx3, the first region's count raised by one
       }},
      {"a region of one interval is raised to 2",
       {{kDtlMeshSize, 3.4}},  // one region 0..L2 of 1.0014 intervals
       [&] {
         EXPECT_TRUE(IsUnset(m.XREG(1)));
         EXPECT_EQ(m.KMAX, 4);  // 2 intervals, one more for the first region, and one
       }},
      {"ALLOWYREGINGAP off places no boundary along the face",
       {},
       [&] {
         // Without the boundary at 1.4121, the fine region runs from below the nose to 3 dy above
         // the drift tube, 4.5 + 0.2121 = 4.7121, and the later boundaries move with it.
         EXPECT_EQ(Texts(m.YREG), (std::vector<std::string>{"0.1414213562373", "0.787867965644", "4.712132034356",
                                                            "5.419238815543", "6.833452377916"}));
         EXPECT_EQ(Text(ProblemVariables.YDRI), "4.712132034356");
       },
       0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Set for each case, so that no case takes over the setting of the one before.
    RunSettings.ALLOWYREGINGAP = k.allowGap;
    SetCell(k.cell);
    // Must follow SetCell, which puts StemRingRun back to 0.
    if (k.stemRing) CellTuningState.StemRingRun = 1;
    ASSERT_EQ(Build(), std::make_pair(0, 0));
    k.check();
  }
}

TEST_F(HalfCellTest, BoundariesSnapOntoNearbyCorners) {
  // The example's X boundary at 1.515 cm has cells of 0.1 cm below it
  // (a reach of 0.14 cm); a stem ring's foot is put 0.05 or 0.2 cm below.
  struct Case {
    const char* name;
    double below;
    bool snaps;
  } cases[] = {{"0.05 cm from the corner", 0.05, true}, {"0.2 cm away", 0.2, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const double boundary = 1.515007565928;
    const double foot = boundary - k.below;
    // The foot lies half the ring's width from the middle plane, hence the factor 2. Even the
    // farther foot, at 1.315, stays on the cylinder, which starts at 1.215, so the outline accepts
    // both rings.
    SetCell({{kDtlStemRingW, 2.0 * (3.404797932993 - foot)}, {kDtlStemRingH, 10.0}});
    CellTuningState.StemRingRun = 1;
    ASSERT_EQ(Build(), std::make_pair(0, 0));
    // Stops here if the ring's foot is not where the case wants it; the check of the boundary
    // would then mean nothing.
    ASSERT_EQ(Text(OutlinePointList.AbsoluteX(5)), Text(foot));
    // The boundary moves exactly onto the corner or not at all; it takes no place in between.
    EXPECT_EQ(Text(DtlMeshLines.XREG(1)), Text(k.snaps ? foot : boundary));
  }
}

// A gap whose coarse gap-side region is exactly 4.5 of its cells (the half
// gap less 3 dx, 0.9 cm, in cells of 0.2 cm): gaps that differ from 2.4 cm
// in their last bit give the same mesh, the half rounded up.
TEST_F(HalfCellTest, RegionOfAnExactHalfCountsTheSameWhateverTheLastBits) {
  std::vector<int> first;
  // The values just below and just above 2.4 put the quotient 0.9 / 0.2 on either side of 4.5,
  // where plain rounding could give 4 for one gap and 5 for another.
  for (const double gap : {2.4, std::nextafter(2.4, 0.0), std::nextafter(2.4, 3.0)}) {
    SCOPED_TRACE(Digits13(gap) + " + " + Digits13(gap - 2.4));
    SetCell({{kDtlGapLength, gap}});
    ASSERT_EQ(Build(), std::make_pair(0, 0));
    const DtlMeshLinesData& m = DtlMeshLines;
    std::vector<int> mesh = Indices(m.KREG, 3);
    mesh.push_back(m.KMAX);
    const std::vector<int> rows = Indices(m.LREG, 6);
    mesh.insert(mesh.end(), rows.begin(), rows.end());
    mesh.push_back(m.LMAX);
    EXPECT_EQ(Texts(m.XREG).at(0), "0.9");
    // The mesh of the gap 2.4 itself is the one the other two are compared with.
    if (first.empty()) first = mesh;
    EXPECT_EQ(mesh, first);
    // The gap-side region of 5 cells, one more as the first region.
    EXPECT_EQ(m.KREG(1), 6);
  }
}

TEST_F(HalfCellTest, GeometryFaultsAreReportedAndNothingIsBuilt) {
  struct Case {
    const char* name;
    std::map<int, double> cell;
    std::string line;
    int stemRing = 0;
  };
  // Several cases sit right at a limit. Radii: 3.9 + 0.2 + 0.5 = 4.6 is above 4.5. For zz = 0,
  // half gap 2.9048 plus corner radius 0.5 is just the half length, which is already refused. The
  // nose case has a half gap of 2.894, so a nose of 0.6 reaches 3.494, past 3.405, while its small
  // corner radius leaves the cylinder a positive length and lets this check be the one that
  // speaks. The ring heights 4.5 and 26 show that both bounds are excluded. Half of a ring 5 wide
  // is 2.5, more than the cylinder's 2.19.
  const Case cases[] = {
      {"drift-tube radii too large", {{kDtlBoreRadius, 3.9}}, "The drift-tube radii are too large."},
      {"zz = 0", {{kDtlGOverBetaLambda, (3.404797932993 - 0.5) * 2 / 6.809595865985}},
       "The cell is not long enough for the drift-tube nose.  Try a smaller face angle or smaller corner radius."},
      {"gap 0", {{kDtlGOverBetaLambda, 0.0}}, "The gap length is not positive."},
      {"face leaning past the middle of the gap", {{kDtlFaceAngle, -30.0}, {kDtlGOverBetaLambda, 0.1}},
       "The drift-tube face reaches past the middle of the gap.  Try a smaller negative face angle."},
      {"face angle 90", {{kDtlFaceAngle, 90.0}}, "The face angle must lie between -90 and 90 degrees."},
      {"drift tube as wide as the tank", {{kDtlDriftTubeDiameter, 52.0}},
       "The drift-tube diameter is not below the cavity diameter."},
      {"bore radius 0", {{kDtlBoreRadius, 0.0}}, "The bore radius is not positive."},
      {"negative corner radius", {{kDtlCornerRadius, -0.1}}, "A corner or nose radius or the flat length is negative."},
      {"negative flat", {{kDtlFaceAngle, 5.0}, {kDtlFlatLength, -0.1}},
       "A corner or nose radius or the flat length is negative."},
      {"nose past the middle of the drift tube",
       {{kDtlGOverBetaLambda, 0.85}, {kDtlInnerNoseRadius, 0.6}, {kDtlOuterNoseRadius, 0.6}, {kDtlCornerRadius, 0.1},
        {kDtlBoreRadius, 0.5}},
       "The drift-tube nose reaches past the middle of the drift tube."},
      {"stem ring as high as the tank", {{kDtlStemRingW, 1.0}, {kDtlStemRingH, 26.0}},
       "STEMRINGH = 26 must lie between the drift-tube radius 4.5 and the tank radius 26.", 1},
      {"stem-ring tip on the drift tube", {{kDtlStemRingW, 1.0}, {kDtlStemRingH, 4.5}},
       "STEMRINGH = 4.5 must lie between the drift-tube radius 4.5 and the tank radius 26.", 1},
      {"stem-ring tip below the axis", {{kDtlStemRingW, 1.0}, {kDtlStemRingH, -12.23}},
       "STEMRINGH = -12.23 must lie between the drift-tube radius 4.5 and the tank radius 26.", 1},
      {"stem ring wider than the cylinder", {{kDtlStemRingW, 5.0}, {kDtlStemRingH, 10.0}},
       "The stem ring is wider than the drift tube's outer cylinder.", 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Emptied so that the one box expected below belongs to this case.
    script->shown.clear();
    SetCell(k.cell);
    CellTuningState.StemRingRun = k.stemRing;
    // Neither result of the builder is -1, so a return without setting the flag would show.
    int error = -1;
    BuildHalfCellOutline(error);
    EXPECT_EQ(error, 1);
    // A refused cell leaves an empty outline, not the points of the case before.
    EXPECT_EQ(OutlinePointList.Count, 0);
    // The fault is told through the argument and the box; the program's error number stays 0.
    EXPECT_EQ(Messages.ErrorNumber, 0);
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].text, "Problem with this cell geometry.  " + k.line);
    EXPECT_TRUE(testing::HasLines(Log(), {"Problem with this cell geometry."}));
  }

  // The mesh spacing has nothing to come from.
  script->shown.clear();
  // MESH_SIZE 0 asks for a fifth of the inner nose radius, and that is 0 too. The outline needs no
  // spacing and is still built, so only the second step fails.
  SetCell({{kDtlMeshSize, 0.0}, {kDtlInnerNoseRadius, 0.0}});
  int error = -1;
  BuildHalfCellOutline(error);
  ASSERT_EQ(error, 0);
  SetMeshLineRegions(error);
  EXPECT_EQ(error, 1);
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_EQ(script->shown[0].text,
            "Problem with this cell geometry.  The mesh spacing is not positive: give MESH_SIZE a positive value  "
            "when INNER_NOSE_RADIUS is 0.");
}

// ---- Invariants over a table of valid cells ----

struct Piece {
  bool arc;
  double ax, ay, bx, by;  // start and end, absolute
  double cx = 0.0, cy = 0.0, radius = 0.0;
};

// Piece i runs from point i + 1 to point i + 2, so an outline of Count points gives Count - 1
// pieces.
std::vector<Piece> Pieces() {
  const OutlinePointListData& o = OutlinePointList;
  std::vector<Piece> pieces;
  for (int k = 2; k <= o.Count; ++k) {
    Piece p{o.Kind(k) == kOutlineArc, o.AbsoluteX(k - 1), o.AbsoluteY(k - 1), o.AbsoluteX(k), o.AbsoluteY(k)};
    if (p.arc) {
      p.cx = o.X0(k);
      p.cy = o.Y0(k);
      // The end of an arc is stored relative to its centre, so its length is the radius.
      p.radius = std::hypot(o.X(k), o.Y(k));
    }
    pieces.push_back(p);
  }
  return pieces;
}

// The piece as a polyline (arcs the short way round).
std::vector<std::array<double, 2>> Polyline(const Piece& p) {
  if (!p.arc) return {{p.ax, p.ay}, {p.bx, p.by}};
  const double a0 = std::atan2(p.ay - p.cy, p.ax - p.cx);
  // The difference of two angles can lie almost a full turn off: from 170 to -170 degrees it is
  // -340, which the loops below bring to 20. The sweep ends above -pi and at most at pi.
  double sweep = std::atan2(p.by - p.cy, p.bx - p.cx) - a0;
  const double pi = 4.0 * std::atan(1.0);
  while (sweep > pi) sweep -= 2 * pi;
  while (sweep <= -pi) sweep += 2 * pi;
  std::vector<std::array<double, 2>> out;
  for (int i = 0; i <= 16; ++i) {
    const double a = a0 + sweep * i / 16.0;
    out.push_back({p.cx + p.radius * std::cos(a), p.cy + p.radius * std::sin(a)});
  }
  // The last point is set to the stored end, free of the rounding of cosine and sine, so that the
  // next piece starts at the same place.
  out.back() = {p.bx, p.by};
  return out;
}

// True only when each segment has its ends strictly on opposite sides of the other. Segments that
// touch at an end or lie along one line do not count as crossing.
bool Cross(const std::array<double, 2>& a, const std::array<double, 2>& b, const std::array<double, 2>& c,
           const std::array<double, 2>& d) {
  auto orient = [](const std::array<double, 2>& p, const std::array<double, 2>& q, const std::array<double, 2>& r) {
    const double v = (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
    // Values within 1e-12 count as on the line, so rounding at a shared point is not taken for a
    // crossing.
    return v > 1e-12 ? 1 : v < -1e-12 ? -1 : 0;
  };
  return orient(a, b, c) * orient(a, b, d) < 0 && orient(c, d, a) * orient(c, d, b) < 0;
}

// Directions at a junction are parallel: the arc's radius there is normal
// to the line, or the two arcs' centres and the junction are in a line.
double TangencyDefect(const Piece& in, const Piece& out) {
  const double x = in.bx, y = in.by;
  // The cross product of the two radii at the junction, 0 when both centres and the junction are
  // in line.
  if (in.arc && out.arc) return (x - in.cx) * (y - out.cy) - (y - in.cy) * (x - out.cx);
  // At least one of the two pieces must be an arc, and the line must have a length, since its
  // direction is divided by it.
  const Piece& arc = in.arc ? in : out;
  const Piece& line = in.arc ? out : in;
  const double lx = line.bx - line.ax, ly = line.by - line.ay;
  // The part of the arc's radius along the line, in cm. In the example the corner arc's radius at
  // the cylinder is (0,0.5) and the line is level, which gives 0.
  return ((x - arc.cx) * lx + (y - arc.cy) * ly) / std::hypot(lx, ly);
}

TEST_F(HalfCellTest, InvariantsOverValidCells) {
  int built = 0;
  for (double angle : {-10.0, 0.0, 10.0, 20.0, 30.0})
    for (double corner : {0.0, 0.5})
      for (double inner : {0.0, 0.2})
        for (double outer : {0.2, 0.4})
          for (double flat : {0.0, 0.1})
            for (int ring : {0, 1}) {
              SCOPED_TRACE(::testing::Message() << "angle " << angle << " corner " << corner << " inner " << inner
                                                << " outer " << outer << " flat " << flat << " ring " << ring);
              // The ring's sizes are given in every case but count only when StemRingRun is 1, so
              // the two ring values differ in nothing else.
              SetCell({{kDtlFaceAngle, angle}, {kDtlCornerRadius, corner}, {kDtlInnerNoseRadius, inner},
                       {kDtlOuterNoseRadius, outer}, {kDtlFlatLength, flat}, {kDtlMeshSize, 0.05},
                       {kDtlStemRingW, 0.8}, {kDtlStemRingH, 10.0}});
              CellTuningState.StemRingRun = ring;
              ASSERT_EQ(Build(), std::make_pair(0, 0));
              ++built;
              const HalfCellDimensionsData& c = HalfCellDimensions;
              const OutlinePointListData& o = OutlinePointList;
              // Closed, and inside the half cell.
              EXPECT_EQ(o.Kind(o.Count), kOutlineLine);
              // Exact, not near: the outline must end on the very point it starts from.
              EXPECT_EQ(o.X(o.Count), 0.0);
              EXPECT_EQ(o.Y(o.Count), 0.0);
              EXPECT_EQ(o.X(1), 0.0);
              EXPECT_EQ(o.Y(1), 0.0);
              for (int k = 1; k <= o.Count; ++k) {
                EXPECT_GE(o.AbsoluteX(k), 0.0) << k;
                EXPECT_LE(o.AbsoluteX(k), c.L2 + 1e-12) << k;
                EXPECT_GE(o.AbsoluteY(k), 0.0) << k;
                EXPECT_LE(o.AbsoluteY(k), c.Rt) << k;
              }
              const std::vector<Piece> pieces = Pieces();
              // Arc ends on the arc's circle; tangent joints.
              for (std::size_t i = 0; i < pieces.size(); ++i) {
                const Piece& p = pieces[i];
                if (!p.arc) continue;
                // The end of an arc fits its circle by the way the radius is found; it is the
                // start, taken from the piece before, that is tested here.
                EXPECT_NEAR(std::hypot(p.ax - p.cx, p.ay - p.cy), p.radius, 1e-12) << "arc " << i;
                // The radius used by the outline, c.ro, stands here in place of outer: at face
                // angle 0 the outline draws the nose with the inner radius.
                EXPECT_TRUE(p.radius == corner || p.radius == inner || p.radius == c.ro);
                // Each arc is compared with the piece before and the piece after it, which relies
                // on the outline beginning and ending with a line. Its end is checked above.
                EXPECT_NEAR(TangencyDefect(pieces[i - 1], p), 0.0, 1e-12) << "into arc " << i;
                // An outer nose arc that ends on the bore meets it at a corner.
                const bool endsOnBore = p.by == DtlCellTable.WorkingCopy(1, kDtlBoreRadius) && p.radius != inner;
                // With inner radius 0 and no flat, the outer arc stops at the nose tip on the bore
                // radius. It is vertical there and the bore line is level, so no smooth joint can
                // be asked for.
                if (!endsOnBore) {
                  EXPECT_NEAR(TangencyDefect(p, pieces[i + 1]), 0.0, 1e-12) << "out of arc " << i;
                }
              }
              // No two pieces cross.
              std::vector<std::array<double, 2>> polygon;
              for (const Piece& p : pieces) {
                auto line = Polyline(p);
                // Each piece after the first leaves out its starting point, which is already there
                // as the end of the piece before; a repeated point would make a segment without
                // length.
                polygon.insert(polygon.end(), line.begin() + (polygon.empty() ? 0 : 1), line.end());
              }
              const std::size_t n = polygon.size() - 1;
              // Neighbours share a point and are passed over by starting at i + 2. The first and
              // the last segment are neighbours too, as the outline closes, so that pair is left
              // out as well.
              for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = i + 2; j < n; ++j)
                  if (!(i == 0 && j == n - 1)) {
                    ASSERT_FALSE(Cross(polygon[i], polygon[i + 1], polygon[j], polygon[j + 1])) << i << " " << j;
                  }
              // Line regions inside the cell, indices rising.
              const DtlMeshLinesData& m = DtlMeshLines;
              // Counts the boundaries that are set. After the loop it is the index of the last
              // one, or 0 when the direction is not graded, and the final mesh line must lie
              // beyond its line index.
              int last = 0;
              for (int j = 1; j <= kDtlLineRegions && !IsUnset(m.XREG(j)); ++j, ++last) {
                EXPECT_GT(m.XREG(j), m.XREG(j - 1));
                EXPECT_LT(m.XREG(j), c.L2);
                EXPECT_GT(m.KREG(j), m.KREG(j - 1));
              }
              EXPECT_GT(m.KMAX, m.KREG(last));
              last = 0;
              for (int j = 1; j <= kDtlLineRegions && !IsUnset(m.YREG(j)); ++j, ++last) {
                EXPECT_GT(m.YREG(j), m.YREG(j - 1));
                EXPECT_LT(m.YREG(j), c.Rt);
                EXPECT_GT(m.LREG(j), m.LREG(j - 1));
              }
              EXPECT_GT(m.LMAX, m.LREG(last));
            }
  // 5 angles x 2 x 2 x 2 x 2 x 2 = 160, so every combination was built and none of the loops was
  // cut short.
  EXPECT_EQ(built, 160);
}

}  // namespace
}  // namespace qz
