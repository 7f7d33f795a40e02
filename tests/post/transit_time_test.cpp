// Transit-time factors of the pillbox gap against the analytic uniform-gap
// answers: whole geometry (full and half cell, asymmetric and odd fields),
// the velocity choice and its warnings, and the cell-by-cell integrals.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tests/post/transit_test_support.h"

namespace qz {
namespace {

using testing::kGapPhase;
using testing::kGapT;
using testing::kGapTp;
using testing::kGapTpp;
using testing::OddHalf;
using testing::TransitTest;

// Compares the transit-time integrals of a pillbox gap with the analytic uniform-gap answers. The
// fixture builds the mesh and the field, a test changes the profile, the cells or the velocity,
// and NormalizeOnAxis runs the whole step, leaving its results in global areas and its text in the
// listing. Pillbox puts back the problem defaults and clears the results, so changes must follow
// it and values needed later must be copied before it. Two tests call the inner steps directly to
// reach conditions that the whole step would handle earlier.
double Line(const std::vector<std::string>& l, int i, std::size_t from) {
  return std::stod(l[static_cast<std::size_t>(i)].substr(from));
}

TEST_F(TransitTest, RowExtentOfTheAxisAndOfARowWithoutField) {
  // Zero column limits ask for the whole row; positive ones restrict it, as below. The limits are
  // both input and output.
  int k1 = 0, k2 = 0, i1 = 0, i2 = 0;
  double z1 = 0, z2 = 0;
  FindRowExtent(1, k1, k2, i1, i2, z1, z2);
  EXPECT_EQ(k1, 1);
  EXPECT_EQ(k2, ProblemVariables.KMAX - 1);
  EXPECT_EQ(i1, testing::PillboxPoint(1, 1));
  EXPECT_EQ(i2, testing::PillboxPoint(ProblemVariables.KMAX, 1));
  EXPECT_DOUBLE_EQ(z1, 0.0);
  EXPECT_DOUBLE_EQ(z2, 8.0);
  // Column limits: columns 3..6, end point 7.
  k1 = 3;
  k2 = 6;
  FindRowExtent(2, k1, k2, i1, i2, z1, z2);
  EXPECT_EQ(k1, 3);
  EXPECT_EQ(k2, 6);
  // With a spacing of 0.5 cm, column 3 starts at (3 - 1) x 0.5 = 1 cm and end point 7 lies at 3
  // cm.
  EXPECT_DOUBLE_EQ(z1, 1.0);
  EXPECT_DOUBLE_EQ(z2, 3.0);
  // The top row owns no field triangle; rows beyond the mesh have none.
  for (int row : {ProblemVariables.LMAX, 0, 25, -3}) {
    k1 = k2 = 0;
    // Values that no row can give. A row without field is reported by -1 in the column limits, and
    // the points and positions keep what the caller had in them.
    i1 = i2 = 99;
    z1 = z2 = 99.0;
    FindRowExtent(row, k1, k2, i1, i2, z1, z2);
    EXPECT_EQ(k1, -1);
    EXPECT_EQ(k2, -1);
    EXPECT_EQ(i1, 99);
    EXPECT_DOUBLE_EQ(z2, 99.0);
  }
}

// The tolerances cover the mesh error of the 0.5 cm spacing. The final part halves the spacing to
// show that the difference really comes from the mesh.
TEST_F(TransitTest, FullCellMatchesTheUniformGap) {
  NormalizeOnAxis();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  const TransitFactorTable& t = PostResultValues.TransitFactors;
  EXPECT_NEAR(ProblemVariables.T, kGapT, 1.5e-3);
  EXPECT_NEAR(t.TSum(2), kGapTp, 2e-3);
  EXPECT_NEAR(t.TSum(3), kGapTpp, 2.5e-4);
  // The sine integral vanishes for a field symmetric about the centre, and the electrical centre
  // then falls on the middle of the gap.
  EXPECT_LT(std::fabs(t.SSum(1)), 1e-3);
  EXPECT_NEAR(PostResultValues.ElectricalCenter, 4.0, 2e-3);
  EXPECT_DOUBLE_EQ(PostResultValues.GapCenter, 4.0);
  // KMETHOD 1 takes the velocity as given and derives the phase: 360 x 8 / (0.5 x 26.1274) =
  // 220.458 degrees.
  EXPECT_NEAR(ProblemVariables.DPHI, kGapPhase, 1e-6);
  EXPECT_DOUBLE_EQ(PostResultValues.ParticleBeta, 0.5);
  EXPECT_NEAR(ProblemVariables.CAPK, 0.2404825557695773 / 0.5, 1e-15);
  EXPECT_EQ(testing::Marker("DPHI"), ' ');
  EXPECT_DOUBLE_EQ(SingleCellRecord.L, 8.0);
  // Saved now, because the finer model below replaces the result.
  const double coarse = std::fabs(ProblemVariables.T - kGapT);

  const std::vector<std::string> l = TakeListing();
  EXPECT_TRUE(Has(l, "Integrals along logical row L = 1 [R = 0.0 cm]"));
  EXPECT_TRUE(Has(l, "between logical coordinates K = 1 and 16"));
  EXPECT_TRUE(Has(l, "Integration lower limit:   Zs =    0.0000000 cm"));
  EXPECT_FALSE(Has(l, "(See note above.)"));
  EXPECT_TRUE(Has(l, "Particle velocity:    beta    =    0.5000000"));
  // 1 MV/m over 0.08 m gives 8.0E+04 V.
  EXPECT_TRUE(Has(l, "           V0 = Int{Ez(z) dz} =    8.00000E+04 V"));
  EXPECT_TRUE(Has(l, "     E0 = (1/L)*Int{Ez(z) dz} =    1.00000E+06 V/m"));
  EXPECT_TRUE(Has(l, "Treating the problem geometry as a single full cell:"));
  EXPECT_FALSE(Has(l, "may not be useful"));
  const int tt = IndexOf(l, "          Transit-time factor =    0.487184 (when Zc = Zec)");
  ASSERT_GE(tt, 0);
  EXPECT_EQ(l[static_cast<std::size_t>(tt) + 1].substr(0, 32), std::string(27, ' ') + "T  = ");
  EXPECT_EQ(l[static_cast<std::size_t>(tt) + 5].substr(0, 31), std::string(27, ' ') + "T\" =");
  EXPECT_EQ(l[static_cast<std::size_t>(tt) + 7], std::string(79, '-'));

  // Halving the mesh spacing brings T at least three times closer.
  Pillbox({.h = 0.25});
  NormalizeOnAxis();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  // An error of second order in the spacing would fall by a factor of 4, so asking for 3 leaves
  // some room.
  EXPECT_LT(std::fabs(ProblemVariables.T - kGapT) * 3.0, coarse);
}

// The model covers 0 to 4 cm with its centre at 0, so the other half has to come from symmetry.
// The factor must agree with the full gap, while the printed voltage and the phase are those of
// the half that is modelled.
TEST_F(TransitTest, HalfCellIsMirrored) {
  NormalizeOnAxis();
  const double fullT = ProblemVariables.T;
  Pillbox({.D = 4.0});
  TakeListing();
  // Moves the centre to the edge of the model. It must follow Pillbox, which sets it to 4.
  ProblemVariables.ZCTR = 0.0;
  NormalizeOnAxis();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  const TransitFactorTable& t = PostResultValues.TransitFactors;
  EXPECT_NEAR(ProblemVariables.T, fullT, 1.5e-3);
  // Compared exactly: one half is the mirror image of the other, not a second integration, so no
  // rounding difference can remain.
  EXPECT_EQ(t.SSum(1), 0.0);
  EXPECT_EQ(t(1, kTLeft), t(1, kTRight));
  EXPECT_DOUBLE_EQ(PostResultValues.ElectricalCenter, 0.0);
  EXPECT_NEAR(ProblemVariables.DPHI, kGapPhase / 2, 1e-6);
  const std::vector<std::string> l = TakeListing();
  EXPECT_TRUE(Has(l, "Integration lower limit:   Zs =    0.0000000 cm   (See note above.)"));
  EXPECT_TRUE(Has(l, "Treating the problem geometry as a single half cell:"));
  EXPECT_TRUE(Has(l, "           V0 = Int{Ez(z) dz} =    4.00000E+04 V"));
  EXPECT_TRUE(Has(l, "     E0 = (1/L)*Int{Ez(z) dz} =    1.00000E+06 V/m"));
}

// Falls from 1.2 at z = 0 to 0.8 at z = 8. The cosine averages to zero over the gap, so the mean
// field stays 1 while the electrical centre moves below 4.
double Asymmetric(double z) { return 1.0 + 0.2 * std::cos(std::acos(-1.0) * z / 8.0); }
double Reversed(double z) { return -Asymmetric(z); }

TEST_F(TransitTest, AsymmetricAndOddFields) {
  Pillbox({}, Asymmetric);
  NormalizeOnAxis();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  EXPECT_NEAR(PostResultValues.ElectricalCenter, 3.547605, 3e-3);
  EXPECT_NEAR(ProblemVariables.T, 0.499504, 2e-3);
  // A copy, since the next Pillbox clears the results.
  const TransitFactorTable positive = PostResultValues.TransitFactors;
  const double T = ProblemVariables.T;

  Pillbox({}, Reversed);
  NormalizeOnAxis();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  // Turning the sign of the whole field over must not change the normalised factors.
  EXPECT_NEAR(ProblemVariables.T, T, 1e-12);
  EXPECT_NEAR(PostResultValues.TransitFactors.SSum(1), positive.SSum(1), 1e-12);
  EXPECT_NEAR(PostResultValues.TransitFactors.TSum(2), positive.TSum(2), 1e-12);

  // Half model whose field vanishes at Zc: mirrored as an odd field.
  Pillbox({.D = 4.0, .fixedEnd = false}, OddHalf);
  // Sets the potential on the first mesh column to zero and flags those points, so that the field
  // vanishes at the centre plane, as an odd field must.
  for (int L = 1; L <= ProblemVariables.LMAX; ++L) {
    const int I = testing::PillboxPoint(1, L);
    MeshPointArrays.kscat(I) = 1;
    MeshPointArrays.avector(I) = 0.0;
  }
  ProblemVariables.ZCTR = 0.0;
  ProblemVariables.NORM = 3;
  ProblemVariables.ASCALE = 1e4;
  NormalizeOnAxis();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  const TransitFactorTable& t = PostResultValues.TransitFactors;
  for (int r = 1; r <= 3; ++r) {
    // An odd field times the cosine is odd, so the halves cancel; times the sine it is even, so
    // they are equal and add up.
    EXPECT_EQ(t(r, kTLeft), -t(r, kTRight));
    EXPECT_EQ(t(r, kSLeft), t(r, kSRight));
  }
  // Without this check the comparisons above would also pass if the integrals were zero
  // throughout.
  EXPECT_NE(t(1, kSRight), 0.0);
}

// The table gives what is supplied, then the velocity stored in BETA, the velocity used for the
// particle and the warning number. An assumed velocity of -99 counts as not set, and 1 is taken
// instead. A value above 1 by no more than the tolerance is brought to 1 without a warning.
TEST_F(TransitTest, VelocityChoiceAndWarnings) {
  struct Case {
    const char* name;
    int kmethod;
    double beta, dphi, assumed;
    double wantBeta, wantParticle;
    int warning;
  } cases[] = {
      {"within tolerance", 1, 1 + 5e-6, 180, -99, 1.0, 1.0, 0},
      {"supplied 1.5", 1, 1.5, 180, -99, 1.0, 1.0, 181},
      {"supplied 1.5, assumed 0.8", 1, 1.5, 180, 0.8, 0.8, 0.8, 181},
      {"from the phase", 0, 0.0, kGapPhase, -99, 0.5, 0.5, 0},
      {"phase too short", 0, 0.0, 90, -99, 1.0, 1.0, 182},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pillbox();
    // Cleared for each case, so that a case expecting no warning does not see the number left by
    // the one before.
    Messages.WarningNumber = 0;
    RunSettings.ASSUMEDBETA = c.assumed;
    ProblemVariables.KMETHOD = c.kmethod;
    ProblemVariables.BETA = c.beta;
    ProblemVariables.DPHI = c.dphi;
    NormalizeOnAxis();
    ASSERT_EQ(Messages.ErrorNumber, 0);
    EXPECT_NEAR(ProblemVariables.BETA, c.wantBeta, 1e-8);
    EXPECT_NEAR(PostResultValues.ParticleBeta, c.wantParticle, 1e-8);
    EXPECT_EQ(Messages.WarningNumber, c.warning);
    const std::vector<std::string> l = TakeListing();
    if (c.warning == 181) {
      EXPECT_TRUE(Has(l, "The particle velocity BETA = 1.5 supplied for this problem is an unphysical value."));
      // Compares only the start of the box text, because the velocity that follows is 1 in one
      // case and 0.8 in the other.
      EXPECT_EQ(BoxTexts().back().rfind("The particle velocity BETA = 1.5 supplied for this problem is an unphysical "
                                        "value.  QZO will assume BETA =",
                                        0),
                0u);
    }
    if (c.warning == 182) {
      // Two last digits are accepted because the printed value depends on rounding: 2880 / (90 x
      // 26.1274) = 1.2247676.
      EXPECT_TRUE(Has(l, "The particle velocity BETA = 1.224767") || Has(l, "The particle velocity BETA = 1.224768"));
      EXPECT_TRUE(Has(l, "5. Set a larger value of BetaTolerance in the DTLoscen section of QZ.INI."));
    }
    if (c.kmethod == 0) {
      // A velocity derived from the phase is not a supplied one, so its entry has a blank marker.
      EXPECT_EQ(testing::Marker("BETA"), ' ');
    }
  }
  // The derived velocity of the short phase.
  Pillbox();
  ProblemVariables.KMETHOD = 0;
  ProblemVariables.DPHI = 90;
  NormalizeOnAxis();
  const std::vector<std::string> l = TakeListing();
  const int w = IndexOf(l, "The particle velocity BETA =");
  ASSERT_GE(w, 0);
  // The words up to the equals sign take 28 characters, so the number is read from column 28.
  EXPECT_NEAR(std::stod(l[static_cast<std::size_t>(w)].substr(28, 12)), 1.224768, 1e-6);
  EXPECT_EQ(l[static_cast<std::size_t>(w) + 1],
            "BETA = 1 assumed.  To prevent this warning you can do one of the following things:");
}

// Goes through the kinds of cell table one after another: one cell, two cells, half cells, a table
// shorter than the row, phases written back, a phase too short and a cell of zero length. Pillbox
// restores the model between them.
TEST_F(TransitTest, CellByCell) {
  // One cell over the whole gap.
  ProblemVariables.KMETHOD = 0;
  Cells({{{0, 4, 8, kGapPhase}}});
  NormalizeOnAxis();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  EXPECT_NEAR(CellTransitTable.Cell(1).Beta, 0.5, 1e-8);
  EXPECT_NEAR(CellTransitTable.Cell(1).TransitFactors.TSum(1), kGapT, 2e-3);
  EXPECT_NEAR(CellTransitTable.Cell(1).Zec, 4.0, 2e-3);
  TakeListing();

  // Two cells of half the length: each a shorter gap at the same velocity.
  Pillbox();
  ProblemVariables.KMETHOD = 0;
  Cells({{{0, 2, 4, kGapPhase / 2}}, {{4, 6, 8, kGapPhase / 2}}});
  NormalizeOnAxis();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    const CellTransitRow& c = CellTransitTable.Cell(i);
    // Half the gap at the same velocity has the same phase as the full gap at beta 1, hence the
    // same factor 0.852762.
    EXPECT_NEAR(c.TransitFactors.TSum(1), 0.852762, 3e-3);
    // The stored E0 is in V/cm, and 1E-4 turns it into MV/m.
    EXPECT_NEAR(c.E0 * 1e-4, 1.0, 0.015);
    EXPECT_NEAR(c.GapOverBetaLambda, 0.306192, 1e-6);
  }
  std::vector<std::string> l = TakeListing();
  EXPECT_TRUE(Has(l, "The single-cell results may not be useful for a multigap geometry."));
  EXPECT_TRUE(Has(l, "See the cell by cell results to follow."));
  EXPECT_TRUE(Has(l, "Cell by cell transit-time factor results"));
  EXPECT_TRUE(Has(l, "Integrals along logical row L =   1          [R = 0.0 cm]"));
  EXPECT_TRUE(Has(l, "Cell    Start      Center     Center       End     Kfirst  Klast"));
  EXPECT_TRUE(Has(l, "  1     0.00000    2.00000"));
  EXPECT_TRUE(Has(l, "Cell    L (cm)       Beta       V0 (kV)      E0 (MV/m)        T         E0*T (MV/m)"));
  int v0 = IndexOf(l, "Cell    L (cm)");
  ASSERT_GE(v0, 0);
  // 1 MV/m over 4 cm is 40 kV.
  EXPECT_NEAR(Line(l, v0 + 1, 27), 40.0, 0.6);  // V0 (kV)
  EXPECT_EQ(l[static_cast<std::size_t>(v0) + 1].substr(0, 27), "  1    4.000000    0.500000");

