// The transit-time files: the summary block and the ion-linac input file, the
// tables of T versus beta, the integrand table TRANSIT.TBL, and a file that
// cannot be written.
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/post/transit_test_support.h"

namespace qz {
namespace {

using testing::kGapPhase;
using testing::ReadLines;
using testing::ReadText;

// Checks the text files and the summary listing made from the transit-time results of the pillbox
// gap. A test sets the options that request a file, lets Normalise compute the factors, then calls
// the writer or the beta scan and reads the result back from the temporary directory. Options come
// before Normalise because the normalisation step itself writes the integrand table, and the
// ion-linac file is closed before it is read. Many checks cut fixed columns out of a line, so a
// change of field width shows up as a failure here.
class TransitFilesTest : public testing::TransitTest {
 protected:
  // The normalisation and transit-time step, then the summary's inputs as the
  // later steps leave them (gap and cavity 8 cm, 12.5 MOhm/m).
  void Normalise() {
    NormalizeOnAxis();
    // A failed ASSERT returns from this helper only; the test body that called it carries on.
    ASSERT_EQ(Messages.ErrorNumber, 0);
    PostResultValues.CavityLength = 8.0;
    PostResultValues.GapLength = 8.0;
    PostResultValues.ShuntImpedance = 12.5;
    TakeListing();
  }
  // Rows of a table file between "Data" and "EndData".
  static std::vector<std::string> DataRows(const std::filesystem::path& path) {
    // The order of the three tests in the loop keeps both marks out of the result: EndData stops
    // before the line is stored, and Data sets the flag after the store has been passed.
    const std::vector<std::string> l = ReadLines(path);
    std::vector<std::string> rows;
    bool in = false;
    for (const std::string& line : l) {
      if (line == "EndData") break;
      if (in) rows.push_back(line);
      if (line == "Data") in = true;
    }
    return rows;
  }
  // A further scan of the same problem writes its table file anew, so a test that compares two
  // scans must keep the text of the first.
  void Scan(int ibeta, double beta1, double beta2, double dbeta) {
    ProblemVariables.IBETA = ibeta;
    ProblemVariables.BETA1 = beta1;
    ProblemVariables.BETA2 = beta2;
    ProblemVariables.DBETA = dbeta;
    ScanTransitTimeVsBeta();
  }
};

// The whole file is compared with a stored reference, while the listing is checked by line number
// and column.
TEST_F(TransitFilesTest, SummaryAndIonLinacFileOfTheWholeGeometry) {
  RunSettings.VOLTRINDATA = 1;
  Normalise();
  WriteTransitSummary();
  ASSERT_TRUE(VtiFileOpen());
  CloseVtiFile();
  EXPECT_EQ(ReadText(dir.Path() / "cav.VTI"), ReadText(testing::PostDataFile("pillbox_gap.VTI")));
  const std::vector<std::string> l = TakeListing();
  ASSERT_EQ(l.size(), 27u);
  EXPECT_EQ(l[0], "Transit-time factor summary");
  EXPECT_EQ(l[2], "Input data for Voltrin; originating program = DTLoscen.");
  EXPECT_EQ(l[13], "  1    0.00000        4.00000        8.00000        8.00000        1.00000       0.612384    ");
  // The last figure is the gap length in units of beta lambda: 29979.2458 / 1147.4252784 = 26.1274
  // cm, half of it is 13.0637 cm, and 8 / 13.0637 = 0.612384.
  EXPECT_EQ(l[16], "X       X1            X2             X1+X2         |X1|+|X2|");
  EXPECT_EQ(l[17].substr(0, 3), "T  ");
  // The third column of the T row is the sum of the two half-gap integrals, and so the
  // transit-time factor of the full gap.
  EXPECT_NEAR(std::stod(l[17].substr(33, 15)), 0.4871842, 1e-7);
  EXPECT_EQ(l[24], "QZDATA line expected in old versions of Voltrin:");
  EXPECT_EQ(l[25].substr(0, 14), "  0.500000    ");
  EXPECT_EQ(l[25].substr(84), "   12.5000    ");
  EXPECT_EQ(l.back(), std::string(79, '-'));
}

// Without VOLTRINDATA the listing still gets its block, but no file appears.
TEST_F(TransitFilesTest, SummaryWithoutFileOrWithoutField) {
  Normalise();
  WriteTransitSummary();
  EXPECT_FALSE(VtiFileOpen());
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "cav.VTI"));
  std::vector<std::string> l = TakeListing();
  EXPECT_EQ(l[2], "Input data for Voltrin; originating program = DTLoscen.");
  EXPECT_TRUE(Has(l, "QZDATA line expected"));

  PostResultValues.CavityLength = 0.0;
  WriteTransitSummary();
  l = TakeListing();
  ASSERT_EQ(l.size(), 14u);
  EXPECT_EQ(l[12].substr(0, 12), "Cell  Zstart");
  EXPECT_EQ(l[13], std::string(79, '-'));
}

