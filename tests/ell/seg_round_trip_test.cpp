// Every segment file that ELLFORM writes is read by the post-processor's
// reader to the end, with no error and no warning, and the settings and cell
// rows it reads are the ones ELLFORM wrote.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "post/field_segments.h"
#include "post/segment_tables.h"
#include "tests/ell/ell_test_support.h"
#include "tests/post/segment_test_support.h"

namespace qz {
namespace {

using testing::BuildableProblem;
using testing::DataFile;
using testing::ExampleFile;
using testing::ReadText;
using testing::WriteText;

// The segment file read back on its own terms: the uncommented keyword lines
// by name and the uncommented rows of the CellData table.
struct SegContents {
  // A keyword that comes twice keeps its last value.
  std::map<std::string, double> keywords;
  std::vector<std::vector<double>> cells;
  // Segment numbers from every row of the FieldSegments table, joined in file order.
  std::vector<int> segments;
};

// This small parser is independent of the post-processor's reader, so that an error there cannot
// hide itself. The variable table remembers which table the current line belongs to; outside a
// table, a line is a keyword and its value.
SegContents ParseSeg(const std::string& text) {
  SegContents seg;
  std::istringstream in(text);
  std::string table;
  for (std::string line; std::getline(in, line);) {
    // Without a semicolon find gives npos and the whole line stays. A line that is commented out
    // becomes empty and is skipped below.
    line = line.substr(0, line.find(';'));
    for (char& c : line)
      if (c == '=' || c == ',') c = ' ';
    std::istringstream fields(line);
    std::string first;
    if (!(fields >> first)) continue;
    if (first == "CellData" || first == "FieldSegments") {
      table = first;
    } else if (first == "EndData") {
      table.clear();
    } else if (table == "CellData") {
      // The first field was already taken as text to recognise the table words, so it is converted
      // here and the rest of the row follows until no number is left.
      std::vector<double> row{std::strtod(first.c_str(), nullptr)};
      for (double x; fields >> x;) row.push_back(x);
      seg.cells.push_back(row);
    } else if (table == "FieldSegments") {
      seg.segments.push_back(std::atoi(first.c_str()));
      for (int n; fields >> n;) seg.segments.push_back(n);
    } else if (first != "End") {
      // A keyword without a readable number is stored as 0.
      fields >> seg.keywords[first];
    }
  }
  return seg;
}

class SegRoundTripTest : public testing::EllTest {
 protected:
  // The root of the last problem's output files.
  std::string Root() const {
    // EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / EllProblem.SegFileName)) << "the problem was not built";
    return std::filesystem::path(EllProblem.SegFileName).stem().string();
  }