  // Half cells: the gap doubled, the printed E0 and V0 halved back.
  Pillbox();
  ProblemVariables.KMETHOD = 0;
  // A centre that lies on a cell's end marks a half cell. Each 4 cm cell then counts as an 8 cm
  // gap, which gives 0.612384 and the factor of the full gap, while the printed field stays at 1
  // MV/m.
  Cells({{{0, 0, 4, kGapPhase / 2}}, {{4, 4, 8, kGapPhase / 2}}});
  NormalizeOnAxis();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  l = TakeListing();
  v0 = IndexOf(l, "Cell    L (cm)");
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    const CellTransitRow& c = CellTransitTable.Cell(i);
    EXPECT_NEAR(c.GapOverBetaLambda, 0.612384, 1e-6);
    EXPECT_NEAR(c.TransitFactors.TSum(1), kGapT, 1.5e-3);
    EXPECT_NEAR(Line(l, v0 + i, 39), 1.0, 0.015);  // E0 (MV/m)
  }

  // A table narrower than the row: the ends extend to the row's field.
  Pillbox();
  ProblemVariables.KMETHOD = 0;
  // The phase is cut by 7/8 along with the length, from 8 to 7 cm, so the velocity is still 0.5.
  Cells({{{0.5, 4, 7.5, kGapPhase * 7 / 8}}});
  NormalizeOnAxis();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  EXPECT_TRUE(Has(TakeListing(), "  1     0.00000    4.00000    4."));
  // The integral runs over the 8 cm of the row but is divided by the 7 cm of the table, so E0
  // comes out near 8/7 MV/m.
  EXPECT_NEAR(CellTransitTable.Cell(1).E0 * 7.0 * 1e-4, 8.0, 0.1);  // V0 over 0..8 on the 7 cm length