TEST_F(TransitFilesTest, SummaryOfTwoCells) {
  RunSettings.VOLTRINDATA = 1;
  ProblemVariables.KMETHOD = 0;
  // Each cell takes half the phase over half the length, so the velocity stays 0.5 while the gap
  // in beta lambda halves to 0.306192.
  Cells({{{0, 2, 4, kGapPhase / 2}}, {{4, 6, 8, kGapPhase / 2}}});
  Normalise();
  WriteTransitSummary();
  CloseVtiFile();
  const std::vector<std::string> l = TakeListing();
  const int head = IndexOf(l, "Cell  Zstart");
  ASSERT_GE(head, 0);
  EXPECT_EQ(l[static_cast<std::size_t>(head) + 1].substr(0, 48), "  1    0.00000        2.00000        4.00000    ");
  EXPECT_EQ(l[static_cast<std::size_t>(head) + 2].substr(0, 48), "  2    4.00000        6.00000        8.00000    ");
  EXPECT_EQ(l[static_cast<std::size_t>(head) + 2].substr(78), "   0.306192    ");
  EXPECT_TRUE(Has(l, "Transit-time integrals use as the gap electrical center the value Zcenter"));
  int blocks = 0;
  // Three blanks after Cell keep the heading "Cell  Zstart" out of the count. The Tsym text marks
  // the listing's form of the block; the file's blocks lack it, as checked below.
  for (const std::string& line : l)
    if (line.rfind("Cell   ", 0) == 0 && line.find("  Tsym =") != std::string::npos) ++blocks;
  EXPECT_EQ(blocks, 2);
  EXPECT_TRUE(Has(l, "Full Cavity T  "));
  const std::vector<std::string> vti = ReadLines(dir.Path() / "cav.VTI");
  int vtiBlocks = 0;
  for (const std::string& line : vti)
    if (line.rfind("Cell   ", 0) == 0) ++vtiBlocks;
  EXPECT_EQ(vtiBlocks, 2);
  EXPECT_FALSE(Has(vti, "Tsym"));
}

TEST_F(TransitFilesTest, BetaTables) {
  Normalise();
  Scan(1, 0.4, 1.0, 0.1);
  const std::vector<std::string> l = ReadLines(dir.Path() / "cav.TBL");
  ASSERT_GE(l.size(), 3u);
  EXPECT_EQ(l[2], "Transit-time factors vs beta from file " + (dir.Path() / "cav.QT").string());
  EXPECT_EQ(l[4], "Problem title line 1: Pillbox test cavity");
  EXPECT_EQ(l[l.size() - 2], "EndData");
  EXPECT_EQ(l.back(), "EndFile");
  const std::vector<std::string> rows = DataRows(dir.Path() / "cav.TBL");
  // Uniform-gap values sin(x)/x, with x half the phase across the gap. At beta 0.5, x = 1.92386
  // and the factor is 0.487726; at beta 1, x halves to 0.96193 and gives 0.852762.
  const double want[] = {0.279395, 0.487726, 0.623418, 0.713684, 0.775866, 0.820191, 0.852762};
  ASSERT_EQ(rows.size(), 7u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 95u) << rows[i];
    EXPECT_NEAR(std::stod(rows[i].substr(0, 8)), 0.4 + 0.1 * static_cast<double>(i), 1e-6);
    EXPECT_NEAR(std::stod(rows[i].substr(25, 10)), want[i], 2e-3) << rows[i];
  }
  // Kept because the next scan writes over cav.TBL.
  const std::string ibeta1 = ReadText(dir.Path() / "cav.TBL");

  // Limits reversed and no step: a tenth of the range, 11 rows.
  Scan(1, 0.8, 0.4, 0.0);
  const std::vector<std::string> reversed = DataRows(dir.Path() / "cav.TBL");
  ASSERT_EQ(reversed.size(), 11u);
  EXPECT_EQ(reversed.front().substr(0, 8), "0.400000");
  EXPECT_EQ(reversed.back().substr(0, 8), "0.800000");

  // IBETA 3 is 1; 2 takes the integrals about the electrical centre, as 4 does.
  Scan(3, 0.4, 1.0, 0.1);
  EXPECT_EQ(ReadText(dir.Path() / "cav.TBL"), ibeta1);
  Scan(2, 0.4, 1.0, 0.1);
  const std::string ibeta2 = ReadText(dir.Path() / "cav.TBL");
  EXPECT_NE(ibeta2, ibeta1);
  // The centre column shows 4.0018 and not the midpoint 4, because the field on the mesh is not
  // exactly symmetric. This small shift is what makes the tables of IBETA 1 and 2 differ.
  EXPECT_EQ(DataRows(dir.Path() / "cav.TBL")[0].substr(8, 9), "   4.0018");
  Scan(4, 0.4, 1.0, 0.1);
  EXPECT_EQ(ReadText(dir.Path() / "cav.TBL"), ibeta2);
}