  // Needs the .QB of the same root beside the .SEG, because the segment numbers are worked out
  // from its points. The cell count is that of the whole cavity.
  void CheckReadBack(const std::string& root, int cellCount) {
    SCOPED_TRACE(root);
    const std::string written = ReadText(dir.Path() / (root + ".SEG"));
    const SegContents seg = ParseSeg(written);
    ASSERT_FALSE(seg.cells.empty());
    int poGroups = 0, yLines = 0;
    std::istringstream qb(ReadText(dir.Path() / (root + ".QB")));
    for (std::string line; std::getline(qb, line);) {
      if (line.find("&PO") != std::string::npos) ++poGroups;
      // The commas are counted, one for each region in the line.
      if (line.rfind("YREG=", 0) == 0) yLines = static_cast<int>(std::count(line.begin(), line.end(), ','));
    }
    // Every Y line region lies below the bore: the mesh generator splits the
    // centre plane and the end plane at each, and no wall segment.
    const int meshSegments = poGroups - 1 + 2 * yLines;

    testing::FreshPostRun(meshSegments);
    RunSettings.INCLUDEDIRICHLETSEGS = 1;  // no mesh: keep the list as read
    ASSERT_TRUE(OpenTextUnit(kStageInputUnit, root + ".SEG", UnitMode::Read));
    ReadPostInput();
    CloseUnit(kStageInputUnit);
    ASSERT_EQ(Messages.ErrorNumber, 0);
    EXPECT_EQ(Messages.WarningNumber, 0);

    const ProblemVariablesData& v = ProblemVariables;
    EXPECT_EQ(v.CLENGTH, seg.keywords.at("CavityLength"));
    EXPECT_EQ(v.PLCELL, 180.0);
    EXPECT_EQ(v.BETA, seg.keywords.at("ParticleVelocity"));
    EXPECT_EQ(v.KMETHOD, 1);
    EXPECT_EQ(v.IBETA, seg.keywords.at("TransitTimeTable"));
    EXPECT_EQ(v.BETA1, seg.keywords.at("StartingBeta"));
    EXPECT_EQ(v.BETA2, seg.keywords.at("EndingBeta"));
    EXPECT_EQ(v.DBETA, seg.keywords.at("BetaIncrement"));
    EXPECT_EQ(v.NORM, 0);  // the commented-out normalisation stays the stage's
    EXPECT_EQ(v.EZERO, 1e6);
    EXPECT_EQ(v.DPHI, 180.0);
    // The count must match before the loop, which takes rows from 0 and table cells from 1.
    ASSERT_EQ(v.NCELL, static_cast<int>(seg.cells.size()));
    for (int i = 1; i <= v.NCELL; ++i) {
      const std::vector<double>& row = seg.cells[static_cast<std::size_t>(i - 1)];
      EXPECT_EQ(CellGeometryTable.Zstart(i), row.at(0)) << "cell " << i;
      EXPECT_EQ(CellGeometryTable.Zcenter(i), row.at(1)) << "cell " << i;
      EXPECT_EQ(CellGeometryTable.Zend(i), row.at(2)) << "cell " << i;
      EXPECT_EQ(CellGeometryTable.Phase(i), row.at(3)) << "cell " << i;
    }
    std::vector<int> expected;  // the wall, after the pieces of the centre plane
    // With 10 PO groups and 2 Y lines the wall is 4 to 9: pieces 1 to 3 belong to the centre
    // plane, and the last four of the 13 segments, the three pieces of the end plane and the
    // closing one, stay out.
    for (int s = 2 + yLines; s <= poGroups - 3 + yLines; ++s) expected.push_back(s);
    EXPECT_EQ(seg.segments, expected);
    // The file's own list was checked above; this checks the list the reader made of it.
    std::vector<int> list;
    for (int i = 1; i <= v.NPEG; ++i) list.push_back(FieldSegmentList.isegment(i));
    EXPECT_EQ(list, expected);

    // The tables then go through the later setup steps. The message counts are not cleared in
    // between, so the zero checks below cover these steps too.
    SettleTableCounts();
    SetupFieldSegments();
    // No solved field supplies a frequency here, so it is set by hand before the surface
    // resistance is worked out.
    ProblemVariables.FREQ = 1300.0;
    SetSurfaceResistance();
    EchoSegmentTables();
    EXPECT_EQ(Messages.ErrorNumber, 0);
    EXPECT_EQ(Messages.WarningNumber, 0);
    // Each cell advances the phase by pi and CLENGTH spans half the cavity, so 9 cells give 4.5 pi
    // over that length and 8 cells give 4 pi.
    EXPECT_NEAR(CellGeometryTable.CellPhasePerLength, v.PI * cellCount / (2.0 * v.CLENGTH),
                1e-7 * CellGeometryTable.CellPhasePerLength);
  }
};

// Root() names the last problem run, so each file is checked before the next one runs.
TEST_F(SegRoundTripTest, ExampleAndFixtureCavitiesReadBackAsWritten) {
  std::filesystem::copy_file(ExampleFile("cavity9.ELL"), dir.Path() / "example.ELL");
  ASSERT_EQ(RunInProcess({"example.ELL"}), 0);
  CloseAllUnits();
  CheckReadBack(Root(), 9);

  std::filesystem::copy_file(DataFile("fourcell.ELL"), dir.Path() / "fourcell.ELL");
  ASSERT_EQ(RunInProcess({"fourcell.ELL"}), 0);
  CloseAllUnits();
  CheckReadBack(Root(), 4);
}

TEST_F(SegRoundTripTest, EveryKindOfSettingReadsBackAsWritten) {
  struct Case {
    const char* name;
    std::string control;
    // Cells of the whole cavity, which must agree with NUMBEROFCELLS in the control text.
    int cells;
  } cases[] = {
      {"uniform rows, E0T", BuildableProblem("INCREMENT 1\nE0T_NORMALIZATION 20\n"), 9},
      {"flats, tubes, length",
       BuildableProblem("EQUATOR_FLAT 0.5\nIRIS_FLAT 0.3\nRIGHT_BEAM_TUBE 8\nSECOND_BEAM_TUBE 4\nSECOND_TUBE_RADIUS 5\n"
                        "BETATABLE 1\n",
                        "LENGTH 11.6"),
       9},
      {"normal conductor", BuildableProblem("TEMPERATURE 40 20 1.8e-6 0.004\n"), 9},
      {"surface resistance", BuildableProblem("R_SURFACE 0.01\n"), 9},
      {"resistivity, even cells", BuildableProblem("RESISTIVITY 2e-6\nNUMBEROFCELLS 8\n"), 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EllCellTable = EllCellTableData();
    EllMaterialSettings = EllMaterialSettingsData();
    // The nine-cell cases share one root name, so a file left by the case before would pass for
    // this one's output.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      if (entry.path().extension() == ".SEG") std::filesystem::remove(entry.path());
    WriteText(dir.Path() / "cav.ELL", "TITLES\n" + std::string(c.name) + "\nENDTITLES\n" + c.control);
    ASSERT_EQ(RunInProcess({"cav.ELL"}), 0);
    CloseAllUnits();
    CheckReadBack(Root(), c.cells);
  }
}

}  // namespace
}  // namespace qz