  // KMETHOD 1 writes the phases back.
  Pillbox();
  Cells({{{0, 2, 4, 10}}, {{4, 6, 8, 10}}});
  NormalizeOnAxis();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  // The 10 degrees in the table are replaced by those that beta 0.5 needs over 4 cm, half of
  // 220.458.
  EXPECT_NEAR(CellGeometryTable.Phase(1), kGapPhase / 2, 1e-6);
  EXPECT_NEAR(CellGeometryTable.Phase(2), kGapPhase / 2, 1e-6);
  TakeListing();

  // A 30 degree phase on a 4 cm cell: beta kept, integrals at beta 1.
  Pillbox();
  ProblemVariables.KMETHOD = 0;
  Cells({{{0, 2, 4, 30}}, {{4, 6, 8, kGapPhase / 2}}});
  Messages.WarningNumber = 0;
  NormalizeOnAxis();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(Messages.WarningNumber, 184);
  // 360 x 4 / (30 x 26.1274) = 1.837151. The cell record keeps this value, but the gap in beta
  // lambda is taken at beta 1: 4 / 26.1274 = 0.153096.
  EXPECT_NEAR(CellTransitTable.Cell(1).Beta, 1.837151, 1e-6);
  EXPECT_NEAR(CellTransitTable.Cell(1).GapOverBetaLambda, 0.306192 / 2, 1e-6);
  l = TakeListing();
  EXPECT_TRUE(Has(l, "The particle velocity BETA = 1.837151"));
  EXPECT_TRUE(Has(l, " calculated for cell 1 is an unphysical value."));

