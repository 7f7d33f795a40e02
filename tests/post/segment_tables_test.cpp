// The wall surface resistance by option, the completion of the per-segment
// resistance table, and the echo of the segment file's tables.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "post/field_segments.h"
#include "post/segment_tables.h"
#include "tests/post/segment_test_support.h"

namespace qz {
namespace {

using testing::Marker;
using testing::PostTest;

// Checks the post-processor's handling of a segment file's tables from reading to listing. A test
// writes the file as text, reads it through the fixture, then calls the calculation and echo steps
// directly and compares the run-wide tables and the listing lines. Those areas are global, so a
// test that runs more than one problem calls FreshPostRun between them and sets its frequency,
// KPROB or CONV afterwards. The last test reads a stored segment file and checks it against the
// boundary data of the same cavity.
int Level(const std::string& name) { return ListLevel(ProblemConstantTable.ActiveConstantDictionary(RfConstantSlot(name))); }

class SegmentTablesTest : public PostTest {
 protected:
  // The driver's steps from the read to the echo.
  void ReadAndEcho(const std::string& text) {
    RunSettings.INCLUDEDIRICHLETSEGS = 1;  // no mesh here: keep every entry
    ASSERT_EQ(Read(text), 0);
    SettleTableCounts();
    SetupFieldSegments();
    ASSERT_EQ(Messages.ErrorNumber, 0);
    SetSurfaceResistance();
    // Drops what the earlier steps listed, so that the caller's next TakeListing returns the echo
    // alone and can be compared from its first line.
    TakeListing();
    EchoSegmentTables();
  }
};

// Runs the cases through one table of input texts. The copper values follow from Rs = sqrt(pi f
// mu0 rho): at 1000 MHz and 1.7241e-6 ohm cm that is sqrt(3947.84 x 1.7241e-8) = 8.2501e-3 ohm. At
// 80 C the resistivity first grows by 1 + 0.00393 x 60 = 1.2358, to 2.13064e-6.
TEST_F(SegmentTablesTest, SurfaceResistanceByOption) {
  struct Case {
    const char* name;
    std::string file;
    double freq;
    double rs;
    double rhoc;  // 0: not checked
  } cases[] = {
      {"copper by the defaults", "", 1000.0, 8.250136e-3, 1.7241e-6},
      {"copper at 80 C", "TEMPC 80\n", 1000.0, 9.171391e-3, 2.1306428e-6},
      {"superconductor", "IRTYPE 1\nTEMPK 2\nTC 9.2\nRESIDR 1e-8\n", 1300.0, 2.679609e-8, 0.0},
      {"superconductor at TEMPK 0", "SCTEMP 0\nTC 9.2\nRESIDR 1e-8\n", 1300.0, 2.679609e-8, 0.0},
      {"resistivity", "RHO 2e-6\n", 1000.0, 8.885766e-3, 0.0},
      {"surface resistance as given", "RS 0.0123\n", 1000.0, 0.0123, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FreshPostRun();
    // The frequency has to follow FreshPostRun, which replaces the whole of ProblemVariables.
    ProblemVariables.FREQ = c.freq;
    ASSERT_EQ(Read(c.file), 0);
    SetSurfaceResistance();
    const ProblemVariablesData& v = ProblemVariables;
    // The tolerance is relative because the expected values run from about 1e-8 for the
    // superconductor to 1e-2 for the given resistance; one absolute limit could not suit both.
    EXPECT_NEAR(v.RS, c.rs, 5e-7 * c.rs);
    if (c.rhoc != 0.0) {
      EXPECT_NEAR(v.RHOC, c.rhoc, 5e-8 * c.rhoc);
    }
    EXPECT_EQ(Level("RS"), 4);
    // RHOC is a result of option 0 alone, so under the other options its list level stays 0, while
    // RS is listed for them too.
    EXPECT_EQ(Level("RHOC"), v.IRTYPE == 0 ? 4 : 0);
    // The marker K goes with a resistance supplied in the file (IRTYPE 2). A calculated one
    // carries a blank.
    EXPECT_EQ(Marker("RS"), v.IRTYPE == 2 ? 'K' : ' ');
    if (v.IRTYPE == 1) {
      // Both superconductor cases end at 2 K: the first asks for it, the second gives 0, which is
      // replaced by 2. That is why the two expect the same resistance.
      EXPECT_EQ(v.TEMPK, 2.0);
    }
  }
}

// Segment 5 gives a resistance and segment 6 a temperature, with two empty fields before the 40.
// Counting the empty fields, the 40 is the fourth parameter of option 0 and lands in ALPHAT, not
// in RHOR.
TEST_F(SegmentTablesTest, UnsetTableElementsTakeTheProblemValues) {
  ProblemVariablesData& v = ProblemVariables;
  v.FREQ = 1000.0;
  ASSERT_EQ(Read("TEMPC 40\nResistanceSegments\n5 2 0.01\n6 0 80,,,40\nEndData\n"), 0);
  SetSurfaceResistance();
  const ResistanceSegmentTableData& r = ResistanceSegmentTable;
  EXPECT_EQ(r.irtypes(5), 2);
  EXPECT_EQ(r.rss(5), 0.01);
  // Segment 5 is of type 2 and has no temperature field, yet its element is still filled, here
  // with the 40 of the TEMPC line.
  EXPECT_EQ(r.tempcs(5), 40.0);
  EXPECT_EQ(r.tempcs(6), 80.0);
  EXPECT_EQ(r.rhors(6), v.RHOR);  // empty fields leave the element to the problem
  EXPECT_EQ(r.temprs(6), v.TEMPR);
  EXPECT_EQ(r.alphats(6), 40.0);
  // Segments without a table line: the first, the one just after the last entry, and the last of
  // the boundary. They take the problem's option and its parameters throughout.
  for (int s : {1, 7, v.NSEG}) {
    EXPECT_EQ(r.irtypes(s), 0);
    EXPECT_EQ(r.rss(s), v.RS);
    EXPECT_EQ(r.rhos(s), v.RHO);
    EXPECT_EQ(r.tempks(s), v.TEMPK);
    EXPECT_EQ(r.tcs(s), v.TC);
    EXPECT_EQ(r.residrs(s), v.RESIDR);
    EXPECT_EQ(r.rfmus(s), v.RFMU);
  }

  // An option outside 0..3 leaves no segment without one.
  testing::FreshPostRun();
  ProblemVariables.FREQ = 1000.0;
  ASSERT_EQ(Read("IRTYPE 7\n"), 0);
  SetSurfaceResistance();
  // Option 7 is replaced by 0, so segment 3 gets a calculated resistance above zero.
  EXPECT_EQ(ResistanceSegmentTable.irtypes(3), 0);
  EXPECT_GT(ResistanceSegmentTable.rss(3), 0.0);
}

// One file holds the four tables, so this also fixes their order in the listing and the rules
// between them. In the stem rows the signs pick the type and the listing prints magnitudes: length
// -2 gives a full stem 2 long, radius -0.25 a half post of radius 0.25. Segments 20 and 21 are
// missing from the field list of 1 to 14, so a warning follows their rows.
TEST_F(SegmentTablesTest, EchoOfTheTables) {
  ProblemVariables.FREQ = 1000.0;
  // The two message boxes counted below are those of warning 176, whose show flag is set here.
  Messages.WarningShowFlags(176) = 1;
  ReadAndEcho(
      "CellData\n0 5 10 120\n10 15 20 0\nEndData\n"
      "StemData\n7 -2 0.5\n3 1.5 -0.25\nEndData\n"
      "FieldSegments\n1 2 3 4 5 6 7 8 9 10 11 12\n13 -14\nEndData\n"
      "ResistanceSegments\n5 2 0.01\n6 0 80\n7 1 4.2 9.25 2e-8\n20 3 2e-6\n21 2 0.02\nEndData\n");
  const std::string rule(79, '-');
  const std::vector<std::string> expected = {
      rule,
      "Cell geometry data",
      "[Note: * indicates default phase from variable PLCELL.]",
      "Cell     Zstart     Zcenter      Zend      Phase",
      "  1    0.000000    5.000000   10.000000   120.000",
      "  2   10.000000   15.000000   20.000000   360.000 *",
      rule,
      "Stem and post coupler data",
      "[Note: actual stem lengths are calculated later.]",
      "Stem     Type     Z Position     Radius      Length",
      "  1   Full stem     7.00000     0.50000     2.00000",
      "  2   Half post     3.00000     0.25000     1.50000",
      rule,
      "Segment numbers for field calculations",
      "[Note: negative values indicate stem segments.]",
      "     1     2     3     4     5     6     7     8     9    10    11    12",
      "    13   -14",
      rule,
      "Segments with non-default surface resistance",
      "Segment Type Parameters",
      "     5     2  RS:  1.0000E-02",
      "     6     0  TEMPC,RHOR,TEMPR:  80.000, 1.7241E-06, 20.000",
      "              ALPHAT,RFMU:       3.9300E-03,     1.000",
      "     7     1  TEMPK,TC,RESIDR:   4.200,  9.250, 2.0000E-08",
      "    20     3  RHO,RFMU:  2.0000E-06,     1.000",
      "Warning 176",
      "Segment 20 in the list of special surface resistance",
      "data does not appear in the list of segments.",
      "    21     2  RS:  2.0000E-02",
      "Warning 176",
      "Segment 21 in the list of special surface resistance",
      "data does not appear in the list of segments.",
      rule,
  };
  EXPECT_EQ(TakeListing(), expected);
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(Messages.WarningNumber, 176);
  // Stops the test if the boxes are missing, since the next check indexes the first one. The box
  // holds the text on one line, where the listing wraps it.
  ASSERT_EQ(script->shown.size(), 2u);
  EXPECT_EQ(script->shown[0].text,
            "Segment 20 in the list of special surface resistance data does not appear in the list of segments.");
  // The default phase is stored and enters the phase per length.
  EXPECT_EQ(CellGeometryTable.Phase(2), 360.0);
  // The phase 0 of cell 2 became 360, so the sum is 120 + 360 = 480 degrees over 20 cm, about
  // 0.4189 rad/cm.
  EXPECT_NEAR(CellGeometryTable.CellPhasePerLength, ProblemVariables.PI * 480.0 / 180.0 / 20.0, 1e-15);
}

// With KPROB 0 the cell table is read but not echoed, and the field segments given as 2 1 are
// listed in ascending order. The second half is an RF problem again, since FreshPostRun restores
// the default KPROB.
TEST_F(SegmentTablesTest, StaticProblemEchoesOnlyItsListAndLengthsInUserUnits) {
  ProblemVariables.KPROB = 0;
  ReadAndEcho("CellData\n0 5 10\nEndData\nFieldSegments\n2 1\nEndData\n");
  const std::string rule(79, '-');
  EXPECT_EQ(TakeListing(), (std::vector<std::string>{rule, "Segment numbers for field calculations",
                                                     "     1     2", rule}));
  EXPECT_TRUE(script->shown.empty());

  testing::FreshPostRun();
  ProblemVariables.CONV = 0.1;  // millimetres
  ReadAndEcho("CellData\n0 50 100 90\nEndData\nFieldSegments\n1\nEndData\n");
  const std::vector<std::string> lines = TakeListing();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[4], "  1    0.000000   50.000000  100.000000    90.000");
  // The listing keeps the 100 mm of the file, but the phase per length is in cm: 90 degrees is
  // pi/2, over 100 x 0.1 = 10 cm.
  EXPECT_NEAR(CellGeometryTable.CellPhasePerLength, ProblemVariables.PI / 2.0 / 10.0, 1e-15);
}

// The segment file ELLFORM wrote for a four-cell cavity reads back as written.
TEST_F(SegmentTablesTest, EllformSegmentFileReadsBackAsWritten) {
  // Counts the boundary points of the geometry file. A chain of n points has n - 1 segments, which
  // gives the expected counts without fixing them as numbers here.
  int poGroups = 0;
  std::ifstream qb(std::filesystem::path(QZ_TEST_DATA) / "ell" / "4CFIX1.QB");
  for (std::string line; std::getline(qb, line);)
    if (line.find("&PO") != std::string::npos) ++poGroups;
  // The mesh splits the centre plane and the end plane at the two Y line
  // regions: four more segments, the wall numbered from 4.
  testing::FreshPostRun(poGroups - 1 + 4);
  ProblemVariablesData& v = ProblemVariables;
  RunSettings.INCLUDEDIRICHLETSEGS = 1;
  ASSERT_EQ(ReadFile(std::filesystem::path(QZ_TEST_DATA) / "ell" / "4CFIX1.SEG"), 0);
  EXPECT_EQ(Messages.WarningNumber, 0);
  EXPECT_EQ(v.CLENGTH, 23.060958);
  EXPECT_EQ(v.PLCELL, 180.0);
  EXPECT_EQ(v.KMETHOD, 1);
  EXPECT_EQ(v.BETA, 1.0);
  EXPECT_EQ(v.IBETA, 3);
  EXPECT_EQ(v.BETA1, 0.5);
  EXPECT_EQ(v.BETA2, 1.0);
  EXPECT_EQ(v.DBETA, 0.05);
  EXPECT_EQ(v.NORM, 0);  // the commented lines change nothing
  EXPECT_EQ(v.EZERO, 1e6);
  EXPECT_EQ(v.DPHI, 180.0);
  ASSERT_EQ(v.NCELL, 2);
  EXPECT_EQ(CellGeometryTable.Zcenter(1), 5.7652396);
  EXPECT_EQ(CellGeometryTable.Zend(2), 23.0609583);
  EXPECT_EQ(CellGeometryTable.Phase(2), 180.0);
  // The segments add up: 3 before the wall, poGroups - 4 on it and 4 after it make the poGroups +
  // 3 passed to FreshPostRun.
  ASSERT_EQ(v.NPEG, poGroups - 4);
  for (int i = 1; i <= v.NPEG; ++i) EXPECT_EQ(FieldSegmentList.isegment(i), i + 3);
  SettleTableCounts();
  SetupFieldSegments();
  v.FREQ = 1300.0;
  SetSurfaceResistance();
  EchoSegmentTables();
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(Messages.WarningNumber, 0);
  EXPECT_NEAR(CellGeometryTable.CellPhasePerLength, 0.2724599, 5e-8);
  // The two modelled cells are half of the four-cell cavity, so four cells of pi over twice
  // CLENGTH must give the same value. The last Zend and CLENGTH differ by 3e-7 cm, which moves the
  // result by about 4e-9 and stays within the tolerance.
  EXPECT_NEAR(CellGeometryTable.CellPhasePerLength, v.PI * 4 / (2 * v.CLENGTH), 1e-8);
}

}  // namespace
}  // namespace qz