// With a cell table the scan writes one numbered file per cell in place of cav.TBL. Its title line
// also names the cell.
TEST_F(TransitFilesTest, BetaTablesPerCell) {
  ProblemVariables.KMETHOD = 0;
  Cells({{{0, 1.5, 3, 80}}, {{3, 4, 5, 60}}, {{5, 6.5, 8, 80}}});
  Normalise();
  Scan(1, 0.5, 0.7, 0.1);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "cav.TBL"));
  for (const char* name : {"TBETA01.TBL", "TBETA02.TBL", "TBETA03.TBL"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> rows = DataRows(dir.Path() / name);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].substr(0, 8), "0.700000");
  }
  EXPECT_EQ(ReadLines(dir.Path() / "TBETA02.TBL")[2],
            "Transit-time factors vs beta from file " + (dir.Path() / "cav.QT").string() + ", cell 2");
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "TBETA04.TBL"));
}

TEST_F(TransitFilesTest, IntegrandTable) {
  ProblemVariables.ITFILE = 1;
  Normalise();
  std::vector<std::string> l = ReadLines(dir.Path() / "TRANSIT.TBL");
  ASSERT_GE(l.size(), 46u);
  EXPECT_EQ(l[2], "Data from transit-time integrals from file " + (dir.Path() / "cav.QT").string());
  EXPECT_EQ(l[44], "EndLabels");
  EXPECT_EQ(l[45], "");
  EXPECT_EQ(l[l.size() - 2], "EndData");
  EXPECT_EQ(l.back(), "EndFile");
  // The data start after the 46 heading lines and end before EndData and EndFile. The 8 cm row has
  // 16 mesh intervals of 0.5 cm, so 32 rows are two per interval.
  const std::vector<std::string> rows(l.begin() + 46, l.end() - 2);
  ASSERT_EQ(rows.size(), 32u);
  EXPECT_EQ(rows.front().substr(0, 12), "     0.00000");
  EXPECT_EQ(rows.back().substr(0, 12), "     8.00000");
  for (const std::string& r : rows) {
    ASSERT_EQ(r.size(), 91u) << r;
    // The second column is the axial field relative to its average, which is 1 in a uniform gap
    // apart from the mesh error.
    EXPECT_NEAR(std::stod(r.substr(12, 13)), 1.0, 0.015) << r;
  }

  // The cell pass writes the file again, each cell's rows after its mark.
  Pillbox();
  // Pillbox sets ITFILE, KMETHOD and NCELL back to its defaults, so the options and the cell table
  // must follow it.
  ProblemVariables.ITFILE = 1;
  ProblemVariables.KMETHOD = 0;
  Cells({{{0, 2, 4, kGapPhase / 2}}, {{4, 6, 8, kGapPhase / 2}}});
  Normalise();
  l = ReadLines(dir.Path() / "TRANSIT.TBL");
  const int one = IndexOf(l, "; cell  1"), two = IndexOf(l, "; cell  2");
  // The first cell mark stands where the first data row stood, which shows that the rows of the
  // whole-geometry pass were replaced, not added to.
  ASSERT_EQ(one, 46);
  ASSERT_GT(two, one);
  EXPECT_EQ(l[static_cast<std::size_t>(one) + 1].substr(0, 12), "     0.00000");
  EXPECT_EQ(l.back(), "EndFile");

  // An error ends the file without its closing lines.
  Pillbox();
  ProblemVariables.ITFILE = 1;
  ProblemVariables.KMETHOD = 0;
  Cells({{{0, 2, 4, kGapPhase / 2}}, {{4, 6, 4, kGapPhase / 2}}});
  // Called directly, since Normalise asserts that there is no error. Cell 2 runs from 4 to 4, and
  // its zero length is found after its mark has been written.
  NormalizeOnAxis();
  EXPECT_EQ(Messages.ErrorNumber, 637);
  EXPECT_FALSE(TransitTableOpen());
  l = ReadLines(dir.Path() / "TRANSIT.TBL");
  EXPECT_EQ(l.back(), "; cell  2");
}

TEST_F(TransitFilesTest, AFileThatCannotBeWrittenIsReportedAndSkipped) {
  // A directory that already has the file's name makes opening the file for writing fail.
  std::filesystem::create_directory(dir.Path() / "TRANSIT.TBL");
  std::filesystem::create_directory(dir.Path() / "cav.VTI");
  ProblemVariables.ITFILE = 1;
  RunSettings.VOLTRINDATA = 1;
  Normalise();
  WriteTransitSummary();
  CloseVtiFile();
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_NEAR(ProblemVariables.T, 0.487184, 1e-6);
  int boxes = 0;
  for (const std::string& t : BoxTexts())
    if (t.rfind("File ", 0) == 0 && t.find("could not be created or written") != std::string::npos) ++boxes;
  // One box for each of the two files; the calculation and the listing go on without them.
  EXPECT_EQ(boxes, 2);
  const std::vector<std::string> listing = TakeListing();
  // The message is wrapped in the listing, so the word File may stand at the end of the line
  // before.
  EXPECT_TRUE(Has(listing, "File cav.VTI could not be created or written: ") ||
              Has(listing, "cav.VTI could not be created or written: "));
  EXPECT_TRUE(Has(listing, "QZDATA line expected"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "TRANSIT.TBL"));
}

}  // namespace
}  // namespace qz