  // A cell of zero length: error 637, the earlier cells kept.
  Pillbox();
  ProblemVariables.KMETHOD = 0;
  Cells({{{0, 2, 4, kGapPhase / 2}}, {{4, 6, 8, kGapPhase / 2}}});
  // Changed after Cells, so the phase per length is still the one for the full 8 cm.
  CellGeometryTable.Zend(2) = 4.0;
  NormalizeOnAxis();
  EXPECT_EQ(Messages.ErrorNumber, 637);
  EXPECT_NEAR(CellTransitTable.Cell(1).TransitFactors.TSum(1), 0.852762, 3e-3);
  // The pass stops at the bad cell and leaves its record at zero, while the results of cell 1 stay
  // usable.
  EXPECT_EQ(CellTransitTable.Cell(2).V0, 0.0);
  l = TakeListing();
  EXPECT_TRUE(Has(l, "Cell 2 has zero or negative length."));
  EXPECT_TRUE(Has(l, "ZSTOP   = 4"));
  EXPECT_TRUE(Has(l, "Cannot calculate Ez integrals.  Check entries in the CellData table."));
}

// A supplied velocity that reaches the cell pass unchecked: warning 183, the
// cells at the assumed velocity.
TEST_F(TransitTest, UnphysicalSuppliedVelocityOfTheCellPass) {
  NormalizeOnAxis();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  TakeListing();
  Cells({{{0, 4, 8, 0}}});
  // Set after the normalisation, which would have replaced the value itself with warning 181
  // before the cell pass could see it.
  ProblemVariables.BETA = 1.5;
  RunSettings.ASSUMEDBETA = 0.5;
  TransitTimeByCell(0.0);
  ASSERT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(Messages.WarningNumber, 183);
  EXPECT_DOUBLE_EQ(ProblemVariables.BETA, 0.5);
  EXPECT_DOUBLE_EQ(CellTransitTable.Cell(1).Beta, 0.5);
  // The zero phase of the table was replaced using the assumed velocity 0.5, not the supplied 1.5.
  EXPECT_NEAR(CellGeometryTable.Phase(1), kGapPhase, 1e-6);
  EXPECT_NEAR(CellTransitTable.Cell(1).TransitFactors.TSum(1), kGapT, 2e-3);
  const std::vector<std::string> l = TakeListing();
  EXPECT_TRUE(Has(l, "The particle velocity BETA = 1.5 supplied for this multicell problem is an unphysical value."));
  EXPECT_TRUE(Has(l, "   and file cav.SEG containing the CellData table."));
}

