// The scan table OscenScan.TBL: its heading, its rows, its end, and the
// rows of an earlier table of the same problem carried over.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/stage_files.h"
#include "solver/scan_table.h"
#include "solver/solver_data.h"
#include "tests/solver/solver_test_support.h"

namespace qz {
namespace {

// Writes whole scan tables to disk and compares their lines with expected ones. WriteTable puts
// each row's four values into the solver's shared state and calls StartScanTable, AppendScanLine
// and EndScanTable in that order; Table builds the expected lines from this heading, the rows and
// the two end lines. The tests of carried-over rows write two tables and may edit the file in
// between. The heading repeats values set in SetUp, so the two must change together.
const std::vector<std::string> kHeading = {
    "Center", "Title", "Oscen frequency scan from run on file /data/cell1.QT", "SubTitle",
    "Problem title line 1: DTL cell 1", "", "RightFooter", "Drive K,L =  12,   5  Bounds (UpLoRtLf) = 1011", "", "",
    "Markersize -0.4", "Abscissa 1", "Ordinate 3", "", "Titles", "Frequency", "k^2", "D(k^2)", "dH1", "EndTitles", "",
    "AxisLabels", "Frequency (MHz)", "k^2", "D(k^2)", "dH1", "EndLabels", "", "CurveLabels", "freq", "k^2", "D(k^2)",
    "dH1", "EndLabels", "", ";Frequency        k^2            D(k^2)         dH1", "Data"};

const std::string kRow1 = "  2.0125000E+02  1.7790000E-03 -2.5000000E-02  1.0000000E-03";
const std::string kRow2 = "  2.0200000E+02  1.7900000E-03 -1.0000000E-02  2.0000000E-03";

class ScanTableTest : public testing::SolverTest {
 protected:
  void SetUp() override {
    SolverTest::SetUp();
    // These values reach the heading's right footer: KDRI 12 and LDRI 5 as the drive point, then
    // NBSUP, NBSLO, NBSRT and NBSLF, in that order, as 1011.
    ProblemVariablesData& pv = ProblemVariables;
    pv.KDRI = 12;
    pv.LDRI = 5;
    pv.NBSUP = 1;
    pv.NBSLO = 0;
    pv.NBSRT = 1;
    pv.NBSLF = 1;
    StageFileNames.InputFilePath = "/data/cell1.QT";
    ProblemTitle.TitleLines(1) = "DTL cell 1";
  }
  // One search's table with rows of the given values.
  void WriteTable(const std::vector<std::array<double, 4>>& rows) {
    StartScanTable();
    ASSERT_EQ(RfSolverState.ScanTableOpen, 1);
    for (const auto& r : rows) {
      ProblemVariables.FREQ = r[0];
      ProblemVariables.XKSQ = r[1];
      RfSolverState.DriveBeforeRadius = r[2];
      RfSolverState.DriveFieldChange = r[3];
      AppendScanLine();
    }
    EndScanTable();
    EXPECT_EQ(RfSolverState.ScanTableOpen, 0);
  }
  static std::vector<std::string> Table(std::vector<std::string> rows) {
    std::vector<std::string> lines = kHeading;
    lines.insert(lines.end(), rows.begin(), rows.end());
    lines.push_back("EndData");
    lines.push_back("EndFile");
    return lines;
  }
};

TEST_F(ScanTableTest, FirstTableHasHeadingRowsAndEnd) {
  WriteTable({{201.25, 1.779e-3, -0.025, 0.001}});
  EXPECT_EQ(testing::ReadLines("OscenScan.TBL"), Table({kRow1}));
  EXPECT_FALSE(std::filesystem::exists("OscenScan.OLD"));
  // The table replaces the old one only when it is ended.
  StartScanTable();
  EXPECT_EQ(testing::ReadLines("OscenScan.TBL"), Table({kRow1}));
  EndScanTable();
}

TEST_F(ScanTableTest, RowsOfTheSameProblemAreCarriedOverUpperCased) {
  WriteTable({{201.25, 1.779e-3, -0.025, 0.001}});
  // A table-plotting program may have written lower case.
  std::string text = testing::ReadText("OscenScan.TBL");
  text.replace(text.find(kRow1), kRow1.size(), "  2.0125000e+02  1.7790000e-03 -2.5000000e-02  1.0000000e-03  ");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next table is started; binary mode keeps the line ends for the byte comparison with the .OLD
  // file.
  std::ofstream("OscenScan.TBL", std::ios::binary) << text;
  WriteTable({{202.0, 1.79e-3, -0.01, 0.002}});
  EXPECT_EQ(testing::ReadLines("OscenScan.TBL"), Table({kRow1, kRow2}));
  EXPECT_EQ(testing::ReadText("OscenScan.OLD"), text);
}

TEST_F(ScanTableTest, RowsOfAnotherProblemOrAMalformedTableAreNotCarried) {
  const struct {
    const char* name;
    void (*change)(std::string& oldTable);
  } cases[] = {
      {"another input path", [](std::string&) { StageFileNames.InputFilePath = "/data/cell2.QT"; }},
      {"another drive point", [](std::string&) { ProblemVariables.KDRI = 13; }},
      {"blank before TITLE", [](std::string& t) { t.replace(t.find("Title\n"), 6, " Title\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the input path and drive point changed by an earlier case; with both files removed,
    // the case's first table has nothing to carry over.
    SetUp();
    std::filesystem::remove("OscenScan.TBL");
    std::filesystem::remove("OscenScan.OLD");
    WriteTable({{201.25, 1.779e-3, -0.025, 0.001}});
    std::string text = testing::ReadText("OscenScan.TBL");
    // Runs between the two tables: the first two cases change the state under which the second is
    // written, the third only the old table's text.
    c.change(text);
    std::ofstream("OscenScan.TBL", std::ios::binary) << text;
    WriteTable({{202.0, 1.79e-3, -0.01, 0.002}});
    const std::vector<std::string> lines = testing::ReadLines("OscenScan.TBL");
    ASSERT_GE(lines.size(), 3u);
    // Only the tail is compared, since the heading follows the changed path or drive point.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{kRow2, "EndData", "EndFile"}));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kRow1), 0);
  }
}

}  // namespace
}  // namespace qz