TEST_F(TransitTest, ZeroRowLengthAndFieldErrors) {
  // No row length: error 635 from the transit-time step itself.
  WorkingValues.W(4) = 0.0;
  TransitTimeSingleCell(0.0);
  EXPECT_EQ(Messages.ErrorNumber, 635);
  EXPECT_EQ(BoxTexts().back(),
            "There are no cavity boundaries on row L = 1.  QZO cannot calculate the transit-time integrals.");
  // A field that vanishes on the row: 636 (NORM 3 lets the row pass).
  Pillbox({}, [](double) { return 0.0; });
  // The 635 of the first part is still set and has to be cleared by hand.
  Messages.ErrorNumber = 0;
  ProblemVariables.NORM = 3;
  ProblemVariables.ASCALE = 1.0;
  // The step is called without NormalizeOnAxis, so the test finds the extent of the row and sets
  // its length of 8 cm itself.
  RowExtent.K1 = RowExtent.K2 = 0;
  FindRowExtent(1, RowExtent.K1, RowExtent.K2, RowExtent.I1, RowExtent.I2, RowExtent.Z1, RowExtent.Z2);
  WorkingValues.W(4) = 8.0;
  // A value that no calculation gives, to show that the error leaves the factor as it was.
  ProblemVariables.T = -1.0;
  TransitTimeSingleCell(0.0);
  EXPECT_EQ(Messages.ErrorNumber, 636);
  EXPECT_DOUBLE_EQ(ProblemVariables.T, -1.0);
  EXPECT_TRUE(Has(TakeListing(), "The integral of Ez is zero along row L = 1.  Cannot calculate transit-time factors."));
}

}  // namespace
}  // namespace qz
